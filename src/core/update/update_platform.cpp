#include "core/update/update_platform.h"

#include "core/update/update_installer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <unistd.h>

namespace orvento {
namespace {

class QtHelperProcess final : public HelperProcess {
public:
    explicit QtHelperProcess(std::unique_ptr<QProcess> process) : process_(std::move(process))
    {
        QProcess *p = process_.get();
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, p]() {
            const QByteArray piece = p->readAllStandardOutput();
            if (onStandardOutput && !piece.isEmpty()) {
                onStandardOutput(piece);
            }
        });
        QObject::connect(p, &QProcess::readyReadStandardError, p, [this, p]() {
            const QByteArray piece = p->readAllStandardError();
            if (onStandardError && !piece.isEmpty()) {
                onStandardError(piece);
            }
        });
        QObject::connect(p, &QProcess::finished, p, [this](int code, QProcess::ExitStatus status) {
            if (onEnded) {
                onEnded(status == QProcess::CrashExit ? -1 : code);
            }
        });
    }
    ~QtHelperProcess() override
    {
        // Dropping the supervision does not end the helper: after "ready" it
        // must outlive the supervision (the display then ends at once, with
        // no destructors run). A helper that still runs is handed to the
        // application object, which removes its record once it has ended.
        if (process_) {
            process_->disconnect();
            if (process_->state() != QProcess::NotRunning && QCoreApplication::instance()) {
                QProcess *running = process_.release();
                running->setParent(QCoreApplication::instance());
                QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
            }
        }
    }

    qint64 processId() const override { return process_->processId(); }
    void closeStandardInput() override { process_->closeWriteChannel(); }
    void kill() override { process_->kill(); }

private:
    std::unique_ptr<QProcess> process_;
};

class LinuxUpdatePlatform final : public UpdatePlatform {
public:
    QString executablePath() const override { return UpdateInstaller::runningExecutablePath(); }
    qint64 processId() const override { return QCoreApplication::applicationPid(); }

    std::unique_ptr<HelperProcess> startHelper(const QString &program, const QStringList &arguments,
                                               const QString &workingDirectory) override
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setWorkingDirectory(workingDirectory);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        // Its own session: no terminal, no process group of the display.
        process->setChildProcessModifier([]() { ::setsid(); });
        process->start(QIODevice::ReadWrite);
        // Waits for the fork and exec only (no event loop runs here).
        if (!process->waitForStarted(10000)) {
            const QString message = process->errorString();
            process->kill();
            process->waitForFinished(1000);
            throw ProcessStartError(message);
        }
        return std::make_unique<QtHelperProcess>(std::move(process));
    }

    void exitProcess(int code) override { ::_exit(code); }
};

} // namespace

UpdatePlatform &UpdatePlatform::system()
{
    static LinuxUpdatePlatform platform;
    return platform;
}

} // namespace orvento
