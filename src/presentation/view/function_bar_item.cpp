/*
 * Supplies an item's tooltip text and the test whether two items look alike, which leaves onTap
 * out of the comparison.
 */
#include "presentation/view/function_bar_item.h"

#include <cmath>

namespace orvento {

QString FunctionBarItem::tooltipText() const
{
    if (tooltip) {
        return *tooltip;
    }
    QString text = label;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool FunctionBarItem::looksLike(const FunctionBarItem &other) const
{
    // NaN is unequal to itself, so without the second case an item with a NaN width would not even
    // look like its own copy.
    const bool sameMinWidth =
        minWidth == other.minWidth || (std::isnan(minWidth) && std::isnan(other.minWidth));
    const bool samePainter = iconPainter.has_value() == other.iconPainter.has_value() &&
                             (!iconPainter || (iconPainter->key == other.iconPainter->key &&
                                               iconPainter->size == other.iconPainter->size));
    return label == other.label && icon == other.icon && iconAsset == other.iconAsset && samePainter &&
           sameMinWidth && statusColor == other.statusColor && enabled == other.enabled &&
           tooltip == other.tooltip && destructive == other.destructive && overflowOnly == other.overflowOnly;
}

} // namespace orvento
