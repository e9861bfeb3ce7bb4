#include "core/update/update_installer.h"

#include "core/errors.h"
#include "core/update/update_platform.h"
#include "data/api/orvento_routes.h"
#include "support/file_contents.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/scripted_helper_platform.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

using namespace orvento;
using namespace orvento::test;
using namespace std::chrono_literals;

namespace {

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        package = QByteArray(50000, 'z');
        server.reply("GET", OrventoRoutes::updatePackage("13"), FakeZrkReply::bytes(package));
        makeInstallation();
    }

    // The program folder with a protected helper beside the program.
    void makeInstallation()
    {
        installation = dir.filePath("Kasse");
        ASSERT_TRUE(QDir().mkpath(installation));
        platform.executable = installation + "/quarn_orvento";
        helper = installation + "/quarn_orvento_update";
        QFile file(helper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/false\n");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
    }

    UpdateInfo info() const
    {
        return UpdateInfo("13", server.baseUrl() + OrventoRoutes::updatePackage("13"), sha256Of(package), package.size());
    }
    QString folder() const { return installation + "/Updates/Client/" + sha256Of(package); }

    std::shared_ptr<TaskOutcome<void>> install(std::function<Task<void>()> handOff = {})
    {
        if (!handOff) {
            handOff = [this]() -> Task<void> {
                ++handOffs;
                handOffSawRequest = QFileInfo::exists(folder() + "/request.json");
                co_return;
            };
        }
        reports.clear();
        UpdateInstaller installer(platform, {}, scheduler);
        auto outcome = startTask(installer.install(info(), handOff, {}, false, server.baseUrl(),
                                                   [this](const QString &status, std::optional<double>) {
                                                       reports.push_back(status);
                                                   }));
        QDeadlineTimer deadline(15000);
        while (!outcome->done && !platform.exitedWith && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
            scheduler.advance(100ms);
        }
        return outcome;
    }

    QTemporaryDir dir;
    QString installation;
    QString helper;
    QByteArray package;
    FakeZrkServer server{7};
    ManualScheduler scheduler;
    ScriptedHelperPlatform platform;
    int handOffs = 0;
    bool handOffSawRequest = false;
    QStringList reports;
};

} // namespace

TEST_F(Install, DownloadsWritesTheRequestHandsOffStartsTheHelperAndEnds)
{
    install();
    ASSERT_EQ(platform.exitedWith, 0);
    EXPECT_EQ(handOffs, 1);
    EXPECT_TRUE(handOffSawRequest);
    EXPECT_EQ(platform.started, QStringList{helper});

    QFile request(folder() + "/request.json");
    ASSERT_TRUE(request.open(QIODevice::ReadOnly));
    EXPECT_EQ(request.readAll(), QByteArray(R"({"target":")") + installation.toUtf8() + R"(","processId":4242,"sha256":")" +
                                     sha256Of(package).toUtf8() + R"(","build":"13"})");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(request.fileName()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_FALSE(QFileInfo::exists(folder() + "/request.json.tmp"));

    ASSERT_GE(reports.size(), 3);
    const auto prepared = reports.indexOf("Installation wird vorbereitet …");
    ASSERT_GE(prepared, 0);
    EXPECT_LT(reports.indexOf("Download wird geprüft …"), prepared);
    EXPECT_EQ(reports.back(), "Orvento wird aktualisiert und neu gestartet …");
}

TEST_F(Install, RefusalsBeforeTheHandOffStartNothing)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString message;
    };
    const QString unprotected = "Update-Helfer fehlt oder ist nicht geschützt: " + helper;
    const std::vector<Case> cases = {
        {"another program name", [&] { platform.executable = installation + "/orvento_test"; },
         "Updates sind nur in der installierten Windows-App möglich."},
        {"no helper", [&] { QFile::remove(helper); }, unprotected},
        {"a helper others may write", [&] { ::chmod(QFile::encodeName(helper).constData(), 0775); }, unprotected},
        {"a helper that is not executable", [&] { ::chmod(QFile::encodeName(helper).constData(), 0644); }, unprotected},
        {"a link as the helper",
         [&] {
             QFile::rename(helper, helper + ".echt");
             QFile::link(helper + ".echt", helper);
         },
         unprotected},
    };
    for (const auto &c : cases) {
        makeInstallation();
        c.arrange();
        auto outcome = install();
        ASSERT_TRUE(outcome->errorAs<FormatError>()) << c.what << ": " << outcome->errorMessage().toStdString();
        EXPECT_EQ(outcome->errorAs<FormatError>()->message(), c.message) << c.what;
        EXPECT_EQ(handOffs, 0) << c.what;
        EXPECT_TRUE(platform.started.isEmpty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(folder() + "/request.json")) << c.what;
        EXPECT_FALSE(platform.exitedWith) << c.what;
        // The package was downloaded before.
        EXPECT_TRUE(QFileInfo::exists(folder() + "/package.zip")) << c.what;
        QDir(installation).removeRecursively();
    }
}

TEST_F(Install, AFailedHandOffEndsTheInstallWithItsFailure)
{
    auto outcome = install([]() -> Task<void> {
        throw StateError(QStringLiteral("Freigabe fehlgeschlagen"));
        co_return;
    });
    ASSERT_TRUE(outcome->errorAs<StateError>()) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->errorMessage(), "Bad state: Freigabe fehlgeschlagen");
    EXPECT_TRUE(platform.started.isEmpty());
    EXPECT_FALSE(platform.exitedWith);
}

TEST_F(Install, PreviousFailureReadsTheResultOfAnEarlierAttempt)
{
    UpdateInstaller installer(platform, {}, scheduler);
    EXPECT_FALSE(resultOf(installer.previousFailure(UpdateInfo("13", std::nullopt, std::nullopt, 1))));
    EXPECT_FALSE(resultOf(installer.previousFailure(info())));
    ASSERT_TRUE(QDir().mkpath(folder()));
    struct Case {
        QByteArray content;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {R"({"status": "failed", "message": "Kein Platz"})", QStringLiteral("Letzte Installation fehlgeschlagen: Kein Platz")},
        {R"({"status": "failed"})", QStringLiteral("Letzte Installation fehlgeschlagen: null")},
        {R"({"status": "failed", "message": 17})", QStringLiteral("Letzte Installation fehlgeschlagen: 17")},
        {R"({"status": "ready"})", std::nullopt},
        {R"([{"status": "failed"}])", std::nullopt},
        {R"("failed")", std::nullopt},
    };
    for (const auto &c : cases) {
        QFile file(folder() + "/install-result.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(resultOf(installer.previousFailure(info())), c.expected) << c.content.toStdString();
    }
    QFile file(folder() + "/install-result.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"status": "fai)");
    file.close();
    EXPECT_THROW(resultOf(installer.previousFailure(info())), FormatError);
    EXPECT_THROW(resultOf(installer.previousFailure(UpdateInfo("13", std::nullopt, QStringLiteral("kurz"), 1))), FormatError);
}
