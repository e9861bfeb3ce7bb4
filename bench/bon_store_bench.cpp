// Cost of applying one change batch to the bon store, by board size and
// batch size, and of applying it and publishing the board that follows. The
// cost should follow the changes, not the board.

#include "bench_ratios.h"

#include "domain/bon_store.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace orvento {
namespace {

// Fills a BonStore with a numbered board and feeds it a chain of change batches, with the batches
// prepared outside the timed part. benchBon makes the bon for an index, both for the snapshot and
// for the changes, and prepareBatches packs such bons into batches whose sequences join up. The
// store starts from a snapshot at sequence 0, after which the batches have to be applied once each
// and in order. Snapshot and batches carry this one stream id. main runs both benchmarks, then
// sets large-board results beside small-board ones.
const QString kStream = QStringLiteral("bench");

// The index fixes id, number, sort place, table and creation time. The revision reaches only
// selectedQuantity, as its parity: revisions 0 and 2 give equal bons, revision 1 a different one.
Bon benchBon(int index, int revision, int lineCount = 6)
{
    Bon::Data d;
    d.id = QStringLiteral("bon-%1").arg(index);
    d.number = index + 1;
    d.sort = index;
    d.tableNumber = index % 40;
    d.createdAt = DateTime::local(2024, 3, 15, 12, 0).addSecs(index);
    for (int l = 0; l < lineCount; ++l) {
        BonLine::Data line;
        line.id = QStringLiteral("line-%1-%2").arg(index).arg(l);
        line.sort = l;
        line.quantity = 1 + (l % 3);
        line.selectedQuantity = revision % 2;
        line.articleNumber = 100 + l;
        line.description = QStringLiteral("Artikel %1").arg(l);
        line.course = 1 + l / 3;
        line.status = LineStatus::offen;
        d.lines.emplace_back(line);
    }
    return Bon(std::move(d));
}

// Prepared batches continuing one another, so the timed loop only applies.
std::vector<DeltaBatch> prepareBatches(int boardSize, int upserts, std::int64_t firstSequence, int count,
                                       int lineCount = 6)
{
    std::vector<DeltaBatch> batches;
    batches.reserve(count);
    for (int b = 0; b < count; ++b) {
        DeltaBatch::Data d;
        d.streamId = kStream;
        // Batch b leads from firstSequence + b to the next number, so its end is the start of
        // batch b + 1 and a block can go on where the last one stopped.
        d.fromSequence = firstSequence + b;
        d.toSequence = firstSequence + b + 1;
        // 7919 is prime and shares no factor with the board sizes used, so indexes repeat only
        // after boardSize steps. On 400 bons the first batch touches 0, 319, 238 and so on. With
        // 100 upserts on 40 bons, one batch touches the same bon more than once.
        for (int u = 0; u < upserts; ++u) {
            // Spread the touched bons over the whole board.
            const int index = static_cast<int>((static_cast<long long>(b) * upserts + u) * 7919 % boardSize);
            d.changes.emplace_back(BonChange::Data{QStringLiteral("bon.upserted"), benchBon(index, 0).id(),
                                                   benchBon(index, b + 1, lineCount)});
        }
        batches.emplace_back(std::move(d));
    }
    return batches;
}

void BM_ApplyUpserts(benchmark::State &state)
{
    const int boardSize = static_cast<int>(state.range(0));
    const int upserts = static_cast<int>(state.range(1));
    constexpr int block = 256;

    Snapshot::Data snapshot;
    snapshot.streamId = kStream;
    snapshot.sequence = 0;
    for (int i = 0; i < boardSize; ++i) {
        snapshot.bons.push_back(benchBon(i, 0));
    }
    BonStore store;
    store.replaceWith(Snapshot(std::move(snapshot)));

    std::int64_t sequence = 0;
    std::vector<DeltaBatch> batches = prepareBatches(boardSize, upserts, sequence, block);
    std::size_t next = 0;
    for (auto _ : state) {
        // The block is used up after 256 batches. The refill starts at the sequence reached so
        // far, for example 256, and both building the new batches and freeing the old ones stay
        // off the clock.
        if (next == batches.size()) {
            state.PauseTiming();
            batches = prepareBatches(boardSize, upserts, sequence, block);
            next = 0;
            state.ResumeTiming();
        }
        ApplyResult result = store.apply(batches[next++]);
        ++sequence;
        benchmark::DoNotOptimize(result);
        // A batch that is not applied would make the time meaningless, and the loop has to be left
        // by hand after SkipWithError.
        if (result.outcome() != ApplyOutcome::applied) {
            state.SkipWithError("batch not applied");
            break;
        }
    }
    state.counters["bons"] = boardSize;
    state.counters["upserts"] = upserts;
}

// Nine runs, one per pair of sizes. The argument names become part of the run names that main
// lists, so change both together.
BENCHMARK(BM_ApplyUpserts)
    ->ArgNames({"board", "upserts"})
    ->ArgsProduct({{40, 400, 4000}, {1, 10, 100}})
    ->Unit(benchmark::kMicrosecond);

// One batch of ten upserts spread over the board, applied and published
// (BonStore::data), on bons of twelve lines.
void BM_ApplyAndPublish(benchmark::State &state)
{
    const int boardSize = static_cast<int>(state.range(0));
    constexpr int upserts = 10;
    constexpr int lines = 12;
    constexpr int block = 256;

    Snapshot::Data snapshot;
    snapshot.streamId = kStream;
    snapshot.sequence = 0;
    for (int i = 0; i < boardSize; ++i) {
        snapshot.bons.push_back(benchBon(i, 0, lines));
    }
    BonStore store;
    store.replaceWith(Snapshot(std::move(snapshot)));
    // A published board is held until the next one arrives, as the views do.
    BoardData shown = store.data();

    std::int64_t sequence = 0;
    std::vector<DeltaBatch> batches = prepareBatches(boardSize, upserts, sequence, block, lines);
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == batches.size()) {
            state.PauseTiming();
            batches = prepareBatches(boardSize, upserts, sequence, block, lines);
            next = 0;
            state.ResumeTiming();
        }
        ApplyResult result = store.apply(batches[next++]);
        ++sequence;
        // Taking the new board and letting go of the previous one both count as publishing cost.
        shown = store.data();
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(shown);
        if (result.outcome() != ApplyOutcome::applied) {
            state.SkipWithError("batch not applied");
            break;
        }
    }
    state.counters["bons"] = boardSize;
}

BENCHMARK(BM_ApplyAndPublish)->ArgName("board")->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvento

// The ratios can only be printed after the run, from what the reporter has seen. Each pair differs
// tenfold in board size alone, so similar times mean that the cost follows the changes.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    orvento::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"BM_ApplyAndPublish/board:4000", "BM_ApplyAndPublish/board:400"},
                          {"BM_ApplyUpserts/board:4000/upserts:10", "BM_ApplyUpserts/board:400/upserts:10"},
                          {"BM_ApplyUpserts/board:4000/upserts:1", "BM_ApplyUpserts/board:400/upserts:1"},
                          {"BM_ApplyUpserts/board:4000/upserts:100", "BM_ApplyUpserts/board:400/upserts:100"}});
    benchmark::Shutdown();
    return 0;
}
