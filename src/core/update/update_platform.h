#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvento {

// The update helper could not be started.
class ProcessStartError : public OrventoError {
public:
    using OrventoError::OrventoError;
};

// A started update helper. The handlers are called on the UI thread, from
// the event loop, never inside start.
class HelperProcess {
public:
    virtual ~HelperProcess() = default;

    virtual qint64 processId() const = 0;
    virtual void closeStandardInput() = 0;
    virtual void kill() = 0;

    std::function<void(const QByteArray &piece)> onStandardOutput;
    std::function<void(const QByteArray &piece)> onStandardError;
    std::function<void(int exitCode)> onEnded;
};

// What the hand-over of an update needs of the operating system.
class UpdatePlatform {
public:
    virtual ~UpdatePlatform() = default;

    // The running program, links resolved.
    virtual QString executablePath() const = 0;
    virtual qint64 processId() const = 0;
    // Starts program directly (no shell) with the arguments as a list, the
    // working folder, the inherited environment and connected standard
    // streams, in a session of its own so that it outlives this process.
    // ProcessStartError when it cannot be started.
    virtual std::unique_ptr<HelperProcess> startHelper(const QString &program, const QStringList &arguments,
                                                       const QString &workingDirectory) = 0;
    // Ends this process at once with the exit code; no destructors run.
    virtual void exitProcess(int code) = 0;

    // The real one of this machine.
    static UpdatePlatform &system();
};

} // namespace orvento
