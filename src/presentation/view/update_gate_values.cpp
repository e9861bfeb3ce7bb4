/*
 * Turns a client update's state into the texts, flags and bar share of the gate's panel; bar and
 * label pass through the same clamp, so neither leaves the range of 0 to 100 percent.
 */
#include "presentation/view/update_gate_values.h"

#include <algorithm>
#include <cmath>

namespace orvento {

double clampedFraction(double fraction)
{
    // std::clamp would hand NaN straight back, and the cast to int in percentageText() would then
    // be undefined.
    if (std::isnan(fraction)) {
        return 0.0;
    }
    return std::clamp(fraction, 0.0, 1.0);
}

QString percentageText(double fraction)
{
    const double percent = std::round(clampedFraction(fraction) * 100.0);
    return QString::number(static_cast<int>(percent)) + QStringLiteral(" %");
}

UpdateGateContent updateGateContent(const ClientUpdate &update)
{
    UpdateGateContent content;
    content.title = QStringLiteral("Update verfügbar: Build ") + update.info().version();
    content.message = update.message();
    content.showsBar = update.busy();
    if (update.progress()) {
        content.barFraction = clampedFraction(*update.progress());
        content.percentage = percentageText(*update.progress());
    }
    content.showsRetry = !update.busy();
    return content;
}

} // namespace orvento
