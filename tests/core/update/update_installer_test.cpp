#include "core/update/update_installer.h"

#include "core/errors.h"
#include "core/update/update_cache.h"
#include "data/api/orvento_routes.h"
#include "data/transport/orvento_transport.h"
#include "support/file_contents.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/virtual_limits.h"
#include "support/wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Readable failure output.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

using namespace orvento;
using namespace orvento::test;

namespace {

QByteArray packageBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    }
    return bytes;
}

int modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Writes the file and leaves the mode of one that is there as it is.
void writeKeepingMode(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

struct Report {
    QString status;
    std::optional<double> fraction;
};

// An installation in a temporary folder, the package of build 13 on the
// fake server, short time limits.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        package = packageBytes(300 * 1024);
        installation = root.filePath(QStringLiteral("Kasse/bin"));
        ASSERT_TRUE(QDir().mkpath(installation));
        executable = installation + QStringLiteral("/quarn_orvento");
        settings.connectTimeout = Millis(1000);
        settings.receiveTimeout = Millis(500);
    }

    UpdateInfo info() const
    {
        return UpdateInfo(QStringLiteral("13"), server.baseUrl() + OrventoRoutes::updatePackage(QStringLiteral("13")),
                          sha256Of(package), package.size());
    }
    QString route() const { return OrventoRoutes::updatePackage(QStringLiteral("13")); }
    QString cache() const { return installation + QStringLiteral("/Updates/Client"); }
    QString folder() const { return cache() + QLatin1Char('/') + sha256Of(package); }
    QString packagePath() const { return folder() + QStringLiteral("/package.zip"); }
    QString partialPath() const { return packagePath() + QStringLiteral(".part"); }

    // Starts a download by an installer on the fixture's scheduler.
    std::shared_ptr<TaskOutcome<QString>> startDownload(const UpdateInfo &what, CancellationToken token = {},
                                                        std::function<void(const Report &)> onReport = {})
    {
        reports.clear();
        activeInstaller = std::make_unique<UpdateInstaller>(executable, settings, *scheduler);
        auto note = [this, onReport](const QString &status, std::optional<double> fraction) {
            reports.push_back({status, fraction});
            if (onReport) {
                onReport(reports.back());
            }
        };
        return startTask(activeInstaller->download(what, token, false, server.baseUrl(), note));
    }

    std::shared_ptr<TaskOutcome<QString>> download(const UpdateInfo &what, CancellationToken token = {},
                                                   std::function<void(const Report &)> onReport = {})
    {
        auto outcome = startDownload(what, std::move(token), std::move(onReport));
        waitUntil([&] { return outcome->done; }, 10000);
        EXPECT_TRUE(outcome->done);
        return outcome;
    }
    std::shared_ptr<TaskOutcome<QString>> download(CancellationToken token = {}) { return download(info(), token); }

    bool loaded() const
    {
        return std::any_of(reports.begin(), reports.end(),
                           [](const Report &r) { return r.status == QStringLiteral("Update wird geladen …"); });
    }

    QTemporaryDir root;
    QString installation;
    QString executable;
    FakeZrkServer server{7};
    QByteArray package;
    UpdateInstallerSettings settings;
    std::vector<Report> reports;
    // The limits run in real time unless a test puts them on the clock.
    ManualScheduler clock;
    Scheduler *scheduler = &Scheduler::system();
    std::unique_ptr<UpdateInstaller> activeInstaller;
};

} // namespace

TEST(UpdateInstallerTest, CacheFolderLiesBesideAWindowsFolderOfTheInstallationOrInsideIt)
{
    struct Case {
        QString executable;
        QString cache;
    };
    const std::vector<Case> cases = {
        {"/opt/Kasse/Orvento/windows/quarn_orvento", "/opt/Kasse/Orvento/Updates/Client"},
        {"/opt/Kasse/ORVENTO/Windows/quarn_orvento", "/opt/Kasse/ORVENTO/Updates/Client"},
        {"/opt/Kasse\\Orvento\\windows\\quarn_orvento", "/opt/Kasse/Orvento/Updates/Client"},
        {"/opt/Apps/quarn_orvento", "/opt/Apps/Updates/Client"},
        {"/opt/orvento/windows2/quarn_orvento", "/opt/orvento/windows2/Updates/Client"},
        {"/opt/myorvento/windows/quarn_orvento", "/opt/myorvento/windows/Updates/Client"},
        {"/opt/x/../Orvento/windows/quarn_orvento", "/opt/Orvento/Updates/Client"},
        {"relativ/quarn_orvento", QDir::current().absoluteFilePath("relativ") + "/Updates/Client"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateInstaller::windowsCacheDirectory(c.executable), c.cache) << c.executable.toStdString();
    }
}

TEST(UpdateInstallerTest, TheUpdateFolderNeedsAWholeDigest)
{
    const QString sha(64, QLatin1Char('d'));
    EXPECT_EQ(detail::updateDirectory("/c", UpdateInfo("13", std::nullopt, sha, 1)), "/c/" + sha);
    for (const std::optional<QString> &bad :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QString(63, 'd')),
          std::optional<QString>(QString(63, 'd') + "/"), std::optional<QString>("../" + QString(61, 'd'))}) {
        try {
            detail::updateDirectory("/c", UpdateInfo("13", std::nullopt, bad, 1));
            ADD_FAILURE() << "accepted " << bad.value_or("<none>").toStdString();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Update-Prüfsumme fehlt.");
        }
    }
}

TEST_F(UpdateDownload, ACorrectPackageIsVerifiedAndKeptInAPrivateFolder)
{
    server.reply("GET", route(), FakeZrkReply::bytes(package));
    auto outcome = download();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(*outcome->value, packagePath());
    EXPECT_EQ(contentOf(packagePath()), package);
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    EXPECT_EQ(modeOf(packagePath()), 0600);
    for (const QString &dir : {installation + "/Updates", cache(), folder()}) {
        EXPECT_EQ(modeOf(dir), 0700) << dir.toStdString();
    }

    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().status, "Update wird geladen …");
    EXPECT_EQ(reports.front().fraction, 0.0);
    EXPECT_EQ(reports.back().status, "Download wird geprüft …");
    EXPECT_FALSE(reports.back().fraction);
    double last = 0.0;
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].status, "Update wird geladen …");
        ASSERT_TRUE(reports[i].fraction);
        EXPECT_GE(*reports[i].fraction, last);
        last = *reports[i].fraction;
    }
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(server.countOf("GET", route()), 1);
}

TEST_F(UpdateDownload, FaultyTransfersFailAndLeaveNothingBehind)
{
    const QString incomplete =
        QStringLiteral("FormatException: Download unvollständig oder Prüfsumme falsch. Bitte erneut versuchen.");
    const QString tooLarge = QStringLiteral("Update ist größer als angekündigt.");
    QByteArray corrupt = package;
    corrupt[1000] = static_cast<char>(corrupt[1000] ^ 1);
    const QByteArray longer = package + QByteArray(10, 'x');

    struct Case {
        const char *what;
        FakeZrkReply reply;
        QString message;
        // The failure's kind: "format", "cancelled", "api", "timeout".
        const char *kind;
        // Whether the token ends up cancelled.
        bool cancelled = false;
        // Whether the failure waits for the receive limit; all others come
        // as soon as the server has done its part.
        bool atTheLimit = false;
    };
    auto shortReply = [&](bool declared) {
        FakeZrkReply r = FakeZrkReply::bytes(package.left(package.size() - 100));
        r.omitLength = !declared;
        return r;
    };
    auto withLength = [&](QByteArray body, std::optional<qint64> declared, bool omit) {
        FakeZrkReply r = FakeZrkReply::bytes(std::move(body));
        r.declaredLength = declared;
        r.omitLength = omit;
        return r;
    };
    FakeZrkReply moved = FakeZrkReply::empty(302);
    moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/anderswo/package.zip")));
    FakeZrkReply stalled = FakeZrkReply::bytes(package);
    stalled.stallAfter = 1000;
    stalled.declaredLength = package.size();
    FakeZrkReply closed;
    closed.closeWithoutReply = true;

    const std::vector<Case> cases = {
        {"short, with its own length", shortReply(true), incomplete, "format"},
        {"short, ended by closing", shortReply(false), incomplete, "format"},
        {"wrong digest", FakeZrkReply::bytes(corrupt), incomplete, "format"},
        {"longer than announced, with a length", withLength(longer, std::nullopt, false), tooLarge, "cancelled", true},
        {"longer than announced, without a length", withLength(longer, std::nullopt, true), tooLarge, "cancelled", true},
        {"announces more than the description", withLength(package, package.size() + 1, false), tooLarge, "cancelled",
         true},
        {"a redirection", moved, "ApiException(302): Update-Download fehlgeschlagen: HTTP-Status 302", "api"},
        {"not found", FakeZrkReply::json(404, Json{{"Message", "weg"}}),
         "ApiException(404): Update-Download fehlgeschlagen: HTTP-Status 404", "api"},
        {"stalled", stalled, "Update-Download: Zeitüberschreitung, keine Daten innerhalb von 500 ms", "timeout", false,
         true},
        {"silent", FakeZrkReply::silence(), "Update-Download: Zeitüberschreitung, keine Daten innerhalb von 500 ms",
         "timeout", false, true},
        {"closed without a reply", closed, "Update-Download: Verbindung vom Server geschlossen", "timeout"},
    };
    scheduler = &clock;
    for (const auto &c : cases) {
        server.reply("GET", route(), c.reply);
        const int asked = server.countOf("GET", route());
        CancellationToken token;
        auto outcome = startDownload(info(), token);
        // The request is out, what the server sends of the body has come
        // (the stalled one: its first bytes), and only the receive limit runs.
        const auto waitsForData = [&] {
            const bool bodyStarted = c.reply.stallAfter < 0 ||
                                     std::any_of(reports.begin(), reports.end(),
                                                 [](const Report &r) { return r.fraction && *r.fraction > 0.0; });
            return server.countOf("GET", route()) == asked + 1 && bodyStarted &&
                   clock.nextDueIn() == settings.receiveTimeout;
        };
        const auto took = virtualDuration(clock, outcome, c.atTheLimit ? std::function<bool()>(waitsForData)
                                                                       : std::function<bool()>(neverWaiting),
                                          Millis(60000));
        ASSERT_TRUE(took) << c.what;
        EXPECT_EQ(took->count(), c.atTheLimit ? settings.receiveTimeout.count() : 0) << c.what;
        ASSERT_TRUE(outcome->failed()) << c.what;
        EXPECT_EQ(outcome->errorMessage(), c.message) << c.what;
        const std::string kind = c.kind;
        EXPECT_EQ(outcome->errorAs<FormatError>().has_value(), kind == "format") << c.what;
        EXPECT_EQ(outcome->errorAs<CancelledError>().has_value(), kind == "cancelled") << c.what;
        EXPECT_EQ(outcome->errorAs<ApiException>().has_value(), kind == "api") << c.what;
        EXPECT_EQ(outcome->errorAs<TimeoutError>().has_value(), kind == "timeout") << c.what;
        EXPECT_EQ(token.isCancelled(), c.cancelled) << c.what;
        if (c.cancelled) {
            EXPECT_EQ(token.reason(), tooLarge) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(partialPath())) << c.what;
        EXPECT_FALSE(QFileInfo::exists(packagePath())) << c.what;
    }
    EXPECT_EQ(server.countOf("GET", "anderswo/package.zip"), 0);
}

TEST_F(UpdateDownload, ASlowServerWithinTheLimitsIsWaitedFor)
{
    FakeZrkReply slow = FakeZrkReply::bytes(package);
    slow.delayMs = 1000;
    server.reply("GET", route(), slow);
    scheduler = &clock;
    auto outcome = startDownload(info());
    // Silent for just under the receive limit, then the package comes.
    ASSERT_TRUE(waitUntil([&] {
        return outcome->done || (server.countOf("GET", route()) == 1 && clock.nextDueIn() == settings.receiveTimeout);
    }));
    clock.advance(settings.receiveTimeout - Millis(1));
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 10000));
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(contentOf(*outcome->value), package);
}

TEST_F(UpdateDownload, AValidPackageOfAnEarlierRunIsReusedWithoutARequest)
{
    writeKeepingMode(packagePath(), package);
    auto outcome = download();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(*outcome->value, packagePath());
    EXPECT_EQ(server.countOf("GET", route()), 0);
    EXPECT_FALSE(loaded());
}

TEST_F(UpdateDownload, APackageWithTheWrongDigestIsReplacedOnlyByAVerifiedOne)
{
    QByteArray wrong = package;
    wrong[0] = static_cast<char>(wrong[0] ^ 0x55);
    writeKeepingMode(packagePath(), wrong);

    // A failed transfer leaves the old file as it was.
    server.reply("GET", route(), FakeZrkReply::json(500, Json::object()));
    ASSERT_TRUE(download()->failed());
    EXPECT_EQ(contentOf(packagePath()), wrong);
    QByteArray corrupt = package;
    corrupt[5] = static_cast<char>(corrupt[5] ^ 1);
    server.reply("GET", route(), FakeZrkReply::bytes(corrupt));
    ASSERT_TRUE(download()->failed());
    EXPECT_EQ(contentOf(packagePath()), wrong);

    server.reply("GET", route(), FakeZrkReply::bytes(package));
    auto outcome = download();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(contentOf(packagePath()), package);
    EXPECT_TRUE(loaded());
}

TEST_F(UpdateDownload, CancellingDuringTheTransferAbortsItAtOnce)
{
    FakeZrkReply stalled = FakeZrkReply::bytes(package);
    stalled.stallAfter = 64 * 1024;
    stalled.declaredLength = package.size();
    server.reply("GET", route(), stalled);
    settings.receiveTimeout = Millis(5000);
    scheduler = &clock;
    CancellationToken token;
    auto outcome = startDownload(info(), token, [&](const Report &report) {
        if (report.fraction && *report.fraction > 0.0) {
            token.cancel(QStringLiteral("Beendet durch Bedienung"));
        }
    });
    // The cancel ends it, not a limit: the clock stands still.
    const auto took = virtualDuration(clock, outcome, neverWaiting, Millis(60000));
    ASSERT_TRUE(took);
    EXPECT_EQ(took->count(), 0);
    ASSERT_TRUE(outcome->failed());
    ASSERT_TRUE(outcome->errorAs<CancelledError>()) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->errorMessage(), "Beendet durch Bedienung");
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    EXPECT_FALSE(QFileInfo::exists(packagePath()));
    // The server saw the connection go.
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }, 2000));
}

TEST_F(UpdateDownload, CancellingAfterTheTransferOrDuringAReuseCheckEndsInUpdateAbgebrochen)
{
    server.reply("GET", route(), FakeZrkReply::bytes(package));
    CancellationToken afterTransfer;
    auto outcome = download(info(), afterTransfer, [&](const Report &report) {
        if (report.status == QStringLiteral("Download wird geprüft …")) {
            afterTransfer.cancel(QStringLiteral("Beendet"));
        }
    });
    ASSERT_TRUE(outcome->errorAs<FormatError>()) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->errorMessage(), "FormatException: Update abgebrochen.");
    EXPECT_FALSE(QFileInfo::exists(partialPath()));

    // A package large enough that its check lets the event loop run.
    package = packageBytes(9 * 1024 * 1024);
    writeKeepingMode(packagePath(), package);
    CancellationToken duringCheck;
    UpdateInstaller installer(executable, settings);
    auto reused = startTask(installer.download(info(), duringCheck, false, server.baseUrl(), {}));
    EXPECT_FALSE(reused->done);
    duringCheck.cancel(QStringLiteral("Beendet"));
    ASSERT_TRUE(waitUntil([&] { return reused->done; }, 5000));
    ASSERT_TRUE(reused->errorAs<FormatError>()) << reused->errorMessage().toStdString();
    EXPECT_EQ(reused->errorMessage(), "FormatException: Update abgebrochen.");
    EXPECT_EQ(contentOf(packagePath()), package);
}

TEST_F(UpdateDownload, BadDescriptionsTouchNothingOnDisk)
{
    const UpdateInfo good = info();
    struct Case {
        const char *what;
        UpdateInfo info;
        QString message;
    };
    const std::vector<Case> cases = {
        {"no digest", UpdateInfo("13", good.url(), std::nullopt, good.sizeBytes()),
         "Update-Metadaten fehlen oder sind ungültig. ZRK-Schnittstelle aktualisieren."},
        {"a path in the digest", UpdateInfo("13", good.url(), "../../" + QString(58, 'a'), good.sizeBytes()),
         "Update-Metadaten fehlen oder sind ungültig. ZRK-Schnittstelle aktualisieren."},
        {"size 0", UpdateInfo("13", good.url(), good.sha256(), 0),
         "Update-Metadaten fehlen oder sind ungültig. ZRK-Schnittstelle aktualisieren."},
        {"another server", good.withUrl(QStringLiteral("http://10.1.2.3:%1/x").arg(server.httpPort())),
         "Update-Adresse gehört nicht zum verbundenen Kassenserver."},
        {"user information", good.withUrl(QStringLiteral("http://a@127.0.0.1:%1/x").arg(server.httpPort())),
         "Keine gültige Update-Adresse verfügbar."},
    };
    for (const auto &c : cases) {
        auto outcome = download(c.info);
        ASSERT_TRUE(outcome->errorAs<FormatError>()) << c.what << ": " << outcome->errorMessage().toStdString();
        EXPECT_EQ(outcome->errorAs<FormatError>()->message(), c.message) << c.what;
        EXPECT_FALSE(QFileInfo::exists(installation + "/Updates")) << c.what;
        EXPECT_TRUE(reports.empty()) << c.what;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateDownload, CacheFoldersThatAreLinksOrWiderAreRefusedOrNarrowed)
{
    server.reply("GET", route(), FakeZrkReply::bytes(package));
    const QString elsewhere = root.filePath("anderswo");
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    // A link on the cache path is refused and nothing is written behind it.
    const auto clear = [&]() {
        const QString updates = installation + "/Updates";
        if (QFileInfo(updates).isSymLink()) {
            QFile::remove(updates);
        }
        QDir(updates).removeRecursively();
    };
    for (const QString &link : {installation + "/Updates", cache(), folder()}) {
        clear();
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(elsewhere, link));
        auto outcome = download();
        ASSERT_TRUE(outcome->errorAs<FormatError>()) << link.toStdString() << ": " << outcome->errorMessage().toStdString();
        EXPECT_EQ(outcome->errorAs<FormatError>()->message(), "Update-Ordner ist nicht geschützt: " + link);
        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_EQ(server.countOf("GET", route()), 0);
    }
    // A file in place of a folder is refused as well.
    clear();
    writeKeepingMode(installation + "/Updates", "kein Ordner");
    EXPECT_EQ(download()->errorMessage(), "FormatException: Update-Ordner ist nicht geschützt: " + installation + "/Updates");
    QFile::remove(installation + "/Updates");

    // Folders of ours with wider rights are narrowed.
    ASSERT_TRUE(QDir().mkpath(folder()));
    for (const QString &dir : {installation + "/Updates", cache(), folder()}) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    }
    auto outcome = download();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    for (const QString &dir : {installation + "/Updates", cache(), folder()}) {
        EXPECT_EQ(modeOf(dir), 0700) << dir.toStdString();
    }
}

TEST_F(UpdateDownload, AFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a folder to another user";
    }
    ASSERT_TRUE(QDir().mkpath(cache()));
    ASSERT_EQ(::chown(QFile::encodeName(cache()).constData(), 65534, 65534), 0);
    server.reply("GET", route(), FakeZrkReply::bytes(package));
    auto outcome = download();
    EXPECT_EQ(outcome->errorMessage(), "FormatException: Update-Ordner ist nicht geschützt: " + cache());
    EXPECT_EQ(server.countOf("GET", route()), 0);
}

TEST_F(UpdateDownload, FilesAreNeverOpenedThroughALink)
{
    const QString outside = root.filePath("fremd.bin");
    writeKeepingMode(outside, "fremde Daten");
    const QString valid = root.filePath("gueltig.zip");
    writeKeepingMode(valid, package);
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A link as the partial file is replaced, not written through; a link as
    // the package is not reused, even to a valid package.
    ASSERT_TRUE(QFile::link(outside, partialPath()));
    ASSERT_TRUE(QFile::link(valid, packagePath()));
    server.reply("GET", route(), FakeZrkReply::bytes(package));
    auto outcome = download();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(server.countOf("GET", route()), 1);
    EXPECT_FALSE(QFileInfo(packagePath()).isSymLink());
    EXPECT_EQ(contentOf(packagePath()), package);
    EXPECT_EQ(contentOf(outside), "fremde Daten");
    EXPECT_EQ(contentOf(valid), package);
    EXPECT_FALSE(QFileInfo::exists(partialPath()) || QFileInfo(partialPath()).isSymLink());
}

TEST_F(UpdateDownload, TheCacheOfAProgramInAWindowsFolderLiesBesideIt)
{
    const QString windows = root.filePath("Kasse/Orvento/Windows");
    ASSERT_TRUE(QDir().mkpath(windows));
    executable = windows + "/quarn_orvento";
    server.reply("GET", route(), FakeZrkReply::bytes(package));
    auto outcome = download();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(*outcome->value,
              root.filePath("Kasse/Orvento/Updates/Client/") + sha256Of(package) + "/package.zip");
    EXPECT_FALSE(QFileInfo::exists(windows + "/Updates"));
}
