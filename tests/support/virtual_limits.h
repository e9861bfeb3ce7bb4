#pragma once

#include "support/manual_scheduler.h"
#include "support/wait.h"

#include <functional>
#include <optional>

namespace orvento::test {

// The virtual time a task that talks to real peers (sockets, processes)
// takes on a ManualScheduler. The peers answer in real time while the
// virtual clock stands still; only when `waiting` holds (the task has done
// what it could and now waits on one of its limits) is the clock moved on,
// to the next due timer, and so on until the task has ended. None when it
// does not end: no timer is left, the next one lies beyond `atMost`, or a
// step takes longer than realLimitMs of real time.
template <typename Outcome>
std::optional<Millis> virtualDuration(ManualScheduler &clock, const Outcome &outcome,
                                      const std::function<bool()> &waiting, Millis atMost,
                                      int realLimitMs = 10000)
{
    Millis elapsed{0};
    for (;;) {
        if (!waitUntil([&] { return outcome->done || waiting(); }, realLimitMs)) {
            return std::nullopt;
        }
        clock.flush();
        if (outcome->done) {
            return elapsed;
        }
        const std::optional<Millis> next = clock.nextDueIn();
        if (!next || elapsed + *next > atMost) {
            return std::nullopt;
        }
        clock.advance(*next);
        elapsed += *next;
    }
}

// For a task that must end by its peers alone, with the clock standing.
inline bool neverWaiting() { return false; }

} // namespace orvento::test
