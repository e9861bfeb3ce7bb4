#pragma once

#include "core/update/update_platform.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

// The test programs that use this name the scripted update helper in
// ORVENTO_SCRIPTED_UPDATE_HELPER (see tests/CMakeLists.txt).
#ifndef ORVENTO_SCRIPTED_UPDATE_HELPER
#error "ORVENTO_SCRIPTED_UPDATE_HELPER names the scripted update helper"
#endif

namespace orvento::test {

// Plays the installed program for an update: its path (executable, set by
// the test), a fixed process id, the scripted helper started in the chosen
// mode (its first argument) in place of the program asked for, and the end
// of the process only recorded. The helpers it started are killed by their
// ids when it ends.
class ScriptedHelperPlatform final : public UpdatePlatform {
public:
    ScriptedHelperPlatform() = default;
    ScriptedHelperPlatform(const ScriptedHelperPlatform &) = delete;
    ScriptedHelperPlatform &operator=(const ScriptedHelperPlatform &) = delete;
    ~ScriptedHelperPlatform() override
    {
        for (qint64 pid : pids) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    QString executablePath() const override { return executable; }
    qint64 processId() const override { return 4242; }
    std::unique_ptr<HelperProcess> startHelper(const QString &program, const QStringList &arguments,
                                               const QString &workingDirectory) override
    {
        started.push_back(program);
        startedArguments = arguments;
        startedIn = workingDirectory;
        if (failStart) {
            throw ProcessStartError(QStringLiteral("Programm nicht gefunden"));
        }
        if (substitute) {
            return substitute();
        }
        auto process = UpdatePlatform::system().startHelper(QStringLiteral(ORVENTO_SCRIPTED_UPDATE_HELPER),
                                                            QStringList{mode} + arguments, workingDirectory);
        pids.push_back(process->processId());
        return process;
    }
    void exitProcess(int code) override { exitedWith = code; }

    QString executable;
    // What the scripted helper plays (see the helper's modes).
    QString mode = QStringLiteral("ready");
    // Every start fails as when the program is not there.
    bool failStart = false;
    // Gives the process in place of the scripted helper, when set.
    std::function<std::unique_ptr<HelperProcess>()> substitute;

    // The programs the update asked to start, in order; the arguments and
    // working folder of the last one.
    QStringList started;
    QStringList startedArguments;
    QString startedIn;
    std::vector<qint64> pids;
    std::optional<int> exitedWith;
};

} // namespace orvento::test
