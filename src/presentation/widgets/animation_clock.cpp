/*
 * Drives animations from one periodic scheduler timer per clock. An Animation registers a frame
 * callback when it starts, holds the handle while it runs and derives its progress from elapsed
 * scheduler time instead of counting frames, so late ticks do not stretch it. Dropping the handle
 * silences the callback, and the timer stops after a tick that leaves no active entry. ColorTween
 * blends two colours by an Animation's curved value.
 */
#include "presentation/widgets/animation_clock.h"

#include "presentation/view/box_painting.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace orvento {

struct FrameClock::Handle::Entry {
    std::function<void()> callback;
    bool active = true;
};

FrameClock::Handle &FrameClock::Handle::operator=(Handle &&other) noexcept
{
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

FrameClock::Handle::~Handle() { reset(); }

void FrameClock::Handle::reset()
{
    if (entry_) {
        // The clock's list shares this entry, so the flag tells tick() to skip it and prune() to
        // remove it; clearing the callback releases its captures at once.
        entry_->active = false;
        entry_->callback = nullptr;
        entry_.reset();
    }
}

bool FrameClock::Handle::isActive() const { return entry_ && entry_->active; }

namespace {
// The clocks installed by live scopes, the newest last. Scopes may end in
// any order (two screens of a test that overlap), so each removes its own
// entry instead of restoring what was current when it began.
std::vector<FrameClock *> &installedClocks()
{
    static std::vector<FrameClock *> clocks;
    return clocks;
}
} // namespace

FrameClock::FrameClock(Scheduler &scheduler) : scheduler_(scheduler), alive_(std::make_shared<bool>(true)) {}

FrameClock::~FrameClock()
{
    *alive_ = false;
    timer_.cancel();
    for (auto &entry : entries_) {
        entry->active = false;
    }
    // A clock that dies before its scope must not stay current; the scope's destructor then simply
    // finds nothing to erase.
    std::erase(installedClocks(), this);
}

double FrameClock::nowMillis() const { return double(scheduler_.now().epochMicros()) / 1000.0; }

FrameClock::Handle FrameClock::onFrame(std::function<void()> callback)
{
    auto entry = std::make_shared<Handle::Entry>();
    entry->callback = std::move(callback);
    entries_.push_back(entry);
    if (!timer_.isActive()) {
        timer_ = scheduler_.periodic(frameInterval, [this] { tick(); });
    }
    return Handle(entry);
}

void FrameClock::tick()
{
    // This copy of the shared flag outlives the clock, so the loop can tell that a callback
    // destroyed it and touch no member afterwards.
    auto alive = alive_;
    // Callbacks may add or drop entries; run those present now.
    const auto entries = entries_;
    for (const auto &entry : entries) {
        if (!*alive) {
            return;
        }
        if (entry->active && entry->callback) {
            // Copied because the callback may reset its own handle, which clears the stored
            // function while it is still running.
            auto callback = entry->callback;
            callback();
        }
    }
    if (*alive) {
        prune();
    }
}

void FrameClock::prune()
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto &e) { return !e->active; }),
                   entries_.end());
    if (entries_.empty()) {
        timer_.cancel();
    }
}

FrameClock &FrameClock::current()
{
    if (!installedClocks().empty()) {
        return *installedClocks().back();
    }
    // Kept to the end of the process: its timer belongs to the event loop.
    static FrameClock *systemClock = new FrameClock(Scheduler::system());
    return *systemClock;
}

FrameClock::Scope::Scope(FrameClock &clock) : clock_(&clock) { installedClocks().push_back(&clock); }

FrameClock::Scope::~Scope()
{
    auto &clocks = installedClocks();
    // Searched from the back so that nested scopes of one clock remove the newest entry;
    // next(it).base() is the forward iterator to the element found.
    const auto it = std::find(clocks.rbegin(), clocks.rend(), clock_);
    if (it != clocks.rend()) {
        clocks.erase(std::next(it).base());
    }
}

namespace {
// The cubic Bézier through (0,0), (x1,y1), (x2,y2), (1,1) at x = t.
double cubic(double x1, double y1, double x2, double y2, double t)
{
    const auto at = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    // For control points within 0 to 1, x never falls as m grows, so bisection finds the m whose x
    // is t; forty halvings narrow it to about 1e-12.
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2.0;
        if (at(x1, x2, mid) < t) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return at(y1, y2, (low + high) / 2.0);
}
} // namespace

double transform(Curve curve, double t)
{
    // Written as a negation so that NaN also gives 0.
    if (!(t > 0.0)) {
        return 0.0;
    }
    if (t >= 1.0) {
        return 1.0;
    }
    switch (curve) {
    case Curve::linear:
        return t;
    case Curve::easeOut:
        return cubic(0.0, 0.0, 0.58, 1.0, t);
    case Curve::easeIn:
        return cubic(0.42, 0.0, 1.0, 1.0, t);
    case Curve::easeInOut:
        return cubic(0.42, 0.0, 0.58, 1.0, t);
    }
    return t;
}

Animation::Animation(Millis duration, Curve curve, FrameClock *clock)
    : clock_(clock), duration_(duration), curve_(curve)
{
}

void Animation::start() { run(0.0, 1.0); }
void Animation::forward() { run(progress(), 1.0); }
void Animation::reverse() { run(progress(), 0.0); }

void Animation::stop()
{
    // Must come before the reset: without an active handle progress() returns the old settled_.
    settled_ = progress();
    handle_.reset();
}

void Animation::setValue(double value)
{
    handle_.reset();
    settled_ = std::clamp(value, 0.0, 1.0);
}

void Animation::run(double from, double to)
{
    from_ = from;
    to_ = to;
    running_ = clock_ ? clock_ : &FrameClock::current();
    startMillis_ = running_->nowMillis();
    settled_ = from;
    // A partial way takes its share of the duration.
    runMillis_ = double(duration_.count()) * std::abs(to - from);
    // Nothing to run when already at the target or without a duration; finishing here also keeps
    // progress() from dividing by zero.
    if (runMillis_ <= 0.0) {
        handle_.reset();
        settled_ = to;
        if (onTick_) {
            onTick_();
        }
        if (onDone_) {
            onDone_();
        }
        return;
    }
    // Assigning drops the handle of a run still going, so a restart never leaves two frame
    // callbacks.
    handle_ = running_->onFrame([this] { frame(); });
}

double Animation::progress() const
{
    if (!handle_.isActive()) {
        return settled_;
    }
    const double elapsed = std::max(0.0, running_->nowMillis() - startMillis_);
    const double share = std::min(1.0, elapsed / runMillis_);
    return from_ + (to_ - from_) * share;
}

void Animation::frame()
{
    const double elapsed = running_->nowMillis() - startMillis_;
    if (elapsed >= runMillis_) {
        // Settled and released before the callbacks, so they read the end value and may start the
        // animation again.
        settled_ = to_;
        handle_.reset();
        if (onTick_) {
            onTick_();
        }
        if (onDone_) {
            onDone_();
        }
        return;
    }
    if (onTick_) {
        onTick_();
    }
}

ColorTween::ColorTween(QColor initial, Millis duration, Curve curve, FrameClock *clock)
    : animation_(duration, curve, clock), from_(initial), to_(initial)
{
    animation_.setValue(1.0);
}

void ColorTween::animateTo(QColor target)
{
    if (target == to_) {
        return;
    }
    // Starts from the colour shown now, so a new target midway causes no jump; value() reads to_,
    // hence the order.
    from_ = value();
    to_ = target;
    animation_.start();
}

void ColorTween::jumpTo(QColor target)
{
    from_ = target;
    to_ = target;
    animation_.setValue(1.0);
}

QColor ColorTween::value() const { return lerpColor(from_, to_, animation_.value()); }

} // namespace orvento
