/*
 * Looks up, prunes and resets the per-bon states without ever creating one, so asking about an
 * unknown bon leaves the map unchanged.
 */
#include "presentation/view/bon_card_state.h"

namespace orvento {

const BonCardState *BonCardStates::find(const QString &bonId) const
{
    const auto it = states_.find(bonId);
    return it == states_.end() ? nullptr : &it->second;
}

void BonCardStates::retain(const QSet<QString> &boardBonIds, const QSet<QString> &productionBons)
{
    for (auto it = states_.begin(); it != states_.end();) {
        if (!boardBonIds.contains(it->first)) {
            // erase returns the following entry, so this path must skip the increment below;
            // references to the remaining states stay valid.
            it = states_.erase(it);
            continue;
        }
        if (!productionBons.contains(it->first)) {
            it->second.production = ProductionPanelState();
        }
        ++it;
    }
}

void BonCardStates::resetProduction(const QString &bonId)
{
    if (const auto it = states_.find(bonId); it != states_.end()) {
        it->second.production = ProductionPanelState();
    }
}

} // namespace orvento
