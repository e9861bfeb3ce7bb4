#pragma once

#include "core/platform/process_launcher_io.h"

namespace orvento::test {

// A system without the companion program: no environment, no files, empty
// process output; a detached start does nothing.
class FailingProcesses final : public ProcessIo {
public:
    QString environmentVariable(const QString &) const override { return QString(); }
    bool fileExists(const QString &) const override { return false; }
    Task<QByteArray> runForOutput(const QString &, const QStringList &) override { co_return QByteArray(); }
    Task<void> startDetached(const QString &, const QStringList &, const QString &) override { co_return; }
};

} // namespace orvento::test
