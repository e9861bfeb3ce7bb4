/*
 * Shows bons on a real BonCard and checks what it paints, which widgets it keeps, how it scrolls
 * and which handler a gesture reaches. CardBoard builds the theme from a presentation, puts the
 * card on a screen and writes each handler call into calls as "name:id". Its show() turns a bon,
 * the inputs and a moment into a model and gives the card the height that follows from it. Further
 * tests compare measureBonCard with the height of the laid-out card and work the production panel,
 * whose choices live in a BonCardState outside the widget. calls keeps growing, so a test clears
 * it before the gesture it wants to look at alone.
 */
#include "presentation/widgets/bon_card.h"

#include "presentation/view/bon_card_layout.h"
#include "presentation/widgets/bon_line_tile.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/line_chips.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/selection_flash.h"

#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;
using test::Screen;
using test::wall;

// A fixed clock, so ages can be worked out by hand: a bon created at 11:30 is 30 minutes old.
const DateTime kNow = DateTime::local(2026, 12, 19, 12, 0, 0);

// A card on a plain host at (10, 10), with recording handlers.
struct CardBoard {
    explicit CardBoard(const Json &presentation = Json::object(), QSize size = QSize(420, 900))
        : p(presentationOf(presentation)), theme(OrventoTheme::fromPresentation(p)), host(new QWidget),
          card(new BonCard(host)), screen(host, size, buildOrventoThemeData(p))
    {
        BonCardHandlers h;
        // The handlers capture this, so a board must stay where it was built. name is kept as a
        // bare pointer, which is fine for string literals.
        const auto bonOnly = [this](const char *name) {
            return [this, name](const Bon &bon) { calls << QString(name) + QLatin1Char(':') + bon.id(); };
        };
        // Records the id of the line, not of the bon: a tap on the row of line a gives "rowTap:a".
        const auto withLine = [this](const char *name) {
            return [this, name](const Bon &, const BonLine &line) { calls << QString(name) + QLatin1Char(':') + line.id(); };
        };
        h.onCompleteBon = bonOnly("complete");
        h.onCompleteWithoutPrint = bonOnly("withoutPrint");
        // Keeps the anchor as well, since the place where the menu opens is part of what the card
        // reports.
        h.onBonMenu = [this](const Bon &bon, QWidget *widget, const QRect &rect) {
            calls << QStringLiteral("menu:") + bon.id();
            menuWidget = widget;
            menuRect = rect;
        };
        h.onToggleProduction = bonOnly("production");
        h.onHeaderTap = bonOnly("header");
        h.onLineTap = withLine("badgeTap");
        h.onLineLongPress = withLine("badgeLongPress");
        h.onDecrementQuantity = withLine("decrement");
        h.onLineComplete = withLine("lineComplete");
        h.onTogglePreparation = withLine("preparation");
        h.onToggleCourseHeader = withLine("courseHeader");
        h.onToggleComboHeader = withLine("comboHeader");
        h.onToggleLineSelection = withLine("rowTap");
        h.onSelectAll = bonOnly("selectAll");
        card->setHandlers(std::move(h));
    }

    // The model is set before the geometry because frameHeight() depends on it. Calling this again
    // on the same board updates the same card, which is how the tests check what survives a new
    // model.
    void show(const Bon &bon, BonCardInputs in = {}, BonCardMoment moment = {kNow})
    {
        model = BonCardModel::of(bon, in, moment, theme);
        card->setModel(model);
        card->setFrameGeometry(QRect(QPoint(10, 10), QSize(int(theme.bonWidth()), card->frameHeight())));
        screen.settle();
    }

    // Members are initialised in this order: the theme reads p, the card needs its host, and the
    // screen takes the host with the card already on it. Moving a declaration would change that.
    Presentation p;
    OrventoTheme theme;
    QWidget *host;
    BonCard *card;
    Screen screen;
    // The model last shown, kept so that it can be measured apart from the card.
    BonCardModel model;
    QStringList calls;
    QWidget *menuWidget = nullptr;
    QRect menuRect;
};

// Course 1 is described as Vorspeise and any other number as Hauptgang. A called course has its
// lines drawn inside a frame.
Json course(const char *id, int course, bool called = false)
{
    return Json{{"Id", id}, {"IsCourseHeader", true}, {"Course", course}, {"IsCourseCalled", called},
                {"Description", course == 1 ? "Vorspeise" : "Hauptgang"}};
}

// extra carries the further fields, such as a quantity, so a test names just what it depends on.
Json item(const char *id, const char *description, int course, Json extra = Json::object())
{
    return test::with(Json{{"Id", id}, {"Description", description}, {"Course", course}}, extra);
}

// Lines l0 to l(n-1) with the same text and course; they differ in their ids alone.
std::vector<Json> manyLines(int n)
{
    std::vector<Json> lines;
    for (int i = 0; i < n; ++i) {
        lines.push_back(item(("l" + std::to_string(i)).c_str(), "Schnitzel Wiener Art", 1));
    }
    return lines;
}

// Counts the paint events of the watched widgets.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    // Returning false passes the event on, so a watched widget still paints as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// show() builds a whole new model each time, so a line that did not change has to be recognised by
// its content and left unpainted.
TEST(BonCardTest, AClockOnlyChangeRepaintsTheHeaderButNoLine)
{
    CardBoard board;
    const Bon bon = makeBon({{"Id", "b1"}, {"Number", 12}, {"CreatedAt", wall(2026, 12, 19, 11, 30)}},
                            {item("a", "Tomatensuppe", 1), item("b", "Schnitzel", 1), item("c", "Salat", 1)});
    board.show(bon);
    PaintCounter lines;
    PaintCounter frame;
    const auto tiles = board.card->findChildren<BonLineTile *>();
    ASSERT_EQ(tiles.size(), 3);
    // The counters are installed after the first show(), so the first painting is not counted.
    for (BonLineTile *tile : tiles) {
        tile->installEventFilter(&lines);
    }
    board.card->frameWidget()->installEventFilter(&frame);

    // A second later: the age moves, nothing else.
    board.show(bon, {}, BonCardMoment{kNow.addSecs(1)});
    ASSERT_NE(board.card->model().age, QString());
    EXPECT_GT(frame.paints, 0) << "the header shows the new age";
    EXPECT_EQ(lines.paints, 0);

    // A selection changes a line: that line repaints.
    const Bon selected = makeBon({{"Id", "b1"}, {"Number", 12}, {"CreatedAt", wall(2026, 12, 19, 11, 30)}},
                                 {item("a", "Tomatensuppe", 1, {{"SelectedQuantity", 1}}), item("b", "Schnitzel", 1),
                                  item("c", "Salat", 1)});
    // The clock is the same as in the previous show(), which leaves the selection as the one
    // difference.
    board.show(selected, {}, BonCardMoment{kNow.addSecs(1)});
    EXPECT_GT(lines.paints, 0);
}

// --- screenshots

Bon typicalBon()
{
    // Covers many header fields at once. Lines c and d are the same article with different side
    // dishes, which the compact setting gathers in one group, and line e belongs to a third course
    // that has no header.
    return makeBon({{"Id", "b1"},
                    {"Number", 4711},
                    {"SubIndex", 2},
                    {"TableNumber", 12},
                    {"TableGroup", "Terrasse"},
                    {"GuestName", "Familie Meier"},
                    {"PagerNumber", 7},
                    {"IsVip", true},
                    {"IsDeferred", true},
                    {"OperatorNumber", 3},
                    {"OperatorName", "Anna"},
                    {"DrinkStatus", 1},
                    {"CreatedAt", wall(2026, 12, 19, 11, 42, 10)},
                    {"PickupAt", wall(2026, 12, 19, 12, 30)}},
                   {course("h1", 1, true), item("a", "Tomatensuppe", 1, {{"Quantity", 2}}),
                    item("b", "Salat der Saison", 1, {{"SelectedQuantity", 1}}), course("h2", 2),
                    item("c", "Schnitzel", 2, {{"ArticleNumber", 10}}),
                    item("c1", "Pommes", 2, {{"IsSideDish", true}, {"ParentLineId", "c"}, {"ArticleNumber", 501}}),
                    item("d", "Schnitzel", 2, {{"ArticleNumber", 10}, {"Quantity", 2}}),
                    item("d1", "Salat", 2, {{"IsSideDish", true}, {"ParentLineId", "d"}, {"ArticleNumber", 502},
                                            {"Quantity", 2}}),
                    item("e", "Apfelstrudel mit Vanillesauce und Sahne", 3)});
}

TEST(BonCardTest, TypicalCardsLightAndDark)
{
    const Json light{{"ShowHeaderOperator", true},   {"ShowDrinkStatus", true},
                     {"ShowGuestName", true},        {"ShowCompleteWithoutPrintButton", true},
                     {"HauptartikelVariantenKompakt", true}, {"ShowPrices", true}};
    for (const bool dark : {false, true}) {
        Json p = light;
        p["IsDarkMode"] = dark;
        CardBoard b(p, QSize(400, 640));
        b.show(typicalBon(), {}, {kNow, true, false});
        const QImage image = b.screen.grab(dark ? "bon_card_dark" : "bon_card_light");
        EXPECT_FALSE(b.card->chromeLayout().rule.isEmpty()) << "the rule divides the time from the age";
        // The header carries the blink colour of an even step.
        const QRect frame = b.card->frameGeometry();
        // The frame starts at (10, 10), so this reads the pixel at (160, 14), near the top of the
        // header.
        EXPECT_TRUE(test::pixelNear(image, frame.topLeft() + QPoint(150, 4),
                                    b.theme.colors().newBonHighlightBackground()));
        // The called first course is framed, the compact group boxed.
        EXPECT_TRUE(qobject_cast<CourseCallFrame *>(b.card->entryWidget("frame-h1")));
        // Entries that are not single lines are found by a derived key: "frame-" with the id of
        // the course header, "variants-" with the id of the group's first line.
        EXPECT_TRUE(b.card->entryWidget("variants-c"));
        EXPECT_TRUE(b.card->completeWithoutPrintButton());
        EXPECT_TRUE(b.card->bonMenuButton());
    }
}

// The new theme arrives through the screen, without a new model. b.theme keeps the old colours, so
// the expected one is written out.
TEST(BonCardTest, HeaderButtonsFollowANewTheme)
{
    CardBoard b;
    b.show(makeBon({{"Id", "t"}}, {item("a", "Suppe", 1)}));
    EXPECT_EQ(b.card->completeButton()->color(), b.theme.colors().headerForeground());
    const Presentation yellow = presentationOf({{"HeaderForeground", "#FFEE00"}});
    b.screen.setTheme(buildOrventoThemeData(yellow));
    ASSERT_TRUE(b.card->completeButton());
    // The literal is ARGB: an opaque alpha, then the FFEE00 of the presentation.
    EXPECT_EQ(b.card->completeButton()->color(), QColor(0xFFFFEE00));
}

TEST(BonCardTest, KitchenPassAndProductionScreenshots)
{
    CardBoard b(Json{{"IsKitchenPass", true}}, QSize(400, 560));
    b.show(makeBon({{"Id", "k"}, {"Number", 9}, {"DeliveryImmediately", true}, {"IsReorder", true},
                    {"ReorderNumber", 3}},
                   {item("a", "Currywurst", 1), item("b", "Pommes", 1)}));
    const QImage pass = b.screen.grab("bon_card_kitchen_pass");
    // Without a creation time the time row has nothing to divide: no rule.
    EXPECT_TRUE(b.card->chromeLayout().rule.isEmpty());
    {
        // The layout is in card coordinates and the image in window coordinates, so the rectangle
        // is shifted before pixels are read.
        const QPoint offset = b.card->mapTo(b.card->window(), QPoint(0, 0));
        const QRect row = b.card->chromeLayout().createdLabel.toAlignedRect().translated(offset);
        // The first pixel of the row serves as the reference for the header's colour.
        const QColor header = pass.pixelColor(QPoint(row.left() + 1, row.center().y()));
        // Scans 60 by 13 pixels where the creation label would stand. Text or a rule there would
        // differ from the header by more than the tolerance of 12.
        for (int x = row.left(); x < row.left() + 60; ++x) {
            for (int y = row.center().y() - 6; y <= row.center().y() + 6; ++y) {
                ASSERT_TRUE(test::pixelNear(pass, QPoint(x, y), header, 12)) << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(b.card->bonMenuButton());
    EXPECT_FALSE(b.card->completeWithoutPrintButton());
    ASSERT_TRUE(b.card->completeButton());
    // On the kitchen pass the button needs a selected line; here none is selected, so it is shown
    // but cannot be used.
    EXPECT_FALSE(b.card->completeButton()->isActionable());
    // The faded button leaves the tap to the header.
    b.screen.tap(b.card->completeButton());
    EXPECT_EQ(b.calls, QStringList{"header:k"});
    // A selected line enables it.
    b.show(makeBon({{"Id", "k"}}, {item("a", "Currywurst", 1, {{"SelectedQuantity", 1}})}));
    ASSERT_TRUE(b.card->completeButton()->isActionable());
    b.calls.clear();
    b.screen.tap(b.card->completeButton());
    EXPECT_EQ(b.calls, QStringList{"complete:k"});
    b.show(makeBon({{"Id", "k"}, {"Number", 9}, {"DeliveryImmediately", true}, {"IsReorder", true},
                    {"ReorderNumber", 3}},
                   {item("a", "Currywurst", 1), item("b", "Pommes", 1)}));

    BonCardInputs production;
    // In production mode the overview takes the place of the lines, so line a has no entry
    // although the bon contains it.
    production.productionMode = true;
    b.show(typicalBon(), production);
    b.screen.grab("bon_card_production");
    EXPECT_TRUE(b.card->productionOverview());
    EXPECT_FALSE(b.card->entryWidget("a"));
}

// --- gestures

TEST(BonCardTest, ButtonsAndGesturesCallTheirHandlers)
{
    CardBoard b(Json{{"ShowCompleteWithoutPrintButton", true}});
    b.show(makeBon({{"Id", "b1"}, {"TableNumber", 5}},
                   {course("h1", 1), item("a", "Suppe", 1, {{"Quantity", 3}}),
                    item("c1", "Menü", 1, {{"IsCombo", true}}), item("c2", "Teil", 1, {{"IsCombo", true}})}));
    // Clears the record first, so the returned list holds just what this one tap caused. A tap
    // that reached two handlers would show up as a second element.
    const auto tapOn = [&](QWidget *w) {
        b.calls.clear();
        b.screen.tap(w);
        return b.calls;
    };
    EXPECT_EQ(tapOn(b.card->completeButton()), QStringList{"complete:b1"});
    EXPECT_EQ(tapOn(b.card->completeWithoutPrintButton()), QStringList{"withoutPrint:b1"});
    EXPECT_EQ(tapOn(b.card->titleChip()), QStringList{"production:b1"});
    EXPECT_EQ(tapOn(b.card->bonMenuButton()), QStringList{"menu:b1"});
    EXPECT_EQ(b.menuWidget, b.card);
    // The menu's anchor is the header: the top left corner of the frame in screen coordinates with
    // the size of the header's rectangle.
    EXPECT_EQ(b.menuRect, QRect(b.screen.geometryOf(b.card->frameWidget()).topLeft(),
                                b.card->chromeLayout().header.toAlignedRect().size()));
    // The header where no button is.
    b.calls.clear();
    const QRect frame = b.screen.geometryOf(b.card->frameWidget());
    // Ten pixels from the left edge, at the height of the age, there is no button, so the tap
    // falls to the header.
    b.screen.tap(frame.topLeft() + QPoint(10, int(b.card->chromeLayout().age.center().y())));
    EXPECT_EQ(b.calls, QStringList{"header:b1"});

    BonLineTile *a = b.card->tile("a");
    ASSERT_TRUE(a && a->badge() && a->completeButton());
    EXPECT_EQ(tapOn(a->badge()), QStringList{"badgeTap:a"});
    EXPECT_EQ(tapOn(a->completeButton()), QStringList{"lineComplete:a"});
    b.calls.clear();
    // The middle of the row lies beside the badge and the complete button, so the tap belongs to
    // the row itself.
    b.screen.tap(b.screen.geometryOf(a).center() + QPoint(0, 0));
    EXPECT_EQ(b.calls, QStringList{"rowTap:a"});
    b.calls.clear();
    // A long press on the row selects the whole bon, and its release must not count as a row tap
    // as well.
    b.screen.longPress(a);
    EXPECT_EQ(b.calls, QStringList{"selectAll:b1"});
    b.calls.clear();
    b.screen.longPress(a->badge());
    EXPECT_EQ(b.calls, QStringList{"badgeLongPress:a"});
    b.calls.clear();
    const QPoint badge = b.screen.centerOf(a->badge());
    // A swipe that starts on the badge takes one off the quantity. Here it goes 30 pixels left
    // with the mouse; the scrolling test does it downwards by touch.
    b.screen.drag(badge, badge + QPoint(-30, 0), 8, PointerKind::mouse);
    EXPECT_EQ(b.calls, QStringList{"decrement:a"});

    BonLineTile *h1 = b.card->tile("h1");
    ASSERT_TRUE(h1 && h1->collapseButton());
    EXPECT_EQ(tapOn(h1->collapseButton()), QStringList{"courseHeader:h1"});
    BonLineTile *c1 = b.card->tile("c1");
    ASSERT_TRUE(c1 && c1->comboButton());
    EXPECT_EQ(tapOn(c1->comboButton()), QStringList{"comboHeader:c1"});
}

// Several gestures compete inside a scrolling list: a drag on the text belongs to the list, a tap
// to the row, and a swipe that starts on the badge to the badge.
TEST(BonCardTest, LinesScrollByDragWhileBadgesAndRowsStillReact)
{
    CardBoard b(Json::object(), QSize(420, 700));
    BonCardInputs in;
    in.maxHeight = 600;
    b.show(makeBon({{"Id", "big"}}, manyLines(500)), in);
    EXPECT_EQ(b.card->frameHeight(), 600);
    ScrollView *scroll = b.card->linesView();
    ASSERT_TRUE(scroll);
    // 500 lines give an extent above 10000, which is more than 20 for each line.
    EXPECT_GT(scroll->extent(), 10000);
    EXPECT_EQ(b.card->gutter(), GutterLayout::strip);

    // A drag on the description scrolls the list.
    BonLineTile *first = b.card->tile("l2");
    ASSERT_TRUE(first);
    // descriptionRect() is relative to its tile, so the tile's place on the screen is added.
    const QPoint onText = b.screen.geometryOf(first).topLeft() +
                          QPoint(int(first->descriptionRect().center().x()), int(first->descriptionRect().center().y()));
    b.screen.drag(onText, onText - QPoint(0, 200), 10, PointerKind::touch);
    EXPECT_GT(scroll->offset(), 100);
    // A drag that scrolls must not end as a tap on the line it started on.
    EXPECT_TRUE(b.calls.isEmpty());

    // After scrolling, a row tap and a badge swipe reach their line.
    BonLineTile *visible = nullptr;
    // Looks for the first tile that lies wholly inside the list, more than 40 pixels below its top
    // edge. Tiles scrolled out of view have geometry too but could not be tapped.
    for (int i = 0; i < 500 && !visible; ++i) {
        BonLineTile *t = b.card->tile(QStringLiteral("l%1").arg(i));
        const QRect r = b.screen.geometryOf(t);
        if (r.top() > b.screen.geometryOf(scroll).top() + 40 && r.bottom() < b.screen.geometryOf(scroll).bottom()) {
            visible = t;
        }
    }
    ASSERT_TRUE(visible);
    b.screen.tap(b.screen.geometryOf(visible).topLeft() + QPoint(int(visible->descriptionRect().center().x()), 10));
    EXPECT_EQ(b.calls, QStringList{"rowTap:" + visible->model().lineId});
    b.calls.clear();
    // The swipe runs vertically, in the direction the list scrolls, so an unchanged offset proves
    // that the badge kept the drag for itself.
    const double offset = scroll->offset();
    const QPoint badge = b.screen.centerOf(visible->badge());
    b.screen.drag(badge, badge + QPoint(0, 30), 8, PointerKind::touch);
    EXPECT_EQ(b.calls, QStringList{"decrement:" + visible->model().lineId});
    EXPECT_EQ(scroll->offset(), offset);
}

// --- gutter

TEST(BonCardTest, LinesThatFitKeepTheFullWidthTallerOnesLeaveTheGutter)
{
    CardBoard b;
    BonCardInputs in;
    in.maxHeight = 400;
    b.show(makeBon({}, manyLines(3)), in);
    const int width = b.card->frameGeometry().width();
    EXPECT_EQ(b.card->gutter(), 0.0);
    EXPECT_EQ(b.card->tile("l0")->width(), width);
    EXPECT_LT(b.card->frameHeight(), 400);

    b.show(makeBon({}, manyLines(30)), in);
    EXPECT_EQ(b.card->gutter(), 12.0);
    // The gutter is taken from the lines, not added to the card: the frame keeps its width and the
    // tile loses 12.
    EXPECT_EQ(b.card->tile("l0")->width(), width - 12);
    EXPECT_EQ(b.card->frameHeight(), 400);
    // The same lines once more room is given: back to the full width.
    in.maxHeight = 5000;
    b.show(makeBon({}, manyLines(30)), in);
    EXPECT_EQ(b.card->gutter(), 0.0);
    EXPECT_EQ(b.card->tile("l0")->width(), width);
}

// --- reconciliation

TEST(BonCardTest, ANewModelKeepsTheWidgetsOfItsLines)
{
    CardBoard b;
    const std::vector<Json> lines{course("h1", 1), item("a", "Suppe", 1), item("b", "Salat", 1),
                                  item("c", "Brot", 2)};
    b.show(makeBon({{"Id", "b1"}}, lines));
    // A QPointer becomes null when its widget is deleted, so a widget that was destroyed and made
    // again cannot pass for the kept one.
    QPointer<QWidget> a = b.card->entryWidget("a");
    QPointer<BonLineTile> tileA = b.card->tile("a");
    QPointer<QWidget> c = b.card->entryWidget("c");
    const int made = b.card->entriesMade();
    // One entry each for the header h1 and the lines a, b and c.
    EXPECT_EQ(made, 4);

    // A tick: the same content, a later clock. Nothing is made anew.
    b.show(makeBon({{"Id", "b1"}}, lines), {}, {kNow.addMillis(550), true, false});
    EXPECT_EQ(b.card->entriesMade(), made);
    EXPECT_EQ(b.card->entryWidget("a"), a.data());

    // The course is called: its lines move into a frame, keeping their widgets.
    std::vector<Json> called = lines;
    called[0] = course("h1", 1, true);
    b.show(makeBon({{"Id", "b1"}}, called));
    ASSERT_TRUE(b.card->entryWidget("frame-h1"));
    EXPECT_EQ(b.card->entryWidget("a"), a.data());
    EXPECT_EQ(b.card->tile("a"), tileA.data());
    // A called course's lines become children of its frame; the widget gets another parent and is
    // not replaced.
    EXPECT_EQ(a->parentWidget(), b.card->entryWidget("frame-h1"));
    EXPECT_EQ(b.card->entriesMade(), made + 1); // only the frame

    // Back out of the frame, a line removed, one changed.
    std::vector<Json> fewer{course("h1", 1), item("a", "Suppe", 1, {{"Quantity", 2}}), item("c", "Brot", 2)};
    b.show(makeBon({{"Id", "b1"}}, fewer));
    b.screen.settle();
    EXPECT_TRUE(a);
    EXPECT_EQ(b.card->entryWidget("a"), a.data());
    // The kept widget must still take over new content: the quantity went from 1 to 2.
    EXPECT_EQ(b.card->tile("a")->model().badge->text, "2");
    EXPECT_EQ(b.card->entryWidget("c"), c.data());
    EXPECT_FALSE(b.card->entryWidget("b"));
    EXPECT_FALSE(b.card->entryWidget("frame-h1"));
    // Leaving the frame makes nothing new, so the count still stands at the four entries and the
    // one frame.
    EXPECT_EQ(b.card->entriesMade(), made + 1);
    // Every kept widget is shown in the list, none left behind hidden.
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(c->isVisible());
}

TEST(BonCardTest, ATickOnTheKeptContentRepaintsWithoutLayingOutTheLines)
{
    CardBoard b;
    const Bon bon = makeBon({{"Id", "b1"}, {"CreatedAt", wall(2026, 12, 19, 11, 0)}},
                            {item("a", "Suppe", 1), item("b", "Salat", 1)});
    // The content is built once and shared by the models below, which differ in their moment
    // alone. That lets a tick skip the layout of the lines.
    const auto content = std::make_shared<const BonCardContent>(BonCardContent::of(bon, {}, b.theme));
    b.card->setModel(BonCardModel::of(content, {kNow}, b.theme));
    b.screen.settle();
    const int layouts = b.card->bodyLayouts();
    const int made = b.card->entriesMade();
    // Four ticks of 550 ms each, the last one 2200 ms after kNow.
    for (int step = 1; step <= 4; ++step) {
        b.card->setModel(BonCardModel::of(content, {kNow.addMillis(550 * step), true, false}, b.theme));
    }
    EXPECT_EQ(b.card->bodyLayouts(), layouts);
    EXPECT_EQ(b.card->entriesMade(), made);
    // Created at 11:00:00 and seen at 12:00:02.2: the age drops the fraction and reads 01:00:02.
    EXPECT_EQ(b.card->model().age, "01:00:02");
    // The blink follows the clock: an even step lit, an odd one not.
    EXPECT_EQ(b.card->model().headerColor, b.theme.colors().newBonHighlightBackground());
}

// Both frames exist before and after the move, so the soup passes directly from one to the other.
// The frame that gives it up must not take its widget along when it clears out.
TEST(BonCardTest, ALineMovingBetweenFramesKeepsItsWidget)
{
    CardBoard b;
    b.show(makeBon({{"Id", "b1"}}, {course("h1", 1, true), item("a", "Suppe", 1), item("x", "Brot", 1),
                                     course("h2", 2, true), item("c", "Steak", 2)}));
    QPointer<QWidget> a = b.card->entryWidget("a");
    QPointer<QWidget> frame1 = b.card->entryWidget("frame-h1");
    ASSERT_TRUE(a && frame1);
    // The soup moves to the second course: from one kept frame into the other.
    b.show(makeBon({{"Id", "b1"}}, {course("h1", 1, true), item("x", "Brot", 1), course("h2", 2, true),
                                     item("a", "Suppe", 2, {{"Sort", 45}}), item("c", "Steak", 2)}));
    // Carries out the pending deleteLater() calls. Without this, a widget already queued for
    // deletion would still look alive to the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b.screen.settle();
    ASSERT_TRUE(a);
    EXPECT_EQ(b.card->entryWidget("frame-h1"), frame1.data());
    EXPECT_EQ(a->parentWidget(), b.card->entryWidget("frame-h2"));
    EXPECT_TRUE(a->isVisible());
}

TEST(CourseCallFrameTest, AChildGivenAnotherParentIsNotDeleted)
{
    auto *board = new QWidget;
    auto *frame = new CourseCallFrame(board);
    auto *kept = new QWidget;
    auto *gone = new QWidget;
    // The frame takes charge of both widgets here; the next setChildren() decides what becomes of
    // those no longer listed.
    frame->setChildren({kept, gone});
    QPointer<QWidget> keptPtr = kept;
    QPointer<QWidget> gonePtr = gone;
    // The new parent is set before the frame lets go of its children. The frame may then delete
    // just what is still its own: gone, but not kept.
    kept->setParent(board);
    frame->setChildren({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(keptPtr);
    EXPECT_FALSE(gonePtr);
    // Also deletes the frame and kept, which are children of the board by now.
    delete board;
}

// The first line with an id keeps it as its key and the second gets "#2" appended, so neither
// replaces the other.
TEST(BonCardTest, DuplicateLineIdsAreBothDrawn)
{
    CardBoard b;
    b.show(makeBon({}, {item("x", "Erste", 1), item("x", "Zweite", 1)}));
    ASSERT_TRUE(b.card->tile("x") && b.card->tile("x#2"));
    EXPECT_NE(b.card->tile("x"), b.card->tile("x#2"));
    EXPECT_EQ(b.card->tile("x")->model().description, "Erste");
    EXPECT_EQ(b.card->tile("x#2")->model().description, "Zweite");
    b.calls.clear();
    b.screen.tap(b.card->tile("x#2")->badge());
    // The key serves for finding the widget. The handler still gets the line with its real id, so
    // the record says x and not x#2.
    EXPECT_EQ(b.calls, QStringList{"badgeTap:x"});
}

// The card is given a pointer to the state and writes into it, so the state is declared outside
// the block and has to outlive the cards that use it.
TEST(BonCardTest, ScrollOffsetAndPanelChoicesOutliveTheWidget)
{
    BonCardState state;
    BonCardInputs in;
    in.maxHeight = 300;
    const Bon bon = makeBon({{"Id", "b1"}}, manyLines(60));
    {
        CardBoard b;
        b.card->setCardState(&state);
        b.show(bon, in);
        b.card->linesView()->jumpTo(250);
        // The offset is stored as soon as it changes, not when the card is destroyed.
        EXPECT_EQ(state.linesOffset, 250);
    }
    CardBoard again;
    again.card->setCardState(&state);
    // The state is set before the bon is shown, so the new card can start its list at the kept
    // offset.
    again.show(bon, in);
    EXPECT_EQ(again.card->linesView()->offset(), 250);
}

// --- measuring

Bon randomBon(std::mt19937 &rng, int index)
{
    // Gives 0 to n-1. The plain remainder is used because the output of mt19937 is fixed by the
    // standard while that of the library's distributions is not. Each call moves the generator on,
    // so adding or removing one changes the bons that follow.
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char *words[] = {"Suppe", "Schnitzel Wiener Art mit Preiselbeeren", "Salat", "Pommes",
                                  "Ein sehr langer Artikeltext, der auf mehrere Zeilen umbrechen muss",
                                  "Wasser", "Eis", "Käsespätzle"};
    std::vector<Json> lines;
    // From 0 to 13 lines, so an empty bon is among the cases.
    const int n = pick(14);
    // Lines before the first header belong to course 0. Headers are drawn at random, so a course
    // may appear twice or out of order.
    int courseNo = 0;
    for (int i = 0; i < n; ++i) {
        const std::string id = "l" + std::to_string(i);
        // 0 makes a course header, 1 to 5 each add one special feature to a line, and 6 to 9 leave
        // it plain.
        const int kind = pick(10);
        if (kind == 0) {
            courseNo = 1 + pick(3);
            lines.push_back(Json{{"Id", id}, {"IsCourseHeader", true}, {"Course", courseNo},
                                 {"IsCourseCalled", pick(2) == 0}, {"Description", "Gang"},
                                 {"CourseCalledAt", wall(2026, 12, 19, 11, 50)}});
            continue;
        }
        Json l{{"Id", id}, {"Description", words[pick(8)]}, {"Course", courseNo}, {"Quantity", 1 + pick(3)},
               {"ArticleNumber", 10 + pick(3)}, {"Price", pick(3) == 0 ? 4.5 : 0.0}};
        if (kind == 1) {
            l["IsSideDish"] = true;
            // The parent is simply the line before, which may be a course header. For i = 0 the
            // line names itself. Measuring and layout have to agree on such bons too.
            l["ParentLineId"] = "l" + std::to_string(std::max(0, i - 1));
        }
        if (kind == 2) {
            l["IsCombo"] = true;
        }
        if (kind == 3) {
            l["SelectedQuantity"] = 1;
        }
        if (kind == 4) {
            l["InfoText"] = "Ohne Nüsse";
        }
        if (kind == 5) {
            l["IsCourseCalled"] = true;
        }
        lines.push_back(l);
    }
    // The table number is 0, 7 or 14.
    Json fields{{"Id", "r" + std::to_string(index)}, {"Number", 100 + index}, {"TableNumber", pick(3) * 7},
                {"CreatedAt", wall(2026, 12, 19, 11, pick(60))}};
    if (pick(3) == 0) {
        fields["PickupAt"] = wall(2026, 12, 19, 12, pick(60));
    }
    if (pick(4) == 0) {
        fields["DeliveryImmediately"] = true;
    }
    if (pick(3) == 0) {
        fields["TableGroup"] = "Wintergarten";
        fields["PickupNumber"] = "A" + std::to_string(pick(100));
    }
    if (pick(4) == 0) {
        fields["IsVip"] = true;
        fields["IsArchiv"] = true;
    }
    return makeBon(fields, lines);
}

// measureBonCard works out a height without a widget, so it has to repeat each decision of the
// layout: line breaks, groups, frames, gutter and height limit. Comparing random bons shows where
// the two drift apart.
TEST(MeasureBonCardTest, MatchesTheLaidOutCard)
{
    const Json presentations[] = {
        Json::object(),
        {{"ShowPrices", true}, {"ShowDrinkStatus", true}, {"ShowHeaderOperator", true},
         {"HauptartikelVariantenKompakt", true}, {"ShowCourseCallTimer", true}, {"BonWidth", 260}},
        {{"CourseCallDisplayMode", 1}, {"LineHeight", 44}, {"FontSize", 18}, {"IsKitchenPass", true}},
    };
    // The fixed seed makes a failure repeatable. One generator runs through all presentations, so
    // each of them gets other bons.
    std::mt19937 rng(20261219);
    int compared = 0;
    for (const Json &p : presentations) {
        CardBoard b(p);
        for (int i = 0; i < 25; ++i) {
            const Bon bon = randomBon(rng, i);
            BonCardInputs in;
            // Every fifth bon is limited to 250, which brings in the gutter and the cut-off height
            // when its lines need more.
            in.maxHeight = i % 5 == 0 ? 250 : 2000;
            // Production mode for i = 3, 10, 17 and 24; number 10 also has the low limit.
            in.productionMode = i % 7 == 3;
            b.show(bon, in);
            // Measures the very model the card was given, so a difference comes from the measuring
            // and not from the input.
            const double measured = measureBonCard(b.model, b.theme.bonWidth(), b.theme);
            EXPECT_NEAR(measured, b.card->frameGeometry().height(), 0.5) << p.dump() << " bon " << i;
            ++compared;
        }
    }
    // Three presentations with 25 bons each; guards against a loop that runs short.
    EXPECT_EQ(compared, 75);
}

// --- production panel

TEST(ProductionOverviewTest, PanelChoicesAndTheirState)
{
    CardBoard b(Json::object(), QSize(420, 900));
    BonCardState state;
    b.card->setCardState(&state);
    BonCardInputs in;
    in.productionMode = true;
    const Bon bon = makeBon({{"Id", "p"}},
                            {course("h1", 1), item("s", "Suppe", 1, {{"Quantity", 2}}), course("h2", 2),
                             item("m", "Steak", 2, {{"ArticleNumber", 10}}),
                             item("m1", "Pommes", 2, {{"IsSideDish", true}, {"ParentLineId", "m"},
                                                      {"ArticleNumber", 501}})});
    b.show(bon, in);
    ProductionOverview *panel = b.card->productionOverview();
    ASSERT_TRUE(panel);
    const int before = b.card->frameHeight();
    // Reads the panel's model anew on each call, through the same pointer. The test relies on the
    // panel staying the same widget while its choices change.
    const auto rows = [&] {
        QStringList out;
        for (const ProductionRow &r : panel->model().rows) {
            out << r.text;
        }
        return out;
    };
    // Quantities are added up, not lines: two soups and one steak make 3. The side dish is counted
    // in a block of its own.
    EXPECT_EQ(rows(), (QStringList{"Hauptartikel: 3", "Steak", "Suppe", "Beilagen: 1", "Pommes"}));

    // Open the steak's nested rows by a tap on its row, close them again.
    const QPoint steak = b.screen.geometryOf(panel).topLeft() + panel->rowRect(1).center().toPoint();
    // Row 0 is the heading, so row 1 is the steak.
    b.screen.tap(steak);
    // The Pommes now stand twice, nested under their steak and again among the side dishes.
    EXPECT_EQ(rows(), (QStringList{"Hauptartikel: 3", "Steak", "Pommes", "Suppe", "Beilagen: 1", "Pommes"}));
    EXPECT_EQ(state.production.expanded.size(), 1);
    EXPECT_GT(b.card->frameHeight(), before);
    const QImage open = b.screen.grab("production_panel_open");
    {
        // The caption, the check box, the heading and the plain rows start
        // at one left edge.
        const QRect at = b.screen.geometryOf(panel);
        // Returns how far from the panel's left edge the first differing column lies, or -1 when
        // there is none within 60 pixels. The band loses 2 pixels above and below to keep out its
        // neighbours' edges.
        const auto firstInk = [&](QRectF band) {
            const QRect r = band.toAlignedRect().translated(at.topLeft()).adjusted(0, 2, 0, -2);
            for (int x = at.left() + 1; x < at.left() + 60; ++x) {
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    // The background is read on the same pixel row, so bands with different
                    // backgrounds can be compared in one way.
                    const QColor paper = open.pixelColor(at.left() + 1, y);
                    if (!test::colorNear(open.pixelColor(x, y), paper, 25)) {
                        return x - at.left();
                    }
                }
            }
            return -1;
        };
        const int caption = firstInk(panel->panelLayout().header);
        EXPECT_NEAR(firstInk(panel->panelLayout().checkRow), caption, 2);
        EXPECT_NEAR(firstInk(panel->panelLayout().rows[0].rect), caption, 2) << "the heading";
        EXPECT_NEAR(firstInk(panel->panelLayout().rows[1].rect), caption, 2) << "a plain row";
        // Row 2 is the nested Pommes row while the steak is open.
        EXPECT_GT(firstInk(panel->panelLayout().rows[2].rect), caption + 6) << "the nested row is indented";
    }
    // Opening adds rows below the steak, so the same point still hits it.
    b.screen.tap(steak);
    EXPECT_TRUE(state.production.expanded.isEmpty());
    EXPECT_EQ(b.card->frameHeight(), before);
    // A row without children does not react.
    b.screen.tap(b.screen.geometryOf(panel).topLeft() + panel->rowRect(2).center().toPoint());
    // With the steak closed again, row 2 is the soup, which has no side dishes to open.
    EXPECT_TRUE(state.production.expanded.isEmpty());

    // Per course: titles above each block.
    b.screen.tap(panel->perCourseBox());
    EXPECT_TRUE(state.production.perCourse);
    // The counts are now made for each course: 2 soups in the first, 1 steak in the second. The
    // first course has no side dishes and so no heading for them.
    EXPECT_EQ(rows(), (QStringList{"Vorspeise", "Hauptartikel: 2", "Suppe", "Hauptgang", "Hauptartikel: 1", "Steak",
                                   "Beilagen: 1", "Pommes"}));
    b.screen.grab("production_panel_per_course");

    // The close button switches production mode off.
    b.calls.clear();
    b.screen.tap(panel->closeButton());
    // The button calls the same handler as the title chip. The test's handler just records it, so
    // the card stays in production mode.
    EXPECT_EQ(b.calls, QStringList{"production:p"});

    // A new card for the same bon shows the kept choices.
    CardBoard again;
    again.card->setCardState(&state);
    again.show(bon, in);
    EXPECT_TRUE(again.card->productionOverview()->state().perCourse);
    // Measuring has no card to ask for its state, so the panel's choices are passed in through the
    // inputs. Without them it would measure the view that is not split by course.
    EXPECT_NEAR(measureBonCard(BonCardModel::of(bon, [&] {
                                   BonCardInputs x = in;
                                   x.production = state.production;
                                   return x;
                               }(), {kNow}, again.theme),
                               again.theme.bonWidth(), again.theme),
                again.card->frameHeight(), 0.5);
}

TEST(ProductionOverviewTest, EmptyBonShowsTheHeaderTheBoxAndTheEmptyText)
{
    CardBoard b;
    BonCardInputs in;
    in.productionMode = true;
    // The one line is already finished, so nothing is left to prepare although the bon is not
    // empty.
    b.show(makeBon({}, {item("a", "Steak", 1, {{"Status", "fertig"}})}), in);
    ProductionOverview *panel = b.card->productionOverview();
    ASSERT_TRUE(panel);
    // The text is itself a row of the model, so the list holds one element and not zero.
    ASSERT_EQ(panel->model().rows.size(), 1u);
    EXPECT_EQ(panel->model().rows[0].text, "Keine offenen Artikel.");
    EXPECT_TRUE(panel->closeButton()->isVisible());
    EXPECT_TRUE(panel->perCourseBox()->isVisible());
    b.screen.grab("production_panel_empty");
}

} // namespace
} // namespace orvento
