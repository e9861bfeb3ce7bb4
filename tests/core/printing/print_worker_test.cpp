/*
 * Checks how the server's printing replies are read and what PrintJobProtocol sends for each call.
 * The reader tests work on JSON text alone; the others stack a transport, an OrventoApi and a
 * PrintJobProtocol, over HTTP or a real Mosquitto broker, and compare what the fake server
 * received. Tables of cases feed the parameterised tests, so a new case is usually one more row.
 * The fixture has to be opened before a call and closed afterwards, and each call is run to its
 * end before its outcome is read. The last tests drive the fake's own printing side through a
 * whole job and through scripted faults.
 */
#include "core/printing/print_worker.h"

#include "data/transport/http_transport.h"
#include "data/transport/mqtt_transport.h"
#include "data/transport/orvento_client_session.h"
#include "support/fake_zrk_mqtt.h"
#include "support/fake_zrk_printing.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/mosquitto_broker.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orvento {
namespace {

using test::FakeZrkPrinting;
using test::FakeZrkReply;
using test::FakeZrkRequest;
using test::FakeZrkServer;
using test::startTask;
using test::waitUntil;

Json parsed(const char *text) { return Json::parse(text); }

// ---- job lists, job maps, configuration ----

struct JobListCase {
    // Becomes the test's name, so it may hold only letters, digits and underscores and must be
    // unique in its table.
    const char *name;
    const char *reply;
    // The ids expected, in order. Empty when the reply holds no usable list.
    std::vector<std::string> ids;
};

class PrintJobsOfTest : public ::testing::TestWithParam<JobListCase> {};

TEST_P(PrintJobsOfTest, ObjectsOfJobsInTheServersOrder)
{
    const auto jobs = printJobsOf(parsed(GetParam().reply));
    std::vector<std::string> ids;
    for (const auto &job : jobs) {
        // value() below throws on anything but an object, so this check comes first.
        ASSERT_TRUE(job.is_object());
        ids.push_back(job.value("Id", std::string()));
    }
    EXPECT_EQ(ids, GetParam().ids);
}

// From the six entries of the mixed list only the two objects remain, still in order. A reply
// without a job array, or one that is no object, gives an empty list and not an error.
INSTANTIATE_TEST_SUITE_P(
    Replies, PrintJobsOfTest,
    ::testing::Values(JobListCase{"inOrder", R"({"Jobs":[{"Id":"b"},{"Id":"a"}]})", {"b", "a"}},
                      JobListCase{"nonObjectsDropped", R"({"Jobs":[1,{"Id":"a"},"x",null,[],{"Id":"c"}]})", {"a", "c"}},
                      JobListCase{"keyWhateverItsCase", R"({"jobs":[{"Id":"a"}]})", {"a"}},
                      JobListCase{"noJobs", R"({"Notice":"Drucker fehlt"})", {}},
                      JobListCase{"jobsNoArray", R"({"Jobs":{"Id":"a"}})", {}},
                      JobListCase{"replyNoObject", R"([{"Id":"a"}])", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Besides the case of the keys this fixes the lenient reading of values: the text "2" counts as
// the number 2 and the text "true" as true.
TEST(PrintJobInfoTest, KeysWhateverTheirCaseWithTheDefaults)
{
    const PrintJobInfo full = PrintJobInfo::read(parsed(
        R"({"id":"j1","STATE":"claimed","ownedbyclient":true,"target":"Bar","originalTarget":"Küche","copies":"2",)"
        R"("outcome":"not_sent","NeedsPrinter":"true"})"));
    EXPECT_EQ(full.id, QStringLiteral("j1"));
    EXPECT_EQ(full.state, QStringLiteral("claimed"));
    EXPECT_TRUE(full.isOwnedByClient());
    EXPECT_EQ(full.target, QStringLiteral("Bar"));
    EXPECT_EQ(full.originalTarget, QStringLiteral("Küche"));
    EXPECT_EQ(full.copies, 2);
    EXPECT_EQ(full.outcome, QStringLiteral("not_sent"));
    EXPECT_TRUE(full.needsPrinter);

    const PrintJobInfo bare = PrintJobInfo::read(parsed(R"({"Target":"Bar"})"));
    // Without a key of its own the original target is the target itself.
    EXPECT_EQ(bare.originalTarget, QStringLiteral("Bar"));
    EXPECT_FALSE(bare.ownedByClient);
    EXPECT_FALSE(bare.isOwnedByClient());
    // A missing number of copies reads as 0; it is not raised to 1 here.
    EXPECT_EQ(bare.copies, 0);
    EXPECT_TRUE(bare.id.isEmpty());
    EXPECT_TRUE(bare.state.isEmpty());
    EXPECT_FALSE(bare.needsPrinter);
}

// The same defaults apply whether a target has an empty entry, has no entry, or the whole routing
// block has the wrong type.
TEST(PrintingConfigurationReaderTest, RoutingPerTargetWithItsDefaults)
{
    const Json config = parsed(R"({"PrinterRouting":{"Bar":{"replacement":"Küche","Check":true,"ip":"10.0.0.9",)"
                               R"("TimeoutSeconds":"30"},"Leer":{}},"ShowFallbackMessage":true})");
    // "bar" finds the entry "Bar", and the timeout given as the text "30" is read as 30.
    EXPECT_EQ(PrintingConfigurationReader::routing(config, QStringLiteral("bar")),
              (PrinterRouting{QStringLiteral("Küche"), true, QStringLiteral("10.0.0.9"), 30}));
    EXPECT_EQ(PrintingConfigurationReader::routing(config, QStringLiteral("Leer")), PrinterRouting{});
    // 60 is the timeout for a target without a setting.
    EXPECT_EQ(PrintingConfigurationReader::routing(config, QStringLiteral("Fehlt")).timeoutSeconds, 60);
    EXPECT_EQ(PrintingConfigurationReader::routing(parsed(R"({"PrinterRouting":[1]})"), QStringLiteral("Bar")),
              PrinterRouting{});
    EXPECT_TRUE(PrintingConfigurationReader::showFallbackMessage(config));
    // The key is absent from the configuration, which counts as switched off.
    EXPECT_FALSE(PrintingConfigurationReader::displayOutput(config));
}

// ---- the protocol over both wires ----

enum class Wire { http, mqtt };

// Only the port varies, because each fixture starts a broker of its own.
MqttTransportSettings localSettings(int port)
{
    MqttTransportSettings s;
    s.clientId = QStringLiteral("orvento-desktop-007-inst-abcdef12-") + OrventoClientSession::id();
    s.host = QStringLiteral("127.0.0.1");
    s.mqttPort = port;
    s.httpPort = 8080;
    s.workstationId = 7;
    return s;
}

// Workstation 7 against the fake server with its printing side, over HTTP
// or over a real broker.
class PrintJobProtocolFixture {
protected:
    // Returns false at the first step that fails, so callers must assert on the result before they
    // use protocol. The layers are built from the bottom up, as each one refers to the one below
    // it.
    bool open(Wire wire)
    {
        if (!server.listen()) {
            return false;
        }
        if (wire == Wire::http) {
            transport = std::make_unique<HttpTransport>(server.baseUrl(), 7, scheduler);
        } else {
            if (!broker.start()) {
                return false;
            }
            mqtt = std::make_unique<test::FakeZrkMqtt>(server);
            // The answering side connects first, so that it is there when the client sends its
            // first request.
            if (!mqtt->connect(QStringLiteral("127.0.0.1"), broker.port())) {
                return false;
            }
            auto t = std::make_unique<MqttTransport>(localSettings(broker.port()));
            auto started = startTask(t->start());
            // A start that is still running after ten seconds has no error yet, so the time limit
            // is checked as well as the error.
            if (!waitUntil([&] { return started->done; }, 10000) || started->error) {
                return false;
            }
            transport = std::move(t);
        }
        api = std::make_unique<OrventoApi>(*transport, 7);
        protocol = std::make_unique<PrintJobProtocol>(*api);
        return true;
    }

    // Takes the layers down in the reverse order of open(). It also works after a skipped test or
    // a failed open(), when some or all of them were never made.
    void close()
    {
        protocol.reset();
        api.reset();
        if (transport) {
            auto stopped = startTask(transport->stop());
            // Stopping is a task too. The transport has to stay alive until it is done, so the
            // wait comes before the reset.
            waitUntil([&] { return stopped->done; });
        }
        transport.reset();
        mqtt.reset();
        // Runs work still queued in the event loop while the server and the broker exist.
        test::drainPosted();
    }

    // Waits ten seconds at most and returns the outcome even if the task is not finished. Callers
    // therefore look at done or error before they use the value.
    template <typename T>
    std::shared_ptr<test::TaskOutcome<T>> run(Task<T> task)
    {
        auto outcome = startTask(std::move(task));
        waitUntil([&] { return outcome->done; }, 10000);
        return outcome;
    }

    // The one request the server saw, with the MQTT envelope's client id
    // taken out of its parameters.
    FakeZrkRequest onlyRequest() const
    {
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns nothing.
        // The next line therefore has to cope with an empty list itself.
        EXPECT_EQ(server.requests().size(), 1u);
        FakeZrkRequest r = server.requests().empty() ? FakeZrkRequest{} : server.requests().back();
        // Without this the two wires would need different expected parameters for the same call.
        r.parameters.erase("clientId");
        return r;
    }

    test::ManualScheduler scheduler;
    FakeZrkServer server{7};
    // Refers to the server, so it is declared after it and destroyed before it.
    FakeZrkPrinting printing{server};
    test::MosquittoBroker broker;
    std::unique_ptr<test::FakeZrkMqtt> mqtt;
    std::unique_ptr<OrventoTransport> transport;
    std::unique_ptr<OrventoApi> api;
    std::unique_ptr<PrintJobProtocol> protocol;
};

// One call and the request it must cause. The rows exist before any fixture is opened, so a row
// holds a function that gets the protocol later, not a finished task.
struct CallCase {
    const char *name;
    std::function<Task<void>(PrintJobProtocol &)> call;
    const char *method;
    const char *route;
    // As MQTT carries them; HTTP carries every value in its text form.
    Json parameters = Json::object();
    // Left out when the call must send no body. An empty list of bindings is different: it has to
    // arrive as an empty array.
    std::optional<Json> body;
};

// Brings calls with different result types to the one type the tables and lists need. The value is
// dropped, but an exception still passes through the co_await. The task is taken by value, so it
// lives as long as this coroutine does.
template <typename T>
Task<void> discard(Task<T> task)
{
    co_await std::move(task);
}

PrinterBinding binding(const char *target, const char *profile)
{
    PrinterBinding b;
    b.target = QString::fromUtf8(target);
    b.profileId = QString::fromUtf8(profile);
    // Connection and address are filled in on purpose. The expected body of the "bindings" case
    // holds only target and profile, which shows that the printer's address stays on the display.
    b.connection = QStringLiteral("tcp");
    b.address = QStringLiteral("10.0.0.3");
    return b;
}

// The chunk case asks for offset 131072, the start of the third chunk of 65536 bytes; the count is
// not passed in by the caller but added by the protocol. In the last case the id "../x?y" must
// arrive as "..%2Fx%3Fy", because a bare slash or question mark would split the route or start a
// query.
const CallCase calls[] = {
    {"configuration", [](PrintJobProtocol &p) { return discard(p.configuration()); }, "GET", "zrk/orvento/7/printing"},
    {"bindings",
     [](PrintJobProtocol &p) {
         return p.postBindings({binding("Küche", "epson-thermal-80-v1"), binding("Bar", "windows-pdf-v1")});
     },
     "POST", "zrk/orvento/7/printing/bindings", Json::object(),
     Json::parse(R"([{"Target":"Küche","ProfileId":"epson-thermal-80-v1"},{"Target":"Bar","ProfileId":"windows-pdf-v1"}])")},
    {"noBindings", [](PrintJobProtocol &p) { return p.postBindings({}); }, "POST", "zrk/orvento/7/printing/bindings",
     Json::object(), Json::array()},
    {"jobList", [](PrintJobProtocol &p) { return discard(p.jobs()); }, "GET", "zrk/orvento/7/printing/jobs"},
    {"claim", [](PrintJobProtocol &p) { return discard(p.claim(QStringLiteral("j-1"))); }, "POST",
     "zrk/orvento/7/printing/jobs/j-1/claim"},
    {"claimOnReplacement",
     [](PrintJobProtocol &p) {
         // Moving a job to another target sends the new target and the token of the claim it
         // replaces. A plain claim, as in the case before, sends neither.
         return discard(p.claim(QStringLiteral("j-1"), QStringLiteral("Küche"), QStringLiteral("tok-1")));
     },
     "POST", "zrk/orvento/7/printing/jobs/j-1/claim", Json{{"target", "Küche"}, {"previousToken", "tok-1"}}},
    {"chunk", [](PrintJobProtocol &p) { return discard(p.chunk(QStringLiteral("j-1"), QStringLiteral("tok-1"), 131072)); },
     "GET", "zrk/orvento/7/printing/jobs/j-1/chunks", Json{{"token", "tok-1"}, {"offset", 131072}, {"count", 65536}}},
    {"finish",
     [](PrintJobProtocol &p) { return p.finish(QStringLiteral("j-1"), QStringLiteral("tok-1"), QStringLiteral("uncertain")); },
     "POST", "zrk/orvento/7/printing/jobs/j-1/finish", Json{{"token", "tok-1"}, {"outcome", "uncertain"}}},
    {"delete", [](PrintJobProtocol &p) { return p.deleteJob(QStringLiteral("j-1"), QStringLiteral("pending")); },
     "DELETE", "zrk/orvento/7/printing/jobs/j-1", Json{{"expectedState", "pending"}}},
    {"resolveReprint", [](PrintJobProtocol &p) { return p.resolve(QStringLiteral("j-1"), true); }, "POST",
     "zrk/orvento/7/printing/jobs/j-1/resolve", Json{{"reprint", true}}},
    {"resolveWithoutReprint", [](PrintJobProtocol &p) { return p.resolve(QStringLiteral("j-1"), false); }, "POST",
     "zrk/orvento/7/printing/jobs/j-1/resolve", Json{{"reprint", false}}},
    {"jobIdStaysOneSegment", [](PrintJobProtocol &p) { return p.resolve(QStringLiteral("../x?y"), false); }, "POST",
     "zrk/orvento/7/printing/jobs/..%2Fx%3Fy/resolve", Json{{"reprint", false}}},
};

// The protocol over the wire of the parameter, for a table of cases.
template <typename Case>
class PrintJobProtocolOverWire : public PrintJobProtocolFixture,
                                 public ::testing::TestWithParam<std::tuple<Wire, Case>> {
protected:
    // Marked with this-> because GetParam() belongs to a base class that depends on the template
    // parameter and would not be found by its bare name.
    void SetUp() override
    {
        const Wire wire = std::get<0>(this->GetParam());
        if (wire == Wire::mqtt && !test::MosquittoBroker::available()) {
            // Only the MQTT half depends on an installed broker; the HTTP cases run without one.
            GTEST_SKIP() << "mosquitto missing";
        }
        ASSERT_TRUE(open(wire));
    }
    void TearDown() override { close(); }
};

class PrintJobProtocolTest : public PrintJobProtocolOverWire<CallCase> {};

// Runs one row of the table against the fake server and compares method, route, parameters and
// body with what arrived there.
TEST_P(PrintJobProtocolTest, ServerSeesTheCallAsTheProtocolSays)
{
    const auto &[wire, c] = GetParam();
    // Every call gets an object, as the protocol wants.
    server.on(QString::fromUtf8(c.method), QString::fromUtf8(c.route),
              [](const FakeZrkRequest &) { return FakeZrkReply::json(200, Json{{"ok", true}}); });
    auto outcome = run(c.call(*protocol));
    // run() also returns when its time is up, so a call that hangs is caught here and not taken
    // for a success.
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();

    const FakeZrkRequest r = onlyRequest();
    EXPECT_EQ(r.method, QString::fromUtf8(c.method));
    EXPECT_EQ(r.route, QString::fromUtf8(c.route));
    Json expected = c.parameters;
    if (wire == Wire::http) {
        for (auto &[key, value] : expected.items()) {
            // The loop changes expected in place. Over HTTP the offset 131072 becomes the text
            // "131072" and true becomes "true", while over MQTT numbers and booleans keep their
            // type.
            value = JsonValue::toText(value)->toStdString();
        }
    }
    EXPECT_EQ(r.parameters, expected) << r.parameters.dump();
    if (c.body) {
        // The body is compared as text, so the order of the bindings counts too.
        EXPECT_EQ(r.body, QByteArray::fromStdString(c.body->dump()));
    } else {
        // A missing body may show up as no bytes or as a JSON null; both mean that nothing was
        // sent.
        EXPECT_TRUE(r.body.isEmpty() || r.json().is_null()) << r.body.toStdString();
    }
}

// Each row runs once per wire. The prefix keeps the names apart, as in "http_claim" and
// "mqtt_claim".
INSTANTIATE_TEST_SUITE_P(Calls, PrintJobProtocolTest,
                         ::testing::Combine(::testing::Values(Wire::http, Wire::mqtt), ::testing::ValuesIn(calls)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == Wire::http ? "http_" : "mqtt_") +
                                    std::get<1>(info.param).name;
                         });

// ---- replies that count as failed ----

struct ReplyCase {
    const char *name;
    FakeZrkReply reply;
    // The status the exception must carry, which can be 200 when the body is at fault.
    int status;
    // The server's own text where it sent one, otherwise the protocol's fixed text.
    const char *message;
};

class PrintJobProtocolReplyTest : public PrintJobProtocolOverWire<ReplyCase> {};

// Finishing a job has no result to hand back, so this also shows that the reply is checked when
// the caller gets no value from it.
TEST_P(PrintJobProtocolReplyTest, FailsWithTheRepliesStatusAndMessage)
{
    const auto &c = std::get<1>(GetParam());
    server.reply(QStringLiteral("POST"), QStringLiteral("zrk/orvento/7/printing/jobs/j-1/finish"), c.reply);
    auto outcome = run(protocol->finish(QStringLiteral("j-1"), QStringLiteral("t"), QStringLiteral("printed")));
    ASSERT_TRUE(outcome->done);
    // Gives nothing if the task failed with another type of exception, so the check below comes
    // before the first access.
    const auto error = outcome->errorAs<ApiException>();
    ASSERT_TRUE(error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(error->statusCode(), c.status);
    EXPECT_EQ(error->message(), QString::fromUtf8(c.message));
}

// A reply counts as a success only if its body is an object. An array or null with status 200
// therefore fails, keeps the status 200 and gets the fixed text, just like a 503 whose object has
// no message.
const ReplyCase failingReplies[] = {
    {"notFound", FakeZrkReply::json(404, Json{{"Message", "Auftrag unbekannt."}}), 404, "Auftrag unbekannt."},
    {"unavailableWithoutMessage", FakeZrkReply::json(503, Json::object()), 503, "Druckzustellung nicht verfügbar."},
    {"successThatIsNoObject", FakeZrkReply::json(200, Json::array({1})), 200, "Druckzustellung nicht verfügbar."},
    {"successWithNull", FakeZrkReply::json(200, nullptr), 200, "Druckzustellung nicht verfügbar."},
};

INSTANTIATE_TEST_SUITE_P(Replies, PrintJobProtocolReplyTest,
                         ::testing::Combine(::testing::Values(Wire::http, Wire::mqtt), ::testing::ValuesIn(failingReplies)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == Wire::http ? "http_" : "mqtt_") +
                                    std::get<1>(info.param).name;
                         });

// ---- job ids that would change the route ----

class PrintJobProtocolJobIdTest : public PrintJobProtocolFixture, public ::testing::TestWithParam<const char *> {
protected:
    // One wire is enough, since these ids must be refused before a transport is used.
    void SetUp() override { ASSERT_TRUE(open(Wire::http)); }
    void TearDown() override { close(); }
};

// Percent-encoding does not change dots, so an id of ".." would remain a step up in the path:
// "jobs/../claim" leads to "claim" beside the job list. An empty id would leave an empty segment.
// The protocol has to refuse such ids itself.
TEST_P(PrintJobProtocolJobIdTest, NoJobCallGoesOut)
{
    const QString id = QString::fromUtf8(GetParam());
    EXPECT_FALSE(PrintJobProtocol::isRoutableJobId(id));
    // The entries are evaluated in order, and run() waits for each call, so the calls do not
    // overlap. The list covers the five calls that put a job id into the route.
    const std::vector<std::shared_ptr<test::TaskOutcome<void>>> outcomes{
        run(discard(protocol->claim(id))), run(discard(protocol->chunk(id, QStringLiteral("t"), 0))),
        run(protocol->finish(id, QStringLiteral("t"), QStringLiteral("printed"))),
        run(protocol->deleteJob(id, QStringLiteral("pending"))), run(protocol->resolve(id, true))};
    for (const auto &o : outcomes) {
        ASSERT_TRUE(o->done);
        // The error is about the id's form and not an ApiException, which would stand for a reply
        // from the server.
        EXPECT_TRUE(o->errorAs<FormatError>()) << o->errorMessage().toStdString();
    }
    EXPECT_TRUE(server.requests().empty());
    // Three dots have no special meaning in a path, so only the exact ids "." and ".." are barred.
    EXPECT_TRUE(PrintJobProtocol::isRoutableJobId(QStringLiteral("...")));
}

// The cases get no names of their own, because these ids would not be valid in a test name.
INSTANTIATE_TEST_SUITE_P(Ids, PrintJobProtocolJobIdTest, ::testing::Values("", ".", ".."));

// ---- a whole job against the fake's printing side ----

class FakeZrkPrintingTest : public PrintJobProtocolFixture, public ::testing::TestWithParam<Wire> {
protected:
    void SetUp() override
    {
        if (GetParam() == Wire::mqtt && !test::MosquittoBroker::available()) {
            GTEST_SKIP() << "mosquitto missing";
        }
        ASSERT_TRUE(open(GetParam()));
    }
    void TearDown() override { close(); }
};

// Takes one job through its whole life and then compares the fake's records with the calls made.
// Tests that build on this fake rely on these records.
TEST_P(FakeZrkPrintingTest, JobIsListedClaimedDownloadedAndFinished)
{
    QByteArray pdf(70000, 'x');
    // The first byte differs from the rest, so a download that starts at the wrong place does not
    // match.
    pdf[0] = '%';
    printing.setConfiguration(Json{{"Targets", Json::array({"Bar"})}});
    printing.setNotice(QStringLiteral("Drucker Bar fehlt"));
    printing.addJob({.id = QStringLiteral("j-1"), .target = QStringLiteral("Bar"), .copies = 2, .data = pdf});

    auto config = run(protocol->configuration());
    ASSERT_FALSE(config->error) << config->errorMessage().toStdString();
    EXPECT_EQ(*config->value, (Json{{"Targets", Json::array({"Bar"})}}));

    auto list = run(protocol->jobs());
    ASSERT_FALSE(list->error) << list->errorMessage().toStdString();
    const auto jobs = printJobsOf(*list->value);
    ASSERT_EQ(jobs.size(), 1u);
    const PrintJobInfo job = PrintJobInfo::read(jobs[0]);
    EXPECT_EQ(job.id, QStringLiteral("j-1"));
    EXPECT_EQ(job.state, QStringLiteral("pending"));
    // The job was added without an original target, so the target itself is expected here.
    EXPECT_EQ(job.originalTarget, QStringLiteral("Bar"));
    // The notice stands beside the job list in the same reply.
    EXPECT_EQ(JsonReader(*list->value).string("Notice"), QStringLiteral("Drucker Bar fehlt"));

    auto claim = run(protocol->claim(QStringLiteral("j-1")));
    ASSERT_FALSE(claim->error) << claim->errorMessage().toStdString();
    const JsonReader claimed(*claim->value);
    const QString token = claimed.string("ClaimToken");
    EXPECT_FALSE(token.isEmpty());
    EXPECT_EQ(claimed.integer("Length"), 70000);
    EXPECT_EQ(claimed.integer("Copies"), 2);

    QByteArray received;
    while (received.size() < 70000) {
        // The bytes received so far are the next offset. The first call asks from 0 and gets 65536
        // bytes, the second asks from 65536 and gets the remaining 4464.
        auto chunk = run(protocol->chunk(QStringLiteral("j-1"), token, received.size()));
        ASSERT_FALSE(chunk->error) << chunk->errorMessage().toStdString();
        const JsonReader c(*chunk->value);
        EXPECT_EQ(c.integer("Offset"), received.size());
        // Each chunk names the claim it belongs to, so data of another claim would be noticed.
        EXPECT_EQ(c.string("Version"), token);
        received += QByteArray::fromBase64(c.string("Data").toLatin1());
    }
    EXPECT_EQ(received, pdf);

    // A display that claims a job it holds gets the same token again.
    auto again = run(protocol->claim(QStringLiteral("j-1")));
    EXPECT_EQ(JsonReader(*again->value).string("ClaimToken"), token);

    ASSERT_FALSE(run(protocol->finish(QStringLiteral("j-1"), token, QStringLiteral("printed")))->error);
    // Resolving and deleting follow the finish. Here they only have to be accepted and recorded
    // with the values sent.
    ASSERT_FALSE(run(protocol->resolve(QStringLiteral("j-1"), true))->error);
    ASSERT_FALSE(run(protocol->deleteJob(QStringLiteral("j-1"), QStringLiteral("done")))->error);
    ASSERT_EQ(printing.finishes().size(), 1u);
    EXPECT_EQ(printing.finishes()[0].outcome, QStringLiteral("printed"));
    EXPECT_EQ(printing.finishes()[0].token, token);
    ASSERT_EQ(printing.resolves().size(), 1u);
    EXPECT_EQ(printing.resolves()[0].reprint, true);
    ASSERT_EQ(printing.deletes().size(), 1u);
    EXPECT_EQ(printing.deletes()[0].expectedState, QStringLiteral("done"));
    // The second entry is the repeated claim, which is recorded although it gave no new token.
    EXPECT_EQ(printing.claims().size(), 2u);
    EXPECT_EQ(printing.chunks().size(), 2u);
    // The list is asked for after the deletion and no longer holds the job.
    EXPECT_TRUE(printJobsOf(*run(protocol->jobs())->value).empty());
}

// Each fault must hit exactly the chunk request it was set for, since tests of broken downloads
// count on that.
TEST_P(FakeZrkPrintingTest, ChunkFaultsComeAsScripted)
{
    printing.addJob({.id = QStringLiteral("j-2"), .target = QStringLiteral("Bar"), .data = QByteArray(100, 'y')});
    // Switches off the usual repeat of the token, so a second claim by the same display gets a new
    // one.
    printing.setSameTokenOnReclaim(QStringLiteral("j-2"), false);
    const QString token = JsonReader(*run(protocol->claim(QStringLiteral("j-2")))->value).string("ClaimToken");
    const QString second = JsonReader(*run(protocol->claim(QStringLiteral("j-2")))->value).string("ClaimToken");
    EXPECT_NE(token, second);

    using Fault = FakeZrkPrinting::ChunkFault;
    // The last argument counts the job's chunk requests from 0. The first three requests below
    // each meet one fault, and the fourth has none.
    printing.setChunkFault(QStringLiteral("j-2"), Fault::wrongOffset, 0);
    printing.setChunkFault(QStringLiteral("j-2"), Fault::nonBase64Data, 1);
    printing.setChunkFault(QStringLiteral("j-2"), Fault::shortData, 2);
    auto first = run(protocol->chunk(QStringLiteral("j-2"), second, 0));
    // The request asked for offset 0, but the reply says 1.
    EXPECT_EQ(JsonReader(*first->value).integer("Offset"), 1);
    auto bad = run(protocol->chunk(QStringLiteral("j-2"), second, 0));
    // By default Qt skips characters that are not Base64, so the strict option is needed to see
    // the damage.
    EXPECT_TRUE(QByteArray::fromBase64Encoding(JsonReader(*bad->value).string("Data").toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors)
                    .decodingStatus != QByteArray::Base64DecodingStatus::Ok);
    auto shortChunk = run(protocol->chunk(QStringLiteral("j-2"), second, 0));
    // The job holds 100 bytes, and one of them is missing from this reply.
    EXPECT_EQ(QByteArray::fromBase64(JsonReader(*shortChunk->value).string("Data").toLatin1()).size(), 99);
    auto fine = run(protocol->chunk(QStringLiteral("j-2"), second, 0));
    // The same request as before now brings the full data, so a fault does not stick to the job.
    EXPECT_EQ(QByteArray::fromBase64(JsonReader(*fine->value).string("Data").toLatin1()), QByteArray(100, 'y'));
}

INSTANTIATE_TEST_SUITE_P(Wires, FakeZrkPrintingTest, ::testing::Values(Wire::http, Wire::mqtt),
                         [](const auto &info) { return std::string(info.param == Wire::http ? "http" : "mqtt"); });

} // namespace
} // namespace orvento
