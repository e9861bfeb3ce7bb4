#pragma once

#include "core/async/task.h"
#include "core/time/date_time.h"

#include <chrono>
#include <functional>
#include <memory>

namespace orvento {

using Millis = std::chrono::milliseconds;

namespace detail {
struct TimerControl {
    bool active = true;
    std::function<void()> cancel;
};
} // namespace detail

// A running one-shot or periodic timer. Move-only; destroying it cancels it.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerControl> control) : control_(std::move(control)) {}
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    Timer(Timer &&other) noexcept = default;
    Timer &operator=(Timer &&other) noexcept
    {
        if (this != &other) {
            cancel();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    ~Timer() { cancel(); }

    void cancel();
    bool isActive() const { return control_ && control_->active; }

private:
    std::shared_ptr<detail::TimerControl> control_;
};

// The source of time and timers. Product code takes one by reference; tests
// pass a ManualScheduler and advance its virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // The current local wall-clock time.
    virtual DateTime now() const = 0;
    [[nodiscard]] virtual Timer singleShot(Millis delay, std::function<void()> fn) = 0;
    [[nodiscard]] virtual Timer periodic(Millis interval, std::function<void()> fn) = 0;

    // Completes after the delay.
    Task<void> delay(Millis duration);

    // The task's outcome, or the failure that makeError gives when the task
    // has not finished after the limit. The task itself runs on.
    template <typename T>
    Task<T> withTimeout(Task<T> task, Millis limit, std::function<std::exception_ptr()> makeError)
    {
        auto completer = std::make_shared<Completer<T>>();
        Timer timer = singleShot(limit, [completer, makeError]() { completer->completeError(makeError()); });
        completeFrom(std::move(task), completer);
        auto future = completer->future();
        if constexpr (std::is_void_v<T>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    }

    // The scheduler of the running program, on the Qt event loop.
    static Scheduler &system();
};

// Qt timers and the system clock.
class QtScheduler final : public Scheduler {
public:
    DateTime now() const override;
    Timer singleShot(Millis delay, std::function<void()> fn) override;
    Timer periodic(Millis interval, std::function<void()> fn) override;
};

// Random numbers in [0, 1); injected where jitter or randomness matters.
using RandomSource = std::function<double()>;
RandomSource systemRandom();

} // namespace orvento
