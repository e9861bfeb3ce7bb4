#include "core/platform/desktop_window_settings.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <algorithm>

namespace orvento {

namespace {

using namespace std::chrono_literals;

QString stepText(const QString &label) { return QStringLiteral("Fensterparameter: ") + label; }

// One step: logged before and after, and failed with a time-out error named
// after the step when the window manager has not answered within the limit.
// The action must not depend on anything that dies with the caller: after a
// time-out it runs on by itself.
template <typename T>
Task<T> runStep(Scheduler *scheduler, QString label, std::function<Task<T>()> action)
{
    auto &log = ClientLog::instance();
    log.debug(stepText(label) + QStringLiteral(" \u2026"));
    std::function<std::exception_ptr()> makeError = [label]() {
        return std::make_exception_ptr(TimeoutError(stepText(label)));
    };
    auto limited = scheduler->withTimeout(action(), DesktopWindowSettings::stepLimit, std::move(makeError));
    if constexpr (std::is_void_v<T>) {
        co_await std::move(limited);
        log.debug(stepText(label) + QStringLiteral(" OK"));
    } else {
        T result = co_await std::move(limited);
        log.debug(stepText(label) + QStringLiteral(" OK"));
        co_return result;
    }
}

// Shows the window when it is hidden and waits, 25 ms at a time, until the
// window manager reports it visible. It holds the window only while it asks,
// so a wait that runs on after its time-out does not keep the window alive.
Task<void> ensureVisible(std::weak_ptr<DesktopWindow> weakWindow, Scheduler *scheduler)
{
    auto ask = [weakWindow]() {
        auto window = weakWindow.lock();
        if (!window) {
            throw StateError(QStringLiteral("Fenster ist nicht mehr vorhanden"));
        }
        return window->isVisible();
    };
    auto first = ask();
    if (co_await std::move(first)) {
        co_return;
    }
    {
        auto window = weakWindow.lock();
        if (!window) {
            throw StateError(QStringLiteral("Fenster ist nicht mehr vorhanden"));
        }
        auto shown = window->show();
        window.reset();
        co_await std::move(shown);
    }
    constexpr int attempts = 40;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto visible = ask();
        if (co_await std::move(visible)) {
            co_return;
        }
        // Every negative answer is followed by the wait, the last one too.
        co_await scheduler->delay(25ms);
    }
    throw StateError(QStringLiteral("Fenster bleibt nach dem Einblenden unsichtbar"));
}

QString boundsText(const QRect &bounds)
{
    return QStringLiteral("Left=%1, Top=%2, Right=%3, Bottom=%4")
        .arg(bounds.x())
        .arg(bounds.y())
        .arg(bounds.x() + bounds.width())
        .arg(bounds.y() + bounds.height());
}

} // namespace

DesktopWindowSettings::DesktopWindowSettings(std::shared_ptr<DesktopWindow> window, Scheduler &scheduler)
    : window_(std::move(window)), scheduler_(&scheduler)
{
}

Task<void> DesktopWindowSettings::apply(WindowPlacement placement)
{
    if (applied_) {
        co_return;
    }
    applied_ = true;
    if (placement.isUnset()) {
        co_return;
    }
    // From here on nothing of this object is touched: the board screen may
    // go away while a step waits.
    auto window = window_;
    Scheduler *scheduler = scheduler_;
    auto &log = ClientLog::instance();
    log.info(QStringLiteral("Fensterparameter: Left=%1, Top=%2, Width=%3, Height=%4")
                 .arg(placement.left)
                 .arg(placement.top)
                 .arg(placement.width)
                 .arg(placement.height));
    // Each step's task is made in a statement of its own before it is
    // awaited: temporaries inside a co_await expression are not safe with
    // every compiler.
    try {
        auto checkFullScreen = runStep<bool>(scheduler, QStringLiteral("Vollbild prüfen"),
                                             [window]() { return window->isFullScreen(); });
        if (co_await std::move(checkFullScreen)) {
            auto leave = runStep<void>(scheduler, QStringLiteral("Vollbild verlassen"),
                                       [window]() { return window->setFullScreen(false); });
            co_await std::move(leave);
        }
        auto checkMaximized = runStep<bool>(scheduler, QStringLiteral("Maximierung prüfen"),
                                            [window]() { return window->isMaximized(); });
        if (co_await std::move(checkMaximized)) {
            auto restore = runStep<void>(scheduler, QStringLiteral("Maximierung aufheben"),
                                         [window]() { return window->unmaximize(); });
            co_await std::move(restore);
        }
        const QSize minimum(placement.width >= 1 ? std::min(placement.width, defaultMinimumWidth) : defaultMinimumWidth,
                            placement.height >= 1 ? std::min(placement.height, defaultMinimumHeight)
                                                  : defaultMinimumHeight);
        auto setMinimum = runStep<void>(scheduler, QStringLiteral("Mindestgröße setzen"),
                                        [window, minimum]() { return window->setMinimumSize(minimum); });
        co_await std::move(setMinimum);
        auto readSize = runStep<QSize>(scheduler, QStringLiteral("Fenstergröße lesen"),
                                       [window]() { return window->size(); });
        const QSize current = co_await std::move(readSize);
        const QRect wanted(placement.left, placement.top, placement.width >= 1 ? placement.width : current.width(),
                           placement.height >= 1 ? placement.height : current.height());
        auto setBounds = runStep<void>(scheduler, QStringLiteral("Position und Größe setzen"),
                                       [window, wanted]() { return window->setBounds(wanted); });
        co_await std::move(setBounds);
        auto readBounds = runStep<QRect>(scheduler, QStringLiteral("Fensterposition prüfen"),
                                         [window]() { return window->bounds(); });
        const QRect readBack = co_await std::move(readBounds);
        auto makeVisible = runStep<void>(scheduler, QStringLiteral("Fenstersichtbarkeit sicherstellen"),
                                         [window, scheduler]() { return ensureVisible(std::weak_ptr<DesktopWindow>(window), scheduler); });
        co_await std::move(makeVisible);
        log.info(QStringLiteral("Fensterparameter übernommen: ") + boundsText(readBack));
    } catch (...) {
        log.error(QStringLiteral("Fensterparameter konnten nicht angewendet werden: ") +
                  errorText(std::current_exception()));
        throw;
    }
}

} // namespace orvento
