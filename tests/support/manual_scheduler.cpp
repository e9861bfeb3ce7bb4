/*
 * Keeps timers in a map keyed by due microsecond and a running number, so its first element is the
 * next to fire. advance() and flush() both loop over runNextDue(), which sets the clock to the
 * timer's due time, runs the callback and drains posted work; a timer added on the way still fires
 * in the same loop if it falls within the limit. Each timer's cancel function erases its map entry
 * by key, so it must be renewed whenever the entry moves.
 */
#include "support/manual_scheduler.h"

#include "channel/binary_messenger.h"
#include "core/async/post.h"

#include <QCoreApplication>

namespace orvento::test {

namespace {
// Posted work of the app and deliveries of the method channels.
bool nothingPending() { return pendingPosts() == 0 && channel::pendingDeliveries() == 0; }
} // namespace

void drainPosted()
{
    for (int round = 0; round < 10000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (nothingPending()) {
            // The second pass may itself post new work, so the queues are checked again before
            // returning. The round limit keeps work that reposts itself from hanging the test.
            QCoreApplication::sendPostedEvents();
            if (nothingPending()) {
                return;
            }
        }
    }
}

ManualScheduler::ManualScheduler(DateTime start) : now_(start) {}

ManualScheduler::~ManualScheduler()
{
    // Timers still waiting are dropped; waits on them fail (see delay()).
    // Whatever those failures schedule is dropped in turn, a bounded number
    // of rounds.
    dead_ = true;
    for (int round = 0; round < 100 && !timers_.empty(); ++round) {
        // Taken out of the map first, so that code run while the callbacks are destroyed never
        // meets a half-cleared map. Clearing cancel cuts the handles' way back to this scheduler.
        auto dropped = std::move(timers_);
        timers_.clear();
        for (auto &[key, entry] : dropped) {
            entry.control->active = false;
            entry.control->cancel = nullptr;
        }
        dropped.clear();
        drainPosted();
    }
}

Timer ManualScheduler::add(Millis delay, Millis interval, std::function<void()> fn)
{
    auto control = std::make_shared<detail::TimerControl>();
    if (dead_) {
        control->active = false;
        return Timer(control);
    }
    ++timersMade_;
    // A negative delay counts as zero, and milliseconds become microseconds: a delay of 5 is due
    // 5000 after now.
    const auto due = now_.epochMicros() + std::max<std::int64_t>(0, delay.count()) * 1000;
    const auto key = std::make_pair(due, nextId_++);
    timers_.emplace(key, Entry{due, interval.count() * 1000, std::move(fn), control});
    control->cancel = [this, key]() { timers_.erase(key); };
    return Timer(control);
}

Timer ManualScheduler::singleShot(Millis delay, std::function<void()> fn) { return add(delay, Millis(0), std::move(fn)); }

Timer ManualScheduler::periodic(Millis interval, std::function<void()> fn)
{
    // An interval of 0 would mark the entry as one-shot, so it is raised to 1 ms; the first delay
    // stays as given.
    return add(interval, std::max(interval, Millis(1)), std::move(fn));
}

bool ManualScheduler::runNextDue(std::int64_t limitMicros)
{
    if (timers_.empty() || timers_.begin()->first.first > limitMicros) {
        return false;
    }
    auto node = timers_.extract(timers_.begin());
    Entry entry = std::move(node.mapped());
    now_ = DateTime::fromEpochMicros(entry.dueMicros, now_.isUtc());
    auto control = entry.control;
    if (entry.intervalMicros > 0) {
        // The next run is entered before the callback is called, so the callback can cancel its
        // own timer. It counts from the due time, and its new number puts it behind timers already
        // waiting for that moment.
        const auto key = std::make_pair(entry.dueMicros + entry.intervalMicros, nextId_++);
        auto fn = entry.fn;
        timers_.emplace(key, Entry{key.first, entry.intervalMicros, std::move(fn), control});
        control->cancel = [this, key]() { timers_.erase(key); };
    } else {
        control->active = false;
        control->cancel = nullptr;
    }
    entry.fn();
    drainPosted();
    return true;
}

void ManualScheduler::advance(Millis duration)
{
    drainPosted();
    const auto target = now_.epochMicros() + duration.count() * 1000;
    while (runNextDue(target)) {
    }
    // The loop leaves the clock at the last timer fired: after advance(50) with one timer at 30,
    // this adds the remaining 20 ms.
    now_ = DateTime::fromEpochMicros(target, now_.isUtc());
    drainPosted();
}

std::optional<Millis> ManualScheduler::nextDueIn() const
{
    if (timers_.empty()) {
        return std::nullopt;
    }
    return Millis((timers_.begin()->first.first - now_.epochMicros()) / 1000);
}

void ManualScheduler::flush()
{
    drainPosted();
    while (runNextDue(now_.epochMicros())) {
    }
    drainPosted();
}

} // namespace orvento::test
