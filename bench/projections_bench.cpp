// One board redraw: the visible and sorted bons, the cumulative article list,
// the timed-out lines and the compact groups of every visible bon. Done
// directly by the projection functions ("BoardRedraw"), and by the board
// projection that keeps them: from nothing, after a batch of ten upserts and
// on a tick that only moves the clock.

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

std::string wallClock(int minutesBeforeNoon)
{
    const DateTime t = DateTime::local(2024, 3, 15, 12, 0).addSecs(-60 * std::int64_t(minutesBeforeNoon));
    return formatWallClock(t).toStdString();
}

// A bon of twelve lines: two courses with headers, mains with side dishes,
// an info line, some lines finished.
Json bonJson(int index, std::mt19937 &random)
{
    const std::string id = "bon-" + std::to_string(index);
    Json lines = Json::array();
    int sort = 0;
    auto add = [&](Json line) {
        line["Sort"] = sort += 10;
        std::string lineId = id + "-" + std::to_string(sort);
        line["Id"] = lineId;
        lines.push_back(std::move(line));
        return lineId;
    };
    const bool course2Called = random() % 2;
    const int age = int(random() % 40);
    for (int course = 1; course <= 2; ++course) {
        const bool called = course == 1 || course2Called;
        const std::string header =
            add({{"IsCourseHeader", true}, {"Course", course}, {"IsCourseCalled", called},
                 {"Description", course == 1 ? "Vorspeise" : "Hauptgang"}, {"Status", "offen"},
                 {"CreatedAt", wallClock(age)}});
        for (int m = 0; m < 2; ++m) {
            const int article = 100 + int(random() % 30);
            const std::string status = random() % 5 == 0 ? "fertig" : "offen";
            const std::string main = add({{"ArticleNumber", article},
                                          {"Description", "Artikel " + std::to_string(article)},
                                          {"Quantity", 1 + int(random() % 2)},
                                          {"SelectedQuantity", random() % 3 == 0 ? 1 : 0},
                                          {"Price", 9.5},
                                          {"Course", course},
                                          {"ArticleGroup", article % 4},
                                          {"IsCourseCalled", called},
                                          {"IsVisible", called},
                                          {"CourseHeaderLineId", header},
                                          {"Status", status},
                                          {"CreatedAt", wallClock(age)}});
            add({{"ArticleNumber", 500 + int(random() % 4)},
                 {"Description", random() % 2 ? "Pommes" : "Salat"},
                 {"IsSideDish", true},
                 {"ParentLineId", main},
                 {"Course", course},
                 {"IsCourseCalled", called},
                 {"IsVisible", called},
                 {"Status", status},
                 {"CreatedAt", wallClock(age)}});
        }
    }
    add({{"ArticleNumber", 9999}, {"Course", 0}, {"Description", "Allergie: Nüsse"}, {"Status", "offen"}});
    add({{"ArticleNumber", 700 + int(random() % 10)}, {"Description", "Getränk"}, {"Course", 0},
         {"Status", "offen"}, {"CreatedAt", wallClock(age)}});
    add({{"ArticleNumber", 800}, {"Description", "Brot"}, {"Course", 0}, {"Status", "fertig"},
         {"CompletedAt", wallClock(age / 2)}});
    return Json{{"Id", id},
                {"Number", 1 + index},
                {"Sort", index},
                {"MenuSort", random() % 4 == 0 ? 1 : 0},
                {"TableNumber", 1 + int(random() % 60) + (random() % 5 == 0 ? 0.5 : 0.0)},
                {"OperatorNumber", 1 + int(random() % 8)},
                {"CreatedAt", wallClock(age)},
                {"IsVip", random() % 20 == 0},
                {"IsDeferred", random() % 25 == 0},
                {"ReorderNumber", random() % 30 == 0 ? int(random() % (index + 1)) : 0},
                {"Lines", lines}};
}

struct Board {
    std::vector<Bon> bons;
    Presentation presentation;
};

Board makeBoard(int count)
{
    std::mt19937 random(42);
    Board board;
    board.bons.reserve(count);
    for (int i = 0; i < count; ++i) {
        board.bons.push_back(Bon::fromJson(JsonReader(bonJson(i, random))));
    }
    board.presentation = Presentation::fromJson(JsonReader(Json{{"HideFinishedItems", true},
                                                                {"TimeoutMinutes", 15},
                                                                {"HighlightNewBonsMinutes", 3},
                                                                {"ShowCourseCompletionTimer", true},
                                                                {"HauptartikelVariantenKompakt", true},
                                                                {"PrioritizeCalledCourses", true},
                                                                {"CumulativeIncludeSideDishes", true}}));
    return board;
}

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

// The bench board in a store, as the coordinator publishes it.
struct StoreBoard {
    BonStore store;
    std::int64_t sequence = 1;
    std::mt19937 random{7};
    int count = 0;

    explicit StoreBoard(int bons) : count(bons)
    {
        const Board board = makeBoard(bons);
        Snapshot::Data d;
        d.streamId = QStringLiteral("bench");
        d.sequence = sequence;
        d.presentation = board.presentation;
        d.bons = board.bons;
        store.replaceWith(Snapshot(std::move(d)));
    }

    // Boards after batches of ten upserts spread over the board, each bon
    // replaced by a new version of itself.
    std::vector<BoardData> batches(int n)
    {
        std::vector<BoardData> boards;
        boards.reserve(n);
        for (int b = 0; b < n; ++b) {
            DeltaBatch::Data d;
            d.streamId = QStringLiteral("bench");
            d.fromSequence = sequence;
            d.toSequence = ++sequence;
            for (int u = 0; u < 10; ++u) {
                const int index = int(random() % std::uint32_t(count));
                Json bon = bonJson(index, random);
                bon["Sort"] = index;
                d.changes.emplace_back(BonChange::Data{QStringLiteral("bon.upserted"),
                                                       QString::fromStdString(bon["Id"].get<std::string>()),
                                                       Bon::fromJson(JsonReader(bon))});
            }
            store.apply(DeltaBatch(std::move(d)));
            boards.push_back(store.data());
        }
        return boards;
    }
};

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
