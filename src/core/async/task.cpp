/*
 * Awaits a detached task inside a wrapper coroutine that turns an exception into a log entry, with
 * the caller's label in brackets when there is one.
 */
#include "core/async/task.h"

#include "core/diagnostics/client_log.h"

namespace orvento::detail {

void logSpawnFailure(const QString &what, std::exception_ptr error)
{
    const QString text = errorText(error);
    ClientLog::instance().error(QStringLiteral("Unbehandelt: ") + text +
                                (what.isEmpty() ? QString() : QStringLiteral(" (") + what + QLatin1Char(')')));
}

Task<void> spawnRoot(Task<void> task, QString what)
{
    try {
        co_await task;
    } catch (...) {
        logSpawnFailure(what, std::current_exception());
    }
}

} // namespace orvento::detail
