/*
 * Tests CupsPrintingService against a real cupsd started for the test, and against servers that do
 * not answer or answer with broken IPP. The fixture starts the daemon, points the process's
 * libcups at its socket and then creates the service, in that order. Tests print or list through
 * the service, and check the effect through jobsOf, which asks the daemon directly and so does not
 * rely on the code under test. The closing tests cover the two text helpers, for job names and for
 * the lpoptions file, without a server.
 */
#include "core/printing/cups/cups_printing_service.h"

#include "core/errors.h"
#include "core/printing/printer_output_io.h"
#include "support/broken_ipp_server.h"
#include "support/cups_daemon.h"
#include "support/task_outcome.h"
#include "support/unanswering_listener.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvento {
namespace {

using test::CupsClientEnvironment;
using test::CupsDaemon;

// The id keeps its 0 if the daemon sends none; IPP numbers jobs from 1, so 0 cannot be a real job.
struct Job {
    int id = 0;
    QString name;
    QString printerUri;
};

// The jobs the daemon holds, finished ones included, asked over its socket
// by the test itself.
std::vector<Job> jobsOf(const CupsDaemon &daemon)
{
    std::vector<Job> jobs;
    const QByteArray socket = daemon.socketPath().toUtf8();
    // libcups takes a host that begins with a slash as the path of a local socket. The call
    // blocks, for at most 5000 ms.
    http_t *http = httpConnect2(socket.constData(), 631, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http) {
        // ADD_FAILURE marks the test as failed and lets the function go on to return its list; a
        // fatal assertion cannot be used in a function that returns a value.
        ADD_FAILURE() << "no connection to the test daemon";
        return jobs;
    }
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    // Without this IPP lists only jobs that are not completed, and a job that was printed quickly
    // would be missing.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char *const wanted[] = {"job-id", "job-name", "job-printer-uri"};
    // The 3 is the length of the wanted array and must change along with it.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    // cupsDoRequest frees the request itself, so only the response is deleted further down.
    ipp_t *response = cupsDoRequest(http, request, "/");
    std::optional<Job> job;
    // A null response skips the loop and gives an empty list.
    for (ipp_attribute_t *a = response ? ippFirstAttribute(response) : nullptr; a; a = ippNextAttribute(response)) {
        // The response is one flat run of attributes in which a nameless separator stands between
        // two jobs. Such an entry, or one from another group, closes the job read so far.
        if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a)) {
            if (job) {
                jobs.push_back(*job);
            }
            job.reset();
            continue;
        }
        // The first attribute of a group opens the job, so the order in which the daemon sends id,
        // name and URI does not matter.
        if (!job) {
            job.emplace();
        }
        const QByteArray name = ippGetName(a);
        if (name == "job-id") {
            job->id = ippGetInteger(a, 0);
        } else if (name == "job-name") {
            job->name = QString::fromUtf8(ippGetString(a, 0, nullptr));
        } else if (name == "job-printer-uri") {
            job->printerUri = QString::fromUtf8(ippGetString(a, 0, nullptr));
        }
    }
    // The last job need not be followed by a separator, so one that is still open is added here.
    if (job) {
        jobs.push_back(*job);
    }
    ippDelete(response);
    httpClose(http);
    // Ids grow as jobs are submitted, so after sorting, the entry at index i is the i-th job sent.
    std::sort(jobs.begin(), jobs.end(), [](const Job &a, const Job &b) { return a.id < b.id; });
    return jobs;
}

// The daemon fills in a job's attributes while it takes the job on: a
// listing right after the print can show a job still without its name. Waits
// until the expected jobs are listed with their names, at most 5 s.
std::vector<Job> settledJobsOf(const CupsDaemon &daemon, std::size_t expected)
{
    std::vector<Job> jobs;
    for (int waited = 0; waited <= 5000; waited += 50) {
        jobs = jobsOf(daemon);
        const bool named = std::all_of(jobs.begin(), jobs.end(), [](const Job &job) { return !job.name.isEmpty(); });
        // all_of is true for an empty list, so it is the size check that keeps the loop waiting
        // while nothing is listed. When the time runs out, the last listing is returned as it is,
        // and the caller's own checks report what is missing.
        if (jobs.size() >= expected && named) {
            break;
        }
        QThread::msleep(50);
    }
    return jobs;
}

// The queue name goes into the address; the target is the same text for each binding built here.
PrinterBinding windowsBinding(const QString &queue)
{
    PrinterBinding b;
    b.target = QStringLiteral("Kueche");
    b.profileId = QString::fromLatin1(PrinterBinding::windowsPdfProfile);
    b.connection = QString::fromLatin1(PrinterBinding::windowsConnection);
    b.address = queue;
    return b;
}

// Keyed by identifier so that comparisons do not depend on the order in which the daemon lists its
// queues. If an identifier came twice, emplace would keep the first entry.
std::map<QString, PrinterInfo> byIdentifier(const std::vector<PrinterInfo> &printers)
{
    std::map<QString, PrinterInfo> map;
    for (const auto &p : printers) {
        map.emplace(p.identifier, p);
    }
    return map;
}

// A private daemon and the test process's libcups pointed at it.
class CupsPrintingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running. TearDown still runs, and
        // resetting the empty pointers does nothing.
        if (!CupsDaemon::available()) {
            GTEST_SKIP() << "cupsd is not installed";
        }
        startDaemon(CupsDaemon::standardQueues());
    }

    // Kept apart from SetUp so that a test can start over with queues of its own. The daemon must
    // be up before the environment is built from its socket path, and the service comes last. If
    // the start fails, the assertion leaves only this function, with the environment and service
    // not created.
    void startDaemon(std::vector<CupsDaemon::Queue> queues)
    {
        daemon = std::make_unique<CupsDaemon>(std::move(queues));
        ASSERT_TRUE(daemon->start()) << daemon->lastOutput().toStdString();
        environment = std::make_unique<CupsClientEnvironment>(daemon->socketPath());
        service = std::make_unique<CupsPrintingService>();
    }

    void TearDown() override
    {
        // The reverse of the order of creation: the service goes while its environment is still in
        // place, and the environment before the daemon it points to.
        service.reset();
        environment.reset();
        daemon.reset();
    }

    std::vector<PrinterInfo> list() { return test::resultOf(service->listPrinters(), 20000); }

    std::unique_ptr<CupsDaemon> daemon;
    std::unique_ptr<CupsClientEnvironment> environment;
    std::unique_ptr<CupsPrintingService> service;
};

TEST_F(CupsPrintingServiceTest, CapabilitiesAreDirectPrintAndList)
{
    EXPECT_EQ(test::resultOf(service->capabilities()), (PrintingCapabilities{true, true}));
}

TEST_F(CupsPrintingServiceTest, ListsEveryQueueWithNameDefaultAndAvailability)
{
    const auto printers = byIdentifier(list());
    // Each entry reads identifier, display name, default, available. Pass is the queue whose
    // display name differs from its identifier, which shows that the two are not mixed up.
    const std::map<QString, PrinterInfo> expected{
        {"Kueche", {"Kueche", "Kueche", false, true}},
        {"Bar", {"Bar", "Bar", false, false}},      // stopped
        {"Theke", {"Theke", "Theke", false, false}}, // not accepting jobs
        {"Pass", {"Pass", "Pass vorne", false, true}},
        {"Buero", {"Buero", "Buero", true, true}},
    };
    EXPECT_EQ(printers, expected);
}

// A null pointer means that the source is left alone, which is not the same as setting it to an
// empty text.
struct DefaultCase {
    const char *name;
    const char *lpdest;
    const char *printer;
    const char *lpoptions;
    const char *expected; // identifier of the default queue, or empty
};

class CupsPrintingServiceDefaultTest : public CupsPrintingServiceTest,
                                       public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(CupsPrintingServiceDefaultTest, DefaultIsTheUsersDestination)
{
    const DefaultCase &c = GetParam();
    if (c.lpdest) {
        ::setenv("LPDEST", c.lpdest, 1);
    }
    if (c.printer) {
        ::setenv("PRINTER", c.printer, 1);
    }
    if (c.lpoptions) {
        environment->writeLpoptions(c.lpoptions);
    }
    // Stays empty if no queue is marked, which is what the case with an unknown destination
    // expects. The check inside the loop catches a second default that would otherwise overwrite
    // the first.
    QString found;
    for (const auto &p : list()) {
        if (p.isDefault) {
            EXPECT_TRUE(found.isEmpty()) << "two defaults";
            found = p.identifier;
        }
    }
    EXPECT_EQ(found, QString::fromUtf8(c.expected));
}

// LPDEST wins over PRINTER and over the lpoptions file, and the server's default Buero is used
// when none of them names a queue. PRINTER set to "lp" is passed over, so Buero remains. From
// "Default Pass/zwei sides=one" only Pass is used. The unknown queue Keller does not fall back to
// Buero: no queue is marked at all.
INSTANTIATE_TEST_SUITE_P(
    Sources, CupsPrintingServiceDefaultTest,
    ::testing::Values(DefaultCase{"serverDefault", nullptr, nullptr, nullptr, "Buero"},
                      DefaultCase{"lpdest", "Kueche", nullptr, nullptr, "Kueche"},
                      DefaultCase{"printerVariable", nullptr, "Pass", nullptr, "Pass"},
                      DefaultCase{"printerLpIsIgnored", nullptr, "lp", nullptr, "Buero"},
                      DefaultCase{"lpdestBeforePrinter", "Theke", "Pass", nullptr, "Theke"},
                      DefaultCase{"lpoptionsWithInstance", nullptr, nullptr, "Dest Bar\nDefault Pass/zwei sides=one\n",
                                  "Pass"},
                      DefaultCase{"lastDefaultLineCounts", nullptr, nullptr, "Default Bar\nDefault Theke\n", "Theke"},
                      DefaultCase{"variableBeforeLpoptions", "Kueche", nullptr, "Default Pass\n", "Kueche"},
                      DefaultCase{"queueNamesIgnoreCase", "kUECHE", nullptr, nullptr, "Kueche"},
                      DefaultCase{"unknownDestinationMarksNone", "Keller", nullptr, nullptr, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CupsPrintingServiceTest, ThreeCopiesAreThreeJobsWithTheDocumentUnchanged)
{
    QByteArray pdf("%PDF-1.4\n");
    for (int i = 0; i < 200000; ++i) {
        // Steps of 7 run through all 256 byte values, because 7 and 256 share no factor. The
        // document, 200009 bytes with its header, thus holds zero bytes and line ends that a text
        // conversion would damage.
        pdf.append(static_cast<char>(i * 7 + 3));
    }
    const QString outcome = test::resultOf(sendPrinterBytes(*service, windowsBinding("Kueche"), pdf, 3), 60000);
    EXPECT_EQ(outcome, printOutcome::printed);

    const auto jobs = settledJobsOf(*daemon, 3);
    ASSERT_EQ(jobs.size(), 3u);
    for (const Job &job : jobs) {
        EXPECT_EQ(job.name, QStringLiteral("Orvento"));
        EXPECT_TRUE(job.printerUri.endsWith(QStringLiteral("/printers/Kueche"))) << job.printerUri.toStdString();
        const auto document = daemon->spooledDocument(job.id);
        ASSERT_TRUE(document) << "job " << job.id;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two documents of
        // 200 KB.
        EXPECT_TRUE(*document == pdf) << "job " << job.id << " holds " << document->size() << " bytes";
    }
}

TEST_F(CupsPrintingServiceTest, JobNameGoesWithoutControlCharactersAndCutTo255Bytes)
{
    struct Case {
        QString given;
        QString sent;
    };
    const QString umlauts(200, QChar(0xfc)); // 400 bytes of UTF-8
    // Of the escape sequence in the first case only the control character goes; its printable
    // rest, "[31m", stays in the name.
    const std::vector<Case> cases{
        {QStringLiteral("Bericht\n2024\t03.pdf\x1b[31m"), QStringLiteral("Bericht202403.pdf[31m")},
        {umlauts, QString(127, QChar(0xfc))}, // 254 bytes: no half character
        {QString(300, QLatin1Char('a')), QString(255, QLatin1Char('a'))},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(test::resultOf(service->printPdf(QStringLiteral("Kueche"), c.given, "%PDF-1.4\n",
                                                     PageFormat::a4WithTwoCentimetreMargins()),
                                   20000));
    }
    const auto jobs = settledJobsOf(*daemon, cases.size());
    ASSERT_EQ(jobs.size(), cases.size());
    // The prints ran one after another and the jobs are sorted by id, so job i belongs to case i.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(jobs[i].name, cases[i].sent) << i;
    }
}

// The service as sendPrinterBytes meets it, with a hook after the list.
class ListThenHook final : public PrintingService {
public:
    // Keeps a reference to the inner service, which must outlive this wrapper.
    ListThenHook(PrintingService &inner, std::function<void()> hook) : inner_(inner), hook_(std::move(hook)) {}
    Task<PrintingCapabilities> capabilities() override { return inner_.capabilities(); }
    Task<std::vector<PrinterInfo>> listPrinters() override
    {
        // The list has to be awaited here: handing on the inner task, as the other methods do,
        // would leave no point at which to run the hook after the list is complete and before the
        // caller gets it.
        auto printers = co_await inner_.listPrinters();
        hook_();
        co_return printers;
    }
    Task<bool> printPdf(QString printer, QString jobName, QByteArray pdf, PageFormat format) override
    {
        return inner_.printPdf(std::move(printer), std::move(jobName), std::move(pdf), format);
    }

private:
    PrintingService &inner_;
    std::function<void()> hook_;
};

TEST_F(CupsPrintingServiceTest, QueueDeletedAfterTheListFailsTheJobSoTheOutcomeIsUncertain)
{
    // The hook removes the queue in the gap between the list and the first job, so
    // sendPrinterBytes still finds Kueche in the list and goes on to print.
    ListThenHook deleting(*service, [this]() {
        ASSERT_TRUE(daemon->runClient(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Kueche")}));
    });
    // The failure comes from the print itself, after the list had succeeded, so the outcome is
    // uncertain and not notSent, as it is when the list already fails.
    EXPECT_EQ(test::resultOf(sendPrinterBytes(deleting, windowsBinding("Kueche"), "%PDF-1.4\n", 2), 30000),
              printOutcome::uncertain);
    EXPECT_TRUE(jobsOf(*daemon).empty());

    // The same print without sendPrinterBytes around it shows the error behind that outcome: a
    // StateError that names the queue.
    auto direct = test::runTask(service->printPdf(QStringLiteral("Kueche"), QStringLiteral("Orvento"), "%PDF-1.4\n",
                                                  PageFormat::a4WithTwoCentimetreMargins()),
                                20000);
    ASSERT_TRUE(direct->done);
    ASSERT_TRUE(direct->errorAs<StateError>()) << direct->errorMessage().toStdString();
    EXPECT_TRUE(direct->errorMessage().contains(QStringLiteral("Kueche"))) << direct->errorMessage().toStdString();
}

TEST_F(CupsPrintingServiceTest, QueueThatRejectsJobsFailsBeforeAnyDocument)
{
    // Theke is the standard queue that does not accept jobs. The refusal must come as a StateError
    // and leave no job behind, not even an empty one.
    auto outcome = test::runTask(service->printPdf(QStringLiteral("Theke"), QStringLiteral("Orvento"), "%PDF-1.4\n",
                                                   PageFormat::a4WithTwoCentimetreMargins()),
                                 20000);
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->errorAs<StateError>()) << outcome->errorMessage().toStdString();
    EXPECT_TRUE(jobsOf(*daemon).empty());
}

TEST_F(CupsPrintingServiceTest, NamesCupsCannotHoldNeverReachTheServer)
{
    // The names are empty, hold a slash, a number sign, a space or a line feed, or are 128
    // characters long, one more than CUPS allows for a queue name.
    for (const QString &name : {QString(), QStringLiteral("../admin"), QStringLiteral("Kueche#1"),
                                QStringLiteral("Kue che"), QStringLiteral("Kueche\n"), QString(128, QLatin1Char('k'))}) {
        auto outcome = test::runTask(service->printPdf(name, QStringLiteral("Orvento"), "%PDF-1.4\n",
                                                       PageFormat::a4WithTwoCentimetreMargins()),
                                     20000);
        ASSERT_TRUE(outcome->done);
        EXPECT_TRUE(outcome->errorAs<StateError>()) << name.toStdString();
    }
    EXPECT_TRUE(jobsOf(*daemon).empty());
}

TEST_F(CupsPrintingServiceTest, StoppedDaemonIsUnreachableAndNothingIsSent)
{
    daemon->stop();
    auto listed = test::runTask(service->listPrinters(), 20000);
    ASSERT_TRUE(listed->done);
    // A daemon that cannot be reached is reported as a TimeoutError, while a queue that refuses or
    // is missing gives a StateError.
    EXPECT_TRUE(listed->errorAs<TimeoutError>()) << listed->errorMessage().toStdString();
    EXPECT_FALSE(listed->errorMessage().isEmpty());
    // The list fails before a job is created, so it is certain that nothing was printed and the
    // outcome can be notSent.
    EXPECT_EQ(test::resultOf(sendPrinterBytes(*service, windowsBinding("Kueche"), "%PDF-1.4\n", 1), 20000),
              printOutcome::notSent);
}

TEST_F(CupsPrintingServiceTest, QueueTextsWithControlCharactersComeThroughAsPlainText)
{
    const QString info = QStringLiteral("K\u00fcche <b>vorne</b>\x01");
    // lpadmin -D sets the queue's description, which the service hands out as the display name.
    // The angle brackets must arrive as they are, neither escaped nor removed.
    ASSERT_TRUE(daemon->runClient(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("Kueche"),
                                                               QStringLiteral("-D"), info}));
    const auto printers = byIdentifier(list());
    ASSERT_EQ(printers.count(QStringLiteral("Kueche")), 1u);
    // CUPS keeps or drops the control character; the rest arrives as it was.
    EXPECT_TRUE(printers.at(QStringLiteral("Kueche")).name.startsWith(QStringLiteral("K\u00fcche <b>vorne</b>")))
        << printers.at(QStringLiteral("Kueche")).name.toStdString();
}

TEST_F(CupsPrintingServiceTest, ThousandsOfQueuesAreListed)
{
    std::vector<CupsDaemon::Queue> queues(2000);
    for (std::size_t i = 0; i < queues.size(); ++i) {
        queues[i].name = QStringLiteral("Q%1").arg(i);
    }
    // SetUp has already started a daemon with the standard queues. It is taken down together with
    // its environment and service before startDaemon builds all three again.
    TearDown();
    startDaemon(std::move(queues));
    // The service holds the listing to its own time limits and fails past
    // them; the test only waits longer than those.
    const auto outcome = test::runTask(service->listPrinters(), 60000);
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->value->size(), 2000u);
}

// A CUPS_SERVER that takes no connection: the call fails within the limits
// while the UI thread goes on.
TEST(CupsPrintingServiceLimitTest, UnansweringServerFailsWithinTheLimitsWhileTheUiThreadRuns)
{
    test::UnansweringListener listener;
    ASSERT_TRUE(listener.listen());
    CupsClientEnvironment environment(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
    CupsPrintingService service;

    QElapsedTimer clock;
    clock.start();
    // startTask returns while the listing is still under way, so the timer below can be set up and
    // seen firing during the wait.
    auto outcome = test::startTask(service.listPrinters());
    // The UI thread's loop runs while the call waits: a timer keeps firing
    // before the call ends.
    int ticksWhileWaiting = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        // The timer goes on after the task has ended, and ticks from then on would prove nothing.
        if (!outcome->done) {
            ++ticksWhileWaiting;
        }
    });
    timer.start(50);
    // Past the service's limits it has failed on its own; the test only
    // waits longer than those.
    const auto limits = CupsPrintingService::connectLimit + CupsPrintingService::requestLimit;
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }, int(limits.count()) + 25000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(outcome->errorAs<TimeoutError>()) << outcome->errorMessage().toStdString();
    // It waited for the server at least until the connect limit, less a
    // margin for a clock tick.
    EXPECT_GE(elapsed, CupsPrintingService::connectLimit.count() - 1000);
    // At one tick each 50 ms, ten ticks take about half a second, well within the wait. If the
    // call blocked this thread, the timer could not fire before it ended.
    EXPECT_GE(ticksWhileWaiting, 10);
}

TEST(CupsPrintingServiceBrokenServerTest, BrokenIppGivesAFailureOrAList)
{
    for (const auto &[name, body] : test::BrokenIppServer::brokenReplies()) {
        // Each broken reply gets its own server, environment and service, so nothing kept from one
        // reply can influence the next.
        test::BrokenIppServer server(body);
        ASSERT_TRUE(server.listen());
        CupsClientEnvironment environment(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        CupsPrintingService service;
        auto listed = test::runTask(service.listPrinters(), 60000);
        ASSERT_TRUE(listed->done) << name;
        // Either outcome is accepted, since some broken replies may still hold a readable list.
        // What is listed must at least have an identifier, as printing needs one.
        if (!listed->error) {
            for (const auto &p : *listed->value) {
                EXPECT_FALSE(p.identifier.isEmpty()) << name;
            }
        }
        auto printed = test::runTask(service.printPdf(QStringLiteral("Kueche"), QStringLiteral("Orvento"), "%PDF-1.4\n",
                                                      PageFormat::a4WithTwoCentimetreMargins()),
                                     60000);
        // Only the end of the print is required here, with success or with an error; what is ruled
        // out is a call that hangs.
        ASSERT_TRUE(printed->done) << name;
    }
}

TEST(CupsJobNameTest, ControlCharactersGoAndUtf8IsCutAtACharacter)
{
    struct Case {
        QString given;
        QByteArray expected;
    };
    // The limit is 255 bytes, counted in UTF-8. 254 letters and a two-byte umlaut make 256, so the
    // umlaut goes whole; with 253 letters it fits exactly. A four-byte character after 252 letters
    // makes 256 and goes too. In the second case the literal is split after \x7f because the e
    // would otherwise be read as part of the escape.
    const std::vector<Case> cases{
        {QStringLiteral("Tagesbericht.pdf"), "Tagesbericht.pdf"},
        {QStringLiteral("a\rb\nc\td\x7f" "e\u0085f"), "abcdef"},
        {QString(), ""},
        {QString(254, QLatin1Char('x')) + QChar(0xe4), QByteArray(254, 'x')},
        {QString(253, QLatin1Char('x')) + QChar(0xe4), QByteArray(253, 'x') + "\xc3\xa4"},
        {QString(252, QLatin1Char('x')) + QString::fromUtf8("\xf0\x9f\x8d\x95"), QByteArray(252, 'x')},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(detail::cupsJobName(c.given), c.expected) << c.given.toStdString();
    }
}

TEST(LpoptionsDefaultTest, LastDefaultLineWithoutInstance)
{
    // The keyword is matched without regard to case and after leading blanks, but only as a whole
    // word, so "Defaults" does not count. The name ends at the slash or at white space, and of
    // several matching lines the last one wins. A bare "Default" gives an empty name.
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        {"", ""},
        {"Dest Kueche\n", ""},
        {"Default Kueche\n", "Kueche"},
        {"default Kueche/zwei copies=2\n", "Kueche"},
        {"  Default\tBar  \nDefault Theke\n", "Theke"},
        {"Default\n", ""},
        {"Defaults Kueche\n", ""},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(detail::lpoptionsDefault(text), expected) << text.toStdString();
    }
}

} // namespace
} // namespace orvento
