// quarn_orvento: the program that owns the application object, the window and
// the event loop. It loads the app library from its own folder (never the
// working directory), hands it the window through the host interface and
// runs the loop until the app ends it.

#include "application/host_application.h"
#include "channel/binary_messenger.h"
#include "interface/orvento_host.h"
#include "printer_probe/printer_check.h"
#include "printer_probe/printer_probe_channel.h"

#include <QCloseEvent>
#include <QDir>
#include <QLibrary>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The top-level window. Its close (the window manager's close button, or
// the app closing it) is reported once; the window itself only hides. It
// offers every event to the printer channel first, which receives its
// finished checks through the window.
class HostWindow final : public QWidget {
public:
    std::function<void()> onClosed;
    orvento::host::PrinterProbeChannel *printerChannel = nullptr;

protected:
    bool event(QEvent *event) override
    {
        if (printerChannel && printerChannel->HandleWindowMessage(event->type())) {
            return true;
        }
        return QWidget::event(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        if (!closed_ && onClosed) {
            closed_ = true;
            // After the close has finished: the app may tear its widgets down.
            QMetaObject::invokeMethod(this, [this]() { onClosed(); }, Qt::QueuedConnection);
        }
    }

private:
    bool closed_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    quarn::HostApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvento"));
    QApplication::setOrganizationName(QStringLiteral("kavrel"));
    // The app ends the loop once it has shut down, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    const QDir folder(QCoreApplication::applicationDirPath());
    const QString path = folder.absoluteFilePath(QStringLiteral("liborvento_app.so"));
    // Never unloaded: the app's objects live until the process ends.
    QLibrary library(path);
    if (!library.load()) {
        std::fprintf(stderr, "Anwendung konnte nicht geladen werden: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto entry = reinterpret_cast<OrventoAppMain>(library.resolve(ORVENTO_APP_ENTRY_NAME));
    if (!entry) {
        std::fprintf(stderr, "Einstiegspunkt der Anwendung fehlt in %s\n", qPrintable(path));
        return 1;
    }

    auto window = std::make_unique<HostWindow>();
    window->setWindowTitle(QStringLiteral("Orvento"));
    window->move(10, 10);
    window->resize(1280, 720);

    // The host's channels to the app, and the printer check behind the
    // printer channel. The channel goes before the messenger and the window.
    orvento::channel::BinaryMessenger messenger;
    auto printerChannel = std::make_unique<orvento::host::PrinterProbeChannel>(
        messenger, window.get(), [](const std::string &name, const std::string &ip, std::int32_t timeout) {
            return orvento::host::RunPrinterCheck(name, ip, timeout);
        });
    window->printerChannel = printerChannel.get();
    OrventoHostMessenger messengerService{sizeof(OrventoHostMessenger), ORVENTO_HOST_MESSENGER_VERSION, &messenger};
    const OrventoHostService services[] = {{ORVENTO_HOST_MESSENGER_SERVICE, &messengerService}};

    const QByteArray assets = folder.absoluteFilePath(QStringLiteral("data/app_assets")).toUtf8();
    OrventoAppExports exports{};
    exports.size = sizeof(OrventoAppExports);
    OrventoHost host{};
    host.size = sizeof(OrventoHost);
    host.version = ORVENTO_HOST_VERSION;
    // Arguments after the program's own name go on to the application.
    host.argc = argc - 1;
    host.argv = argv + 1;
    host.assetsFolder = assets.constData();
    host.window = window.get();
    host.services = services;
    host.serviceCount = sizeof(services) / sizeof(services[0]);
    host.app = &exports;

    if (const int rc = entry(&host); rc != 0) {
        return rc;
    }
    if (exports.version != ORVENTO_APP_EXPORTS_VERSION || !exports.shutdown) {
        std::fprintf(stderr, "Anwendung meldet eine unbekannte Schnittstellenversion %u\n", exports.version);
        return 1;
    }
    if (exports.eventException) {
        application.setExceptionHandler([&exports](std::exception_ptr error) {
            exports.eventException(exports.context, &error);
        });
    }
    window->onClosed = [&exports]() { exports.shutdown(exports.context); };

    const int rc = QApplication::exec();
    application.setExceptionHandler({});
    window->printerChannel = nullptr;
    printerChannel.reset();
    window.reset();
    return rc;
}
