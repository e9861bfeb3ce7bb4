// How long the event loop stands still while a 4,000-bon snapshot (about
// 25 MB) arrives and is read into the records, over HTTP and over MQTT: the
// longest gap between the ticks of a 50 ms timer during the load, with the
// whole load's time beside it. Goal: the longest gap at most 150 ms.

#include "data/api/orvento_api.h"
#include "data/transport/http_transport.h"
#include "data/transport/mqtt_transport.h"
#include "snapshot_text.h"
#include "support/fake_zrk_mqtt.h"
#include "support/fake_zrk_server.h"
#include "support/mosquitto_broker.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace orvento;

constexpr int kWorkstation = 7;

// The longest time between two ticks of a 50 ms timer while it runs.
class StallProbe {
public:
    // The clock starts before the timer, so the first gap is measured from construction, with
    // last_ at 0. The timer ticks only while the thread's event loop runs: work that holds the
    // loop delays the next tick, and that delay is the reading.
    StallProbe()
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this]() {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    // The worst gap beyond the timer's own period, in milliseconds.
    qint64 worstStall()
    {
        // The time since the last tick counts too, so a stall is not lost while its late tick is
        // still to be handled. With ticks at 50 and 100 and nothing more until a call at 330, the
        // gap is 230 and the result 180.
        const qint64 now = clock_.elapsed();
        return std::max(worst_, now - last_) - 50;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

struct Load {
    bool ok = false;
    std::size_t bons = 0;
    qint64 stallMs = 0;
    qint64 totalMs = 0;
    QString error;
};

// Runs one getSnapshot to its end under a fresh probe. If the wait runs out with neither value nor
// error, ok stays false and error stays empty, so report prints a failure without a reason.
Load loadSnapshot(OrventoApi &api)
{
    Load load;
    QElapsedTimer total;
    total.start();
    StallProbe probe;
    auto outcome = test::startTask(api.getSnapshot());
    test::waitUntil([&]() { return outcome->done; }, 60000);
    // Read before the result is looked at, because worstStall counts the time up to its call and
    // would otherwise include the work below.
    load.stallMs = probe.worstStall();
    load.totalMs = total.elapsed();
    if (outcome->value) {
        load.ok = true;
        load.bons = outcome->value->bons().size();
    } else if (outcome->error) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const OrventoError &e) {
            load.error = e.message();
        } catch (...) {
            load.error = QStringLiteral("?");
        }
    }
    return load;
}

// Megabytes are decimal, 1e6 bytes. The ratio is above 1 when the goal is missed: a stall of 180
// ms gives 1.20.
void report(const char *wire, const Load &load, std::size_t bytes)
{
    if (!load.ok) {
        std::printf("%s: load failed: %s\n", wire, load.error.toUtf8().constData());
        return;
    }
    std::printf("%s: %zu bons, %.1f MB, load %lld ms, longest stall %lld ms, ratio to the goal of 150 ms %.2f\n", wire,
                load.bons, bytes / 1e6, static_cast<long long>(load.totalMs), static_cast<long long>(load.stallMs),
                load.stallMs / 150.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // libmosquitto requires this call before its other functions.
    mosquitto_lib_init();
    const int lines = argc > 1 ? std::atoi(argv[1]) : 7;
    const QByteArray text = QByteArray::fromStdString(bench::snapshotText(4000, lines));

    test::FakeZrkServer server(kWorkstation);
    if (!server.listen()) {
        std::printf("the fake server did not listen\n");
        return 1;
    }
    server.on("GET", server.route(), [&](const test::FakeZrkRequest &) {
        test::FakeZrkReply reply = test::FakeZrkReply::text(200, text, "application/json; charset=utf-8");
        reply.contentJson = text;
        return reply;
    });

    for (int round = 0; round < 3; ++round) {
        HttpTransport transport(server.baseUrl(), kWorkstation);
        OrventoApi api(transport, kWorkstation);
        report("HTTP", loadSnapshot(api), static_cast<std::size_t>(text.size()));
    }

    test::MosquittoBroker broker;
    if (!broker.start()) {
        std::printf("mosquitto did not start\n");
        return 1;
    }
    test::FakeZrkMqtt mqtt(server);
    if (!mqtt.connect(broker.host(), broker.port())) {
        std::printf("the fake server did not reach the broker\n");
        return 1;
    }
    for (int round = 0; round < 3; ++round) {
        MqttTransportSettings settings;
        // An MQTT broker drops the existing connection when another client connects under the same
        // id, so each round has its own.
        settings.clientId = QStringLiteral("stall-bench-") + QString::number(round);
        settings.host = broker.host();
        settings.mqttPort = broker.port();
        settings.httpPort = server.httpPort();
        settings.workstationId = kWorkstation;
        MqttTransport transport(settings);
        auto started = test::startTask(transport.start());
        // Waits for the connection before loadSnapshot starts its clocks, which keeps connecting
        // out of the measured time.
        test::waitUntil([&]() { return started->done && transport.state() == TransportState::connected; }, 10000);
        OrventoApi api(transport, kWorkstation);
        report("MQTT", loadSnapshot(api), static_cast<std::size_t>(text.size()));
        // The transport is destroyed at the end of the round, so its stop task is run first.
        auto stopped = test::startTask(transport.stop());
        test::waitUntil([&]() { return stopped->done; }, 10000);
    }
    return 0;
}
