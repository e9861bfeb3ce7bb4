// One whole update as a user would see it: a stand-in display in a
// temporary installation downloads a newer build from the fake server over
// loopback, hands it to the real update helper and ends; the helper swaps
// the folders and starts the new program.

#include "data/api/orvento_routes.h"
#include "support/file_contents.h"
#include "support/fake_zrk_server.h"
#include "support/wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvento;
using namespace orvento::test;

namespace {

// A failed copy ends only this function: ASSERT_TRUE returns from the function it stands in, which
// must return void, and leaves the failure recorded for the test that called it.
void copyExecutable(const QString &from, const QString &to)
{
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    ::chmod(QFile::encodeName(to).constData(), 0755);
}

} // namespace

TEST(WholeUpdateTest, TheDisplayEndsAfterReadyAndTheHelperStartsTheNewBuild)
{
    // Both cases expect the same end state. They differ only in where the cache is found
    // afterwards, which is where helper.log, start.log and install-result.json are looked up.
    struct Case {
        const char *what;
        QString installation; // below the temporary folder
        QString cache;        // where the update cache lies afterwards
    };
    const std::vector<Case> cases = {
        {"an installation in a windows folder, the cache beside it", "Kasse/Orvento/windows", "Kasse/Orvento/Updates/Client"},
        {"an installation elsewhere, the cache inside it and carried over", "Kasse/bin", "Kasse/bin/Updates/Client"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        // The real path with links resolved, so that every path handed to the programs and checked
        // later starts from the same folder.
        const QString base = QDir(root.path()).canonicalPath();
        const QString target = base + "/" + c.installation;
        ASSERT_TRUE(QDir().mkpath(target));
        copyExecutable(QStringLiteral(ORVENTO_UPDATE_STANDIN), target + "/quarn_orvento");
        copyExecutable(QStringLiteral(ORVENTO_UPDATE_HELPER), target + "/quarn_orvento_update");
        writeFile(target + "/" ORVENTO_APP_LIBRARY, "alte App");
        // The new build brings no such file. If the same text is there after the swap, it was
        // carried over from the old folder.
        writeFile(target + "/quarn_mqtt_config.json", R"({"updatePackageHost": "", "password": "eigenes"})");

        // Build 13 as its update_package makes it.
        const QString build = base + "/build13";
        // The new program is a script that writes "neu" into a file beside itself. It finds that
        // folder from its own path, so the file appears in the target only if the program was
        // started from there.
        writeFile(build + "/quarn_orvento", "#!/bin/sh\necho neu > \"$(dirname \"$0\")/gestartet\"\n", 0755);
        writeFile(build + "/quarn_orvento_update", "#!/bin/sh\n", 0755);
        writeFile(build + "/" ORVENTO_APP_LIBRARY, "neue App");
        QProcess packer;
        packer.start(QStringLiteral(ORVENTO_MAKE_PACKAGE), {build, base + "/package.zip", ORVENTO_PLATFORM, "13"});
        ASSERT_TRUE(packer.waitForFinished(20000));
        ASSERT_EQ(packer.exitCode(), 0);
        const QByteArray package = contentOf(base + "/package.zip");
        // Taken from the finished package. The display gets it as an argument, and it is also the
        // name of the package's folder in the cache.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());

        FakeZrkServer server(7);
        ASSERT_TRUE(server.listen());
        server.reply("GET", OrventoRoutes::updatePackage("13"), FakeZrkReply::bytes(package));

        QProcess display;
        display.setProcessChannelMode(QProcess::MergedChannels);
        display.start(target + "/quarn_orvento",
                      {server.baseUrl(), server.baseUrl() + OrventoRoutes::updatePackage("13"), sha,
                       QString::number(package.size()), "13"});
        ASSERT_TRUE(display.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return display.state() == QProcess::NotRunning; }, 30000));
        // Read after the end, so the text is complete. With merged channels it also holds what
        // went to the error output, and it serves as the message of a failed check.
        const QString output = QString::fromUtf8(display.readAll());
        EXPECT_EQ(display.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(display.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("Orvento wird aktualisiert und neu gestartet …")) << output.toStdString();

        // The new build's shell opens the file before it writes the line: wait
        // for the line, not for the file.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(target + "/gestartet").size() > 0; }, 20000))
            << output.toStdString() << contentOf(base + "/" + c.cache + "/" + sha + "/helper.log").toStdString();
        EXPECT_EQ(contentOf(target + "/gestartet"), "neu\n");
        EXPECT_EQ(contentOf(target + "/" ORVENTO_APP_LIBRARY), "neue App");
        EXPECT_EQ(contentOf(target + "/quarn_mqtt_config.json"), R"({"updatePackageHost": "", "password": "eigenes"})");
        // The old folder is still there at this point, beside the new one under the name with
        // .previous, and holds the old library.
        EXPECT_EQ(contentOf(target + ".previous/" ORVENTO_APP_LIBRARY), "alte App");
        const QString folder = base + "/" + c.cache + "/" + sha;
        EXPECT_EQ(contentOf(folder + "/install-result.json"), R"({"status":"ready"})");
        EXPECT_TRUE(QFileInfo::exists(folder + "/start.log"));
        // One request in total: the package was not fetched a second time during the swap or the
        // restart.
        EXPECT_EQ(server.countOf("GET", OrventoRoutes::updatePackage("13")), 1);
    }
}
