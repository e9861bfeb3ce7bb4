#pragma once

#include "core/async/scheduler.h"

#include <QColor>

#include <functional>
#include <memory>
#include <vector>

namespace orvento {

// The frame clock of the display's animations: a 60 Hz timer on its
// scheduler that runs only while something animates. Time is the scheduler's,
// so tests animate in virtual time.
class FrameClock {
public:
    explicit FrameClock(Scheduler &scheduler);
    ~FrameClock();
    FrameClock(const FrameClock &) = delete;
    FrameClock &operator=(const FrameClock &) = delete;

    static constexpr Millis frameInterval{16};

    // Milliseconds of the scheduler's clock.
    double nowMillis() const;
    Scheduler &scheduler() const { return scheduler_; }

    // A callback run on every frame while the returned handle lives.
    class Handle {
    public:
        Handle() = default;
        Handle(Handle &&) noexcept = default;
        Handle &operator=(Handle &&other) noexcept;
        ~Handle();
        void reset();
        bool isActive() const;

    private:
        friend class FrameClock;
        struct Entry;
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };
    [[nodiscard]] Handle onFrame(std::function<void()> callback);
    bool isTicking() const { return timer_.isActive(); }

    // The clock the widgets use: the installed one, else one on
    // Scheduler::system() made at first use.
    static FrameClock &current();
    // Makes the clock the current one while the scope lives (tests, start-up).
    class Scope {
    public:
        explicit Scope(FrameClock &clock);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        FrameClock *clock_;
    };

private:
    void tick();
    void prune();

    Scheduler &scheduler_;
    std::vector<std::shared_ptr<Handle::Entry>> entries_;
    Timer timer_;
    std::shared_ptr<bool> alive_;
};

// Shapes of an animation's progress.
enum class Curve { linear, easeOut, easeIn, easeInOut };
// The curve's value at t (0 to 1, held there).
double transform(Curve curve, double t);

// A value running from 0 to 1 over a duration on a frame clock (the given
// one, else the one current when it starts). Owners call start() and read
// value() when they paint; onTick runs on every frame (to repaint) and once
// more at the end.
class Animation {
public:
    explicit Animation(Millis duration, Curve curve = Curve::linear, FrameClock *clock = nullptr);

    void setDuration(Millis duration) { duration_ = duration; }
    void setCurve(Curve curve) { curve_ = curve; }
    void setOnTick(std::function<void()> onTick) { onTick_ = std::move(onTick); }
    void setOnDone(std::function<void()> onDone) { onDone_ = std::move(onDone); }

    // Runs from 0 (again, when running).
    void start();
    // Runs from the current value to 1 or back to 0.
    void forward();
    void reverse();
    void stop();
    // Jumps to a value without animating.
    void setValue(double value);

    bool isRunning() const { return handle_.isActive(); }
    // The raw progress, 0 to 1.
    double progress() const;
    // The progress through the curve.
    double value() const { return transform(curve_, progress()); }

private:
    void run(double from, double to);
    void frame();

    FrameClock *clock_;
    FrameClock *running_ = nullptr;
    Millis duration_;
    Curve curve_;
    std::function<void()> onTick_;
    std::function<void()> onDone_;
    FrameClock::Handle handle_;
    double from_ = 0.0;
    double to_ = 0.0;
    double startMillis_ = 0.0;
    double runMillis_ = 0.0;
    double settled_ = 0.0;
};

// A colour that changes over a duration: target() is where it goes, value()
// where it is now.
class ColorTween {
public:
    explicit ColorTween(QColor initial, Millis duration = Millis(200), Curve curve = Curve::easeOut,
                        FrameClock *clock = nullptr);

    void setOnTick(std::function<void()> onTick) { animation_.setOnTick(std::move(onTick)); }
    // Starts the change to the colour (none when it is the target already).
    void animateTo(QColor target);
    void jumpTo(QColor target);
    QColor target() const { return to_; }
    QColor value() const;
    bool isRunning() const { return animation_.isRunning(); }

private:
    Animation animation_;
    QColor from_;
    QColor to_;
};

} // namespace orvento
