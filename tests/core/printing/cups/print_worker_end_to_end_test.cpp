// Kitchen receipts end to end: a board session over HTTP or MQTT against the
// fake server, its print worker made as the program makes it, printing
// through the CUPS printing service to a private CUPS daemon.

#include "channel/method_channel.h"
#include "core/printing/cups/cups_printing_service.h"
#include "core/printing/print_worker.h"
#include "presentation/state/board_session.h"
#include "support/cups_daemon.h"
#include "support/fake_zrk_mqtt.h"
#include "support/fake_zrk_printing.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/memory_stores.h"
#include "support/mosquitto_broker.h"
#include "support/scripted_printer_probe.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace orvento {
namespace {

using test::CupsDaemon;
using test::FakeZrkPrinting;
using test::waitUntil;

enum class Wire { http, mqtt };

// Each test passes its own fill letter, so a spooled document can be told from another test's. The
// result is 15 + 90000 + 7 = 90022 bytes long.
QByteArray receiptPdf(char fill)
{
    QByteArray bytes("%PDF-1.4\n% Bon\n");
    bytes.append(QByteArray(90000, fill)); // two chunks
    bytes.append("\n%%EOF\n");
    return bytes;
}

// The daemon's jobs (finished ones included) by queue: job ids in order.
std::map<QString, std::vector<int>> cupsJobs(const CupsDaemon &daemon)
{
    std::map<QString, std::vector<int>> jobs;
    QString listing;
    // A failed lpstat gives an empty map, so a caller that polls for jobs simply asks again.
    if (!daemon.runClient(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")},
                          &listing)) {
        return jobs;
    }
    // The first group is greedy and takes hyphens inside a queue name along: "Front-Bar-12 " gives
    // the queue "Front-Bar" and job 12.
    static const QRegularExpression line(QStringLiteral("^(\\S+)-(\\d+)\\s"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(listing); it.hasNext();) {
        const auto match = it.next();
        jobs[match.captured(1)].push_back(match.captured(2).toInt());
    }
    for (auto &[queue, ids] : jobs) {
        std::sort(ids.begin(), ids.end());
    }
    return jobs;
}

// A test first puts its job and preferences in place, then calls startSession(), and judges the
// result from the fake server's records and the daemon's spool. The session must be gone before
// the service it prints through.
class ServerPrintWorkerEndToEndTest : public ::testing::TestWithParam<Wire> {
protected:
    void SetUp() override
    {
        if (!CupsDaemon::available()) {
            // Skipping leaves the test body out, but TearDown() still runs and has to cope with a
            // session that was never made.
            GTEST_SKIP() << "cupsd ist nicht installiert";
        }
        ASSERT_TRUE(daemon.start()) << daemon.lastOutput().toStdString();
        environment = std::make_unique<test::CupsClientEnvironment>(daemon.socketPath());
        ASSERT_TRUE(server.listen());
        if (GetParam() == Wire::mqtt) {
            if (!test::MosquittoBroker::available()) {
                GTEST_SKIP() << "mosquitto ist nicht installiert";
            }
            ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
            // The fake's MQTT side is connected before a session starts, so the session's first
            // request finds someone to answer it. It works on the same fake server, whose records
            // therefore serve both wires.
            mqtt = std::make_unique<test::FakeZrkMqtt>(server);
            ASSERT_TRUE(mqtt->connect(broker.host(), broker.port()));
        }
        // "Bar" names "Küche" as its replacement, which the test with the stopped queue relies on.
        // The fallback message is switched on so that the same test can check the notice.
        printing.setConfiguration(Json{{"Targets", {"Küche", "Bar"}},
                                       {"WindowsPrinters", {{"Küche", "Kueche"}, {"Bar", "Bar"}}},
                                       {"ShowFallbackMessage", true},
                                       {"PrinterRouting", {{"Bar", {{"Replacement", "Küche"}}}}}});
    }

    void TearDown() override
    {
        if (session) {
            // The print worker holds a plain pointer to the service, so the session is disposed of
            // and released before the service goes.
            test::runTask(session->dispose(), 15000);
            session.reset();
        }
        service.reset();
        mqtt.reset();
        environment.reset();
        // Runs what is still queued in the event loop while the fixture's remaining members exist.
        test::drainPosted();
    }

    ClientConfig config() const
    {
        if (GetParam() == Wire::mqtt) {
            // The HTTP port is 1 and not the fake server's, so a call that wrongly went out over
            // HTTP would not reach the fake and the test would fail.
            return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), 1, broker.port()), 7,
                                QStringLiteral("inst-1"), TransportMode::mqtt);
        }
        return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), server.httpPort(), 1883), 7,
                            QStringLiteral("inst-1"), TransportMode::http);
    }

    void startSession()
    {
        BoardSessionDeps deps;
        // A fixed value makes whatever the session draws from it the same in each run.
        deps.random = []() { return 0.5; };
        // The clock is picked up here, so a test that wants another one must set workerClock
        // before it calls startSession().
        deps.makePrintWorker = makeServerPrintWorkerFactory(prefs, PrinterAccess{service.get(), &channel}, *workerClock);
        session = BoardSession::create(config(), std::move(deps));
        auto started = test::runTask(session->start(), 15000);
        // A start that ran into the time limit has no error either, so done is checked too.
        ASSERT_TRUE(started->done && !started->error) << started->errorMessage().toStdString();
    }

    void addJob(const QString &id, const QString &target, const QByteArray &data, int copies)
    {
        printing.addPendingJob(id, target, data, copies);
    }

    // One entry per finish, in the order they came in. A job handed to its replacement appears
    // twice, as "j2=not_sent" and "j2=printed".
    QStringList outcomes() const
    {
        QStringList list;
        for (const auto &f : printing.finishes()) {
            list << f.jobId + QLatin1Char('=') + f.outcome;
        }
        return list;
    }

    // Every job of the queue holds the bytes as spooled.
    void expectSpooled(const QString &queue, std::size_t copies, const QByteArray &data)
    {
        // Waits for the exact number of jobs. At least one must be expected, because at() below
        // throws for a queue that has no jobs.
        ASSERT_TRUE(waitUntil([&] { return cupsJobs(daemon)[queue].size() == copies; }, 10000));
        const auto jobs = cupsJobs(daemon);
        for (const int id : jobs.at(queue)) {
            const auto document = daemon.spooledDocument(id);
            ASSERT_TRUE(document) << id;
            EXPECT_EQ(*document, data);
        }
    }

    CupsDaemon daemon;
    std::unique_ptr<test::CupsClientEnvironment> environment;
    test::MosquittoBroker broker;
    test::FakeZrkServer server{7};
    FakeZrkPrinting printing{server};
    std::unique_ptr<test::FakeZrkMqtt> mqtt;
    std::unique_ptr<CupsPrintingService> service = std::make_unique<CupsPrintingService>();
    test::ScriptedPrinterProbe probe;
    // The channel talks through the probe's messenger, so the probe is declared before it.
    channel::MethodChannel channel{printerChannelName, channel::StandardMethodCodec(), probe.messenger()};
    // Shared with the print worker, so the test can look at the receipt the worker writes and
    // removes.
    std::shared_ptr<test::MemoryPreferenceStore> prefs = std::make_shared<test::MemoryPreferenceStore>();
    // The clock of the print worker (its refresh timer and ready checks).
    test::ManualScheduler manualWorkerClock;
    Scheduler *workerClock = &Scheduler::system();
    std::shared_ptr<BoardSession> session;
};

// No binding is stored beforehand, so the worker has to bind "Küche" itself and tell the server
// before it can claim the job.
TEST_P(ServerPrintWorkerEndToEndTest, APendingJobIsBoundClaimedPrintedAndFinished)
{
    const QByteArray data = receiptPdf('k');
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), data, 2);
    startSession();
    ASSERT_TRUE(waitUntil([&] { return !printing.finishes().empty(); }, 15000));
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=printed")});
    EXPECT_EQ(printing.bindingPosts().at(0), (Json::parse(R"([{"Target":"Küche","ProfileId":"windows-pdf-v1"}])")))
        << "the stopped \"Bar\" queue gets no automatic binding";
    // Both copies come from one download: 90022 bytes make one chunk of 65536 and one of 24486.
    EXPECT_EQ(printing.chunks().size(), 2u);
    expectSpooled(QStringLiteral("Kueche"), 2, data);
    EXPECT_TRUE(waitUntil([&] { return prefs->values_.isEmpty(); })) << "the receipt goes once the finish is taken";
}

TEST_P(ServerPrintWorkerEndToEndTest, AStoppedQueueHandsTheJobToItsReplacementWithinTheCycle)
{
    // A local binding keeps "Bar" on its stopped queue.
    PrinterBinding bar{QStringLiteral("Bar"), QStringLiteral("windows-pdf-v1"), QStringLiteral("windows"),
                       QStringLiteral("Bar")};
    // The binding must be stored before the session starts, and under the scope of the same
    // configuration, or the worker would not find it.
    ASSERT_TRUE(prefs->setString(QStringLiteral("orvento.printers.") + printerScope(config()),
                                 QString::fromStdString(Json::array({bar.toJson()}).dump())));
    const QByteArray data = receiptPdf('b');
    addJob(QStringLiteral("j2"), QStringLiteral("Bar"), data, 1);
    startSession();
    // Two finishes are expected for one job: the claim for "Bar" is given back as "not_sent", then
    // the claim for the replacement ends as "printed".
    ASSERT_TRUE(waitUntil([&] { return printing.finishes().size() == 2; }, 15000));
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("j2=not_sent"), QStringLiteral("j2=printed")}));
    ASSERT_EQ(printing.claims().size(), 2u);
    EXPECT_EQ(printing.claims()[1].target, QStringLiteral("Küche"));
    // The second claim names the token of the first, which ties the job's new target to the claim
    // just given up.
    EXPECT_EQ(printing.claims()[1].previousToken, printing.claims()[0].token);
    expectSpooled(QStringLiteral("Kueche"), 1, data);
    EXPECT_TRUE(cupsJobs(daemon)[QStringLiteral("Bar")].empty());
    // The last finish reaches the server before the cycle is over, so the notice is read only once
    // the worker is idle.
    ASSERT_TRUE(waitUntil([&] { return !session->printing().status().busy; }));
    EXPECT_EQ(session->printing().status().notice,
              QStringLiteral("Drucker „Bar“ nicht bereit. Ausgabe auf Ersatzdrucker „Küche“."));
}

// Print notices come over MQTT only.
class ServerPrintWorkerNoticeEndToEndTest : public ServerPrintWorkerEndToEndTest {};

TEST_P(ServerPrintWorkerNoticeEndToEndTest, APrintNoticeStartsACycleAtOnce)
{
    // The worker's refresh timer runs in virtual time that stands still: only
    // the notice can start the cycle that prints.
    workerClock = &manualWorkerClock;
    startSession();
    const auto jobLists = [&] { return server.countOf(QStringLiteral("GET"), server.route(QStringLiteral("/printing/jobs"))); };
    // Starting up asks for the job list twice. The job is added only after both requests, so
    // neither can pick it up and the notice has to do it.
    ASSERT_TRUE(waitUntil([&] { return jobLists() == 2; }, 10000));
    const QByteArray data = receiptPdf('n');
    addJob(QStringLiteral("j3"), QStringLiteral("Küche"), data, 1);
    mqtt->publishPrintNotice();
    ASSERT_TRUE(waitUntil([&] { return !printing.finishes().empty(); }, 10000));
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j3=printed")});
    // One request comes from the start and one from the notice. Requests for the job list have a
    // route of their own and do not count here.
    EXPECT_EQ(server.countOf(QStringLiteral("GET"), server.route(QStringLiteral("/printing"))), 2)
        << "the notice reloads the configuration";
    expectSpooled(QStringLiteral("Kueche"), 1, data);
}

// The derived suite exists to get its own parameter list: it takes over the fixture but runs over
// MQTT alone.
INSTANTIATE_TEST_SUITE_P(Wires, ServerPrintWorkerNoticeEndToEndTest, ::testing::Values(Wire::mqtt),
                         [](const auto &) { return "mqtt"; });
INSTANTIATE_TEST_SUITE_P(Wires, ServerPrintWorkerEndToEndTest, ::testing::Values(Wire::http, Wire::mqtt),
                         [](const auto &info) { return info.param == Wire::http ? "http" : "mqtt"; });

} // namespace
} // namespace orvento
