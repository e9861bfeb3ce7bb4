/*
 * Runs the API calls against prepared replies and compares both sides: the record or error that
 * comes back, and the request the fake server saw. Most tests share one fixture, in which a test
 * prepares a reply, runs a task to its end and unpacks the outcome with value, apiError or ok. A
 * reply set with reply answers repeated requests to its route, while one given to enqueue is
 * served ahead of it. The slicing of large snapshots is tested over a transport in memory, and the
 * check of document paths by a direct call. Error texts are compared word for word, so a new
 * wording in the API has to be made here too.
 */
#include "data/api/orvento_api.h"

#include "data/api/orvento_routes.h"
#include "data/transport/http_transport.h"
#include "data/transport/orvento_client_session.h"

#include "data/transport/http_fixture.h"
#include "domain/fake_transport.h"

#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeZrkReply;
using test::FakeZrkServer;
using test::runTask;
using test::startTask;
using test::waitUntil;

// The facade over the HTTP transport, against the fake server on a real
// socket.
class OrventoApiTest : public test::HttpFixture {
protected:
    // The base class sets up the transport that the next line dereferences. If that fails fatally,
    // the macro leaves this function before the pointer is used. The 7 is the workstation whose
    // routes the tests expect.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HttpFixture::SetUp());
        api = std::make_unique<OrventoApi>(*transport, 7);
    }
    // Reverse order of SetUp: the API was built on the transport, so it goes before the base class
    // tears the transport down.
    void TearDown() override
    {
        api.reset();
        HttpFixture::TearDown();
    }

    // Runs the task to its end and returns its ApiException. The result is empty after a success
    // or an error of another type, and the failed check then says which it was. Callers assert on
    // the result before they dereference it.
    template <typename T>
    std::optional<ApiException> apiError(Task<T> task)
    {
        auto outcome = runTask(std::move(task));
        EXPECT_TRUE(outcome->done);
        // The type of outcome depends on T, so the word template is needed here; without it the
        // compiler would read the < as a comparison.
        auto error = outcome->template errorAs<ApiException>();
        EXPECT_TRUE(error) << "expected an ApiException, got: "
                           << (outcome->error ? outcome->errorMessage().toStdString() : std::string("success"));
        return error;
    }

    // Runs the task and returns its value. An error is recorded as a failure and an empty T is
    // returned, so the test goes on with its later checks; T must therefore have a default
    // constructor.
    template <typename T>
    T value(Task<T> task)
    {
        auto outcome = runTask(std::move(task));
        EXPECT_TRUE(outcome->done);
        if (outcome->error) {
            ADD_FAILURE() << outcome->errorMessage().toStdString();
            return T();
        }
        return *outcome->value;
    }

    // The counterpart of value for calls without a result. The error text is only asked for when
    // the check fails, so a success never touches it.
    void ok(Task<void> task)
    {
        auto outcome = runTask(std::move(task));
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    }

    std::unique_ptr<OrventoApi> api;
};

// One row of the table below: method and route say where the bad reply is queued, run makes the
// call, and what is the noun expected in the error message.
struct Call {
    const char *name;
    const char *method;
    QString route;
    std::function<Task<void>(OrventoApi &)> run;
    const char *what;
};

// Turns a call with any result into one without, so that calls with different record types fit
// into one list. The coroutine reads f from the lambda object, not from a copy of its own, so the
// std::function must outlive the running task; in the test below the list lives until the loop
// ends.
template <typename F>
std::function<Task<void>(OrventoApi &)> discard(F f)
{
    return [f](OrventoApi &api) -> Task<void> { co_await f(api); };
}

// The calls that need a JSON object as their reply. Those that already return Task<void> are
// listed without discard. Commands are not in the list because their message is built differently,
// nor are downloads, which return bytes.
std::vector<Call> mapCalls()
{
    return {
        {"snapshot", "GET", OrventoRoutes::snapshot(7), discard([](OrventoApi &a) { return a.getSnapshot(); }), "Snapshot"},
        {"overview", "GET", OrventoRoutes::overview(7), discard([](OrventoApi &a) { return a.getOverview(); }),
         "Uebersicht"},
        {"changes", "GET", OrventoRoutes::changes(7),
         discard([](OrventoApi &a) { return a.getChanges(QStringLiteral("s"), 1); }), "Delta"},
        {"heartbeat", "POST", OrventoRoutes::heartbeat(7), [](OrventoApi &a) { return a.heartbeat(); }, "Lebenszeichen"},
        {"release", "POST", OrventoRoutes::release(7), [](OrventoApi &a) { return a.releaseClient(); },
         "Abmeldebestätigung"},
        {"cloud", "GET", OrventoRoutes::cloud(7), [](OrventoApi &a) { return a.verifyCloudSupport(); },
         "Cloud-Unterstützung"},
        {"archive document", "POST", OrventoRoutes::archiveBonDocument(7, QStringLiteral("b1")),
         discard([](OrventoApi &a) { return a.createArchiveBonDocument(QStringLiteral("b1")); }), "Dokument"},
        {"suggestions", "GET", OrventoRoutes::setupWorkstations(),
         discard([](OrventoApi &a) { return a.getWorkstationSuggestions(); }), "Arbeitsstationsvorschläge"},
        {"archive", "GET", OrventoRoutes::archiveBons(7), discard([](OrventoApi &a) { return a.getArchiveBons(); }),
         "Archiv"},
        {"statistics", "GET", OrventoRoutes::statistics(7), discard([](OrventoApi &a) { return a.getStatistics(); }),
         "Statistik"},
        {"menu orders", "GET", OrventoRoutes::menuOrders(7),
         discard([](OrventoApi &a) { return a.getMenuOrders(QStringLiteral("open"), true, false); }),
         "Menuebestellungen"},
        {"menu orders document", "POST", OrventoRoutes::menuOrdersDocument(7),
         discard([](OrventoApi &a) { return a.createMenuOrdersDocument(QStringLiteral("called"), false, true); }),
         "Dokument"},
        {"messaging", "GET", OrventoRoutes::messaging(7), discard([](OrventoApi &a) { return a.getMessaging(); }),
         "Nachrichtendaten"},
        {"articles", "GET", OrventoRoutes::articles(7), discard([](OrventoApi &a) { return a.getArticles(); }),
         "Artikel"},
    };
}

TEST_F(OrventoApiTest, EveryMethodNamesWhatItMissedWhenTheReplyIsNoObject)
{
    // A list, a page of HTML, JSON that breaks off and an empty body. All four come with status
    // 200, so it is the body alone that makes the call fail.
    const std::vector<FakeZrkReply> unusable = {
        FakeZrkReply::json(200, Json::array({Json::object()})),
        FakeZrkReply::text(200, "<html><body>Wartung</body></html>", "text/html"),
        FakeZrkReply::text(200, "{\"Bons\": [", "application/json"),
        FakeZrkReply::empty(200),
    };
    // Each call meets each of the four replies. The row "snapshot", for example, must fail four
    // times with "ZRK lieferte kein Snapshot." and status 200.
    for (const auto &call : mapCalls()) {
        for (const auto &reply : unusable) {
            // Starts the count anew, so that exactly one request further down shows that a bad
            // reply is not followed by a second attempt.
            server.clearRequests();
            server.enqueue(QString::fromUtf8(call.method), call.route, reply);
            auto error = apiError(call.run(*api));
            ASSERT_TRUE(error) << call.name;
            EXPECT_EQ(error->statusCode(), 200) << call.name;
            EXPECT_EQ(error->message(), QStringLiteral("ZRK lieferte kein ") + QString::fromUtf8(call.what) + ".")
                << call.name;
            ASSERT_EQ(server.requests().size(), 1u) << call.name;
            EXPECT_EQ(server.requests()[0].method, QString::fromUtf8(call.method)) << call.name;
            // The client's id goes along as a parameter with each of these calls, whether GET or
            // POST.
            EXPECT_EQ(server.requests()[0].parameter("clientId"), OrventoClientSession::id()) << call.name;
        }
        // The transport keeps working after every bad reply.
        EXPECT_EQ(transport->state(), TransportState::connected);
    }
}

TEST_F(OrventoApiTest, FailedStatusCarriesTheServersMessageAndCode)
{
    // What the server sent, and what the exception must make of it. An empty code means that the
    // reply named none.
    struct Case {
        const char *name;
        FakeZrkReply reply;
        int status;
        QString message;
        std::optional<QString> code;
    };
    // The message is the server's own Message if there is one, otherwise a plain text body,
    // otherwise a sentence with the status. So 404 with "nicht da" gives "nicht da", and 502 with
    // an empty body gives "ZRK antwortete mit Status 502". The redirect is reported as an error
    // like the others, not followed.
    const std::vector<Case> cases = {
        {"message and code", FakeZrkReply::json(500, Json{{"Message", "Datenbank weg"}, {"ErrorCode", "db_down"}}), 500,
         QStringLiteral("Datenbank weg"), QStringLiteral("db_down")},
        {"no message", FakeZrkReply::json(500, Json::object()), 500, QStringLiteral("ZRK antwortete mit Status 500"),
         std::nullopt},
        {"empty body", FakeZrkReply::empty(502), 502, QStringLiteral("ZRK antwortete mit Status 502"), std::nullopt},
        {"text body", FakeZrkReply::text(404, "nicht da"), 404, QStringLiteral("nicht da"), std::nullopt},
        {"unknown status", FakeZrkReply::json(799, Json::object()), 799, QStringLiteral("ZRK antwortete mit Status 799"),
         std::nullopt},
        {"redirect", FakeZrkReply::empty(302), 302, QStringLiteral("ZRK antwortete mit Status 302"), std::nullopt},
    };
    for (const auto &c : cases) {
        server.enqueue(QStringLiteral("GET"), OrventoRoutes::snapshot(7), c.reply);
        auto error = apiError(api->getSnapshot());
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->statusCode(), c.status) << c.name;
        EXPECT_EQ(error->message(), c.message) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        // Details are present even when the body was empty or plain text.
        ASSERT_TRUE(error->details()) << c.name;
    }
    // A 404 that counts as an inactive backend. The key is written in lower case here, unlike in
    // the cases above.
    server.enqueue(QStringLiteral("GET"), OrventoRoutes::snapshot(7),
                   FakeZrkReply::json(404, Json{{"message", "Arbeitsplatz noch nicht verfügbar"}}));
    auto inactive = apiError(api->getSnapshot());
    ASSERT_TRUE(inactive);
    EXPECT_TRUE(inactive->isBackendInactive());
}

// The transport here answers from memory instead of a socket. Whether the task is done right after
// its start therefore depends on the slicing alone and not on the network.
TEST(OrventoApiSnapshotTest, ALargeSnapshotIsReadAcrossLoopTurnsIntoTheSameRecords)
{
    // Bon number i gets the id b<i> and a line l<i>, so a bon that is lost, doubled or moved
    // changes the comparison below.
    const auto snapshotOf = [](std::size_t count) {
        Json bons = Json::array();
        for (std::size_t i = 0; i < count; ++i) {
            // Appended, not "b" + std::to_string(i): GCC 12 warns falsely
            // (-Wrestrict) on that in optimised builds.
            std::string bonId = "b";
            bonId += std::to_string(i);
            std::string lineId = "l";
            lineId += std::to_string(i);
            bons.push_back(Json{{"Id", bonId},
                                {"Number", static_cast<int>(i)},
                                {"Lines", Json::array({Json{{"Id", lineId}, {"Quantity", 2.5}}})}});
        }
        return Json{{"StreamId", "s1"}, {"Sequence", 4}, {"WorkstationId", 7}, {"Bons", bons}};
    };
    // One slice, one slice exactly, three slices and a bit: the order, the
    // last bon and every field must come through the slicing unchanged.
    const struct {
        // Up to snapshotBonsPerTurn bons the task ends within startTask. One more leaves a single
        // bon for a later turn, and three slices plus 7 need a fourth slice for the rest.
        std::size_t bons;
        bool waitsForTheLoop;
    } cases[] = {
        {0, false},
        {OrventoApi::snapshotBonsPerTurn, false},
        {OrventoApi::snapshotBonsPerTurn + 1, true},
        {3 * OrventoApi::snapshotBonsPerTurn + 7, true},
    };
    for (const auto &c : cases) {
        // The handler below holds a reference to this text, so it has to live until the task is
        // done, which the wait further down ensures.
        const Json text = snapshotOf(c.bons);
        test::FakeTransport transport(QStringLiteral("http"), 7);
        transport.handlers[QString()] = [&](const test::FakeTransport::Request &) {
            return TransportResponse(200, text);
        };
        OrventoApi api(transport, 7);
        // The reply is there at once: what is left undone now waits for a
        // later turn of the loop.
        auto outcome = startTask(api.getSnapshot());
        // Checked before anything turns the loop: a task that is not done here has really given up
        // its turn.
        EXPECT_EQ(!outcome->done, c.waitsForTheLoop) << c.bons;
        ASSERT_TRUE(waitUntil([&] { return outcome->done; })) << c.bons;
        ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
        const Snapshot &read = *outcome->value;
        // The same text read in one go is the yardstick for what the slices put together.
        EXPECT_EQ(read, Snapshot::fromJson(JsonReader(text))) << c.bons;
        ASSERT_EQ(read.bons().size(), c.bons);
        // back() must not be called on an empty list, which is what the first case gives.
        if (c.bons > 0) {
            EXPECT_EQ(read.bons().back().id(), QStringLiteral("b") + QString::number(c.bons - 1));
            EXPECT_EQ(read.bons().back().lines().at(0).quantity(), 2.5);
        }
    }
}

// For each call, one reply is read into its record, and where parameters matter the request is
// checked as the server saw it.
TEST_F(OrventoApiTest, RecordsAreReadFromTheirReplies)
{
    server.setSnapshot(Json{{"StreamId", "s9"}, {"Sequence", 12}, {"WorkstationId", 7},
                            {"Bons", Json::array({Json{{"Id", "b1"}}})}});
    const Snapshot snapshot = value(api->getSnapshot());
    EXPECT_EQ(snapshot.streamId(), QStringLiteral("s9"));
    EXPECT_EQ(snapshot.sequence(), 12);
    EXPECT_EQ(snapshot.bons().size(), 1u);

    server.reply(QStringLiteral("GET"), OrventoRoutes::changes(7),
                 FakeZrkReply::json(200, Json{{"StreamId", "s9"}, {"FromSequence", 12}, {"ToSequence", 13}}));
    const DeltaBatch batch = value(api->getChanges(QStringLiteral("s9"), 12));
    EXPECT_EQ(batch.toSequence(), 13);
    // Takes the latest request to this route. The number 12 passed to the call arrives as the text
    // "12".
    const auto seen = server.requestsTo(QStringLiteral("GET"), OrventoRoutes::changes(7)).back();
    EXPECT_EQ(seen.parameter("streamId"), QStringLiteral("s9"));
    EXPECT_EQ(seen.parameter("afterSequence"), QStringLiteral("12"));

    // The list holds an object and the bare number 5. Only the object becomes an item, hence the
    // size of 1 below; the odd entry does not make the whole reply fail.
    server.reply(QStringLiteral("GET"), OrventoRoutes::menuOrders(7),
                 FakeZrkReply::json(200, Json{{"Items", Json::array({Json{{"Description", "Suppe"}}, 5})}}));
    const MenuOrders orders = value(api->getMenuOrders(QStringLiteral("open"), true, false));
    ASSERT_EQ(orders.items().size(), 1u);
    const auto menu = server.requestsTo(QStringLiteral("GET"), OrventoRoutes::menuOrders(7)).back();
    // Compares all parameters at once, so an additional one would fail too. The flags travel as
    // the words true and false.
    EXPECT_EQ(menu.parameters, (Json{{"mode", "open"}, {"groupByTable", "true"}, {"includeSideDishes", "false"},
                                     {"clientId", OrventoClientSession::id().toStdString()}}));

    // The slash in the id has to be encoded. The path seen by the server then contains b%2F1 as
    // one segment, where a bare slash would have split it in two.
    server.reply(QStringLiteral("POST"), OrventoRoutes::archiveBonDocument(7, QStringLiteral("b/1")),
                 FakeZrkReply::json(200, Json{{"FileName", "b1.pdf"}, {"Length", 10},
                                              {"DownloadPath", "zrk/v1/orvento/7/documents/abc"}}));
    const DocumentInfo info = value(api->createArchiveBonDocument(QStringLiteral("b/1")));
    EXPECT_EQ(info.fileName(), QStringLiteral("b1.pdf"));
    EXPECT_EQ(server.requests().back().path, QStringLiteral("zrk/v1/orvento/7/archive-bons/b%2F1/document"));
}

// All replies are in place before the first call. They differ in their keys and partly in their
// number of entries, so a call that went to another's route would come back with the wrong
// content.
TEST_F(OrventoApiTest, ListRecordsComeFromTheirOwnRoutes)
{
    const Json items{{"Items", Json::array({Json{{"Id", "a"}}, Json{{"Id", "b"}}})}};
    server.reply(QStringLiteral("GET"), OrventoRoutes::archiveBons(7), FakeZrkReply::json(200, items));
    server.reply(QStringLiteral("GET"), OrventoRoutes::statistics(7),
                 FakeZrkReply::json(200, Json{{"Items", Json::array({Json{{"Description", "Suppe"}}})}}));
    server.reply(QStringLiteral("GET"), OrventoRoutes::messaging(7),
                 FakeZrkReply::json(200, Json{{"Operators", Json::array({Json{{"Number", 3}}})},
                                              {"Templates", Json::array({"Bitte kommen"})}}));
    server.reply(QStringLiteral("GET"), OrventoRoutes::articles(7),
                 FakeZrkReply::json(200, Json{{"Articles", Json::array({Json{{"Number", 1}}, Json{{"Number", 2}}})}}));
    server.reply(QStringLiteral("GET"), OrventoRoutes::overview(7),
                 FakeZrkReply::json(200, Json{{"IsKitchenStopActive", true},
                                              {"MenuArticles", Json::array({Json{{"Description", "Menü 1"}}})}}));
    EXPECT_EQ(value(api->getArchiveBons()).items().size(), 2u);
    EXPECT_EQ(value(api->getStatistics()).items().size(), 1u);
    const Messaging messaging = value(api->getMessaging());
    EXPECT_EQ(messaging.operators().size(), 1u);
    // Templates are plain strings, unlike the operators beside them, which are objects.
    EXPECT_EQ(messaging.templates(), QStringList{QStringLiteral("Bitte kommen")});
    EXPECT_EQ(value(api->getArticles()).articles().size(), 2u);
    const Overview overview = value(api->getOverview());
    EXPECT_TRUE(overview.isKitchenStopActive());
    EXPECT_EQ(overview.menuArticles().size(), 1u);

    server.reply(QStringLiteral("POST"), OrventoRoutes::menuOrdersDocument(7),
                 FakeZrkReply::json(200, Json{{"DownloadPath", "zrk/v1/orvento/7/documents/m"}}));
    // The reply names neither a file nor a length; a missing length reads as 0 and is no error at
    // this stage. The two flags differ from each other, so swapping them would show in the
    // parameters below.
    const DocumentInfo info = value(api->createMenuOrdersDocument(QStringLiteral("called"), false, true));
    EXPECT_EQ(info.downloadPath(), QStringLiteral("zrk/v1/orvento/7/documents/m"));
    EXPECT_EQ(info.length(), 0);
    const auto &sent = server.requests().back();
    EXPECT_EQ(sent.parameter("mode"), QStringLiteral("called"));
    EXPECT_EQ(sent.parameter("groupByTable"), QStringLiteral("false"));
    EXPECT_EQ(sent.parameter("includeSideDishes"), QStringLiteral("true"));
}

// The first two calls are answered by the fake server without a reply being prepared here.
TEST_F(OrventoApiTest, HeartbeatNeedsAnObjectAndHasFiveSeconds)
{
    ok(api->heartbeat());
    ok(api->releaseClient());

    // The server takes the next heartbeat but never answers it, so only the time limit can end the
    // task.
    server.enqueue(QStringLiteral("POST"), OrventoRoutes::heartbeat(7), FakeZrkReply::silence());
    auto outcome = startTask(api->heartbeat());
    // The second heartbeat is this one; the first came from the successful call above. Waiting for
    // it makes sure that the request is really out before time is moved.
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("POST"), OrventoRoutes::heartbeat(7)) == 2; }));
    // The limits run in virtual time from the start of the exchange, before
    // the server saw the request; all of them are five seconds.
    ASSERT_EQ(scheduler.nextDueIn(), std::optional(5000ms));
    // One millisecond short of the limit the task must still be running, and the last one ends it:
    // 4999 + 1 = 5000. No real time passes for this.
    scheduler.advance(4999ms);
    EXPECT_FALSE(outcome->done);
    scheduler.advance(1ms);
    // The timer has fired, but the task may need further turns of the loop to end. The error is a
    // TimeoutError, not an ApiException, since no status ever arrived.
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->errorAs<TimeoutError>()) << outcome->errorMessage().toStdString();
}

// A body with a Success value decides the outcome, even if that value is false and the status is
// 409. Without one the call throws, even at status 200.
TEST_F(OrventoApiTest, CommandRepliesWithAResultAreResultsWhateverTheStatus)
{
    const CommandRequest command = CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1"));
    // That the result was a replay is told by a header, not by the body, so the header is added to
    // an ordinary success.
    FakeZrkReply replayed = FakeZrkReply::json(200, Json{{"Success", true}, {"Sequence", 8}});
    replayed.headers.append(qMakePair(QByteArray("Idempotency-Replayed"), QByteArray("true")));
    server.enqueue(QStringLiteral("POST"), OrventoRoutes::commands(7), replayed);
    const CommandResult done = value(api->sendCommand(command, QStringLiteral("key-7")));
    EXPECT_TRUE(done.success());
    EXPECT_EQ(done.sequence(), 8);
    EXPECT_TRUE(done.idempotencyReplayed());
    const auto &sent = server.requests().back();
    // The key passed by the caller goes out unchanged in the RequestId header, and the body is the
    // command's own JSON with nothing added.
    EXPECT_EQ(sent.header("RequestId"), QByteArray("key-7"));
    EXPECT_EQ(sent.json(), command.toJson());

    // The refusal comes back as a result that the caller can examine, not as an exception. The key
    // success is in lower case here and is still found.
    server.enqueue(QStringLiteral("POST"), OrventoRoutes::commands(7),
                   FakeZrkReply::json(409, Json{{"success", false}, {"ErrorCode", "sequence_conflict"}}));
    const CommandResult conflict = value(api->sendCommand(command, QStringLiteral("key-8")));
    EXPECT_FALSE(conflict.success());
    EXPECT_TRUE(conflict.isSequenceConflict());

    struct Case {
        const char *name;
        FakeZrkReply reply;
        int status;
        QString message;
    };
    // Success that is missing, null or hidden inside a list counts as no result. The message then
    // names the command and the status, unless the server sent a message or a text, which is used
    // as it is; the HTML page, for instance, appears in full.
    const std::vector<Case> failures = {
        {"no Success", FakeZrkReply::json(200, Json{{"Sequence", 3}}), 200,
         QStringLiteral("Command line.complete ohne Ergebnis (Status 200)")},
        {"Success null", FakeZrkReply::json(200, Json{{"Success", nullptr}}), 200,
         QStringLiteral("Command line.complete ohne Ergebnis (Status 200)")},
        {"server message", FakeZrkReply::json(500, Json{{"Message", "Kasse gesperrt"}, {"ErrorCode", "locked"}}), 500,
         QStringLiteral("Kasse gesperrt")},
        {"html", FakeZrkReply::text(502, "<html>Bad Gateway</html>", "text/html"), 502,
         QStringLiteral("<html>Bad Gateway</html>")},
        {"list", FakeZrkReply::json(200, Json::array({Json{{"Success", true}}})), 200,
         QStringLiteral("Command line.complete ohne Ergebnis (Status 200)")},
    };
    for (const auto &c : failures) {
        server.enqueue(QStringLiteral("POST"), OrventoRoutes::commands(7), c.reply);
        auto error = apiError(api->sendCommand(command, QStringLiteral("k")));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->statusCode(), c.status) << c.name;
        EXPECT_EQ(error->message(), c.message) << c.name;
        // Holds for the case with the ErrorCode "locked" as well: an error from a command carries
        // no code, whereas a failed snapshot passes its code on.
        EXPECT_FALSE(error->code()) << c.name;
    }
}

TEST_F(OrventoApiTest, CloudCheckWantsVersionOneWithPush)
{
    const QString outdated = QStringLiteral("Die ZRK-Schnittstelle muss für Orvento-Cloudverbindungen aktualisiert werden.");
    const QString unsupported = QStringLiteral("Die ZRK-Schnittstelle unterstützt diese Cloudverbindung noch nicht.");
    // An empty failure means that the check has to pass; otherwise the pair holds the expected
    // status and message.
    struct Case {
        const char *name;
        FakeZrkReply reply;
        std::optional<std::pair<int, QString>> failure;
    };
    // Keys are found in any of the spellings used here, and "1" and "true" as text count like the
    // number and the flag. A 404 and an unsuitable answer both become 426, a status the API sets
    // itself, but with different messages. Other failures such as 500 keep their own status and
    // message.
    const std::vector<Case> cases = {
        {"supported", FakeZrkReply::json(200, Json{{"Version", 1}, {"Push", true}}), std::nullopt},
        {"supported as text", FakeZrkReply::json(200, Json{{"version", "1"}, {"PUSH", "true"}}), std::nullopt},
        {"404", FakeZrkReply::json(404, Json::object()), std::pair{426, outdated}},
        {"version 2", FakeZrkReply::json(200, Json{{"Version", 2}, {"Push", true}}), std::pair{426, unsupported}},
        {"no push", FakeZrkReply::json(200, Json{{"Version", 1}, {"Push", false}}), std::pair{426, unsupported}},
        {"empty", FakeZrkReply::json(200, Json::object()), std::pair{426, unsupported}},
        {"500", FakeZrkReply::json(500, Json::object()), std::pair{500, QStringLiteral("ZRK antwortete mit Status 500")}},
    };
    for (const auto &c : cases) {
        server.enqueue(QStringLiteral("GET"), OrventoRoutes::cloud(7), c.reply);
        // A passed check has no error to look at, so the rest of the loop body is skipped.
        if (!c.failure) {
            ok(api->verifyCloudSupport());
            continue;
        }
        auto error = apiError(api->verifyCloudSupport());
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->statusCode(), c.failure->first) << c.name;
        EXPECT_EQ(error->message(), c.failure->second) << c.name;
    }
}

// Of six entries two remain, in the order sent. The numbers -1 and 1000 fall just outside the
// range, 0 and 999 are its ends and stay, and the bare text and the entry without a number are
// dropped. A missing name does no harm.
TEST_F(OrventoApiTest, SuggestionsKeepOnlyValidWorkstations)
{
    server.reply(QStringLiteral("GET"), OrventoRoutes::setupWorkstations(),
                 FakeZrkReply::json(200, Json{{"Workstations", Json::array({Json{{"WorkstationId", -1}},
                                                                            Json{{"WorkstationId", 0}, {"Name", "Bar"}},
                                                                            "Kueche", Json{{"Name", "ohne Nummer"}},
                                                                            Json{{"WorkstationId", 999}},
                                                                            Json{{"WorkstationId", 1000}}})}}));
    const auto suggestions = value(api->getWorkstationSuggestions());
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[0].workstationId(), 0);
    EXPECT_EQ(suggestions[0].name(), QStringLiteral("Bar"));
    EXPECT_EQ(suggestions[1].workstationId(), 999);
}

// Tests both sides of the limit: one byte more is refused, the exact size passes. The message
// spells out 8388608, which is 8 × 1024 × 1024, so changing maxFileBytes means changing this text.
TEST_F(OrventoApiTest, FilesAreCappedAtTheSizeOfASound)
{
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/files/gross.wav"),
                 FakeZrkReply::bytes(QByteArray(OrventoApi::maxFileBytes + 1, 'w')));
    auto error = apiError(api->getFile(QStringLiteral("gross.wav")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Datei gross.wav ist groesser als 8388608 Bytes."));
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/files/passt.wav"),
                 FakeZrkReply::bytes(QByteArray(OrventoApi::maxFileBytes, 'w')));
    EXPECT_EQ(value(api->getFile(QStringLiteral("passt.wav"))).size(), OrventoApi::maxFileBytes);
}

TEST_F(OrventoApiTest, FilesAreFetchedByTheirNameAsOneSegment)
{
    // Both kinds of slash separate folders, and only the last part is asked for.
    // "C:\Kasse\Sounds/Glocke 1.wav" becomes "Glocke 1.wav", and its space is sent as %20.
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/files/Glocke%201.wav"), FakeZrkReply::bytes("RIFF"));
    EXPECT_EQ(value(api->getFile(QStringLiteral("C:\\Kasse\\Sounds/Glocke 1.wav"))), QByteArray("RIFF"));
    EXPECT_EQ(server.requests().back().path, QStringLiteral("zrk/files/Glocke%201.wav"));

    // Left as they are, the question mark would begin a query and the hash sign a fragment, and
    // the server would be asked for a file named "a".
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/files/a%3Fb%23c.wav"), FakeZrkReply::bytes("X"));
    EXPECT_EQ(value(api->getFile(QStringLiteral("a?b#c.wav"))), QByteArray("X"));

    server.clearRequests();
    // Each of these ends in "..", "." or nothing, so no file name is left. The call is refused
    // before anything is sent: the status is 0 and the list of requests, cleared just above, stays
    // empty.
    for (const char *path : {"..", "C:\\Sounds\\..", "sounds/.", "sounds/", ""}) {
        auto error = apiError(api->getFile(QString::fromUtf8(path)));
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->statusCode(), 0) << path;
        EXPECT_TRUE(error->message().startsWith(QStringLiteral("Ungültiger Dateiname"))) << path;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OrventoApiTest, FileWithALimitEndsWhereItOutgrowsIt)
{
    const QString route = QStringLiteral("zrk/files/gong.wav");
    server.reply(QStringLiteral("GET"), route, FakeZrkReply::bytes(QByteArray(1000, 'w')));
    // A limit equal to the size is enough, and without a limit the call falls back to the general
    // one. With 999 the same 1000 bytes are one too many.
    EXPECT_EQ(value(api->getFile(QStringLiteral("gong.wav"), 1000)).size(), 1000);
    EXPECT_EQ(value(api->getFile(QStringLiteral("gong.wav"))).size(), 1000);

    auto error = apiError(api->getFile(QStringLiteral("gong.wav"), 999));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 0);
    EXPECT_EQ(error->message(), QStringLiteral("Datei gong.wav ist groesser als 999 Bytes."));

    // A server that never stops sending is cut off at the limit.
    FakeZrkReply endless = FakeZrkReply::bytes(QByteArray(200000, 'w'));
    // The server stops one byte past the limit of 100000, with 99999 bytes still owed. The call
    // has to end on that byte, because the rest never comes.
    endless.stallAfter = 100001;
    server.enqueue(QStringLiteral("GET"), route, endless);
    error = apiError(api->getFile(QStringLiteral("gong.wav"), 100000));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 0);
}

// Calls the check directly, without a server. It returns the route to fetch, or nothing if the
// path does not lie below the documents of workstation 7.
TEST(OrventoApiDocumentRouteTest, OnlyPathsInsideTheOwnDocumentsRoute)
{
    struct Case {
        // The path as a document record would carry it, leading slash or not.
        const char *path;
        // The normalised route: the leading slash is gone, a/./b/../c is shortened to a/c, and a
        // query is kept. Nothing is returned when the path leaves the folder, also with dots
        // written as %2e, or when it holds an encoded slash, a backslash or %00. The same goes for
        // a path with a host, one that first climbs above the root, and one without a name after
        // documents/. Workstation 77 is refused although its number begins with 7.
        std::optional<QString> route;
    } cases[] = {
        {"zrk/v1/orvento/7/documents/abc", QStringLiteral("zrk/v1/orvento/7/documents/abc")},
        {"/zrk/v1/orvento/7/documents/abc", QStringLiteral("zrk/v1/orvento/7/documents/abc")},
        {"zrk/v1/orvento/7/documents/a/./b/../c", QStringLiteral("zrk/v1/orvento/7/documents/a/c")},
        {"zrk/v1/orvento/7/documents/a%20b?x=1", QStringLiteral("zrk/v1/orvento/7/documents/a%20b?x=1")},
        {"zrk/v1/orvento/8/documents/abc", std::nullopt},
        {"zrk/v1/orvento/77/documents/abc", std::nullopt},
        {"zrk/v1/orvento/7/documents/", std::nullopt},
        {"zrk/v1/orvento/7/documents", std::nullopt},
        {"zrk/v1/orvento/7/documents/../../8/documents/abc", std::nullopt},
        {"zrk/v1/orvento/7/documents/..", std::nullopt},
        {"zrk/v1/orvento/7/documents/%2e%2e/%2E%2E/8/documents/x", std::nullopt},
        {"zrk/v1/orvento/7/documents/..%2F..%2Fprinting", std::nullopt},
        {"zrk/v1/orvento/7/documents/..\\..\\printing", std::nullopt},
        {"zrk/orvento/7/documents/abc", std::nullopt},
        {"//evil.example/zrk/v1/orvento/7/documents/abc", std::nullopt},
        {"http://evil.example/zrk/v1/orvento/7/documents/abc", std::nullopt},
        {"zrk/v1/orvento/7/documents/a%00b", std::nullopt},
        {"../zrk/v1/orvento/7/documents/abc", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(detail::documentRoute(QString::fromUtf8(c.path), 7), c.route) << c.path;
    }
}

// The path and the announced length are checked before the request, the real length while the data
// comes in.
TEST_F(OrventoApiTest, DocumentsAreCheckedBeforeAndWhileDownloading)
{
    const QString own = QStringLiteral("/zrk/v1/orvento/7/documents/abc");
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/orvento/7/documents/abc"), FakeZrkReply::bytes("%PDF"));
    // Builds a record with a given path and announced length, the two values that the checks look
    // at.
    auto info = [](QString path, std::int64_t length) {
        return DocumentInfo(DocumentInfo::Data{QStringLiteral("a.pdf"), length, std::move(path)});
    };
    EXPECT_EQ(value(api->downloadDocument(info(own, 4))), QByteArray("%PDF"));
    EXPECT_EQ(server.requests().back().path, QStringLiteral("zrk/v1/orvento/7/documents/abc"));
    // Remembered so that the refused records below can be shown to cause no request at all.
    const auto requestsBefore = server.requests().size();

    const QString wrongPlace = QStringLiteral("Dokumentpfad gehoert nicht zu dieser Arbeitsstation.");
    const QString wrongSize = QStringLiteral("Dokument ist leer oder groesser als 20 MB.");
    // Another workstation's folder, the same folder reached through encoded dots, an announced
    // length of 0 and one byte above the limit. The last two have a good path, so only the length
    // can be the reason.
    const std::pair<DocumentInfo, QString> refused[] = {
        {info(QStringLiteral("zrk/v1/orvento/8/documents/abc"), 4), wrongPlace},
        {info(QStringLiteral("zrk/v1/orvento/7/documents/%2e%2e/%2e%2e/8/documents/abc"), 4), wrongPlace},
        {info(own, 0), wrongSize},
        {info(own, OrventoApi::maxDocumentBytes + 1), wrongSize},
    };
    for (const auto &[document, message] : refused) {
        auto error = apiError(api->downloadDocument(document));
        ASSERT_TRUE(error) << document.downloadPath().toStdString();
        EXPECT_EQ(error->statusCode(), 0);
        EXPECT_EQ(error->message(), message);
    }
    EXPECT_EQ(server.requests().size(), requestsBefore);

    // A server that sends more than 20 MiB, whatever the record said: the
    // download ends at the limit instead of waiting for the rest.
    FakeZrkReply endless = FakeZrkReply::bytes(QByteArray(OrventoApi::maxDocumentBytes + 4096, 'p'));
    endless.stallAfter = OrventoApi::maxDocumentBytes + 1;
    server.enqueue(QStringLiteral("GET"), QStringLiteral("zrk/orvento/7/documents/abc"), endless);
    auto error = apiError(api->downloadDocument(info(own, 100)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), wrongSize);
}

TEST_F(OrventoApiTest, SideDishPicturesAreLimitedToEightMegabytes)
{
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString route = QStringLiteral("zrk/orvento/7/side-dish-images/") + id;
    server.enqueue(QStringLiteral("GET"), route, FakeZrkReply::bytes("PNG"));
    EXPECT_EQ(value(api->getGraphicalSideDish(id)), QByteArray("PNG"));

    // An id with a slash stays one segment of the path, as with the bons of the archive.
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/orvento/7/side-dish-images/a%2Fb"), FakeZrkReply::bytes("Q"));
    EXPECT_EQ(value(api->getGraphicalSideDish(QStringLiteral("a/b"))), QByteArray("Q"));

    const QString invalid = QStringLiteral("Beilagenbild ist leer oder größer als 8 MB.");
    // Exactly the limit is still accepted; the case below goes one byte beyond it.
    FakeZrkReply exact = FakeZrkReply::bytes(QByteArray(OrventoApi::maxSideDishBytes, 'x'));
    server.enqueue(QStringLiteral("GET"), route, exact);
    EXPECT_EQ(value(api->getGraphicalSideDish(id)).size(), OrventoApi::maxSideDishBytes);

    FakeZrkReply tooBig = FakeZrkReply::bytes(QByteArray(OrventoApi::maxSideDishBytes + 100, 'x'));
    tooBig.stallAfter = OrventoApi::maxSideDishBytes + 1;
    // An empty picture and one that is too big give the same message. The status is 400 although
    // the server answered with 200, unlike files and documents, where the same kind of refusal has
    // status 0.
    for (const FakeZrkReply &reply : {FakeZrkReply::empty(200), tooBig}) {
        server.enqueue(QStringLiteral("GET"), route, reply);
        auto error = apiError(api->getGraphicalSideDish(id));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 400);
        EXPECT_EQ(error->message(), invalid);
    }
    // A failure reported by the server itself keeps its status and is not turned into the 400
    // above.
    server.enqueue(QStringLiteral("GET"), route, FakeZrkReply::json(404, Json::object()));
    auto missing = apiError(api->getGraphicalSideDish(id));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->statusCode(), 404);
}

} // namespace
} // namespace orvento
