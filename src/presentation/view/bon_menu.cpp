/*
 * Builds the menu entries from the bon's present state. An entry that switches something is worded
 * for the opposite of what holds now, and the mark entry depends on a scan of the bon's lines.
 * Nothing is changed here: each item only carries the action to perform.
 */
#include "presentation/view/bon_menu.h"

namespace orvento {

namespace {
const IconData undoIcon = materialIcon(0xe166);
const IconData starIcon = materialIcon(0xe838);
const IconData shoppingBagIcon = materialIcon(0xf1cc);
const IconData deliveryTruckIcon = materialIcon(0xe558);
const IconData doubleCheckIcon = materialIcon(0xe877);
const IconData eyeIcon = materialIcon(0xe8f4);
} // namespace

bool isMarkableLine(const BonLine &line)
{
    return line.status() == LineStatus::offen && !line.isCourseHeader() && !line.isCombo();
}

bool allMarkableLinesMarked(const Bon &bon)
{
    for (const BonLine &line : bon.lines()) {
        // One unmarked line settles it: markable lines with selected quantities 2, 0 and 1 give
        // false at the second, so the menu offers "Alles markieren".
        if (isMarkableLine(line) && line.selectedQuantity() == 0) {
            return false;
        }
    }
    return true;
}

std::vector<BonMenuItem> bonMenuItems(const Bon &bon, const Presentation &presentation, bool showCompleted)
{
    std::vector<BonMenuItem> items;
    // Both wordings carry the same action, so the action alone does not say which way to switch.
    items.push_back(bon.isDeferred()
                        ? BonMenuItem{BonMenuAction::toggleDeferred, QStringLiteral("Zurückstellung aufheben"), undoIcon}
                        : BonMenuItem{BonMenuAction::toggleDeferred, QStringLiteral("Bon zurückstellen"),
                                      Icons::low_priority});
    items.push_back(BonMenuItem{BonMenuAction::toggleVip,
                                bon.isVip() ? QStringLiteral("VIP entfernen") : QStringLiteral("VIP setzen"), starIcon});
    items.push_back(BonMenuItem{BonMenuAction::pickupTime, QStringLiteral("Abholzeit"), shoppingBagIcon});
    items.push_back(BonMenuItem{BonMenuAction::deliveryTime, QStringLiteral("Lieferzeit"), deliveryTruckIcon});
    // Unlike the toggles, marking uses two distinct actions. A bon without markable lines gets
    // "Alles demarkieren", because the scan finds nothing unmarked.
    items.push_back(allMarkableLinesMarked(bon)
                        ? BonMenuItem{BonMenuAction::deselectAll, QStringLiteral("Alles demarkieren"), doubleCheckIcon}
                        : BonMenuItem{BonMenuAction::selectAll, QStringLiteral("Alles markieren"), doubleCheckIcon});
    // showCompleted picks only the wording and has no effect when finished items are not hidden.
    if (presentation.hideFinishedItems()) {
        items.push_back(BonMenuItem{BonMenuAction::toggleCompleted,
                                    showCompleted ? QStringLiteral("Fertige Artikel ausblenden")
                                                  : QStringLiteral("Fertige Artikel anzeigen"),
                                    eyeIcon});
    }
    return items;
}

} // namespace orvento
