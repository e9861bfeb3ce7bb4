// The update helper program run directly on prepared installations.

#include "core/update/update_installer.h"
#include "support/file_contents.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

using namespace orvento::test;

namespace {

struct Entry {
    std::string name;
    QByteArray data;
    // Unix mode with its type; 0 leaves the attributes alone.
    unsigned mode = 0100644;
};

QByteArray makeZip(const std::vector<Entry> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.zip");
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip reads a buffer source only when the archive is closed, and the 0 passed as its last
    // argument leaves ownership here. These copies keep the bytes alive until then; growth of the
    // vector moves the QByteArray objects but not the data they point to.
    std::vector<QByteArray> keep;
    for (const Entry &e : entries) {
        keep.push_back(e.data);
        zip_int64_t index = -1;
        // A trailing slash makes a folder entry, which has no data; any data given with such a
        // name is ignored.
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t *source = zip_source_buffer(archive, keep.back().constData(), keep.back().size(), 0);
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        // The Unix mode belongs in the upper 16 bits of the external attributes: 0120777, a link,
        // is 0xA1FF and becomes 0xA1FF0000. A negative index means that the entry was not added,
        // so there is nothing to set.
        if (index >= 0 && e.mode != 0) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(e.mode) << 16);
        }
    }
    // Only this call writes the archive to disk, so the file can be read back only afterwards.
    zip_close(archive);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A complete package that matches the request made by offer(), which also names build 13. Its
// program writes "neu" into "gestartet" beside itself, while the installed one writes "alt", so
// the mark tells which of them was started. The settings file differs from the installed one for
// the same reason.
std::vector<Entry> goodTree(const std::string &build = "13", const std::string &platform = ORVENTO_PLATFORM)
{
    return {
        {"quarn_orvento", "#!/bin/sh\necho neu > \"$(dirname \"$0\")/gestartet\"\n", 0100755},
        {"quarn_orvento_update", "#!/bin/sh\n", 0100755},
        {ORVENTO_APP_LIBRARY, "app", 0100644},
        {"data/", {}, 040755},
        {"data/app_assets.txt", "assets", 0100644},
        {"quarn_mqtt_config.json", R"({"aus": "dem Paket"})", 0100644},
        {"update-manifest.json",
         QByteArray::fromStdString(nlohmann::json{{"platform", platform}, {"build", build}}.dump()), 0100644},
    };
}

QStringList treeOf(const QString &root)
{
    QStringList names;
    // Hidden and System bring in dot files and broken links too, so stray leftovers of a refused
    // update show up. Only names are listed, not contents.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        names.append(QDir(root).relativeFilePath(it.next()));
    }
    names.sort();
    return names;
}

// An installation with the real helper beside a stand-in program, and an
// update folder for a package.
class HelperProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Links in the temporary path are resolved first, so the target written into the request
        // is the real path of the installation.
        target = QDir(root.path()).canonicalPath() + "/Kasse";
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVENTO_UPDATE_HELPER), target + "/quarn_orvento_update"));
        writeFile(target + "/quarn_orvento", "#!/bin/sh\necho alt > \"$(dirname \"$0\")/gestartet\"\n", 0755);
        writeFile(target + "/quarn_mqtt_config.json", R"({"password": "von der Installation"})");
        writeFile(target + "/" ORVENTO_APP_LIBRARY, "alt");
    }

    // The package in its update folder and a request for it.
    void offer(const QByteArray &package, nlohmann::json changes = nlohmann::json::object(), QString sha = {})
    {
        // The digest names the update folder and also goes into the request. A test that changes
        // package.zip after offer() therefore gets a package that no longer fits its request.
        packageSha = sha.isEmpty() ? sha256Of(package) : sha;
        folder = target + "/Updates/Client/" + packageSha;
        ASSERT_TRUE(QDir().mkpath(folder));
        // mkpath() creates folders as the umask allows, often readable by others. The helper
        // refuses such a cache folder, so access is narrowed to the owner before anything is run.
        for (const QString &dir : {target + "/Updates", target + "/Updates/Client", folder}) {
            ::chmod(QFile::encodeName(dir).constData(), 0700);
        }
        writeFile(folder + "/package.zip", package, 0600);
        // The helper is started straight from this process, so its own id is the right caller for
        // run(). Tests with a separate caller put 0 here and fill in the id later.
        nlohmann::json request = {{"target", target.toStdString()},
                                  {"processId", static_cast<long long>(::getpid())},
                                  {"sha256", packageSha.toStdString()},
                                  {"build", "13"}};
        // Replaces whole values, so a change can also alter the type, such as the number 1 to the
        // string "1". Cases without changes pass {}, which is a JSON null; iterating over it
        // yields nothing.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            request[it.key()] = it.value();
        }
        requestFile = folder + "/request.json";
        writeFile(requestFile, QByteArray::fromStdString(request.dump()), 0600);
    }

    // Runs the helper of the installation to its end (it is this process's
    // child, so a refusal comes before it would wait for us).
    int run(const QString &request)
    {
        QProcess helper;
        helper.start(target + "/quarn_orvento_update", {"--request-file", request});
        // Also false when the helper could not be started. The -1 then returned passes a check for
        // "not 0", so the refusal tests read the result file as well.
        if (!helper.waitForFinished(20000)) {
            helper.kill();
            helper.waitForFinished();
            return -1;
        }
        return helper.exitCode();
    }

    nlohmann::json result(const QString &inFolder) const
    {
        QFile file(inFolder + "/install-result.json");
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        // With exceptions turned off, broken JSON gives a discarded value instead of throwing.
        // Neither that nor the null for a missing file is an object, and value() throws on both,
        // so test is_object() first where a clear failure is wanted.
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    QTemporaryDir root;
    QString target;
    QString folder;
    QString requestFile;
    QString packageSha;
};

} // namespace

TEST_F(HelperProgram, RefusalsWriteTheirReasonAndLeaveTheInstallationUntouched)
{
    auto tree = [](std::vector<Entry> entries) { return makeZip(entries); };
    auto with = [](std::vector<Entry> extra) {
        std::vector<Entry> entries = goodTree();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    auto without = [](const std::string &name) {
        std::vector<Entry> entries = goodTree();
        std::erase_if(entries, [&](const Entry &e) { return e.name == name; });
        return entries;
    };
    std::vector<Entry> many = goodTree();
    // Together with the seven entries of goodTree() this makes 20008.
    for (int i = 0; i < 20001; ++i) {
        many.push_back({"viele/" + std::to_string(i), {}, 0100644});
    }

    // The changes go into the request while offer() builds it; arrange runs after offer() and can
    // spoil what already lies on disk.
    struct Case {
        const char *what;
        QByteArray package;
        nlohmann::json changes;
        std::string message;
        std::function<void(HelperProgram &)> arrange = {};
    };
    const QByteArray good = tree(goodTree());
    // Each case departs from a good offer in one point, so the expected message can be traced to a
    // single check. The types in the modes are what counts for the two special entries: 0120000
    // marks a link and 020000 a character device.
    const std::vector<Case> cases = {
        {"wrong digest", good, {}, "Prüfsumme des Update-Pakets stimmt nicht.",
         [&](HelperProgram &) { writeFile(folder + "/package.zip", good + "x", 0600); }},
        {"parent folder name", tree(with({{"../ausserhalb", "x"}})), {},
         "Update-Paket enthält einen unzulässigen Namen: ../ausserhalb"},
        {"absolute name", tree(with({{"/tmp/ausserhalb", "x"}})), {},
         "Update-Paket enthält einen unzulässigen Namen: /tmp/ausserhalb"},
        {"backslash", tree(with({{"data\\x", "x"}})), {}, "Update-Paket enthält einen unzulässigen Namen: data\\x"},
        {"empty segment", tree(with({{"data//x", "x"}})), {}, "Update-Paket enthält einen unzulässigen Namen: data//x"},
        {"a link entry", tree(with({{"link", "/etc/passwd", 0120777}})), {},
         "Update-Paket enthält einen unzulässigen Eintrag: link"},
        {"a device entry", tree(with({{"device", "", 020644}})), {}, "Update-Paket enthält einen unzulässigen Eintrag: device"},
        {"too many entries", tree(many), {}, "Update-Paket hat zu viele Einträge."},
        {"no app library", tree(without(ORVENTO_APP_LIBRARY)), {},
         std::string("Update-Paket ist unvollständig: ") + ORVENTO_APP_LIBRARY + " fehlt."},
        {"no helper", tree(without("quarn_orvento_update")), {}, "Update-Paket ist unvollständig: quarn_orvento_update fehlt."},
        {"another platform", tree(goodTree("13", "windows-x64")), {}, "Das Update-Paket ist nicht für diese Plattform bestimmt."},
        {"another build", tree(goodTree("14")), {}, "Update-Paket gehört zu einem anderen Build."},
        {"not the parent", good, {{"processId", 1}}, "Die Update-Anfrage stammt nicht vom aufrufenden Programm."},
        {"another installation", good, {{"target", "/tmp"}}, "Die Update-Anfrage gilt einer anderen Installation."},
        {"wrong types", good, {{"processId", "1"}}, "Update-Anfrage ist unvollständig."},
        {"a build that is no number", good, {{"build", "13a"}}, "Update-Anfrage ist ungültig."},
        {"a cache folder others may read", good, {}, "Die Update-Anfrage liegt nicht im geschützten Update-Ordner.",
         [&](HelperProgram &) { ::chmod(QFile::encodeName(folder).constData(), 0755); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases offer the same package and so get the same folder name. Without this, the
        // result of an earlier case could be read as that of the current one, and its access
        // rights would remain too.
        QDir(target + "/Updates").removeRecursively();
        offer(c.package, c.changes);
        if (c.arrange) {
            c.arrange(*this);
        }
        // Taken after arrange, so that only what the helper itself does counts as a change.
        const QStringList before = treeOf(target);
        EXPECT_NE(run(requestFile), 0);
        const auto written = result(folder);
        ASSERT_TRUE(written.is_object()) << written.dump();
        EXPECT_EQ(written.value("status", ""), "failed");
        EXPECT_EQ(written.value("message", ""), c.message);
        QStringList after = treeOf(target);
        // The helper may leave its result and its log in the update folder; these two are taken
        // out before comparing. removeAll() does nothing if a name is absent.
        after.removeAll("Updates/Client/" + packageSha + "/install-result.json");
        after.removeAll("Updates/Client/" + packageSha + "/helper.log");
        EXPECT_EQ(after, before);
        // Looks beside the installation for folders such as "Kasse.previous", which a swap leaves
        // behind. The dot in the pattern keeps "Kasse" itself from matching.
        EXPECT_TRUE(QDir(root.path()).entryList({"Kasse.*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target + "/gestartet"));
    }
}

TEST_F(HelperProgram, ARequestOutsideTheCacheOrInALinkedFolderIsRefused)
{
    const QByteArray good = makeZip(goodTree());
    offer(good);
    // The same request and package in a folder of their own.
    const QString outside = root.filePath("anderswo/" + packageSha);
    // The folder again bears the digest and is closed to others below, so its place is the only
    // thing left to refuse.
    ASSERT_TRUE(QDir().mkpath(outside));
    ::chmod(QFile::encodeName(outside).constData(), 0700);
    QFile::copy(folder + "/package.zip", outside + "/package.zip");
    QFile::copy(requestFile, outside + "/request.json");
    EXPECT_NE(run(outside + "/request.json"), 0);
    EXPECT_EQ(result(outside).value("message", ""), "Die Update-Anfrage liegt nicht im geschützten Update-Ordner.");

    // The update folder as a link to that folder.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, folder));
    // Both runs write their result to the same real folder and expect the same message. If the
    // first file stayed, the second check would pass even if the helper wrote nothing.
    QFile::remove(outside + "/install-result.json");
    EXPECT_NE(run(folder + "/request.json"), 0);
    EXPECT_EQ(result(outside).value("message", ""), "Die Update-Anfrage liegt nicht im geschützten Update-Ordner.");
    EXPECT_FALSE(QFileInfo::exists(target + "/gestartet"));
}

TEST_F(HelperProgram, AReadyHelperSwapsTheFoldersOnceItsCallerHasEndedAndStartsTheNewProgram)
{
    // The package of a new build, made as the build's update_package does.
    const QString build = root.filePath("neu");
    writeFile(build + "/quarn_orvento", "#!/bin/sh\necho neu > \"$(dirname \"$0\")/gestartet\"\n", 0755);
    writeFile(build + "/quarn_orvento_update", "#!/bin/sh\n", 0755);
    writeFile(build + "/" ORVENTO_APP_LIBRARY, "app");
    writeFile(build + "/data/app_assets.txt", "assets");
    writeFile(build + "/quarn_mqtt_config.json", R"({"aus": "dem Paket"})");
    QProcess packer;
    packer.start(QStringLiteral(ORVENTO_MAKE_PACKAGE), {build, root.filePath("package.zip"), ORVENTO_PLATFORM, "13"});
    ASSERT_TRUE(packer.waitForFinished(20000));
    ASSERT_EQ(packer.exitCode(), 0) << packer.readAllStandardError().toStdString();
    QFile made(root.filePath("package.zip"));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray good = made.readAll();
    // The packing tool has to print the digest of the very file it wrote, in lowercase or
    // uppercase just as sha256Of() gives it.
    EXPECT_TRUE(packer.readAllStandardOutput().contains("SHA-256: " + sha256Of(good).toLatin1()));
    // The 0 is a placeholder for sed. dump() without indentation writes "processId":0 with no
    // space after the colon, which is exactly the text the script searches for.
    offer(good, {{"processId", 0}});
    // A caller that writes its own id into the request, starts the helper
    // and ends a moment later, as the display does after "ready".
    const QString script = QStringLiteral(
        "sed -i \"s/\\\"processId\\\":0/\\\"processId\\\":$$/\" '%1' && '%2/quarn_orvento_update' --request-file '%1' & sleep 1")
                               .arg(requestFile, target);
    // The trailing "&" puts sed and the helper into the background, so this shell ends after the
    // sleep of one second while the helper runs on. Within that background list $$ still means the
    // main shell, the one whose end the helper waits for.
    QProcess caller;
    caller.start("sh", {"-c", script});
    ASSERT_TRUE(caller.waitForFinished(10000));
    // The started build's shell opens its mark before it writes the line.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(target + "/gestartet").size() > 0; }, 15000)) << treeOf(root.path()).join(' ').toStdString();

    QFile mark(target + "/gestartet");
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(mark.readAll(), "neu\n");
    // The package brings its own settings file, but the one of the installation has to win;
    // otherwise an update would lose the stored password.
    QFile settings(target + "/quarn_mqtt_config.json");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), R"({"password": "von der Installation"})");
    // The replaced installation is kept beside the new one as "Kasse.previous", with its old
    // library inside.
    QFile oldLibrary(target + ".previous/" ORVENTO_APP_LIBRARY);
    ASSERT_TRUE(oldLibrary.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldLibrary.readAll(), "alt");
    EXPECT_TRUE(QFileInfo::exists(target + "/data/app_assets.txt"));
    // The cache lay inside the installation and moved on with it.
    EXPECT_EQ(result(target + "/Updates/Client/" + packageSha).value("status", ""), "ready");
    EXPECT_FALSE(QFileInfo::exists(target + ".previous/Updates"));
}

TEST_F(HelperProgram, ASwapThatCannotBeDoneAfterReadyRestoresTheOldFolderAndItsProgram)
{
    // The package brings a folder where the installation's cache has to
    // move: the swap fails after "ready".
    std::vector<Entry> entries = goodTree();
    entries.push_back({"Updates/", {}, 040755});
    // The file gives the folder contents. A POSIX rename can replace an empty folder but not one
    // that holds something.
    entries.push_back({"Updates/im-paket", "x", 0100644});
    const QByteArray package = makeZip(entries);
    offer(package, {{"processId", 0}});
    const QString script = QStringLiteral(
        "sed -i \"s/\\\"processId\\\":0/\\\"processId\\\":$$/\" '%1' && '%2/quarn_orvento_update' --request-file '%1' & sleep 1")
                               .arg(requestFile, target);
    QProcess caller;
    caller.start("sh", {"-c", script});
    ASSERT_TRUE(caller.waitForFinished(10000));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(target + "/gestartet").size() > 0; }, 15000));

    QFile mark(target + "/gestartet");
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    // The mark did not exist before, so "alt" proves that the old program was started again after
    // the folders were put back.
    EXPECT_EQ(mark.readAll(), "alt\n");
    QFile library(target + "/" ORVENTO_APP_LIBRARY);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_EQ(library.readAll(), "alt");
    EXPECT_TRUE(QDir(root.path()).entryList({"Kasse.*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    // The caller has ended by now and can be told nothing directly. The failure therefore has to
    // replace the earlier "ready" in the file, and the cache must be back in its old place for it
    // to be found here.
    const auto written = result(folder);
    EXPECT_EQ(written.value("status", ""), "failed");
    EXPECT_TRUE(QString::fromStdString(written.value("message", "")).startsWith("Update-Ordner kann nicht übernommen werden"))
        << written.dump();
    // The old build shows the reason at its next check.
    orvento::UpdateInstaller installer(target + "/quarn_orvento");
    // Asks with the build and digest of the package that failed, the same digest that names the
    // folder holding the result. The stored message comes back with a fixed German prefix.
    const auto shown = resultOf(installer.previousFailure(orvento::UpdateInfo("13", std::nullopt, packageSha, package.size())));
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "Letzte Installation fehlgeschlagen: " + QString::fromStdString(written.value("message", "")));
}
