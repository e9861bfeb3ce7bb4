#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>

#include <sys/prctl.h>
#include <unistd.h>

namespace orvento::test {

// Ends a peer the tests started: SIGTERM to exactly this child's process id,
// then SIGKILL when it has not ended within its patience.
inline void endChild(QProcess &process, int patienceMs)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(patienceMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Starts a peer with its output and errors in one channel. It ends with the
// test process, even when that one crashes. None when it does not start;
// output then says why.
inline std::unique_ptr<QProcess> startPeer(const QString &program, const QStringList &arguments, QString &output)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent]() {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1); // the test process is already gone
        }
    });
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) {
        output = process->errorString();
        return nullptr;
    }
    return process;
}

// Ends the peer (see endChild) and adds what it wrote last to output.
inline void stopPeer(std::unique_ptr<QProcess> &process, int patienceMs, QString &output)
{
    if (!process) {
        return;
    }
    endChild(*process, patienceMs);
    output += QString::fromLocal8Bit(process->readAll());
    process.reset();
}

// Asks ready() while the peer runs until it holds or the time is up. A peer
// that ended or did not get ready is stopped, its output kept.
inline bool waitForPeer(std::unique_ptr<QProcess> &process, int timeoutMs, int patienceMs, QString &output,
                        const std::function<bool()> &ready)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && process->state() == QProcess::Running) {
        if (ready()) {
            return true;
        }
        QThread::msleep(20);
    }
    output = QString::fromLocal8Bit(process->readAll());
    stopPeer(process, patienceMs, output);
    return false;
}

// Writes a file a peer reads; throws when it cannot.
inline void writePeerFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error(("cannot write " + path).toStdString());
    }
    f.write(content);
}

} // namespace orvento::test
