// A display that only prints: a board session of workstation 7 over HTTP on
// the loopback port given, whose print worker keeps its bindings and receipts
// in the preference file given, as the program makes it. It runs until it is
// killed.
//     print_crash_helper PORT PREFERENCE_FILE cups|blocking
// "cups": output through the CUPS printing service (CUPS_SERVER names the
// daemon). "blocking": a printing service with the one printer "kueche" that
// takes a print and never answers it. Every print that reaches the service
// writes the line "print" to standard output.

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"
#include "core/config/preference_store.h"
#include "core/printing/cups/cups_printing_service.h"
#include "core/printing/print_worker.h"
#include "presentation/state/board_session.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace orvento;

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Output that begins and never ends: the process is killed while it waits.
class BlockingPrintingService final : public PrintingService {
public:
    Task<PrintingCapabilities> capabilities() override { co_return PrintingCapabilities{true, true}; }
    Task<std::vector<PrinterInfo>> listPrinters() override
    {
        co_return std::vector<PrinterInfo>{PrinterInfo{QStringLiteral("kueche"), QStringLiteral("Kueche"), false, true}};
    }
    Task<bool> printPdf(QString, QString, QByteArray, PageFormat) override
    {
        say("print");
        co_return co_await never_.future();
    }

private:
    Completer<bool> never_;
};

// Every print the CUPS service takes is told.
class TellingPrintingService final : public PrintingService {
public:
    Task<PrintingCapabilities> capabilities() override { return inner_.capabilities(); }
    Task<std::vector<PrinterInfo>> listPrinters() override { return inner_.listPrinters(); }
    Task<bool> printPdf(QString printer, QString jobName, QByteArray pdf, PageFormat format) override
    {
        const bool printed = co_await inner_.printPdf(std::move(printer), std::move(jobName), std::move(pdf), format);
        say("print");
        co_return printed;
    }

private:
    CupsPrintingService inner_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: print_crash_helper PORT PREFERENCE_FILE cups|blocking\n");
        return 2;
    }
    const int port = QString::fromLocal8Bit(argv[1]).toInt();
    auto preferences = std::make_shared<IniPreferenceStore>(QString::fromLocal8Bit(argv[2]));
    std::unique_ptr<PrintingService> service;
    if (QByteArray(argv[3]) == "cups") {
        service = std::make_unique<TellingPrintingService>();
    } else {
        service = std::make_unique<BlockingPrintingService>();
    }
    channel::BinaryMessenger messenger;
    channel::MethodChannel printerChannel(printerChannelName, channel::StandardMethodCodec(), messenger);

    BoardSessionDeps deps;
    deps.makePrintWorker = makeServerPrintWorkerFactory(preferences, PrinterAccess{service.get(), &printerChannel});
    const ClientConfig config(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), port, 1883), 7,
                              QStringLiteral("crash-1"), TransportMode::http);
    auto session = BoardSession::create(config, std::move(deps));
    QTimer::singleShot(0, [session]() { spawn(session->start(), QStringLiteral("Start")); });
    say("started");
    return application.exec();
}
