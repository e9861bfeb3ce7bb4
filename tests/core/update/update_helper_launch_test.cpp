/*
 * Checks how the start of the update helper is supervised: the task starts a helper on a request
 * file, follows its result file and output, and ends in a handover or in a FormatError. The
 * fixture prepares an update folder, a mode string picks the behaviour of the scripted helper, and
 * supervise() drives the task to its end while moving a virtual clock on. The tests then compare
 * the outcome with the records in start.log beside the request. One test feeds StartLog directly
 * to pin down its budget and its times.
 */
#include "core/update/update_helper_launch.h"

#include "core/errors.h"
#include "core/update/update_installer.h"
#include "core/update/update_platform.h"
#include "data/api/orvento_routes.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/scripted_helper_platform.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the global
// namespace, beside QString, and not in the unnamed one below.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

using namespace orvento;
using namespace orvento::test;
using namespace std::chrono_literals;

namespace {

// A helper that never ends, whatever is done to it.
class StuckHelper final : public HelperProcess {
public:
    qint64 processId() const override { return 99999; }
    void closeStandardInput() override {}
    // Counts the call and reports no end, so the supervision can leave its wait only when its own
    // time limit runs out.
    void kill() override { ++kills; }
    int kills = 0;
};

QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The record texts of the log, without the first block and the times.
QStringList records(const QString &path)
{
    QStringList texts;
    const QStringList lines = logLines(path);
    // The first block takes three lines: the start line, "Programm:" and "Anfrage:". A log with
    // nothing after them gives an empty list.
    for (qsizetype i = 3; i < lines.size(); ++i) {
        // Cuts through the first space, which ends the time: "2024-03-15T12:00:00.000 stdout: x"
        // becomes "stdout: x". Later spaces belong to the text.
        texts.append(lines[i].mid(lines[i].indexOf(QLatin1Char(' ')) + 1));
    }
    return texts;
}

bool hasRecord(const QStringList &texts, const QString &prefix)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(prefix); });
}

class HelperLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name has 64 characters, the length of a SHA-256 in hex.
        folder = dir.filePath(QStringLiteral("Updates/Client/") + QString(64, QLatin1Char('a')));
        ASSERT_TRUE(QDir().mkpath(folder));
        request = folder + QStringLiteral("/request.json");
        QFile file(request);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"target":"/x","processId":1,"sha256":"a","build":"13"})");
        helper = dir.filePath(QStringLiteral("quarn_orvento_update"));
    }

    // Runs the supervision, moving virtual time on while the helper runs in
    // real time.
    std::shared_ptr<TaskOutcome<void>> supervise(CancellationToken token = {}, Millis step = 1000ms,
                                                 std::function<void()> eachStep = {})
    {
        auto outcome = startTask(prepareWindowsUpdateHelper(platform, scheduler, helper, request, token));
        // This deadline counts real time and only stops a test that hangs; the limits under test
        // run on the scheduler. With steps of 1000 ms, 120 virtual seconds pass in 120 rounds of
        // roughly 5 to 10 ms each, about a second in all.
        QDeadlineTimer deadline(20000);
        while (!outcome->done && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
            scheduler.advance(step);
            if (eachStep) {
                eachStep();
            }
        }
        EXPECT_TRUE(outcome->done);
        return outcome;
    }

    QString log() const { return folder + QStringLiteral("/start.log"); }
    QString details() const { return QStringLiteral("Details: ") + log(); }

    QTemporaryDir dir;
    QString folder;
    QString request;
    QString helper;
    ManualScheduler scheduler;
    ScriptedHelperPlatform platform;
};

} // namespace

TEST_F(HelperLaunch, AReadyHelperIsHandedOverAndEverythingIsLogged)
{
    auto outcome = supervise();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(platform.started, QStringList{helper});
    EXPECT_EQ(platform.startedArguments, (QStringList{"--request-file", request}));
    EXPECT_EQ(platform.startedIn, folder);

    const QStringList lines = logLines(log());
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" Start Update-Helfer (mode=normal)")) << lines[0].toStdString();
    EXPECT_EQ(lines[0].left(23), QStringLiteral("2024-03-15T12:00:00.000"));
    EXPECT_EQ(lines[1], "Programm: " + helper);
    EXPECT_EQ(lines[2], "Anfrage: " + request);
    const QStringList texts = records(log());
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.front(), "Prozess gestartet: PID " + QString::number(platform.pids.at(0)));
    EXPECT_TRUE(hasRecord(texts, "stdout: Paket geprüft"));
    EXPECT_EQ(texts.back(), "Bereitschaft bestätigt; Übergabe an Update-Helfer.");
    EXPECT_FALSE(hasRecord(texts, "Helfer vor Übergabe beenden."));
}

TEST_F(HelperLaunch, AHalfWrittenResultIsReadAgainUntilItIsReady)
{
    platform.mode = QStringLiteral("half-then-ready");
    QElapsedTimer clock;
    clock.start();
    auto outcome = supervise({}, 100ms);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    // Measured in real time, to show that the half-written result was waited out. The small step
    // matters here: 350 ms are at most 70 rounds, so 7 virtual seconds, far from the limit of 120.
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_EQ(records(log()).back(), "Bereitschaft bestätigt; Übergabe an Update-Helfer.");
}

TEST_F(HelperLaunch, HelpersThatRefuseOrEndWithoutDecisionFail)
{
    struct Case {
        QString mode;
        QString message;
        QStringList expectedRecords;
        bool killed;
    };
    // The flag at the end says whether the supervision has to end the helper itself. After a
    // refusal the helper may still be running and is killed; after "exit-1" it is already gone, so
    // no kill may be logged.
    const std::vector<Case> cases = {
        {"failed", "Installation fehlgeschlagen: Paket beschädigt", {"Installation abgelehnt: Paket beschädigt"}, true},
        {"failed-without-message", "Installation fehlgeschlagen: null", {"Installation abgelehnt: null"}, true},
        {"exit-1", "Update-Helfer wurde vorzeitig beendet (Code 1). " + details(),
         {"stderr: kaputt", "Prozess beendet: ExitCode 1"}, false},
    };
    for (const auto &c : cases) {
        // The cases share one folder and thus one start.log, which has to begin anew on each
        // start. Otherwise the kill records of the first two cases would still be found in the
        // third, which expects none.
        platform.mode = c.mode;
        auto outcome = supervise();
        ASSERT_TRUE(outcome->errorAs<FormatError>()) << c.mode.toStdString();
        EXPECT_EQ(outcome->errorAs<FormatError>()->message(), c.message) << c.mode.toStdString();
        const QStringList texts = records(log());
        for (const QString &expected : c.expectedRecords) {
            EXPECT_TRUE(hasRecord(texts, expected)) << c.mode.toStdString() << ": " << expected.toStdString();
        }
        EXPECT_EQ(hasRecord(texts, "Helfer vor Übergabe beenden."), c.killed) << c.mode.toStdString();
        if (c.killed) {
            // The kill is confirmed by the helper's end.
            EXPECT_TRUE(hasRecord(texts, "Prozess beendet: ExitCode")) << c.mode.toStdString();
            EXPECT_FALSE(hasRecord(texts, "Keine Beendigungsbestätigung")) << c.mode.toStdString();
        }
    }
}

TEST_F(HelperLaunch, AStaleResultIsDeletedAndASilentHelperTimesOutAfter120Seconds)
{
    // The old file says "ready". If it survived the start, it would be taken for the new helper's
    // decision and the task would succeed instead of timing out.
    QFile stale(folder + "/install-result.json");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(R"({"status": "ready"})");
    stale.close();
    platform.mode = QStringLiteral("stale-ready");
    const DateTime start = scheduler.now();
    auto outcome = supervise({}, 1000ms);
    ASSERT_TRUE(outcome->errorAs<FormatError>()) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->errorAs<FormatError>()->message(), "Update-Helfer antwortet nicht. " + details());
    EXPECT_GE(scheduler.now().epochMicros() - start.epochMicros(), 120'000'000);
    // The ten seconds above the limit leave room for ending the helper after the timeout, during
    // which virtual time runs on by a second per round.
    EXPECT_LT(scheduler.now().epochMicros() - start.epochMicros(), 130'000'000);
    const QStringList texts = records(log());
    EXPECT_TRUE(hasRecord(texts, "Zeitüberschreitung vor Bereitschaft."));
    EXPECT_TRUE(hasRecord(texts, "Helfer vor Übergabe beenden."));
    EXPECT_FALSE(QFileInfo::exists(folder + "/install-result.json"));
}

TEST_F(HelperLaunch, OutputIsCutAtTheBudgetAndLaterRecordsAreDropped)
{
    platform.mode = QStringLiteral("flood");
    auto outcome = supervise({}, 100ms);
    ASSERT_TRUE(outcome->failed());
    EXPECT_EQ(outcome->errorAs<FormatError>()->message(), "Update-Helfer wurde vorzeitig beendet (Code 3). " + details());
    QFile file(log());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(file.readAll());
    // The output was cut, and the exit record came after the budget.
    EXPECT_GT(all.count(QLatin1Char('x')), 60000);
    // The record of the process start draws on the same budget, so the flood cannot fill all of
    // it. The lower bound shows that the log was cut near its limit and not much earlier.
    EXPECT_LT(all.count(QLatin1Char('x')), 65536);
    EXPECT_FALSE(all.contains("Prozess beendet"));
}

TEST(StartLogTest, RecordTextsAddUpToTheBudgetAndTheFirstBlockDoesNotCount)
{
    QTemporaryDir dir;
    ManualScheduler scheduler(DateTime::local(2026, 3, 5, 14, 7, 9, 123456));
    StartLog log(dir.filePath("start.log"), scheduler);
    // This line alone is longer than the budget, so no record could follow if the first block
    // counted.
    log.begin({"Programm: /p", QString(70000, QLatin1Char('b'))});
    // Leaves room for ten characters. The next text has 13 and is cut to "0123456789"; "verloren"
    // then finds nothing left and gets no line, not even a time. That makes three lines of the
    // first block and two records.
    log.record(QString(StartLog::budget - 10, QLatin1Char('a')));
    log.record(QStringLiteral("0123456789abc"));
    log.record(QStringLiteral("verloren"));
    const QStringList lines = logLines(dir.filePath("start.log"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "2026-03-05T14:07:09.123456 Start Update-Helfer (mode=normal)");
    EXPECT_EQ(lines[3], "2026-03-05T14:07:09.123456 " + QString(StartLog::budget - 10, QLatin1Char('a')));
    EXPECT_EQ(lines[4], "2026-03-05T14:07:09.123456 0123456789");

    // A new first block starts afresh.
    scheduler.advance(Millis(877));
    // 877 ms after 09.123456 is 10.000456, which also checks the carry into the seconds. The
    // earlier records had used up the budget, so "neu" can appear only if begin() resets it as
    // well as the file.
    log.begin({});
    log.record(QStringLiteral("neu"));
    EXPECT_EQ(logLines(dir.filePath("start.log")),
              (QStringList{"2026-03-05T14:07:10.000456 Start Update-Helfer (mode=normal)", "2026-03-05T14:07:10.000456 neu"}));
}

TEST_F(HelperLaunch, ACharacterSplitAcrossTwoPiecesStaysWhole)
{
    platform.mode = QStringLiteral("split-character");
    auto outcome = supervise({}, 100ms);
    ASSERT_TRUE(outcome->failed());
    // The pieces may arrive as several records, so their texts are joined without the prefix of
    // eight characters. In UTF-8 "ü" and "ß" take two bytes each; decoding each piece on its own
    // would spoil a character cut in the middle.
    QString output;
    for (const QString &text : records(log())) {
        if (text.startsWith("stdout: ")) {
            output += text.mid(8);
        }
    }
    EXPECT_EQ(output, QStringLiteral("Grüße"));
}

TEST_F(HelperLaunch, StartFailuresAndCancellation)
{
    platform.failStart = true;
    auto failed = supervise();
    EXPECT_EQ(failed->errorAs<FormatError>()->message(), "Update-Helfer konnte nicht gestartet werden. " + details());
    EXPECT_EQ(records(log()), QStringList{"Startfehler: Programm nicht gefunden"});

    platform.failStart = false;
    // Emptied so that the check below sees only starts made after the cancellation.
    platform.started.clear();
    CancellationToken before;
    before.cancel();
    auto early = supervise(before);
    EXPECT_EQ(early->errorAs<FormatError>()->message(), "Update abgebrochen.");
    EXPECT_TRUE(platform.started.isEmpty());

    platform.mode = QStringLiteral("hang");
    CancellationToken waiting;
    int steps = 0;
    // The token is passed by value, yet cancelling the local one reaches the running task, so
    // copies share their state. The callback runs after each advance, so this cancels after three
    // virtual seconds, well before the timeout.
    auto cancelled = supervise(waiting, 1000ms, [&] {
        if (++steps == 3) {
            waiting.cancel();
        }
    });
    EXPECT_EQ(cancelled->errorAs<FormatError>()->message(), "Update abgebrochen.");
    const QStringList texts = records(log());
    EXPECT_TRUE(hasRecord(texts, "Helfer vor Übergabe beenden."));
    EXPECT_TRUE(hasRecord(texts, "Prozess beendet: ExitCode"));
}

TEST_F(HelperLaunch, AHelperThatDoesNotEndAfterTheKillIsGivenFiveSeconds)
{
    platform.substitute = [] { return std::make_unique<StuckHelper>(); };
    CancellationToken token;
    int steps = 0;
    // Cancels after two steps, one virtual second in. The five seconds granted after the kill then
    // take about ten more steps.
    auto outcome = supervise(token, 500ms, [&] {
        if (++steps == 2) {
            token.cancel();
        }
    });
    EXPECT_EQ(outcome->errorAs<FormatError>()->message(), "Update abgebrochen.");
    const QStringList texts = records(log());
    EXPECT_TRUE(hasRecord(texts, "Helfer vor Übergabe beenden."));
    EXPECT_EQ(texts.back(), "Keine Beendigungsbestätigung nach fünf Sekunden.");
}
