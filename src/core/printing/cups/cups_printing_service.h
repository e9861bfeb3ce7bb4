#pragma once

#include "core/printing/printing_service.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class QThreadPool;

namespace orvento {

// The printing service of a Linux display: the queues of the CUPS server
// that libcups is set up for (CUPS_SERVER, client.conf), asked of that
// server only (never found by browsing the network), and direct PDF prints
// on them with the queue's own settings.
//
// libcups blocks, so every call runs on the service's one worker thread,
// with a connection of its own and its result handed back by value; the UI
// thread only awaits it. Connecting may take 5 s and each request 30 s;
// running past them is a failure.
class CupsPrintingService final : public PrintingService {
public:
    static constexpr std::chrono::milliseconds connectLimit{5000};
    static constexpr std::chrono::milliseconds requestLimit{30000};

    CupsPrintingService();
    // Waits for the call that runs now (bounded by the time limits); calls
    // still queued run first.
    ~CupsPrintingService() override;
    CupsPrintingService(const CupsPrintingService &) = delete;
    CupsPrintingService &operator=(const CupsPrintingService &) = delete;

    // Direct print and printer list, both without asking the server.
    Task<PrintingCapabilities> capabilities() override;
    // Identifier: the queue name; name: its "printer-info" when that holds
    // non-blank text, else the queue name; default: the user's default
    // destination (LPDEST, PRINTER other than "lp", the "Default" of the
    // lpoptions files, else the server's default); available: accepting jobs
    // and not stopped. Fails with TimeoutError when the server cannot be
    // reached in time, StateError when it refuses the request.
    Task<std::vector<PrinterInfo>> listPrinters() override;
    // One job with the bytes unchanged as application/pdf; no media,
    // scaling or quality option is sent. True once the server has taken the
    // whole document; false when it refuses the document after the job was
    // made (that job is then cancelled). A job that cannot be made fails
    // with StateError, an unreachable server with TimeoutError, both with
    // libcups's message. The page format is not sent: the queue's settings
    // and the document's layout are in force.
    Task<bool> printPdf(QString printerIdentifier, QString jobName, QByteArray pdf, PageFormat format) override;

private:
    std::unique_ptr<QThreadPool> pool_;
};

namespace detail {

// The job name as it goes to CUPS: control characters removed, cut to at
// most 255 bytes of UTF-8 without splitting a character.
QByteArray cupsJobName(const QString &name);

// The "Default" destination of lpoptions text (the last such line), the
// queue name only (an instance after "/" dropped); empty when there is none.
QByteArray lpoptionsDefault(const QByteArray &text);

} // namespace detail

} // namespace orvento
