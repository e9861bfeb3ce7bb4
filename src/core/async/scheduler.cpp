/*
 * Builds one-shot and periodic timers on QTimer, and an awaitable delay on top of them. The
 * application object is the parent of each QTimer, while the returned Timer holds the strong
 * reference to its control block. The timeout handler sees that block only weakly and does nothing
 * once it is gone or inactive.
 */
#include "core/async/scheduler.h"

#include "core/diagnostics/client_log.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>

namespace orvento {

void Timer::cancel()
{
    if (control_ && control_->active) {
        control_->active = false;
        if (auto fn = std::exchange(control_->cancel, nullptr)) {
            fn();
        }
    }
    control_.reset();
}

Task<void> Scheduler::delay(Millis duration)
{
    // The timer holds the only completer: a timer dropped without firing
    // (its scheduler gone) fails the wait instead of leaving it hanging.
    auto completer = std::make_shared<Completer<void>>();
    auto future = completer->future();
    // Must stay a named local: destroying the Timer cancels it, so it has to live in the coroutine
    // frame across the wait.
    Timer timer = singleShot(duration, [completer = std::move(completer)]() { completer->complete(); });
    co_await future;
}

Scheduler &Scheduler::system()
{
    static QtScheduler scheduler;
    return scheduler;
}

DateTime QtScheduler::now() const { return DateTime::currentLocal(); }

namespace {

Timer startQtTimer(Millis interval, bool repeat, std::function<void()> fn)
{
    auto control = std::make_shared<detail::TimerControl>();
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    // A negative interval counts as 0.
    timer->setInterval(static_cast<int>(std::max<Millis::rep>(0, interval.count())));
    std::weak_ptr<detail::TimerControl> weak = control;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, repeat, timer, fn = std::move(fn)]() {
        auto c = weak.lock();
        if (!c || !c->active) {
            return;
        }
        // A one-shot is retired before fn runs, so isActive() is already false inside fn and a
        // cancel() from there does nothing more.
        if (!repeat) {
            c->active = false;
            c->cancel = nullptr;
            timer->deleteLater();
        }
        try {
            fn();
        } catch (...) {
            ClientLog::instance().error(QStringLiteral("Fehler in einem Zeitgeber: ") + errorText(std::current_exception()));
        }
    });
    control->cancel = [timer]() {
        timer->stop();
        // Deleted later, not at once, because a callback may cancel the very timer that is calling
        // it.
        timer->deleteLater();
    };
    timer->start();
    return Timer(control);
}

} // namespace

Timer QtScheduler::singleShot(Millis delay, std::function<void()> fn) { return startQtTimer(delay, false, std::move(fn)); }

Timer QtScheduler::periodic(Millis interval, std::function<void()> fn)
{
    return startQtTimer(interval, true, std::move(fn));
}

RandomSource systemRandom()
{
    return []() { return QRandomGenerator::global()->generateDouble(); };
}

} // namespace orvento
