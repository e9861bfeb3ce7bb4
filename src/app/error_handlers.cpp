#include "app/error_handlers.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <QtGlobal>

namespace orvento {
namespace {

QtMessageHandler previousHandler = nullptr;
bool installed = false;

void toolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A fatal message ends the program inside the previous handler: it is
    // logged first. Everything else reaches the console first.
    if (type == QtFatalMsg) {
        ClientLog::instance().error(QStringLiteral("Qt: ") + message);
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
    if (type == QtCriticalMsg) {
        ClientLog::instance().error(QStringLiteral("Qt: ") + message);
    }
}

} // namespace

void installToolkitErrorHandler()
{
    if (installed) {
        return;
    }
    installed = true;
    previousHandler = qInstallMessageHandler(toolkitMessage);
}

void removeToolkitErrorHandler()
{
    if (!installed) {
        return;
    }
    installed = false;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

void reportEventException(std::exception_ptr error)
{
    ClientLog::instance().error(QStringLiteral("Qt: ") + errorText(error));
}

} // namespace orvento
