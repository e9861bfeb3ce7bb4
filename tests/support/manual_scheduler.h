#pragma once

#include "core/async/scheduler.h"

#include <map>
#include <memory>
#include <optional>

namespace orvento::test {

// Virtual time for tests. Timers fire only inside advance(), in order of their
// due time (ties in order of creation); after each timer, and before and
// after the whole advance, everything posted to the event loop runs, so
// stream listeners and resumed tasks see each step.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(DateTime start = DateTime::local(2024, 3, 15, 12, 0, 0));
    ~ManualScheduler() override;

    DateTime now() const override { return now_; }
    Timer singleShot(Millis delay, std::function<void()> fn) override;
    Timer periodic(Millis interval, std::function<void()> fn) override;

    void advance(Millis duration);
    // Runs what is due now and everything posted, without moving time.
    void flush();
    std::size_t activeTimers() const { return timers_.size(); }
    // How long until the next timer is due; none when no timer waits.
    std::optional<Millis> nextDueIn() const;
    // How many timers were started so far (a wait started again counts anew).
    std::uint64_t timersMade() const { return timersMade_; }

private:
    struct Entry {
        std::int64_t dueMicros;
        std::int64_t intervalMicros; // 0 for one-shot
        std::function<void()> fn;
        std::shared_ptr<detail::TimerControl> control;
    };
    Timer add(Millis delay, Millis interval, std::function<void()> fn);
    bool runNextDue(std::int64_t limitMicros);

    DateTime now_;
    bool dead_ = false;
    std::uint64_t nextId_ = 0;
    std::uint64_t timersMade_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, Entry> timers_;
};

// Runs posted work until none is left (bounded).
void drainPosted();

} // namespace orvento::test
