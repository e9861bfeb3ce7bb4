/*
 * Tests the launch of a desktop program in two layers. The LaunchDalvoDashboardTest cases run
 * launchDalvoDashboard on FakeProcessIo, which answers from plain fields and records the file
 * queries, process list calls and starts, so the choice of program can be checked without starting
 * anything. The QtProcessIoTest cases run real programs and files through QtProcessIo, and the
 * last one puts both layers together. The fake's fields must be set before the launch, because the
 * task reads them as it runs.
 */
#include "core/platform/process_launcher_io.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace orvento {
namespace {

using test::track;

// This is the fake's LOCALAPPDATA value followed by the program's folder and file, so the two
// texts must be changed together.
const QString connectorPath =
    QStringLiteral("C:\\Users\\kueche\\AppData\\Local\\dalvo_connector_app\\dalvo-connector-app.exe");
// The fallback when the connector is not installed. It is a fixed path and does not depend on
// LOCALAPPDATA.
const QString loyaltyPath = QStringLiteral("C:\\ProgramData\\Lorvica Connector\\Lorvica Connector.exe");

// An operating system in memory: environment, files, running image names,
// and the programs started.
class FakeProcessIo final : public ProcessIo {
public:
    struct Started {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };

    std::map<QString, QString> environment{{QStringLiteral("LOCALAPPDATA"),
                                            QStringLiteral("C:\\Users\\kueche\\AppData\\Local")}};
    std::set<QString> files;
    std::set<QString> running; // image names with ".exe", as the process list writes them
    // When false, runForOutput throws, as if the listing program could not be run.
    bool listWorks = true;
    // Empty means that a start succeeds; other text becomes the message of the error that
    // startDetached throws.
    QString startFailure;

    // Mutable because fileExists is const and still has to record which paths were asked for.
    mutable std::vector<QString> fileQueries;
    std::vector<QStringList> listCalls;
    std::vector<Started> started;

    QString environmentVariable(const QString &name) const override
    {
        // An unset variable gives a null QString, which is also empty, so a caller testing
        // isEmpty() treats unset and empty alike.
        auto it = environment.find(name);
        return it == environment.end() ? QString() : it->second;
    }
    bool fileExists(const QString &path) const override
    {
        fileQueries.push_back(path);
        return files.count(path) > 0;
    }
    Task<QByteArray> runForOutput(const QString &program, const QStringList &arguments) override
    {
        // Recorded before the failure check, so a listing that throws is counted too.
        listCalls.push_back(QStringList{program} + arguments);
        if (!listWorks) {
            throw OrventoError(QStringLiteral("Das System kann die angegebene Datei nicht finden"));
        }
        // The element after "/FI" holds the filter. value() gives an empty string when the list is
        // shorter, and then no image matches.
        const QString filter = arguments.value(1);
        for (const auto &image : running) {
            // The filter is compared without regard to case and the reply carries the name in
            // upper case, so a caller that looks for the name in the output has to ignore case as
            // well.
            if (filter.compare(QStringLiteral("IMAGENAME eq ") + image, Qt::CaseInsensitive) == 0) {
                co_return (QStringLiteral("\r\n") + image.toUpper() + QStringLiteral("   4242 Console   1   12.345 K\r\n"))
                    .toLocal8Bit();
            }
        }
        // The byte 0xfc is a u umlaut in the Western Windows code page but is not valid UTF-8 on
        // its own, so the launcher has to cope with output that is not UTF-8. The escape ends
        // before the h, which is not a hexadecimal digit.
        co_return QByteArray("INFORMATION: Es werden keine Tasks mit den angegebenen Kriterien ausgef\xfchrt.\r\n");
    }
    Task<void> startDetached(const QString &program, const QStringList &arguments,
                             const QString &workingDirectory) override
    {
        // Checked before the start is recorded, so a failed start leaves the started list empty.
        if (!startFailure.isEmpty()) {
            throw OrventoError(startFailure);
        }
        started.push_back({program, arguments, workingDirectory});
        co_return;
    }
};

// Runs the launch and flattens the two optionals: the outer one is empty while the task has no
// value, the inner one when there is no message for the user. Both come back as nullopt, so a
// caller that must tell them apart passes finished.
std::optional<QString> launch(ProcessIo &io, bool *finished = nullptr)
{
    auto outcome = test::startTask(launchDalvoDashboard(io));
    if (finished) {
        *finished = outcome->done;
    }
    return outcome->value.value_or(std::nullopt);
}

class LaunchDalvoDashboardTest : public ::testing::Test {
protected:
    // The log is one instance for the whole process. Clearing it before and after keeps entries
    // from one test out of the next one's count.
    void SetUp() override { ClientLog::instance().clear(); }
    void TearDown() override { ClientLog::instance().clear(); }
    FakeProcessIo io;
};

// One row of the table below. A result of nullopt means there is nothing to report, either because
// the program was started or because it already runs; listedImage is the complete filter text, not
// just an image name.
struct LaunchCase {
    const char *name;
    bool connectorInstalled;
    bool loyaltyInstalled;
    std::set<QString> running;
    std::optional<QString> result;
    QString startedProgram; // empty: nothing started
    QString workingDirectory;
    QString listedImage;
};

TEST_F(LaunchDalvoDashboardTest, StartsTheInstalledProgramUnlessItRuns)
{
    const QString notFound = QStringLiteral("Dalvo Connector wurde nicht gefunden: ") + loyaltyPath;
    // In the third case both programs are installed and only the loyalty program runs. The filter
    // asks for the connector's image, finds no match, and so the connector is started: the check
    // concerns the chosen program alone.
    const LaunchCase cases[] = {
        {"connector installed and running", true, true, {QStringLiteral("dalvo-connector-app.exe")}, std::nullopt,
         {}, {}, QStringLiteral("IMAGENAME eq dalvo-connector-app.exe")},
        {"connector installed, not running", true, false, {}, std::nullopt, connectorPath,
         QStringLiteral("C:\\Users\\kueche\\AppData\\Local\\dalvo_connector_app"),
         QStringLiteral("IMAGENAME eq dalvo-connector-app.exe")},
        {"connector installed, only the loyalty program runs", true, true,
         {QStringLiteral("Lorvica Connector.exe")}, std::nullopt, connectorPath,
         QStringLiteral("C:\\Users\\kueche\\AppData\\Local\\dalvo_connector_app"),
         QStringLiteral("IMAGENAME eq dalvo-connector-app.exe")},
        {"loyalty program only, not running", false, true, {}, std::nullopt, loyaltyPath,
         QStringLiteral("C:\\ProgramData\\Lorvica Connector"), QStringLiteral("IMAGENAME eq Lorvica Connector.exe")},
        {"loyalty program only, running", false, true, {QStringLiteral("Lorvica Connector.exe")}, std::nullopt, {},
         {}, QStringLiteral("IMAGENAME eq Lorvica Connector.exe")},
        {"neither installed", false, false, {}, notFound, {}, {}, QStringLiteral("IMAGENAME eq Lorvica Connector.exe")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case, so that the counts of listings and starts begin at zero.
        FakeProcessIo fake;
        if (c.connectorInstalled) {
            fake.files.insert(connectorPath);
        }
        if (c.loyaltyInstalled) {
            fake.files.insert(loyaltyPath);
        }
        fake.running = c.running;
        bool finished = false;
        EXPECT_EQ(launch(fake, &finished), c.result);
        EXPECT_TRUE(finished);
        // The list is asked exactly once in each case, even when neither program is installed. The
        // assertion also guards the index below.
        ASSERT_EQ(fake.listCalls.size(), 1u);
        EXPECT_EQ(fake.listCalls[0],
                  (QStringList{QStringLiteral("tasklist"), QStringLiteral("/FI"), c.listedImage, QStringLiteral("/NH")}));
        if (c.startedProgram.isEmpty()) {
            EXPECT_TRUE(fake.started.empty());
        } else {
            ASSERT_EQ(fake.started.size(), 1u);
            EXPECT_EQ(fake.started[0].program, c.startedProgram);
            EXPECT_TRUE(fake.started[0].arguments.isEmpty());
            EXPECT_EQ(fake.started[0].workingDirectory, c.workingDirectory);
        }
    }
}

TEST_F(LaunchDalvoDashboardTest, WithoutLocalAppDataTheConnectorIsNotLookedForAtTheDriveRoot)
{
    // An unset variable and one set to an empty text must behave alike, since either would turn
    // the joined path into one that begins with a backslash.
    for (bool unset : {true, false}) {
        SCOPED_TRACE(unset ? "unset" : "empty");
        FakeProcessIo fake;
        if (unset) {
            fake.environment.clear();
        } else {
            fake.environment[QStringLiteral("LOCALAPPDATA")] = QString();
        }
        // A file planted at the root of the current drive must not be started.
        fake.files = {QStringLiteral("\\dalvo_connector_app\\dalvo-connector-app.exe"), loyaltyPath};
        EXPECT_EQ(launch(fake), std::nullopt);
        ASSERT_EQ(fake.started.size(), 1u);
        EXPECT_EQ(fake.started[0].program, loyaltyPath);
        // It is not enough that the file is not started: its path must not even be asked for.
        for (const auto &query : fake.fileQueries) {
            EXPECT_FALSE(query.startsWith(QLatin1Char('\\'))) << query.toStdString();
        }
    }
}

TEST_F(LaunchDalvoDashboardTest, AProcessListThatCannotBeHadCountsAsNotRunning)
{
    io.files = {loyaltyPath};
    // The program is listed as running, yet a start is expected: the listing throws before this
    // set is read, and the launch goes on as if nothing ran.
    io.running = {QStringLiteral("Lorvica Connector.exe")};
    io.listWorks = false;
    EXPECT_EQ(launch(io), std::nullopt);
    ASSERT_EQ(io.started.size(), 1u);
    EXPECT_EQ(io.started[0].program, loyaltyPath);
}

TEST_F(LaunchDalvoDashboardTest, AFailedStartIsLoggedAndReturnedAsText)
{
    io.files = {loyaltyPath};
    io.startFailure = QStringLiteral("Zugriff verweigert");
    // The user's text and the log entry carry the same reason behind different prefixes, and the
    // failure is logged once.
    EXPECT_EQ(launch(io), QStringLiteral("Dalvo Dashboard konnte nicht geoeffnet werden: Zugriff verweigert"));
    const auto &entries = ClientLog::instance().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].message, QStringLiteral("Dalvo Dashboard: Zugriff verweigert"));
}

TEST_F(LaunchDalvoDashboardTest, WorkingDirectoryIsTheFolderBeforeTheLastBackslash)
{
    // The folder is what stands before the last backslash, without the backslash itself. In
    // "\b.exe" it is the first character, so nothing is left and the folder is empty, just as for
    // a name with no backslash.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("C:\\a\\b.exe"), QStringLiteral("C:\\a")},
        {QStringLiteral("\\b.exe"), QString()},
        {QStringLiteral("b.exe"), QString()},
        {QStringLiteral("x\\b.exe"), QStringLiteral("x")},
    };
    for (const auto &[path, folder] : cases) {
        EXPECT_EQ(detail::workingDirectoryOf(path), folder) << path.toStdString();
    }
}

// The real implementation, on this system.
class QtProcessIoTest : public ::testing::Test {
protected:
    QtProcessIo io;
};

TEST_F(QtProcessIoTest, RunsTheProgramDirectlyWithItsArgumentsVerbatim)
{
    // printf repeats its format while arguments remain, so "%s|" with two arguments prints each
    // one followed by a bar. A shell would have expanded the $(...), the backquotes and the star;
    // their unchanged return shows that none was involved.
    auto output = track(io.runForOutput(QStringLiteral("printf"), {QStringLiteral("%s|"), QStringLiteral("a b"),
                                                                   QStringLiteral("$(touch x); `id` *")}));
    ASSERT_TRUE(test::waitUntil([&] { return output.isDone(); }, 10000));
    EXPECT_EQ(output.await_resume(), QByteArray("a b|$(touch x); `id` *|"));
}

TEST_F(QtProcessIoTest, AProgramThatCannotBeRunFails)
{
    auto output = track(io.runForOutput(QStringLiteral("orvento-no-such-program"), {}));
    ASSERT_TRUE(test::waitUntil([&] { return output.isDone(); }, 10000));
    // await_resume hands out the result of a finished task and throws again the error it ended
    // with, so it must come after the check for isDone.
    EXPECT_THROW(output.await_resume(), OrventoError);
}

TEST_F(QtProcessIoTest, AProgramThatDoesNotEndInTimeIsKilled)
{
    test::ManualScheduler clock;
    // The 200 ms limit is measured on the manual clock, so it passes only when the test advances
    // it: 199 ms leave the program running and one more reaches the limit.
    QtProcessIo quick(std::chrono::milliseconds(200), clock);
    auto output = track(quick.runForOutput(QStringLiteral("sleep"), {QStringLiteral("30")}));
    // Just inside its limit the program still runs, however long that takes
    // in real time.
    clock.advance(std::chrono::milliseconds(199));
    // Longer in real time than the 200 ms limit, so a limit that followed the real clock would
    // already have ended the program.
    test::spin(300);
    EXPECT_FALSE(output.isDone());
    clock.advance(std::chrono::milliseconds(1));
    // Killed at the limit and reaped, long before it would have ended.
    ASSERT_TRUE(test::waitUntil([&] { return output.isDone(); }, 10000));
    EXPECT_THROW(output.await_resume(), TimeoutError);
}

TEST_F(QtProcessIoTest, OnlyAbsolutePathsOfFilesExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tool.exe"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(io.fileExists(file));
    // A directory exists but is not a file, so it does not count.
    EXPECT_FALSE(io.fileExists(dir.path()));
    EXPECT_FALSE(io.fileExists(dir.filePath(QStringLiteral("missing.exe"))));
    // This names the same existing file by a relative path, which is refused because its meaning
    // would hang on the current directory.
    EXPECT_FALSE(io.fileExists(QDir(QDir::currentPath()).relativeFilePath(file)));
    EXPECT_FALSE(io.fileExists(loyaltyPath));
}

TEST_F(QtProcessIoTest, StartsDetachedInTheWorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto started = track(io.startDetached(QStringLiteral("touch"), {QStringLiteral("started")}, dir.path()));
    // Done without a wait: the task ends once the program has been started, not when it finishes.
    // The file it creates can therefore appear later and is waited for separately.
    ASSERT_TRUE(started.isDone());
    EXPECT_FALSE(started.hasError());
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("started"))); }, 10000));

    auto failed = track(io.startDetached(QStringLiteral("orvento-no-such-program"), {}, QString()));
    ASSERT_TRUE(failed.isDone());
    EXPECT_THROW(failed.await_resume(), OrventoError);
}

TEST_F(QtProcessIoTest, WithoutTheProgramsTheLaunchReportsTheMissingOne)
{
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    // Kept beside the value because an empty value alone does not tell whether the variable was
    // unset or set to nothing, and the restore at the end must respect that.
    const bool wasSet = qEnvironmentVariableIsSet("LOCALAPPDATA");
    qunsetenv("LOCALAPPDATA");
    auto outcome = test::startTask(launchDalvoDashboard(io));
    // An expectation and not an assertion, so that after a timeout the code still reaches the
    // lines that put LOCALAPPDATA back.
    EXPECT_TRUE(test::waitUntil([&] { return outcome->done; }, 15000));
    EXPECT_EQ(outcome->value.value_or(std::nullopt), QStringLiteral("Dalvo Connector wurde nicht gefunden: ") + loyaltyPath);
    if (wasSet) {
        qputenv("LOCALAPPDATA", saved);
    }
}

} // namespace
} // namespace orvento
