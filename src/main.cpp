// The application's entry: the host owns the application object, the window
// and the event loop, loads this library from its own folder and calls
// orvento_app_main once with its top-level window.

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"
#include "core/diagnostics/client_log.h"
#include "core/printing/cups/cups_printing_service.h"
#include "core/printing/printer_output_io.h"

#include <QLabel>
#include <QObject>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

// The printers of the run: one CUPS printing service and the printer
// channel. Until the host serves that channel on a messenger it hands over,
// the channel runs on a messenger of our own without a handler, which
// answers every call as not implemented, so a readiness check reads
// "Statusprüfung nicht möglich".
struct RunPrinting {
    orvento::CupsPrintingService service;
    orvento::channel::BinaryMessenger messenger;
    orvento::channel::MethodChannel channel{orvento::printerChannelName, orvento::channel::StandardMethodCodec(),
                                            messenger};

    orvento::PrinterAccess access() { return orvento::PrinterAccess{&service, &channel}; }
};

} // namespace

extern "C" Q_DECL_EXPORT int orvento_app_main(QWidget *window, int argc, char **argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    if (!window) {
        return 1;
    }
    orvento::ClientLog::instance().info(QStringLiteral("Anwendung gestartet"));
    // Lives as long as the window; the root gets it through access().
    auto *printing = new RunPrinting;
    QObject::connect(window, &QObject::destroyed, [printing]() { delete printing; });
    window->resize(1600, 1000);
    window->setMinimumSize(1000, 650);
    auto *layout = new QVBoxLayout(window);
    auto *splash = new QLabel(QStringLiteral("Orvento"), window);
    splash->setAlignment(Qt::AlignCenter);
    splash->setTextFormat(Qt::PlainText);
    layout->addWidget(splash);
    window->show();
    return 0;
}
