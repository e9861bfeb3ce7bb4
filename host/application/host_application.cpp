/*
 * Passes events to Qt's own dispatch inside a catch-all; what escapes goes through report to the
 * handler, or as text from describe to stderr when the handler is unset or throws.
 */
#include "application/host_application.h"

#include <cstdio>

namespace quarn {

HostApplication::HostApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool HostApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report(std::current_exception());
    }
    // Reached only after an exception; false tells the caller that the event was not handled.
    return false;
}

QString HostApplication::describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

void HostApplication::report(std::exception_ptr error)
{
    if (handler_) {
        try {
            handler_(error);
            return;
        } catch (...) {
            // A handler that fails itself falls back to the console.
        }
    }
    std::fprintf(stderr, "Ausnahme in einem Ereignis: %s\n", qPrintable(describe(error)));
}

} // namespace quarn
