// A whole update as the kitchen sees it: a board session over MQTT through a
// real broker against the fake server, which offers a newer build. The gate
// covers the display, commands are refused, the package is downloaded with
// its progress on screen, printing is paused, the release sent and the
// helper (a scripted stand-in, started through a fake platform) takes over;
// the process end is only recorded. Then the same with a release the server
// refuses, which leaves the display waiting until "Beenden" closes it.

#include "presentation/widgets/required_update_gate.h"

#include "core/config/config_store.h"
#include "core/diagnostics/client_log.h"
#include "core/update/update_platform.h"
#include "data/api/orvento_routes.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/window_frame.h"

#include "presentation/state/session_fixture.h"
#include "support/fake_desktop_window.h"
#include "support/fake_zrk_mqtt.h"
#include "support/mosquitto_broker.h"
#include "support/scripted_helper_platform.h"
#include "support/screen/screen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>


// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside QString. A failed comparison then shows the text in quotes.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::waitUntil;

// Compared twice in the second test: once with the update state and once with what the panel
// holds, so the text has to pass through unchanged.
const QString releaseRefused =
    QStringLiteral("Arbeitsstation konnte vor dem Update nicht abgemeldet werden. Verbindung prüfen und erneut versuchen.");

// These tests run in real time: the scope's update check gets the system scheduler, and broker and
// server answer when they do, so the tests wait with waitUntil and a limit. A test saves its
// configuration first and then calls makeUpdatingScope, because the session is started from what
// the store holds.
class RequiredUpdateGateEndToEndTest : public test::ScopeFixture {
protected:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        if (!test::MosquittoBroker::available()) {
            // The skip returns from SetUp and the test body is not run, but TearDown still is. Its
            // resets then meet pointers that were never filled and do nothing.
            GTEST_SKIP() << "mosquitto ist nicht installiert";
        }
        Assets::setRoot(QString::fromLocal8Bit(qgetenv("ORVENTO_TEST_BINARY_DIR")) + QStringLiteral("/bin/data/app_assets"));
        broker = std::make_unique<test::MosquittoBroker>();
        ASSERT_TRUE(broker->start()) << broker->lastOutput().toStdString();
        mqtt = std::make_unique<test::FakeZrkMqtt>(*server);
        // The server's MQTT side joins the broker before a board session exists, so the first
        // request of a board already finds it there.
        ASSERT_TRUE(mqtt->connect(broker->host(), broker->port()));

        // The installation: the program and a protected helper beside it.
        const QString installation = QDir(dir.path()).filePath(QStringLiteral("Kasse"));
        ASSERT_TRUE(QDir().mkpath(installation));
        // Just a path: no program is written there. The helper file below lies in the same
        // directory.
        platform.executable = installation + QStringLiteral("/quarn_orvento");
        QFile helper(installation + QStringLiteral("/quarn_orvento_update"));
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/false\n");
        helper.close();
        // QFile creates files without execute permission. 0755 adds it and leaves write access to
        // the owner alone.
        ASSERT_EQ(::chmod(QFile::encodeName(helper.fileName()).constData(), 0755), 0);

        // Build 13 on offer, the package on the server itself.
        package = QByteArray(200000, 'p');
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        // The answer is a list with one build. Its URL is absolute and built from the same route
        // that serves the package below, so following the offer leads back to this server.
        server->reply(QStringLiteral("GET"), OrventoRoutes::update(),
                      FakeZrkReply::json(200, Json::array({Json{{"version", "13"},
                                                                {"sha256", sha.toStdString()},
                                                                {"sizeBytes", package.size()},
                                                                {"url", (server->baseUrl() +
                                                                         OrventoRoutes::updatePackage("13"))
                                                                            .toStdString()}}})));
        server->reply(QStringLiteral("GET"), OrventoRoutes::updatePackage("13"), FakeZrkReply::bytes(package));
    }

    void TearDown() override
    {
        // The gate was built on the scope, so the screen with the gate goes before the base class
        // tears down its part. The MQTT client goes before the broker it is connected to.
        screen.reset();
        ScopeFixture::TearDown();
        mqtt.reset();
        broker.reset();
        // The root is set through a static function and would otherwise carry over into the next
        // test.
        Assets::setRoot(QString());
    }

    // Builds the scope, then the listener, then the widgets. The listener is attached before the
    // event loop gets a turn, so the early states of an update land in `seen` too.
    void makeUpdatingScope()
    {
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.makeSession = [this](const ClientConfig &config) {
            return BoardSession::create(config, test::recordingDeps(journal, &worker));
        };
        deps.updates.check = serverUpdateCheck(Scheduler::system());
        deps.updates.installer = std::make_shared<UpdateInstaller>(platform);
        scope = std::make_unique<AppScope>(std::move(deps));
        // The empty value means that no update is on offer; it is left out, so `seen` holds real
        // states in their order.
        watch = scope->updateInfo().listen([this](const std::optional<ClientUpdate> &update) {
            if (update) {
                seen.push_back(*update);
            }
        });

        // The screen starts without content because the frame needs its scheduler. The gate around
        // the frame is set as content afterwards.
        screen = std::make_unique<test::Screen>(nullptr, QSize(1600, 1000));
        auto *frame = new WindowFrame(screen->scheduler());
        auto *page = new QWidget;
        pageButton = new ChromeButton(QStringLiteral("Bon fertig"), [this] { ++pageTaps; }, page);
        pageButton->setGeometry(40, 40, 220, 60);
        frame->navigator().setRoot(page);
        gate = new RequiredUpdateGate(*scope, window, frame);
        screen->setContent(gate);
        screen->settle();
    }

    ClientConfig mqttConfig() const
    {
        // The HTTP port is the server's: the update check and the package
        // go over HTTP to the connected server.
        return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), server->httpPort(), broker->port()),
                            server->workstationId(), QStringLiteral("kueche"), TransportMode::mqtt);
    }

    // Counts the release requests that came over MQTT; one over HTTP would not count. The `&&`
    // binds tighter than `?:`, so both conditions decide whether 1 or 0 is added.
    int releases() const
    {
        int n = 0;
        for (const auto &r : server->requests()) {
            n += r.wire == QStringLiteral("mqtt") && r.route == server->route(QStringLiteral("/client/release")) ? 1 : 0;
        }
        return n;
    }

    // A state counts with the loading text and a measured value above zero. The start of a
    // download at 0.0, or a state without a value, is not enough.
    bool sawProgress() const
    {
        for (const auto &u : seen) {
            if (u.message() == QStringLiteral("Update wird geladen …") && u.progress() && *u.progress() > 0.0) {
                return true;
            }
        }
        return false;
    }

    QTemporaryDir dir;
    test::ScriptedHelperPlatform platform;
    QByteArray package;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::FakeZrkMqtt> mqtt;
    std::unique_ptr<test::Screen> screen;
    test::FakeDesktopWindow window;
    RequiredUpdateGate *gate = nullptr;
    ChromeButton *pageButton = nullptr;
    int pageTaps = 0;
    std::vector<ClientUpdate> seen;
    // Declared after `seen`, so it is destroyed before the vector its listener writes to.
    Subscription watch;
};

TEST_F(RequiredUpdateGateEndToEndTest, ANewerBuildIsInstalledAndTheProcessEndsWithZero)
{
    saveConfig(mqttConfig());
    makeUpdatingScope();
    ASSERT_TRUE(waitUntil([&] { return scope->session().get() != nullptr; }, 5000));
    // The first connection checks at once, the timer after 2 s at the latest.
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }, 2500)) << scope->syncStatus().get().message().toStdString();
    // The expected value borrows its info from the actual one, so this line compares message,
    // missing progress and the busy flag. The version follows on its own.
    EXPECT_EQ(seen.front(), ClientUpdate(seen.front().info(), QStringLiteral("Update erforderlich"), std::nullopt, true));
    EXPECT_EQ(seen.front().info().version(), QStringLiteral("13"));
    EXPECT_TRUE(gate->isBlocking());
    screen->tap(pageButton);
    EXPECT_EQ(pageTaps, 0);

    // The refusal has to come from the client itself: the task ends with an error, and the server
    // has seen no POST to the commands route.
    auto refused = test::startTask(scope->actions().completeLine(QStringLiteral("b1"), QStringLiteral("b1-l0")));
    ASSERT_TRUE(waitUntil([&] { return refused->done; }, 5000));
    ASSERT_TRUE(refused->errorAs<OrventoError>()) << refused->errorMessage().toStdString();
    EXPECT_EQ(refused->errorAs<OrventoError>()->message(),
              QStringLiteral("Client-Update erforderlich. Bitte Installation abschließen."));
    EXPECT_EQ(server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/commands"))), 0);

    // `exitedWith` stays empty until the process end is requested, so this waits for the whole
    // run. On a timeout the last update message is printed and shows the step it stopped at.
    ASSERT_TRUE(waitUntil([&] { return platform.exitedWith.has_value(); }, 20000))
        << (scope->updateInfo().get() ? scope->updateInfo().get()->message().toStdString() : "kein Update");
    EXPECT_EQ(platform.exitedWith, 0);
    EXPECT_TRUE(sawProgress());
    EXPECT_EQ(journal->count(QStringLiteral("print.pause")), 1);
    EXPECT_EQ(releases(), 1);
    EXPECT_EQ(platform.started.size(), 1);
    EXPECT_EQ(scope->updateInfo().get()->message(), QStringLiteral("Orvento wird aktualisiert und neu gestartet …"));
    // One request for the package: the download was neither repeated nor split.
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), OrventoRoutes::updatePackage("13")), 1);
    screen->grab(QStringLiteral("required_update_gate_end_to_end_handed_over"));
}

TEST_F(RequiredUpdateGateEndToEndTest, ARefusedReleaseWaitsWithPrintingPausedUntilBeendenClosesTheWindow)
{
    // Set before the scope exists, so the first release already meets the 500.
    server->reply(QStringLiteral("POST"), server->route(QStringLiteral("/client/release")),
                  FakeZrkReply::json(500, Json{{"Message", "Freigabe verweigert"}}));
    saveConfig(mqttConfig());
    makeUpdatingScope();
    // The update starts out busy, so a present value that is no longer busy means the run has
    // stopped and waits for the user.
    ASSERT_TRUE(waitUntil(
        [&] { return scope->updateInfo().get() && !scope->updateInfo().get()->busy(); }, 20000));
    EXPECT_EQ(scope->updateInfo().get()->message(), releaseRefused);
    EXPECT_TRUE(sawProgress());
    screen->settle();
    ASSERT_TRUE(gate->retryButton()->isVisible());
    EXPECT_EQ(gate->body()->gateContent()->message, releaseRefused);
    EXPECT_EQ(journal->count(QStringLiteral("print.pause")), 1);
    // At least one, while the successful run demands exactly one: a refused release may be sent
    // again.
    EXPECT_GE(releases(), 1);
    // The board is stopped: no timer or subscription of it runs any more
    // (its last status stays, as a failed stop leaves it).
    EXPECT_FALSE(scope->session().get()->coordinator().isRunning());
    // With the release refused, neither the helper is started nor the process end requested.
    EXPECT_TRUE(platform.started.isEmpty());
    EXPECT_FALSE(platform.exitedWith);
    screen->grab(QStringLiteral("required_update_gate_end_to_end_refused"));

    screen->tap(gate->quitButton());
    ASSERT_TRUE(waitUntil([&] { return window.destroyed; }, 10000));
    // The window is destroyed directly. A close call would be counted here, and the process end
    // stays unrecorded.
    EXPECT_EQ(window.count("close"), 0);
    EXPECT_FALSE(platform.exitedWith);
}

} // namespace
} // namespace orvento
