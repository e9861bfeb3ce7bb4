#pragma once

// The print worker's default output and readiness operations: output goes to
// the platform's printing service, the readiness check over the printer
// channel to the host program.

#include "channel/method_channel.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/printing/printer_binding.h"
#include "core/printing/printing_service.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvento {

inline const QString printerChannelName = QStringLiteral("kavrel.orvento/printer");

namespace printOutcome {
inline const QString printed = QStringLiteral("printed");
inline const QString notSent = QStringLiteral("not_sent");
inline const QString uncertain = QStringLiteral("uncertain");
} // namespace printOutcome

// Prints the bytes as a PDF document, copy after copy, on the printer a
// "windows" binding with the profile "windows-pdf-v1" names (the available
// printer whose identifier equals its address exactly), with the job name
// "Orvento" and A4 with 2 cm margins. "printed" when every copy was
// reported printed; "uncertain" once a copy is reported not printed (no
// further copy) or a failure comes from the first print request on;
// "not_sent" for every other binding, a service that cannot both print
// directly and list printers, a missing or unavailable printer, fewer than
// one copy, and a failure before the first print request. Never fails.
Task<QString> sendPrinterBytes(PrintingService &service, PrinterBinding binding, QByteArray bytes,
                               std::int64_t copies);

// Asks the host whether the printer of a "windows" binding is ready ("checkPrinter"
// with its address, the IP address, possibly empty, and the time-out, the
// largest age of a waiting queue job in seconds), waiting at most 10 s.
// None: ready ("ready", "unknown", or a binding that is not "windows", which
// sends nothing); otherwise the problem text as the host gives it, or
// "Statusprüfung nicht möglich" for every failure and every answer that is
// no text. Never fails; an answer after the limit is dropped.
Task<std::optional<QString>> checkPrinterReady(const channel::MethodChannel &channel, Scheduler &scheduler,
                                               PrinterBinding binding, QString ip, std::int64_t timeout);

// The printers of this display for the run: the platform's printing service
// and the printer channel to the host. The app's entry makes both; the root
// hands them to the print worker's operations and to the printer dialogs.
struct PrinterAccess {
    PrintingService *service = nullptr;
    const channel::MethodChannel *channel = nullptr;
};

inline constexpr Millis printerCheckLimit{10000};
inline const QString printerCheckImpossible = QStringLiteral("Statusprüfung nicht möglich");

} // namespace orvento
