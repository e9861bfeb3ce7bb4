#pragma once

#include "core/async/observable.h"
#include "core/async/scheduler.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

namespace orvento {

// (bon id, line id) of a line that is to flash.
using FlashKey = std::pair<QString, QString>;
using FlashMap = std::map<FlashKey, std::int64_t>;

// Marks the lines whose selection an article action changed. A key stays in
// the map until 2300 ms after its latest pulse; the map is replaced on every
// change, so every change tells the watchers.
class SelectionFlashes {
public:
    static constexpr Millis flashDuration{2300};

    explicit SelectionFlashes(Scheduler &scheduler) : scheduler_(scheduler) {}
    SelectionFlashes(const SelectionFlashes &) = delete;
    SelectionFlashes &operator=(const SelectionFlashes &) = delete;
    // Cancels every live expiry timer.
    ~SelectionFlashes() = default;

    const FlashMap &state() const { return state_.get(); }
    Observable<FlashMap> &observable() { return state_; }
    std::int64_t generation() const { return generation_; }
    std::size_t liveTimers() const { return timers_.size(); }

    void pulse(const std::vector<FlashKey> &keys);

private:
    Scheduler &scheduler_;
    Observable<FlashMap> state_;
    std::int64_t generation_ = 0;
    std::uint64_t nextTimerId_ = 0;
    std::map<std::uint64_t, Timer> timers_;
};

} // namespace orvento
