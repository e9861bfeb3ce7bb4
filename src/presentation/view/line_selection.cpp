/*
 * Works out a line's new selected quantity by stepping its magnitude within the line's quantity
 * and then putting the quantity's sign back on.
 */
#include "presentation/view/line_selection.h"

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

double signOf(double value) { return value > 0.0 ? 1.0 : value < 0.0 ? -1.0 : 0.0; }

} // namespace

// With 2 of -3 selected, a tap gives min(2 + 1, 3) with the sign of -3, so -3. A quantity of 0
// always steps to 0.
double lineSelectionTarget(LineSelectionStep step, double selected, double quantity, bool courseHeader)
{
    const double s = finiteOrZero(selected);
    const double q = finiteOrZero(quantity);
    const double limit = std::abs(q);
    // Adding 0.0 turns a negative zero into 0, which the wire writes as "0".
    const auto stepped = [&](double delta) { return std::clamp(std::abs(s) + delta, 0.0, limit) * signOf(q) + 0.0; };
    // A decrement on a header takes the ordinary step below.
    if (courseHeader && step != LineSelectionStep::decrement) {
        return s != 0.0 ? 0.0 : 1.0;
    }
    switch (step) {
    case LineSelectionStep::tap:
        return stepped(1.0);
    case LineSelectionStep::toggle:
        return s != 0.0 ? 0.0 : q + 0.0;
    case LineSelectionStep::decrement:
        break;
    }
    return stepped(-1.0);
}

} // namespace orvento
