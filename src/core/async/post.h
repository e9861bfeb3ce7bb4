#pragma once

#include <coroutine>
#include <functional>

namespace orvento {

// Runs fn on the UI thread's event loop after the current step has finished.
// Everything the display defers goes through here, so a test can tell when
// nothing is left to run (pendingPosts()).
void post(std::function<void()> fn);

// Number of posted functions that have not run yet.
int pendingPosts();

// co_await nextLoopTurn(): the coroutine goes on in a posted function, so
// timers, input and network events waiting meanwhile are served first. For
// long work split into slices.
struct NextLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        post([handle]() { handle.resume(); });
    }
    void await_resume() const noexcept {}
};
inline NextLoopTurn nextLoopTurn() { return {}; }

} // namespace orvento
