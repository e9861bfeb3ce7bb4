/*
 * Starts a dbus-daemon on a socket in a temporary folder and plays a screen saver service on a bus
 * connection. The address the daemon prints is read once at start, and later connections are
 * opened with it. The fake service registers itself on the connection it is given and keeps a list
 * of the cookies not yet returned.
 */
#include "support/session_bus.h"

#include "support/child_process.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace orvento::test {

PrivateSessionBus::PrivateSessionBus()
{
    if (!folder_.isValid()) {
        return;
    }
    const QString socket = folder_.filePath(QStringLiteral("bus"));
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays this QProcess's own child, so endChild() can end it;
    // --print-address=1 sends the address to standard output.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + socket});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) {
        return;
    }
    QDeadlineTimer deadline(5000);
    QByteArray line;
    while (!line.contains('\n') && !deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        daemon_.waitForReadyRead(100);
        line += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(line).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Qt holds named connections in a process-wide table, so they are dropped by name before their
    // daemon ends.
    for (const QString &name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    endChild(daemon_, 5000);
}

QDBusConnection PrivateSessionBus::connect(const QString &name)
{
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

FakeScreenSaver::FakeScreenSaver(QDBusConnection connection) : connection_(std::move(connection))
{
    registered_ = connection_.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
                  connection_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this,
                                             QDBusConnection::ExportAllSlots);
}

FakeScreenSaver::~FakeScreenSaver()
{
    if (registered_) {
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        connection_.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
}

uint FakeScreenSaver::Inhibit(const QString &application, const QString &)
{
    ++inhibits_;
    lastApplication_ = application;
    // next_ starts at 41, so the first call returns 42 and the second 43.
    held_.push_back(++next_);
    return next_;
}

void FakeScreenSaver::UnInhibit(uint cookie)
{
    ++uninhibits_;
    std::erase(held_, cookie);
}

} // namespace orvento::test
