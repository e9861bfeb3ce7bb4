/*
 * Drives the widgets that draw one line of a bon through a simulated Screen: a widget is placed on
 * it, pointer input or time is played in, and counters, geometry or grabbed pixels are compared
 * with expected values. Line tiles get their content from modelFor, which turns a small JSON
 * record into a LineTileModel under a fixed time. Handlers count into local variables, so a
 * gesture that reaches the wrong widget shows up as a wrong number. Layout and animation move on
 * only when a test settles, advances or grabs the screen, which is why those calls stand between a
 * change and its check.
 */
#include "presentation/widgets/bon_line_tile.h"

#include "presentation/widgets/chrome.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/line_chips.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/selection_flash.h"
#include "presentation/widgets/window_frame.h"

#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace orvento {
namespace {

using test::blend;
using test::makeLine;
using test::pixelNear;
using test::presentationOf;
using test::Screen;

// A fixed present, so that elapsed times never depend on the day of the run: a course called at
// 11:50 is ten minutes old, one completed at 11:55 five.
const DateTime kNow = DateTime::utc(2026, 12, 19, 12, 0, 0);

// The tweak runs after the defaults are filled in and before the model is derived, so it can
// override the time, the actions or the line itself. An empty tweak is skipped, since calling an
// empty std::function throws.
LineTileModel modelFor(const Json &line, const Presentation &presentation,
                       const std::function<void(LineTileInputs &)> &tweak = {})
{
    LineTileInputs in;
    in.line = makeLine(line);
    in.now = kNow;
    // The flags are matched by position to the fields of LineTileActions, so reordering those
    // fields would silently change which actions the tiles get. Cases that need collapsing or a
    // combo toggle switch it on through tweak.
    in.actions = LineTileActions{true, true, true, true, true, false, false};
    if (tweak) {
        tweak(in);
    }
    return LineTileModel::of(in, OrventoTheme::fromPresentation(presentation));
}

// A badge placed at (10, 10) on an empty board.
struct BadgeBoard {
    // Members are initialised in the order of their declaration: the badge and the screen are both
    // built from the board pointer, so board has to stay the first field.
    explicit BadgeBoard(const Presentation &presentation = Presentation::defaults(), double fontSize = 14)
        : board(new QWidget), badge(new QuantityBadge(board)),
          screen(board, QSize(120, 80), buildOrventoThemeData(presentation))
    {
        QuantityBadgeModel model;
        model.text = QStringLiteral("2/3");
        model.fontSize = fontSize;
        model.color = Qt::black;
        model.semanticLabel = QStringLiteral("Artikelauswahl ändern · Menge 3");
        badge->setModel(model);
        badge->move(10, 10);
        // The model and the position are set first, so that later calls to centerOf and drag work
        // on the badge's final geometry.
        screen.settle();
    }
    QWidget *board;
    QuantityBadge *badge;
    Screen screen;
};

// One drag, given as the distance in pixels from the badge's centre, with whether a handler is
// installed and how often it has to fire.
struct SwipeCase {
    QPoint by;
    bool withDecrement;
    int decrements;
};

TEST(QuantityBadgeTest, SwipeLeftOrDownDecrementsOnce)
{
    // The first two cases bracket the threshold: 9 px to the left does nothing, 10 px fires. Up
    // and right never count, a slightly slanted drag of (-40, 3) still does, and even a long drag
    // is worth a single decrement.
    const SwipeCase cases[] = {
        {{-9, 0}, true, 0},   {{-10, 0}, true, 1}, {{0, 10}, true, 1},  {{0, -30}, true, 0},
        {{30, 0}, true, 0},   {{-30, 0}, false, 0}, {{0, 30}, false, 0}, {{-40, 3}, true, 1},
    };
    for (const auto &c : cases) {
        // A new board for each case, because a finished drag leaves its offset on the badge.
        BadgeBoard b;
        int decrements = 0;
        if (c.withDecrement) {
            b.badge->setOnDecrement([&] { ++decrements; });
        }
        const QPoint from = b.screen.centerOf(b.badge);
        b.screen.drag(from, from + c.by, 8, PointerKind::mouse);
        EXPECT_EQ(decrements, c.decrements) << c.by.x() << "," << c.by.y();
    }
}

TEST(QuantityBadgeTest, OffsetStartsAtZeroAndSurvivesANewModel)
{
    BadgeBoard b;
    int decrements = 0;
    b.badge->setOnDecrement([&] { ++decrements; });
    const QPoint from = b.screen.centerOf(b.badge);
    // A first drag to the right leaves an offset behind.
    b.screen.drag(from, from + QPoint(30, 0), 4, PointerKind::mouse);
    // The offset stays after the release instead of springing back. This drag does not decrement
    // either, as the total of 1 at the end shows.
    EXPECT_EQ(b.badge->dragOffset(), QPointF(30, 0));
    // The next one counts from zero; a model arriving mid-drag keeps it.
    b.screen.press(from, PointerKind::mouse);
    // The two moves are measured from the press: -6 is below the threshold and -11 beyond it. If
    // the new model reset the offset, only the last -5 would be left and nothing would fire.
    b.screen.moveTo(from + QPoint(-6, 0));
    QuantityBadgeModel next = b.badge->model();
    next.text = QStringLiteral("1/3");
    b.badge->setModel(next);
    b.screen.moveTo(from + QPoint(-11, 0));
    b.screen.release();
    EXPECT_EQ(b.badge->dragOffset(), QPointF(-11, 0));
    EXPECT_EQ(decrements, 1);
}

// Both blocks use a line height of 30 and differ only in the font size. At 14 the chip is 26 high,
// at 20 it is 32, so a large font can make the chip taller than the configured line.
TEST(QuantityBadgeTest, HeightFollowsLineHeightAndFontSize)
{
    const Presentation p = presentationOf({{"LineHeight", 30}});
    {
        BadgeBoard b(p, 14);
        EXPECT_EQ(b.badge->chipHeight(), 26.0);
        EXPECT_EQ(b.badge->height(), 28); // 1 px above and below
        EXPECT_EQ(b.badge->width(), 42);
    }
    {
        BadgeBoard b(p, 20);
        EXPECT_EQ(b.badge->chipHeight(), 32.0);
    }
}

TEST(QuantityBadgeTest, TapAndLongPressOnlyWithActions)
{
    BadgeBoard b;
    int taps = 0;
    int presses = 0;
    // This tap comes before a handler exists. It must be harmless and must not be delivered later,
    // so the count below stays at 1.
    b.screen.tap(b.badge);
    b.badge->setOnTap([&] { ++taps; });
    b.badge->setOnLongPress([&] { ++presses; });
    b.screen.tap(b.badge);
    b.screen.longPress(b.badge);
    // One tap and one long press give one of each: a long press does not also count as a tap when
    // it is released.
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(b.badge->accessibleName(), "Artikelauswahl ändern · Menge 3");
}

// A plain coloured row under a flash, so the overlay's share can be read.
class SelectionFlashTest : public ::testing::Test {
protected:
    static constexpr QRgb rowColour = 0xFF2060A0;

    // The row needs autoFillBackground, or its palette colour would not be painted and the pixel
    // under the flash would not be the known row colour.
    SelectionFlashTest()
    {
        auto *row = new QWidget;
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Window, QColor(rowColour));
        row->setPalette(palette);
        flash = new SelectionFlash(row);
        screen = std::make_unique<Screen>(flash, QSize(100, 30));
        screen->settle();
    }

    // Takes a new grab on each call and reads the middle of the 100 x 30 area, so the result
    // belongs to the current point of the animation.
    QColor pixel()
    {
        const QImage image = screen->grab(QStringLiteral("selection_flash"));
        return image.pixelColor(50, 15);
    }
    // The colour expected at the top of a pulse: the flash colour mixed into the row colour with a
    // share of 0.65.
    QColor peak() const { return blend(QColor(0xFFEC6825), QColor(rowColour), 0.65); }

    // The flash is handed the address of this tracker. Declared before the screen, it is destroyed
    // after it, since members go in reverse order.
    SelectionFlashTracker tracker;
    SelectionFlash *flash = nullptr;
    std::unique_ptr<Screen> screen;
    // Bon and line together identify a pulse; the object name of the flash, "flash-line", comes
    // from the second part alone.
    const FlashKey key{QStringLiteral("bon"), QStringLiteral("line")};
};

// Six pulses in 2100 ms take 350 ms each. Halfway through the first, at 175 ms, the colour is at
// its peak; at 350 ms the plain row shows again.
TEST_F(SelectionFlashTest, PulsesSixTimesOver2100Ms)
{
    flash->setFlash(&tracker, key, 1);
    EXPECT_EQ(flash->objectName(), "flash-line");
    screen->advance(Millis(175)); // v = 1/12
    EXPECT_TRUE(test::colorNear(pixel(), peak())) << pixel().name().toStdString();
    screen->advance(Millis(175)); // v = 1/6
    EXPECT_TRUE(test::colorNear(pixel(), QColor(rowColour)));
    // This brings the total to 2450 ms, past the end of the animation, so the flash has stopped
    // and leaves no tint behind.
    screen->advance(Millis(2100));
    EXPECT_FALSE(flash->isRunning());
    EXPECT_TRUE(test::colorNear(pixel(), QColor(rowColour)));
}

// The last argument of setFlash is a generation: an equal one lets the pulse continue, a new one
// starts it over, and zero starts nothing but does not cut off a running pulse.
TEST_F(SelectionFlashTest, NewGenerationRestartsZeroLetsItEnd)
{
    flash->setFlash(&tracker, key, 3);
    screen->advance(Millis(1000));
    flash->setFlash(&tracker, key, 3); // the same mark again: no restart
    screen->advance(Millis(175));
    // 1000 ms before the repeated call and 175 ms after it add up to 1175; a restart would have
    // given 175 / 2100.
    EXPECT_NEAR(*flash->value(), 1175.0 / 2100.0, 1e-9);
    flash->setFlash(&tracker, key, 4);
    screen->advance(Millis(175));
    // The peak proves the restart. Without it the pulse would stand at 1350 ms, which is 300 ms
    // into its fourth 350 ms beat and already fading.
    EXPECT_TRUE(test::colorNear(pixel(), peak()));
    flash->setFlash(&tracker, key, 0); // the mark expired: the pulse runs on
    EXPECT_TRUE(flash->isRunning());
    // 175 ms had passed since the restart, so another 2000 ms reaches 2175 and passes the end at
    // 2100.
    screen->advance(Millis(2000));
    EXPECT_FALSE(flash->isRunning());
    flash->setFlash(&tracker, key, 0);
    EXPECT_EQ(tracker.size(), 0u);
}

// The progress is kept in the tracker under the key, not in the widget. A second SelectionFlash
// with the same key and generation therefore picks up at 500 ms instead of beginning at zero.
TEST_F(SelectionFlashTest, PulseSurvivesANewWidgetForTheSameLine)
{
    flash->setFlash(&tracker, key, 7);
    screen->advance(Millis(500));
    auto *again = new SelectionFlash(new QWidget);
    screen->setContent(again);
    again->setFlash(&tracker, key, 7);
    EXPECT_NEAR(*again->value(), 500.0 / 2100.0, 1e-9);
    // Another bon's line with the same id does not share it.
    auto *other = new SelectionFlash(new QWidget);
    other->setFlash(&tracker, FlashKey{QStringLiteral("other"), QStringLiteral("line")}, 0);
    EXPECT_FALSE(other->isRunning());
    // This flash was never given a parent or put on the screen, so the test has to delete it
    // itself.
    delete other;
    // The time passed in lies 2300 ms ahead of the clock and so 2800 ms after the start of the
    // pulse. That is beyond its 2100 ms, and the entry is dropped.
    tracker.prune(screen->clock().nowMillis() + 2300);
    EXPECT_EQ(tracker.size(), 0u);
}

// The flash wraps the tile and is painted over it, so it must not take the pointer input meant for
// the row.
TEST(SelectionFlashTileTest, OverlayLetsTapsThrough)
{
    auto *tile = new BonLineTile;
    tile->setModel(modelFor(Json::object(), Presentation::defaults()));
    int rowTaps = 0;
    tile->setHandlers(LineTileHandlers{.onRowTap = [&] { ++rowTaps; }});
    SelectionFlashTracker tracker;
    auto *flash = new SelectionFlash(tile);
    Screen screen(flash, QSize(320, 40));
    flash->setFlash(&tracker, {QStringLiteral("b"), QStringLiteral("line")}, 1);
    // At 100 ms the pulse is still running, so the tap arrives while the overlay is visible.
    screen.advance(Millis(100));
    screen.tap(QPoint(150, 15));
    EXPECT_EQ(rowTaps, 1);
}

// A frame around one 20-high line, grabbed on white.
TEST(CourseCallFrameTest, RingIsThreePixelsWideAndStriped)
{
    const QColor stripe(0xFF0060C0);
    const QColor line(0xFF30C030);
    QImage image(40, 20, QImage::Format_ARGB32);
    // The image starts in the line's colour, so a pixel inside the ring that the frame touches by
    // mistake would differ from it.
    image.fill(line);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        paintCourseCallFrame(painter, QRectF(0, 0, 40, 20), stripe);
    }
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool ring = x < 3 || y < 3 || x >= 37 || y >= 17;
            // The stripes run diagonally with a period of 14: seven pixels of colour, then seven
            // of white. Down the left edge, (0, 6) is coloured, (0, 7) is white and (0, 14) is
            // coloured again.
            const QColor expected = !ring ? line : ((x + y) % 14 < 7 ? stripe : QColor(Qt::white));
            ASSERT_TRUE(pixelNear(image, QPoint(x, y), expected, 0)) << x << "," << y;
        }
    }
    // Six high: striped all over.
    QImage flat(30, 6, QImage::Format_ARGB32);
    // With a height of 6 the upper and the lower three-pixel bars meet, so nothing of this fill
    // may remain visible.
    flat.fill(line);
    {
        QPainter painter(&flat);
        paintCourseCallFrame(painter, QRectF(0, 0, 30, 6), stripe);
    }
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 30; ++x) {
            ASSERT_TRUE(pixelNear(flat, QPoint(x, y), (x + y) % 14 < 7 ? stripe : QColor(Qt::white), 0))
                << x << "," << y;
        }
    }
}

// Returns a widget without a parent; the callers pass it straight to setChildren of a frame. The
// fixed height makes the frame heights predictable.
QWidget *filledLine(QColor colour, int height)
{
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    w->setFixedHeight(height);
    return w;
}

TEST(CourseCallFrameTest, FollowingFrameStartsTwoPixelsLower)
{
    const QColor stripe(0xFF0060C0);
    auto *board = new QWidget;
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // Without spacing in the layout, a gap between the frames can only come from the second frame
    // itself.
    column->setSpacing(0);
    auto *first = new CourseCallFrame;
    first->setColor(stripe);
    first->setChildren({filledLine(Qt::yellow, 20)});
    auto *second = new CourseCallFrame;
    second->setColor(stripe);
    second->setFollowsFrame(true);
    second->setChildren({filledLine(Qt::yellow, 20), filledLine(Qt::green, 20)});
    column->addWidget(first);
    column->addWidget(second);
    // The stretch takes up the rest of the 100 px board, so the frames keep their own heights.
    column->addStretch();
    Screen screen(board, QSize(60, 100));
    const QImage image = screen.grab(QStringLiteral("course_call_frames"));
    EXPECT_EQ(second->geometry().top(), 20);
    // Two pixels of gap plus two lines of 20. The ring adds no height, because it is drawn within
    // the area of the lines.
    EXPECT_EQ(second->height(), 42);
    // The first frame's bottom bar, the 2-px gap, the second frame's top bar.
    EXPECT_TRUE(pixelNear(image, QPoint(0, 19), (0 + 19) % 14 < 7 ? stripe : QColor(Qt::white), 0));
    const QColor canvas = image.pixelColor(30, 21);
    EXPECT_FALSE(test::colorNear(canvas, stripe));
    EXPECT_EQ(image.pixelColor(30, 20), image.pixelColor(30, 21)); // gap rows look alike
    // The stripes are counted from the top of the frame's own ring, here y = 22, not from the
    // board. At (2, 22) that gives 2 and so the stripe colour; counted from the board it would be
    // 24 % 14 = 10 and white.
    EXPECT_TRUE(pixelNear(image, QPoint(2, 22), (2 + 0) % 14 < 7 ? stripe : QColor(Qt::white), 0));
    // The line inside sits 3 px in from either side.
    EXPECT_EQ(second->children().front()->geometry(), QRect(3, 2, 54, 20));
    EXPECT_TRUE(pixelNear(image, QPoint(30, 30), QColor(Qt::yellow), 0));
}

TEST(CourseCallFrameTest, SameColourDoesNotRepaint)
{
    auto *frame = new CourseCallFrame;
    frame->setColor(Qt::blue);
    frame->setChildren({filledLine(Qt::yellow, 20)});
    Screen screen(frame, QSize(60, 20));
    screen.grab(QStringLiteral("course_call_frame_once"));
    // The count is read after a first grab, so that the initial painting is already included and
    // only repaints caused by setColor can raise it.
    const int painted = frame->paintCount();
    frame->setColor(Qt::blue);
    screen.settle();
    EXPECT_EQ(frame->paintCount(), painted);
    frame->setColor(Qt::red);
    screen.grab(QStringLiteral("course_call_frame_red"));
    EXPECT_GT(frame->paintCount(), painted);
}

// The rightmost column in the rows that holds ink darker than the box.
int rightmostInk(const QImage &image, int top, int bottom)
{
    // Columns are scanned from the right edge inwards, so the first hit is the answer. The row at
    // bottom is not included.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            // The range keeps reddish, medium-bright pixels: the red limits leave out both
            // near-white and very dark ones, the green limit pale ones.
            if (c.red() < 230 && c.red() > 120 && c.green() < 140) {
                return x;
            }
        }
    }
    // No column matched. The caller asserts that the title gave a real column, so that the
    // comparison does not rest on two misses.
    return -1;
}

TEST(CourseCallBadgeTest, TimeTextStandsRightAlignedUnderAbruf)
{
    auto *board = new QWidget;
    auto *alone = new CourseCallBadge(std::nullopt, board);
    auto *timed = new CourseCallBadge(QStringLiteral("01:02:03"), board);
    // There is no layout on this board, so each badge gets its size from its own hint.
    alone->setGeometry(QRect(QPoint(10, 10), alone->sizeHint()));
    timed->setGeometry(QRect(QPoint(10, 40), timed->sizeHint()));
    Screen screen(board, QSize(120, 90));
    const QImage image = screen.grab(QStringLiteral("course_call_badges"));
    EXPECT_GT(timed->height(), alone->height());
    EXPECT_GT(timed->width(), alone->width());
    const QRect t = timed->geometry();
    // The middle of the badge separates the title above from the time below.
    const int half = t.top() + t.height() / 2;
    // The copy leaves out a 2 px edge at the top and sides, so rows in it are 2 less than rows in
    // the badge. Both searches use the same cut, which makes their column numbers directly
    // comparable.
    const int titleRight = rightmostInk(image.copy(t.adjusted(2, 2, -2, 0)), 0, half - t.top() - 2);
    const int timeRight = rightmostInk(image.copy(t.adjusted(2, 2, -2, 0)), half - t.top(), t.height() - 4);
    ASSERT_GE(titleRight, 0);
    EXPECT_NEAR(titleRight, timeRight, 1);
    EXPECT_EQ(alone->accessibleName(), "Abruf");
}

// Many kinds of line, one under the other, for review.
TEST(BonLineTileTest, RowsForReview)
{
    // The optional displays are switched on together, so that one picture shows prices, markers,
    // timers and the highlighted courses.
    const Presentation p = presentationOf({{"ShowPrices", true},
                                           {"ShowPreparationMarker", true},
                                           {"ShowCourseCallTimer", true},
                                           {"ShowCourseCompletionTimer", true},
                                           {"HighlightCoursesTwoAndThreePink", true}});
    // Each entry shows a different state or an extreme: called and finished headers, a partial
    // selection, a side dish, combos, and text with markup, line breaks, right-to-left letters and
    // a huge quantity. The second entry is looked up by index below, so its place in the list
    // matters.
    const std::vector<LineTileModel> models = {
        modelFor({{"IsCourseHeader", true}, {"Description", "2. Gang"}, {"Course", 2}, {"IsCourseCalled", true},
                  {"CourseCalledAt", "2026-12-19T11:50:00Z"}},
                 p, [](LineTileInputs &in) { in.actions.toggleCollapse = true; }),
        modelFor({{"Quantity", 3}, {"SelectedQuantity", 2}, {"Description", "Schnitzel Wiener Art"}, {"Price", 14.5}},
                 p),
        modelFor({{"Quantity", 1}, {"Description", "Pommes"}, {"IsSideDish", true}}, p),
        modelFor({{"Quantity", 2}, {"Description", "Salat"}, {"Course", 2}, {"IsInPreparation", true},
                  {"InfoText", "ohne Zwiebeln"}},
                 p),
        modelFor({{"Description", "Menü"}}, p, [](LineTileInputs &in) { in.actions.toggleCombo = true; }),
        modelFor({{"IsCombo", true}, {"Description", "Suppe"}}, p),
        modelFor({{"Status", "fertig"}, {"Description", "Bier"}}, p),
        modelFor({{"ArticleNumber", 9999}, {"Course", 0}, {"Description", "Tisch am Fenster"}}, p),
        modelFor({{"Description", "<b>Markup</b>\tTab\nZeile – עברית 🍕 " + std::string(300, 'x')},
                  {"Quantity", 1e15}},
                 p),
        modelFor({{"IsCourseHeader", true}, {"Description", "Hauptgang mit sehr langem Namen der nicht passt"},
                  {"Status", "fertig"}, {"CompletedAt", "2026-12-19T11:55:00Z"}},
                 p),
    };
    auto *board = new QWidget;
    auto *column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<BonLineTile *> tiles;
    for (const auto &m : models) {
        auto *tile = new BonLineTile;
        tile->setModel(m);
        column->addWidget(tile);
        tiles.push_back(tile);
    }
    // The leftover height goes to the stretch and not to the tiles.
    column->addStretch();
    Screen screen(board, QSize(340, 620), buildOrventoThemeData(p));
    const QImage image = screen.grab(QStringLiteral("bon_line_tiles"));
    for (BonLineTile *tile : tiles) {
        EXPECT_GE(tile->height(), 30) << tile->objectName().toStdString();
    }
    // Each row is filled with its background.
    const QRect second = screen.geometryOf(tiles[1]);
    // The sample lies one pixel below the row's top edge, where the background and not a letter is
    // expected.
    EXPECT_TRUE(pixelNear(image, QPoint(second.left() + 205, second.top() + 1), tiles[1]->model().background));
}

TEST(BonLineTileTest, KeepsItsChildrenAcrossModelsAndReactsOnlyWhenInteractive)
{
    const Presentation p = Presentation::defaults();
    auto *tile = new BonLineTile;
    int rowTaps = 0;
    int completes = 0;
    // Designated initialisers must follow the order of the fields, so onComplete has to come
    // before onRowTap. The handlers are set once and stay in force through the later models.
    tile->setHandlers(LineTileHandlers{.onComplete = [&] { ++completes; }, .onRowTap = [&] { ++rowTaps; }});
    tile->setModel(modelFor({{"Id", "a"}, {"Quantity", 3}}, p));
    Screen screen(tile, QSize(320, 40));
    QuantityBadge *badge = tile->badge();
    ASSERT_TRUE(badge);
    tile->setModel(modelFor({{"Id", "a"}, {"Quantity", 3}, {"SelectedQuantity", 1}}, p));
    // The badge is updated in place. The same pointer after a new model means that a gesture or
    // focus on the child is not lost when data arrives.
    EXPECT_EQ(tile->badge(), badge);
    EXPECT_EQ(badge->model().text, "1/3");
    const int changes = tile->modelChanges();
    tile->setModel(modelFor({{"Id", "a"}, {"Quantity", 3}, {"SelectedQuantity", 1}}, p));
    // A model equal to the current one is not counted as a change.
    EXPECT_EQ(tile->modelChanges(), changes);

    screen.tap(QPoint(160, 15));
    EXPECT_EQ(rowTaps, 1);
    ASSERT_TRUE(tile->completeButton());
    screen.tap(tile->completeButton());
    // The button keeps its tap to itself: the row count is still 1 at the end of the test.
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(tile->completeButton()->accessibleName(), "Artikel fertig");

    // A finished line does not react to taps.
    tile->setModel(modelFor({{"Id", "a"}, {"Status", "fertig"}}, p));
    screen.settle();
    screen.tap(QPoint(160, 15));
    EXPECT_EQ(rowTaps, 1);
}

TEST(BonLineTileTest, InfoButtonOpensThePopupBelowIt)
{
    Screen screen(new QWidget, QSize(480, 320));
    // The popup opens in the modal layer of a WindowFrame. The frame needs the screen's scheduler,
    // so the screen starts with a placeholder that is then replaced.
    auto *frame2 = new WindowFrame(screen.scheduler());
    screen.setContent(frame2);
    auto *tile = new BonLineTile;
    tile->setModel(modelFor({{"Description", "Kuchen"}, {"InfoText", "  enthält Nüsse  "}}, Presentation::defaults()));
    frame2->navigator().setRoot(tile);
    screen.settle();
    ASSERT_TRUE(tile->infoButton());
    EXPECT_EQ(tile->infoButton()->accessibleName(), "Artikelinfo");
    screen.tap(tile->infoButton());
    // The popup gets 400 ms to open before its geometry is measured.
    screen.advance(Millis(400));
    ASSERT_EQ(frame2->modals().entryCount(), 1);
    const QRect popup = frame2->modals().contentGeometry(frame2->modals().topContent());
    const QRect button = screen.geometryOf(tile->infoButton());
    EXPECT_GE(popup.top(), button.bottom());
    EXPECT_GE(popup.width(), 240);
    EXPECT_LE(popup.width(), 360);
    screen.grab(QStringLiteral("bon_line_tile_info"));
    // The popup closes with its owner.
    frame2->navigator().setRoot(new QWidget);
    screen.advance(Millis(400));
    // Nothing here dismisses the popup directly; taking the tile out of the navigator is enough.
    EXPECT_EQ(frame2->modals().entryCount(), 0);
}


// A board that scrolls sideways, holding one tile.
TEST(BonLineTileTest, SidewaysDragsOnButtonsStayWithTheButtons)
{
    auto *board = new QWidget;
    int boardDrags = 0;
    GestureDetector::on(board).horizontalDrag.onStart = [&](const DragDetails &) { ++boardDrags; };
    auto *tile = new BonLineTile(board);
    int completes = 0;
    tile->setHandlers(LineTileHandlers{.onComplete = [&] { ++completes; }});
    // The info text is what gives this tile its second button.
    tile->setModel(modelFor({{"InfoText", "scharf"}}, Presentation::defaults()));
    tile->setGeometry(0, 0, 320, tile->heightForWidth(320));
    Screen screen(board, QSize(320, 60));
    ASSERT_TRUE(tile->completeButton() && tile->infoButton());
    for (QWidget *button : {static_cast<QWidget *>(tile->completeButton()), static_cast<QWidget *>(tile->infoButton())}) {
        const QPoint from = screen.centerOf(button);
        screen.drag(from, from + QPoint(-60, 0), 8, PointerKind::mouse);
    }
    // A drag of 60 px that starts on a button neither scrolls the board nor ends as a click.
    EXPECT_EQ(boardDrags, 0);
    EXPECT_EQ(completes, 0);
    // The counter-check: the same kind of drag on the plain part of the row does reach the board,
    // so the zero above is due to the buttons.
    screen.drag(QPoint(200, 15), QPoint(120, 15), 8, PointerKind::mouse);
    EXPECT_EQ(boardDrags, 1);
}

// The description combines markup, a tab, a direction override, a null character and 10,000
// letters without a space to break at.
TEST(BonLineTileTest, HostileTextKeepsTheRowWhole)
{
    QString text = QStringLiteral("<i>kursiv</i>\t\u202Eabc\u202C");
    text += QChar(0);
    text += QString(10000, QLatin1Char('w'));
    auto *tile = new BonLineTile;
    tile->setModel(modelFor({{"Description", text.toStdString()}, {"Quantity", -0.0}}, Presentation::defaults()));
    Screen screen(tile, QSize(320, 200));
    const int height = tile->heightForWidth(320);
    // The row may grow with its text, but its height has to stay within sane bounds.
    EXPECT_GT(height, 30);
    EXPECT_LT(height, 100000);
    // Negative zero must be shown without its sign.
    EXPECT_EQ(tile->badge()->model().text, "0");
    // The description stays inside the row, left of its buttons.
    EXPECT_LE(tile->descriptionRect().right(), screen.geometryOf(tile->completeButton()).left());
    screen.grab(QStringLiteral("bon_line_tile_hostile"));
}

} // namespace
} // namespace orvento
