// Reading a realistic snapshot (400 bons of 12 lines each, 4,000 for the
// scaling): the way the display reads a received snapshot (straight from the
// text into the records, BM_ReadText), the way through a parsed document
// (the parse alone, the reading of the document, both together), and beside
// them the floor: simdjson's On-Demand reader visiting every value of the
// same bytes, building nothing. The ratios printed at the end are the
// display's way against that floor and 4,000 bons against 400.

#include "data/models/snapshot.h"
#include "snapshot_text.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QByteArray>

#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace {

using namespace orvento;

const std::string &text(int bons)
{
    static std::map<int, std::string> texts;
    auto it = texts.find(bons);
    if (it == texts.end()) {
        it = texts.emplace(bons, bench::snapshotText(bons)).first;
    }
    return it->second;
}

// The bytes as a transport holds them after receiving: exactly as long as the
// text, so the reader makes its padded copy as it does for a reply.
QByteArray received(int bons)
{
    QByteArray bytes = QByteArray::fromStdString(text(bons));
    bytes.squeeze();
    return bytes;
}

void BM_Parse(benchmark::State &state)
{
    const QByteArray bytes = received(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto document = JsonDocument::parse(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_ReadDocument(benchmark::State &state)
{
    const JsonReader reader(JsonDocument::parse(received(static_cast<int>(state.range(0)))));
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::fromJson(reader);
        benchmark::DoNotOptimize(snapshot);
    }
    const auto check = Snapshot::fromJson(reader);
    if (check.bons().size() != static_cast<std::size_t>(state.range(0)) || check.bons().front().lines().size() != 12) {
        state.SkipWithError("generator and model disagree");
    }
}

void BM_ParseAndRead(benchmark::State &state)
{
    const QByteArray bytes = received(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Snapshot snapshot = Snapshot::fromJson(JsonReader(JsonDocument::parse(bytes)));
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

// From the received bytes to the records, as a transport's reply is read.
void BM_ReadText(benchmark::State &state)
{
    const QByteArray bytes = received(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SnapshotReader reader(bytes);
        reader.readBons(std::numeric_limits<std::size_t>::max());
        Snapshot snapshot = std::move(reader).take();
        benchmark::DoNotOptimize(snapshot);
    }
    SnapshotReader reader(bytes);
    reader.readBons(std::numeric_limits<std::size_t>::max());
    if (reader.failed() ||
        !(std::move(reader).take() == Snapshot::fromJson(JsonReader(JsonDocument::parse(bytes))))) {
        state.SkipWithError("the text reader and the document reader disagree");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes.size());
}

// Visits every value: keys unescaped, texts unescaped, numbers parsed.
std::size_t visit(simdjson::ondemand::value value)
{
    std::size_t seen = 1;
    simdjson::ondemand::json_type type;
    if (value.type().get(type)) {
        return 0;
    }
    switch (type) {
    case simdjson::ondemand::json_type::object:
        for (auto field : value.get_object()) {
            std::string_view key;
            if (!field.unescaped_key().get(key)) {
                seen += key.size();
            }
            seen += visit(field.value());
        }
        break;
    case simdjson::ondemand::json_type::array:
        for (auto item : value.get_array()) {
            seen += visit(item.value());
        }
        break;
    case simdjson::ondemand::json_type::string: {
        std::string_view s;
        if (!value.get_string().get(s)) {
            seen += s.size();
        }
        break;
    }
    case simdjson::ondemand::json_type::number: {
        simdjson::ondemand::number n;
        if (!value.get_number().get(n)) {
            seen += n.is_double() ? 1 : 2;
        }
        break;
    }
    case simdjson::ondemand::json_type::boolean: {
        bool b = false;
        if (!value.get_bool().get(b)) {
            seen += b ? 1 : 0;
        }
        break;
    }
    case simdjson::ondemand::json_type::null:
        (void)value.is_null();
        break;
    }
    return seen;
}

void BM_OnDemandFloor(benchmark::State &state)
{
    const simdjson::padded_string padded(text(static_cast<int>(state.range(0))));
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        auto document = parser.iterate(padded);
        simdjson::ondemand::value root;
        if (document.get_value().get(root)) {
            state.SkipWithError("the floor could not read the text");
            break;
        }
        benchmark::DoNotOptimize(visit(root));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(padded.size()));
}

// Keeps each run's time (milliseconds per iteration) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_Parse)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDocument)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndRead)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnDemandFloor)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char *a, const char *b, const char *label) {
        const auto x = reporter.times.find(a);
        const auto y = reporter.times.find(b);
        if (x != reporter.times.end() && y != reporter.times.end() && y->second > 0) {
            std::printf("%s: %.2f\n", label, x->second / y->second);
        }
    };
    ratio("BM_ReadText/400", "BM_OnDemandFloor/400", "ratio text to records / On-Demand floor, 400 bons (goal <= 2.5)");
    ratio("BM_ReadText/4000", "BM_OnDemandFloor/4000", "ratio text to records / On-Demand floor, 4,000 bons");
    ratio("BM_ReadText/4000", "BM_ReadText/400", "ratio text to records 4,000 / 400 bons (linear: 10)");
    ratio("BM_ParseAndRead/400", "BM_OnDemandFloor/400", "ratio parsed document + read / On-Demand floor, 400 bons");
    ratio("BM_ParseAndRead/4000", "BM_ParseAndRead/400", "ratio parsed document + read 4,000 / 400 bons");
    benchmark::Shutdown();
    return 0;
}
