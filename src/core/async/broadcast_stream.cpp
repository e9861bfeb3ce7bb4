/*
 * Logs an exception thrown by one listener, so that delivery to the others can continue.
 */
#include "core/async/broadcast_stream.h"

#include "core/diagnostics/client_log.h"

namespace orvento::detail {

void logListenerFailure(std::exception_ptr error)
{
    ClientLog::instance().error(QStringLiteral("Fehler in einem Empfänger: ") + errorText(error));
}

} // namespace orvento::detail
