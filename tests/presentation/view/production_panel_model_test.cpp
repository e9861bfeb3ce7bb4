/*
 * Checks the production panel in two steps: ProductionPanelModel::of turns a bon and the panel
 * state into rows, and layoutProductionPanel gives those rows their rectangles for a width and
 * theme. Most row checks go through shape, which writes a model as short strings that can be
 * compared as a list. The key of an expandable row is read from one model and put into the state
 * for the next, the way an opened item is remembered.
 */
#include "presentation/view/production_panel_model.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;

Json mainLine(const char *id, const char *description, int course, double quantity = 1)
{
    return Json{{"Id", id}, {"ArticleNumber", 10}, {"Description", description}, {"Course", course},
                {"Quantity", quantity}};
}

// The parent argument must be the Id of a main line on the same bon. That link is what makes the
// parent expandable and puts the side dish under it when it is open.
Json sideOf(const char *id, const char *parent, const char *description, int course, double quantity = 1)
{
    return Json{{"Id", id},         {"ArticleNumber", 500}, {"Description", description}, {"IsSideDish", true},
                {"ParentLineId", parent}, {"Course", course}, {"Quantity", quantity}};
}

// Each row in short: "# title", "= heading", "item" (with "+"/"-" for a
// closed/open expandable one and ">" for a nested one).
QStringList shape(const ProductionPanelModel &m)
{
    QStringList out;
    for (const ProductionRow &r : m.rows) {
        // There is no default branch, so a compiler that warns about unhandled enumerators points
        // here when a new row kind is added.
        switch (r.kind) {
        case ProductionRow::Kind::empty:
            // Stands for the text shown when there is nothing left to produce.
            out << QStringLiteral("! ") + r.text;
            break;
        case ProductionRow::Kind::groupTitle:
            out << QStringLiteral("# ") + r.text;
            break;
        case ProductionRow::Kind::heading:
            out << QStringLiteral("= ") + r.text;
            break;
        case ProductionRow::Kind::item:
            out << (r.nested ? QStringLiteral("> ") : QString()) + r.quantity + QLatin1Char(' ') + r.text +
                       (r.expandable ? (r.expanded ? QStringLiteral(" -") : QStringLiteral(" +")) : QString());
            break;
        }
    }
    return out;
}

// Built once and returned by reference, so the tests share one unchanged bon. The main lines add
// up to 2 + 1.5 + 1 = 4.5 and the side dish to 1.5, which are the totals in the headings below.
// The lines are deliberately not in alphabetical order, so the sorting of the rows is visible.
const Bon &kitchenBon()
{
    static const Bon bon = makeBon({}, {Json{{"Id", "h1"}, {"IsCourseHeader", true}, {"Course", 1}, {"Description", "Vorspeise"}},
                                        mainLine("s", "Suppe", 1, 2),
                                        Json{{"Id", "h2"}, {"IsCourseHeader", true}, {"Course", 2}, {"Description", "Hauptgang"}},
                                        mainLine("m", "Steak", 2, 1.5), sideOf("p", "m", "Pommes", 2, 1.5),
                                        mainLine("n", "Fisch", 2, 1)});
    return bon;
}

// The key comes from the model because its format is left to the model. An empty result means that
// no such row was found, so callers should check it before use.
QString steakKey(const ProductionPanelModel &m)
{
    for (const ProductionRow &r : m.rows) {
        if (r.kind == ProductionRow::Kind::item && r.text == "Steak") {
            return r.key;
        }
    }
    return {};
}

TEST(ProductionPanelModelTest, RowsFollowPerCourseAndTheOpenItems)
{
    const ProductionPanelModel merged = ProductionPanelModel::of(kitchenBon(), {});
    const QString steak = steakKey(merged);
    ASSERT_FALSE(steak.isEmpty());
    // The state holds the per-course flag first and the open keys second. Opening the steak adds
    // the nested side dish, but the side dish also stays in its own section and the totals do not
    // change. Per course the totals split into 2 and 1.5 + 1 = 2.5, and the first course has no
    // side dish heading because it has none. A key that matches no row is ignored.
    const struct {
        const char *name;
        ProductionPanelState state;
        QStringList rows;
    } cases[] = {
        {"merged",
         {},
         {"= Hauptartikel: 4,5", "1 × Fisch", "1,5 × Steak +", "2 × Suppe", "= Beilagen: 1,5", "1,5 × Pommes"}},
        {"merged, the steak open",
         {false, {steak}},
         {"= Hauptartikel: 4,5", "1 × Fisch", "1,5 × Steak -", "> 1,5 × Pommes", "2 × Suppe", "= Beilagen: 1,5",
          "1,5 × Pommes"}},
        {"per course with titles",
         {true, {}},
         {"# Vorspeise", "= Hauptartikel: 2", "2 × Suppe", "# Hauptgang", "= Hauptartikel: 2,5", "1 × Fisch",
          "1,5 × Steak +", "= Beilagen: 1,5", "1,5 × Pommes"}},
        {"an open key of an item that is gone", {false, {QStringLiteral("nothing")}},
         {"= Hauptartikel: 4,5", "1 × Fisch", "1,5 × Steak +", "2 × Suppe", "= Beilagen: 1,5", "1,5 × Pommes"}},
    };
    for (const auto &c : cases) {
        const ProductionPanelModel m = ProductionPanelModel::of(kitchenBon(), c.state);
        EXPECT_EQ(shape(m), c.rows) << c.name;
    }
}

TEST(ProductionPanelModelTest, NothingOpenGivesTheEmptyText)
{
    // The bon has a line, but a finished one counts as nothing to produce.
    const Bon done = makeBon({}, {test::with(mainLine("a", "Steak", 1), {{"Status", "fertig"}})});
    EXPECT_EQ(shape(ProductionPanelModel::of(done, {})), QStringList{"! Keine offenen Artikel."});
    // With no lines at all and the per-course view on, the result is still one empty row and no
    // course titles.
    EXPECT_EQ(shape(ProductionPanelModel::of(makeBon({}), {true, {}})), QStringList{"! Keine offenen Artikel."});
}

TEST(ProductionPanelModelTest, LayoutGrowsByTheOpenRowsAndTheNarrowWidth)
{
    const OrventoTheme theme;
    const ProductionPanelModel closed = ProductionPanelModel::of(kitchenBon(), {});
    // The rows of this model are 0 the heading, 1 Fisch, 2 Steak and 3 the nested Pommes. The
    // fixed indices below rely on that order.
    const ProductionPanelModel open = ProductionPanelModel::of(kitchenBon(), {false, {steakKey(closed)}});
    const ProductionPanelLayout a = layoutProductionPanel(closed, 300, theme);
    const ProductionPanelLayout b = layoutProductionPanel(open, 300, theme);
    // Layout rows match model rows one to one, so one index can be used for both.
    ASSERT_EQ(a.rows.size(), closed.rows.size());
    EXPECT_GT(b.height, a.height);
    // Rows stack without gaps or overlap below the header and check box.
    double y = ProductionPanelLayout::headerHeight + ProductionPanelLayout::checkRowHeight;
    for (const auto &row : b.rows) {
        EXPECT_DOUBLE_EQ(row.rect.top(), y);
        y = row.rect.bottom();
    }
    // The total height is rounded up to a whole pixel, so the last row is not cut off.
    EXPECT_DOUBLE_EQ(b.height, std::ceil(y));
    // A nested row is indented 12, a plain one 4.
    EXPECT_DOUBLE_EQ(b.rows[3].quantity.left(), 12.0);
    EXPECT_DOUBLE_EQ(b.rows[2].quantity.left(), 4.0);
    // Headings, titles and plain rows share that one left edge.
    for (std::size_t i = 0; i < b.rows.size(); ++i) {
        const ProductionRow &row = open.rows[i];
        if (row.kind == ProductionRow::Kind::heading) {
            EXPECT_DOUBLE_EQ(b.rows[i].description.left(), 4.0) << i;
            EXPECT_DOUBLE_EQ(b.rows[i].line.left(), 4.0) << i;
        } else if (row.kind == ProductionRow::Kind::item && !row.nested) {
            EXPECT_DOUBLE_EQ(b.rows[i].quantity.left(), 4.0) << i;
        }
    }
    // Only the expandable row (the steak) has an arrow.
    EXPECT_FALSE(b.rows[2].arrow.isEmpty());
    EXPECT_TRUE(b.rows[1].arrow.isEmpty());
    // A long description wraps.
    const Bon long_ = makeBon({}, {mainLine("a", "Sehr langer Artikelname mit vielen Wörtern darin", 1)});
    const auto narrow = layoutProductionPanel(ProductionPanelModel::of(long_, {}), 150, theme);
    const auto wide = layoutProductionPanel(ProductionPanelModel::of(long_, {}), 600, theme);
    // Text heights depend on the fonts of the machine, so the two widths are compared with each
    // other instead of with fixed numbers.
    EXPECT_GT(narrow.height, wide.height);
}

} // namespace
} // namespace orvento
