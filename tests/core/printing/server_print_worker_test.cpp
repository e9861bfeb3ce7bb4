/*
 * Runs ServerPrintWorker against a fake server over real HTTP, with a fake printing service and a
 * scripted printer probe. A cycle gets the configuration if none is held, posts the bindings,
 * lists the jobs, then claims, downloads, prints and finishes them, and lists the jobs again.
 * Receipts in the preference store record how far a job got, so a later cycle can report it
 * without printing twice. Network traffic runs in real time and timers in virtual time, so tests
 * wait for requests to settle before they advance the scheduler.
 */
#include "core/printing/print_worker.h"

#include "channel/method_channel.h"
#include "core/diagnostics/client_log.h"
#include "data/api/orvento_routes.h"
#include "data/transport/http_transport.h"
#include "support/fake_printing_service.h"
#include "support/fake_zrk_printing.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/memory_stores.h"
#include "support/scripted_printer_probe.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace orvento {
namespace {

using test::FakePrintingService;
using test::FakeZrkPrinting;
using test::FakeZrkReply;
using test::FakeZrkServer;
using test::ScriptedPrinterProbe;
using test::startTask;
using test::waitUntil;
using ChunkFault = FakeZrkPrinting::ChunkFault;

// The HTTP transport to the fake server, with the print notices and the
// connection state in the test's hand.
class ScriptedTransport final : public OrventoTransport {
public:
    // Requests and downloads pass through to the inner transport, while state and events come from
    // the test. The inner transport is held by reference and has to outlive this object.
    explicit ScriptedTransport(OrventoTransport &inner) : inner_(inner) {}

    QString name() const override { return QStringLiteral("scripted"); }
    TransportState state() const override { return state_; }
    Stream<TransportState> stateChanges() const override { return stateController_.stream(); }
    Stream<DeltaEvent> deltas() const override { return deltaController_.stream(); }
    // Starting and stopping do nothing: the test owns the HTTP transport's lifetime, and the state
    // is whatever state_ says.
    Task<void> start() override { co_return; }
    Task<void> stop() override { co_return; }
    Task<TransportResponse> request(QString method, QString route, RequestOptions options) override
    {
        return inner_.request(std::move(method), std::move(route), std::move(options));
    }
    Task<QByteArray> downloadBytes(QString route, std::optional<std::int64_t> maxBytes) override
    {
        return inner_.downloadBytes(std::move(route), maxBytes);
    }
    QString httpUrl(const QString &route) const override { return inner_.httpUrl(route); }
    void setBackground(bool) override {}
    void updateCursor(std::optional<QString>, std::int64_t) override {}
    void cancelRequests() override { inner_.cancelRequests(); }

    // What the server would push when print work is waiting. The worker answers it with a cycle
    // that also reloads the configuration.
    void notice() const { deltaController_.add(PrintAvailableEvent::instance()); }
    void otherEvent() const { deltaController_.add(ResyncRequiredEvent(QStringLiteral("x"))); }
    // Written directly by tests. Changing it sends nothing on stateChanges(), so the worker
    // notices the new state when it next reads state().
    TransportState state_ = TransportState::connected;

private:
    OrventoTransport &inner_;
    StreamController<TransportState> stateController_;
    StreamController<DeltaEvent> deltaController_;
};

// The result has exactly the requested size as long as that covers the 9-byte header: 1000 gives
// the header and 991 fill bytes. For smaller sizes std::max keeps the fill at 0, and the 9 header
// bytes remain.
QByteArray pdfBytes(int size, char fill = 'p')
{
    QByteArray bytes("%PDF-1.4\n");
    bytes.append(QByteArray(std::max(0, size - static_cast<int>(bytes.size())), fill));
    return bytes;
}

// Gives lower-case hex digits, the form the worker compares with; the "digestInCapitals" row shows
// that upper case is refused.
std::string hexDigest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

PrinterBinding windowsBinding(const QString &target, const QString &address)
{
    return PrinterBinding{target, QStringLiteral("windows-pdf-v1"), QStringLiteral("windows"), address};
}

// Workstation 7 of the fake server, its printing side, a printing service
// with the printers "kueche" (named "Küche HP") and "bar" (named "Bar HP",
// not available), the host's printer channel, and the worker in virtual
// time. The configuration binds "Küche" automatically; "Bar" has no printer
// that could print.
class ServerPrintWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is one shared instance, so entries of an earlier test would otherwise satisfy
        // logHas here.
        ClientLog::instance().clear();
        // The server has to listen before its address is read for the transport. After that each
        // layer is built on the one before it: HTTP transport, scripted transport, API.
        ASSERT_TRUE(server.listen());
        http = std::make_unique<HttpTransport>(server.baseUrl(), 7, scheduler);
        transport = std::make_unique<ScriptedTransport>(*http);
        api = std::make_unique<OrventoApi>(*transport, 7);
        // Identifier and name differ on purpose of the checks: the configuration refers to a
        // printer by name ("Küche HP"), while output goes to its identifier ("kueche").
        service.printers = {PrinterInfo{QStringLiteral("kueche"), QStringLiteral("Küche HP"), false, true},
                            PrinterInfo{QStringLiteral("bar"), QStringLiteral("Bar HP"), false, false}};
        printing.setConfiguration(Json{{"Targets", {"Küche", "Bar"}},
                                       {"WindowsPrinters", {{"Küche", "Küche HP"}, {"Bar", "Bar HP"}}}});
    }

    // The worker has to finish dispose() before it is destroyed, since a cycle may still be using
    // the API. The layers then go in reverse order of their construction, and the last drain runs
    // callbacks that are still queued.
    void TearDown() override
    {
        if (worker) {
            auto done = startTask(worker->dispose());
            waitUntil([&] { return done->done; });
        }
        worker.reset();
        api.reset();
        transport.reset();
        http.reset();
        test::drainPosted();
    }

    // Starts from the real operations and swaps single parts. The settings are read when the
    // worker is made, so a test has to set isWindows, outputGate or sendOverride before its first
    // make() or cycle().
    ServerPrintWorker::Operations operations()
    {
        auto ops = ServerPrintWorker::operationsFor(PrinterAccess{&service, &channel}, scheduler);
        ops.isWindows = isWindows;
        if (outputGate) {
            auto gate = outputGate;
            auto inner = ops.sendBytes;
            // The outer lambda is an ordinary function that calls a coroutine lambda without
            // captures. Captures live in the lambda object, which may be gone once the coroutine
            // has suspended; parameters are copied into the coroutine's frame and stay valid
            // across the wait on the gate.
            ops.sendBytes = [gate, inner](PrinterBinding b, QByteArray bytes, std::int64_t copies) -> Task<QString> {
                return [](std::shared_ptr<Completer<void>> g, decltype(inner) send, PrinterBinding b, QByteArray bytes,
                          std::int64_t copies) -> Task<QString> {
                    // Holds the job at the point where output would begin, with claim and download
                    // already done. The real send runs after the test completes the gate.
                    co_await g->future();
                    co_return co_await send(std::move(b), std::move(bytes), copies);
                }(gate, inner, std::move(b), std::move(bytes), copies);
            };
        }
        // Replaces the gated version as well, so a test that sets both gets no gate.
        if (sendOverride) {
            ops.sendBytes = sendOverride;
        }
        return ops;
    }

    // Makes a worker but runs no cycle; that takes start() or refresh(). The preference store is
    // shared between workers of a test, so receipts and local bindings carry over to the next one.
    ServerPrintWorker &make()
    {
        worker = std::make_unique<ServerPrintWorker>(*api, PrinterBindingStore(prefs, scope), operations(), scheduler);
        // Keeps the published records in order, so tests can check the sequence and not just the
        // final status.
        subscription = worker->states().listen([this](const PrintWorkerStatus &s) { published.push_back(s); });
        return *worker;
    }

    // One refresh against the real server, to its end.
    void cycle(bool reload = false)
    {
        if (!worker) {
            make();
        }
        auto done = startTask(worker->refresh(reload));
        ASSERT_TRUE(waitUntil([&] { return done->done; }, 10000));
        // Status records are delivered through posted callbacks; without the drain, published
        // could still lack the cycle's last record.
        test::drainPosted();
    }

    // The defaults, 1000 bytes and one copy, fit into a single chunk and a single print request.
    void addJob(const QString &id, const QString &target, QByteArray data = pdfBytes(1000), int copies = 1)
    {
        printing.addPendingJob(id, target, std::move(data), copies);
    }

    // A job this client claimed before (a receipt may tell how far it got).
    void addOwnClaim(const QString &id, const QString &target, QByteArray data)
    {
        FakeZrkPrinting::Job job;
        job.id = id;
        job.target = target;
        job.state = QStringLiteral("claimed");
        job.ownedByClient = true;
        job.data = std::move(data);
        printing.addJob(job);
    }

    // One entry per finish the fake server has recorded, in order of arrival, such as
    // "j1=not_sent" followed by "j1=printed" for a job that moved to its replacement printer.
    QStringList outcomes() const
    {
        QStringList list;
        for (const auto &f : printing.finishes()) {
            list << f.jobId + QLatin1Char('=') + f.outcome;
        }
        return list;
    }

    QString receiptKey(const QString &id) const { return ServerPrintWorker::receiptKey(scope, id); }
    // Writes into the store's map directly, in the same JSON form the worker uses. The token ties
    // a receipt to one claim.
    void setReceipt(const QString &id, const std::string &token, const std::string &outcome)
    {
        prefs->values_[receiptKey(id)] = QString::fromStdString(Json{{"token", token}, {"outcome", outcome}}.dump());
    }

    // For a started worker: every request arms its time limits on the
    // scheduler, and between cycles only the refresh timer is left.
    bool noRequestUnderWay() const { return scheduler.activeTimers() == 1; }

    // Compares the whole path: an empty suffix counts requests for the configuration itself and
    // leaves out those for "/jobs" below it.
    int countOf(const char *method, const QString &suffix) const
    {
        return server.countOf(QLatin1String(method), OrventoRoutes::printing(7) + suffix);
    }
    bool logHas(LogLevel level, const QString &message) const
    {
        for (const auto &e : ClientLog::instance().entries()) {
            if (e.level == level && e.message == message) {
                return true;
            }
        }
        return false;
    }

    test::ManualScheduler scheduler;
    FakeZrkServer server{7};
    FakeZrkPrinting printing{server};
    FakePrintingService service;
    ScriptedPrinterProbe probe;
    channel::MethodChannel channel{printerChannelName, channel::StandardMethodCodec(), probe.messenger()};
    std::shared_ptr<test::MemoryPreferenceStore> prefs = std::make_shared<test::MemoryPreferenceStore>();
    QString scope = QStringLiteral("scope7");
    bool isWindows = true;
    // Empty means that output is not held back.
    std::shared_ptr<Completer<void>> outputGate;
    std::function<Task<QString>(PrinterBinding, QByteArray, std::int64_t)> sendOverride;
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<ScriptedTransport> transport;
    std::unique_ptr<OrventoApi> api;
    std::unique_ptr<ServerPrintWorker> worker;
    std::vector<PrintWorkerStatus> published;
    Subscription subscription;
};

// ---- cycles ----

TEST_F(ServerPrintWorkerTest, PendingJobOnAnAutomaticBindingIsPrintedAndFinished)
{
    // 150000 bytes are two chunks of 65536 and a rest of 18928.
    const QByteArray data = pdfBytes(150000); // three chunks
    // The job's target is written in lower case and still finds the binding for "Küche".
    addJob(QStringLiteral("j1"), QStringLiteral("küche"), data, 2);
    cycle();

    ASSERT_EQ(service.prints.size(), 2u);
    EXPECT_EQ(service.prints[0].printer, QStringLiteral("kueche"));
    EXPECT_EQ(service.prints[0].bytes, data);
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=printed")});
    ASSERT_EQ(printing.claims().size(), 1u);
    EXPECT_FALSE(printing.claims()[0].target) << "a job on its own target claims without one";
    EXPECT_FALSE(printing.claims()[0].previousToken);
    ASSERT_EQ(printing.chunks().size(), 3u);
    EXPECT_EQ(printing.chunks()[1].offset, 65536);
    EXPECT_EQ(printing.chunks()[1].count, 65536);
    // The claim's token goes along with the chunk requests, which lets the server connect them to
    // the claim.
    EXPECT_EQ(printing.chunks()[1].token, printing.claims()[0].token);
    EXPECT_TRUE(prefs->values_.isEmpty()) << "the receipt goes once the server took the outcome";
    ASSERT_EQ(printing.bindingPosts().size(), 1u);
    // "Bar" is missing from the list because its printer is not available, so no automatic binding
    // is made for it.
    EXPECT_EQ(printing.bindingPosts()[0], (Json::parse(R"([{"Target":"Küche","ProfileId":"windows-pdf-v1"}])")));
    EXPECT_TRUE(logHas(LogLevel::info, QStringLiteral("Bondruck: Auftrag j1 – printed")));

    // Start (listed, not busy), the job (busy), the end (listed again, not busy).
    ASSERT_EQ(published.size(), 3u);
    EXPECT_FALSE(published[0].busy);
    EXPECT_TRUE(published[1].busy);
    EXPECT_FALSE(published[2].busy);
    EXPECT_EQ(worker->status(), published[2]);
    // The jobs are listed again at the end of the cycle, so the last record already shows the
    // server's new state for j1.
    EXPECT_EQ(PrintJobInfo::read(published[2].jobs.at(0)).state, QStringLiteral("done"));
}

TEST_F(ServerPrintWorkerTest, WithoutConnectionACyclePublishesNothingAndForgetsTheConfiguration)
{
    cycle();
    EXPECT_EQ(countOf("GET", QString()), 1);
    transport->state_ = TransportState::disconnected;
    // Restarts the counts, so the 1 expected further down is the fetch after reconnecting and does
    // not include the first one.
    server.clearRequests();
    const auto before = published.size();
    cycle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(published.size(), before);

    transport->state_ = TransportState::connected;
    cycle();
    EXPECT_EQ(countOf("GET", QString()), 1) << "configuration fetched again";
}

// A plain refresh reuses the configuration it holds, and refresh(true) fetches it again. The
// bindings are worked out and posted anew either way, since printers may come and go between
// cycles.
TEST_F(ServerPrintWorkerTest, BindingsArePostedInEveryCycleAndTheConfigurationOnlyWhenAskedFor)
{
    cycle();
    cycle();
    EXPECT_EQ(printing.bindingPosts().size(), 2u);
    EXPECT_EQ(countOf("GET", QString()), 1);
    cycle(true);
    EXPECT_EQ(countOf("GET", QString()), 2);
    EXPECT_EQ(printing.bindingPosts().size(), 3u);

    // The automatic bindings follow the printers' availability.
    service.printers[0].isAvailable = false;
    cycle();
    EXPECT_EQ(printing.bindingPosts().back(), Json::array());
}

TEST_F(ServerPrintWorkerTest, TimerTicksAndNoticesRunCyclesAndOtherEventsDoNot)
{
    // start() runs a first cycle at once and arms the refresh timer. A cycle lists the jobs twice,
    // so 2 requests here mean one complete cycle.
    make().start();
    // The cycle's last request answered: virtual time may move on without
    // running into its time limits.
    ASSERT_TRUE(waitUntil([&] { return countOf("GET", QStringLiteral("/jobs")) == 2 && noRequestUnderWay(); }));
    // Brackets the interval of 15 seconds: nothing at 14999 ms, a new cycle one millisecond later.
    scheduler.advance(Millis(14999));
    EXPECT_TRUE(noRequestUnderWay()) << "no cycle before the tick";
    EXPECT_EQ(countOf("GET", QStringLiteral("/jobs")), 2);
    scheduler.advance(Millis(1));
    ASSERT_TRUE(waitUntil([&] { return countOf("GET", QStringLiteral("/jobs")) == 4 && noRequestUnderWay(); }));
    EXPECT_EQ(countOf("GET", QString()), 1) << "a tick keeps the configuration";

    transport->otherEvent();
    test::drainPosted();
    EXPECT_TRUE(noRequestUnderWay()) << "another event starts no cycle";
    EXPECT_EQ(countOf("GET", QStringLiteral("/jobs")), 4);

    transport->notice();
    // Three cycles by now, with two job lists each.
    ASSERT_TRUE(waitUntil([&] { return countOf("GET", QStringLiteral("/jobs")) == 6; }));
    EXPECT_EQ(countOf("GET", QString()), 2) << "a notice reloads the configuration";
}

// Requests for a further cycle are merged: three notices during a running cycle leave one cycle to
// run afterwards, and a timer tick adds none. Were they queued singly, the job list would be
// fetched eight times instead of four.
TEST_F(ServerPrintWorkerTest, NoticesDuringARunningCycleGiveExactlyOneMoreAndATickNone)
{
    // Holds the first cycle open at its output, so the notices, the tick and the extra refresh
    // below fall into it for certain.
    outputGate = std::make_shared<Completer<void>>();
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    make().start();
    // The download is over and the job waits for its output: no request
    // runs into the time limits when virtual time moves on.
    ASSERT_TRUE(waitUntil(
        [&] { return printing.chunks().size() == 1 && worker->status().busy && noRequestUnderWay(); }));
    transport->notice();
    transport->notice();
    transport->notice();
    scheduler.advance(Millis(15000));
    auto extra = startTask(worker->refresh());
    test::spin(50);
    EXPECT_FALSE(extra->done) << "a refresh joins the running cycle";
    outputGate->complete();
    ASSERT_TRUE(waitUntil([&] { return extra->done; }));
    // Leaves time for surplus cycles to show up in the counts; checking right away could miss
    // them.
    test::spin(100);
    EXPECT_EQ(countOf("GET", QString()), 2) << "one more cycle, with the configuration";
    EXPECT_EQ(countOf("GET", QStringLiteral("/jobs")), 4);
    EXPECT_EQ(printing.bindingPosts().size(), 2u);
}

struct SelectionCase {
    const char *name;
    const char *state;
    // Empty when the server does not say who holds the claim. That is not the same as "this
    // client": "claimWithoutOwner" is left alone even with a receipt.
    std::optional<bool> owned;
    bool receipt;
    bool claimed;
};

class ServerPrintWorkerSelectionTest : public ServerPrintWorkerTest,
                                       public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(ServerPrintWorkerSelectionTest, OnlyPendingJobsAndOwnClaimsWithAReceiptAreTaken)
{
    const SelectionCase &c = GetParam();
    FakeZrkPrinting::Job job;
    job.id = QStringLiteral("j1");
    job.target = QStringLiteral("Küche");
    job.state = QString::fromLatin1(c.state);
    job.ownedByClient = c.owned;
    job.data = pdfBytes(500);
    printing.addJob(job);
    if (c.receipt) {
        // The token matches no claim, so the receipt settles nothing about the outcome. Its mere
        // presence lets an own claim be taken, and the job is then printed as if new.
        setReceipt(QStringLiteral("j1"), "fremd", "started");
    }
    cycle();
    EXPECT_EQ(printing.claims().size(), c.claimed ? 1u : 0u);
    EXPECT_EQ(service.prints.size(), c.claimed ? 1u : 0u);
}

// A claimed job is taken up again under two conditions together: the server says it is this
// client's, and a receipt exists here. Each of the rows "ownClaimWithoutReceipt" and "othersClaim"
// lacks one of them. Finished and failed jobs stay untouched.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ServerPrintWorkerSelectionTest,
    ::testing::Values(SelectionCase{"pending", "pending", std::nullopt, false, true},
                      SelectionCase{"ownClaimWithReceipt", "claimed", true, true, true},
                      SelectionCase{"ownClaimWithoutReceipt", "claimed", true, false, false},
                      SelectionCase{"othersClaim", "claimed", false, true, false},
                      SelectionCase{"claimWithoutOwner", "claimed", std::nullopt, true, false},
                      SelectionCase{"done", "done", true, true, false},
                      SelectionCase{"failed", "failed", std::nullopt, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerPrintWorkerTest, JobsWithoutAPrinterStayOpenAndTheFirstSetsTheNotice)
{
    // "Theke" has a printer name of blanks, which counts as no assignment and gives a different
    // text from a printer that is named but not available.
    printing.setConfiguration(Json{{"Targets", {"Küche", "Bar", "Theke"}},
                                   {"WindowsPrinters", {{"Küche", "Küche HP"}, {"Bar", "Bar HP"}, {"Theke", "  "}}}});
    printing.setNotice(QStringLiteral("Vom Server"));
    addJob(QStringLiteral("j1"), QStringLiteral("Bar"));
    addJob(QStringLiteral("j2"), QStringLiteral("Theke"));
    cycle();
    EXPECT_TRUE(printing.claims().empty());
    EXPECT_EQ(worker->status().notice,
              QStringLiteral("Windows-Drucker „Bar HP“ für Druckziel „Bar“ ist nicht installiert oder nicht verfügbar. "
                             "Auftrag bleibt offen."));

    // With j1 gone, j2 is the first job without a printer, so its text appears now. In the first
    // cycle it gave way to the one for j1.
    printing.removeJob(QStringLiteral("j1"));
    cycle();
    EXPECT_EQ(worker->status().notice,
              QStringLiteral("Für Druckziel „Theke“ ist in den WS-Stammdaten kein Windows-Drucker zugeordnet."));
    // A cycle without output publishes two records. The last but one is therefore this cycle's
    // first, and the one before it is the previous cycle's last.
    EXPECT_EQ(published.at(published.size() - 2).notice, published.at(published.size() - 3).notice)
        << "the cycle's first record carries the last notice";

    printing.removeJob(QStringLiteral("j2"));
    cycle();
    EXPECT_EQ(worker->status().notice, QStringLiteral("Vom Server")) << "the server's notice when the cycle has none";
}

TEST_F(ServerPrintWorkerTest, OffWindowsNoAutomaticBindingsAndNoPrinterNotices)
{
    isWindows = false;
    // Off Windows a binding has to be stored locally, because none is derived from the
    // configuration. This one covers "Küche" and leaves "Bar" without a printer.
    ASSERT_TRUE(prefs->setString(QStringLiteral("orvento.printers.") + scope,
                                 QStringLiteral(R"([{"target":"Küche","profileId":"windows-pdf-v1",)"
                                                R"("connection":"windows","address":"kueche"}])")));
    addJob(QStringLiteral("j1"), QStringLiteral("Bar"));
    addJob(QStringLiteral("j2"), QStringLiteral("Küche"));
    // The routing asks for a check, yet the probe is not started: off Windows this setting has no
    // effect.
    printing.setConfiguration(
        Json{{"Targets", {"Küche", "Bar"}}, {"PrinterRouting", {{"Küche", {{"Check", true}}}}}});
    cycle();
    EXPECT_EQ(printing.bindingPosts().at(0), (Json::parse(R"([{"Target":"Küche","ProfileId":"windows-pdf-v1"}])")));
    EXPECT_EQ(service.listCalls, 1) << "only the output lists printers";
    EXPECT_EQ(worker->status().notice, std::nullopt);
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j2=printed")});
    EXPECT_EQ(probe.started(), 0) << "no readiness check off Windows";
}

// ---- replacement printers ----

class ServerPrintWorkerReplacementTest : public ServerPrintWorkerTest {
protected:
    // The routing names its target "bar" in lower case and still applies to jobs for "Bar".
    void SetUp() override
    {
        ServerPrintWorkerTest::SetUp();
        // "Bar" is bound locally to a printer that is not available, so
        // its output ends "not_sent"; its replacement "Küche" prints.
        ASSERT_TRUE(prefs->setString(QStringLiteral("orvento.printers.") + scope,
                                     QString::fromStdString(Json::array({windowsBinding("Bar", "bar").toJson()}).dump())));
        printing.setConfiguration(Json{{"Targets", {"Küche", "Bar"}},
                                       {"WindowsPrinters", {{"Küche", "Küche HP"}}},
                                       {"ShowFallbackMessage", true},
                                       {"PrinterRouting", {{"bar", {{"Replacement", "Küche"}}}}}});
    }
};

// Moving to the replacement takes a second claim. The job is first claimed without a target,
// output ends "not_sent" and is reported, then it is claimed again for "Küche" with the first
// token as proof of the earlier claim. Both outcomes reach the server in that order.
TEST_F(ServerPrintWorkerReplacementTest, NotSentIsPrintedOnTheReplacementWithinTheCycle)
{
    addJob(QStringLiteral("j1"), QStringLiteral("Bar"));
    cycle();
    ASSERT_EQ(printing.claims().size(), 2u);
    EXPECT_FALSE(printing.claims()[0].target);
    EXPECT_EQ(printing.claims()[1].target, QStringLiteral("Küche"));
    EXPECT_EQ(printing.claims()[1].previousToken, printing.claims()[0].token);
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("j1=not_sent"), QStringLiteral("j1=printed")}));
    ASSERT_EQ(service.prints.size(), 1u);
    EXPECT_EQ(service.prints[0].printer, QStringLiteral("kueche"));
    EXPECT_EQ(worker->status().notice, QStringLiteral("Drucker „Bar“ nicht bereit. Ausgabe auf Ersatzdrucker „Küche“."));
    // The routing sets no "Check" for either target. The single run belongs to the replacement;
    // the local printer was tried without a check.
    EXPECT_EQ(probe.started(), 1) << "a replacement printer is checked before output";
}

TEST_F(ServerPrintWorkerReplacementTest, AJobTheServerReroutedIsTriedOnceOnItsTarget)
{
    FakeZrkPrinting::Job job;
    job.id = QStringLiteral("j1");
    job.target = QStringLiteral("Küche");
    // An original target that differs from the target marks a job which the server has already
    // moved. For such a job the worker names the target in its claim and does not look for another
    // replacement.
    job.originalTarget = QStringLiteral("Bar");
    job.data = pdfBytes(800);
    printing.addJob(job);
    // A length of 0 makes the claim unusable, so the attempt ends "not_sent" before a chunk is
    // requested.
    printing.setClaimReply(QStringLiteral("j1"), FakeZrkReply::json(200, Json{{"ClaimToken", "t"}, {"Length", 0}}));
    cycle();
    ASSERT_EQ(printing.claims().size(), 1u) << "not_sent, and no second attempt";
    EXPECT_EQ(printing.claims()[0].target, QStringLiteral("Küche"));
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_EQ(worker->status().notice, std::nullopt);
}

TEST_F(ServerPrintWorkerReplacementTest, AReroutedJobPrintedShowsItsTargetAndReplacesAnEarlierNotice)
{
    // No printer is assigned to "Theke", so this job sets a notice first. The successful
    // replacement output of j1 then overwrites it.
    addJob(QStringLiteral("j0"), QStringLiteral("Theke"));
    FakeZrkPrinting::Job job;
    job.id = QStringLiteral("j1");
    job.target = QStringLiteral("Küche");
    job.originalTarget = QStringLiteral("Bar");
    job.data = pdfBytes(800);
    printing.addJob(job);
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=printed")});
    EXPECT_EQ(worker->status().notice, QStringLiteral("Drucker „Bar“ nicht bereit. Ausgabe auf Ersatzdrucker „Küche“."));
}

// Without a binding for "Bar" there is no first attempt that could fail, so one claim, already
// naming "Küche", is enough. The output is the same as with the flag; only the notice depends on
// it.
TEST_F(ServerPrintWorkerReplacementTest, WithoutABindingTheReplacementIsUsedAtOnceAndTheNoticeNeedsItsFlag)
{
    ASSERT_TRUE(prefs->remove(QStringLiteral("orvento.printers.") + scope));
    printing.setConfiguration(Json{{"Targets", {"Küche"}},
                                   {"WindowsPrinters", {{"Küche", "Küche HP"}}},
                                   {"PrinterRouting", {{"Bar", {{"Replacement", "Küche"}}}}}});
    addJob(QStringLiteral("j1"), QStringLiteral("Bar"));
    cycle();
    ASSERT_EQ(printing.claims().size(), 1u);
    EXPECT_EQ(printing.claims()[0].target, QStringLiteral("Küche"));
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=printed")});
    EXPECT_EQ(worker->status().notice, std::nullopt) << "no \"ShowFallbackMessage\"";
}

// ---- failed cycles ----

TEST_F(ServerPrintWorkerTest, AFailedCycleIsLoggedAndPublishedAnd404ForgetsTheConfiguration)
{
    cycle();
    // The queued reply takes the place of one answer to the job list. Later requests get the
    // fake's normal reply again.
    server.enqueue(QStringLiteral("GET"), OrventoRoutes::printing(7) + QStringLiteral("/jobs"),
                   FakeZrkReply::json(404, Json{{"Message", "Drucken ist aus."}}));
    cycle();
    EXPECT_EQ(worker->status().notice, QStringLiteral("Drucken ist aus."));
    EXPECT_FALSE(worker->status().busy);
    EXPECT_TRUE(logHas(LogLevel::warn, QStringLiteral("Bondruck: Drucken ist aus.")));
    // The 404 made the worker drop its configuration, so this cycle fetches it a second time.
    cycle();
    EXPECT_EQ(countOf("GET", QString()), 2);

    server.enqueue(QStringLiteral("GET"), OrventoRoutes::printing(7) + QStringLiteral("/jobs"),
                   FakeZrkReply::json(500, Json{{"Message", "Kaputt"}}));
    cycle();
    // The cycle before it failed with a 500. This one would fetch the configuration again if that
    // failure had dropped it, so the count has to stay at 2.
    cycle();
    EXPECT_EQ(countOf("GET", QString()), 2) << "other failures keep the configuration";
}

TEST_F(ServerPrintWorkerTest, AnUnreadableBindingListFailsEveryCycleThatLoadsIt)
{
    // Valid JSON but an object where a list of bindings is expected. The failure has no message
    // from the server to show, so the notice is the general text.
    ASSERT_TRUE(prefs->setString(QStringLiteral("orvento.printers.") + scope, QStringLiteral(R"({"kein":"array"})")));
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    cycle();
    cycle();
    EXPECT_EQ(worker->status().notice, QStringLiteral("Druckzustellung fehlgeschlagen."));
    // One fetch per cycle: a load that fails at the bindings does not keep the configuration it
    // had already received.
    EXPECT_EQ(countOf("GET", QString()), 2);
    EXPECT_TRUE(printing.claims().empty());
}

TEST_F(ServerPrintWorkerTest, AReceiptThatIsNoJsonObjectEndsTheCycleBeforeTheNextJob)
{
    addOwnClaim(QStringLiteral("j1"), QStringLiteral("Küche"), pdfBytes(100));
    addJob(QStringLiteral("j2"), QStringLiteral("Küche"));
    // Valid JSON again, but an array instead of an object. Job j1 is claimed, then reading its
    // receipt fails the whole cycle: no finish is sent for it, and j2 is not reached.
    prefs->values_[receiptKey(QStringLiteral("j1"))] = QStringLiteral("[\"started\"]");
    cycle();
    EXPECT_EQ(worker->status().notice, QStringLiteral("Druckzustellung fehlgeschlagen."));
    EXPECT_FALSE(worker->status().busy);
    EXPECT_TRUE(printing.finishes().empty());
    EXPECT_EQ(printing.claims().size(), 1u) << "the second job waits for the next cycle";
    EXPECT_TRUE(service.prints.empty());
}

// ---- job handling ----

struct BadJobCase {
    // One way to spoil a job: either claim changes the claim reply, or fault disturbs the chunk
    // with the number faultIndex, counted from 0. The field chunks tells how far the download gets
    // before the worker gives up.
    const char *name;
    // Changes the claim reply the fake would give (a copy of it).
    std::function<void(Json &claim)> claim;
    // With none, the chunks are delivered as they are and faultIndex has no meaning.
    ChunkFault fault = ChunkFault::none;
    int faultIndex = -1;
    // Chunk requests expected.
    std::size_t chunks = 0;
};

class ServerPrintWorkerBadJobTest : public ServerPrintWorkerTest, public ::testing::WithParamInterface<BadJobCase> {};

TEST_P(ServerPrintWorkerBadJobTest, EndsNotSentAndPrintsNothing)
{
    const BadJobCase &c = GetParam();
    // Two chunks, 65536 and 34464 bytes, so a fault can hit either the first or the last one.
    const QByteArray data = pdfBytes(100000);
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), data, 2);
    if (c.claim) {
        // Rebuilds a valid claim reply for these bytes, so the row's single change is the one
        // reason for the refusal.
        Json claim{{"ClaimToken", "claim-j1-1"}, {"Length", data.size()}, {"Target", "Küche"},
                   {"ProfileId", "windows-pdf-v1"}, {"Copies", 2}, {"Sha256", hexDigest(data)}};
        c.claim(claim);
        printing.setClaimReply(QStringLiteral("j1"), FakeZrkReply::json(200, claim));
    }
    if (c.fault != ChunkFault::none) {
        printing.setChunkFault(QStringLiteral("j1"), c.fault, c.faultIndex);
    }
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_EQ(printing.chunks().size(), c.chunks);
    EXPECT_TRUE(service.prints.empty());
    EXPECT_TRUE(prefs->values_.isEmpty());
    EXPECT_EQ(worker->status().notice, std::nullopt) << "job failures are outcomes, not notices";
}

// Bad values in the claim are refused before the download, so those rows expect no chunk request.
// The digest needs the complete data and is compared after both chunks. A shortened length shows
// at the first chunk: the claim says 99999 and the chunk's total says 100000. The length limit is
// 20 MiB, 20971520 bytes, and the row is one byte above it. A nullptr leaves the function empty,
// so the fake's own claim reply is used.
INSTANTIATE_TEST_SUITE_P(
    Replies, ServerPrintWorkerBadJobTest,
    ::testing::Values(
        BadJobCase{"profileDiffersInCase", [](Json &c) { c["ProfileId"] = "Windows-PDF-v1"; }},
        BadJobCase{"otherTarget", [](Json &c) { c["Target"] = "Bar"; }},
        BadJobCase{"noToken", [](Json &c) { c.erase("ClaimToken"); }},
        BadJobCase{"lengthZero", [](Json &c) { c["Length"] = 0; }},
        BadJobCase{"lengthOverTwentyMiB", [](Json &c) { c["Length"] = 20971521; }},
        BadJobCase{"copiesZero", [](Json &c) { c["Copies"] = 0; }},
        BadJobCase{"copiesTen", [](Json &c) { c["Copies"] = 10; }},
        BadJobCase{"noCopies", [](Json &c) { c.erase("Copies"); }},
        BadJobCase{"digestInCapitals", [](Json &c) { c["Sha256"] = QString::fromStdString(c["Sha256"].get<std::string>()).toUpper().toStdString(); }, ChunkFault::none, -1, 2},
        BadJobCase{"digestOfOtherBytes", [](Json &c) { c["Sha256"] = hexDigest("x"); }, ChunkFault::none, -1, 2},
        BadJobCase{"lengthShorterThanTheData", [](Json &c) { c["Length"] = c["Length"].get<int>() - 1; }, ChunkFault::none, -1, 1},
        BadJobCase{"offsetOffByOne", nullptr, ChunkFault::wrongOffset, 1, 2},
        BadJobCase{"totalLengthOffByOne", nullptr, ChunkFault::wrongTotalLength, 0, 1},
        BadJobCase{"otherVersion", nullptr, ChunkFault::wrongVersion, 1, 2},
        BadJobCase{"dataTooLong", nullptr, ChunkFault::oversizeData, 0, 1},
        BadJobCase{"dataNoBase64", nullptr, ChunkFault::nonBase64Data, 1, 2},
        BadJobCase{"dataEmpty", nullptr, ChunkFault::emptyData, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerPrintWorkerTest, ClaimLimitsThatAreStillValid)
{
    // Target in another case, nine copies, a chunk one byte short.
    const QByteArray data = pdfBytes(70000);
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), data, 9);
    printing.setClaimReply(QStringLiteral("j1"),
                           FakeZrkReply::json(200, Json{{"ClaimToken", "claim-j1-1"}, {"Length", data.size()},
                                                        {"Target", "KÜCHE"}, {"ProfileId", "windows-pdf-v1"},
                                                        {"Copies", 9}, {"Sha256", hexDigest(data)}}));
    // The first chunk brings 65535 bytes instead of the 65536 asked for. The worker continues at
    // the offset it has really reached, and the remaining 4465 bytes fit into the second chunk.
    printing.setChunkFault(QStringLiteral("j1"), ChunkFault::shortData, 0);
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=printed")});
    EXPECT_EQ(service.prints.size(), 9u);
    ASSERT_EQ(printing.chunks().size(), 2u);
    EXPECT_EQ(printing.chunks()[1].offset, 65535);
}

TEST_F(ServerPrintWorkerTest, TheLargestLengthIsAccepted)
{
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), pdfBytes(100));
    // The limit itself, 20 * 1024 * 1024 bytes, passes. The reply names no target, and that is
    // accepted too; a target is compared when one is given.
    printing.setClaimReply(QStringLiteral("j1"),
                           FakeZrkReply::json(200, Json{{"ClaimToken", "claim-j1-1"}, {"Length", 20971520},
                                                        {"ProfileId", "windows-pdf-v1"}, {"Copies", 1}}));
    cycle();
    EXPECT_EQ(printing.chunks().size(), 1u) << "asked for data; its TotalLength then fails the job";
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
}

TEST_F(ServerPrintWorkerTest, AChunkThatOverrunsTheLengthEndsNotSent)
{
    const QByteArray data = pdfBytes(100);
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), data);
    // Offset, total length and version are right, and just the data is two bytes too long: 102
    // bytes for a length of 100. The job can therefore fail on nothing but the overrun.
    server.enqueue(QStringLiteral("GET"), OrventoRoutes::printingJob(7, QStringLiteral("j1")) + QStringLiteral("/chunks"),
                   FakeZrkReply::json(200, Json{{"Offset", 0}, {"TotalLength", 100}, {"Version", "claim-j1-1"},
                                                {"Data", (data + "xy").toBase64().toStdString()}}));
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_TRUE(service.prints.empty());
}

TEST_F(ServerPrintWorkerTest, AServerThatFallsSilentMidDownloadEndsNotSentAfterTheTimeLimit)
{
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), pdfBytes(100000));
    printing.setChunkFault(QStringLiteral("j1"), ChunkFault::silence, 1);
    // The worker is made but not started, so no refresh timer is on the scheduler that could come
    // due before the request's own limit.
    make();
    auto done = startTask(worker->refresh());
    // The request for the second chunk went out (its connect limit is over):
    // what is left are the limits of the silent transfer.
    ASSERT_TRUE(waitUntil([&] {
        return printing.chunks().size() == 2 && scheduler.nextDueIn() == std::optional(defaultRequestTimeout);
    }));
    EXPECT_FALSE(done->done);
    // Brackets the limit to the millisecond. When it expires the worker still reports the job, and
    // that finish is an ordinary request which the server answers.
    scheduler.advance(defaultRequestTimeout - Millis(1));
    EXPECT_FALSE(done->done) << "ended before the time limit";
    scheduler.advance(Millis(1));
    ASSERT_TRUE(waitUntil([&] { return done->done; }));
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_TRUE(service.prints.empty());
}

// A result of the output step and the word the server has to receive for it. The unnamed namespace
// keeps this type apart from the OutputCase in the other test file.
struct OutputCase {
    const char *name;
    std::function<Task<QString>(PrinterBinding, QByteArray, std::int64_t)> send;
    const char *outcome;
};

Task<QString> answer(QString text) { co_return text; }
Task<QString> failing()
{
    throw StateError(QStringLiteral("Drucker weg"));
    // Not reached, but the co_return turns the function into a coroutine. Without it the exception
    // would leave the call itself, and the worker would not get a task that fails.
    co_return QString();
}

class ServerPrintWorkerOutputTest : public ServerPrintWorkerTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ServerPrintWorkerOutputTest, OnlyTheThreeWordsReachTheServer)
{
    sendOverride = GetParam().send;
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    cycle();
    // A word outside the known three, like "ok", and a failure of the output both become
    // "uncertain": output had begun, so paper may have come out.
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=") + QLatin1String(GetParam().outcome)});
    EXPECT_TRUE(prefs->values_.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Results, ServerPrintWorkerOutputTest,
    ::testing::Values(OutputCase{"printed", [](auto, auto, auto) { return answer(QStringLiteral("printed")); }, "printed"},
                      OutputCase{"notSent", [](auto, auto, auto) { return answer(QStringLiteral("not_sent")); }, "not_sent"},
                      OutputCase{"uncertain", [](auto, auto, auto) { return answer(QStringLiteral("uncertain")); }, "uncertain"},
                      OutputCase{"otherWord", [](auto, auto, auto) { return answer(QStringLiteral("ok")); }, "uncertain"},
                      OutputCase{"failsAfterStart", [](auto, auto, auto) { return failing(); }, "uncertain"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerPrintWorkerTest, TheReceiptSaysStartedWhileOutputRuns)
{
    std::optional<QString> during;
    sendOverride = [this, &during](PrinterBinding, QByteArray, std::int64_t) {
        // Reads the journal from inside the output step, the one moment at which the "started"
        // entry can be seen; the end of the cycle removes it.
        during = prefs->getString(receiptKey(QStringLiteral("j/1")));
        return answer(QStringLiteral("printed"));
    };
    addJob(QStringLiteral("j/1"), QStringLiteral("Küche"));
    cycle();
    ASSERT_TRUE(during);
    EXPECT_EQ(Json::parse(during->toStdString()), (Json{{"token", "claim-j/1-1"}, {"outcome", "started"}}));
    // The job id is percent-encoded in the key, "/" becoming "%2F", while the token inside the
    // receipt keeps the id as it is.
    EXPECT_EQ(receiptKey(QStringLiteral("j/1")), QStringLiteral("orvento.print_receipt.scope7.j%2F1"));
    EXPECT_TRUE(prefs->values_.isEmpty());
}

// The receipt is written before output and again with the result. If the first write is refused,
// nothing has been printed yet and "not_sent" is correct. If the second is refused, paper may be
// out but the journal cannot prove it, so the job is reported as "uncertain".
TEST_F(ServerPrintWorkerTest, ARefusedJournalWriteBeforeOutputPrintsNothingAndOneAfterItGivesUncertain)
{
    bool refuseAfterOutput = false;
    sendOverride = [this, &refuseAfterOutput](PrinterBinding, QByteArray, std::int64_t) {
        if (refuseAfterOutput) {
            // Writes fail from here on, after the "started" entry has been stored and before the
            // result is.
            prefs->failWrites = true;
        }
        // The override bypasses the fake service, so the output is counted by hand with an empty
        // record.
        service.prints.push_back({});
        return answer(QStringLiteral("printed"));
    };
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    prefs->failWrites = true;
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_TRUE(service.prints.empty());

    prefs->failWrites = false;
    refuseAfterOutput = true;
    addJob(QStringLiteral("j2"), QStringLiteral("Küche"));
    cycle();
    EXPECT_EQ(service.prints.size(), 1u);
    EXPECT_EQ(outcomes().last(), QStringLiteral("j2=uncertain"));
    // The "started" entry could not be removed either: the cycle fails.
    EXPECT_EQ(worker->status().notice, QStringLiteral("Druckzustellung fehlgeschlagen."));
    EXPECT_EQ(Json::parse(prefs->getString(receiptKey(QStringLiteral("j2"))).value_or("null").toStdString()).value("outcome", ""),
              "started");
}

// What an earlier run left in the journal, and what has to follow when the job comes back under
// this client's claim.
struct ReceiptCase {
    const char *name;
    const char *token; // "" for the job's claim token
    const char *stored;
    const char *outcome;
    bool prints;
};

class ServerPrintWorkerReceiptTest : public ServerPrintWorkerTest, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(ServerPrintWorkerReceiptTest, AJobBackUnderItsClaimIsReportedFromTheReceipt)
{
    const ReceiptCase &c = GetParam();
    addOwnClaim(QStringLiteral("j1"), QStringLiteral("Küche"), pdfBytes(300));
    // The fake's first claim gives "claim-j1-1".
    setReceipt(QStringLiteral("j1"), *c.token ? c.token : "claim-j1-1", c.stored);
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=") + QLatin1String(c.outcome)});
    EXPECT_EQ(service.prints.size(), c.prints ? 1u : 0u);
    // Chunks are requested exactly when the job is printed: a receipt that fits the claim settles
    // the outcome before the download.
    EXPECT_EQ(printing.chunks().empty(), !c.prints);
    EXPECT_TRUE(prefs->values_.isEmpty());
}

// A receipt with the claim's own token decides the outcome without a print. "started" becomes
// "uncertain", because the earlier run may have stopped before or after the paper came out, and an
// unknown word is treated alike. In "otherToken" the receipt belongs to another claim and is
// ignored, so the job is printed.
INSTANTIATE_TEST_SUITE_P(
    Receipts, ServerPrintWorkerReceiptTest,
    ::testing::Values(ReceiptCase{"started", "", "started", "uncertain", false},
                      ReceiptCase{"printed", "", "printed", "printed", false},
                      ReceiptCase{"notSent", "", "not_sent", "not_sent", false},
                      ReceiptCase{"otherWord", "", "gedruckt", "uncertain", false},
                      ReceiptCase{"otherToken", "claim-alt", "printed", "printed", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A pending job without a printer stays open, but this one is already claimed by the client, so
// leaving it would keep it blocked. It is finished as "not_sent", and the outdated receipt goes
// with it.
TEST_F(ServerPrintWorkerTest, AnOwnClaimWithoutBindingAndAnotherTokenEndsNotSent)
{
    addOwnClaim(QStringLiteral("j1"), QStringLiteral("Fehlt"), pdfBytes(300));
    setReceipt(QStringLiteral("j1"), "claim-alt", "started");
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_TRUE(prefs->values_.isEmpty());
}

// Between printing and the server's acknowledgement the receipt is the only memory of the output.
// It therefore stays after the refused finish, and the next cycle claims the job again and reports
// "printed" from it. A receipt lost here would lead to a second print.
TEST_F(ServerPrintWorkerTest, AFinishTheServerDoesNotTakeIsReportedAgainFromTheReceipt)
{
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    server.enqueue(QStringLiteral("POST"), OrventoRoutes::printingJob(7, QStringLiteral("j1")) + QStringLiteral("/finish"),
                   FakeZrkReply::json(503, Json{{"Message", "Server beschäftigt."}}));
    cycle();
    EXPECT_EQ(service.prints.size(), 1u);
    EXPECT_EQ(worker->status().notice, QStringLiteral("Server beschäftigt."));
    EXPECT_EQ(Json::parse(prefs->getString(receiptKey(QStringLiteral("j1"))).value_or("null").toStdString()),
              (Json{{"token", "claim-j1-1"}, {"outcome", "printed"}}));
    cycle();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=printed")}) << "the refused finish is not recorded";
    EXPECT_EQ(service.prints.size(), 1u);
    // Reporting again needs a new claim, which has to bring back the token in the receipt; with
    // another token the job would be printed once more.
    EXPECT_EQ(printing.claims().size(), 2u);
    EXPECT_TRUE(prefs->values_.isEmpty());
}

// ---- readiness ----

struct ReadinessCase {
    const char *name;
    Json routing;
    // What the probe says if it is asked. "noCheck" has a problem text here and prints all the
    // same, because its routing does not ask for a check.
    const char *answer;
    int checks;
    const char *outcome;
};

class ServerPrintWorkerReadinessTest : public ServerPrintWorkerTest,
                                       public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(ServerPrintWorkerReadinessTest, TheRoutingAsksForTheCheckBeforeAnyChunk)
{
    const ReadinessCase &c = GetParam();
    printing.setConfiguration(Json{{"Targets", {"Küche"}},
                                   {"WindowsPrinters", {{"Küche", "Küche HP"}}},
                                   {"PrinterRouting", {{"Küche", c.routing}}}});
    ScriptedPrinterProbe::Answer a;
    a.status = c.answer;
    // Set as the default and not queued, so it would also answer a surplus check; the number of
    // runs is compared separately.
    probe.setDefault(a);
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    cycle();
    ASSERT_EQ(probe.started(), c.checks);
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=") + QLatin1String(c.outcome)});
    if (c.checks) {
        const auto check = probe.checks().at(0);
        EXPECT_EQ(check.name, "kueche");
        EXPECT_EQ(check.ip, JsonReader(c.routing).string("IP").toStdString());
        // A routing without "TimeoutSeconds" is expected to send 60; the "ready" row sends its own
        // 30.
        EXPECT_EQ(check.timeout, JsonReader(c.routing).integer("TimeoutSeconds", 60));
    }
    if (QLatin1String(c.outcome) == QLatin1String("not_sent")) {
        // The check comes before the download, so a printer with a problem costs no chunk request.
        EXPECT_TRUE(printing.chunks().empty());
        EXPECT_TRUE(logHas(LogLevel::warn, QStringLiteral("Bondruck: Druckerprüfung – ") + QString::fromUtf8(c.answer)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routing, ServerPrintWorkerReadinessTest,
    ::testing::Values(ReadinessCase{"noCheck", Json::object(), "Papier leer", 0, "printed"},
                      ReadinessCase{"ready", Json{{"Check", true}, {"IP", "10.0.0.9"}, {"TimeoutSeconds", 30}}, "ready", 1,
                                    "printed"},
                      ReadinessCase{"unknownIsReady", Json{{"Check", true}}, "unknown", 1, "printed"},
                      ReadinessCase{"problem", Json{{"Check", true}}, "Papier leer", 1, "not_sent"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- administrative actions, pause and dispose ----

TEST_F(ServerPrintWorkerTest, ActionsAreRefusedWhileAJobPrintsAndAfterPauseAndDispose)
{
    const QString refusal = QStringLiteral("Druck läuft bzw. Anwendung wird beendet; Zuordnung/Auftrag danach prüfen.");
    outputGate = std::make_shared<Completer<void>>();
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"));
    make();
    auto run = startTask(worker->refresh());
    // The gate keeps the worker busy from here until it is completed, so the three actions below
    // are sure to meet a running job.
    ASSERT_TRUE(waitUntil([&] { return worker->status().busy; }));
    // The actions fail through their tasks instead of waiting for the job to end. Nothing is sent
    // for them, as the empty list of resolves shows after the run.
    for (auto action : {startTask(worker->resolve(QStringLiteral("j1"), true)),
                        startTask(worker->deleteJob(QStringLiteral("j1"), QStringLiteral("claimed"))),
                        startTask(worker->saveBindings({}))}) {
        test::drainPosted();
        ASSERT_TRUE(action->failed());
        EXPECT_EQ(action->errorAs<StateError>()->message(), refusal);
    }
    outputGate->complete();
    ASSERT_TRUE(waitUntil([&] { return run->done; }));
    EXPECT_TRUE(printing.resolves().empty());

    auto paused = startTask(worker->pause());
    ASSERT_TRUE(waitUntil([&] { return paused->done; }));
    auto afterPause = startTask(worker->resolve(QStringLiteral("j1"), false));
    test::drainPosted();
    EXPECT_EQ(afterPause->errorAs<StateError>()->message(), refusal);
    // dispose() has to complete on a worker that is already paused, and the refusal text stays the
    // same afterwards.
    auto disposed = startTask(worker->dispose());
    ASSERT_TRUE(waitUntil([&] { return disposed->done; }));
    auto afterDispose = startTask(worker->deleteJob(QStringLiteral("j1"), QStringLiteral("done")));
    test::drainPosted();
    EXPECT_EQ(afterDispose->errorAs<StateError>()->message(), refusal);
    EXPECT_TRUE(printing.resolves().empty());
    EXPECT_TRUE(printing.deletes().empty());
}

TEST_F(ServerPrintWorkerTest, SaveBindingsPostsStoresAndRefreshesWithTheConfiguration)
{
    cycle();
    // A local binding is posted although its printer is not available; availability matters for
    // the automatic ones.
    const std::vector<PrinterBinding> local{windowsBinding(QStringLiteral("Bar"), QStringLiteral("bar"))};
    auto saved = test::runTask(worker->saveBindings(local), 10000);
    ASSERT_TRUE(saved->done);
    ASSERT_FALSE(saved->error) << saved->errorMessage().toStdString();
    EXPECT_EQ(worker->bindings(), local);
    // The saved binding for "Bar" comes first, followed by the automatic one for "Küche", which
    // stays because no local binding covers that target.
    const Json expected = Json::parse(R"([{"Target":"Bar","ProfileId":"windows-pdf-v1"},)"
                                      R"({"Target":"Küche","ProfileId":"windows-pdf-v1"}])");
    ASSERT_EQ(printing.bindingPosts().size(), 3u) << "the action's post and the refresh's";
    EXPECT_EQ(printing.bindingPosts()[1], expected);
    EXPECT_EQ(printing.bindingPosts()[2], expected);
    EXPECT_EQ(countOf("GET", QString()), 2) << "the refresh after the action reloads";
    EXPECT_TRUE(prefs->getString(QStringLiteral("orvento.printers.") + scope));
}

TEST_F(ServerPrintWorkerTest, AFailedActionPassesItsFailureOnAndLeavesTheWorkerUsable)
{
    cycle();
    // The bindings must survive a restart, so a refused write fails the action. The worker then
    // keeps its old list, and no refresh follows.
    prefs->failWrites = true;
    auto saved = test::runTask(worker->saveBindings({windowsBinding(QStringLiteral("Bar"), QStringLiteral("bar"))}));
    ASSERT_TRUE(saved->failed());
    EXPECT_EQ(saved->errorAs<StateError>()->message(), QStringLiteral("Druckerzuordnung konnte nicht gespeichert werden."));
    EXPECT_TRUE(worker->bindings().empty());
    EXPECT_EQ(countOf("GET", QStringLiteral("/jobs")), 2) << "no refresh after a failed action";

    prefs->failWrites = false;
    addJob(QStringLiteral("j9"), QStringLiteral("Fehlt"));
    // Refuses the first resolve once. The second attempt gets the fake's normal reply, which shows
    // that a failed action does not leave the worker locked.
    server.enqueue(QStringLiteral("POST"), OrventoRoutes::printingJob(7, QStringLiteral("j9")) + QStringLiteral("/resolve"),
                   FakeZrkReply::json(409, Json{{"Message", "Auftrag geändert."}}));
    auto resolved = test::runTask(worker->resolve(QStringLiteral("j9"), true));
    EXPECT_EQ(resolved->errorAs<ApiException>()->message(), QStringLiteral("Auftrag geändert."));

    auto again = test::runTask(worker->resolve(QStringLiteral("j9"), true));
    EXPECT_FALSE(again->error);
    // One entry for two attempts: the fake does not record the call that got the queued refusal.
    ASSERT_EQ(printing.resolves().size(), 1u);
    EXPECT_EQ(printing.resolves()[0].reprint, true);
}

TEST_F(ServerPrintWorkerTest, DeleteJobAlsoDropsItsReceipt)
{
    addJob(QStringLiteral("j1"), QStringLiteral("Fehlt"));
    setReceipt(QStringLiteral("j1"), "t", "printed");
    // A receipt for a job that is not on the server. It has to survive both the deletion of j1 and
    // the refresh after it.
    setReceipt(QStringLiteral("j2"), "t", "printed");
    make();
    auto deleted = test::runTask(worker->deleteJob(QStringLiteral("j1"), QStringLiteral("pending")), 10000);
    ASSERT_FALSE(deleted->error) << deleted->errorMessage().toStdString();
    ASSERT_EQ(printing.deletes().size(), 1u);
    EXPECT_EQ(printing.deletes()[0].expectedState, QStringLiteral("pending"));
    EXPECT_EQ(prefs->values_.keys(), QStringList{receiptKey(QStringLiteral("j2"))});
    // make() runs no cycle by itself, so both job lists belong to the refresh that follows the
    // deletion.
    EXPECT_EQ(countOf("GET", QStringLiteral("/jobs")), 2) << "the refresh after the action";
}

TEST_F(ServerPrintWorkerTest, PauseDuringTheDownloadPrintsNothingAndNothingAfterwards)
{
    // 200000 bytes take four chunks, so a pause after the first request falls into the download.
    addJob(QStringLiteral("j1"), QStringLiteral("Küche"), pdfBytes(200000));
    addJob(QStringLiteral("j2"), QStringLiteral("Küche"));
    make().start();
    ASSERT_TRUE(waitUntil([&] { return !printing.chunks().empty(); }));
    auto paused = startTask(worker->pause());
    ASSERT_TRUE(waitUntil([&] { return paused->done; }));
    // The job is claimed already, so it is given back with an outcome instead of being left
    // behind. The worker looks once more before output, and since the "started" entry is written
    // after that look, no receipt remains.
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("j1=not_sent")});
    EXPECT_EQ(printing.claims().size(), 1u) << "the cycle stops before the next job";
    EXPECT_TRUE(service.prints.empty());
    EXPECT_TRUE(prefs->values_.isEmpty()) << "the last look leaves the journal untouched";

    server.clearRequests();
    // Tries the ways a cycle could begin after a pause: a notice, the timer, a direct refresh and
    // a new start(). The refresh completes at once, and none of them sends a request.
    transport->notice();
    scheduler.advance(Millis(60000));
    test::spin(100);
    auto refreshed = startTask(worker->refresh(true));
    test::drainPosted();
    EXPECT_TRUE(refreshed->done);
    worker->start();
    scheduler.advance(Millis(30000));
    test::spin(100);
    EXPECT_TRUE(server.requests().empty());
}

// Once output has begun it cannot be taken back, so pause() and dispose() wait for the job and its
// finish instead of cutting it off.
TEST_F(ServerPrintWorkerTest, OutputUnderWayFinishesWhenPausedOrDisposed)
{
    for (const bool dispose : {false, true}) {
        SCOPED_TRACE(dispose ? "dispose" : "pause");
        outputGate = std::make_shared<Completer<void>>();
        printing.addJob(FakeZrkPrinting::Job{QStringLiteral("j1"), QStringLiteral("pending"), QStringLiteral("Küche"),
                                             std::nullopt, 1, std::nullopt, QStringLiteral("windows-pdf-v1"),
                                             pdfBytes(500)});
        make();
        auto run = startTask(worker->refresh());
        ASSERT_TRUE(waitUntil([&] { return worker->status().busy && !printing.chunks().empty(); }));
        // The condition above can hold while the first chunk is still on its way; the pause lets
        // the job reach the gate, past the point at which a stop would still prevent the output.
        test::spin(20);
        auto stop = startTask(dispose ? worker->dispose() : worker->pause());
        test::spin(20);
        EXPECT_FALSE(stop->done) << "waits for the job under way";
        const auto before = published.size();
        outputGate->complete();
        ASSERT_TRUE(waitUntil([&] { return stop->done && run->done; }));
        EXPECT_EQ(outcomes().last(), QStringLiteral("j1=printed"));
        // The records arrive as posted callbacks, so they have to be run before the counts are
        // compared.
        test::drainPosted();
        EXPECT_GT(published.size(), before) << "the job's records come before the stop completes";
        if (dispose) {
            server.clearRequests();
            worker->start();
            scheduler.advance(Millis(30000));
            test::spin(50);
            EXPECT_TRUE(server.requests().empty()) << "start after dispose starts nothing";
        }
        // Clears the way for the second round: the old worker and its records go, and j1 is
        // removed because the next round adds a job with the same id.
        subscription.cancel();
        worker.reset();
        published.clear();
        printing.removeJob(QStringLiteral("j1"));
    }
}

TEST(IdlePrintWorkerTest, CompletesRefreshAndPauseAndRefusesTheActions)
{
    IdlePrintWorker worker;
    EXPECT_TRUE(test::runTask(worker.refresh(true))->value.has_value());
    EXPECT_TRUE(test::runTask(worker.pause())->value.has_value());
    EXPECT_TRUE(worker.bindings().empty());
    EXPECT_EQ(worker.configuration(), Json::object());
    for (auto outcome : {test::runTask(worker.saveBindings({})), test::runTask(worker.deleteJob(QStringLiteral("j"), QStringLiteral("pending"))),
                         test::runTask(worker.resolve(QStringLiteral("j"), true))}) {
        ASSERT_TRUE(outcome->failed());
        EXPECT_EQ(outcome->errorAs<StateError>()->message(), QStringLiteral("Druckzustellung nicht verfügbar."));
    }
}

TEST(MakeServerPrintWorkerFactoryTest, MakesWorkersOfTheSessionsScopeAndNeedsItsPeers)
{
    auto prefs = std::make_shared<test::MemoryPreferenceStore>();
    FakePrintingService service;
    ScriptedPrinterProbe probe;
    channel::MethodChannel channel{printerChannelName, channel::StandardMethodCodec(), probe.messenger()};
    test::ManualScheduler scheduler;
    FakeZrkServer server{7};
    ASSERT_TRUE(server.listen());
    // Answers the printing routes on the server; saving bindings posts them first and would fail
    // without it.
    FakeZrkPrinting printing{server};
    HttpTransport transport(server.baseUrl(), 7, scheduler);
    OrventoApi api(transport, 7);
    const ClientConfig config(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), server.httpPort(), 1883), 7,
                              QStringLiteral("inst-1"), TransportMode::http);

    const auto factory = makeServerPrintWorkerFactory(prefs, PrinterAccess{&service, &channel}, scheduler);
    std::unique_ptr<PrintWorker> worker = factory(api, config);
    // The factory returns the general interface, so the cast shows that the real worker was made
    // and not the idle one.
    ASSERT_TRUE(dynamic_cast<ServerPrintWorker *>(worker.get()));
    auto saved = test::runTask(worker->saveBindings({windowsBinding(QStringLiteral("Bar"), QStringLiteral("bar"))}));
    EXPECT_FALSE(saved->error) << saved->errorMessage().toStdString();
    // The store's key is derived from the session's configuration, so bindings saved by one
    // session scope do not appear in another.
    EXPECT_EQ(prefs->values_.keys(), QStringList{QStringLiteral("orvento.printers.") + printerScope(config)});
    // The worker uses the API and the transport, so it is shut down while both still exist.
    test::runTask(worker->dispose());

    // A missing peer is reported when the factory is made, before a session asks for a worker. The
    // preference store, the printing service and the channel are needed alike.
    EXPECT_THROW(makeServerPrintWorkerFactory(nullptr, PrinterAccess{&service, &channel}, scheduler), StateError);
    EXPECT_THROW(makeServerPrintWorkerFactory(prefs, PrinterAccess{nullptr, &channel}, scheduler), StateError);
    EXPECT_THROW(makeServerPrintWorkerFactory(prefs, PrinterAccess{&service, nullptr}, scheduler), StateError);
}

} // namespace
} // namespace orvento
