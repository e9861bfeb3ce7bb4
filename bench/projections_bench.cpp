// One board redraw: the visible and sorted bons, the cumulative article list,
// the timed-out lines and the compact groups of every visible bon. Done
// directly by the projection functions ("BoardRedraw"), and by the board
// projection that keeps them: from nothing, after a batch of ten upserts and
// on a tick that only moves the clock.

#include "bench_board.h"
#include "bench_ratios.h"

#include "domain/board_projection.h"
#include "domain/bon_store.h"
#include "domain/compact_groups.h"
#include "domain/projections.h"

#include "data/models/bon.h"
#include "data/models/json_reader.h"
#include "data/models/presentation.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <random>

namespace orvento {
namespace {

using bench::Board;
using bench::bonJson;
using bench::makeBoard;

void redraw(benchmark::State &state)
{
    const Board board = makeBoard(int(state.range(0)));
    const FilterState &filters = FilterState::empty();
    const IdSet none;
    const DateTime now = Projections::cashDateTime(DateTime::local(2024, 3, 15), DateTime::local(2024, 3, 15, 12, 0));
    const Presentation &p = board.presentation;
    std::size_t work = 0;
    for (auto _ : state) {
        const auto visible = Projections::visibleBons(board.bons, p, filters, none);
        const auto sorted = Projections::sortBons(visible, BonSortMode::timeThenTable, p);
        const auto articles =
            Projections::cumulative(board.bons, p, none, filters, true, false, CumulativeSort::quantityDesc);
        work += articles.size();
        LineRefs lines;
        LineRefs shown;
        for (const Bon *bon : sorted) {
            const IdSet timed = Projections::timedOutLineIds(*bon, p, now);
            work += std::size_t(timed.size()) + Projections::isHighlighted(*bon, p, now, none);
            lines = refsOf(bon->lines());
            std::stable_sort(lines.begin(), lines.end(),
                             [](const BonLine *a, const BonLine *b) { return a->sort() < b->sort(); });
            shown.clear();
            for (const BonLine *line : lines) {
                if (Projections::lineVisible(*line, p, false)) {
                    shown.push_back(line);
                }
            }
            work += compactBonGroups(shown, lines).size();
        }
        benchmark::DoNotOptimize(work);
    }
    state.counters["visible"] = double(Projections::visibleBons(board.bons, p, filters, none).size());
}

BENCHMARK(redraw)->Name("BoardRedraw")->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvento


namespace orvento {
namespace {

// The steps of one redraw on their own. "FirstOf4000" runs the time-outs of
// the first 400 bons of the large board: the same work per bon as on the
// small board, so the difference of the whole large board comes from its
// records no longer fitting the processor's caches.
enum Step { Visible, Sorted, Cumulative, TimedOut, CompactGroups, TimedOutFirst400 };

void step(benchmark::State &state, Step which)
{
    const Board board = makeBoard(int(state.range(0)));
    const Presentation &p = board.presentation;
    const IdSet none;
    const DateTime now = DateTime::local(2024, 3, 15, 12, 0);
    const BonRefs visible = Projections::visibleBons(board.bons, p, FilterState::empty(), none);
    std::size_t work = 0;
    for (auto _ : state) {
        switch (which) {
        case Visible:
            work += Projections::visibleBons(board.bons, p, FilterState::empty(), none).size();
            break;
        case Sorted:
            work += Projections::sortBons(visible, BonSortMode::timeThenTable, p).size();
            break;
        case Cumulative:
            work += Projections::cumulative(board.bons, p, none, FilterState::empty(), true, false,
                                            CumulativeSort::quantityDesc)
                        .size();
            break;
        case TimedOut:
            for (const Bon *bon : visible) {
                work += std::size_t(Projections::timedOutLineIds(*bon, p, now).size());
            }
            break;
        case CompactGroups:
            for (const Bon *bon : visible) {
                const LineRefs lines = refsOf(bon->lines());
                work += compactBonGroups(lines, lines).size();
            }
            break;
        case TimedOutFirst400:
            for (std::size_t i = 0; i < std::min<std::size_t>(400, visible.size()); ++i) {
                work += std::size_t(Projections::timedOutLineIds(*visible[i], p, now).size());
            }
            break;
        }
        benchmark::DoNotOptimize(work);
    }
}

const bool registered = [] {
    const std::pair<Step, const char *> steps[] = {
        {Visible, "Step/Visible"},     {Sorted, "Step/Sorted"},
        {Cumulative, "Step/Cumulative"}, {TimedOut, "Step/TimedOut"},
        {CompactGroups, "Step/CompactGroups"}, {TimedOutFirst400, "Step/TimedOutFirst400"},
    };
    for (const auto &[which, name] : steps) {
        benchmark::RegisterBenchmark(name, step, which)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
} // namespace orvento

namespace orvento {
namespace {

using bench::StoreBoard;

ProjectionInputs benchInputs()
{
    ProjectionInputs inputs;
    inputs.bonSortMode = BonSortMode::timeThenTable;
    inputs.groupByCourse = true;
    inputs.cumulativeSort = CumulativeSort::quantityDesc;
    return inputs;
}

DateTime benchNow() { return Projections::cashDateTime(DateTime::local(2024, 3, 15), DateTime::local(2024, 3, 15, 12, 0)); }

// (a) Everything from nothing: a new projection of the whole board.
void projectionFromNothing(benchmark::State &state)
{
    StoreBoard board(int(state.range(0)));
    const BoardData data = board.store.data();
    const ProjectionInputs inputs = benchInputs();
    const DateTime now = benchNow();
    for (auto _ : state) {
        BoardProjection projection;
        benchmark::DoNotOptimize(projection.update(data, inputs, now).bons.size());
    }
}

// (b) The projection after a published batch of ten upserts. The boards
// are published before the timed loop, which only projects them.
constexpr int batchRuns = 200;

void projectionAfterBatch(benchmark::State &state)
{
    StoreBoard board(int(state.range(0)));
    const ProjectionInputs inputs = benchInputs();
    const DateTime now = benchNow();
    BoardProjection projection;
    projection.update(board.store.data(), inputs, now);
    const std::vector<BoardData> boards = board.batches(batchRuns);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(projection.update(boards[next++], inputs, now).bons.size());
    }
}

// (c) A tick that only moves the clock by 550 ms, over the ten minutes after
// noon, in which lines of the board run out.
void projectionTick(benchmark::State &state)
{
    StoreBoard board(int(state.range(0)));
    const BoardData data = board.store.data();
    const ProjectionInputs inputs = benchInputs();
    const DateTime start = benchNow();
    auto projection = std::make_unique<BoardProjection>();
    projection->update(data, inputs, start);
    DateTime now = start;
    constexpr int ticks = 10 * 60 * 1000 / 550;
    int tick = 0;
    std::size_t ranOut = 0;
    for (auto _ : state) {
        if (++tick == ticks) {
            state.PauseTiming();
            projection = std::make_unique<BoardProjection>();
            projection->update(data, inputs, start);
            now = start;
            tick = 0;
            state.ResumeTiming();
        }
        now = now.addMicros(550000);
        ranOut += projection->update(data, inputs, now).bons.size();
    }
    state.counters["ranOutPerTick"] = double(ranOut) / double(state.iterations());
}

const bool projectionRegistered = [] {
    benchmark::RegisterBenchmark("Projection/FromNothing", projectionFromNothing)
        ->Arg(400)
        ->Arg(4000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Projection/AfterBatch", projectionAfterBatch)
        ->Arg(400)
        ->Arg(4000)
        ->Iterations(batchRuns)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Projection/Tick", projectionTick)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
} // namespace orvento

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    orvento::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"BoardRedraw/4000", "BoardRedraw/400"},
                          {"Projection/FromNothing/4000", "Projection/FromNothing/400"},
                          {"Projection/AfterBatch/4000/iterations:200/repeats:5",
                           "Projection/AfterBatch/400/iterations:200/repeats:5"},
                          {"Projection/Tick/4000", "Projection/Tick/400"}});
    std::printf("\nShares on 4,000 bons:\n");
    reporter.printShare("Projection/AfterBatch/4000/iterations:200/repeats:5", "Projection/FromNothing/4000",
                        "AfterBatch / FromNothing");
    reporter.printShare("Projection/AfterBatch/4000/iterations:200/repeats:5", "BoardRedraw/4000",
                        "AfterBatch / BoardRedraw");
    benchmark::Shutdown();
    return 0;
}
