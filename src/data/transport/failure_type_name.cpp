/*
 * Turns a captured exception into a short constant name by rethrowing it and letting the first
 * matching handler answer, so neither its message nor a compiler-specific type name is used.
 */
#include "data/transport/failure_type_name.h"

#include "core/errors.h"
#include "data/models/json_reader.h"
#include "data/transport/mqtt_payload.h"
#include "data/transport/orvento_transport.h"

namespace orvento {

// error must hold an exception, since rethrowing a null pointer is undefined. What is rethrown is
// caught again here and does not reach the caller.
QString failureTypeName(std::exception_ptr error)
{
    try {
        // Handlers are tried from top to bottom, so a base class must stay below its kinds, or
        // their names would never be returned.
        std::rethrow_exception(error);
    } catch (const GzipFormatError &) {
        return QStringLiteral("GzipFormatError");
    } catch (const Utf8FormatError &) {
        return QStringLiteral("Utf8FormatError");
    } catch (const FormatError &) {
        return QStringLiteral("FormatError");
    } catch (const ApiException &) {
        return QStringLiteral("ApiException");
    } catch (const TimeoutError &) {
        return QStringLiteral("TimeoutError");
    } catch (const StateError &) {
        return QStringLiteral("StateError");
    } catch (const CancelledError &) {
        return QStringLiteral("CancelledError");
    } catch (const FileSystemError &) {
        return QStringLiteral("FileSystemError");
    } catch (const DownloadLimitError &) {
        return QStringLiteral("DownloadLimitError");
    } catch (const TypeError &) {
        return QStringLiteral("TypeError");
    } catch (const OrventoError &) {
        return QStringLiteral("OrventoError");
    } catch (const nlohmann::json::exception &) {
        return QStringLiteral("JsonException");
    } catch (const std::exception &) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Unknown");
    }
}

} // namespace orvento
