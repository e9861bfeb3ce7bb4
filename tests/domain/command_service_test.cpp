/*
 * Checks the rules CommandService applies around a command: stamping it with the expected
 * sequence, refusing it, retrying it after a time-out, judging the reply and asking for a reload.
 * The service runs over the real OrventoApi on a transport in memory, which records each request
 * and plays back prepared answers. A test queues answers, starts the task, then compares the
 * outcome, the recorded requests, the resync reasons and the log lines. The last part covers
 * completing a bon under an article filter, where a snapshot is loaded and several commands
 * follow, each building on the sequence the previous reply returned.
 */
#include "domain/command_service.h"

#include "core/async/broadcast_stream.h"
#include "core/diagnostics/client_log.h"
#include "data/api/orvento_api.h"
#include "data/transport/orvento_transport.h"

#include "support/log_lines.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <deque>
#include <variant>
#include <vector>

namespace orvento {
namespace {

using test::logLines;

constexpr int workstation = 3;

// A transport in memory. The snapshot route answers with `snapshot`; the
// commands route answers from `commandAnswers` in order and, when those are
// used up, with success and the next sequence.
class FakeTransport final : public OrventoTransport {
public:
    // One recorded request. A request without a body is stored with a null Json, and requestId
    // stays empty when the caller gave no key, so a test can tell a missing key from an empty one.
    struct Sent {
        QString method;
        QString route;
        Json body;
        std::optional<QString> requestId;
    };
    // Tag for an answer that does not come by itself: the request stays suspended until the test
    // completes or fails the matching entry in hanging.
    struct Hang {};
    using Answer = std::variant<TransportResponse, std::exception_ptr, Hang>;

    Json snapshot = Json::object();
    std::deque<Answer> commandAnswers;
    // Counts up only when the default success is given; queued answers bring their own sequence.
    // It starts one above the 100 in snapshotWith, so a chain begun from that snapshot sees 101,
    // 102 and so on.
    std::int64_t nextSequence = 101;
    std::vector<Sent> sent;
    // The answers of requests that hang, for the test to give.
    std::deque<Completer<TransportResponse>> hanging;

    QString name() const override { return QStringLiteral("fake"); }
    TransportState state() const override { return TransportState::connected; }
    Stream<TransportState> stateChanges() const override { return states_.stream(); }
    Stream<DeltaEvent> deltas() const override { return deltas_.stream(); }
    Task<void> start() override { co_return; }
    Task<void> stop() override { co_return; }
    // The parameters are taken by value because the coroutine can suspend, and references to the
    // caller's arguments might not live that long.
    Task<TransportResponse> request(QString method, QString route, RequestOptions options) override
    {
        // Recorded before an answer is chosen, so attempts that time out or fail are counted too.
        // The retry tests depend on this.
        sent.push_back({method, route, options.body.value_or(Json()), options.requestId});
        // The snapshot is answered apart from commandAnswers, so loading it does not use up an
        // answer meant for a command.
        if (method == QStringLiteral("GET") && route == QStringLiteral("zrk/orvento/%1").arg(workstation)) {
            co_return TransportResponse(200, snapshot);
        }
        if (method != QStringLiteral("POST") || !route.endsWith(QStringLiteral("/commands"))) {
            co_return TransportResponse(404, Json{{"Message", "unbekannte Route"}});
        }
        if (commandAnswers.empty()) {
            co_return TransportResponse(200, Json{{"Success", true}, {"Sequence", nextSequence++}});
        }
        // The answer leaves the queue before it is acted on. A retry after a thrown time-out
        // therefore meets the next answer and not the same error again.
        Answer answer = std::move(commandAnswers.front());
        commandAnswers.pop_front();
        if (auto *error = std::get_if<std::exception_ptr>(&answer)) {
            std::rethrow_exception(*error);
        }
        if (std::holds_alternative<Hang>(answer)) {
            // Only the fake holds the completer: the wait fails when it goes.
            hanging.emplace_back();
            auto future = hanging.back().future();
            co_return co_await future;
        }
        co_return std::get<TransportResponse>(answer);
    }
    Task<QByteArray> downloadBytes(QString, std::optional<std::int64_t>) override
    {
        // The co_return after the throw is not reached, but it makes this function a coroutine.
        // The error is thus delivered through the task and not thrown at the call itself.
        throw StateError(QStringLiteral("kein Download"));
        co_return QByteArray();
    }
    QString httpUrl(const QString &route) const override { return route; }
    void setBackground(bool) override {}
    void updateCursor(std::optional<QString>, std::int64_t) override {}
    void cancelRequests() override
    {
        // The deque is swapped for an empty one before the waiters are failed. A waiter that
        // resumes and hangs again then adds to the new deque and does not disturb the loop.
        for (auto &h : std::exchange(hanging, {})) {
            h.completeError(std::make_exception_ptr(TimeoutError(QStringLiteral("Anfrage abgebrochen"))));
        }
    }

    // Selects by route ending, which leaves out the snapshot request. The result is a copy and
    // stays valid when a test clears sent afterwards.
    std::vector<Sent> commands() const
    {
        std::vector<Sent> out;
        for (const auto &s : sent) {
            if (s.route.endsWith(QStringLiteral("/commands"))) {
                out.push_back(s);
            }
        }
        return out;
    }
    // Counts GET requests whatever their route, so a load from an unexpected route would show up
    // here as well.
    int snapshotLoads() const
    {
        int n = 0;
        for (const auto &s : sent) {
            n += s.method == QStringLiteral("GET") ? 1 : 0;
        }
        return n;
    }

private:
    StreamController<TransportState> states_;
    StreamController<DeltaEvent> deltas_;
};

// The text matters: the service copies it into its warning, and the log lines of the time-out test
// are compared word for word.
std::exception_ptr timeoutError()
{
    return std::make_exception_ptr(TimeoutError(QStringLiteral("Keine Antwort innerhalb von 15 s")));
}

TransportResponse reply(Json content, bool replayed = false) { return TransportResponse(200, std::move(content), replayed); }

class CommandServiceTest : public ::testing::Test {
protected:
    // The log is one shared instance, so it is emptied before and after each test. Otherwise lines
    // from another test would spoil the exact comparisons.
    void SetUp() override { ClientLog::instance().clear(); }
    void TearDown() override { ClientLog::instance().clear(); }

    // The callbacks capture the fixture, not values: a test can change cursor after the service is
    // built and the next send sees it. An empty liveGate stands for a connection without a gate,
    // and a test that needs other limits replaces service with a new one.
    std::unique_ptr<CommandService> makeService(int maxTimeoutRetries = 1, std::function<bool()> liveGate = {})
    {
        CommandService::Settings settings;
        settings.workstationId = workstation;
        settings.currentCursor = [this]() { return cursor; };
        settings.onResync = [this](const QString &reason) { resyncs.push_back(reason); };
        settings.maxTimeoutRetries = maxTimeoutRetries;
        settings.liveGate = std::move(liveGate);
        return std::make_unique<CommandService>(api, std::move(settings));
    }

    FakeTransport transport;
    OrventoApi api{transport, workstation};
    std::optional<Cursor> cursor = Cursor(QStringLiteral("s1"), 41);
    std::vector<QString> resyncs;
    // Declared last because makeService uses api and its callbacks use cursor and resyncs. Members
    // are destroyed in reverse, so the service also goes before the things it refers to.
    std::unique_ptr<CommandService> service = makeService();
};

const QRegularExpression uuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// One row of the stamping table. withCursor decides whether the store has a position at all, and
// an empty expected means the field must be missing from the body.
struct StampCase {
    const char *name;
    CommandRequest request;
    bool withCursor;
    std::optional<std::int64_t> expected;
};

// Three things decide the stamp: whether the command is synchronized, whether a cursor exists and
// whether the command already has a sequence. With the cursor at 41, completeLine is sent with 41,
// sendMessage with none, and completeLine with its own 7 keeps 7.
TEST_F(CommandServiceTest, StampsSynchronizedCommandsWithTheStoresSequence)
{
    const StampCase cases[] = {
        {"synchronized command", CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1")), true, 41},
        {"fieldless synchronized command", CommandRequest::undo(), true, 41},
        {"unsynchronized command", CommandRequest::sendMessage(QStringLiteral("Hallo"), {}), true, std::nullopt},
        {"deferral is not synchronized", CommandRequest::setBonDeferred(QStringLiteral("b1"), true), true,
         std::nullopt},
        {"no cursor yet", CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1")), false,
         std::nullopt},
        {"own expected sequence kept",
         CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1")).withExpectedSequence(7), true, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        cursor = c.withCursor ? std::optional<Cursor>(Cursor(QStringLiteral("s1"), 41)) : std::nullopt;
        auto outcome = test::startTask(service->send(c.request));
        // The fake answers without suspending unless a Hang is queued, so the task has already
        // finished when startTask returns and no waiting is needed.
        ASSERT_TRUE(outcome->done);
        ASSERT_TRUE(outcome->value);
        const auto commands = transport.commands();
        ASSERT_EQ(commands.size(), 1u);
        const Json &body = commands[0].body;
        EXPECT_EQ(body.at("CommandType").get<std::string>(), c.request.commandType().toStdString());
        if (c.expected) {
            ASSERT_TRUE(body.contains("ExpectedSequence"));
            EXPECT_EQ(body.at("ExpectedSequence").get<std::int64_t>(), *c.expected);
        } else {
            // The key itself has to be absent; a null value under that name would fail this check.
            EXPECT_FALSE(body.contains("ExpectedSequence"));
        }
    }
}

// Two identical commands must get different keys. A key shared between separate sends would make
// the second undo look like a repeat of the first, while a retry of one send has to keep its key.
TEST_F(CommandServiceTest, EverySendHasItsOwnVersion4Key)
{
    auto first = test::startTask(service->send(CommandRequest::undo()));
    auto second = test::startTask(service->send(CommandRequest::undo()));
    ASSERT_TRUE(first->done && second->done);
    const auto commands = transport.commands();
    ASSERT_EQ(commands.size(), 2u);
    ASSERT_TRUE(commands[0].requestId && commands[1].requestId);
    EXPECT_EQ(commands[0].requestId->size(), 36);
    EXPECT_TRUE(uuidV4.match(*commands[0].requestId).hasMatch()) << commands[0].requestId->toStdString();
    EXPECT_TRUE(uuidV4.match(*commands[1].requestId).hasMatch());
    EXPECT_NE(*commands[0].requestId, *commands[1].requestId);
    EXPECT_EQ(commands[0].route, QStringLiteral("zrk/orvento/3/commands"));
}

TEST_F(CommandServiceTest, RefusesWhileAnUpdateIsRequiredOrTheCloudBoardIsNotLive)
{
    // One row of the gate table. An empty refusal means the command is allowed; otherwise it is
    // the exact message expected from each way of sending.
    struct GateCase {
        const char *name;
        bool updateRequired;
        std::optional<bool> live; // none: local connection, no gate
        std::optional<QString> refusal;
    };
    const GateCase cases[] = {
        {"local, always allowed", false, std::nullopt, std::nullopt},
        {"cloud and live", false, true, std::nullopt},
        {"cloud, not live", false, false,
         QStringLiteral("Nicht verbunden oder Anzeige wird synchronisiert. Bitte kurz warten.")},
        {"update required", true, std::nullopt, QStringLiteral("Client-Update erforderlich. Bitte Installation abschließen.")},
        {"update required wins over the gate", true, false,
         QStringLiteral("Client-Update erforderlich. Bitte Installation abschließen.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        std::function<bool()> gate;
        if (c.live) {
            gate = [live = *c.live]() { return live; };
        }
        // The cloud rows get no retry and a gate, the local rows one retry and no gate, which are
        // the two pairings the other tests use as well.
        auto own = makeService(c.live ? 0 : 1, gate);
        own->setUpdateRequired(c.updateRequired);
        auto outcome = test::startTask(own->send(CommandRequest::undo()));
        // A filter is given on purpose: this path loads the snapshot first, so an empty sent list
        // proves that the refusal comes before that load. In the allowed rows the snapshot holds
        // no bon, so only the plain send is checked there.
        auto completion = test::startTask(own->completeBon(QStringLiteral("b1"),
                                               ArticleKey(10, QStringLiteral("Schnitzel"), false, 0), std::nullopt,
                                               false, false));
        ASSERT_TRUE(outcome->done);
        if (c.refusal) {
            const auto error = outcome->errorAs<CommandException>();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message(), *c.refusal);
            EXPECT_FALSE(error->code());
            EXPECT_FALSE(error->result());
            EXPECT_FALSE(error->isConflict());
            // The same check can be called directly and throws at once, without a task.
            EXPECT_THROW(own->ensureCanSend(), CommandException);
            const auto refusal = completion->errorAs<CommandException>();
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->message(), *c.refusal);
            EXPECT_TRUE(transport.sent.empty()) << "nothing goes out, not even the snapshot";
        } else {
            EXPECT_TRUE(outcome->value);
            EXPECT_NO_THROW(own->ensureCanSend());
            EXPECT_FALSE(transport.commands().empty());
        }
    }
}

TEST_F(CommandServiceTest, ALocalTimeOutIsRetriedOnceWithTheSameKeyThenReloads)
{
    // maxTimeoutRetries counts repeats, not attempts: 1 gives two attempts, so two time-outs are
    // needed to reach the final failure. A third attempt would find the queue empty and succeed,
    // which the checks below would notice.
    transport.commandAnswers = {timeoutError(), timeoutError()};
    auto outcome = test::startTask(service->send(CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1"))));
    ASSERT_TRUE(outcome->done);
    const auto error = outcome->errorAs<CommandException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Keine Antwort vom Server. Anzeige wird neu geladen."));
    EXPECT_FALSE(error->code());
    EXPECT_FALSE(error->result());
    EXPECT_FALSE(error->isConflict());

    const auto commands = transport.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].requestId, commands[1].requestId);
    // Equal bodies also mean an equal ExpectedSequence, so the repeat is the same request to the
    // server and not a newly stamped one.
    EXPECT_EQ(commands[0].body, commands[1].body);
    EXPECT_EQ(resyncs, std::vector<QString>{QStringLiteral("Zeitueberschreitung bei line.complete")});
    EXPECT_EQ(logLines(LogLevel::warn),
              (std::vector<QString>{
                  QStringLiteral("Command line.complete: Keine Antwort innerhalb von 15 s (Versuch 1)"),
                  QStringLiteral("Command line.complete: Keine Antwort innerhalb von 15 s (Versuch 2)")}));
}

TEST_F(CommandServiceTest, ATimeOutAnsweredOnTheRetryIsASuccess)
{
    // The second argument of reply marks the answer as replayed: the server had already carried
    // out the first attempt and returns its stored result. The service treats that as success and
    // notes it in the log.
    transport.commandAnswers = {timeoutError(), reply(Json{{"Success", true}, {"Sequence", 42}}, true)};
    auto outcome = test::startTask(service->send(CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1"))));
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->sequence(), 42);
    EXPECT_TRUE(outcome->value->idempotencyReplayed());
    const auto commands = transport.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].requestId, commands[1].requestId);
    EXPECT_TRUE(resyncs.empty());
    EXPECT_EQ(logLines(LogLevel::info),
              std::vector<QString>{QStringLiteral("Command line.complete: Antwort aus Idempotenz-Cache")});
}

TEST_F(CommandServiceTest, OnACloudConnectionTheFirstTimeOutEndsIt)
{
    // With 0 retries there is one attempt. Only one time-out is queued, so a wrong retry would get
    // the default success and the failure expected below would not appear.
    service = makeService(0, [] { return true; });
    transport.commandAnswers = {timeoutError()};
    auto outcome = test::startTask(service->send(CommandRequest::undo()));
    ASSERT_TRUE(outcome->done);
    const auto failure = outcome->errorAs<CommandException>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QStringLiteral("Keine Antwort vom Server. Anzeige wird neu geladen."));
    EXPECT_EQ(transport.commands().size(), 1u);
    EXPECT_EQ(resyncs, std::vector<QString>{QStringLiteral("Zeitueberschreitung bei interaction.undo")});
}

TEST_F(CommandServiceTest, ASequenceConflictReloadsAndIsNeverRetried)
{
    // The conflict arrives as status 409, yet its body is still read as a command result. That is
    // why the error carries a result and a code, unlike the failure after a time-out.
    transport.commandAnswers = {
        TransportResponse(409, Json{{"Success", false}, {"ErrorCode", "sequence_conflict"}, {"Message", "veraltet"}})};
    auto outcome = test::startTask(service->send(CommandRequest::completeLine(QStringLiteral("b1"), QStringLiteral("l1"))));
    ASSERT_TRUE(outcome->done);
    const auto error = outcome->errorAs<CommandException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Der Bon hat sich inzwischen geaendert. Anzeige wird aktualisiert."));
    EXPECT_EQ(error->code(), QStringLiteral("sequence_conflict"));
    ASSERT_TRUE(error->result());
    EXPECT_TRUE(error->result()->isSequenceConflict());
    EXPECT_TRUE(error->isConflict());
    EXPECT_EQ(transport.commands().size(), 1u);
    EXPECT_EQ(resyncs, std::vector<QString>{QStringLiteral("sequence_conflict")});
}

TEST_F(CommandServiceTest, SuccessIsJudgedForThisWorkstation)
{
    // The reply fails as a whole, but its entry for workstation 3 succeeded and only station 4
    // failed. The service for workstation 3 returns it as a value whose success() is false and
    // logs a warning, so callers that need every target must look at success() themselves.
    const Json partly{{"Success", false},
                      {"ErrorCode", "target_failed"},
                      {"Message", "Station 4 nicht erreichbar"},
                      {"Targets", Json::array({Json{{"WorkstationId", 4}, {"Success", false}},
                                               Json{{"WorkstationId", workstation}, {"Success", true}}})}};
    transport.commandAnswers = {reply(partly)};
    auto outcome = test::startTask(service->send(CommandRequest::undo()));
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(outcome->value->success());
    EXPECT_EQ(logLines(LogLevel::warn),
              std::vector<QString>{QStringLiteral("Command interaction.undo: Synchronisationsziel fehlgeschlagen (target_failed)")});

    // The same reply for another workstation is a refusal.
    ClientLog::instance().clear();
    // Only the id differs in what matters here: requests still go through the api of workstation
    // 3. Targets has no entry for 5, so nothing outweighs the overall failure and the reply
    // becomes an exception.
    CommandService::Settings other;
    other.workstationId = 5;
    CommandService elsewhere(api, other);
    transport.commandAnswers = {reply(partly)};
    auto refused = test::startTask(elsewhere.send(CommandRequest::undo()));
    const auto refusal = refused->errorAs<CommandException>();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), QStringLiteral("Station 4 nicht erreichbar"));
    EXPECT_EQ(refusal->code(), QStringLiteral("target_failed"));
}

TEST_F(CommandServiceTest, ARefusalCarriesTheRepliesTextOrCode)
{
    // The text falls back in steps: Message first, then ErrorCode, then a fixed sentence. A reply
    // with only the code locked thus shows locked as text and as code, and one with neither has no
    // code at all.
    struct RefusalCase {
        const char *name;
        Json content;
        QString text;
        std::optional<QString> code;
    };
    const RefusalCase cases[] = {
        {"message", Json{{"Success", false}, {"ErrorCode", "locked"}, {"Message", "Bon ist gesperrt"}},
         QStringLiteral("Bon ist gesperrt"), QStringLiteral("locked")},
        {"code only", Json{{"Success", false}, {"ErrorCode", "locked"}}, QStringLiteral("locked"),
         QStringLiteral("locked")},
        {"neither", Json{{"Success", false}}, QStringLiteral("Aktion fehlgeschlagen"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientLog::instance().clear();
        transport.sent.clear();
        transport.commandAnswers = {reply(c.content)};
        auto outcome = test::startTask(service->send(CommandRequest::hideLine(QStringLiteral("b1"), QStringLiteral("l1"))));
        const auto error = outcome->errorAs<CommandException>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), c.text);
        EXPECT_EQ(error->code(), c.code);
        // The reply was understood, so it is attached to the error even when it holds no more than
        // Success.
        ASSERT_TRUE(error->result());
        EXPECT_FALSE(error->isConflict());
        EXPECT_EQ(transport.commands().size(), 1u);
        EXPECT_EQ(logLines(LogLevel::warn), std::vector<QString>{QStringLiteral("Command line.hide: ") + c.text});
    }
    EXPECT_TRUE(resyncs.empty());
}

TEST_F(CommandServiceTest, FailedRequestsBecomeCommandFailuresWithoutRetry)
{
    // The error's message and code move into the CommandException. There is no result, because no
    // reply was read.
    transport.commandAnswers = {
        std::make_exception_ptr(ApiException(0, QStringLiteral("Verbindung abgewiesen"), QStringLiteral("refused")))};
    auto failed = test::startTask(service->send(CommandRequest::undo()));
    const auto failure = failed->errorAs<CommandException>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QStringLiteral("Verbindung abgewiesen"));
    EXPECT_EQ(failure->code(), QStringLiteral("refused"));
    EXPECT_FALSE(failure->result());

    // A reply without a result is the facade's failure, passed on the same way.
    transport.commandAnswers = {TransportResponse(500, Json{{"Message", "Interner Fehler"}})};
    auto noResult = test::startTask(service->send(CommandRequest::undo()));
    const auto facadeFailure = noResult->errorAs<CommandException>();
    ASSERT_TRUE(facadeFailure);
    EXPECT_EQ(facadeFailure->message(), QStringLiteral("Interner Fehler"));

    // Anything else passes through unchanged.
    transport.commandAnswers = {std::make_exception_ptr(FormatError(QStringLiteral("kaputt")))};
    auto other = test::startTask(service->send(CommandRequest::undo()));
    ASSERT_TRUE(other->done);
    // errorAs finds nothing when the stored error has another type, so this shows that the
    // FormatError was not wrapped.
    EXPECT_FALSE(other->errorAs<CommandException>());
    EXPECT_THROW(std::rethrow_exception(other->error), FormatError);

    // Three sends gave three requests. Only a time-out leads to a retry, and none of these
    // failures asks for a reload.
    EXPECT_EQ(transport.commands().size(), 3u);
    EXPECT_TRUE(resyncs.empty());
}

// A suspended send must not touch its service after resuming. The time-out round would otherwise
// lead to a retry and the reply round, a sequence conflict, to a resync; both have to end in
// StateError instead.
TEST_F(CommandServiceTest, TheServiceMayGoAwayWhileACommandWaits)
{
    for (bool timesOut : {false, true}) {
        SCOPED_TRACE(timesOut ? "time-out" : "reply");
        resyncs.clear();
        service = makeService();
        transport.commandAnswers = {FakeTransport::Hang{}};
        auto outcome = test::startTask(service->send(CommandRequest::undo()));
        EXPECT_FALSE(outcome->done);
        // The service goes while the request is still suspended in the fake. The transport and api
        // outlive it, so the answer can still be delivered.
        service.reset();
        ASSERT_EQ(transport.hanging.size(), 1u);
        if (timesOut) {
            transport.hanging.front().completeError(timeoutError());
        } else {
            transport.hanging.front().complete(reply(Json{{"Success", false}, {"ErrorCode", "sequence_conflict"}}));
        }
        // Cleared only after the answer was given, since dropping an unanswered completer would
        // fail the wait by itself.
        transport.hanging.clear();
        ASSERT_TRUE(outcome->done);
        EXPECT_THROW(std::rethrow_exception(outcome->error), StateError);
        EXPECT_TRUE(resyncs.empty()) << "no callback of the gone service runs";
        EXPECT_EQ(transport.commands().size(), 1u) << "no retry";
        transport.sent.clear();
    }
}

// --- completing a bon under an exact article filter

Json line(const char *id, int article, const char *description, double quantity, double selected,
          Json extra = Json::object())
{
    Json l{{"Id", id},       {"ArticleNumber", article}, {"Description", description}, {"Quantity", quantity},
           {"SelectedQuantity", selected}, {"Status", "offen"}, {"Course", 1}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        l[it.key()] = it.value();
    }
    return l;
}

// The wanted bon b1 stands second, so code that took the first bon would fail. Sequence 100
// differs from the fixture's cursor at 41, which shows whether a stamp came from the snapshot or
// from the store.
Json snapshotWith(Json lines, bool sideDishesSeparate = false)
{
    return Json{{"StreamId", "s1"},
                {"Sequence", 100},
                {"WorkstationId", workstation},
                {"SideDishesSeparate", sideDishesSeparate},
                {"Bons", Json::array({Json{{"Id", "other"}, {"Lines", Json::array()}},
                                      Json{{"Id", "b1"}, {"Lines", std::move(lines)}}})}};
}

// Number and description match the Schnitzel lines that line() builds in the tests below; lines
// with other numbers fall outside the filter.
const ArticleKey articleA(10, QStringLiteral("Schnitzel"), false, 0);

// The part of a command that matters for a chain. lineId and quantity stay empty for bon.complete,
// which has neither.
struct ChainStep {
    std::string commandType;
    std::optional<std::string> lineId;
    std::optional<double> quantity;
    std::int64_t expected;
};

// A missing ExpectedSequence becomes -1, which no expected chain contains, so an unstamped command
// shows as a mismatch and does not throw.
std::vector<ChainStep> chainOf(const std::vector<FakeTransport::Sent> &commands)
{
    std::vector<ChainStep> steps;
    for (const auto &c : commands) {
        ChainStep s{c.body.at("CommandType").get<std::string>(), std::nullopt, std::nullopt,
                    c.body.value("ExpectedSequence", std::int64_t(-1))};
        if (c.body.contains("LineId")) {
            s.lineId = c.body.at("LineId").get<std::string>();
        }
        if (c.body.contains("Quantity")) {
            s.quantity = c.body.at("Quantity").get<double>();
        }
        steps.push_back(s);
    }
    return steps;
}

// The size is asserted before the loop so that expected is not read past its end. A failed
// assertion leaves only this helper; the calling test goes on.
void expectChain(const std::vector<FakeTransport::Sent> &commands, const std::vector<ChainStep> &expected)
{
    const auto steps = chainOf(commands);
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].commandType, expected[i].commandType);
        EXPECT_EQ(steps[i].lineId, expected[i].lineId);
        EXPECT_EQ(steps[i].quantity, expected[i].quantity);
        EXPECT_EQ(steps[i].expected, expected[i].expected);
    }
}

TEST_F(CommandServiceTest, CompletingWithoutAFilterSendsOneStampedCommand)
{
    auto outcome = test::startTask(service->completeBon(QStringLiteral("b1"), std::nullopt, QStringLiteral("aggregated"), false, true));
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->value);
    // Without a filter there are no selections to bring in line, so no snapshot is needed and the
    // stamp is the store's 41.
    EXPECT_EQ(transport.snapshotLoads(), 0);
    const auto commands = transport.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].body,
              (Json{{"CommandType", "bon.complete"},
                    {"PrintOnly", false},
                    {"GroupByCourse", false},
                    {"BonId", "b1"},
                    {"SuppressPrint", true},
                    {"PrintMode", "aggregated"},
                    {"ExpectedSequence", 41}}));
}

// Before bon.complete, selections must fit the filter. If no filter line has a selection, each is
// selected in full; if one has, all are kept as they are, so 1 of 2 stays 1. Selected open lines
// outside the filter are set to 0. When only filter lines are open, completing needs no selection.
TEST_F(CommandServiceTest, TheFilterChainBringsSelectionsInLineAndChainsSequences)
{
    struct ChainCase {
        const char *name;
        Json lines;
        std::vector<ChainStep> expected;
    };
    // The last number in a step is its ExpectedSequence. In the first case a1 goes out with the
    // snapshot's 100 and is answered with 101, a2 sends 101 and gets 102, b sends 102 and gets
    // 103, and bon.complete sends 103. In the last case b is open but already at 0, so it only
    // forces a1 to be selected; the other lines keep their selection of 1.
    const std::vector<ChainCase> cases = {
        {"filter lines selected in full, others cleared",
         Json::array({line("a1", 10, "Schnitzel", 2, 0), line("a2", 10, "Schnitzel", 1, 0),
                      line("b", 20, "Pommes", 1, 1)}),
         {{"line.selection.set", "a1", 2.0, 100},
          {"line.selection.set", "a2", 1.0, 101},
          {"line.selection.set", "b", 0.0, 102},
          {"bon.complete", std::nullopt, std::nullopt, 103}}},
        {"an existing selection under the filter is kept",
         Json::array({line("a1", 10, "Schnitzel", 2, 1), line("a2", 10, "Schnitzel", 1, 0),
                      line("b", 20, "Pommes", 1, 1)}),
         {{"line.selection.set", "b", 0.0, 100}, {"bon.complete", std::nullopt, std::nullopt, 101}}},
        {"only filter lines open: nothing to select",
         Json::array({line("a1", 10, "Schnitzel", 2, 0), line("a2", 10, "Schnitzel", 1, 0)}),
         {{"bon.complete", std::nullopt, std::nullopt, 100}}},
        {"lines that are not open for the filter are left alone",
         Json::array({line("a1", 10, "Schnitzel", 2, 0), line("b", 20, "Pommes", 1, 0),
                      line("done", 20, "Pommes", 1, 1, Json{{"Status", "fertig"}}),
                      line("hidden", 20, "Pommes", 1, 1, Json{{"IsVisible", false}}),
                      line("header", 20, "Gang 1", 1, 1, Json{{"IsCourseHeader", true}}),
                      line("info", 9999, "Ohne Zwiebeln", 1, 1, Json{{"Course", 0}}),
                      line("combo", 20, "Menue", 1, 1, Json{{"IsCombo", true}}),
                      line("side", 30, "Salat", 1, 1, Json{{"IsSideDish", true}, {"ParentLineId", "b"}})}),
         {{"line.selection.set", "a1", 2.0, 100}, {"bon.complete", std::nullopt, std::nullopt, 101}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        // Reset for each case, as the default answers of the case before have moved it on and the
        // expected chains start from 101.
        transport.nextSequence = 101;
        transport.snapshot = snapshotWith(c.lines);
        auto outcome = test::startTask(service->completeBon(QStringLiteral("b1"), articleA, std::nullopt, false, false));
        ASSERT_TRUE(outcome->done);
        ASSERT_TRUE(outcome->value) << errorText(outcome->error).toStdString();
        EXPECT_EQ(transport.snapshotLoads(), 1);
        expectChain(transport.commands(), c.expected);
        // Each command of the chain has its own key.
        QSet<QString> keys;
        for (const auto &command : transport.commands()) {
            keys.insert(command.requestId.value_or(QString()));
        }
        // A set drops duplicates, so equal sizes mean that no two commands share a key; a missing
        // key would count as one empty string.
        EXPECT_EQ(keys.size(), static_cast<qsizetype>(transport.commands().size()));
    }
}

TEST_F(CommandServiceTest, WithSideDishesSeparateASideDishCountsAsOpen)
{
    // The flag is what makes the difference: in the chain test a selected side dish was left
    // alone, here the same kind of line is open in its own right. It lies outside the filter, so
    // its selection of 1 is set to 0 before the bon is completed.
    transport.snapshot = snapshotWith(
        Json::array({line("a1", 10, "Schnitzel", 1, 0),
                     line("side", 30, "Salat", 1, 1, Json{{"IsSideDish", true}, {"ParentLineId", "a1"}})}),
        true);
    auto outcome = test::startTask(service->completeBon(QStringLiteral("b1"), articleA, std::nullopt, false, false));
    ASSERT_TRUE(outcome->value);
    expectChain(transport.commands(), {{"line.selection.set", "a1", 1.0, 100},
                                       {"line.selection.set", "side", 0.0, 101},
                                       {"bon.complete", std::nullopt, std::nullopt, 102}});
}

TEST_F(CommandServiceTest, TheChainEndsAtTheFirstFailure)
{
    // A complete run over these lines would take four commands: select a1, select a2, clear b,
    // complete. The second answer fails, so exactly two may go out.
    const Json lines = Json::array(
        {line("a1", 10, "Schnitzel", 2, 0), line("a2", 10, "Schnitzel", 1, 0), line("b", 20, "Pommes", 1, 1)});
    // A plain send accepts this reply, because workstation 3 succeeded. The chain is stricter: a
    // selection has to be accepted by all targets, or the bon would be completed on differing
    // selections.
    const Json partly{{"Success", false},
                      {"Sequence", 150},
                      {"Targets", Json::array({Json{{"WorkstationId", workstation}, {"Success", true}}})}};
    // One row of the failure table. second answers the selection of a2; conflict tells a sequence
    // conflict from a selection that was only partly accepted.
    struct FailCase {
        const char *name;
        FakeTransport::Answer second;
        QString message;
        bool withResult;
        bool conflict;
    };
    const std::vector<FailCase> cases = {
        {"selection not fully accepted", reply(partly), QStringLiteral("Die Markierung konnte nicht synchronisiert werden."),
         true, false},
        {"selection not fully accepted, with text", reply(Json{{"Success", false},
                                                                {"Message", "Station 5 abgelehnt"},
                                                                {"Targets", partly.at("Targets")}}),
         QStringLiteral("Station 5 abgelehnt"), true, false},
        {"sequence conflict", reply(Json{{"Success", false}, {"ErrorCode", "sequence_conflict"}}),
         QStringLiteral("Der Bon hat sich inzwischen geaendert. Anzeige wird aktualisiert."), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        transport.snapshot = snapshotWith(lines);
        transport.commandAnswers = {reply(Json{{"Success", true}, {"Sequence", 101}}), c.second};
        auto outcome = test::startTask(service->completeBon(QStringLiteral("b1"), articleA, std::nullopt, false, false));
        ASSERT_TRUE(outcome->done);
        const auto error = outcome->errorAs<CommandException>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->result().has_value(), c.withResult);
        EXPECT_EQ(error->isConflict(), c.conflict);
        if (!c.conflict) {
            // Neither partly accepted reply has an ErrorCode, so the error has none either.
            EXPECT_FALSE(error->code());
        }
        const auto steps = chainOf(transport.commands());
        ASSERT_EQ(steps.size(), 2u) << "bon.complete is not sent";
        EXPECT_EQ(steps[1].lineId, std::optional<std::string>("a2"));
        transport.commandAnswers.clear();
    }
}

TEST_F(CommandServiceTest, TheFilterChainNeedsTheBonAndAnOpenFilterLine)
{
    // Both rows fail on the loaded snapshot alone, before a command is sent.
    struct MissingCase {
        const char *name;
        Json snapshot;
        QString message;
    };
    // In the first row only another bon is left. In the second the Schnitzel line is finished and
    // the open line is another article, so nothing open matches the filter.
    const std::vector<MissingCase> cases = {
        {"bon gone", Json{{"Sequence", 100}, {"Bons", Json::array({Json{{"Id", "other"}}})}},
         QStringLiteral("Der Bon ist nicht mehr vorhanden.")},
        {"no open line of the article",
         snapshotWith(Json::array({line("a1", 10, "Schnitzel", 1, 0, Json{{"Status", "fertig"}}),
                                   line("b", 20, "Pommes", 1, 0)})),
         QStringLiteral("Keine offenen Artikel fuer den aktiven Artikelfilter vorhanden.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        transport.snapshot = c.snapshot;
        auto outcome = test::startTask(service->completeBon(QStringLiteral("b1"), articleA, std::nullopt, false, false));
        ASSERT_TRUE(outcome->done);
        const auto failure = outcome->errorAs<CommandException>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), c.message);
        // No command was answered, so there is no reply to attach.
        EXPECT_FALSE(failure->result());
        EXPECT_TRUE(transport.commands().empty());
    }
}

} // namespace
} // namespace orvento
