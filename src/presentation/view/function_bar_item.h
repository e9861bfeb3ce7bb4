#pragma once

#include "presentation/view/icons.h"

#include <QColor>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace orvento {

// A drawn icon: paints itself into a box of its size, in the colour it is
// given (the function bar passes its icon colour). Two drawn icons with the
// same key and size draw the same; the view that shows one carries the key
// as its object name.
struct PaintedIcon {
    QString key;
    QSizeF size{22.0, 22.0};
    std::function<void(QPainter &painter, QSizeF size, QColor color)> paint;
};

// One function of the board's function bar, as the board screen describes
// it. The bar draws it as a button (or, with a status colour, as a status
// chip), either on the bar itself or in the overflow sheet.
struct FunctionBarItem {
    // The button text; "\n" starts its second line ("Menü-\nbestellungen").
    QString label;
    // Drawn above the label: the painted icon when set, else the image asset
    // (tinted in the icon colour), else the glyph, else nothing.
    std::optional<IconData> icon;
    std::optional<QString> iconAsset;
    std::optional<PaintedIcon> iconPainter;
    std::function<void()> onTap;
    // The least width of the button on the bar.
    double minWidth = 0.0;
    // When set, the item is drawn as a status chip with a dot of this colour.
    std::optional<QColor> statusColor;
    bool enabled = true;
    // None: the label with every line break turned into a blank.
    std::optional<QString> tooltip;
    // Drawn in the danger look; in the overflow sheet after the divider.
    bool destructive = false;
    // Shown only in the overflow sheet, never on the bar.
    bool overflowOnly = false;

    QString tooltipText() const;
    // Whether both look the same: every field but the action, a painted
    // icon compared by key and size. The bar keeps an item's widget while
    // the item looks the same and only hands it the new action.
    bool looksLike(const FunctionBarItem &other) const;
};

} // namespace orvento
