#pragma once

#include "core/async/completer.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace orvento {

template <typename T = void>
using Task = QCoro::Task<T>;

namespace detail {
void logSpawnFailure(const QString &what, std::exception_ptr error);
Task<void> spawnRoot(Task<void> task, QString what);
} // namespace detail

// Runs work that nobody awaits. Every failure is caught and written to the
// client log at level error; nothing escapes into the event loop.
inline void spawn(Task<void> task, QString what = QString())
{
    detail::spawnRoot(std::move(task), std::move(what));
}

// Awaits a future as a task.
template <typename T>
Task<T> awaitFuture(Future<T> future)
{
    if constexpr (std::is_void_v<T>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

// Runs a task and hands its outcome to a completer (shared, so the completer
// may be completed earlier by someone else, for example a time-out).
template <typename T>
void completeFrom(Task<T> task, std::shared_ptr<Completer<T>> completer)
{
    [](Task<T> t, std::shared_ptr<Completer<T>> c) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                c->complete();
            } else {
                c->complete(co_await t);
            }
        } catch (...) {
            c->completeError(std::current_exception());
        }
    }(std::move(task), std::move(completer));
}

} // namespace orvento
