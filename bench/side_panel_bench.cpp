// The side panel's cost per clock tick with a short and a long cumulative
// list (the list reused, the rows on screen reconciled, the panel painted),
// and its cost when the board's bons change (the list computed anew).

#include "bench_ratios.h"

#include "core/config/config_store.h"
#include "data/models/bon.h"
#include "data/models/json_reader.h"
#include "presentation/state/app_scope.h"
#include "presentation/widgets/sidebar_panel.h"
#include "presentation/widgets/theme_scope.h"

#include "support/memory_stores.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace orvento {
namespace {

// Builds a bon through the JSON reader, with one line per article number. All values derive from
// the arguments, so equal arguments give equal bons: bonWith(4, {4}) has one line with quantity 2,
// article number 1004, group 4 and course 2.
Bon bonWith(int index, const std::vector<int> &articles)
{
    Json lines = Json::array();
    int sort = 0;
    for (int article : articles) {
        // Braces evaluate left to right, so Id takes sort before the next entry raises it: the
        // first line of bon 0 is "l0-0" with Sort 1.
        lines.push_back(Json{{"Id", "l" + std::to_string(index) + "-" + std::to_string(sort)},
                             {"Sort", ++sort},
                             {"Status", "offen"},
                             {"Quantity", 1 + article % 3},
                             {"ArticleNumber", 1000 + article},
                             {"ArticleGroup", article % 11},
                             {"Course", 1 + article % 3},
                             {"Description", "Artikel " + std::to_string(article)}});
    }
    return Bon::fromJson(JsonReader(Json{{"Id", "b" + std::to_string(index)},
                                         {"Number", index},
                                         {"Sort", index},
                                         {"OperatorNumber", index % 7},
                                         {"Lines", lines}}));
}

BoardData boardOf(std::vector<Bon> bons, std::int64_t revision)
{
    return BoardData(std::move(bons), Presentation::defaults(), Overview(), std::nullopt, QStringLiteral("Küche"),
                     std::nullopt, false, 7, revision);
}

// A scope without a session whose board the benchmark sets, and the panel
// on it, shown offscreen at 300 × 900.
struct Fixture {
    Fixture()
    {
        // The scope gets only a raw pointer to this store, so store is declared before scope and
        // thus destroyed after it.
        store = std::make_unique<ConfigStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                              std::make_shared<test::MemorySecureStore>());
        AppScope::Deps deps;
        deps.configStore = store.get();
        scope = std::make_unique<AppScope>(std::move(deps));
        themeScope = std::make_unique<ThemeScope>();
        panel = new SidebarPanel(*scope, 300);
        themeScope->setContent(panel);
        themeScope->resize(300, 900);
        themeScope->show();
        // Handles the pending show and resize events now, so that they don't fall into the timed
        // loop.
        QApplication::processEvents();
    }
    // The panel was built on scope, so its widget tree goes while scope still exists.
    ~Fixture() { themeScope.reset(); }

    std::unique_ptr<ConfigStore> store;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<ThemeScope> themeScope;
    SidebarPanel *panel = nullptr;
};

// Bon i has article i alone, so no two bons share an article and the list's length follows the
// argument.
void panelTick(benchmark::State &state)
{
    const int entries = int(state.range(0));
    Fixture f;
    std::vector<Bon> bons;
    for (int i = 0; i < entries; ++i) {
        bons.push_back(bonWith(i, {i}));
    }
    f.scope->board().set(boardOf(std::move(bons), 1));
    QImage image(300, 900, QImage::Format_ARGB32_Premultiplied);
    // Read once the board is set, so "recomputed" counts only what the loop adds.
    const int before = f.panel->memo().computations();
    for (auto _ : state) {
        f.panel->tick();
        f.panel->refresh();
        // Ends with each pass, as an image takes only one active painter at a time.
        QPainter painter(&image);
        f.panel->render(&painter);
    }
    // 0: every tick reused the list.
    state.counters["recomputed"] = double(f.panel->memo().computations() - before);
}

// Articles repeat modulo 97, so ten times the bons adds work but no new articles. Bon 100 has
// articles 3, 21 and 39; bon 0 has article 0 three times.
void boardChange(benchmark::State &state)
{
    const int count = int(state.range(0));
    Fixture f;
    std::vector<Bon> bons;
    for (int i = 0; i < count; ++i) {
        bons.push_back(bonWith(i, {i % 97, (i * 7) % 97, (i * 13) % 97}));
    }
    // Two boards with the same bons in other lists: each set is a change.
    const BoardData a = boardOf(bons, 1);
    const BoardData b = boardOf(bons, 2);
    bool flip = false;
    for (auto _ : state) {
        // Starts with b, since a and b must alternate for every set to bring another board.
        f.scope->board().set(flip ? a : b);
        flip = !flip;
    }
    // The total since the fixture was built, not a figure per iteration.
    state.counters["computations"] = double(f.panel->memo().computations());
}

// Runs during static initialisation, so the benchmarks are registered before main runs them.
const bool registered = [] {
    benchmark::RegisterBenchmark("SidePanel/Tick", panelTick)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("SidePanel/BoardChange", boardChange)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
} // namespace orvento

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin on construction; no display is
    // needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    orvento::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered name plus "/" and the argument.
    reporter.printRatios({{"SidePanel/Tick/2000", "SidePanel/Tick/50"},
                          {"SidePanel/BoardChange/4000", "SidePanel/BoardChange/400"}});
    benchmark::Shutdown();
    return 0;
}
