#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace orvento::test {

// A private CUPS scheduler: cupsd in the foreground as a child of the test,
// with a configuration of its own in a temporary folder (ServerRoot,
// RequestRoot, TempDir, CacheDir, StateDir, the logs and a ServerBin that
// links the system's daemon/cups-exec and holds the backends a test adds),
// listening only on a Unix socket in that folder, with browsing, sharing and
// DNS-SD off. Its queues are raw queues on a device the fixture names
// (file:///dev/null unless told otherwise). Spooled documents are kept, so a
// test can compare them. No system CUPS is needed or touched. Stopped by its
// process id.
class CupsDaemon {
public:
    struct Queue {
        QString name;
        QString info;
        bool stopped = false;
        bool accepting = true;
        bool isDefault = false;
        QString deviceUri = QStringLiteral("file:///dev/null");
    };

    // The usual set: "Kueche" idle and accepting, "Bar" stopped, "Theke" not
    // accepting jobs, "Pass" with the info "Pass vorne", "Buero" the default.
    static std::vector<Queue> standardQueues();

    explicit CupsDaemon(std::vector<Queue> queues = standardQueues());
    ~CupsDaemon();
    CupsDaemon(const CupsDaemon &) = delete;
    CupsDaemon &operator=(const CupsDaemon &) = delete;

    // Writes the configuration, starts cupsd and waits until it answers on
    // its socket. False (with its output and log in lastOutput()) when not.
    bool start();
    void stop();
    bool isRunning() const;
    qint64 processId() const;

    // The value for CUPS_SERVER.
    QString socketPath() const;
    QString requestRoot() const;
    QString serverBin() const;
    QString lastOutput() const;

    // An executable backend of ours in ServerBin's "backend" folder; a queue
    // uses it with the device URI name + ":/...".
    void addBackend(const QString &name, const QByteArray &script);

    // Runs one of the CUPS client programs (lpadmin, cupsdisable, cupsreject,
    // lp, ...) against this daemon; its exit code 0 gives true. The output
    // goes to *output when given.
    bool runClient(const QString &program, const QStringList &arguments, QString *output = nullptr) const;

    // The spooled document of a job (the first file of it), or none.
    std::optional<QByteArray> spooledDocument(int jobId) const;

    static bool available();

private:
    void writeConfiguration();

    std::vector<Queue> queues_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString output_;
    bool configured_ = false;
};

// The libcups client set-up of the test process for the duration of a test:
// CUPS_SERVER set to the daemon's socket (or anything a test names), HOME on
// a temporary folder, LPDEST and PRINTER cleared; restored on destruction.
class CupsClientEnvironment {
public:
    explicit CupsClientEnvironment(const QString &server);
    ~CupsClientEnvironment();
    CupsClientEnvironment(const CupsClientEnvironment &) = delete;
    CupsClientEnvironment &operator=(const CupsClientEnvironment &) = delete;

    QString home() const { return home_.path(); }
    // Writes HOME/.cups/lpoptions.
    void writeLpoptions(const QByteArray &content) const;

private:
    QTemporaryDir home_;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

} // namespace orvento::test
