/*
 * Starts a companion program on Windows unless the process list already shows it, and implements
 * the process access this needs over QProcess. launchDalvoDashboard picks the program, asks
 * detail::isRunning, which reads the output of tasklist through runForOutput, and then starts it
 * detached. Waiting for a child is done in waitForEnd, which turns signals and a timer into one
 * awaitable result. Failures travel as exceptions up to launchDalvoDashboard, which turns ordinary
 * ones into a text for its caller.
 */
#include "core/platform/process_launcher_io.h"

#include "core/async/post.h"
#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <QFileInfo>
#include <QProcess>

namespace orvento {

namespace {

const QString connectorFolder = QStringLiteral("\\dalvo_connector_app\\");
// Kept without ".exe", because the name serves both to build the path and to search the process
// list; each use adds the extension itself where it needs it.
const QString connectorImage = QStringLiteral("dalvo-connector-app");
const QString loyaltyProgram = QStringLiteral("C:\\ProgramData\\Lorvica Connector\\Lorvica Connector.exe");
const QString loyaltyImage = QStringLiteral("Lorvica Connector");

} // namespace

ProcessIo &ProcessIo::system()
{
    // Created on the first call with the default run limit and scheduler, then shared by later
    // callers.
    static QtProcessIo io;
    return io;
}

QString QtProcessIo::environmentVariable(const QString &name) const { return qEnvironmentVariable(name.toUtf8().constData()); }

bool QtProcessIo::fileExists(const QString &path) const
{
    // A directory gives false even when it exists, since isFile must hold as well.
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}

namespace {

// Waits until the process has ended (or failed to start), at most limit.
// Fails with the process's error text when it could not be started, and with
// a time-out error when the limit ran out.
//
// The waiting task resumes from the event loop, never inside a signal of the
// process or the timer: its caller destroys both as soon as it resumes, and
// Qt still uses the sender after the handler returned.
Task<void> waitForEnd(QProcess &process, Scheduler &scheduler, std::chrono::milliseconds limit)
{
    // A start can fail before the handlers below are connected. That signal would be missed and
    // the wait would last until the limit, so the state is checked first.
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        throw OrventoError(process.errorString());
    }
    auto done = std::make_shared<Completer<void>>();
    // The handlers hold the completer weakly. Once this coroutine has ended, a late signal or an
    // already posted settlement finds nothing to lock and does nothing.
    std::weak_ptr<Completer<void>> weak = done;
    auto settle = [weak](std::exception_ptr failure) {
        post([weak, failure]() {
            if (auto d = weak.lock()) {
                if (failure) {
                    d->completeError(failure);
                } else {
                    d->complete();
                }
            }
        });
    };
    QObject::connect(&process, &QProcess::finished, &process, [settle]() { settle(nullptr); });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [settle, &process](QProcess::ProcessError error) {
        // Only a failed start is settled here, because no finished signal follows it. After a
        // crash QProcess also emits finished, which settles the wait normally; runForOutput tells
        // the two apart by the exit status.
        if (error == QProcess::FailedToStart) {
            settle(std::make_exception_ptr(OrventoError(process.errorString())));
        }
    });
    Timer timer = scheduler.singleShot(limit, [settle, program = process.program()]() {
        settle(std::make_exception_ptr(TimeoutError(program + QStringLiteral(" hat nicht rechtzeitig geantwortet"))));
    });
    auto future = done->future();
    co_await future;
}

} // namespace

Task<QByteArray> QtProcessIo::runForOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With the null device as input, a program that reads standard input meets its end at once
    // instead of waiting. Its error output is dropped and cannot mix into the result.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block, and the clean-up below has to wait.
    std::exception_ptr failure;
    try {
        auto end = waitForEnd(process, scheduler_, runLimit_);
        co_await std::move(end);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // True after a time-out, when the program still runs. A program that never started has
        // nothing to kill. Whatever happens while reaping, the caller gets the first failure.
        if (process.state() != QProcess::NotRunning) {
            // Reap it here, so that the destructor has nothing left to wait for.
            process.kill();
            try {
                auto reaped = waitForEnd(process, scheduler_, std::chrono::milliseconds(2000));
                co_await std::move(reaped);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    // Only a crash counts as a failure here. A program that ends by itself with a non-zero exit
    // code still has its output returned.
    if (process.exitStatus() != QProcess::NormalExit) {
        throw OrventoError(process.errorString());
    }
    co_return process.readAllStandardOutput();
}

Task<void> QtProcessIo::startDetached(const QString &program, const QStringList &arguments,
                                      const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The detached process is independent of the local QProcess, which may therefore be destroyed
    // when this returns. Nothing is awaited; a failure to start is known at once.
    if (!process.startDetached()) {
        const QString text = process.errorString();
        throw OrventoError(text.isEmpty() ? program + QStringLiteral(" konnte nicht gestartet werden") : text);
    }
    co_return;
}

namespace detail {

Task<bool> isRunning(ProcessIo &io, QString name)
{
    QByteArray output;
    try {
        auto listing = io.runForOutput(QStringLiteral("tasklist"), {QStringLiteral("/FI"),
                                                                    QStringLiteral("IMAGENAME eq ") + name +
                                                                        QStringLiteral(".exe"),
                                                                    QStringLiteral("/NH")});
        output = co_await std::move(listing);
    } catch (const std::exception &) {
        co_return false;
    }
    // The output is searched because tasklist answers with a message line when its filter matches
    // nothing, so getting output proves nothing by itself. Both sides are lowered, so case does
    // not matter.
    co_return QString::fromLocal8Bit(output).toLower().contains(name.toLower());
}

QString workingDirectoryOf(const QString &path)
{
    const auto slash = path.lastIndexOf(QLatin1Char('\\'));
    // For the fixed loyalty path this gives "C:\ProgramData\Lorvica Connector". An empty result
    // makes startDetached keep the current directory.
    return slash > 0 ? path.left(slash) : QString();
}

} // namespace detail

Task<std::optional<QString>> launchDalvoDashboard(ProcessIo &io)
{
    // Program and image must change together, otherwise the process list would be searched for a
    // different program than the one started.
    QString program = loyaltyProgram;
    QString image = loyaltyImage;
    // Without LOCALAPPDATA the connector's path would start at the drive
    // root; it is not looked for there.
    const QString localAppData = io.environmentVariable(QStringLiteral("LOCALAPPDATA"));
    if (!localAppData.isEmpty()) {
        const QString connector = localAppData + connectorFolder + connectorImage + QStringLiteral(".exe");
        if (io.fileExists(connector)) {
            program = connector;
            image = connectorImage;
        }
    }

    QString failure;
    try {
        // Asked before the file check below, so a program that already runs counts as success even
        // if its file cannot be found. An unreadable process list counts as not running, and the
        // start is attempted.
        auto running = detail::isRunning(io, image);
        if (co_await std::move(running)) {
            co_return std::nullopt;
        }
        if (!io.fileExists(program)) {
            co_return QStringLiteral("Dalvo Connector wurde nicht gefunden: ") + program;
        }
        auto start = io.startDetached(program, {}, detail::workingDirectoryOf(program));
        co_await std::move(start);
        co_return std::nullopt;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    ClientLog::instance().error(QStringLiteral("Dalvo Dashboard: ") + failure);
    co_return QStringLiteral("Dalvo Dashboard konnte nicht geoeffnet werden: ") + failure;
}

} // namespace orvento
