/*
 * Prints a document on a Windows printer through the printing service and asks the host over a
 * method channel whether such a printer is ready. Both functions report failures of the service or
 * channel as return values, so a caller has to look at the text it gets. The two are independent:
 * printing does not run the readiness check itself.
 */
#include "core/printing/printer_output_io.h"

#include "core/errors.h"

namespace orvento {

using channel::ChannelMap;
using channel::ChannelValue;

// The outcome tells whether paper may have come out: notSent means no print call was made,
// uncertain that at least one was made without all succeeding. Binding and bytes are taken by
// value and so survive the suspensions; the service must outlive the task.
Task<QString> sendPrinterBytes(PrintingService &service, PrinterBinding binding, QByteArray bytes,
                               std::int64_t copies)
{
    if (binding.connection != QLatin1String(PrinterBinding::windowsConnection) ||
        binding.profileId != QLatin1String(PrinterBinding::windowsPdfProfile)) {
        co_return printOutcome::notSent;
    }
    if (copies < 1) {
        // Nothing to print is no printed receipt.
        co_return printOutcome::notSent;
    }
    bool requested = false;
    try {
        const PrintingCapabilities capabilities = co_await service.capabilities();
        if (!capabilities.canDirectPrint || !capabilities.canListPrinters) {
            co_return printOutcome::notSent;
        }
        const std::vector<PrinterInfo> printers = co_await service.listPrinters();
        const PrinterInfo *printer = nullptr;
        // Availability is looked up afresh, since the printer may have gone since the binding was
        // made.
        for (const PrinterInfo &candidate : printers) {
            if (candidate.identifier == binding.address && candidate.isAvailable) {
                printer = &candidate;
                break;
            }
        }
        if (!printer) {
            co_return printOutcome::notSent;
        }
        const QString identifier = printer->identifier;
        const PageFormat format = PageFormat::a4WithTwoCentimetreMargins();
        for (std::int64_t copy = 0; copy < copies; ++copy) {
            // Set before the call, because a print call that throws may already have reached the
            // printer. Set afterwards, a failure on the first copy would be reported as notSent.
            requested = true;
            // A refused copy ends the loop: if the second of 3 fails, the third is not tried and
            // the outcome is uncertain, although one copy was accepted.
            if (!co_await service.printPdf(identifier, QStringLiteral("Orvento"), bytes, format)) {
                co_return printOutcome::uncertain;
            }
        }
        co_return printOutcome::printed;
    } catch (...) {
        co_return requested ? printOutcome::uncertain : printOutcome::notSent;
    }
}

Task<std::optional<QString>> checkPrinterReady(const channel::MethodChannel &channel, Scheduler &scheduler,
                                               PrinterBinding binding, QString ip, std::int64_t timeout)
{
    // Other connections are not checked, and none here means no known problem.
    if (binding.connection != QLatin1String(PrinterBinding::windowsConnection)) {
        co_return std::nullopt;
    }
    // The time-out goes as it stands: the host judges its range, and one
    // outside 32 bits arrives as a 64-bit integer, which it refuses.
    const ChannelValue argument =
        ChannelMap{{"name", binding.address}, {"ip", std::move(ip)}, {"timeout", ChannelValue(timeout)}};
    ChannelValue answer;
    try {
        answer = co_await scheduler.withTimeout(channel.invokeMethod(QStringLiteral("checkPrinter"), argument),
                                                printerCheckLimit, []() {
                                                    return std::make_exception_ptr(
                                                        TimeoutError(QStringLiteral("Druckerprüfung ohne Antwort")));
                                                });
    } catch (...) {
        co_return printerCheckImpossible;
    }
    const QString *text = answer.asString();
    if (!text) {
        co_return printerCheckImpossible;
    }
    // "unknown" does not hold up printing; any other text, even an empty one, is returned as the
    // problem.
    if (*text == QLatin1String("ready") || *text == QLatin1String("unknown")) {
        co_return std::nullopt;
    }
    co_return *text;
}

} // namespace orvento
