// What the bon area costs per build on 400 and 4,000 bons of twelve lines in
// a 1920 × 1080 area, in the free flow and paged: a tick (only the clock
// moves by 550 ms), a batch of ten upserts spread over the board (applied to
// the store, the visible and sorted bons recomputed by the board projection),
// reconciling an unchanged board, making the visible cards' widgets anew,
// and the offscreen paint of the visible cards. The counters split each
// build into card models (with measuring), placement and reconciliation.

#include "bench_board.h"
#include "bench_ratios.h"

#include "domain/board_projection.h"
#include "presentation/screens/board/bon_area.h"
#include "presentation/theme/app_theme.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace orvento {
namespace {

constexpr int batchesPrepared = 64;

// Sort mode and grouping are fixed, so the projection does the same kind of work in all benchmarks
// here.
ProjectionInputs benchInputs()
{
    ProjectionInputs inputs;
    inputs.bonSortMode = BonSortMode::timeThenTable;
    inputs.groupByCourse = true;
    return inputs;
}

// Without paging the board's own settings are returned. With paging base is not read: the fields
// are written out again, so a change to the settings in bench::makeBoard has to be repeated here.
Presentation withPaging(const Presentation &base, bool paged)
{
    if (!paged) {
        return base;
    }
    // The same settings with pages on.
    Json fields = {{"HideFinishedItems", true},       {"TimeoutMinutes", 15},
                   {"HighlightNewBonsMinutes", 3},    {"ShowCourseCompletionTimer", true},
                   {"HauptartikelVariantenKompakt", true}, {"PrioritizeCalledCourses", true},
                   {"CumulativeIncludeSideDishes", true},  {"PaginateBons", true}};
    return Presentation::fromJson(JsonReader(fields));
}

// The bench board in a store, shown by a bon area in a theme scope.
struct AreaBench {
    // A paged bench replaces the store's snapshot before the area sees any data, so the area
    // starts with the paging settings.
    AreaBench(int count, bool paged) : board(count)
    {
        const Presentation presentation = withPaging(board.store.data().presentation(), paged);
        if (paged) {
            Snapshot::Data d;
            d.streamId = QStringLiteral("bench");
            // The sequence is kept, so batches made later still follow on from this snapshot.
            d.sequence = board.sequence;
            d.presentation = presentation;
            // makeBoard starts from its fixed seed again, so the paged board has the same bons as
            // the flowing one.
            d.bons = bench::makeBoard(count).bons;
            board.store.replaceWith(Snapshot(std::move(d)));
        }
        scope = std::make_unique<ThemeScope>(buildOrventoThemeData(presentation));
        area = new BonArea;
        scope->setContent(area);
        scope->resize(1920, 1080);
        scope->show();
        QApplication::processEvents();
        // Noon on the day from which bench::wallClock counts back, so the bons are 0 to 39 minutes
        // old at the start.
        now = Projections::cashDateTime(DateTime::local(2024, 3, 15), DateTime::local(2024, 3, 15, 12, 0));
        show(board.store.data());
        QApplication::processEvents();
        // Lets events left over from the first build run now, so they do not fall into the
        // measured loop.
        settleFrames();
    }

    // The full path of a changed board: the projection works out the shown bons first, then the
    // area gets them together with the board and clock they were computed from.
    void show(const BoardData &data)
    {
        projection.update(data, inputs, now);
        BonArea::Input in;
        in.board = data;
        in.bons = projection.shownBons();
        in.now = now;
        area->setInput(std::move(in));
    }

    // Reuses the last input and moves only its clock. The projection is not run, so the bons and
    // their order stay as they were.
    void tick()
    {
        now = now.addMillis(550);
        BonArea::Input in = area->input();
        in.now = now;
        area->setInput(std::move(in));
    }

    void settleFrames()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    bench::StoreBoard board;
    ProjectionInputs inputs = benchInputs();
    BoardProjection projection;
    std::unique_ptr<ThemeScope> scope;
    BonArea *area = nullptr;
    DateTime now;
};

// The per-iteration share of each step, from the area's counters.
struct StepCounters {
    // Copies the area's running totals at this moment, so it is created after the bench is set up
    // and the first build stays out of the figures.
    explicit StepCounters(const BonArea &area) : area(area), start(area.stats()) {}
    void report(benchmark::State &state) const
    {
        const BonArea::Stats &end = area.stats();
        const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["cards_us"] = (end.cardsMicros - start.cardsMicros) / n;
        state.counters["place_us"] = (end.placeMicros - start.placeMicros) / n;
        state.counters["reconcile_us"] = (end.reconcileMicros - start.reconcileMicros) / n;
        // The number of widgets at the end, not a difference; the other counters are means per
        // iteration.
        state.counters["widgets"] = double(area.cardWidgets().size());
        state.counters["made"] = (end.widgetsMade - start.widgetsMade) / n;
        state.counters["visited"] = (end.cardsVisited - start.cardsVisited) / n;
    }
    // Only a reference, so the bench that owns the area must be declared before the counters and
    // thus be destroyed after them.
    const BonArea &area;
    BonArea::Stats start;
};

// No events are processed in the loop, so this times the area's handling of a new clock without
// the window's repaint.
void tick(benchmark::State &state, bool paged)
{
    AreaBench bench(int(state.range(0)), paged);
    const StepCounters counters(*bench.area);
    for (auto _ : state) {
        bench.tick();
    }
    counters.report(state);
}

void tickPaint(benchmark::State &state, bool paged)
{
    AreaBench bench(int(state.range(0)), paged);
    // Made once and reused, so its allocation is not part of the measured time.
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bench.tick();
        QPainter painter(&image);
        // Renders the whole widget tree into the image at once, not just the parts that the tick
        // changed.
        bench.scope->render(&painter);
    }
}

void batch(benchmark::State &state, bool paged)
{
    AreaBench bench(int(state.range(0)), paged);
    // The deltas are applied to the store while these boards are prepared. The loop therefore
    // times the projection and the area's build, not the store.
    std::vector<BoardData> boards = bench.board.batches(batchesPrepared);
    std::size_t next = 0;
    const StepCounters counters(*bench.area);
    for (auto _ : state) {
        // Further boards start from the store's last state, so the series goes on without jumping
        // back to the first board.
        if (next == boards.size()) {
            state.PauseTiming();
            boards = bench.board.batches(batchesPrepared);
            next = 0;
            state.ResumeTiming();
        }
        bench.show(boards[next++]);
    }
    counters.report(state);
}

void unchanged(benchmark::State &state, bool paged)
{
    AreaBench bench(int(state.range(0)), paged);
    const StepCounters counters(*bench.area);
    for (auto _ : state) {
        // The same board and clock once more: nothing but the reconciliation.
        bench.area->setInput(bench.area->input());
    }
    counters.report(state);
}

void widgetsAnew(benchmark::State &state, bool paged)
{
    AreaBench bench(int(state.range(0)), paged);
    ScrollView *view = bench.area->scrollView();
    // Read once, as the input does not change during the loop. The first jump goes here, the next
    // back to the top, and so on.
    const double far = view->extent() / 2;
    bool away = false;
    const StepCounters counters(*bench.area);
    for (auto _ : state) {
        // Every jump leaves the window of the last: all its widgets are new.
        away = !away;
        view->jumpTo(away ? far : 0.0);
        state.PauseTiming();
        // No event loop runs here, so widgets marked for later deletion would pile up from jump to
        // jump. They are deleted while the timer is paused.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    counters.report(state);
}

void registerAll()
{
    for (bool paged : {false, true}) {
        const std::string mode = paged ? "Paged" : "Flow";
        const auto add = [&](const char *name, void (*fn)(benchmark::State &, bool)) {
            // The lambda copies fn and paged, because it is called after this loop has ended.
            benchmark::RegisterBenchmark((std::string("BonArea/") + name + "/" + mode).c_str(),
                                         [fn, paged](benchmark::State &state) { fn(state, paged); })
                ->Arg(400)
                ->Arg(4000)
                ->Unit(benchmark::kMicrosecond);
        };
        add("Tick", tick);
        add("TickWithPaint", tickPaint);
        add("Batch", batch);
        add("Unchanged", unchanged);
        add("WidgetsAnew", widgetsAnew);
    }
}

} // namespace
} // namespace orvento

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Has to come before the run, which only knows benchmarks registered by then.
    orvento::registerAll();
    orvento::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char *mode : {"Flow", "Paged"}) {
        for (const char *name : {"Tick", "TickWithPaint", "Batch", "Unchanged", "WidgetsAnew"}) {
            // Rebuilds the names given in registerAll plus the argument. printRatios skips a name
            // it does not find, so a misspelt one would drop its row without a message.
            const std::string base = std::string("BonArea/") + name + "/" + mode + "/";
            pairs.emplace_back(base + "4000", base + "400");
        }
    }
    reporter.printRatios(pairs);
    std::printf("\nShares:\n");
    for (const char *mode : {"Flow", "Paged"}) {
        for (const char *size : {"400", "4000"}) {
            const std::string tail = std::string("/") + mode + "/" + size;
            // Compares leaving the widgets alone with making them anew: 5 µs against 100 µs prints
            // 0.0500 (1/20.0).
            reporter.printShare("BonArea/Unchanged" + tail, "BonArea/WidgetsAnew" + tail,
                                ("Unchanged / WidgetsAnew" + tail).c_str());
        }
    }
    benchmark::Shutdown();
    return 0;
}
