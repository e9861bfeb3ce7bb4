/*
 * Builds small widget trees of buttons, rings, chips and labels, shows them on a test Screen, and
 * checks painted pixels, sizes, accessibility data and gesture results. A test normally creates a
 * board, adds children to it, and only then hands the board to a Screen with a window size. From
 * there it grabs images, sends taps and presses, or swaps the theme through that Screen. Expected
 * colours come from the production colour functions or from literal values, and the places to
 * sample come from the widgets' geometry. Animations move only as far as the test advances the
 * time, so a ripple check has to advance before it grabs.
 */
#include "presentation/widgets/chrome.h"

#include "presentation/view/text_painting.h"

#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QAccessible>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::blend;
using test::pixelNear;
using test::Screen;

// Background expected around the widgets under the default theme. Checks against it use tolerance
// 0, because a plain area has no antialiasing to allow for.
const QColor canvas(0xFFE1E6EC);

// Keeps the inputs of one button next to the button itself, so the checking loop can work out the
// expected colours again without reading them back from the widget.
struct Variant {
    ChromeEmphasis emphasis;
    bool selected;
    bool enabled;
    // Not owned here: the board is the button's Qt parent and deletes it.
    ChromeButton *button = nullptr;
};

// Every look, selected or not, reacting or not, side by side on the canvas.
class ChromeMatrix : public ::testing::Test {
protected:
    // Shared by the button sizes and the grid steps. The window size in the test is a literal, so
    // a change here needs a matching change there.
    static constexpr int width = 120;
    static constexpr int height = 44;

    // Has to run before the Screen is created, since it makes the board that the Screen shows. It
    // fills variants_ in the same pass, one entry for each button.
    void build()
    {
        board_ = new QWidget;
        int row = 0;
        for (ChromeEmphasis emphasis : {ChromeEmphasis::filled, ChromeEmphasis::success, ChromeEmphasis::danger,
                                        ChromeEmphasis::accent, ChromeEmphasis::outline, ChromeEmphasis::flat}) {
            int column = 0;
            // The two inner loops give four columns: unselected with an action, unselected
            // without, selected with an action, selected without.
            for (bool selected : {false, true}) {
                for (bool enabled : {true, false}) {
                    auto *button = new ChromeButton(board_);
                    button->setLabel(QStringLiteral("HH"));
                    button->setFontSize(20);
                    button->setEmphasis(emphasis);
                    button->setSelected(selected);
                    button->setButtonWidth(width);
                    button->setButtonHeight(height);
                    button->setTextAlign(Qt::AlignCenter);
                    // "Enabled" means having a tap action here. The other half of the buttons get
                    // none, and setEnabled() is not used at all.
                    if (enabled) {
                        button->setOnTap([] {});
                    }
                    // Leaves a 10 px gap on every side. Column 3 starts at 10 + 3 * 130 = 400 and
                    // row 5 at 10 + 5 * 54 = 280, so the last button ends at 520 x 324.
                    button->move(10 + column * (width + 10), 10 + row * (height + 10));
                    variants_.push_back({emphasis, selected, enabled, button});
                    ++column;
                }
            }
            ++row;
        }
    }

    QWidget *board_ = nullptr;
    std::vector<Variant> variants_;
};

// Recomputes the colours of each variant and compares four places: inside the fill, on the top
// edge, just outside, and in the caption.
TEST_F(ChromeMatrix, FillOutlineOpacityAndCaptionFollowTheLook)
{
    build();
    // Four columns need 4 * 130 + 10 = 530 px and six rows need 6 * 54 + 10 = 334 px, so the whole
    // grid fits.
    Screen screen(board_, QSize(530, 340));
    const QImage image = screen.grab(QStringLiteral("chrome_button_matrix"));
    const OrventoColors colors;
    for (const Variant &v : variants_) {
        // Names the failing look in the test output, as every variant runs through the same
        // expectations.
        SCOPED_TRACE(toString(v.emphasis).toStdString() + (v.selected ? " selected" : "") +
                     (v.enabled ? "" : " disabled"));
        // The last argument stays true for variants without an action too. Their fading is applied
        // separately through the share below.
        const ChromeButtonColors expected = chromeButtonColors(colors, v.emphasis, v.selected, std::nullopt, true);
        // A button without an action is painted at 45 % strength, so its colours are mixed with
        // whatever lies behind them.
        const double share = v.enabled ? 1.0 : 0.45;
        const QRect r = screen.geometryOf(v.button);
        // Looks without a fill let the canvas show through, which then also serves as the backdrop
        // for the edge and the caption.
        const QColor fill = expected.fill ? blend(*expected.fill, canvas, share) : canvas;
        // Inside the side padding, at mid height: the fill.
        EXPECT_TRUE(pixelNear(image, QPoint(r.left() + 6, r.center().y()), fill, 3));
        // The top edge: the outline, or the fill where there is none.
        const QColor edge = expected.outline ? blend(*expected.outline, canvas, share) : fill;
        EXPECT_TRUE(pixelNear(image, QPoint(r.center().x(), r.top()), edge, 3));
        // Outside the button: the canvas.
        EXPECT_TRUE(pixelNear(image, QPoint(r.left() - 3, r.center().y()), canvas, 0));
        // The caption: the pixel nearest the caption colour in the middle is it.
        const QColor caption = blend(expected.caption, fill, share);
        // Starts above the largest possible distance, 3 * 255 = 765, so the first pixel examined
        // already replaces it.
        int best = 1000;
        // The margins of 8 and 30 px keep the outline and the rounded corners out of the search.
        // Otherwise an edge pixel could pass for the caption.
        for (int y = r.top() + 8; y < r.bottom() - 8; ++y) {
            for (int x = r.left() + 30; x < r.right() - 30; ++x) {
                const QColor c = image.pixelColor(x, y);
                best = std::min(best, std::abs(c.red() - caption.red()) + std::abs(c.green() - caption.green()) +
                                          std::abs(c.blue() - caption.blue()));
            }
        }
        // The distance adds up three channels, so 12 allows about 4 per channel. Glyph edges are
        // antialiased, and only the best pixel has to match.
        EXPECT_LE(best, 12);
    }
}

// Both buttons share a parent that counts taps, so each gesture shows whether the button took it
// or let it through.
TEST(ChromeButtonTest, WithoutActionItReactsToNothingAndLeavesTheTapToItsParent)
{
    auto *board = new QWidget;
    int parentTaps = 0;
    GestureDetector::on(board).onTap = [&](QPointF) { ++parentTaps; };
    // Created without a tap action, which is what makes it pass its taps on.
    auto *idle = new ChromeButton(board);
    idle->setLabel(QStringLiteral("Ohne"));
    idle->setGeometry(10, 10, 100, 40);
    int taps = 0;
    auto *active = new ChromeButton(QStringLiteral("Mit"), [&] { ++taps; }, board);
    active->setGeometry(10, 60, 100, 40);
    Screen screen(board, QSize(200, 120));

    EXPECT_FALSE(idle->isActionable());
    screen.tap(idle);
    EXPECT_EQ(parentTaps, 1);
    screen.longPress(idle);
    EXPECT_EQ(parentTaps, 2); // nobody takes long presses here: a long hold is a tap
    screen.tap(active);
    EXPECT_EQ(taps, 1);
    // Unchanged from before: an active button keeps its tap and the parent does not see it as
    // well.
    EXPECT_EQ(parentTaps, 2);

    // A long press goes to the button only when it has a long-press action.
    int longPresses = 0;
    // Set after the button is on screen, so the handler must take effect without rebuilding the
    // widget.
    active->setOnLongPress([&] { ++longPresses; });
    screen.longPress(active);
    EXPECT_EQ(longPresses, 1);
    // The long press must not count as a tap in addition.
    EXPECT_EQ(taps, 1);
}

// A button switched off itself looks and is announced as unavailable; one
// whose container is switched off (content under a blocking panel) keeps its
// look.
TEST(ChromeButtonTest, SwitchedOffItLooksUnavailableButNotUnderASwitchedOffContainer)
{
    auto *board = new QWidget;
    auto *group = new QWidget(board);
    group->setGeometry(0, 0, 200, 120);
    auto *own = new ChromeButton(QStringLiteral("Weiter"), [] {}, group);
    own->setGeometry(10, 10, 100, 40);
    auto *inGroup = new ChromeButton(QStringLiteral("Zurück"), [] {}, group);
    inGroup->setGeometry(10, 60, 100, 40);
    Screen screen(board, QSize(200, 120));
    const QImage before = screen.grab(QStringLiteral("chrome_button_available"));
    // The rectangles are taken once, because switching widgets on and off does not move them.
    const QRect ownRect = screen.geometryOf(own);
    const QRect groupRect = screen.geometryOf(inGroup);

    // This button still has its tap action, so being switched off must be enough to make it
    // unavailable.
    own->setEnabled(false);
    EXPECT_FALSE(own->isActionable());
    // Only the button's own area is compared, so a change elsewhere in the window cannot satisfy
    // the check.
    EXPECT_NE(screen.grab(QStringLiteral("chrome_button_switched_off")).copy(ownRect), before.copy(ownRect));
    own->setEnabled(true);
    EXPECT_TRUE(own->isActionable());

    // Qt reports children of a disabled widget as disabled too. The button therefore has to tell
    // its own switch from an inherited one, or it would fade here.
    group->setEnabled(false);
    EXPECT_TRUE(inGroup->isActionable());
    EXPECT_EQ(screen.grab(QStringLiteral("chrome_button_container_off")).copy(groupRect), before.copy(groupRect));
}

// Asks Qt's accessibility interface directly, which is where assistive tools get the role, name
// and state.
TEST(ChromeButtonTest, IsAnnouncedAsAButtonNamedByItsLabel)
{
    auto *board = new QWidget;
    auto *button = new ChromeButton(QStringLiteral("Bon fertig"), [] {}, board);
    auto *idle = new ChromeButton(board);
    idle->setLabel(QStringLiteral("Aus"));
    // The ring shows only an icon, so its accessible name is the only text that tells what it
    // does.
    auto *ring = new RingButton(Icons::check, Qt::black, QStringLiteral("Fertig"), nullptr, 44, std::nullopt, true, board);
    Screen screen(board, QSize(200, 100));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Bon fertig"));
    EXPECT_FALSE(a->state().disabled);
    QAccessibleInterface *b = QAccessible::queryAccessibleInterface(idle);
    ASSERT_TRUE(b);
    // A missing tap action is announced as disabled, although the widget itself was never switched
    // off.
    EXPECT_TRUE(b->state().disabled);
    QAccessibleInterface *r = QAccessible::queryAccessibleInterface(ring);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->role(), QAccessible::Button);
    EXPECT_EQ(r->text(QAccessible::Name), QStringLiteral("Fertig"));
    EXPECT_EQ(screen.byAccessibleName(QStringLiteral("Fertig")), ring);
}

// The natural width is the padding plus the caption, and an icon adds its own width and a gap.
// Setting a fixed width and height overrides both.
TEST(ChromeButtonTest, SizesFollowContentUnlessFixed)
{
    auto *board = new QWidget;
    auto *natural = new ChromeButton(QStringLiteral("Beenden"), [] {}, board);
    auto *withIcon = new ChromeButton(QStringLiteral("Beenden"), [] {}, board);
    withIcon->setIcon(Icons::power_settings_new);
    auto *fixed = new ChromeButton(QStringLiteral("Zurück"), [] {}, board);
    fixed->setButtonWidth(116);
    fixed->setButtonHeight(44);
    Screen screen(board, QSize(300, 100));
    // Measured in the button's own caption style, so the expectation holds whatever font the theme
    // gives.
    const double caption = measureLine(QStringLiteral("Beenden"), natural->captionStyle()).width();
    EXPECT_EQ(natural->sizeHint().width(), int(std::ceil(24 + caption)));
    // 24 is the padding, 18 the icon and 8 the gap. The sum is rounded up once: a caption 60.3 px
    // wide gives 110.3, hence 111.
    EXPECT_EQ(withIcon->sizeHint().width(), int(std::ceil(24 + 18 + 8 + caption)));
    // No setGeometry() call was made, so fixing both sizes must also resize the widget itself.
    EXPECT_EQ(fixed->size(), QSize(116, 44));
    EXPECT_EQ(fixed->sizeHint(), QSize(116, 44));
}

TEST(ChromeButtonTest, ReplacingTheThemeRepaintsInTheNewColours)
{
    auto *board = new QWidget;
    auto *button = new ChromeButton(QStringLiteral("A"), [] {}, board);
    button->setGeometry(10, 10, 100, 40);
    Screen screen(board, QSize(120, 60));
    const QImage light = screen.grab(QStringLiteral("chrome_theme_light"));
    // The middle of the button's top row: x is 10 + 100 / 2 and y is its upper edge, where the
    // outline is drawn.
    EXPECT_TRUE(pixelNear(light, QPoint(60, 10), QColor(0xFFC9D0D8), 3));
    // Replaces the theme while the button is on screen. The second grab shows whether the widget
    // took up the new colours.
    screen.setTheme(buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}})));
    const QImage dark = screen.grab(QStringLiteral("chrome_theme_dark"));
    EXPECT_TRUE(pixelNear(dark, QPoint(60, 10), QColor(0xFF5D6876), 3));
    // A point outside the button, so the background has to follow the theme too.
    EXPECT_TRUE(pixelNear(dark, QPoint(2, 2), QColor(0xFF2A3039), 0));
}

TEST(ChromeControlsTest, Gallery)
{
    // A picture for review of every control with icons, in both schemes.
    for (bool dark : {false, true}) {
        const Presentation presentation = test::presentationOf({{"IsDarkMode", dark}});
        const QColor heading = OrventoColors::fromPresentation(presentation).heading();
        // Each pass needs a board of its own, as the Screen made further down lives only until the
        // end of the loop body.
        auto *board = new QWidget;
        // Call it after the setters: it fixes the size from sizeHint(), which depends on the
        // label, icon, padding and fixed sizes set so far.
        const auto place = [](QWidget *w, int x, int y) {
            w->move(x, y);
            w->resize(w->sizeHint());
        };
        auto *a = new ChromeButton(QStringLiteral("Beenden"), [] {}, board);
        a->setIcon(Icons::power_settings_new);
        a->setButtonHeight(52);
        a->setPadding(QMarginsF(18, 0, 18, 0));
        place(a, 10, 10);
        auto *b = new ChromeButton(board);
        b->setIcon(Icons::refresh);
        b->setOnTap([] {});
        b->setButtonHeight(40);
        place(b, 160, 16);
        auto *c = new ChromeButton(QStringLiteral("Filter"), [] {}, board);
        c->setIcon(Icons::filter_alt_outlined);
        c->setEmphasis(ChromeEmphasis::flat);
        c->setButtonHeight(40);
        place(c, 220, 16);
        auto *d = new ChromeButton(QStringLiteral("Server &\nArbeitsstation"), [] {}, board);
        d->setEmphasis(ChromeEmphasis::danger);
        d->setButtonHeight(60);
        d->setTextAlign(Qt::AlignCenter);
        place(d, 330, 6);
        // Covers x from 10 to 159, and the chip beside it starts at 170. The strip checked for
        // overflowing text lies in that gap.
        auto *e = new ChromeButton(QStringLiteral("Ein sehr langer Text, der nicht passt"), [] {}, board);
        e->setButtonWidth(150);
        e->setButtonHeight(40);
        e->setMaxLines(1);
        place(e, 10, 80);
        auto *chip = new StatusChip(QStringLiteral("Küchenstopp"), QColor(0xFF19A053), [] {}, std::nullopt, 40, board);
        place(chip, 170, 80);
        // Created without a parent, so setParent() has to follow. It makes the ring visible with
        // the board and hands over its ownership.
        auto *ring1 = new RingButton(Icons::check, QColor(0xFF19A053), QStringLiteral("Bon fertig"), [] {}, 44);
        ring1->setParent(board);
        place(ring1, 320, 78);
        // A caller without a colour of its own takes the scheme's heading colour.
        auto *ring2 = new RingButton(Icons::print_disabled_outlined, heading,
                                     QStringLiteral("Bon ohne Ausdruck fertigstellen"), nullptr, 38);
        ring2->setParent(board);
        place(ring2, 376, 81);
        auto *label = new SectionLabel(QStringLiteral("Filter"), board);
        label->setGeometry(10, 140, 120, 20);
        auto *selected = new ChromeButton(QStringLiteral("Tisch"), [] {}, board);
        selected->setSelected(true);
        selected->setButtonHeight(40);
        place(selected, 140, 132);
        Screen screen(board, QSize(460, 190), buildOrventoThemeData(presentation));
        const QImage image = screen.grab(dark ? QStringLiteral("chrome_gallery_dark") : QStringLiteral("chrome_gallery_light"));
        // The ring of the 44 button is 2 px wide at its left edge, in its colour at 92 %.
        const QColor background = dark ? QColor(0xFF2A3039) : canvas;
        const QRect ring = screen.geometryOf(ring1);
        EXPECT_TRUE(pixelNear(image, QPoint(ring.left() + 1, ring.center().y()), blend(QColor(0xFF19A053), background, 0.92), 12));
        // The faded 38 ring still stands out from the background in both schemes.
        const QRect faded = screen.geometryOf(ring2);
        int strongest = 0;
        // Takes the strongest difference in any one channel over the first four columns, so the
        // check does not depend on which column the thin line falls in.
        for (int x = faded.left(); x < faded.left() + 4; ++x) {
            const QColor at = image.pixelColor(x, faded.center().y());
            strongest = std::max({strongest, std::abs(at.red() - background.red()),
                                  std::abs(at.green() - background.green()), std::abs(at.blue() - background.blue())});
        }
        EXPECT_GE(strongest, 50) << (dark ? "dark" : "light");
        // A caption too long for its width ends in an ellipsis, inside the button.
        const QRect cut = screen.geometryOf(e);
        // Checks every row of the button's height two pixels past its right edge, since
        // overflowing glyphs may touch only a few rows.
        for (int y = cut.top(); y <= cut.bottom(); ++y) {
            EXPECT_TRUE(pixelNear(image, QPoint(cut.right() + 2, y), background, 0));
        }
    }
}

TEST(ChromeButtonTest, PressShowsARippleThatFades)
{
    auto *board = new QWidget;
    auto *button = new ChromeButton(QStringLiteral("A"), [] {}, board);
    button->setEmphasis(ChromeEmphasis::filled);
    button->setGeometry(10, 10, 200, 60);
    Screen screen(board, QSize(220, 80));
    const QPoint inside(30, 40);
    screen.press(inside);
    // Lets the ripple grow before the grab, as nothing moves unless the clock is advanced.
    screen.advance(Millis(300));
    const QImage pressed = screen.grab(QStringLiteral("chrome_ripple_pressed"));
    const QColor blue(0xFF06417E);
    // While pressed, the fill at the touched point must differ visibly from its resting colour.
    EXPECT_FALSE(pixelNear(pressed, inside, blue, 6));
    // The ripple stays inside the rounded shape.
    EXPECT_TRUE(pixelNear(pressed, QPoint(5, 40), canvas, 0));
    screen.release();
    screen.advance(Millis(300));
    const QImage after = screen.grab(QStringLiteral("chrome_ripple_after"));
    EXPECT_TRUE(pixelNear(after, inside, blue, 2));
    // The clock must stop once the fade is over, or an idle button would keep asking for frames.
    EXPECT_FALSE(screen.clock().isTicking());
}

// However a press ends, its mark is gone once the fade has run.
struct PressEnd {
    // Also used as the test name suffix, so it must be unique and made of letters, digits and
    // underscores only.
    const char *name;
    // Does the whole gesture, from press to its end. The test body itself sends no input.
    std::function<void(Screen &, ChromeButton *, QPoint)> run;
};

// Empty on purpose: it only ties the parameter type to the test.
class ChromeButtonPressEndTest : public ::testing::TestWithParam<PressEnd> {};

TEST_P(ChromeButtonPressEndTest, LeavesNoMark)
{
    auto *board = new QWidget;
    auto *button = new ChromeButton(QStringLiteral("A"), [] {}, board);
    button->setEmphasis(ChromeEmphasis::filled);
    button->setGeometry(10, 10, 200, 60);
    // Lies where the slid_away drag ends: from (30, 40) down by 100 to (30, 140), inside the rows
    // 90 to 149.
    auto *other = new ChromeButton(QStringLiteral("B"), [] {}, board);
    other->setGeometry(10, 90, 200, 60);
    Screen screen(board, QSize(220, 160));
    const QPoint inside(30, 40);
    GetParam().run(screen, button, inside);
    screen.advance(Millis(300));
    // One of the endings leaves the button hidden, and without this the grab would show the bare
    // canvas. For the others it changes nothing.
    button->show();
    const QImage after = screen.grab(QStringLiteral("chrome_press_end_") + QString::fromUtf8(GetParam().name));
    EXPECT_TRUE(pixelNear(after, inside, QColor(0xFF06417E), 2));
    EXPECT_FALSE(screen.clock().isTicking());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ChromeButtonPressEndTest,
    ::testing::Values(
        PressEnd{"tap", [](Screen &s, ChromeButton *, QPoint at) { s.tap(at); }},
        PressEnd{"mouse_tap", [](Screen &s, ChromeButton *, QPoint at) { s.tap(at, PointerKind::mouse); }},
        PressEnd{"long_press", [](Screen &s, ChromeButton *, QPoint at) { s.hold(at, Millis(800)); }},
        PressEnd{"cancelled_touch",
                 [](Screen &s, ChromeButton *, QPoint at) {
                     // No release follows: the cancelled touch is the only end this press gets.
                     s.press(at);
                     s.cancelTouch();
                 }},
        PressEnd{"slid_away", [](Screen &s, ChromeButton *, QPoint at) { s.drag(at, at + QPoint(0, 100)); }},
        PressEnd{"disabled_while_pressed",
                 [](Screen &s, ChromeButton *b, QPoint at) {
                     // Removing the action ends the press on the button's side. The new action is
                     // set before the release, so the button is active again when the pointer
                     // lifts.
                     s.press(at);
                     b->setOnTap({});
                     b->setOnTap([] {});
                     s.release();
                 }},
        PressEnd{"hidden_while_pressed",
                 [](Screen &s, ChromeButton *b, QPoint at) {
                     // The release comes when the button can no longer receive it, so hiding must
                     // clear the mark.
                     s.press(at);
                     b->hide();
                     s.release();
                 }},
        PressEnd{"hidden_and_shown_while_pressed",
                 [](Screen &s, ChromeButton *b, QPoint at) {
                     // The button is back before the release, so a ripple that only paused while
                     // hidden would be seen again.
                     s.press(at);
                     b->hide();
                     s.advance(Millis(50));
                     b->show();
                     s.advance(Millis(50));
                     s.release();
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace orvento

namespace orvento {
namespace {

// Passes a family name of 2^20 characters and huge sizes through the theme and the button. The
// painting itself is the main check, so the grabbed image is not compared.
TEST(ChromeButtonTest, AbsurdPresentationsPaintWithoutTrouble)
{
    const Json absurd = {{"FontFamily", std::string(1 << 20, 'x')}, {"FontSize", 1e300}, {"IsDarkMode", true}};
    auto *board = new QWidget;
    auto *button = new ChromeButton(QStringLiteral("Bon fertig"), [] {}, board);
    // 1e300 fits a double but no int, so the size has to be limited before it becomes a pixel
    // size.
    button->setFontSize(1e300);
    button->setGeometry(0, 0, 200, 60);
    test::Screen screen(board, QSize(200, 60), buildOrventoThemeData(test::presentationOf(absurd)));
    screen.grab(QStringLiteral("chrome_absurd_presentation"));
    EXPECT_LE(button->captionStyle().pixelSize(), 400);
}

} // namespace
} // namespace orvento
