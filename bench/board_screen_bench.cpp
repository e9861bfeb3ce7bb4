// The whole board screen at 1920 × 1080 on 400 and 4,000 bons of twelve
// lines, over a scope whose session runs over an in-memory transport on a
// virtual clock:
// - Tick: only the clock moves by 550 ms (view model, side panel, bon area)
//   and the offscreen window repaints what changed;
// - Batch: ten upserts spread over the board are applied to the session's
//   store, published by its coordinator, reach the screen through the
//   scope's board and are repainted.
// After the table it prints the ratios 4,000 / 400 and the resident memory
// with the board on screen.

#include "bench_board.h"
#include "bench_ratios.h"
#include "memory_watch.h"

#include "core/config/config_store.h"
#include "presentation/screens/board/board_screen.h"
#include "presentation/screens/board/bon_area.h"
#include "presentation/state/app_scope.h"
#include "presentation/theme/app_theme.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include "domain/fake_transport.h"
#include "support/manual_scheduler.h"
#include "support/memory_stores.h"
#include "support/task_outcome.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <map>
#include <memory>

namespace orvento {
namespace {

// Shared by the snapshot, the saved configuration and the transport, so that all three speak of
// the same workstation.
constexpr int workstation = 3;
// Batches are made this many at a time, outside the measured time.
constexpr int batchesPrepared = 64;

// The same settings as in bench::makeBoard, kept as JSON because here they reach the screen inside
// the snapshot response.
Json presentationJson()
{
    return Json{{"HideFinishedItems", true},           {"TimeoutMinutes", 15},
                {"HighlightNewBonsMinutes", 3},        {"ShowCourseCompletionTimer", true},
                {"HauptartikelVariantenKompakt", true}, {"PrioritizeCalledCourses", true},
                {"CumulativeIncludeSideDishes", true}};
}

// The screen in a window frame over a live session with the bench board.
struct ScreenBench {
    // The steps depend on each other: the snapshot must exist before the transport serves it, the
    // configuration must be saved before the scope starts, and the board must have arrived before
    // the theme is built from its presentation.
    explicit ScreenBench(int count) : count(count)
    {
        // Same seed and same order of calls as bench::makeBoard, so both benchmark programs show
        // the same bons.
        std::mt19937 seed(42);
        Json bons = Json::array();
        for (int i = 0; i < count; ++i) {
            Json bon = bench::bonJson(i, seed);
            bon["Sort"] = i;
            bons.push_back(std::move(bon));
        }
        snapshot = Json{{"StreamId", "bench"}, {"Sequence", 1},         {"WorkstationId", workstation},
                        {"WorkstationName", "Küche"}, {"Presentation", presentationJson()}, {"Bons", bons}};

        configStore = std::make_unique<ConfigStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                    std::make_shared<test::MemorySecureStore>());
        // The configuration is there before the scope loads it.
        auto save = test::startTask(configStore->save(ClientConfig(
            ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), 8080, 1883), workstation, QStringLiteral("bench"),
            TransportMode::http)));
        runUntil([&] { return save->done; });
        AppScope::Deps deps;
        deps.configStore = configStore.get();
        deps.scheduler = &scheduler;
        // These lambdas capture this, and the scope gets plain pointers to the config store and
        // scheduler, so the bench must stay in place and outlive its scope.
        deps.makeSession = [this](const ClientConfig &config) {
            BoardSessionDeps session;
            session.scheduler = &scheduler;
            session.makeTransport = [this](const ClientConfig &) { return makeTransport(); };
            return BoardSession::create(config, session);
        };
        scope = std::make_unique<AppScope>(std::move(deps));
        // Running out of rounds is not reported here; the benchmarks find it out through live().
        runUntil([&] { return scope->board().get().bons().size() == std::size_t(count); });

        themeScope = std::make_unique<ThemeScope>(buildOrventoThemeData(scope->board().get().presentation()));
        frame = new WindowFrame(scheduler);
        BoardScreen::Deps screenDeps;
        screenDeps.scheduler = &scheduler;
        screen = new BoardScreen(*scope, screenDeps);
        frame->navigator().setRoot(screen);
        themeScope->setContent(frame);
        // Sized before it is shown, so the window does not first appear at some other size.
        themeScope->resize(1920, 1080);
        themeScope->show();
        settle();
    }

    std::unique_ptr<OrventoTransport> makeTransport()
    {
        auto transport = std::make_unique<test::FakeTransport>(QStringLiteral("http"), workstation);
        // Copied into each handler, since the handlers are called after this function has
        // returned.
        const auto ok = [](Json json) { return TransportResponse(200, std::move(json)); };
        // Reads the member at the time of the request, so the whole board is served as it then
        // stands.
        transport->handlers[""] = [this, ok](const test::FakeTransport::Request &) { return ok(snapshot); };
        // An empty range from 1 to 1 matches the snapshot's sequence: the transport reports no
        // changes of its own, and the board changes only through the batches.
        transport->handlers["/changes"] = [ok](const test::FakeTransport::Request &) {
            return ok(Json{{"StreamId", "bench"}, {"FromSequence", 1}, {"ToSequence", 1},
                           {"Changes", Json::array()}});
        };
        for (const char *route : {"/client/heartbeat", "/client/release", "/overview"}) {
            transport->handlers[route] = [ok](const test::FakeTransport::Request &) {
                return ok(Json::object());
            };
        }
        return transport;
    }

    // The widgets go first because the screen was built on a reference to the scope. Events posted
    // by the teardown then still run while the remaining members exist.
    ~ScreenBench()
    {
        themeScope.reset();
        scope.reset();
        settle();
    }

    // Alternates Qt's events with 1 ms steps of the virtual clock until the condition holds. It
    // gives up after 10,000 rounds, 10 virtual seconds, so callers that depend on the result must
    // check it.
    template <typename Done> void runUntil(Done done)
    {
        for (int i = 0; i < 10000 && !done(); ++i) {
            QApplication::processEvents();
            scheduler.advance(Millis(1));
        }
    }

    // Tells whether setup succeeded: a session exists and the full number of bons is on the board.
    bool live() const
    {
        return scope->session().get() && scope->board().get().bons().size() == std::size_t(count);
    }

    // Several passes, because handling one event can post another, as a layout change leads to a
    // repaint. The virtual clock stands still meanwhile, so no tick slips in.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }

    std::vector<DeltaBatch> batches(int n) { return bench::upsertBatches(n, count, sequence, random); }

    int count;
    Json snapshot;
    // Members are destroyed in reverse order, so the scheduler, declared before the config store
    // and the scope, outlives both.
    test::ManualScheduler scheduler;
    std::unique_ptr<ConfigStore> configStore;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<ThemeScope> themeScope;
    WindowFrame *frame = nullptr;
    BoardScreen *screen = nullptr;
    // Equals the Sequence in the snapshot, so the first prepared batch leads from 1 to 2.
    std::int64_t sequence = 1;
    std::mt19937 random{7};
};

// Filled by the tick benchmark and printed by main, keyed by the number of bons. The library may
// call a benchmark function several times; the last call's value stays.
std::map<int, double> residentMiB;

// The bench is set up before the loop and so is not timed. Within an iteration a separate clock
// splits the time into the build and the repaint.
void tick(benchmark::State &state)
{
    ScreenBench bench(int(state.range(0)));
    if (!bench.live()) {
        state.SkipWithError("the board did not arrive");
        return;
    }
    residentMiB[bench.count] = double(bench::residentKiB()) / 1024.0;
    // Setting up the screen has already built it, so the counts up to here are subtracted later.
    const int builds = bench.screen->builds();
    const auto *area = bench.screen->findChild<BonArea *>();
    const BonArea::Stats start = area->stats();
    QElapsedTimer clock;
    double buildMs = 0.0;
    double paintMs = 0.0;
    for (auto _ : state) {
        // One tick of the scope's clock: the screen builds at once; then the
        // frame, in which the window's backing store repaints what changed.
        clock.start();
        bench.scheduler.advance(AppScope::tickPeriod);
        buildMs += double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        bench.settle();
        paintMs += double(clock.nsecsElapsed()) / 1e6;
    }
    // At least 1, so the divisions below hold even when no iteration ran. The counters are means
    // per tick.
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["builds"] = double(bench.screen->builds() - builds) / n;
    state.counters["build_ms"] = buildMs / n;
    state.counters["paint_ms"] = paintMs / n;
    // Microseconds to milliseconds: 5,000 µs over 10 ticks gives 0.5 ms per tick.
    state.counters["area_cards_ms"] = (area->stats().cardsMicros - start.cardsMicros) / n / 1000.0;
    state.counters["area_widgets"] = double(area->cardWidgets().size());
}

void batch(benchmark::State &state)
{
    ScreenBench bench(int(state.range(0)));
    if (!bench.live()) {
        state.SkipWithError("the board did not arrive");
        return;
    }
    auto session = bench.scope->session().get();
    std::vector<DeltaBatch> prepared = bench.batches(batchesPrepared);
    std::size_t next = 0;
    for (auto _ : state) {
        // Each batch is applied once and in order. After the 64th the timer pauses while the next
        // 64 are made, continuing the sequence.
        if (next == prepared.size()) {
            state.PauseTiming();
            prepared = bench.batches(batchesPrepared);
            next = 0;
            state.ResumeTiming();
        }
        // Goes straight to the store, past the transport. The coordinator publishes what the store
        // holds, so it must be called after the change; settling then includes the repaint in the
        // measured time.
        session->store().apply(prepared[next++]);
        session->coordinator().publishLocalChange();
        bench.settle();
    }
}

} // namespace
} // namespace orvento

int main(int argc, char **argv)
{
    // Must be set before the application object is made, since Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Taken once Qt is running but before any board exists, as the base for the figures printed at
    // the end.
    const double startMiB = double(orvento::bench::residentKiB()) / 1024.0;
    benchmark::Initialize(&argc, argv);
    for (const auto &[name, fn] : {std::pair{"BoardScreen/Tick", &orvento::tick},
                                    std::pair{"BoardScreen/Batch", &orvento::batch}}) {
        // The library appends the argument to the name, which gives BoardScreen/Tick/400; the
        // ratio pairs below must spell the names the same way.
        benchmark::RegisterBenchmark(name, fn)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
    }
    orvento::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"BoardScreen/Tick/4000", "BoardScreen/Tick/400"},
                          {"BoardScreen/Batch/4000", "BoardScreen/Batch/400"}});
    std::printf("\nResident memory with the board on screen (%.1f MiB before the first):\n", startMiB);
    // A map runs in key order, so the small board comes first. If a filter left out the tick
    // benchmark, nothing follows the heading.
    for (const auto &[count, mib] : orvento::residentMiB) {
        std::printf("  %5d bons: %8.1f MiB\n", count, mib);
    }
    benchmark::Shutdown();
    return 0;
}
