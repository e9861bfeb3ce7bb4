/*
 * Drives CommandService through HttpTransport to check what a time-out does to a command on the
 * wire. Requests travel over real HTTP while time limits run on a ManualScheduler, so a test has
 * to wait until the server has counted a request before it advances the clock. Replies are queued
 * on the server first, then the command starts, and the outcome, the recorded requests and the
 * collected resync reasons are compared.
 */
#include "domain/command_service.h"

#include "data/api/orvento_api.h"
#include "data/transport/http_transport.h"

#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace std::chrono_literals;

// The service over the real HTTP transport against the fake point-of-sale
// server: what reaches the server when a command is retried.
class CommandServiceTestOverHttp : public ::testing::Test {
protected:
    static constexpr int workstation = 7;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. The objects are then built from
        // the bottom up, because each one takes a reference to the one before.
        ASSERT_TRUE(server.listen());
        http = std::make_unique<HttpTransport>(server.baseUrl(), workstation, scheduler);
        api = std::make_unique<OrventoApi>(*http, workstation);
        CommandService::Settings settings;
        settings.workstationId = workstation;
        settings.currentCursor = []() { return std::optional<Cursor>(Cursor(QStringLiteral("s1"), 41)); };
        settings.onResync = [this](const QString &reason) { resyncs.push_back(reason); };
        settings.maxTimeoutRetries = 1;
        service = std::make_unique<CommandService>(*api, std::move(settings));
    }

    // Takes the objects down in reverse order of use. Without this, resyncs, declared last, would
    // be destroyed before the service whose callback writes to it.
    void TearDown() override
    {
        service.reset();
        api.reset();
        http.reset();
    }

    QString commandsRoute() const { return server.route(QStringLiteral("/commands")); }

    test::ManualScheduler scheduler;
    test::FakeZrkServer server{workstation};
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<OrventoApi> api;
    std::unique_ptr<CommandService> service;
    std::vector<QString> resyncs;
};

TEST_F(CommandServiceTestOverHttp, ATimedOutCommandReachesTheServerTwiceWithTheSameRequestId)
{
    // The queued silence answers the first POST; the standing command reply answers the retry.
    server.enqueue(QStringLiteral("POST"), commandsRoute(), test::FakeZrkReply::silence());
    server.setCommandReply(test::FakeZrkReply::json(200, Json{{"Success", true}, {"Sequence", 42}}));

    auto outcome = test::startTask(service->send(CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1"))));
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf(QStringLiteral("POST"), commandsRoute()) == 1; }));
    EXPECT_FALSE(outcome->done);
    // The first attempt's time limit runs out; the retry goes out at once.
    scheduler.advance(15s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value) << errorText(outcome->error).toStdString();
    EXPECT_EQ(outcome->value->sequence(), 42);

    const auto requests = server.requestsTo(QStringLiteral("POST"), commandsRoute());
    ASSERT_EQ(requests.size(), 2u);
    const auto first = requests[0].header("RequestId");
    const auto second = requests[1].header("RequestId");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The third group starts with 4 for the UUID version, and the fourth with 8, 9, a or b for the
    // variant.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(QString::fromLatin1(*first))
                    .hasMatch());
    EXPECT_EQ(requests[0].json(), requests[1].json());
    // 41 comes from the cursor in SetUp.
    EXPECT_EQ(requests[1].json().at("ExpectedSequence").get<std::int64_t>(), 41);
    EXPECT_TRUE(resyncs.empty());
}

TEST_F(CommandServiceTestOverHttp, TwoSilentAttemptsReloadTheBoard)
{
    // One retry is allowed, so two silent replies use up both attempts.
    server.enqueue(QStringLiteral("POST"), commandsRoute(), test::FakeZrkReply::silence());
    server.enqueue(QStringLiteral("POST"), commandsRoute(), test::FakeZrkReply::silence());

    auto outcome = test::startTask(service->send(CommandRequest::undo()));
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf(QStringLiteral("POST"), commandsRoute()) == 1; }));
    scheduler.advance(15s);
    // The retry must have arrived before the clock moves again, as its own 15 s limit starts only
    // with the second attempt.
    ASSERT_TRUE(test::waitUntil([&] { return server.countOf(QStringLiteral("POST"), commandsRoute()) == 2; }));
    scheduler.advance(15s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    try {
        std::rethrow_exception(outcome->error);
    } catch (const CommandException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Keine Antwort vom Server. Anzeige wird neu geladen."));
    } catch (...) {
        ADD_FAILURE() << "no command failure";
    }
    EXPECT_EQ(resyncs, std::vector<QString>{QStringLiteral("Zeitueberschreitung bei interaction.undo")});
}

} // namespace
} // namespace orvento
