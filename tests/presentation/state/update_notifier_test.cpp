// The update notifier in virtual time: when it checks, what it shows, and
// what each step of the installation leaves behind when it fails. The
// server's answer comes from a scripted check, the installation from an
// installer that only plays its part; the board session is a real one over a
// fake transport with a recording print worker.

#include "presentation/state/update_notifier.h"

#include "presentation/state/app_scope.h"
#include "presentation/state/board_session.h"

#include "data/api/orvento_routes.h"
#include "data/transport/http_transport.h"
#include "domain/fake_transport.h"
#include "session_fixture.h"
#include "update_fakes.h"
#include "support/log_lines.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <deque>

// Drives an UpdateNotifier through finding, installing, failing, retrying and switching sessions,
// and compares the shown value, the log and the order of journal entries. In most tests start()
// publishes a session to the observable the notifier watches, and advancing the scheduler by two
// seconds runs the scripted check and, if it finds an update, the scripted installer. The scripts
// are read while those coroutines run, so a test sets them before it moves the clock. The server
// check test waits in real time against a local server, and the last tests take the same path
// through an AppScope.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeTransport;
using test::logLines;
using test::ManualScheduler;
using test::ServiceJournal;
using test::ScriptedCheck;
using test::ScriptedInstaller;
using test::offer;

const QString required = QStringLiteral("Update erforderlich");
// Shown when an update is already known but the step before its installation fails, such as
// reading the result of the previous attempt.
const QString notPossible = QStringLiteral("Update nicht möglich. Verbindung prüfen und erneut versuchen.");
// Shown for installation errors other than FormatError. A FormatError carries text meant for the
// user, so its own message is shown instead.
const QString failedInstall =
    QStringLiteral("Update fehlgeschlagen. Internet/Kassenserver, Installationsberechtigung und freien Speicher prüfen.");
// Shown when the release request of the hand-off fails, whatever the type of the underlying error.
const QString releaseRefused =
    QStringLiteral("Arbeitsstation konnte vor dem Update nicht abgemeldet werden. Verbindung prüfen und erneut versuchen.");

// The notifier gets references to the scheduler and the sessions, and its check function points at
// the check member. It is therefore declared last, so that it is destroyed before them.
class UpdateNotifierTest : public ::testing::Test {
public:
    // The log is one instance for the whole process. Lines left by an earlier test would break the
    // comparisons with exact warning lists.
    void SetUp() override { ClientLog::instance().clear(); }
    // The notifier goes first, so that it no longer watches while the sessions are disposed. The
    // disposals are only started in the loop; the flush then runs what they have queued on the
    // manual scheduler.
    void TearDown() override
    {
        notifier.reset();
        for (auto &s : made) {
            test::startTask(s->dispose());
        }
        scheduler.flush();
    }

    // The list of made sessions keeps a strong reference, so a replaced session stays alive until
    // the fixture ends. Tests can still ask an old session about its commands, and the weak
    // pointers recorded by the check can be locked.
    std::shared_ptr<BoardSession> makeSession(bool cloud = false)
    {
        ClientConfig config(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), 8080, 1883), 3,
                            QStringLiteral("inst-1"), TransportMode::mqtt);
        if (cloud) {
            config = ClientConfig(config.endpoint(), 3, QStringLiteral("inst-1"), TransportMode::mqtt, std::nullopt,
                                  CloudConnection(QStringLiteral("token_1")));
        }
        BoardSessionDeps deps = test::recordingDeps(journal);
        deps.scheduler = &scheduler;
        deps.makeTransport = [this](const ClientConfig &) {
            auto t = std::make_unique<FakeTransport>(QStringLiteral("mqtt"), 3);
            // The journal entry is written before the scripted failure is thrown. A refused
            // release therefore still counts as sent, and tests expect it in the journal.
            t->handlers["/client/release"] = [this](const FakeTransport::Request &) {
                journal->entries << QStringLiteral("release");
                if (releaseFailure) {
                    std::rethrow_exception(releaseFailure);
                }
                return TransportResponse(200, Json::object());
            };
            // The session takes ownership on return, and this raw pointer only borrows. Each new
            // session overwrites it, so setState in a test reaches the newest transport.
            transport = t.get();
            return t;
        };
        auto session = BoardSession::create(config, std::move(deps));
        made.push_back(session);
        return session;
    }

    // The check function holds the address of the check member and reads its fields on each call,
    // so assigning a new ScriptedCheck also reaches an existing notifier. The installer is a
    // copied shared pointer: replacing that member only counts for notifiers made afterwards.
    void makeNotifier(std::int64_t build = 9)
    {
        UpdateNotifierDeps deps;
        deps.check = check.function();
        deps.installer = installer;
        notifier = std::make_unique<UpdateNotifier>(sessions, std::move(deps), build, scheduler);
    }

    // A session that becomes the current one, with a notifier watching.
    std::shared_ptr<BoardSession> start(bool cloud = false)
    {
        // A second start() keeps the notifier and so acts as a session change. A test that wants a
        // fresh notifier must reset it first.
        if (!notifier) {
            makeNotifier();
        }
        auto session = makeSession(cloud);
        sessions.set(session);
        return session;
    }

    const std::optional<ClientUpdate> &value() const { return notifier->value().get(); }
    // The placeholder makes a comparison fail with readable text when no update is shown, where
    // reading the empty optional would be undefined.
    QString message() const { return value() ? value()->message() : QStringLiteral("<keiner>"); }
    std::vector<QString> warnings() const { return logLines(LogLevel::warn); }

    ManualScheduler scheduler;
    Observable<std::shared_ptr<BoardSession>> sessions;
    std::vector<std::shared_ptr<BoardSession>> made;
    std::shared_ptr<ServiceJournal> journal = std::make_shared<ServiceJournal>();
    FakeTransport *transport = nullptr;
    std::exception_ptr releaseFailure;
    ScriptedCheck check;
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>();
    std::unique_ptr<UpdateNotifier> notifier;
};

// The timer count after two hours shows that timers are armed for a session only. Having no timers
// that run and skip their check would not be enough to tell.
TEST_F(UpdateNotifierTest, WithoutASessionNothingIsCheckedAndNothingShown)
{
    check.answer = offer();
    makeNotifier();
    scheduler.advance(2h);
    EXPECT_EQ(check.calls(), 0);
    EXPECT_FALSE(value());
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    // retry needs a session too.
    test::startTask(notifier->retry());
    scheduler.flush();
    EXPECT_EQ(check.calls(), 0);
}

// The half hours count from the start of the session, not from the first check. Within 3601 s the
// checks fall at 2, 1800 and 3600 s, which makes three; counted from the first check they would
// fall at 2, 1802 and 3602 s, and only two would fit.
TEST_F(UpdateNotifierTest, ChecksAfterTwoSecondsEveryHalfHourAndOnEveryConnection)
{
    // Each script starts right after start(), with the session's age at zero. The default answer
    // is no update, so a script may check several times without an installation getting in the
    // way.
    struct Case {
        const char *what;
        std::function<void(UpdateNotifierTest &)> script;
        int expectedChecks;
    };
    const std::vector<Case> cases = {
        {"nothing else: 2 s, 1800 s, 3600 s", [](UpdateNotifierTest &t) { t.scheduler.advance(3601s); }, 3},
        {"not before 2 s", [](UpdateNotifierTest &t) { t.scheduler.advance(1999ms); }, 0},
        {"a connection at 0.5 s checks at once, and the 2 s check runs since that one has ended",
         [](UpdateNotifierTest &t) {
             t.scheduler.advance(500ms);
             t.transport->setState(TransportState::connected);
             t.scheduler.flush();
             EXPECT_EQ(t.check.calls(), 1);
             // 500 ms plus 1600 ms is 2100 ms, just past the two-second timer. The first check has
             // ended by then, so the timer may start the second one.
             t.scheduler.advance(1600ms);
         },
         2},
        {"a connection at 0.5 s whose check still runs at 2 s: the timer's check is dropped",
         [](UpdateNotifierTest &t) {
             t.check.hold = true;
             t.scheduler.advance(500ms);
             t.transport->setState(TransportState::connected);
             // The clock reaches 2.5 s while the first check is held. The count stays at one even
             // after the answer, so the timer's check is neither run beside it nor made up for
             // later.
             t.scheduler.advance(2s);
             EXPECT_EQ(t.check.calls(), 1);
             EXPECT_TRUE(t.notifier->isChecking());
             t.check.answerHeld(std::nullopt);
             t.scheduler.flush();
             EXPECT_FALSE(t.notifier->isChecking());
         },
         1},
        {"connecting and disconnecting do not check, every connection does",
         [](UpdateNotifierTest &t) {
             // Two of the five states are connected, and the clock does not move, so no timer adds
             // a check. The flush after each state lets the first check end; if it still ran, the
             // second connection would be dropped.
             for (auto state : {TransportState::connecting, TransportState::connected, TransportState::disconnected,
                                TransportState::connecting, TransportState::connected}) {
                 t.transport->setState(state);
                 t.scheduler.flush();
             }
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        check = ScriptedCheck();
        notifier.reset();
        start();
        c.script(*this);
        scheduler.flush();
        EXPECT_EQ(check.calls(), c.expectedChecks);
        EXPECT_FALSE(value());
        for (auto build : check.builds) {
            EXPECT_EQ(build, 9) << "the running build goes to every check";
        }
    }
}

// One run from the check to the counted exit, for both kinds of connection. The local session
// passes its server's address to the installer, and the cloud session passes none.
TEST_F(UpdateNotifierTest, AFoundUpdateBlocksCommandsDownloadsHandsOffAndEnds)
{
    struct Case {
        bool cloud;
        std::optional<QString> serverAddress;
    };
    for (const Case &c : {Case{false, QStringLiteral("http://127.0.0.1:8080/")}, Case{true, std::nullopt}}) {
        SCOPED_TRACE(c.cloud ? "cloud" : "local");
        notifier.reset();
        journal->entries.clear();
        // This has to stand between the reset of the notifier and start(), because the new
        // notifier copies the pointer when it is made.
        installer = std::make_shared<ScriptedInstaller>();
        installer->holdDownload = true;
        check = ScriptedCheck();
        check.answer = offer();
        auto session = start(c.cloud);
        std::vector<ClientUpdate> seen;
        // The found update and the installer's first report both arrive within the same advance.
        // Only a listener sees the first of them, which is already busy but has no progress;
        // value() afterwards holds just the last.
        auto watch = notifier->value().listen([&](const std::optional<ClientUpdate> &v) {
            if (v) {
                seen.push_back(*v);
            }
        });
        scheduler.advance(2s);
        ASSERT_EQ(check.calls(), 1);
        ASSERT_TRUE(value());
        EXPECT_TRUE(session->commands().updateRequired());
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[0], ClientUpdate(offer(), required, std::nullopt, true));
        EXPECT_EQ(*value(), ClientUpdate(offer(), QStringLiteral("Update wird geladen …"), 0.0, true));
        EXPECT_EQ(installer->previousAsked, 1);
        EXPECT_EQ(installer->cloud, c.cloud);
        EXPECT_EQ(installer->serverAddress, c.serverAddress);
        EXPECT_TRUE(journal->entries.isEmpty()) << "nothing handed off during the download";

        // A found update is never checked again by the timers or the connection.
        transport->setState(TransportState::connected);
        // The clock goes from 2 s to 3602 s and so passes the half-hour marks at 1800 and 3600 s.
        // Together with the connection, that makes three triggers which must not check.
        scheduler.advance(1h);
        EXPECT_EQ(check.calls(), 1);

        // Opening the gate lets the held install continue through the hand-off and the helper to
        // the end. The journal then proves the order: printing is paused before the workstation is
        // released.
        installer->download->complete();
        scheduler.flush();
        EXPECT_EQ(journal->entries, (QStringList{"print.pause", "release"}));
        EXPECT_EQ(installer->exits, 1);
        EXPECT_EQ(message(), QStringLiteral("Orvento wird aktualisiert und neu gestartet …"));
        // The scripted installer only counts the exit, so the notifier lives on here. It must stay
        // busy, since the real process is about to end and no retry may start in between.
        EXPECT_TRUE(value()->busy());
        EXPECT_TRUE(session->commands().updateRequired());
        EXPECT_TRUE(warnings().empty());
        EXPECT_FALSE(notifier->isChecking());
    }
}

TEST_F(UpdateNotifierTest, APreviousFailureWaitsForTheUserAndARetryDoesNotAskTheServerAgain)
{
    check.answer = offer();
    installer->previous = QStringLiteral("Letzte Installation fehlgeschlagen: Kein Platz");
    auto session = start();
    scheduler.advance(2s);
    ASSERT_TRUE(value());
    // Not busy means that the notifier waits for retry(). The old failure takes the place of the
    // general text, and no progress is shown.
    EXPECT_EQ(*value(), ClientUpdate(offer(), QStringLiteral("Letzte Installation fehlgeschlagen: Kein Platz"),
                                     std::nullopt, false));
    EXPECT_TRUE(session->commands().updateRequired());
    scheduler.advance(1h);
    EXPECT_TRUE(installer->installs.empty()) << "nothing downloaded until the user asks";
    EXPECT_EQ(check.calls(), 1);

    // The server would now offer version 14. If the retry asked again, both the call count and the
    // installed version would give it away.
    check.answer = offer(QStringLiteral("14"));
    installer->holdDownload = true;
    // The task runs at once up to its first wait, which is the held download. The progress of 0.0
    // can therefore be compared without a flush.
    test::startTask(notifier->retry());
    EXPECT_EQ(*value(), ClientUpdate(offer(), QStringLiteral("Update wird geladen …"), 0.0, true));
    EXPECT_EQ(check.calls(), 1) << "the retry takes the known update";
    EXPECT_EQ(installer->previousAsked, 1) << "and skips the previous failure";
    ASSERT_EQ(installer->installs.size(), 1u);
    EXPECT_EQ(installer->installs[0], offer());

    // A retry while the update works does nothing.
    test::startTask(notifier->retry());
    scheduler.flush();
    EXPECT_EQ(installer->installs.size(), 1u);
}

// Cancelling completes the held download with a CancelledError, which travels back through
// install() after the new session has come. The notifier has to drop that error and any late
// report, or the new session would show and block on an update of the old one.
TEST_F(UpdateNotifierTest, ASessionChangeDuringTheDownloadCancelsItAndDropsItsLateResults)
{
    check.answer = offer();
    installer->holdDownload = true;
    auto first = start();
    scheduler.advance(2s);
    ASSERT_TRUE(installer->token);
    ASSERT_TRUE(value());
    // The token and the report function are copied because a later install would overwrite them in
    // the installer. The copied token still sees the cancellation.
    auto oldToken = *installer->token;
    auto oldProgress = installer->progress;

    // The new session's check finds nothing, so a value appearing later could only come from the
    // old session.
    check.answer = std::nullopt;
    // Clearing the value and cancelling the token happen inside this call, as the next checks pass
    // without a flush. The flush further down only lets the cancelled coroutines run to their end.
    auto second = start();
    EXPECT_FALSE(value());
    EXPECT_TRUE(oldToken.isCancelled());
    EXPECT_EQ(oldToken.reason(), QStringLiteral("Verbindung gewechselt oder Anwendung beendet."));
    scheduler.flush();
    EXPECT_FALSE(value()) << "the cancelled download's failure is not shown";
    EXPECT_TRUE(warnings().empty());
    oldProgress(QStringLiteral("Update wird geladen …"), 0.9);
    EXPECT_FALSE(value()) << "a late progress report of the old session";
    EXPECT_FALSE(second->commands().updateRequired());

    // The next check belongs to the new session, 2 s after it came.
    scheduler.advance(1999ms);
    EXPECT_EQ(check.calls(), 1);
    scheduler.advance(1ms);
    ASSERT_EQ(check.calls(), 2);
    EXPECT_EQ(check.sessions[1].lock(), second);
}

// The old check is not stopped by the session change; its answer arrives afterwards and finds an
// update. Neither session may be blocked by it, and no installation may start.
TEST_F(UpdateNotifierTest, ALateCheckResultOfAnOldSessionChangesNothing)
{
    check.hold = true;
    auto first = start();
    scheduler.advance(2s);
    ASSERT_EQ(check.held.size(), 1u);
    auto second = start();
    check.answerHeld(offer());
    scheduler.flush();
    EXPECT_FALSE(value());
    EXPECT_FALSE(first->commands().updateRequired());
    EXPECT_FALSE(second->commands().updateRequired());
    EXPECT_TRUE(installer->installs.empty());
    // The new session's own check is not blocked by the old one.
    scheduler.advance(2s);
    EXPECT_EQ(check.calls(), 2);
    // Holding is still on, so the second check waits too. The first one has left the queue, which
    // makes this the answer to the new session's check, and none is left waiting at teardown.
    check.answerHeld(std::nullopt);
    scheduler.flush();
}

// The warning names the type of the error but not its text, so the exact comparison also shows
// that the message is left out. A CancelledError counts as a failure here, because the session has
// not changed.
TEST_F(UpdateNotifierTest, AFailedCheckWritesOneWarningAndChangesNothingWhileNoUpdateIsKnown)
{
    struct Case {
        std::exception_ptr failure;
        QString typeName;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(TimeoutError(QStringLiteral("keine Antwort"))), QStringLiteral("TimeoutError")},
        {std::make_exception_ptr(ApiException(500, QStringLiteral("kaputt"))), QStringLiteral("ApiException")},
        {std::make_exception_ptr(FormatError(QStringLiteral("kein JSON"))), QStringLiteral("FormatError")},
        {std::make_exception_ptr(CancelledError(QStringLiteral("abgebrochen"))), QStringLiteral("CancelledError")},
        {std::make_exception_ptr(FileSystemError(QStringLiteral("voll"))), QStringLiteral("FileSystemError")},
        {std::make_exception_ptr(DownloadLimitError(QStringLiteral("zu groß"), 1)), QStringLiteral("DownloadLimitError")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typeName.toStdString());
        // SetUp runs once per test and not once per case, so every pass clears the log itself.
        ClientLog::instance().clear();
        notifier.reset();
        check = ScriptedCheck();
        check.failure = c.failure;
        start();
        std::vector<std::optional<ClientUpdate>> seen;
        auto watch = notifier->value().listen([&](const std::optional<ClientUpdate> &v) { seen.push_back(v); });
        scheduler.advance(2s);
        EXPECT_EQ(check.calls(), 1);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(warnings(), std::vector<QString>{"Update-Prüfung fehlgeschlagen (" + c.typeName + ")."});
        EXPECT_FALSE(notifier->isChecking());
        // The next trigger checks again, and this time finds the update.
        check.failure = nullptr;
        // The script looks at the failure before the answer. Setting the answer alone would make
        // the check throw again.
        check.answer = offer();
        // A failing download ends the installation at once, so the update stays visible without
        // the hand-off being run.
        installer->downloadFailure = std::make_exception_ptr(ApiException(404, QStringLiteral("weg")));
        transport->setState(TransportState::connected);
        scheduler.flush();
        EXPECT_EQ(check.calls(), 2);
        EXPECT_TRUE(value());
        installer->downloadFailure = nullptr;
    }
}

// Errors that point to wrong code are not turned into warnings or texts for the user. The running
// flag must still be cleared on this way out, or the connection below could not start the next
// check.
TEST_F(UpdateNotifierTest, AProgrammingErrorReachesTheTaskRootAndLeavesNoCheckRunning)
{
    check.failure = std::make_exception_ptr(StateError(QStringLiteral("falsch verdrahtet")));
    start();
    scheduler.advance(2s);
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::error, QStringLiteral("Unbehandelt: Bad state: falsch verdrahtet")))
        << "the task root logs it at level error";
    EXPECT_FALSE(notifier->isChecking());
    EXPECT_FALSE(value());
    // A programming error in the installation passes on the same way.
    ClientLog::instance().clear();
    check.failure = nullptr;
    check.answer = offer();
    installer->downloadFailure = std::make_exception_ptr(std::logic_error("kaputt"));
    transport->setState(TransportState::connected);
    scheduler.flush();
    EXPECT_TRUE(warnings().empty());
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::error, QStringLiteral("Unbehandelt: kaputt")));
    EXPECT_FALSE(notifier->isChecking());
}

// In each case a single advance of two seconds leads from the check to the failure, since nothing
// is held. The journal tells how far the installation came: it is empty when the download fails
// and has both entries when a later step does.
TEST_F(UpdateNotifierTest, EachFailingStepOfTheInstallationLeavesWhatItShould)
{
    struct Case {
        const char *what;
        std::function<void(UpdateNotifierTest &)> arrange;
        QString message;
        QString typeName;
        QStringList handOff;
    };
    const std::vector<Case> cases = {
        {"the download fails with a format error: its message",
         [](UpdateNotifierTest &t) {
             t.installer->downloadFailure = std::make_exception_ptr(
                 FormatError(QStringLiteral("Download unvollständig oder Prüfsumme falsch. Bitte erneut versuchen.")));
         },
         QStringLiteral("Download unvollständig oder Prüfsumme falsch. Bitte erneut versuchen."),
         QStringLiteral("FormatError"), {}},
        {"the download fails otherwise: the general text",
         [](UpdateNotifierTest &t) {
             t.installer->downloadFailure = std::make_exception_ptr(TimeoutError(QStringLiteral("still")));
         },
         failedInstall, QStringLiteral("TimeoutError"), {}},
        {"the cache cannot be written",
         [](UpdateNotifierTest &t) {
             t.installer->downloadFailure = std::make_exception_ptr(FileSystemError(QStringLiteral("/voll")));
         },
         failedInstall, QStringLiteral("FileSystemError"), {}},
        {"the server refuses the release: printing paused, nothing started",
         [](UpdateNotifierTest &t) {
             // The server throws an ApiException, yet the warning names FormatError. The hand-off
             // replaces the error with one that carries the text for the user, and that one ends
             // the installation.
             t.releaseFailure = std::make_exception_ptr(ApiException(500, QStringLiteral("nein")));
         },
         releaseRefused, QStringLiteral("FormatError"), {"print.pause", "release"}},
        {"the helper does not answer",
         [](UpdateNotifierTest &t) {
             // The installer throws this only after the hand-off has finished, so printing is
             // already paused and the workstation released when it fails.
             t.installer->helperFailure =
                 std::make_exception_ptr(FormatError(QStringLiteral("Update-Helfer antwortet nicht. (30 s)")));
         },
         QStringLiteral("Update-Helfer antwortet nicht. (30 s)"), QStringLiteral("FormatError"),
         {"print.pause", "release"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClientLog::instance().clear();
        notifier.reset();
        journal->entries.clear();
        releaseFailure = nullptr;
        installer = std::make_shared<ScriptedInstaller>();
        check = ScriptedCheck();
        check.answer = offer();
        // The case arranges the installer and the check just made. Run earlier, it would set up
        // objects that are then replaced.
        c.arrange(*this);
        auto session = start();
        scheduler.advance(2s);
        ASSERT_TRUE(value());
        EXPECT_EQ(*value(), ClientUpdate(offer(), c.message, std::nullopt, false));
        EXPECT_EQ(warnings(), std::vector<QString>{"Update-Installation fehlgeschlagen (" + c.typeName + ")."});
        EXPECT_EQ(journal->entries, c.handOff);
        EXPECT_EQ(installer->exits, 0);
        // The update is still known after the failure. Only a retry, a new session or the end of
        // the program leads out of this state.
        EXPECT_TRUE(session->commands().updateRequired()) << "commands stay refused";
        EXPECT_FALSE(notifier->isChecking());
    }
}

// A retry starts the whole installation anew, including the hand-off. Run one pauses and fails at
// the release, run two pauses and releases but fails at the helper, and run three only pauses and
// then exits. That makes five journal entries from a single check.
TEST_F(UpdateNotifierTest, ARetryAfterAFailureBehindTheHandOffRunsItAgain)
{
    check.answer = offer();
    releaseFailure = std::make_exception_ptr(TimeoutError(QStringLiteral("weg")));
    start();
    scheduler.advance(2s);
    ASSERT_EQ(message(), releaseRefused);
    EXPECT_EQ(journal->entries, (QStringList{"print.pause", "release"}));

    // Now the release goes through, but the helper fails.
    releaseFailure = nullptr;
    installer->helperFailure = std::make_exception_ptr(FormatError(QStringLiteral("Installation fehlgeschlagen: Rechte")));
    test::startTask(notifier->retry());
    scheduler.flush();
    EXPECT_EQ(message(), QStringLiteral("Installation fehlgeschlagen: Rechte"));
    EXPECT_EQ(journal->entries, (QStringList{"print.pause", "release", "print.pause", "release"}));

    // Once released, a further retry pauses again but sends no second release.
    installer->helperFailure = nullptr;
    test::startTask(notifier->retry());
    scheduler.flush();
    EXPECT_EQ(journal->entries, (QStringList{"print.pause", "release", "print.pause", "release", "print.pause"}));
    EXPECT_EQ(installer->exits, 1);
    EXPECT_EQ(check.calls(), 1);
}

// Reading the previous result still belongs to the check, so the warning speaks of the check and
// not of the installation. As the update is known by then, the failure is shown and waits for a
// retry, unlike a failed check without an update.
TEST_F(UpdateNotifierTest, AnUnreadablePreviousResultOrAFailedCheckWithAKnownUpdateAsksForARetry)
{
    check.answer = offer();
    installer->previousError = std::make_exception_ptr(FormatError(QStringLiteral("Ergebnis der letzten Installation ist kein JSON.")));
    start();
    scheduler.advance(2s);
    ASSERT_TRUE(value());
    EXPECT_EQ(*value(), ClientUpdate(offer(), notPossible, std::nullopt, false));
    EXPECT_EQ(warnings(), std::vector<QString>{"Update-Prüfung fehlgeschlagen (FormatError)."});
    EXPECT_TRUE(installer->installs.empty());
}

// The session stays the same, so the result of the cancelled installation is shown, unlike after a
// session change. A CancelledError is not a FormatError and therefore gives the general text.
TEST_F(UpdateNotifierTest, CancelEndsTheRunningInstallationWithItsReason)
{
    check.answer = offer();
    installer->holdDownload = true;
    start();
    // Before anything runs, cancelling is harmless.
    notifier->cancel();
    scheduler.advance(2s);
    ASSERT_TRUE(installer->token);
    EXPECT_FALSE(installer->token->isCancelled());
    notifier->cancel();
    EXPECT_EQ(installer->token->reason(), QStringLiteral("Anwendung wird beendet."));
    scheduler.flush();
    EXPECT_EQ(message(), failedInstall);
    EXPECT_FALSE(value()->busy());
    EXPECT_TRUE(journal->entries.isEmpty());
}

TEST_F(UpdateNotifierTest, TheNotifierGoingAwayCancelsItsWorkAndStopsItsTriggers)
{
    check.answer = offer();
    installer->holdDownload = true;
    start();
    scheduler.advance(2s);
    ASSERT_TRUE(installer->token);
    // The copy is read after the notifier has gone, and it holds the reason as soon as the reset
    // returns.
    auto token = *installer->token;
    notifier.reset();
    EXPECT_EQ(token.reason(), QStringLiteral("Verbindung gewechselt oder Anwendung beendet."));
    // The cancelled download ends only now, when its notifier no longer exists, and must not log
    // or report through it. The session is still held by the fixture, so the transport used below
    // is valid.
    scheduler.flush();
    scheduler.advance(1h);
    transport->setState(TransportState::connected);
    scheduler.flush();
    EXPECT_EQ(check.calls(), 1);
    EXPECT_TRUE(warnings().empty());
}

// The real check over the session's transport against the fake server: an
// answer that is no usable description is no update, changes nothing and
// leaves no check running; a failure of the check's HTTP client is logged.
TEST(ServerUpdateCheckTest, GarbageIsNoUpdateAndAFailedCheckOnlyWarns)
{
    // An empty warning list means that the answer was read and quietly taken as no update. Only an
    // error thrown by the check leaves a warning.
    struct Case {
        const char *what;
        test::FakeZrkReply reply;
        std::vector<QString> warnings;
    };
    // Version 3 is refused because the notifier below runs as build 9. The failing status carries
    // a usable version 13, so the status alone decides there. The last body has 1,100,000 bytes,
    // above the 1,048,576 of 1 MiB.
    const std::vector<Case> cases = {
        {"no JSON", test::FakeZrkReply::text(200, "<html>kaputt</html>"), {}},
        {"an object", test::FakeZrkReply::json(200, Json{{"version", "13"}}), {}},
        {"an empty list", test::FakeZrkReply::json(200, Json::array()), {}},
        {"a version that is no number", test::FakeZrkReply::json(200, Json::array({Json{{"version", "neu"}}})), {}},
        {"an older build", test::FakeZrkReply::json(200, Json::array({Json{{"version", "3"}}})), {}},
        {"a failing status", test::FakeZrkReply::json(500, Json::array({Json{{"version", "13"}}})), {}},
        {"more than 1 MiB", test::FakeZrkReply::text(200, QByteArray(1100000, ' ')),
         {QStringLiteral("Update-Prüfung fehlgeschlagen (ApiException).")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClientLog::instance().clear();
        test::FakeZrkServer server(7);
        ASSERT_TRUE(server.listen());
        server.reply(QStringLiteral("GET"), OrventoRoutes::update(), c.reply);
        ManualScheduler scheduler;
        Observable<std::shared_ptr<BoardSession>> sessions;
        BoardSessionDeps deps = test::recordingDeps(std::make_shared<ServiceJournal>());
        const QString base = server.baseUrl();
        deps.makeTransport = [base](const ClientConfig &cfg) {
            return std::make_unique<HttpTransport>(base, cfg.workstationId());
        };
        sessions.set(BoardSession::create(test::httpConfig(server), std::move(deps)));
        UpdateNotifierDeps updateDeps;
        // The check works on the system's clock because its request is real. The notifier's own
        // timers hang on the manual scheduler, which is never advanced here, so retry() is the
        // only trigger and exactly one request is counted.
        updateDeps.check = serverUpdateCheck(Scheduler::system());
        updateDeps.installer = std::make_shared<ScriptedInstaller>();
        UpdateNotifier notifier(sessions, std::move(updateDeps), 9, scheduler);
        test::startTask(notifier.retry());
        // The check must be seen running first. Otherwise the wait below would succeed at once,
        // even if no request had been started.
        ASSERT_TRUE(notifier.isChecking());
        ASSERT_TRUE(test::waitUntil([&] { return !notifier.isChecking(); }, 10000));
        EXPECT_FALSE(notifier.value().get());
        EXPECT_EQ(logLines(LogLevel::warn), c.warnings);
        EXPECT_EQ(server.countOf(QStringLiteral("GET"), OrventoRoutes::update()), 1);
        // The session is disposed and waited for while the server still exists, because both are
        // local to this pass of the loop.
        test::resultOf(sessions.get()->dispose());
    }
}

// The whole text must be a decimal number, apart from spaces around it. A leading number is not
// enough: 9a gives 0 and not 9, and 0x10 gives 0 and not 16.
TEST(BuildNumberOfTest, ReadsADecimalNumberElseZero)
{
    const std::vector<std::pair<QString, std::int64_t>> cases = {
        {"9", 9}, {"13", 13}, {" 12 ", 12}, {"", 0}, {"9a", 0}, {"abc", 0}, {"1.0", 0}, {"0x10", 0},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(buildNumberOf(text), expected) << text.toStdString();
    }
}

// The scope rebuilds the notifier with every session and never checks
// without the update parts.
class AppScopeUpdateTest : public test::ScopeFixture {
protected:
    // Without updates the update parts keep their defaults, with no check function set by the
    // test. The sessions get a fake transport and the manual scheduler, while the scope itself
    // reads its configuration from the fixture's store.
    void makeUpdateScope(bool withUpdates)
    {
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.scheduler = &scheduler;
        deps.makeSession = [this](const ClientConfig &config) {
            BoardSessionDeps sessionDeps = test::recordingDeps(journal);
            sessionDeps.scheduler = &scheduler;
            sessionDeps.makeTransport = [](const ClientConfig &) { return std::make_unique<FakeTransport>(); };
            auto session = BoardSession::create(config, std::move(sessionDeps));
            made.push_back(session);
            return session;
        };
        if (withUpdates) {
            deps.updates.check = check.function();
            deps.updates.installer = installer;
            // A number other than the 9 used above, so the build recorded by the check must have
            // come through the scope.
            deps.updates.runningBuild = 21;
        }
        scope = std::make_unique<AppScope>(std::move(deps));
    }
    // The scope belongs to the base class and would otherwise be destroyed after the scheduler and
    // the check, which it still uses. The flush then runs what it left queued before the sessions
    // are let go.
    void TearDown() override
    {
        scope.reset();
        scheduler.flush();
        made.clear();
    }

    ManualScheduler scheduler;
    ScriptedCheck check;
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>();
    std::vector<std::shared_ptr<BoardSession>> made;
};

TEST_F(AppScopeUpdateTest, EverySessionStartsWithoutAnUpdateAndIsCheckedOnItsOwn)
{
    check.answer = offer();
    // A previous failure stops each update before its download, so the test sees the found update
    // without an installation running.
    installer->previous = QStringLiteral("Letzte Installation fehlgeschlagen: x");
    saveConfig(test::httpConfig(*server));
    makeUpdateScope(true);
    // The session comes from the stored configuration and is waited for in real time. The two
    // virtual seconds start to count only once it is there.
    ASSERT_TRUE(test::waitUntil([&] { return scope->session().get() != nullptr; }));
    scheduler.advance(2s);
    ASSERT_TRUE(scope->updateInfo().get());
    EXPECT_EQ(check.builds, std::vector<std::int64_t>{21});
    const int generation = scope->updates().generation();

    // Another installation id makes the scope replace its session. The update has gone as soon as
    // this is applied, although the server would still offer it, and it returns only with the new
    // session's own check.
    test::resultOf(scope->appConfig().apply(test::httpConfig(*server, QStringLiteral("inst-2"))));
    EXPECT_FALSE(scope->updateInfo().get());
    EXPECT_GT(scope->updates().generation(), generation);
    scheduler.advance(2s);
    EXPECT_EQ(check.calls(), 2);
    EXPECT_TRUE(scope->updateInfo().get());
}

TEST_F(AppScopeUpdateTest, WithoutTheUpdatePartsTheScopeNeverChecks)
{
    saveConfig(test::httpConfig(*server));
    makeUpdateScope(false);
    ASSERT_TRUE(test::waitUntil([&] { return scope->session().get() != nullptr; }));
    scheduler.advance(2h);
    EXPECT_FALSE(scope->updateInfo().get());
    EXPECT_EQ(check.calls(), 0);
    // With no running build given, the scope takes the number from the package information.
    EXPECT_EQ(scope->updates().runningBuild(), buildNumberOf(currentPackageInfo().buildNumber));
    EXPECT_EQ(currentPackageInfo().version, QStringLiteral("1.0.0"));
}

} // namespace
} // namespace orvento
