// Delivery latency of change messages through a local mosquitto broker:
// 10,000 change batches each published at a steady pace, received by
// MqttTransport (its change stream, on the Qt event loop) and by a bare
// libmosquitto subscriber (libmosquitto's own network thread, no decoding).
// Each message carries its send time, stamped just before it is handed to
// the publishing client; the medians and their ratio are reported as
// counters. Both subscribers acknowledge (QoS 1) after the message was
// handed on.
//
// Two ways: argument 0, both subscribe to one topic and every message goes
// to both; the broker writes it to one after the other, so one of them
// always gets it later (the first subscribed, the transport, is mostly
// served first). Argument 1, the messages alternate between the transport's
// topic and one of the same length that only the bare subscriber takes:
// each message has one receiver and neither waits behind the other.
//
// The command round trip: MqttTransport::request of a command through the
// broker to the fake server's MQTT side and back, with and without
// no-delay sockets (ours and the broker's), beside a bare libmosquitto
// requester and responder; median and 90th percentile.

#include "data/models/snapshot.h"
#include "data/transport/mqtt_transport.h"
#include "support/fake_zrk_mqtt.h"
#include "support/fake_zrk_server.h"
#include "support/mosquitto_broker.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace orvento;
using Clock = std::chrono::steady_clock;

std::int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The stream identifier carries the send time, so it survives the
// transport's reading of the batch: "t" and this many digits.
constexpr std::size_t stampDigits = 19;
constexpr std::string_view stampKey = "\"StreamId\":\"t";

// A change batch of realistic size, its send time still zero (stamp).
std::string changeMessage(int sequence)
{
    Json lines = Json::array();
    for (int l = 0; l < 6; ++l) {
        lines.push_back({{"Id", "line-" + std::to_string(l)},
                         {"ArticleNumber", 100 + l},
                         {"Description", "Wiener Schnitzel"},
                         {"Quantity", 2},
                         {"SelectedQuantity", 0},
                         {"Status", "offen"},
                         {"Course", 1}});
    }
    std::string bonId = "bon-";
    bonId += std::to_string(sequence % 50);
    std::string streamId = "t";
    streamId.append(stampDigits, '0');
    Json bon = {{"Id", bonId}, {"Number", sequence}, {"TableNumber", 12}, {"Lines", lines}};
    Json batch = {{"StreamId", streamId},
                  {"FromSequence", sequence},
                  {"ToSequence", sequence + 1},
                  {"Changes", Json::array({{{"Type", "bon.upserted"}, {"Bon", bon}}})}};
    return batch.dump();
}

// Writes the send time into a message of changeMessage.
void stamp(std::string &message, std::int64_t sentNs)
{
    const auto at = message.find(stampKey) + stampKey.size();
    const std::string digits = std::to_string(sentNs);
    message.replace(at, stampDigits, std::string(stampDigits - digits.size(), '0') + digits);
}

std::int64_t sentFromStream(const std::string &stream) { return std::stoll(stream.substr(1)); }

struct Bare {
    const char *topic = nullptr;
    std::mutex mutex;
    std::vector<std::int64_t> latencies;
    std::atomic<bool> subscribed{false};
};

// Topics of the transport at workstation 7, and of the same length for the
// bare subscriber alone.
constexpr const char *transportTopic = "ZRK/ORVENTO/7/CHANGES";
constexpr const char *otherTopic = "ZRK/ORVENTO/8/CHANGES";

double percentile(std::vector<std::int64_t> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return static_cast<double>(v[at]);
}

double median(std::vector<std::int64_t> v) { return percentile(std::move(v), 0.5); }

void BM_ChangeLatency(benchmark::State &state)
{
    const bool apart = state.range(0) != 0;
    const int messages = 10000;
    test::MosquittoBroker broker;
    if (!broker.start()) {
        state.SkipWithError("mosquitto did not start");
        return;
    }
    const QByteArray host = broker.host().toUtf8();

    for (auto _ : state) {
        // The transport under test.
        MqttTransportSettings settings;
        settings.clientId = QStringLiteral("bench-transport");
        settings.host = broker.host();
        settings.mqttPort = broker.port();
        settings.workstationId = 7;
        MqttTransport transport(settings);
        std::vector<std::int64_t> viaTransport;
        viaTransport.reserve(messages);
        auto sub = transport.deltas().listen([&](const DeltaEvent &e) {
            if (auto *b = std::get_if<DeltaBatchEvent>(&e)) {
                viaTransport.push_back(nowNs() - sentFromStream(b->batch().streamId().toStdString()));
            }
        });
        bool started = false;
        [](MqttTransport &t, bool &flag) -> Task<void> {
            co_await t.start();
            flag = true;
        }(transport, started);
        test::waitUntil([&] { return started; }, 10000);

        // The bare subscriber, on libmosquitto's own thread.
        Bare bare;
        bare.topic = apart ? otherTopic : transportTopic;
        bare.latencies.reserve(messages);
        mosquitto *sub2 = mosquitto_new("bench-bare", true, &bare);
        mosquitto_int_option(sub2, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(sub2, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(sub2, [](mosquitto *, void *obj, const mosquitto_message *m) {
            const std::int64_t now = nowNs();
            auto *b = static_cast<Bare *>(obj);
            // Just enough reading to find the send time.
            const std::string_view text(static_cast<const char *>(m->payload), static_cast<std::size_t>(m->payloadlen));
            const auto at = text.find(stampKey);
            if (at == std::string_view::npos) {
                return;
            }
            const auto start = at + stampKey.size();
            const std::int64_t sent = std::stoll(std::string(text.substr(start, text.find('"', start) - start)));
            std::lock_guard lock(b->mutex);
            b->latencies.push_back(now - sent);
        });
        mosquitto_subscribe_callback_set(sub2, [](mosquitto *, void *obj, int, int, const int *) {
            static_cast<Bare *>(obj)->subscribed = true;
        });
        mosquitto_connect_callback_set(sub2, [](mosquitto *m, void *obj, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, static_cast<Bare *>(obj)->topic, 1);
            }
        });
        mosquitto_connect(sub2, host.constData(), broker.port(), 30);
        mosquitto_loop_start(sub2);

        // The publisher, on its own thread.
        mosquitto *pub = mosquitto_new("bench-publisher", true, nullptr);
        mosquitto_int_option(pub, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(pub, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect(pub, host.constData(), broker.port(), 30);
        mosquitto_loop_start(pub);
        test::waitUntil([&] { return bare.subscribed.load(); }, 10000);
        test::spin(300);

        std::thread publisher([&]() {
            const int sends = apart ? 2 * messages : messages;
            for (int i = 0; i < sends; ++i) {
                std::string payload = changeMessage(i);
                const char *topic = apart && i % 2 == 1 ? otherTopic : transportTopic;
                stamp(payload, nowNs());
                mosquitto_publish(pub, nullptr, topic, static_cast<int>(payload.size()), payload.data(), 1, false);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Run the event loop without sleeping in between (waitUntil would
        // add its own pauses to the transport's latency); a coarse timer
        // wakes it to look at the bare subscriber's count.
        {
            QTimer wake;
            wake.start(10);
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (Clock::now() < deadline) {
                {
                    std::lock_guard lock(bare.mutex);
                    if (viaTransport.size() >= static_cast<std::size_t>(messages) &&
                        bare.latencies.size() >= static_cast<std::size_t>(messages)) {
                        break;
                    }
                }
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        publisher.join();

        mosquitto_disconnect(pub);
        mosquitto_loop_stop(pub, false);
        mosquitto_destroy(pub);
        mosquitto_disconnect(sub2);
        mosquitto_loop_stop(sub2, false);
        mosquitto_destroy(sub2);
        bool stopped = false;
        [](MqttTransport &t, bool &flag) -> Task<void> {
            co_await t.stop();
            flag = true;
        }(transport, stopped);
        test::waitUntil([&] { return stopped; }, 5000);
        test::spin(50);

        std::vector<std::int64_t> bareCopy;
        {
            std::lock_guard lock(bare.mutex);
            bareCopy = bare.latencies;
        }
        const double t = median(viaTransport) / 1000.0;
        const double b = median(bareCopy) / 1000.0;
        state.counters["transport_received"] = static_cast<double>(viaTransport.size());
        state.counters["bare_received"] = static_cast<double>(bareCopy.size());
        state.counters["transport_median_us"] = t;
        state.counters["bare_median_us"] = b;
        state.counters["ratio"] = b > 0 ? t / b : 0;
    }
}

// One change message as MosquittoClient hands a payload on: with spare room
// behind it.
QByteArray receivedPayload()
{
    std::string message = changeMessage(1);
    stamp(message, nowNs());
    QByteArray payload;
    payload.reserve(static_cast<qsizetype>(message.size()) + MosquittoClient::Message::payloadSpare);
    payload.append(message.data(), static_cast<qsizetype>(message.size()));
    return payload;
}

// What the transport does with one such message besides moving it: gzip
// check, UTF-8 check, JSON and batch reading.
void BM_DecodeChange(benchmark::State &state)
{
    const QByteArray payload = receivedPayload();
    for (auto _ : state) {
        auto change = mqttpayload::readChangeMessage(mqttpayload::decodeText(payload));
        benchmark::DoNotOptimize(change);
    }
}
BENCHMARK(BM_DecodeChange)->Unit(benchmark::kMicrosecond);

void BM_ParseJsonOnly(benchmark::State &state)
{
    const QByteArray payload = receivedPayload();
    for (auto _ : state) {
        auto json = mqttpayload::parseJson(mqttpayload::decodeText(payload));
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMicrosecond);

// One hop through the event loop, as every broadcast stream event takes:
// from StreamController::add to the listener.
void BM_StreamHop(benchmark::State &state)
{
    StreamController<int> controller;
    std::int64_t sent = 0;
    std::vector<std::int64_t> hops;
    bool got = false;
    auto sub = controller.stream().listen([&](const int &) {
        hops.push_back(nowNs() - sent);
        got = true;
    });
    for (auto _ : state) {
        got = false;
        sent = nowNs();
        controller.add(1);
        while (!got) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.counters["median_us"] = median(hops) / 1000.0;
}
BENCHMARK(BM_StreamHop)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ChangeLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds the command's request options outside the coroutine.
RequestOptions commandOptions(int i)
{
    RequestOptions options;
    // Appended, not "l" + std::to_string(i): GCC 12 warns falsely
    // (-Wrestrict) on that in optimised builds.
    std::string lineId = "l";
    lineId += std::to_string(i);
    options.body = Json{{"CommandType", "line.complete"}, {"BonId", "b1"}, {"LineId", lineId}};
    options.requestId = QStringLiteral("bench-%1").arg(i);
    return options;
}

Task<void> sendCommands(MqttTransport &transport, int count, std::vector<std::int64_t> &roundTrips, bool &done)
{
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = nowNs();
        auto reply = transport.request(QStringLiteral("POST"), QStringLiteral("zrk/orvento/7/commands"), commandOptions(i));
        co_await std::move(reply);
        roundTrips.push_back(nowNs() - start);
    }
    done = true;
}

// Argument: 1 with no-delay sockets (ours and the broker's), 0 without.
void BM_CommandRoundTrip(benchmark::State &state)
{
    const bool noDelay = state.range(0) != 0;
    const int commands = 300;
    test::MosquittoBroker broker;
    broker.setTcpNoDelay(noDelay);
    if (!broker.start()) {
        state.SkipWithError("mosquitto did not start");
        return;
    }
    for (auto _ : state) {
        test::FakeZrkServer server(7);
        test::FakeZrkMqtt responder(server);
        if (!responder.connect(broker.host(), broker.port())) {
            state.SkipWithError("the fake server did not connect");
            return;
        }
        MqttTransportSettings settings;
        settings.clientId = QStringLiteral("bench-commands");
        settings.host = broker.host();
        settings.mqttPort = broker.port();
        settings.workstationId = 7;
        settings.tcpNoDelay = noDelay;
        MqttTransport transport(settings);
        bool started = false;
        [](MqttTransport &t, bool &flag) -> Task<void> {
            co_await t.start();
            flag = true;
        }(transport, started);
        test::waitUntil([&] { return started; }, 10000);
        test::spin(200);

        std::vector<std::int64_t> roundTrips;
        roundTrips.reserve(commands);
        bool done = false;
        sendCommands(transport, commands, roundTrips, done);
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        QTimer wake;
        wake.start(10);
        while (!done && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        bool stopped = false;
        [](MqttTransport &t, bool &flag) -> Task<void> {
            co_await t.stop();
            flag = true;
        }(transport, stopped);
        test::waitUntil([&] { return stopped; }, 5000);
        state.counters["commands"] = static_cast<double>(roundTrips.size());
        state.counters["median_ms"] = percentile(roundTrips, 0.5) / 1e6;
        state.counters["p90_ms"] = percentile(roundTrips, 0.9) / 1e6;
    }
}

// The same round trip between two bare libmosquitto clients on their own
// network threads: the requester publishes and waits for the reply that the
// responder publishes back at once.
struct BareRoundTrip {
    std::mutex mutex;
    std::condition_variable cv;
    int connected = 0;
    int subscribed = 0;
    bool replied = false;
    mosquitto *responder = nullptr;
};

void BM_BareCommandRoundTrip(benchmark::State &state)
{
    const bool noDelay = state.range(0) != 0;
    const int commands = 300;
    test::MosquittoBroker broker;
    broker.setTcpNoDelay(noDelay);
    if (!broker.start()) {
        state.SkipWithError("mosquitto did not start");
        return;
    }
    const QByteArray host = broker.host().toUtf8();
    for (auto _ : state) {
        BareRoundTrip shared;
        auto make = [&](const char *id, const char *topic) {
            mosquitto *m = mosquitto_new(id, true, &shared);
            mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, noDelay ? 1 : 0);
            mosquitto_connect_callback_set(m, [](mosquitto *c, void *obj, int rc) {
                auto *s = static_cast<BareRoundTrip *>(obj);
                if (rc == 0) {
                    std::lock_guard lock(s->mutex);
                    ++s->connected;
                }
                (void)c;
            });
            mosquitto_subscribe_callback_set(m, [](mosquitto *, void *obj, int, int, const int *) {
                auto *s = static_cast<BareRoundTrip *>(obj);
                std::lock_guard lock(s->mutex);
                ++s->subscribed;
                s->cv.notify_all();
            });
            mosquitto_connect(m, host.constData(), broker.port(), 30);
            mosquitto_subscribe(m, nullptr, topic, 1);
            mosquitto_loop_start(m);
            return m;
        };
        mosquitto *requester = make("bare-requester", "ZRK/ORVENTO/bare-requester");
        shared.responder = make("bare-responder", "ZRK");
        mosquitto_message_callback_set(shared.responder, [](mosquitto *m, void *, const mosquitto_message *msg) {
            mosquitto_publish(m, nullptr, "ZRK/ORVENTO/bare-requester", msg->payloadlen, msg->payload, 1, false);
        });
        mosquitto_message_callback_set(requester, [](mosquitto *, void *obj, const mosquitto_message *) {
            auto *s = static_cast<BareRoundTrip *>(obj);
            std::lock_guard lock(s->mutex);
            s->replied = true;
            s->cv.notify_all();
        });
        {
            std::unique_lock lock(shared.mutex);
            shared.cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared.subscribed >= 2; });
        }
        const std::string payload =
            Json{{"correlationId", "x"}, {"route", "zrk/orvento/7/commands"}, {"method", "POST"},
                 {"body", {{"CommandType", "line.complete"}, {"BonId", "b1"}, {"LineId", "l1"}}}}
                .dump();
        std::vector<std::int64_t> roundTrips;
        for (int i = 0; i < commands; ++i) {
            const std::int64_t start = nowNs();
            {
                std::lock_guard lock(shared.mutex);
                shared.replied = false;
            }
            mosquitto_publish(requester, nullptr, "ZRK", static_cast<int>(payload.size()), payload.data(), 1, false);
            std::unique_lock lock(shared.mutex);
            if (!shared.cv.wait_for(lock, std::chrono::seconds(5), [&] { return shared.replied; })) {
                break;
            }
            roundTrips.push_back(nowNs() - start);
        }
        for (mosquitto *m : {requester, shared.responder}) {
            mosquitto_disconnect(m);
            mosquitto_loop_stop(m, false);
            mosquitto_destroy(m);
        }
        state.counters["commands"] = static_cast<double>(roundTrips.size());
        state.counters["median_ms"] = percentile(roundTrips, 0.5) / 1e6;
        state.counters["p90_ms"] = percentile(roundTrips, 0.9) / 1e6;
    }
}

BENCHMARK(BM_CommandRoundTrip)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCommandRoundTrip)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mosquitto_lib_init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
