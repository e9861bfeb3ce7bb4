#pragma once

#include "data/models/bon.h"
#include "data/models/presentation.h"
#include "presentation/view/icons.h"

#include <QString>

#include <vector>

namespace orvento {

// What the bon menu of a card's header offers. The values are fixed: the
// board's handler relies on them.
enum class BonMenuAction {
    toggleVip = 0,
    toggleDeferred = 1,
    pickupTime = 2,
    deliveryTime = 3,
    selectAll = 4,
    deselectAll = 5,
    toggleCompleted = 6,
};

struct BonMenuItem {
    BonMenuAction action;
    QString text;
    IconData icon;

    bool operator==(const BonMenuItem &) const = default;
};

// Lines the menu can mark: open, neither a course header nor a combo line.
bool isMarkableLine(const BonLine &line);
// Every markable line has a selected quantity other than 0; true for a bon
// without markable lines.
bool allMarkableLinesMarked(const Bon &bon);

// The menu's items, top to bottom: defer, VIP, pickup time, delivery time,
// mark all, and with "HideFinishedItems" the finished lines' toggle.
std::vector<BonMenuItem> bonMenuItems(const Bon &bon, const Presentation &presentation, bool showCompleted);

} // namespace orvento
