// A display set up from nothing, as a new user does it, inside a private
// network: the real mDNS search finds the fake point-of-sale server through a
// responder, the user picks it, takes workstation 12 from the suggestions,
// tests the connection and starts; the configuration lands in a preference
// file and the board goes live.

#include "app/board_page.h"
#include "app/orvento_app.h"
#include "core/config/config_store.h"
#include "core/config/preference_store.h"
#include "presentation/screens/setup/server_picker_screen.h"
#include "presentation/screens/setup/workstation_screen.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/drop_down.h"
#include "presentation/widgets/window_frame.h"

#include "presentation/state/session_fixture.h"
#include "support/fake_desktop_window.h"
#include "support/fake_zrk_mqtt.h"
#include "support/mdns_responder.h"
#include "support/mosquitto_broker.h"
#include "support/network_namespace.h"
#include "support/screen/screen.h"
#include "support/tcp_relay.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::waitUntil;

// The fake server, its snapshot and the final check of the saved file share this number. It must
// equal the WorkstationId of the second suggestion below, because step 4 picks that row by its
// position.
constexpr int kWorkstation = 12;
// The relays listen on this address and the responder announces it, so the private network must
// offer it; otherwise both listen() calls fail before the display starts.
const QString serverAddress = QStringLiteral("10.77.0.1");

TEST(ServerPickerScreenEndToEndTest, FromNoConfigurationToALiveBoard)
{
    // Comes before the broker, the relays and the responder open any socket. The discovery factory
    // further down checks the same condition again at the moment a search is made.
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ASSERT_TRUE(test::MosquittoBroker::available()) << "mosquitto is missing (scripts/packages.txt)";
    ClientLog::instance().clear();
    Assets::setRoot(qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets"));

    // The point-of-sale server: its HTTP side, its broker with the MQTT side,
    // both reached under the address the responder announces.
    test::ServerBoard board;
    // These two bons are the ones counted later: size 2 in the snapshot of the connection test and
    // size 2 on the live board.
    board.change({test::ServerBoard::bon(QStringLiteral("b1"), 1)});
    board.change({test::ServerBoard::bon(QStringLiteral("b2"), 2)});
    test::FakeZrkServer server(kWorkstation);
    ASSERT_TRUE(server.listen());
    // Taken after both changes, so it holds both bons. The id and the name are then overwritten to
    // make the snapshot belong to workstation 12, and only this edited copy is handed to the
    // server.
    Json snapshot = board.snapshot();
    snapshot["WorkstationId"] = kWorkstation;
    snapshot["WorkstationName"] = "Pass";
    server.setSnapshot(snapshot);
    // The order of the entries matters: "Pass" with id 12 stands second, and the tap in step 4
    // aims at the second row.
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/orvento/setup/workstations"),
                 FakeZrkReply::json(200, Json{{"Workstations", Json::array({Json{{"WorkstationId", 3}, {"Name", "Bar"}},
                                                                             Json{{"WorkstationId", 12}, {"Name", "Pass"}}})}}));
    test::MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    test::FakeZrkMqtt mqtt(server);
    ASSERT_TRUE(mqtt.connect(broker.host(), broker.port()));
    test::TcpRelay mqttRelay;
    test::TcpRelay httpRelay;
    // Each relay takes the same port number on the announced address as its target uses. The port
    // numbers in the TXT record therefore hold unchanged under 10.77.0.1.
    ASSERT_TRUE(mqttRelay.listen(QHostAddress(serverAddress), broker.port(), broker.port()));
    ASSERT_TRUE(httpRelay.listen(QHostAddress(serverAddress), server.httpPort(), server.httpPort()));

    test::MdnsResponder responder;
    ASSERT_TRUE(responder.start());
    test::MdnsResponder::Service service;
    service.instance = QStringLiteral("Kasse\\032S\u00fcd._orvento._tcp.local");
    service.target = QStringLiteral("kasse-sued.local");
    service.port = quint16(broker.port());
    // A service record has room for one port only, here the broker's. The HTTP port travels in the
    // TXT entries, and the saved endpoint is checked for it at the end.
    service.txt = {QStringLiteral("mqtt-port=") + QString::number(broker.port()),
                   QStringLiteral("http-port=") + QString::number(server.httpPort()),
                   QStringLiteral("instance-id=kasse-sued"), QStringLiteral("display-name=Kasse Süd")};
    service.addresses = {serverAddress};
    responder.addService(service);

    // A display without any configuration: an empty preference file.
    QTemporaryDir dir;
    // The path is kept because a second store opens the same file at the end of the test.
    const QString path = dir.filePath(QStringLiteral("orvento.ini"));
    auto secure = std::make_shared<test::MemorySecureStore>();
    ConfigStore store(std::make_shared<IniPreferenceStore>(path), secure);
    auto journal = std::make_shared<test::ServiceJournal>();
    AppScope::Deps deps;
    deps.configStore = &store;
    deps.makeSession = [journal](const ClientConfig &config) {
        return BoardSession::create(config, test::recordingDeps(journal));
    };
    // EXPECT only records a failure and goes on, so the real search is created in either case. The
    // check runs on each call of the factory, not once when the scope is built.
    deps.makeDiscovery = []() -> std::unique_ptr<ZrkDiscovery> {
        EXPECT_TRUE(test::insidePrivateNetwork() && test::onlyLoopbackPresent());
        return createDiscovery();
    };
    auto scope = std::make_unique<AppScope>(std::move(deps));
    auto window = std::make_shared<test::FakeDesktopWindow>();
    OrventoApp::Deps appDeps;
    appDeps.window = window;
    // The page factory gets a plain pointer that owns nothing. Pages may be made only while the
    // scope exists, which is why the screen is taken down before the scope at the end.
    AppScope *scopePtr = scope.get();
    appDeps.pages = setupPageFactory([scopePtr]() -> AppScope & { return *scopePtr; }, window);
    // Reads appDeps.pages, so it has to follow the line that sets it and come before appDeps is
    // moved into the app.
    appDeps.boardPage = boardScreenPage(window, nullptr, appDeps.pages);
    auto *app = new OrventoApp(*scope, std::move(appDeps));
    auto screen = std::make_unique<test::Screen>(app, QSize(1280, 800));

    // 1. The server picker, searching.
    ASSERT_TRUE(waitUntil([&] { return app->page() == OrventoApp::Page::serverPicker; }));
    auto *picker = qobject_cast<ServerPickerScreen *>(app->pageWidget());
    ASSERT_TRUE(picker);
    screen->settle();
    EXPECT_TRUE(picker->searching());
    EXPECT_FALSE(picker->button(QStringLiteral("cancel"))->isVisible());
    screen->grab(QStringLiteral("setup_1_searching"));

    // 2. The search found the server under the announced address and chose it.
    ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }, 30000));
    screen->settle();
    // Fatal on purpose: front() on the next line needs an element. If the count is wrong, the text
    // shown in the list is printed.
    ASSERT_EQ(picker->endpoints().size(), 1u) << picker->listText().value_or(QString()).toStdString();
    const ZrkServerEndpoint found = picker->endpoints().front();
    EXPECT_EQ(found.instanceId(), "kasse-sued");
    EXPECT_EQ(found.displayName(), "Kasse Süd");
    EXPECT_EQ(found.host(), serverAddress);
    EXPECT_EQ(found.mqttPort(), broker.port());
    // Nothing has been tapped yet. A single found server is already selected, so "next" can be
    // pressed at once.
    ASSERT_TRUE(picker->selected());
    EXPECT_TRUE(picker->button(QStringLiteral("next"))->isActionable());
    screen->grab(QStringLiteral("setup_2_found"));

    // 3. "Weiter": the workstation screen with the server's suggestions.
    screen->tap(picker->button(QStringLiteral("next")));
    screen->settle();
    auto *ws = qobject_cast<WorkstationScreen *>(app->frame().navigator().top());
    ASSERT_TRUE(ws);
    // Waits only for the end of loading. A failed load ends the wait too, and the check of the
    // state below then prints the loader's error text instead of a bare timeout.
    ASSERT_TRUE(waitUntil([&] { return ws->suggestions()->state() != WorkstationSuggestionsLoader::State::loading; },
                          20000));
    screen->settle();
    ASSERT_EQ(ws->suggestions()->state(), WorkstationSuggestionsLoader::State::data)
        << ws->suggestions()->errorText().toStdString();
    // The picker handed over no workstation: the number shows a dash, and the connection test
    // stays blocked until one is chosen.
    EXPECT_EQ(ws->number().displayText(), "–");
    EXPECT_FALSE(ws->button(QStringLiteral("probe"))->isActionable());
    screen->grab(QStringLiteral("setup_3_workstation"));

    // 4. Workstation 12 from the list.
    screen->tap(ws->suggestionList());
    screen->settle();
    ASSERT_TRUE(ws->suggestionList()->isOpen());
    QWidget *list = screen->byName(QStringLiteral("drop-down-list"));
    ASSERT_TRUE(list);
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("setup_4_suggestions_open"));
    const QRect listRect = screen->geometryOf(list);
    // Aims at the middle of the second row: 8 below the top edge, one full row, then half a row.
    // With a row height of 40 that would be 8 + 40 + 20 = 68 below the top.
    screen->tap(QPoint(listRect.center().x(), listRect.top() + 8 + DropDown::listRowHeight + DropDown::listRowHeight / 2));
    screen->settle();
    EXPECT_EQ(ws->workstationId(), kWorkstation);
    EXPECT_TRUE(ws->number().replaceSelection());

    // 5. The connection test over the server's broker.
    screen->tap(ws->button(QStringLiteral("probe")));
    // probing() also ends when the test fails, so the success is read from snapshot() afterwards.
    ASSERT_TRUE(waitUntil([&] { return !ws->probing(); }, 30000));
    screen->settle();
    ASSERT_TRUE(ws->snapshot()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->snapshot()->bons().size(), 2u);
    EXPECT_GE(mqttRelay.accepted(), 2); // the suggestions and the test came through the announced address
    // Exactly one: the release must be neither left out nor sent twice.
    EXPECT_EQ(server.countOf(QStringLiteral("POST"), server.route(QStringLiteral("/client/release"))), 1);
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("setup_5_tested"));

    // 6. "Starten": saved, the setup pages closed, the board live.
    QPointer<WorkstationScreen> wsGuard(ws);
    screen->tap(ws->button(QStringLiteral("start")));
    ASSERT_TRUE(waitUntil([&] { return app->page() == OrventoApp::Page::board; }, 10000));
    // The page switches before the data is there, so the live phase needs a wait of its own. On a
    // timeout the sync status tells why.
    ASSERT_TRUE(waitUntil([&] { return scope->syncStatus().get().phase() == SyncPhase::live; }, 30000))
        << scope->syncStatus().get().message().toStdString();
    screen->settle();
    EXPECT_FALSE(wsGuard);
    EXPECT_EQ(app->frame().navigator().depth(), 0);
    EXPECT_EQ(scope->board().get().bons().size(), 2u);
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("setup_6_board"));

    // The file alone gives back the tested configuration.
    ConfigStore reread(std::make_shared<IniPreferenceStore>(path), secure);
    const auto loaded = test::resultOf(reread.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->workstationId(), kWorkstation);
    EXPECT_EQ(loaded->transportMode(), TransportMode::mqtt);
    EXPECT_EQ(loaded->endpoint().instanceId(), "kasse-sued");
    EXPECT_EQ(loaded->endpoint().host(), serverAddress);
    EXPECT_EQ(loaded->endpoint().mqttPort(), broker.port());
    EXPECT_EQ(loaded->endpoint().httpPort(), server.httpPort());
    EXPECT_FALSE(loaded->cloud());
    EXPECT_TRUE(loaded->savedAt());

    // The display stops its session before the peers go.
    auto session = scope->session().get();
    // The screen goes first because its pages reach the scope through the plain pointer. Broker,
    // relays and responder are locals and are destroyed only when the test body ends, after the
    // wait below.
    screen.reset();
    scope.reset();
    if (session) {
        ASSERT_TRUE(waitUntil([&] { return session->coordinatorStopped().isDone(); }, 10000));
    }
    // The asset root is set for the whole process, so it is put back for the tests that follow.
    Assets::setRoot(QString());
}

} // namespace
} // namespace orvento
