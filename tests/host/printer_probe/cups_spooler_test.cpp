/*
 * Checks CupsSpooler through RunPrinterCheck against a real cupsd with its own queues, and against
 * servers that stay silent or send broken IPP. The fixture starts the daemon, points the CUPS
 * client library at its socket and offers check() for the verdict and client() for changing a
 * queue with the CUPS command line tools. Job age is simulated by moving the clock handed to the
 * check, so no test has to wait for a job to grow old. The last test needs no server and compares
 * the mapping of IPP states and reasons to status bits row by row.
 */
#include "printer_probe/cups_spooler.h"

#include "printer_probe/printer_check.h"
#include "printer_probe/socket_icmp.h"
#include "support/broken_ipp_server.h"
#include "support/cups_daemon.h"
#include "support/unanswering_listener.h"
#include "support/wait.h"

#include <QFile>

#include <cups/cups.h>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace orvento::host {
namespace {

using namespace std::chrono_literals;
using test::CupsClientEnvironment;
using test::CupsDaemon;

// The check answers with a text, and the tests compare the whole of it, so a changed wording
// breaks them.
const std::string kReady = "ready";
const std::string kMissing = "Windows-Drucker nicht verfuegbar";
const std::string kError = "Windows meldet einen Druckerfehler";
const std::string kTooOld = "Druckwarteschlange ueberschreitet das eingestellte Timeout";

// Never asked: the checks here run without an IP address.
struct NoIcmp final : IcmpEcho {
    std::unique_ptr<Handle> open() override
    {
        // Records the failure without leaving the method; the null handle is then returned to the
        // check.
        ADD_FAILURE() << "no echo expected";
        return nullptr;
    }
};

// A backend of ours that reports a paper jam as CUPS backends do and keeps
// its job processing while the test reads the state.
const QByteArray jamBackend = "#!/bin/sh\n"
                              "if [ $# -eq 0 ]; then echo 'direct jam \"Unknown\" \"Stau\"'; exit 0; fi\n"
                              "echo 'STATE: +media-jam-error' >&2\n"
                              "sleep 60\n";

// Each test gets a daemon of its own, so queues stopped or filled by one test do not reach the
// next.
class CupsSpoolerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CupsDaemon::available()) {
            // Returns from SetUp() and keeps the test body from running, so no test uses the null
            // daemon pointer on a machine without cupsd.
            GTEST_SKIP() << "cupsd is not installed";
        }
        auto queues = CupsDaemon::standardQueues();
        CupsDaemon::Queue jam;
        jam.name = QStringLiteral("Stau");
        jam.deviceUri = QStringLiteral("jam:/stau");
        queues.push_back(jam);
        daemon = std::make_unique<CupsDaemon>(queues);
        // Called without arguments the script lists itself, as CUPS expects of a backend. With a
        // job it writes a STATE line to stderr, which cupsd adds to the printer's state reasons,
        // and then sleeps to hold the job.
        daemon->addBackend(QStringLiteral("jam"), jamBackend);
        ASSERT_TRUE(daemon->start()) << daemon->lastOutput().toStdString();
        // Made only once the daemon runs; from here on the CUPS calls in this process go to its
        // socket.
        environment = std::make_unique<CupsClientEnvironment>(daemon->socketPath());
        ASSERT_TRUE(document.open());
        document.write("%PDF-1.4\n");
        // lp is a separate process and reads the file by name, so the bytes must have left this
        // process's buffer.
        document.flush();
    }

    // Runs one complete check with a new spooler and no IP address. A job made just now counts as
    // about 120 seconds old with later = 120s, because the check compares its time with the
    // shifted clock.
    std::string check(const std::string &name, std::int32_t timeout = 60, std::chrono::seconds later = 0s)
    {
        CupsSpooler spooler;
        NoIcmp icmp;
        return RunPrinterCheck(name, "", timeout, spooler, icmp,
                               [later]() { return systemUtcTicks() + later.count() * ticksPerSecond; });
    }

    // Runs a CUPS command and records a failure together with its output. The result is also
    // returned, so a test that cannot go on without the command can ASSERT on it.
    bool client(const char *program, QStringList arguments)
    {
        QString output;
        const bool ok = daemon->runClient(QString::fromLatin1(program), arguments, &output);
        EXPECT_TRUE(ok) << program << ": " << output.toStdString();
        return ok;
    }

    // The environment is declared after the daemon and is therefore destroyed before it.
    std::unique_ptr<CupsDaemon> daemon;
    std::unique_ptr<CupsClientEnvironment> environment;
    QTemporaryFile document;
};

TEST_F(CupsSpoolerTest, EmptyQueueIsReadyAndAnUnknownOneMissing)
{
    EXPECT_EQ(check("Kueche"), kReady);
    EXPECT_EQ(check("Keller"), kMissing);
    EXPECT_EQ(check("kueche"), kReady); // CUPS holds names without regard to case
}

TEST_F(CupsSpoolerTest, NamesCupsCannotHoldAreMissing)
{
    // Among them are a blank, a path that climbs upwards, a "#", a line break and 128 characters,
    // one more than CUPS allows. The last literal is split because "c" is a hex digit and would
    // otherwise be read as part of the \xff escape.
    for (const std::string &name : {std::string("Kue che"), std::string("../Kueche"), std::string("Kueche#2"),
                                    std::string("Ku\\eche"), std::string("Kueche\n"), std::string(128, 'k'),
                                    std::string(800, 'k'), std::string("K\xff" "che")}) {
        EXPECT_EQ(check(name), kMissing) << name;
    }
}

TEST_F(CupsSpoolerTest, StoppedOrRejectingQueueIsAPrinterError)
{
    EXPECT_EQ(check("Bar"), kError);   // stopped in the configuration
    EXPECT_EQ(check("Theke"), kError); // not accepting jobs
    client("cupsdisable", {QStringLiteral("Kueche")});
    EXPECT_EQ(check("Kueche"), kError);
    // Enabled again before cupsreject, so the last result can come only from the queue refusing
    // jobs.
    client("cupsenable", {QStringLiteral("Kueche")});
    EXPECT_EQ(check("Kueche"), kReady);
    client("cupsreject", {QStringLiteral("Kueche")});
    EXPECT_EQ(check("Kueche"), kError);
}

TEST_F(CupsSpoolerTest, HeldJobOlderThanTheTimeout)
{
    // The hold keeps the job waiting in the queue, so it is still there for each check below.
    ASSERT_TRUE(client("lp", {QStringLiteral("-d"), QStringLiteral("Kueche"), QStringLiteral("-H"),
                              QStringLiteral("hold"), document.fileName()}));
    // The same job gives three results: 120 seconds exceed 60, stay below 9999, and without the
    // shift the job is only moments old.
    EXPECT_EQ(check("Kueche", 60, 120s), kTooOld);
    EXPECT_EQ(check("Kueche", 9999, 120s), kReady);
    EXPECT_EQ(check("Kueche", 60, 0s), kReady);
    // Cancelled, it no longer counts.
    client("cancel", {QStringLiteral("-a"), QStringLiteral("Kueche")});
    EXPECT_EQ(check("Kueche", 60, 120s), kReady);
}

TEST_F(CupsSpoolerTest, PaperJamReportedByTheBackendIsAPrinterError)
{
    // Shows that the jam is not there until a job has made the backend run.
    EXPECT_EQ(check("Stau"), kReady);
    ASSERT_TRUE(client("lp", {QStringLiteral("-d"), QStringLiteral("Stau"), document.fileName()}));
    // Polled, because the reason appears only after cupsd has started the backend and read its
    // line. The backend's 60 seconds of sleep outlast this wait.
    EXPECT_TRUE(test::waitUntil([&]() { return check("Stau") == kError; }, 15000)) << daemon->lastOutput().toStdString();
}

TEST_F(CupsSpoolerTest, ThousandsOfWaitingJobsAreJudgedWithinTheLimit)
{
    // Jobs made without a document wait in the queue; made over one
    // connection, so the set-up stays quick.
    const QByteArray socket = daemon->socketPath().toUtf8();
    // A host name that begins with a slash is taken as a domain socket, so the port plays no part.
    http_t *http = httpConnect2(socket.constData(), 631, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    ASSERT_TRUE(http);
    // 1500 jobs lie well above the 1000 that jobs() is expected to return.
    for (int i = 0; i < 1500; ++i) {
        ipp_t *request = ippNewRequest(IPP_OP_CREATE_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/printers/Kueche");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        // Held without end, so the jobs stay in the list while it is read.
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
        // cupsDoRequest frees the request itself; only the response is left to delete, and
        // ippDelete accepts null.
        ippDelete(cupsDoRequest(http, request, "/"));
        // The successful IPP codes are the lowest ones, up to this constant; larger values are
        // errors.
        ASSERT_LE(cupsLastError(), IPP_STATUS_OK_CONFLICTING) << i << ": " << cupsLastErrorString();
    }
    httpClose(http);

    CupsSpooler spooler;
    auto printer = spooler.open("Kueche");
    ASSERT_TRUE(printer);
    const auto jobs = printer->jobs();
    ASSERT_TRUE(jobs);
    // The list is cut at 1000 entries; the two checks below show that the shortened list still
    // gives both verdicts.
    EXPECT_EQ(jobs->size(), 1000u);
    EXPECT_EQ(check("Kueche", 60, 0s), kReady);
    EXPECT_EQ(check("Kueche", 60, 120s), kTooOld);
}

TEST_F(CupsSpoolerTest, StoppedDaemonLeavesThePrinterMissing)
{
    daemon->stop();
    // An unreachable daemon is reported like an unknown queue, not as a printer error.
    EXPECT_EQ(check("Kueche"), kMissing);
}

TEST(CupsSpoolerLimitTest, UnansweringServerLeavesThePrinterMissingWithinTheLimit)
{
    test::UnansweringListener listener;
    ASSERT_TRUE(listener.listen());
    CupsClientEnvironment environment(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
    CupsSpooler spooler;
    NoIcmp icmp;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunPrinterCheck("Kueche", "", 60, spooler, icmp, systemUtcTicks), kMissing);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the check really waited for an answer instead of failing at the
    // connection; the upper one limits how long a silent server can hold it up.
    EXPECT_GE(took, 4s);
    EXPECT_LT(took, 12s);
}

TEST(CupsSpoolerBrokenServerTest, BrokenIppLeavesThePrinterMissing)
{
    for (const auto &[name, body] : test::BrokenIppServer::brokenReplies()) {
        test::BrokenIppServer server(body);
        ASSERT_TRUE(server.listen());
        CupsClientEnvironment environment(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        // The check blocks, as on the probe's worker; the server answers on
        // this thread meanwhile.
        std::string result;
        // Set after the result is written and polled by this thread. The text itself is read only
        // after join().
        std::atomic<bool> done{false};
        std::thread worker([&]() {
            CupsSpooler spooler;
            NoIcmp icmp;
            result = RunPrinterCheck("Kueche", "", 60, spooler, icmp, systemUtcTicks);
            done = true;
        });
        test::waitUntil([&]() { return done.load(); }, 20000);
        worker.join();
        EXPECT_EQ(result, kMissing) << name;
    }
}

TEST(CupsSpoolerStatusTest, ReasonsMapToTheStatusBits)
{
    // One row: printer state, reasons, whether the queue accepts jobs, and the bits expected. In
    // IPP the states 3, 4 and 5 mean idle, processing and stopped.
    struct Case {
        int state;
        std::vector<std::string> reasons;
        bool accepting;
        std::uint32_t bits;
    };
    const std::vector<Case> cases{
        {3, {"none"}, true, 0},
        {5, {}, true, printer_status::paused},
        {3, {}, false, printer_status::notAvailable},
        {3, {"paused"}, true, printer_status::paused},
        {3, {"paused-report"}, true, printer_status::paused},
        {3, {"media-jam-error"}, true, printer_status::paperJam},
        {3, {"media-jam"}, true, printer_status::paperJam},
        {3, {"media-jam-warning"}, true, 0},
        {3, {"media-empty-error", "media-needed-report"}, true, printer_status::paperOut},
        {3, {"input-tray-missing-error"}, true, printer_status::paperProblem},
        {3, {"output-area-full"}, true, printer_status::paperProblem},
        {3, {"offline-report"}, true, printer_status::offline},
        {3, {"shutdown"}, true, printer_status::offline},
        {3, {"cover-open-error"}, true, printer_status::doorOpen},
        {3, {"interlock-open-warning"}, true, 0},
        {3, {"marker-supply-low-warning", "toner-low-report"}, true, 0},
        {3, {"cups-missing-filter-error"}, true, printer_status::error},
        {3, {"cups-waiting-for-job-completed"}, true, 0},
        {3, {"-error"}, true, printer_status::error},
        {3, std::vector<std::string>(1000, "toner-low-warning"), true, 0},
    };
    for (const Case &c : cases) {
        // A reason counts with "-error", with "-report" or without an ending, while "-warning"
        // gives no bit: "media-jam-error" and "media-jam" both set paperJam, "media-jam-warning"
        // yields 0. An unknown reason sets the general error bit only with "-error", even when
        // nothing stands before it.
        EXPECT_EQ(CupsSpooler::statusBits(c.state, c.reasons, c.accepting), c.bits)
            << (c.reasons.empty() ? std::string() : c.reasons[0]);
    }
    EXPECT_EQ(CupsSpooler::jobStatusBits(3, {}), 0u);
    EXPECT_EQ(CupsSpooler::jobStatusBits(4, {"job-hold-until-specified"}), 0u);
    EXPECT_EQ(CupsSpooler::jobStatusBits(5, {"job-printing"}), 0u);
    // The job is still processing but already being cancelled, so the reason decides here and not
    // the state.
    EXPECT_EQ(CupsSpooler::jobStatusBits(5, {"processing-to-stop-point"}), job_status::deleting);
    EXPECT_EQ(CupsSpooler::jobStatusBits(6, {}), 0u);
    // In IPP 7 is canceled, 8 aborted and 9 completed; the first two share one bit.
    EXPECT_EQ(CupsSpooler::jobStatusBits(7, {}), job_status::deleted);
    EXPECT_EQ(CupsSpooler::jobStatusBits(8, {}), job_status::deleted);
    EXPECT_EQ(CupsSpooler::jobStatusBits(9, {}), job_status::complete);
}

} // namespace
} // namespace orvento::host
