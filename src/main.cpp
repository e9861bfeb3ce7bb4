// The application's entry: the host owns the application object, the window
// and the event loop, loads this library from its own folder and calls
// orvento_app_main once, through the host interface. The entry starts the
// display's start-up as a task on the host's loop and returns at once; the
// host calls the shutdown it hands back when the window has closed.

#include "app/app_run.h"
#include "app/error_handlers.h"
#include "app/host_services.h"
#include "app/printer_channel.h"
#include "app/program_parts.h"
#include "app/termination_signals.h"
#include "core/async/task.h"
#include "core/diagnostics/client_log.h"
#include "core/platform/keep_awake.h"
#include "core/printing/cups/cups_printing_service.h"
#include "core/printing/printer_output_io.h"
#include "interface/orvento_host.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/widget_desktop_window.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// The printers of the run: one CUPS printing service and the printer
// channel, on the host's messenger when the host offers one.
struct RunPrinting {
    explicit RunPrinting(orvento::channel::BinaryMessenger *hostMessenger) : channel(hostMessenger) {}

    orvento::CupsPrintingService service;
    orvento::RunPrinterChannel channel;

    orvento::PrinterAccess access() { return orvento::PrinterAccess{&service, &channel.channel()}; }
};

// Everything the entry made, until the shutdown has finished.
struct Entry {
    std::unique_ptr<RunPrinting> printing;
    std::shared_ptr<orvento::AppRun> run;
    std::unique_ptr<orvento::TerminationSignals> termination;
    bool shuttingDown = false;
};

std::unique_ptr<Entry> entry;

orvento::Task<void> shutDown()
{
    if (!entry || entry->shuttingDown) {
        co_return;
    }
    entry->shuttingDown = true;
    auto run = entry->run;
    auto shutdown = run->shutdown();
    co_await std::move(shutdown);
    run.reset();
    // The rest goes before the loop ends, while the application object lives.
    entry.reset();
    orvento::ClientLog::instance().info(QStringLiteral("Anwendung beendet"));
    QCoreApplication::exit(0);
}

void onShutdown(void *) { orvento::spawn(shutDown(), QStringLiteral("Anwendung beenden")); }

void onEventException(void *, const void *exception)
{
    if (exception) {
        orvento::reportEventException(*static_cast<const std::exception_ptr *>(exception));
    }
}

bool acceptsHost(const OrventoHost *host)
{
    if (!host || host->size < sizeof(OrventoHost) || host->version != ORVENTO_HOST_VERSION) {
        std::fprintf(stderr, "Unbekannte Version der Host-Schnittstelle\n");
        return false;
    }
    if (!host->app || host->app->size < sizeof(OrventoAppExports)) {
        std::fprintf(stderr, "Unbekannte Version der Host-Schnittstelle\n");
        return false;
    }
    if (!host->window || !QCoreApplication::instance()) {
        std::fprintf(stderr, "Host übergibt kein Fenster\n");
        return false;
    }
    return true;
}

} // namespace

extern "C" Q_DECL_EXPORT int orvento_app_main(const OrventoHost *host)
{
    if (!acceptsHost(host) || entry) {
        return 1;
    }
    // The arguments (host->argc, host->argv) are passed on and not used.
    if (host->assetsFolder) {
        orvento::Assets::setRoot(QString::fromUtf8(host->assetsFolder));
    }

    entry = std::make_unique<Entry>();
    entry->printing = std::make_unique<RunPrinting>(orvento::hostMessenger(*host));
    QPointer<QWidget> window = host->window;

    orvento::AppRunDeps deps;
    deps.window = window;
    deps.desktopWindow = std::make_shared<orvento::WidgetDesktopWindow>(window);
    deps.keepAwake = std::make_unique<orvento::ScreenSaverKeepAwake>();
    const orvento::PrinterAccess printers = entry->printing->access();
    deps.scope.printers = printers;
    deps.scope.updates = orvento::programUpdates();
    deps.sessionDeps = [printers](orvento::ConfigStore &store) {
        return orvento::programSessionDeps(store.preferences(), printers);
    };
    entry->run = orvento::AppRun::create(std::move(deps));

    // SIGTERM and SIGINT close the window as the window manager would.
    entry->termination = std::make_unique<orvento::TerminationSignals>([window]() {
        if (window) {
            window->close();
        }
    });

    host->app->version = ORVENTO_APP_EXPORTS_VERSION;
    host->app->context = nullptr;
    host->app->shutdown = onShutdown;
    host->app->eventException = onEventException;

    orvento::spawn(entry->run->main(), QStringLiteral("Anwendung starten"));
    return 0;
}
