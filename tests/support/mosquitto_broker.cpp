/*
 * Runs a real mosquitto process on the loopback address and, in TLS mode, gives it certificates
 * made with the openssl command. start() picks a port if none is set, writes a configuration,
 * launches the broker and waits until /proc shows that very process listening. stop() leaves port_
 * alone, so a broker started again comes back at the same address. The certificates are made on
 * first use and shared from then on.
 */
#include "support/mosquitto_broker.h"

#include "support/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvento::test {

namespace {

const QString mosquittoPath = QStringLiteral("/usr/sbin/mosquitto");

void runOpenssl(const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished() also returns false when the program could not be started. The merged
    // channels put openssl's own error text into the exception.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        throw std::runtime_error(("openssl " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll())).toStdString());
    }
}

} // namespace

namespace {

// Whether the process holds a socket listening on the port.
bool processListensOn(qint64 pid, int port)
{
    // The inodes of the sockets listening on the port (state 0A) ...
    QSet<QString> inodes;
    // A listener may appear in either table, depending on whether its socket is IPv4 or IPv6; a
    // table that can't be opened is passed over.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // Field 3 is the state and field 9 the inode, so a shorter line is of no use.
            // simplified() has already reduced the column padding to single spaces.
            if (fields.size() < 10 || fields[3] != "0A") {
                continue;
            }
            const QByteArray local = fields[1];
            // Address and port are in hex: for "0100007F:1F90" the part after the colon is 1F90,
            // which is port 8080.
            const int colon = local.lastIndexOf(':');
            bool ok = false;
            if (colon > 0 && local.mid(colon + 1).toInt(&ok, 16) == port && ok) {
                inodes.insert(QString::fromLatin1(fields[9]));
            }
        }
    }
    if (inodes.isEmpty()) {
        return false;
    }
    // ... one of which the process holds.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The descriptors are links whose socket targets don't exist as files, and QDir lists such
    // broken links only with the System filter.
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QStringLiteral("socket:["))) {
            // The target ends in a form like "socket:[12345]". Cutting after the bracket leaves
            // "12345]", and dropping the last character gives the inode 12345.
            const QString inode = target.mid(target.indexOf(QLatin1Char('[')) + 1).chopped(1);
            if (inodes.contains(inode)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

int freeLoopbackPort()
{
    // Port 0 lets the system choose. Once the server is closed nothing reserves the port, which is
    // why startAttempt() must cope with losing it. A result of 0 means that no port was found.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const int port = server.serverPort();
    server.close();
    return port;
}

const TestCertificates &TestCertificates::get()
{
    // Declared before the certificates so that the folder exists when they are made; it lasts
    // until the program ends. If openssl fails, the exception leaves certs uninitialised and the
    // next call tries again.
    static QTemporaryDir dir;
    static TestCertificates certs = []() {
        const QString d = dir.path();
        // The broker drops root rights and must still read its files.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                     QFileDevice::ExeGroup);
        // With -nodes the keys are written unencrypted, so the broker can load its key without a
        // passphrase.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        runOpenssl(QStringList{"req", "-x509"} + ec +
                       QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "3", "-subj", "/CN=Orvento Test CA"},
                   d);
        // This second authority signs nothing for the broker, so a client that trusts only it
        // can't verify the server certificate.
        runOpenssl(QStringList{"req", "-x509"} + ec +
                       QStringList{"-keyout", "other.key", "-out", "other.crt", "-days", "3", "-subj",
                                   "/CN=Orvento Other CA"},
                   d);
        runOpenssl(QStringList{"req"} + ec +
                       QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
                   d);
        writePeerFile(d + "/server.ext", "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                     "extendedKeyUsage=serverAuth\n");
        runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                    "-out", "server.crt", "-days", "3", "-extfile", "server.ext"},
                   d);
        // The two authorities' private keys are left out, because the broker is never given them.
        for (const char *name : {"ca.crt", "other.crt", "server.crt", "server.key"}) {
            QFile::setPermissions(d + "/" + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadOther | QFileDevice::ReadGroup);
        }
        return TestCertificates{d + "/ca.crt", d + "/server.crt", d + "/server.key", d + "/other.crt"};
    }();
    return certs;
}

bool MosquittoBroker::available() { return QFileInfo::exists(mosquittoPath); }

MosquittoBroker::MosquittoBroker(Mode mode) : mode_(mode) {}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::isRunning() const { return process_ && process_->state() == QProcess::Running; }

bool MosquittoBroker::start()
{
    // A running broker is left as it is, so changed settings take effect only after stop() and a
    // new start.
    if (isRunning()) {
        return true;
    }
    return startAttempt(1);
}

bool MosquittoBroker::startAttempt(int attempt)
{
    // A port of our own choosing may be taken by another test meanwhile;
    // then the broker tries again on a new one. A given port stays.
    const bool choosePort = port_ == 0;
    // port_ is filled in here and kept, so a later start() finds it set and treats it as a given
    // port.
    if (choosePort) {
        port_ = freeLoopbackPort();
    }
    QByteArray conf;
    conf += "per_listener_settings false\n";
    conf += "allow_anonymous true\n";
    conf += "persistence false\n";
    conf += "log_dest stdout\n";
    conf += "log_type error\nlog_type warning\nlog_type notice\n";
    conf += "max_keepalive 65535\n";
    if (tcpNoDelay_) {
        conf += "set_tcp_nodelay true\n";
    }
    conf += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
    if (mode_ == Mode::tls) {
        const auto &certs = TestCertificates::get();
        conf += "cafile " + certs.caFile.toUtf8() + "\n";
        conf += "certfile " + certs.certFile.toUtf8() + "\n";
        conf += "keyfile " + certs.keyFile.toUtf8() + "\n";
        // Clients need no certificate of their own; TLS proves only the broker's identity here.
        conf += "require_certificate false\n";
    }
    const QString confPath = dir_.path() + "/mosquitto.conf";
    writePeerFile(confPath, conf);

    process_ = startPeer(mosquittoPath, {QStringLiteral("-c"), confPath}, output_);
    // Without a process there is no port conflict to get around, so this fails at once without
    // another attempt.
    if (!process_) {
        return false;
    }
    // Ready when this broker listens on the port. A probe that merely gets
    // a connection may reach another test's server that took the port
    // between freeLoopbackPort() and the broker's bind.
    const qint64 pid = process_->processId();
    const bool ready = waitForPeer(process_, 10000, 5000, output_,
                                   [this, pid]() { return processListensOn(pid, port_); });
    // Only a port conflict on a self-chosen port is worth repeating, and at most three attempts
    // are made. Resetting port_ to 0 makes the next attempt choose afresh; without it the same
    // port would be taken as given.
    if (!ready && choosePort && attempt < 3 && output_.contains(QStringLiteral("in use"))) {
        port_ = 0;
        return startAttempt(attempt + 1);
    }
    return ready;
}

void MosquittoBroker::stop()
{
    stopPeer(process_, 5000, output_);
}

} // namespace orvento::test
