/*
 * Turns a failure into text: an exception_ptr is rethrown to learn its type, then OrventoError
 * gives toString() and other standard exceptions give what().
 */
#include "core/errors.h"

namespace orvento {

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const OrventoError *>(&error)) {
        return own->toString();
    }
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined, so it yields an empty text.
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

} // namespace orvento
