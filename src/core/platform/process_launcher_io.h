#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace orvento {

// What the companion launcher needs of the operating system. Programs are
// always started directly with an argument list, never through a shell.
class ProcessIo {
public:
    virtual ~ProcessIo() = default;

    // The value of an environment variable; empty when it is not set.
    virtual QString environmentVariable(const QString &name) const = 0;
    // Whether the path names an existing file.
    virtual bool fileExists(const QString &path) const = 0;
    // Runs the program (the process list: "tasklist"), waits for it to end
    // and gives its standard output. Fails when it cannot be run or does not
    // end in time.
    virtual Task<QByteArray> runForOutput(const QString &program, const QStringList &arguments) = 0;
    // Starts the program detached: it outlives the display and its output is
    // not read. An empty working directory leaves the current one. Fails with
    // the system's text when the program cannot be started.
    virtual Task<void> startDetached(const QString &program, const QStringList &arguments,
                                     const QString &workingDirectory) = 0;

    // The real one, over QProcess.
    static ProcessIo &system();
};

// ProcessIo over QProcess and the file system. A path counts as existing only
// when it is absolute: a relative one would depend on the working directory.
class QtProcessIo final : public ProcessIo {
public:
    // How long a program run for its output may take before it is killed;
    // the limit runs on the scheduler.
    explicit QtProcessIo(std::chrono::milliseconds runLimit = std::chrono::milliseconds(10000),
                         Scheduler &scheduler = Scheduler::system())
        : runLimit_(runLimit), scheduler_(scheduler)
    {
    }

    QString environmentVariable(const QString &name) const override;
    bool fileExists(const QString &path) const override;
    Task<QByteArray> runForOutput(const QString &program, const QStringList &arguments) override;
    Task<void> startDetached(const QString &program, const QStringList &arguments,
                             const QString &workingDirectory) override;

private:
    std::chrono::milliseconds runLimit_;
    Scheduler &scheduler_;
};

// Starts the companion connector program (with its dashboard) or, where that
// is not installed, the loyalty connector program, unless it already runs.
// Gives none on success, or a German text describing the failure; it does
// not fail itself on an ordinary error.
Task<std::optional<QString>> launchDalvoDashboard(ProcessIo &io = ProcessIo::system());

namespace detail {
// Whether a process with the image name name + ".exe" runs, from the process
// list; false when the list cannot be had.
Task<bool> isRunning(ProcessIo &io, QString name);
// The folder part of a Windows path: everything before the last backslash,
// empty when there is no backslash after the first character.
QString workingDirectoryOf(const QString &path);
} // namespace detail

} // namespace orvento
