// A stand-in for the app library, loaded by the real host in its place: it
// finds the host's messenger in the host's services, asks the printer
// channel once with the name, address and time-out given as the host's
// arguments, writes the answer to its standard output as one line
// ("Antwort: " + text, or "Fehler: " + the failure) and closes the window.

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"
#include "channel/standard_method_codec.h"
#include "interface/orvento_host.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace {

using orvento::channel::ChannelMap;
using orvento::channel::ChannelValue;
using orvento::channel::MethodChannel;

struct Run {
    std::unique_ptr<MethodChannel> channel;
    QPointer<QWidget> window;
    std::optional<QCoro::Task<void>> asking;
};

Run *run = nullptr;

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<void> ask(QString name, QString ip, int timeout)
{
    try {
        const ChannelValue argument = ChannelMap{{ChannelValue("name"), ChannelValue(std::move(name))},
                                                 {ChannelValue("ip"), ChannelValue(std::move(ip))},
                                                 {ChannelValue("timeout"), ChannelValue(timeout)}};
        const ChannelValue answer = co_await run->channel->invokeMethod(QStringLiteral("checkPrinter"), argument);
        const QString *text = answer.asString();
        say(QStringLiteral("Antwort: ") + (text ? *text : QStringLiteral("(kein Text)")));
    } catch (const std::exception &e) {
        say(QStringLiteral("Fehler: ") + QString::fromUtf8(e.what()));
    }
    if (run->window) {
        run->window->close();
    }
}

void onShutdown(void *)
{
    // The channel goes before the loop ends; the host's messenger outlives it.
    delete run;
    run = nullptr;
    QCoreApplication::exit(0);
}

void onEventException(void *, const void *) {}

} // namespace

extern "C" Q_DECL_EXPORT int orvento_app_main(const OrventoHost *host)
{
    if (!host || host->size < sizeof(OrventoHost) || host->version != ORVENTO_HOST_VERSION || !host->app ||
        host->argc < 3) {
        return 1;
    }
    orvento::channel::BinaryMessenger *messenger = nullptr;
    for (uint32_t i = 0; host->services && i < host->serviceCount; ++i) {
        const OrventoHostService &entry = host->services[i];
        if (entry.name && std::strcmp(entry.name, ORVENTO_HOST_MESSENGER_SERVICE) == 0 && entry.service) {
            const auto *offered = static_cast<const OrventoHostMessenger *>(entry.service);
            if (offered->size >= sizeof(OrventoHostMessenger) && offered->version == ORVENTO_HOST_MESSENGER_VERSION) {
                messenger = static_cast<orvento::channel::BinaryMessenger *>(offered->messenger);
            }
        }
    }
    host->app->version = ORVENTO_APP_EXPORTS_VERSION;
    host->app->context = nullptr;
    host->app->shutdown = onShutdown;
    host->app->eventException = onEventException;
    run = new Run;
    run->window = host->window;
    if (!messenger) {
        say(QStringLiteral("Fehler: kein Messenger"));
        host->window->close();
        return 0;
    }
    run->channel = std::make_unique<MethodChannel>(QStringLiteral("kavrel.orvento/printer"),
                                                   orvento::channel::StandardMethodCodec(), *messenger);
    run->asking.emplace(ask(QString::fromUtf8(host->argv[0]), QString::fromUtf8(host->argv[1]),
                            QString::fromUtf8(host->argv[2]).toInt()));
    return 0;
}
