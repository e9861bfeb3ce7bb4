#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace orvento::test {

// A private session bus: a dbus-daemon of its own on a socket in a temporary
// folder, ended when the object goes.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Whether the daemon runs and told its address.
    bool isRunning() const { return !address_.isEmpty(); }
    // The address, as DBUS_SESSION_BUS_ADDRESS takes it.
    const QString &address() const { return address_; }
    // A new connection to the bus under a name of its own.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    std::vector<QString> connections_;
};

// The desktop's screen saver as far as keep-awake asks it: Inhibit gives a
// cookie and notes it, UnInhibit takes it back.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Registers the service and its object on the connection.
    explicit FakeScreenSaver(QDBusConnection connection);
    ~FakeScreenSaver() override;

    bool isRegistered() const { return registered_; }
    // Cookies handed out and not given back.
    const std::vector<uint> &held() const { return held_; }
    int inhibits() const { return inhibits_; }
    int uninhibits() const { return uninhibits_; }
    QString lastApplication() const { return lastApplication_; }

public slots:
    uint Inhibit(const QString &application, const QString &reason);
    void UnInhibit(uint cookie);

private:
    QDBusConnection connection_;
    bool registered_ = false;
    std::vector<uint> held_;
    uint next_ = 41;
    int inhibits_ = 0;
    int uninhibits_ = 0;
    QString lastApplication_;
};

} // namespace orvento::test
