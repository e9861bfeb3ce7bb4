// One print job of 20 MiB (320 chunks of 64 KiB) from a loopback fake server
// over HTTP: through the print worker's cycle (configuration, bindings, job
// list, claim, chunked download with every check, SHA-256, receipt journal,
// output on a printing service that takes it at once, finish), against the
// same 320 chunk requests through the same transport with no decoding,
// hashing or journal. Reports both times, their ratio and the growth of the
// resident memory during the worker's run, also as a share of the job's
// length.

#include "core/printing/print_worker.h"
#include "data/api/orvento_routes.h"
#include "data/transport/http_transport.h"
#include "support/fake_zrk_printing.h"
#include "support/fake_zrk_server.h"
#include "support/memory_stores.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvento;

// Times the same job in two ways against one fake server: runOurs lets a print worker take it from
// the queue to the finished print, runBare only claims it and fetches its chunks. Setup holds the
// server, the job's bytes and the transport that both share. BM_PrintJob20MiB alternates the two
// for five rounds and reports medians, while MemoryWatch follows the worker's run. Everything runs
// on the Qt event loop, so the application object has to exist first.
constexpr qint64 jobLength = 20LL * 1024 * 1024;
// The division drops a remainder, so jobLength has to stay a multiple of the chunk size, or the
// bare run would leave out the tail.
constexpr int chunkCount = static_cast<int>(jobLength / PrintJobProtocol::chunkSize);

// Reads the VmRSS line of the Linux process status. The number follows the six characters of the
// label; stoll skips the blanks before it and stops at the unit. Without such a line the result is
// 0.
qint64 residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    return 0;
}

// Samples the resident memory while it lives; peak growth over the start.
class MemoryWatch {
public:
    // peak_ is set from start_, which works because start_ is declared before it.
    MemoryWatch() : start_(residentKiB()), peak_(start_)
    {
        // The lambda keeps a pointer to this object. The timer is a member, so the connection ends
        // with it. Ticks come only while the event loop runs.
        QObject::connect(&timer_, &QTimer::timeout, [this]() { peak_ = std::max(peak_, residentKiB()); });
        timer_.start(5);
    }
    double growthMiB()
    {
        // One last sample catches growth since the latest tick. As peak_ begins at start_, the
        // result is never negative: from 100000 to 120480 KiB is 20 MiB.
        peak_ = std::max(peak_, residentKiB());
        return static_cast<double>(peak_ - start_) / 1024.0;
    }

private:
    QTimer timer_;
    qint64 start_;
    qint64 peak_;
};

// Takes every print at once and keeps nothing.
class TakingPrintingService final : public PrintingService {
public:
    Task<PrintingCapabilities> capabilities() override { co_return PrintingCapabilities{true, true}; }
    Task<std::vector<PrinterInfo>> listPrinters() override
    {
        // Kueche is also the name that Setup's configuration gives for the target Küche; keep the
        // two alike.
        co_return std::vector<PrinterInfo>{PrinterInfo{QStringLiteral("kueche"), QStringLiteral("Kueche"), false, true}};
    }
    Task<bool> printPdf(QString, QString, QByteArray pdf, PageFormat) override
    {
        // Only the length of the latest print is kept, which runOurs compares with jobLength.
        bytes = pdf.size();
        co_return true;
    }
    qint64 bytes = 0;
};

struct Setup {
    Setup()
    {
        if (!server.listen()) {
            qFatal("no fake server");
        }
        data = QByteArray("%PDF-1.4\n");
        // Filled up to exactly jobLength, counting the bytes already there.
        data.append(QByteArray(jobLength - data.size(), 'x'));
        for (qint64 i = 0; i < data.size(); i += 4099) {
            data[i] = static_cast<char>('a' + i % 23);
        }
        printing.setConfiguration(Json{{"Targets", {"Küche"}}, {"WindowsPrinters", {{"Küche", "Kueche"}}}});
        transport = std::make_unique<HttpTransport>(server.baseUrl(), 7);
        api = std::make_unique<OrventoApi>(*transport, 7);
    }

    // Each run queues its job under the same id, the one runBare claims.
    void pendingJob()
    {
        test::FakeZrkPrinting::Job job;
        job.id = QStringLiteral("j1");
        job.target = QStringLiteral("Küche");
        job.data = data;
        printing.addJob(job);
    }

    // The order matters: printing is built on server, and api uses the transport. Destruction goes
    // the other way, so each goes before what it refers to.
    test::FakeZrkServer server{7};
    test::FakeZrkPrinting printing{server};
    QByteArray data;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<OrventoApi> api;
};

// Returns the milliseconds of one refresh of the worker and writes the memory growth to memory,
// which must not be null. The claim and finish are inside this time, the preparation and dispose
// are not.
double runOurs(Setup &setup, double *memory)
{
    setup.pendingJob();
    auto prefs = std::make_shared<test::MemoryPreferenceStore>();
    TakingPrintingService service;
    ServerPrintWorker::Operations operations;
    // Holds service by reference, so service has to be declared before the worker and outlive it.
    operations.sendBytes = [&service](PrinterBinding binding, QByteArray bytes, std::int64_t copies) {
        return sendPrinterBytes(service, std::move(binding), std::move(bytes), copies);
    };
    operations.checkReady = [](PrinterBinding, QString, std::int64_t) -> Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    operations.listPrinters = [&service]() { return service.listPrinters(); };
    // The transport counts as connected once it has answered.
    test::runTask(setup.transport->request(QStringLiteral("GET"), setup.server.route(QStringLiteral("/changes"))));
    ServerPrintWorker worker(*setup.api, PrinterBindingStore(prefs, QStringLiteral("bench")), operations);
    // The fake server's list still holds the finishes of earlier rounds, so the check below looks
    // for exactly one more.
    const std::size_t finishes = setup.printing.finishes().size();
    MemoryWatch watch;
    QElapsedTimer clock;
    clock.start();
    auto outcome = test::runTask(worker.refresh(), 120000);
    // The clock is read before growthMiB, whose last look at the process status would otherwise be
    // counted.
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    *memory = watch.growthMiB();
    // A run that stopped early would look fast, so anything but one complete print ends the
    // program.
    if (!outcome->done || setup.printing.finishes().size() != finishes + 1 ||
        setup.printing.finishes().back().outcome != printOutcome::printed || service.bytes != jobLength) {
        qFatal("print job not printed");
    }
    test::runTask(worker.dispose());
    return ms;
}

// The claim is needed for its token but is not timed. The job is never finished here, so runOurs'
// count of finishes is not disturbed.
double runBare(Setup &setup)
{
    setup.pendingJob();
    PrintJobProtocol protocol(*setup.api);
    auto claim = test::runTask(protocol.claim(QStringLiteral("j1")));
    const std::string token = claim->value->value("ClaimToken", std::string());
    const QString route = OrventoRoutes::printingJob(7, QStringLiteral("j1")) + QStringLiteral("/chunks");
    QElapsedTimer clock;
    clock.start();
    // One request at a time, each waiting for the last reply. The final offset is 319 * 65536 =
    // 20905984, and one more chunk reaches jobLength.
    for (int i = 0; i < chunkCount; ++i) {
        RequestOptions options;
        options.parameter = Json{{"token", token}, {"offset", qint64(i) * PrintJobProtocol::chunkSize},
                                 {"count", PrintJobProtocol::chunkSize}};
        auto reply = test::runTask(setup.transport->request(QStringLiteral("GET"), route, std::move(options)), 15000);
        // The order guards the access: value is read only once the task is done without an error.
        if (!reply->done || reply->error || !reply->value->isSuccess()) {
            qFatal("bare chunk request failed");
        }
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Sorts its own copy. Five values give the third; an even count gives the upper of the middle two.
// The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PrintJob20MiB(benchmark::State &state)
{
    Setup setup;
    for (auto _ : state) {
        std::vector<double> ours;
        std::vector<double> bare;
        double memory = 0;
        // Taking turns lets a slow spell of the machine touch both sides. Times are reduced to
        // medians, but memory keeps the worst round.
        for (int round = 0; round < 5; ++round) {
            double growth = 0;
            ours.push_back(runOurs(setup, &growth));
            memory = std::max(memory, growth);
            bare.push_back(runBare(setup));
        }
        const double o = median(ours);
        const double b = median(bare);
        state.counters["ours_ms"] = o;
        state.counters["bare_ms"] = b;
        state.counters["ratio"] = b > 0 ? o / b : 0;
        state.counters["memory_growth_mib"] = memory;
        // Growth in MiB over the job's 20 MiB: a growth of 30 would give 1.5.
        state.counters["memory_per_length"] = memory / (static_cast<double>(jobLength) / (1024.0 * 1024.0));
    }
}
// One iteration already holds all five rounds. Its own time covers both ways and their
// preparation, so the counters are the figures to read.
BENCHMARK(BM_PrintJob20MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
