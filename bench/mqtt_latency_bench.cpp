// Delivery latency of change messages through a local mosquitto broker:
// 10,000 change batches published at a steady pace, received at the same
// time by MqttTransport (its change stream, on the Qt event loop) and by a
// bare libmosquitto subscriber (libmosquitto's own network thread, no
// decoding). Each message carries its send time; the medians and their
// ratio are reported as counters.

#include "data/models/snapshot.h"
#include "data/transport/mqtt_transport.h"
#include "support/mosquitto_broker.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace orvento;
using Clock = std::chrono::steady_clock;

std::int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// A change batch of realistic size; the stream identifier carries the send
// time, so it survives the transport's reading of the batch.
std::string changeMessage(std::int64_t sentNs, int sequence)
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
    streamId += std::to_string(sentNs);
    Json bon = {{"Id", bonId}, {"Number", sequence}, {"TableNumber", 12}, {"Lines", lines}};
    Json batch = {{"StreamId", streamId},
                  {"FromSequence", sequence},
                  {"ToSequence", sequence + 1},
                  {"Changes", Json::array({{{"Type", "bon.upserted"}, {"Bon", bon}}})}};
    return batch.dump();
}

std::int64_t sentFromStream(const std::string &stream) { return std::stoll(stream.substr(1)); }

struct Bare {
    std::mutex mutex;
    std::vector<std::int64_t> latencies;
    std::atomic<bool> subscribed{false};
};

double median(std::vector<std::int64_t> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

void BM_ChangeLatency(benchmark::State &state)
{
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
        bare.latencies.reserve(messages);
        mosquitto *sub2 = mosquitto_new("bench-bare", true, &bare);
        mosquitto_int_option(sub2, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(sub2, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(sub2, [](mosquitto *, void *obj, const mosquitto_message *m) {
            const std::int64_t now = nowNs();
            auto *b = static_cast<Bare *>(obj);
            // Just enough reading to find the send time.
            const std::string_view text(static_cast<const char *>(m->payload), static_cast<std::size_t>(m->payloadlen));
            const auto at = text.find("\"StreamId\":\"t");
            if (at == std::string_view::npos) {
                return;
            }
            const auto start = at + 13;
            const std::int64_t sent = std::stoll(std::string(text.substr(start, text.find('"', start) - start)));
            std::lock_guard lock(b->mutex);
            b->latencies.push_back(now - sent);
        });
        mosquitto_subscribe_callback_set(sub2, [](mosquitto *, void *obj, int, int, const int *) {
            static_cast<Bare *>(obj)->subscribed = true;
        });
        mosquitto_connect_callback_set(sub2, [](mosquitto *m, void *, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, "ZRK/ORVENTO/7/CHANGES", 1);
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
            for (int i = 0; i < messages; ++i) {
                const std::string payload = changeMessage(nowNs(), i);
                mosquitto_publish(pub, nullptr, "ZRK/ORVENTO/7/CHANGES", static_cast<int>(payload.size()), payload.data(), 1,
                                  false);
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

// What the transport does with one such message besides moving it: gzip
// check, UTF-8 check, JSON and batch reading.
void BM_DecodeChange(benchmark::State &state)
{
    const QByteArray payload = QByteArray::fromStdString(changeMessage(nowNs(), 1));
    for (auto _ : state) {
        auto change = mqttpayload::readChangeMessage(mqttpayload::decodeText(payload));
        benchmark::DoNotOptimize(change);
    }
}
BENCHMARK(BM_DecodeChange)->Unit(benchmark::kMicrosecond);

void BM_ParseJsonOnly(benchmark::State &state)
{
    const QByteArray payload = QByteArray::fromStdString(changeMessage(nowNs(), 1));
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

BENCHMARK(BM_ChangeLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
