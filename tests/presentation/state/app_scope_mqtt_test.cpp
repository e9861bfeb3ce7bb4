// A whole session over MQTT through a real broker: configuration saved,
// session started, board live, an action sent, the configuration replaced,
// the old session released and the new one live.

#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"

#include "mqtt_scope_fixture.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::waitUntil;

// Adds a count of the server's requests for one route that came in over MQTT. A request sent over
// another wire does not count, so the tests also show that the traffic really takes the broker.
class AppScopeMqttTest : public test::MqttScopeFixture {
protected:
    int requestsOver(const QString &suffix) const
    {
        int n = 0;
        for (const auto &r : server->requests()) {
            if (r.wire == QStringLiteral("mqtt") && r.route == server->route(suffix)) {
                ++n;
            }
        }
        return n;
    }
};

TEST_F(AppScopeMqttTest, AConfigurationReplacedOverMqttReleasesTheOldSessionAndTheNewOneGoesLive)
{
    saveConfig(mqttConfig(QStringLiteral("erste")));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }, 15000)) << scope->syncStatus().get().message().toStdString();
    // Kept so that the first session can still be questioned after the scope has moved on to the
    // second.
    auto first = scope->session().get();
    EXPECT_EQ(first->transport().name(), QStringLiteral("mqtt"));
    ASSERT_EQ(scope->board().get().bons().size(), 1u);

    test::resultOf(scope->actions().completeLine(QStringLiteral("b1"), QStringLiteral("b1-l0")));
    ASSERT_EQ(requestsOver(QStringLiteral("/commands")), 1);

    // Without this the counts below would include the first session's own snapshot request.
    server->clearRequests();
    test::resultOf(scope->appConfig().apply(mqttConfig(QStringLiteral("zweite"))));
    auto second = scope->session().get();
    ASSERT_NE(first, second);
    // live() alone does not say whose connection is meant, so the session is compared as well.
    ASSERT_TRUE(waitUntil([&] { return live() && scope->session().get() == second; }, 15000));
    EXPECT_TRUE(first->coordinatorStopped().isDone());
    EXPECT_EQ(requestsOver(QStringLiteral("/client/release")), 1);
    // The empty suffix stands for the board's own route, from which the snapshot is loaded.
    EXPECT_GE(requestsOver(QString()), 1) << "the new session loaded its snapshot";
    EXPECT_EQ(scope->board().get().bons().size(), 1u);
    EXPECT_EQ(first->transport().state(), TransportState::disconnected);
}

} // namespace
} // namespace orvento
