#pragma once

#include <QProcess>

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

} // namespace orvento::test
