/*
 * Renders the board's status banner, its cover for an inactive backend and its lock screen on a
 * test screen, then checks pixels, geometry and reactions to input. The screen's clock is advanced
 * by hand, so colour changes and the three-second confirmation window are tested at exact moments.
 * The shield test sends the same inputs twice, with the cover shown and hidden, so silence in the
 * first pass is known to come from the cover. The lock screen does not arm itself: its callbacks,
 * supplied by the fixture, set the flag.
 */
#include "presentation/screens/board/board_overlays.h"

#include "presentation/view/assets.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/gestures.h"
#include "support/screen/screen.h"

#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::pixelNear;
using test::Screen;

// Fixes everything except the phase and the time since which it has lasted, the two inputs that
// the banner test varies.
SyncStatus statusOf(SyncPhase phase, std::optional<DateTime> since = std::nullopt)
{
    return SyncStatus(phase, QStringLiteral("Verbindung zum Server verloren"), std::nullopt, std::nullopt,
                      std::nullopt, since, QStringLiteral("http"), false, false);
}

// A fixed "now" handed to bannerOf(), so the twelve seconds of lost connection do not depend on
// the real clock.
const DateTime tickTime = DateTime::local(2026, 3, 5, 12, 0, 0);

TEST(StatusBannerTest, AlertAndNoticeLooks)
{
    Screen screen(nullptr, QSize(900, 36));
    auto *banner = new StatusBanner();
    screen.setContent(banner);
    // The result is dereferenced unchecked, as both phases used in this test are ones that give a
    // banner.
    banner->setLook(*board_screen::bannerOf(statusOf(SyncPhase::disconnected, tickTime.addSecs(-12)), tickTime));
    screen.settle();
    QImage image = screen.grab(QStringLiteral("status_banner_alert"));
    EXPECT_TRUE(pixelNear(image, QPoint(450, 2), QColor(0xFF1919)));
    // The second text ends inside the 12-px padding at the right.
    ASSERT_EQ(banner->width(), 900);
    ASSERT_EQ(image.width(), 900);
    // Scans the last 8 columns, which lie within the 12 px padding, over the full height. Text
    // running too far right would leave pixels far from the background; the tolerance of 40 lets
    // small deviations pass.
    for (int x = 900 - 8; x < 900; ++x) {
        for (int y = 0; y < 36; ++y) {
            ASSERT_TRUE(pixelNear(image, QPoint(x, y), QColor(0xFF1919), 40)) << x << "," << y;
        }
    }

    banner->setLook(*board_screen::bannerOf(statusOf(SyncPhase::connecting), tickTime));
    // Halfway through the 200 ms change, where the colour must match neither end. The further 150
    // ms make 250, which is past the end, so the final colour can be compared.
    screen.advance(Millis(100));
    const QColor between = banner->currentBackground();
    EXPECT_FALSE(test::colorNear(between, QColor(0xFF1919), 10)) << "the change runs over 200 ms";
    EXPECT_FALSE(test::colorNear(between, QColor(0xEFEF37), 10));
    screen.advance(Millis(150));
    image = screen.grab(QStringLiteral("status_banner_notice"));
    EXPECT_TRUE(pixelNear(image, QPoint(450, 2), QColor(0xEFEF37)));
}

TEST(BackendInactiveCoverTest, OffersRetryAndChangeServer)
{
    int retries = 0;
    int changes = 0;
    Screen screen(nullptr, QSize(1280, 800));
    auto *cover = new BackendInactiveCover([&] { ++retries; }, [&] { ++changes; });
    screen.setContent(cover);
    screen.settle();
    const QImage image = screen.grab(QStringLiteral("backend_inactive_cover"));
    EXPECT_TRUE(pixelNear(image, QPoint(5, 5), QColor(0x2D, 0x33, 0x3C), 8));
    screen.tap(cover->retryButton());
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(changes, 0);
    screen.tap(cover->changeServerButton());
    EXPECT_EQ(changes, 1);
    // The buttons stand side by side, 8 apart, centred.
    const QRect retry = screen.geometryOf(cover->retryButton());
    const QRect change = screen.geometryOf(cover->changeServerButton());
    // QRect::right() is the last pixel inside, one less than left plus width. With right at 635
    // and the next left at 644, the gap is 644 - 635 - 1 = 8.
    EXPECT_EQ(change.left() - retry.right() - 1, 8);
    // 640 is half of the 1280 px screen. The tolerance of 2 absorbs rounding and the inclusive
    // right edge.
    EXPECT_NEAR((retry.left() + change.right()) / 2.0, 640, 2);
}

// What lies beneath a cover: it notes every input that reaches it.
class Beneath : public QWidget {
public:
    // Gestures are noted through the detector and raw presses and wheel turns through the
    // overrides below, so input that leaks through is seen even if it never grows into a full
    // gesture.
    Beneath()
    {
        auto &detector = GestureDetector::on(this);
        detector.onTap = [this](QPointF) { inputs << QStringLiteral("tap"); };
        detector.onLongPress = [this](QPointF) { inputs << QStringLiteral("long press"); };
        detector.horizontalDrag.onStart = [this](const DragDetails &) { inputs << QStringLiteral("horizontal drag"); };
        detector.verticalDrag.onStart = [this](const DragDetails &) { inputs << QStringLiteral("vertical drag"); };
    }
    QStringList inputs;

protected:
    void mousePressEvent(QMouseEvent *) override { inputs << QStringLiteral("press"); }
    void wheelEvent(QWheelEvent *) override { inputs << QStringLiteral("wheel"); }
};

TEST(InputShieldTest, NothingBeneathACoverOrTheLockScreenReacts)
{
    struct Shield {
        const char *name;
        // Takes the parent so that the shield becomes a child of the widget it covers, which is
        // also where an unhandled wheel event goes next.
        std::function<QWidget *(Screen &, QWidget *parent)> make;
    };
    const std::vector<Shield> shields{
        {"backend inactive cover", [](Screen &, QWidget *parent) { return new BackendInactiveCover({}, {}, parent); }},
        {"lock screen",
         [](Screen &screen, QWidget *parent) { return new LockScreen(screen.scheduler(), LockScreen::Actions{}, parent); }},
    };
    struct Input {
        const char *name;
        // The widget passed in is the one the input is aimed at: the shield in the first pass, the
        // widget beneath in the second. The pointer inputs ignore it and go by screen position.
        std::function<void(Screen &, QWidget *shield)> act;
    };
    // On an empty spot of the shield, away from its buttons.
    const QPoint spot(40, 40);
    const std::vector<Input> inputs{
        {"tap", [spot](Screen &screen, QWidget *) { screen.tap(spot); }},
        {"mouse click", [spot](Screen &screen, QWidget *) { screen.tap(spot, PointerKind::mouse); }},
        {"long press", [spot](Screen &screen, QWidget *) { screen.hold(spot, GestureArena::longPressDelay * 2); }},
        {"vertical drag", [spot](Screen &screen, QWidget *) { screen.drag(spot, spot + QPoint(0, 300)); }},
        {"horizontal drag", [spot](Screen &screen, QWidget *) { screen.drag(spot, spot + QPoint(300, 0)); }},
        {"wheel", [spot](Screen &, QWidget *target) {
             // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user.
             QWheelEvent wheel(QPointF(spot), target->mapToGlobal(QPointF(spot)), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             // Ignored from the outset, so isAccepted() afterwards tells whether the target itself
             // took the turn.
             wheel.ignore();
             QApplication::sendEvent(target, &wheel);
             // A turn of a real wheel that the widget leaves goes on to its
             // parent; one sent by hand does not, so the test passes it on.
             if (!wheel.isAccepted() && target->parentWidget()) {
                 QApplication::sendEvent(target->parentWidget(), &wheel);
             }
         }},
    };
    Assets::setRoot(QString::fromLocal8Bit(qgetenv("ORVENTO_TEST_BINARY_DIR")) + QStringLiteral("/bin/data/app_assets"));
    for (const Shield &shield : shields) {
        SCOPED_TRACE(shield.name);
        Screen screen(nullptr, QSize(1280, 800));
        auto *beneath = new Beneath;
        QWidget *cover = shield.make(screen, beneath);
        screen.setContent(beneath);
        // The cover is sized from beneath's rectangle, so this comes after setContent() has put
        // beneath on the screen.
        cover->setGeometry(beneath->rect());
        cover->show();
        screen.settle();
        // Makes sure that the spot belongs to the shield itself and not to one of its children.
        // Otherwise the inputs would test a button and not the empty surface.
        ASSERT_EQ(QApplication::widgetAt(screen.content()->mapToGlobal(spot)), cover);
        for (const Input &input : inputs) {
            SCOPED_TRACE(input.name);
            input.act(screen, cover);
            screen.settle();
            EXPECT_TRUE(beneath->inputs.isEmpty()) << beneath->inputs.join(QStringLiteral(", ")).toStdString();
            // Cleared after each input, so one leak is reported under its own name and does not
            // fail the inputs after it.
            beneath->inputs.clear();
        }
        // Without the shield each of them reaches what lies beneath.
        cover->hide();
        screen.settle();
        for (const Input &input : inputs) {
            SCOPED_TRACE(input.name);
            input.act(screen, beneath);
            screen.settle();
            // The counter-check: an input that did nothing even here would have made the first
            // pass succeed without proving anything.
            EXPECT_FALSE(beneath->inputs.isEmpty());
            beneath->inputs.clear();
        }
    }
    // The asset root is static and outlives this test, so it is set back for the tests that
    // follow.
    Assets::setRoot(QString());
}

// The lock screen driven as the board drives it: the actions flip the armed
// flag and hand it back.
class LockScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Assets::setRoot(QString::fromLocal8Bit(qgetenv("ORVENTO_TEST_BINARY_DIR")) + QStringLiteral("/bin/data/app_assets"));
        screen = std::make_unique<Screen>(nullptr, QSize(1280, 800));
        LockScreen::Actions actions;
        // The callbacks capture the fixture and read lock when they run, so they can be set up
        // before the lock screen exists. Each one sets the flag before logging, as the widget just
        // reports the event and leaves the state to its owner.
        actions.onArm = [this] {
            lock->setArmed(true);
            log << QStringLiteral("arm");
        };
        actions.onConfirm = [this] {
            lock->setArmed(false);
            log << QStringLiteral("confirm");
        };
        actions.onExpire = [this] {
            lock->setArmed(false);
            log << QStringLiteral("expire");
        };
        lock = new LockScreen(screen->scheduler(), actions);
        screen->setContent(lock);
        screen->settle();
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse, so the widgets are gone before the asset root is reset.
        screen.reset();
        Assets::setRoot(QString());
    }

    std::unique_ptr<Screen> screen;
    // Points to the widget handed to screen as its content. It is not deleted here and must not be
    // used once screen has been reset.
    LockScreen *lock = nullptr;
    QStringList log;
};

TEST_F(LockScreenTest, ConfirmWithinThreeSecondsUnlocks)
{
    EXPECT_FALSE(lock->confirmButton()->isVisible());
    screen->tap(lock->unlockButton());
    EXPECT_TRUE(lock->armed());
    EXPECT_TRUE(lock->confirmButton()->isVisible());
    EXPECT_FALSE(lock->unlockButton()->isActionable()) << "disabled while armed";
    screen->grab(QStringLiteral("lock_screen_armed"));
    // Bottom right, 24 from both edges.
    const QRect confirm = screen->geometryOf(lock->confirmButton());
    // As right() is inclusive, a margin of 24 means right() is 1255: 1280 - 1255 - 1 = 24. The
    // bottom edge is computed the same way.
    EXPECT_EQ(1280 - confirm.right() - 1, 24);
    EXPECT_EQ(800 - confirm.bottom() - 1, 24);
    EXPECT_EQ(confirm.height(), 64);

    // 100 ms short of the three seconds, so the confirmation is late but still valid.
    screen->advance(Millis(2900));
    screen->tap(lock->confirmButton());
    EXPECT_EQ(log, (QStringList{"arm", "confirm"}));
    EXPECT_FALSE(lock->confirmTimerRunning());
    // Goes far beyond the rest of the window. A timer left running after the confirmation would
    // add "expire" to the log.
    screen->advance(Millis(5000));
    EXPECT_EQ(log, (QStringList{"arm", "confirm"})) << "no expiry after the confirmation";
}

TEST_F(LockScreenTest, WindowExpiresAndAFreshOneStartsAgain)
{
    screen->tap(lock->unlockButton());
    screen->tap(lock->unlockButton());
    EXPECT_EQ(log, QStringList{"arm"}) << "a second tap while armed does nothing";
    // Stops one millisecond before the end; the single millisecond that follows makes exactly 3000
    // and must bring the expiry.
    screen->advance(Millis(2999));
    EXPECT_TRUE(lock->armed());
    screen->advance(Millis(1));
    EXPECT_EQ(log, (QStringList{"arm", "expire"}));
    EXPECT_FALSE(lock->confirmButton()->isVisible());
    EXPECT_TRUE(lock->unlockButton()->isActionable());

    screen->advance(Millis(1000));
    screen->tap(lock->unlockButton());
    // 3000 ms have now passed since the expiry but only 2000 since the new tap. Still being armed
    // shows that the window is counted from the tap.
    screen->advance(Millis(2000));
    EXPECT_TRUE(lock->armed()) << "a fresh three seconds";
    screen->advance(Millis(1000));
    EXPECT_FALSE(lock->armed());
}

TEST_F(LockScreenTest, LooksTheSameInBothSchemes)
{
    const QImage light = screen->grab(QStringLiteral("lock_screen_light"));
    AppTheme dark = buildOrventoThemeData(Presentation::fromJson(JsonReader(Json{{"IsDarkMode", true}})));
    screen->setTheme(dark);
    screen->settle();
    const QImage darkImage = screen->grab(QStringLiteral("lock_screen_dark"));
    EXPECT_TRUE(pixelNear(light, QPoint(10, 10), QColor(0x2A3039)));
    EXPECT_TRUE(pixelNear(darkImage, QPoint(10, 10), QColor(0x2A3039)));
    // Compares the whole picture, so any element that followed the theme would be caught, not just
    // the background sampled above.
    EXPECT_EQ(darkImage, light);
    // The icon stands centred above the title, 112 × 112.
    const QRect unlock = screen->geometryOf(lock->unlockButton());
    int iconRows = 0;
    // Walks down the middle column, x = 640 of 1280, from the top edge to the unlock button and
    // counts the rows whose pixel stands out from the background. An icon that failed to load
    // would leave far fewer of them than its 112 px height can give.
    for (int y = 0; y < unlock.top(); ++y) {
        if (!test::colorNear(light.pixelColor(640, y), QColor(0x2A3039), 20)) {
            ++iconRows;
        }
    }
    EXPECT_GT(iconRows, 60) << "the icon image is drawn";
}

} // namespace
} // namespace orvento
