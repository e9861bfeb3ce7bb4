#pragma once

#include <functional>

namespace orvento {

// Runs fn on the UI thread's event loop after the current step has finished.
// Everything the display defers goes through here, so a test can tell when
// nothing is left to run (pendingPosts()).
void post(std::function<void()> fn);

// Number of posted functions that have not run yet.
int pendingPosts();

} // namespace orvento
