#pragma once

#include "presentation/view/production_panel_model.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <unordered_map>

namespace orvento {

// What a bon card keeps across rebuilds and across losing its widget (a card
// scrolled out of the bon area's view): the production panel's choices and
// the line list's scroll offset. The bon area owns one per bon.
struct BonCardState {
    ProductionPanelState production;
    double linesOffset = 0.0;

    bool operator==(const BonCardState &) const = default;
};

// The bon area's card states by bon id. A state stays where it is while it
// is kept: the cards hold on to theirs while others come and go.
class BonCardStates {
public:
    // The bon's state, made when it has none.
    BonCardState &at(const QString &bonId) { return states_[bonId]; }
    const BonCardState *find(const QString &bonId) const;
    bool contains(const QString &bonId) const { return states_.contains(bonId); }
    std::size_t size() const { return states_.size(); }

    // Drops the states of bons that left the board, and the production
    // choices of bons that left production mode.
    void retain(const QSet<QString> &boardBonIds, const QSet<QString> &productionBons);
    // Drops the state of a bon that left the board.
    void drop(const QString &bonId) { states_.erase(bonId); }
    // Forgets the production choices of a bon that left production mode.
    void resetProduction(const QString &bonId);

private:
    std::unordered_map<QString, BonCardState> states_;
};

} // namespace orvento
