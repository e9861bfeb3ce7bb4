// The board screen over a whole session: the fake point-of-sale server
// speaking MQTT through a real broker, the screen's own bon area and
// actions. The scope, the session and the screen share one virtual clock;
// only the network is real.

#include "presentation/screens/board/board_bon_area.h"
#include "presentation/screens/board/board_screen.h"
#include "presentation/screens/board/bon_area.h"
#include "presentation/state/app_scope.h"
#include "presentation/widgets/bon_line_tile.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/window_frame.h"

#include "presentation/state/mqtt_scope_fixture.h"
#include "support/fake_desktop_window.h"
#include "support/screen/screen.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;
using test::waitUntil;

// A test calls open first: boardScreen is null until then, and area() reads through it. What the
// screen sends is checked at the fake server's request list, not at the screen.
class BoardScreenMqttTest : public test::MqttScopeFixture {
protected:
    void TearDown() override
    {
        // The screen goes before the scope, the scope (and its session)
        // before the clock they share.
        delete frame;
        MqttScopeFixture::TearDown();
        screen.reset();
    }

    void open()
    {
        // Snapshot and config have to stand before the scope is built, because its session starts
        // from them.
        server->setSnapshot(board.snapshot());
        saveConfig(mqttConfig(QStringLiteral("inst-1")));
        screen = std::make_unique<Screen>(nullptr, QSize(1600, 900));
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.scheduler = &screen->scheduler();
        deps.makeSession = [this](const ClientConfig &config) {
            BoardSessionDeps session = test::recordingDeps(journal, &worker);
            // Replaces the scheduler in the recording deps, so that advancing the screen's clock
            // also moves the session's timers.
            session.scheduler = &screen->scheduler();
            return BoardSession::create(config, session);
        };
        scope = std::make_unique<AppScope>(std::move(deps));
        // A failed ASSERT leaves this helper alone, not the test that called it. The sync status
        // message is printed because a bare timeout would not tell why the session stayed offline.
        ASSERT_TRUE(waitUntil([&] { return live(); }, 15000)) << scope->syncStatus().get().message().toStdString();

        frame = new WindowFrame(screen->scheduler());
        BoardScreen::Deps screenDeps;
        screenDeps.window = std::make_shared<test::FakeDesktopWindow>();
        screenDeps.scheduler = &screen->scheduler();
        boardScreen = new BoardScreen(*scope, screenDeps);
        frame->navigator().setRoot(boardScreen);
        screen->setContent(frame);
        screen->settle();
        // Drops the requests of the start, so that counts in a test begin with what the test
        // itself triggers.
        server->clearRequests();
    }

    // The cast is unchecked. It holds because open leaves the screen its own bon area; with
    // another BonAreaPort plugged in it would be undefined behaviour.
    BonArea *area() const { return static_cast<BoardBonArea *>(boardScreen->bonArea())->area(); }

    std::vector<Json> commandsOverMqtt() const
    {
        std::vector<Json> result;
        for (const auto &r : server->requestsTo(QStringLiteral("POST"), server->route(QStringLiteral("/commands")))) {
            // A command that took another wire is left out, so a test waiting on this list times
            // out instead of accepting it.
            if (r.wire == QStringLiteral("mqtt")) {
                result.push_back(r.json());
            }
        }
        return result;
    }

    int snapshotReads() const
    {
        return int(server->requestsTo(QStringLiteral("GET"), server->route()).size());
    }

    std::unique_ptr<Screen> screen;
    // A QPointer turns null once the frame is destroyed elsewhere, and deleting null does nothing.
    // TearDown therefore also works when open stopped before the frame was built.
    QPointer<WindowFrame> frame;
    BoardScreen *boardScreen = nullptr;
};

TEST_F(BoardScreenMqttTest, TheSnapshotShowsCardsAndABadgeTapReachesTheServer)
{
    board.change({test::ServerBoard::bon(QStringLiteral("b2"), 2, 3)});
    open();
    // The fixture's board starts with one bon and b2 joined it before the snapshot was taken: 1 +
    // 1 = 2.
    ASSERT_EQ(area()->cardCount(), 2u);
    BonCard *card = area()->cardWidget(QStringLiteral("b2"));
    ASSERT_NE(card, nullptr);
    screen->grab(QStringLiteral("board_screen_mqtt_live"));
    auto *tile = card->findChild<BonLineTile *>(QStringLiteral("b2-l1"));
    ASSERT_TRUE(tile && tile->badge());

    screen->tap(tile->badge());
    ASSERT_TRUE(waitUntil([&] { return !commandsOverMqtt().empty(); }, 10000));
    const Json command = commandsOverMqtt().front();
    EXPECT_EQ(command.value("CommandType", ""), "line.selection.set");
    EXPECT_EQ(command.value("BonId", ""), "b2");
    EXPECT_EQ(command.value("LineId", ""), "b2-l1");
}

TEST_F(BoardScreenMqttTest, ABatchThatBringsABonBackRevealsAndFlashesIt)
{
    open();
    // b5 is absent from the snapshot and first arrives in a batch with IsArchiv set, which the
    // screen counts as a restored bon.
    Json restored = test::ServerBoard::bon(QStringLiteral("b5"), 5);
    restored["IsArchiv"] = true;
    mqtt->publishBatch(board.change({restored}));
    ASSERT_TRUE(waitUntil([&] { return area()->cardWidget(QStringLiteral("b5")) != nullptr; }, 10000));
    screen->settle();
    EXPECT_EQ(boardScreen->restored().blinks().value(QStringLiteral("b5")), board_screen::RestoredBons::blinkPhases);
    EXPECT_TRUE(boardScreen->blinkTimerRunning());

    // The counter runs down on the blink timer, flashing while it is odd,
    // until the card stands still.
    QStringList phases;
    // The counter starts at 7. Samples at 7, 5, 3 and 1 read "an", those at 6, 4, 2 and 0 read
    // "aus", so eight samples reach the standstill.
    for (int i = 0; i < 8; ++i) {
        phases << (boardScreen->restored().flashing(QStringLiteral("b5")) ? QStringLiteral("an")
                                                                          : QStringLiteral("aus"));
        screen->advance(BoardScreen::blinkPeriod);
    }
    EXPECT_EQ(phases.join(QLatin1Char(' ')), QStringLiteral("an aus an aus an aus an aus"));
    EXPECT_FALSE(boardScreen->blinkTimerRunning());
    // value() gives 0 for a missing key too, so this holds whether the entry stays at 0 or is
    // removed.
    EXPECT_EQ(area()->input().restoreBlinks.value(QStringLiteral("b5")), 0);
}

TEST_F(BoardScreenMqttTest, AStoppedBrokerShowsTheRedBannerCountingSeconds)
{
    open();
    EXPECT_FALSE(boardScreen->banner()->isVisible());
    broker->stop();
    // The loss is noticed over the real network, so this waits in real time. settle lets the
    // screen build the new status before look() is read, and look() may be empty, hence the test
    // before the access.
    ASSERT_TRUE(waitUntil(
        [&] {
            screen->settle();
            return boardScreen->banner()->look() && boardScreen->banner()->look()->alert;
        },
        15000));
    // A copy, since the banner's look changes as the clock moves on. Waiting has not moved the
    // virtual clock, so the age is still 0 s.
    const auto first = *boardScreen->banner()->look();
    EXPECT_EQ(first.secondary, board_screen::alertSuffix);
    EXPECT_TRUE(first.text.endsWith(QStringLiteral(" · seit 0 s"))) << first.text.toStdString();
    screen->grab(QStringLiteral("board_screen_mqtt_broker_down"));

    // Reconnect attempts come and go (yellow while one runs); the seconds
    // count from the outage's start on.
    screen->advance(Millis(12900));
    // The age is cut to whole seconds: 12.9 s after the start reads 12, not 13.
    screen->settle();
    ASSERT_TRUE(boardScreen->banner()->isVisible());
    const auto look = boardScreen->banner()->look();
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->text.endsWith(QStringLiteral(" · seit 12 s"))) << look->text.toStdString();
    // The last board stays visible beneath it.
    EXPECT_EQ(area()->cardCount(), 1u);
}

TEST_F(BoardScreenMqttTest, AnInactiveBackendShowsTheCoverAndRetryResyncs)
{
    open();
    // The queued reply answers one read of the board, the one F5 triggers. Later reads get the
    // snapshot again, which lets the retry below succeed.
    server->enqueue("GET", server->route(), test::FakeZrkReply::json(503, Json{{"Message", "Orvento aus"}}));
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(boardScreen, &f5);
    ASSERT_TRUE(waitUntil(
        [&] {
            screen->settle();
            return boardScreen->cover() != nullptr;
        },
        10000));
    EXPECT_FALSE(boardScreen->banner()->isVisible()) << "the cover stands alone";
    screen->grab(QStringLiteral("board_screen_mqtt_backend_inactive"));

    // No reconnect runs without the clock: the resync is the button's.
    server->clearRequests();
    screen->tap(boardScreen->cover()->retryButton());
    ASSERT_TRUE(waitUntil(
        [&] {
            screen->settle();
            return live() && boardScreen->cover() == nullptr;
        },
        10000));
    // The requests were cleared just before the tap, so 1 means the button loaded the board once
    // and nothing else did.
    EXPECT_EQ(snapshotReads(), 1);
    EXPECT_EQ(area()->cardCount(), 1u);
}

} // namespace
} // namespace orvento
