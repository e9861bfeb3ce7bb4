#pragma once

namespace orvento {

// The three ways a line's selection moves by one gesture.
enum class LineSelectionStep {
    tap,       // one step more
    toggle,    // all or nothing
    decrement, // one step less
};

// The selection a line gets from a gesture, given its selected quantity s and
// its quantity q. A course header toggles between 0 and 1 on a tap or a
// toggle; every other line moves within 0 and |q|, keeping the sign of q
// (a tap on a fully selected line gives q again, a decrement at 0 gives 0).
// A value that is not finite counts as 0.
double lineSelectionTarget(LineSelectionStep step, double selected, double quantity, bool courseHeader);

} // namespace orvento
