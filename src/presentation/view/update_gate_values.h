#pragma once

#include "presentation/state/update_notifier.h"

#include <QString>

#include <optional>

namespace orvento {

// What the update gate's panel shows for one update state.
struct UpdateGateContent {
    // "Update verfügbar: Build " + the offered version.
    QString title;
    QString message;
    // The progress bar is shown (while the update works).
    bool showsBar = false;
    // The bar's filled share, 0 to 1; none: the bar runs indeterminate.
    std::optional<double> barFraction;
    // The whole percentage with " %", only while progress is measured.
    std::optional<QString> percentage;
    // "Erneut versuchen" is offered (only while nothing works).
    bool showsRetry = false;

    bool operator==(const UpdateGateContent &) const = default;
};

// A progress fraction held within 0 to 1 (a fraction that is no number counts as 0).
double clampedFraction(double fraction);
// The whole number nearest to the clamped fraction × 100, halves away from
// zero, followed by " %" (0.456 gives "46 %").
QString percentageText(double fraction);
UpdateGateContent updateGateContent(const ClientUpdate &update);

} // namespace orvento
