/*
 * Runs lineSelectionTarget over a table of gestures and compares the selected amount it returns. A
 * row gives the step, the current selection, the quantity of the line and whether it is a course
 * header. The function gets all it needs as arguments, so rows are independent of each other.
 */
#include "presentation/view/line_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvento {
namespace {

TEST(LineSelectionTargetTest, EachGestureMovesWithinTheQuantityAndKeepsItsSign)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    using S = LineSelectionStep;
    struct Case {
        S step;
        double selected;
        double quantity;
        bool courseHeader;
        double expected;
    };
    // Steps work on the size of the selection, and the result takes the sign of the quantity: -1
    // of 3 counts as 1, so a tap gives 2. The limit applies after the step: 7 less 1 is 6, which
    // is cut to 3, where limiting first would give 2. Toggle clears any selection and otherwise
    // takes the full quantity. A header's tap ignores the quantity, so even 0 yields 1.
    const Case cases[] = {
        // a cancelled line: -3 with -1 selected
        {S::tap, -1, -3, false, -2},
        {S::decrement, -1, -3, false, 0},
        {S::toggle, -1, -3, false, 0},
        {S::toggle, 0, -3, false, -3},
        // an ordinary line
        {S::tap, 0, 3, false, 1},
        {S::tap, 2, 3, false, 3},
        {S::tap, 3, 3, false, 3}, // full: the full quantity again
        {S::decrement, 3, 3, false, 2},
        {S::decrement, 0, 3, false, 0}, // at 0: 0 again
        {S::toggle, 0, 3, false, 3},
        {S::toggle, 2, 3, false, 0},
        {S::tap, 0.5, 2.5, false, 1.5},
        // a selection beyond the quantity, or against its sign
        {S::tap, 7, 3, false, 3},
        {S::decrement, 7, 3, false, 3},
        {S::tap, -1, 3, false, 2},
        {S::tap, 1e300, 3, false, 3},
        {S::decrement, 1e300, 3, false, 3},
        // quantity 0
        {S::tap, 0, 0, false, 0},
        {S::tap, 2, 0, false, 0},
        {S::decrement, 2, 0, false, 0},
        {S::toggle, 0, 0, false, 0},
        // not finite counts as 0
        {S::tap, nan, 3, false, 1},
        {S::tap, inf, 3, false, 1},
        {S::tap, 1, nan, false, 0},
        {S::toggle, 0, -inf, false, 0},
        {S::decrement, nan, nan, false, 0},
        // a course header flips between 0 and 1 on tap and toggle
        {S::tap, 0, 1, true, 1},
        {S::tap, 1, 1, true, 0},
        {S::toggle, 0, 1, true, 1},
        {S::toggle, 1, 1, true, 0},
        {S::tap, 0, 0, true, 1},
        {S::tap, nan, 1, true, 1},
        // ... and steps down like any line
        {S::decrement, 1, 1, true, 0},
        {S::decrement, 0, 1, true, 0},
        {S::decrement, 2, 3, true, 1},
    };
    for (const Case &c : cases) {
        const double got = lineSelectionTarget(c.step, c.selected, c.quantity, c.courseHeader);
        EXPECT_EQ(got, c.expected) << "step " << int(c.step) << " s=" << c.selected << " q=" << c.quantity
                                   << " header=" << c.courseHeader;
        // The comparison above treats -0.0 and 0.0 as equal, so the sign needs its own check.
        // Stepping -1 of -3 down to nothing is such a case, because a zero multiplied by the
        // negative sign would become -0.0.
        EXPECT_FALSE(std::signbit(got) && got == 0.0) << "a negative zero goes out as -0.0: s=" << c.selected
                                                      << " q=" << c.quantity;
    }
}

} // namespace
} // namespace orvento
