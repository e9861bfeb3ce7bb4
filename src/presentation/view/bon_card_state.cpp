#include "presentation/view/bon_card_state.h"

namespace orvento {

const BonCardState *BonCardStates::find(const QString &bonId) const
{
    const auto it = states_.constFind(bonId);
    return it == states_.cend() ? nullptr : &*it;
}

void BonCardStates::retain(const QSet<QString> &boardBonIds, const QSet<QString> &productionBons)
{
    for (auto it = states_.begin(); it != states_.end();) {
        if (!boardBonIds.contains(it.key())) {
            it = states_.erase(it);
            continue;
        }
        if (!productionBons.contains(it.key())) {
            it->production = ProductionPanelState();
        }
        ++it;
    }
}

} // namespace orvento
