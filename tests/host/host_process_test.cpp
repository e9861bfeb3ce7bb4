// The host program as a process: it loads the app library beside itself,
// hands it the window and ends cleanly on SIGTERM.

#include "core/config/config_store.h"
#include "core/config/preference_store.h"

#include "support/child_process.h"
#include "support/fake_zrk_server.h"
#include "support/memory_stores.h"
#include "support/server_board.h"
#include "support/session_bus.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

namespace orvento {
namespace {

using test::waitUntil;

// The build folder comes from the environment of the test run. With the variable unset the path
// shrinks to /bin.
QString binaryDir() { return qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin"); }

// What a sanitizer writes when it finds a fault.
bool hasSanitizerReport(const QByteArray &output)
{
    // The text is searched in addition to the exit code because the undefined-behaviour sanitizer,
    // whose lines hold "runtime error:", by default reports a fault and lets the program run on to
    // a normal exit.
    return output.contains("AddressSanitizer") || output.contains("LeakSanitizer") ||
           output.contains("runtime error:");
}

// Gives each test its own configuration folder, its own working folder and one host process. The
// test calls start() itself, after it has prepared what the host is to find.
class HostProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(work.isValid());
        // A decoy in the working folder that must never be loaded.
        QFile decoy(work.filePath(QStringLiteral("liborvento_app.so")));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        // Plain text instead of an ELF file: a host that picked the library from its working
        // folder would fail to load it, so the mistake shows as a failed run.
        decoy.write("not a library");
    }

    // Runs even when an ASSERT has left the test early, so the child is dealt with before its
    // QProcess and the folders it uses are destroyed.
    void TearDown() override { test::endChild(host, 10000); }

    // Starts the program with the test's folders and the given bus. The default address leads to
    // no socket, which keeps a host started without a private bus away from the real desktop
    // session. A failed ASSERT leaves only this method; the callers then stop at their own checks,
    // since the host is not running.
    void start(const QString &program, const QString &busAddress = QStringLiteral("unix:path=/nonexistent/bus"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        host.setProcessEnvironment(env);
        // The working folder is the one with the decoy, so a search relative to it would find the
        // wrong file.
        host.setWorkingDirectory(work.path());
        host.setProgram(program);
        // An unknown option and a text with a control character. fromLatin1 makes one character of
        // each byte, so the second argument has three characters, the last being U+0001.
        host.setArguments({QStringLiteral("--beliebig"), QString::fromLatin1("\xc3\xa4\x01")});
        host.start();
        ASSERT_TRUE(host.waitForStarted(10000));
    }

    // Reads from /proc which files named like the app library the running host has mapped.
    // Matching the name and not the path lets a copy from another folder show up as a second
    // entry.
    QStringList mappedLibraries() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(host.processId()));
        // Once the host has ended there is no such file, and the empty list fails the caller's
        // check for exactly one library.
        if (!maps.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList found;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            // A library is mapped in several segments with one line each. The columns before the
            // path (addresses, rights, offset, device, inode) hold no slash, so the text from the
            // first slash on is the path, and removeDuplicates() folds the segments into one
            // entry.
            if (line.contains("liborvento_app.so")) {
                found << QString::fromUtf8(line.mid(line.indexOf('/')));
            }
        }
        found.removeDuplicates();
        return found;
    }

    // True as well when the host could not be started. Waits include it so that they stop at once
    // when the host dies instead of using up their whole limit.
    bool finished() const { return host.state() == QProcess::NotRunning; }

    // Members are destroyed in reverse order, so the process object goes before the folders are
    // removed.
    QTemporaryDir home;
    QTemporaryDir work;
    QProcess host;
};

// Follows one whole run: stored configuration, first request to the server, keep-awake request,
// the mapped library, SIGTERM, and then what the server and the bus saw at the end.
TEST_F(HostProcessTest, TheLibraryBesideTheHostIsLoadedAndSigtermEndsTheRunCleanly)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::FakeScreenSaver saver(bus.connect(QStringLiteral("saver")));
    ASSERT_TRUE(saver.isRegistered());

    // A stored HTTP configuration for a server on loopback.
    test::ServerBoard board;
    board.change({test::ServerBoard::bon(QStringLiteral("b1"), 1)});
    // The same 7 goes into the stored ClientConfig below; keep the two in step.
    test::FakeZrkServer server(7);
    ASSERT_TRUE(server.listen());
    server.setSnapshot(board.snapshot());
    {
        // The block ends the store's life before the host is started on the same configuration
        // folder.
        ConfigStore store(std::make_shared<IniPreferenceStore>(home.filePath(QStringLiteral("kavrel/orvento.ini"))),
                          std::make_shared<test::MemorySecureStore>());
        test::resultOf(store.save(ClientConfig(
            ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), QUrl(server.baseUrl()).port(), 1883), 7,
            QStringLiteral("inst-1"), TransportMode::http)));
    }

    start(binaryDir() + QStringLiteral("/quarn_orvento"), bus.address());
    // Ends on the first GET or on the host's exit, whichever comes first; the next check tells the
    // two apart.
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("GET"), server.route()) >= 1 || finished(); },
                          60000))
        << host.readAllStandardError().toStdString();
    ASSERT_FALSE(finished()) << host.readAllStandardError().toStdString();
    // Waited for separately, because the request over the bus may arrive later than the GET to the
    // server.
    ASSERT_TRUE(waitUntil([&] { return saver.inhibits() == 1; }, 10000));
    EXPECT_EQ(saver.held().size(), 1u);

    // Must be read before the signal, as the mappings vanish with the process.
    const QStringList libraries = mappedLibraries();
    ASSERT_EQ(libraries.size(), 1) << libraries.join(QLatin1Char('\n')).toStdString();
    // Canonical paths resolve symbolic links, so a build folder reached through a link still
    // compares equal.
    EXPECT_EQ(QFileInfo(libraries.front()).canonicalFilePath(),
              QFileInfo(binaryDir() + QStringLiteral("/liborvento_app.so")).canonicalFilePath());

    ASSERT_EQ(::kill(static_cast<pid_t>(host.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return finished(); }, 30000));
    // Read after the exit, because LeakSanitizer writes its report only when the process ends.
    const QByteArray errors = host.readAllStandardError();
    // A host that left SIGTERM to its default action would be killed by the signal, which Qt
    // reports as CrashExit.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(hasSanitizerReport(errors)) << errors.toStdString();
    // The session released the workstation and the keep-awake request went back.
    EXPECT_EQ(server.countOf(QStringLiteral("POST"), server.route(QStringLiteral("/client/release"))), 1);
    EXPECT_TRUE(saver.held().empty());
    // Exactly one, so a request given back twice fails the test too.
    EXPECT_EQ(saver.uninhibits(), 1);
}

TEST_F(HostProcessTest, WithoutItsLibraryTheHostEndsWithTheMessageAndExitCodeOne)
{
    // The host alone in a folder of its own, with the channel library it needs.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString &name : {QStringLiteral("quarn_orvento"), QStringLiteral("liborvento_channel.so")}) {
        ASSERT_TRUE(QFile::copy(binaryDir() + QLatin1Char('/') + name, folder.filePath(name))) << name.toStdString();
    }
    QFile::setPermissions(folder.filePath(QStringLiteral("quarn_orvento")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    start(folder.filePath(QStringLiteral("quarn_orvento")));
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 1);
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("Anwendung konnte nicht geladen werden: "))) << errors.toStdString();
    // The message has to name the path beside the host's copy. The decoy in the working folder is
    // present here too and must not be taken as a replacement.
    EXPECT_TRUE(errors.contains(folder.filePath(QStringLiteral("liborvento_app.so")))) << errors.toStdString();
}

TEST(AppLibraryTest, TheEntryIsTheOnlySymbolTheLibraryExports)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    binaryDir() + QStringLiteral("/liborvento_app.so")});
    ASSERT_TRUE(nm.waitForFinished(60000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    QStringList exported;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        // A defined symbol has three fields, address, type and name, as in "0000000000001120 T
        // orvento_app_main". The empty piece after the last line break gives one field and is
        // passed over.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Local entries (a lower-case type) stay inside the library.
        if (fields.size() == 3 && fields[1].size() == 1 && QChar::fromLatin1(fields[1][0]).isUpper()) {
            exported << QString::fromUtf8(fields[2]);
        }
    }
    // Comparing the whole list catches a missing entry as well as an additional export.
    EXPECT_EQ(exported, QStringList{QStringLiteral("orvento_app_main")});
}

// The host's printer channel as an app library meets it: a stand-in library
// beside a copy of the host finds the messenger among the host's services
// and asks one readiness check; the host runs it and answers through its
// window.
TEST(HostPrinterChannelTest, TheHostOffersItsPrinterChannelThroughItsServices)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Copies a file into the folder and adds the owner's read and execute rights to those of the
    // source. QFile::copy does not overwrite, so each name can be placed once.
    const auto place = [&](const QString &from, const QString &name) {
        const QString to = folder.filePath(name);
        return QFile::copy(from, to) &&
               QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    };
    ASSERT_TRUE(place(binaryDir() + QStringLiteral("/quarn_orvento"), QStringLiteral("quarn_orvento")));
    ASSERT_TRUE(place(QStringLiteral(ORVENTO_CHANNEL_LIBRARY),
                      QFileInfo(QStringLiteral(ORVENTO_CHANNEL_LIBRARY)).fileName()));
    // The probe takes the app library's name, so the host loads it as it would load the real one.
    ASSERT_TRUE(place(QStringLiteral(ORVENTO_PROBE_APP), QStringLiteral("liborvento_app.so")));

    QTemporaryDir home;
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // No printing system is reached: a name CUPS cannot hold as a queue is
    // answered without a request, and there is no server behind this socket.
    env.insert(QStringLiteral("CUPS_SERVER"), home.filePath(QStringLiteral("no-cups.sock")));
    host.setProcessEnvironment(env);
    host.setProgram(folder.filePath(QStringLiteral("quarn_orvento")));
    // The slash is what makes the first argument impossible as a CUPS queue name.
    host.setArguments({QStringLiteral("Küche/1"), QString(), QStringLiteral("60")});
    host.start();
    ASSERT_TRUE(host.waitForStarted(10000));
    const bool ended = host.waitForFinished(60000);
    // The child is ended before the ASSERT below can leave the test.
    if (!ended) {
        test::endChild(host, 5000);
    }
    ASSERT_TRUE(ended);
    const QByteArray errors = host.readAllStandardError();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(host.readAllStandardOutput()).trimmed(),
              QStringLiteral("Antwort: Windows-Drucker nicht verfuegbar"))
        << errors.toStdString();
    EXPECT_FALSE(hasSanitizerReport(errors)) << errors.toStdString();
}

} // namespace
} // namespace orvento
