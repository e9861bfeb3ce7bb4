/*
 * Sends one query over the channel and turns the answer into a map with text keys. Failures of the
 * call are caught first and raised again with a German text; only then is the answer's shape
 * checked.
 */
#include "core/printing/sunmi_printer.h"

#include "core/errors.h"

namespace orvento {

using channel::ChannelValue;

Task<SunmiPrinterInfo> sunmiPrinterInfo(const channel::MethodChannel &channel, Scheduler &scheduler)
{
    ChannelValue answer;
    try {
        answer = co_await scheduler.withTimeout(channel.invokeMethod(QStringLiteral("sunmiInfo")), sunmiInfoLimit, []() {
            return std::make_exception_ptr(
                TimeoutError(QStringLiteral("Druckerkanal: keine Antwort auf „sunmiInfo“ innerhalb von 8 s.")));
        });
    } catch (const channel::MissingPluginException &) {
        throw channel::MissingPluginException(QStringLiteral("Druckerkanal: Methode „sunmiInfo“ nicht verfügbar."));
    } catch (const channel::PlatformException &e) {
        throw channel::PlatformException(e.code(), QStringLiteral("Druckerkanal: ") + e.message(), e.details());
    } catch (const channel::NoReplyException &) {
        // A call that ends without a reply is reported as the same type as the time limit, so
        // callers handle both alike.
        throw TimeoutError(QStringLiteral("Druckerkanal: keine Antwort auf „sunmiInfo“."));
    } catch (const channel::CodecException &e) {
        throw FormatError(QStringLiteral("Druckerkanal: Antwort auf „sunmiInfo“ nicht lesbar (") + e.message() +
                          QStringLiteral(")."));
    }
    SunmiPrinterInfo info;
    // Tested before the map check, so that no value counts as an empty answer and not as a format
    // error.
    if (answer.isNull()) {
        co_return info;
    }
    const channel::ChannelMap *map = answer.asMap();
    if (!map) {
        throw FormatError(QStringLiteral("Druckerkanal: Antwort auf „sunmiInfo“ ist keine Zuordnung."));
    }
    for (const auto &[key, value] : *map) {
        if (const QString *text = key.asString()) {
            // emplace does not overwrite, which is what lets the first entry of a key win.
            info.emplace(*text, value);
        }
    }
    co_return info;
}

} // namespace orvento
