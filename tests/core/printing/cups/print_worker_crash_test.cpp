// No receipt is printed twice after a crash: a display that only prints is
// killed while its output runs, or after its output before the server took
// the outcome, and started again on the same preference file.

#include "core/config/preference_store.h"
#include "core/printing/print_worker.h"
#include "data/api/orvento_routes.h"
#include "support/child_process.h"
#include "support/cups_daemon.h"
#include "support/fake_zrk_printing.h"
#include "support/fake_zrk_server.h"
#include "support/wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvento {
namespace {

using test::FakeZrkPrinting;
using test::waitUntil;

// One run of the helper program, with what it wrote so far.
class PrintingDisplay {
public:
    // The constructor returns without waiting for the helper, so a test calls started() before it
    // counts on anything. The process gets the environment as it is at this moment.
    PrintingDisplay(quint16 port, const QString &preferenceFile, const QString &mode,
                    const QProcessEnvironment &environment)
    {
        process_.setProcessEnvironment(environment);
        // Separate channels keep error text out of output_, where prints() counts lines.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(ORVENTO_PRINT_CRASH_HELPER),
                       {QString::number(port), preferenceFile, mode});
    }
    ~PrintingDisplay() { test::endChild(process_, 3000); }

    bool started() { return waitForLine("started"); }
    // The count covers the whole run of this process, because output_ is only appended to. It can
    // therefore be asked again at any time, also after crash().
    int prints()
    {
        read();
        return static_cast<int>(output_.count("print\n"));
    }
    // More than n prints also satisfy the wait. A test that needs the exact number compares
    // prints() itself.
    bool waitForPrints(int n, int timeoutMs = 15000)
    {
        return waitUntil([&] { return prints() >= n; }, timeoutMs);
    }
    // SIGKILL to this process only.
    void crash()
    {
        process_.kill();
        // The old process has to be gone before the next display opens the same preference file.
        process_.waitForFinished(5000);
    }
    // Reading empties the channel, so a second call returns only what was written since.
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    void read() { output_ += process_.readAllStandardOutput(); }
    bool waitForLine(const char *line)
    {
        return waitUntil([&] {
            read();
            // The newline is part of the match, so a line that has arrived only in part does not
            // count yet.
            return output_.contains(QByteArray(line) + '\n');
        }, 10000);
    }

    QProcess process_;
    QByteArray output_;
};

// The fake server and the job live in the test process and outlast the killed helper. Between two
// helper runs only the preference file carries the display's own state over.
class ServerPrintWorkerCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listen());
        // The target "Küche" prints on the queue "Kueche", the name the CUPS test later looks for
        // in the job listing.
        printing.setConfiguration(Json{{"Targets", {"Küche"}}, {"WindowsPrinters", {{"Küche", "Kueche"}}}});
        FakeZrkPrinting::Job job;
        job.id = QStringLiteral("j1");
        job.target = QStringLiteral("Küche");
        job.copies = 2;
        // The receipt is 18 + 70000 + 7 = 70025 bytes long. With chunks of 65536 bytes it takes
        // two downloads, the second one for the remaining 4489 bytes.
        job.data = QByteArray("%PDF-1.4\n% Bon 17\n") + QByteArray(70000, 'c') + QByteArray("\n%%EOF\n");
        data = job.data;
        printing.addJob(job);
        environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the Qt helper run on a machine without a display server.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // The receipt as the helper left it in its preference file.
    Json receipt() const
    {
        // The receipt's key is made of the printer scope and the job id, so this configuration
        // must give the same scope as the helper's. With another scope the lookup would find
        // nothing and look like a removed receipt.
        const ClientConfig config(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), server.httpPort(), 1883), 7,
                                  QStringLiteral("crash-1"), TransportMode::http);
        const auto text = IniPreferenceStore(preferenceFile())
                              .getString(ServerPrintWorker::receiptKey(printerScope(config), QStringLiteral("j1")));
        // No entry gives a null value, which the tests read as "receipt gone". Text that cannot be
        // parsed gives a discarded value instead of an exception, and that is not null, so it does
        // not pass for a removed receipt.
        return text ? Json::parse(text->toStdString(), nullptr, false) : Json();
    }
    QString preferenceFile() const { return dir.filePath(QStringLiteral("orvento.ini")); }
    std::unique_ptr<PrintingDisplay> display(const QString &mode)
    {
        return std::make_unique<PrintingDisplay>(server.httpPort(), preferenceFile(), mode, environment);
    }
    QStringList outcomes() const
    {
        QStringList list;
        for (const auto &f : printing.finishes()) {
            list << f.outcome;
        }
        return list;
    }

    QTemporaryDir dir;
    test::FakeZrkServer server{7};
    // Built on the server, so it is declared after it and destroyed before it.
    FakeZrkPrinting printing{server};
    QByteArray data;
    QProcessEnvironment environment;
};

// The first run is killed with its receipt at "started", which cannot tell whether paper came out.
// The second run must neither print again nor claim success, so it reports "uncertain" under the
// old token.
TEST_F(ServerPrintWorkerCrashTest, KilledWhileOutputRunsTheJobIsReportedUncertain)
{
    auto first = display(QStringLiteral("blocking"));
    ASSERT_TRUE(first->started()) << first->errors().toStdString();
    ASSERT_TRUE(first->waitForPrints(1)) << first->errors().toStdString();
    const QString token = printing.claims().at(0).token;
    EXPECT_EQ(receipt(), (Json{{"token", token.toStdString()}, {"outcome", "started"}}))
        << "the receipt is on disk before the first byte goes out";
    first->crash();
    // Nothing was reported by the first run, so the outcome awaited below can only come from the
    // second.
    EXPECT_TRUE(printing.finishes().empty());

    auto second = display(QStringLiteral("blocking"));
    ASSERT_TRUE(second->started());
    ASSERT_TRUE(waitUntil([&] { return !printing.finishes().empty(); }, 15000)) << second->errors().toStdString();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("uncertain")});
    EXPECT_EQ(printing.finishes().at(0).token, token);
    ASSERT_EQ(printing.claims().size(), 2u);
    EXPECT_EQ(printing.claims().at(1).token, token) << "claimed again under the same claim";
    EXPECT_TRUE(waitUntil([&] { return receipt().is_null(); })) << "the receipt goes once the server took it";
    EXPECT_EQ(second->prints(), 0);
    // The fake counts chunks over both runs; the two are those of the first.
    EXPECT_EQ(printing.chunks().size(), 2u) << "nothing downloaded the second time";
}

// Here the output is complete and only the server's answer is lacking. The receipt already says
// "printed", so the second run can report that outcome without touching the printer.
TEST_F(ServerPrintWorkerCrashTest, KilledBeforeTheServerTookTheOutcomeThePrintIsReportedNotRepeated)
{
    if (!test::CupsDaemon::available()) {
        GTEST_SKIP() << "cupsd ist nicht installiert";
    }
    test::CupsDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.lastOutput().toStdString();
    QTemporaryDir home;
    environment.insert(QStringLiteral("CUPS_SERVER"), daemon.socketPath());
    // An empty home keeps personal CUPS settings such as ~/.cups/lpoptions out of the run.
    environment.insert(QStringLiteral("HOME"), home.path());
    // LPDEST and PRINTER can name a default queue for CUPS clients and would carry the developer's
    // own setup into the test.
    environment.remove(QStringLiteral("LPDEST"));
    environment.remove(QStringLiteral("PRINTER"));
    const QString finishRoute = OrventoRoutes::printingJob(7, QStringLiteral("j1")) + QStringLiteral("/finish");
    // Only the first finish request meets silence. The one from the second run reaches the fake's
    // printing side and is recorded there.
    server.enqueue(QStringLiteral("POST"), finishRoute, test::FakeZrkReply::silence());

    auto first = display(QStringLiteral("cups"));
    ASSERT_TRUE(first->started()) << first->errors().toStdString();
    // The wait counts requests at the server, since the unanswered finish does not show up in
    // printing.finishes().
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("POST"), finishRoute) == 1; }, 20000))
        << first->errors().toStdString();
    EXPECT_EQ(first->prints(), 2);
    const QString token = printing.claims().at(0).token;
    EXPECT_EQ(receipt(), (Json{{"token", token.toStdString()}, {"outcome", "printed"}}));
    first->crash();

    auto second = display(QStringLiteral("cups"));
    ASSERT_TRUE(second->started());
    ASSERT_TRUE(waitUntil([&] { return !printing.finishes().empty(); }, 15000)) << second->errors().toStdString();
    EXPECT_EQ(outcomes(), QStringList{QStringLiteral("printed")});
    EXPECT_EQ(printing.finishes().at(0).token, token);
    EXPECT_TRUE(waitUntil([&] { return receipt().is_null(); }));
    // A wrong reprint could come a little later than the finish, so the display gets some time
    // before its prints are counted.
    test::spin(300);
    EXPECT_EQ(second->prints(), 0);

    QString listing;
    ASSERT_TRUE(daemon.runClient(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")},
                                 &listing));
    // A line starting with "Kueche-12 " yields job 12. The multiline option lets the pattern match
    // at the start of each line, not just of the whole listing.
    static const QRegularExpression job(QStringLiteral("^Kueche-(\\d+)\\s"), QRegularExpression::MultilineOption);
    int jobs = 0;
    for (auto it = job.globalMatch(listing); it.hasNext();) {
        const auto document = daemon.spooledDocument(it.next().captured(1).toInt());
        ASSERT_TRUE(document);
        EXPECT_EQ(*document, data);
        ++jobs;
    }
    EXPECT_EQ(jobs, 2) << "one job per copy, from the first run only";
}

} // namespace
} // namespace orvento
