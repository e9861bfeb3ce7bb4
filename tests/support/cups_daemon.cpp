/*
 * Runs a private cupsd whose configuration, spool, logs and socket lie in one temporary folder.
 * start() writes the configuration unless addBackend() already did, launches the daemon and waits
 * until a client gets an answer; stop() ends it and keeps its output for lastOutput(). The
 * configuration is written once, guarded by configured_, so a daemon started again finds the same
 * folder. CupsClientEnvironment is separate: it points the CUPS client code of this process at a
 * server and puts the environment back afterwards.
 */
#include "support/cups_daemon.h"

#include "support/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <stdexcept>

#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvento::test {

namespace {

// Fixed install locations; a system that keeps these programs elsewhere counts as not available.
const QString cupsdPath = QStringLiteral("/usr/sbin/cupsd");
const QString cupsExecPath = QStringLiteral("/usr/lib/cups/daemon/cups-exec");

// Makes missing parents too and accepts a folder that already exists, so bin/daemon brings bin
// with it.
void makeDir(const QString &path)
{
    if (!QDir().mkpath(path)) {
        throw std::runtime_error(("cannot make " + path).toStdString());
    }
}

// cupsd refuses folders and programs that others may write to; everyone may
// read and enter, so the unprivileged user it runs jobs as gets there.
constexpr QFileDevice::Permissions openForReading =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// An account without a passwd entry, common in containers, gives its number instead. The name is
// copied at once because the C library may reuse the record at the next lookup.
QByteArray userName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QByteArray(pw->pw_name) : QByteArray::number(::geteuid());
}

QByteArray groupName()
{
    const group *gr = ::getgrgid(::getegid());
    return gr ? QByteArray(gr->gr_name) : QByteArray::number(::getegid());
}

QByteArray queueName(const QString &name) { return name.toUtf8(); }

} // namespace

// Gives one queue for each case a client has to tell apart: plain, stopped, rejecting jobs, with a
// description, and default.
std::vector<CupsDaemon::Queue> CupsDaemon::standardQueues()
{
    std::vector<Queue> queues(5);
    queues[0].name = QStringLiteral("Kueche");
    queues[1].name = QStringLiteral("Bar");
    queues[1].stopped = true;
    queues[2].name = QStringLiteral("Theke");
    queues[2].accepting = false;
    queues[3].name = QStringLiteral("Pass");
    queues[3].info = QStringLiteral("Pass vorne");
    queues[4].name = QStringLiteral("Buero");
    queues[4].isDefault = true;
    return queues;
}

// Both are needed, since writeConfiguration() links cups-exec into the private program folder.
bool CupsDaemon::available() { return QFileInfo::exists(cupsdPath) && QFileInfo::exists(cupsExecPath); }

CupsDaemon::CupsDaemon(std::vector<Queue> queues) : queues_(std::move(queues)) {}

// The daemon has to end before the members go, or its folder could vanish while it still writes
// there.
CupsDaemon::~CupsDaemon() { stop(); }

QString CupsDaemon::socketPath() const { return dir_.path() + QStringLiteral("/cups.sock"); }
QString CupsDaemon::requestRoot() const { return dir_.path() + QStringLiteral("/spool"); }
QString CupsDaemon::serverBin() const { return dir_.path() + QStringLiteral("/bin"); }

// output_ is filled when the daemon is stopped or fails to start, while the log can be read at any
// time. Just its last 8000 bytes are added, as the debug level makes it long.
QString CupsDaemon::lastOutput() const
{
    QString text = output_;
    QFile log(dir_.path() + QStringLiteral("/log/error_log"));
    if (log.open(QIODevice::ReadOnly)) {
        text += QStringLiteral("\n--- error_log ---\n") + QString::fromLocal8Bit(log.readAll().right(8000));
    }
    return text;
}

bool CupsDaemon::isRunning() const { return process_ && process_->state() == QProcess::Running; }

// Gives 0 when the daemon is not running; check for that before sending a signal, because kill()
// with 0 reaches the caller's whole process group.
qint64 CupsDaemon::processId() const { return isRunning() ? process_->processId() : 0; }

// Lays out the folders and writes the three files cupsd starts from. It throws when a folder, the
// link or a file cannot be made, and sets configured_ last, so the flag stays false after an
// error.
void CupsDaemon::writeConfiguration()
{
    const QString d = dir_.path();
    // QTemporaryDir makes its folder for the owner alone, and the user that runs the jobs has to
    // pass through it.
    QFile::setPermissions(d, openForReading);
    for (const char *sub : {"root", "spool", "tmp", "cache", "state", "log", "bin/daemon", "bin/backend", "bin/filter",
                            "bin/notifier"}) {
        makeDir(d + "/" + sub);
    }
    // Explicit modes do not depend on the umask, as those from mkpath() do. The spool folder is
    // not in this list.
    for (const char *sub : {"root", "tmp", "cache", "state", "log", "bin", "bin/daemon", "bin/backend", "bin/filter",
                            "bin/notifier"}) {
        QFile::setPermissions(d + "/" + sub, openForReading);
    }
    // cupsd starts filters and backends through cups-exec and looks for it below ServerBin, which
    // is the private folder here.
    if (!QFile::link(cupsExecPath, serverBin() + "/daemon/cups-exec")) {
        throw std::runtime_error("cannot link cups-exec");
    }

    const QByteArray dir = d.toUtf8();
    QByteArray conf;
    // The socket is the one address listened on, so no network port is taken and several daemons
    // can run side by side.
    conf += "Listen " + socketPath().toUtf8() + "\n";
    conf += "Browsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n";
    // Size 0 turns log rotation off, so error_log stays whole for lastOutput().
    conf += "LogLevel debug\nMaxLogSize 0\n";
    // A job that fails on its device must not stop the queue under a test.
    conf += "ErrorPolicy abort-job\n";
    // Documents stay in the spool after printing, where spooledDocument() reads them.
    conf += "PreserveJobFiles Yes\nPreserveJobHistory Yes\n";
    // Tests may fill a queue with thousands of jobs.
    conf += "MaxJobs 0\nMaxJobsPerPrinter 0\nMaxJobsPerUser 0\n";
    conf += "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    // Everyone may do everything: the socket lies in the test's own folder.
    conf += "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    writePeerFile(d + "/root/cupsd.conf", conf);

    QByteArray files;
    files += "ServerRoot " + dir + "/root\n";
    files += "RequestRoot " + dir + "/spool\n";
    files += "TempDir " + dir + "/tmp\n";
    files += "CacheDir " + dir + "/cache\n";
    files += "StateDir " + dir + "/state\n";
    files += "ServerBin " + dir + "/bin\n";
    files += "DataDir /usr/share/cups\n";
    files += "AccessLog " + dir + "/log/access_log\n";
    files += "ErrorLog " + dir + "/log/error_log\n";
    files += "PageLog " + dir + "/log/page_log\n";
    // Lets a queue print to a file: address, which cupsd otherwise refuses.
    files += "FileDevice Yes\n";
    if (::geteuid() == 0) {
        // As root cupsd runs jobs as an unprivileged user.
        files += "User lp\nGroup lp\nSystemGroup root\n";
    } else {
        // Without root cupsd cannot switch users, so jobs run under the test's own account, and
        // its group gets the administrator role.
        files += "User " + userName() + "\nGroup " + groupName() + "\nSystemGroup " + groupName() + "\n";
    }
    writePeerFile(d + "/root/cups-files.conf", files);

    QByteArray printers;
    // Buero, for example, becomes a DefaultPrinter section and Bar a Printer section with State
    // Stopped. Names go into the tag as they stand, so they must not contain blanks or angle
    // brackets.
    for (const Queue &q : queues_) {
        const QByteArray tag = q.isDefault ? "DefaultPrinter" : "Printer";
        printers += "<" + tag + " " + queueName(q.name) + ">\n";
        if (!q.info.isEmpty()) {
            printers += "Info " + q.info.toUtf8() + "\n";
        }
        printers += q.stopped ? "State Stopped\n" : "State Idle\n";
        printers += q.accepting ? "Accepting Yes\n" : "Accepting No\n";
        printers += "DeviceURI " + q.deviceUri.toUtf8() + "\n";
        printers += "</" + tag + ">\n";
    }
    writePeerFile(d + "/root/printers.conf", printers);
    configured_ = true;
}

// Installs a script as a backend, which a queue picks by using its name as the scheme of the
// device URI. The folder has to exist first, so this may write the configuration. Unlike start(),
// it lets errors out as exceptions.
void CupsDaemon::addBackend(const QString &name, const QByteArray &script)
{
    if (!configured_) {
        writeConfiguration();
    }
    const QString path = serverBin() + "/backend/" + name;
    writePeerFile(path, script);
    // A new file has no execute bit, and cupsd could not run the script without it.
    QFile::setPermissions(path, openForReading);
}

bool CupsDaemon::start()
{
    if (isRunning()) {
        return true;
    }
    if (!dir_.isValid()) {
        output_ = QStringLiteral("no temporary folder");
        return false;
    }
    // Exceptions from the setup become output_ and false, so callers have one way to notice a
    // failed start.
    try {
        if (!configured_) {
            writeConfiguration();
        }
    } catch (const std::exception &e) {
        output_ = QString::fromUtf8(e.what());
        return false;
    }
    const QString root = dir_.path() + "/root";
    // With -f cupsd stays in the foreground, so this process is the daemon itself and its state
    // and id can be relied on. The two other options name the private files instead of the
    // system's.
    process_ = startPeer(cupsdPath,
                         {QStringLiteral("-f"), QStringLiteral("-c"), root + "/cupsd.conf", QStringLiteral("-s"),
                          root + "/cups-files.conf"},
                         output_);
    if (!process_) {
        return false;
    }
    // Allows 15 seconds to get ready and, if that fails, 10 for a peaceful end. The socket is
    // probed first because that is cheap, while runClient() starts a program each time. On failure
    // process_ is empty again.
    return waitForPeer(process_, 15000, 10000, output_, [this]() {
        QLocalSocket probe;
        probe.connectToServer(socketPath());
        if (!probe.waitForConnected(200)) {
            return false;
        }
        probe.abort();
        // Answering, and its queues loaded.
        return runClient(QStringLiteral("lpstat"), {QStringLiteral("-r")});
    });
}

void CupsDaemon::stop()
{
    stopPeer(process_, 10000, output_);
}

// Runs a CUPS command line program against this daemon. It is true just for a normal end with exit
// code 0; output is filled on failure too and holds both channels.
bool CupsDaemon::runClient(const QString &program, const QStringList &arguments, QString *output) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CUPS_SERVER accepts a socket path as well as a host. LPDEST and PRINTER from the caller's
    // shell would override the default queue.
    env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    env.remove(QStringLiteral("LPDEST"));
    env.remove(QStringLiteral("PRINTER"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // A program that did not start is not waited for, thanks to the short circuit.
    const bool finished = p.waitForStarted(5000) && p.waitForFinished(30000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (output) {
        *output = QString::fromLocal8Bit(p.readAll());
    }
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The spool file is named after the job number in five digits and the document number, so job 7
// gives d00007-001. This reads the first document; a missing file gives no value, an empty one
// gives empty bytes.
std::optional<QByteArray> CupsDaemon::spooledDocument(int jobId) const
{
    QFile file(requestRoot() + QStringLiteral("/d%1-001").arg(jobId, 5, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Saves the old values before changing them. HOME moves to a temporary folder, so the user's own
// CUPS settings do not affect the tests.
CupsClientEnvironment::CupsClientEnvironment(const QString &server)
{
    for (const char *name : {"CUPS_SERVER", "HOME", "LPDEST", "PRINTER"}) {
        const char *value = std::getenv(name);
        // No value stands for a variable that was not set, which is different from one set to
        // empty text.
        saved_.emplace_back(name, value ? std::optional<QByteArray>(value) : std::nullopt);
    }
    ::setenv("CUPS_SERVER", server.toUtf8().constData(), 1);
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
}

CupsClientEnvironment::~CupsClientEnvironment()
{
    // What was not set before is removed again instead of being left empty.
    for (const auto &[name, value] : saved_) {
        if (value) {
            ::setenv(name.constData(), value->constData(), 1);
        } else {
            ::unsetenv(name.constData());
        }
    }
}

// The CUPS library reads personal options from .cups/lpoptions below HOME, which points to this
// folder while the object lives.
void CupsClientEnvironment::writeLpoptions(const QByteArray &content) const
{
    QDir().mkpath(home_.path() + "/.cups");
    writePeerFile(home_.path() + "/.cups/lpoptions", content);
}

} // namespace orvento::test
