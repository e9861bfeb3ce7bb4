#pragma once

#include "core/async/post.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace orvento::test {

// Runs the real event loop until pred holds or the time is up; for tests
// against real sockets and processes.
inline bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return pred();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the real event loop until every function posted so far (and what
// those post in turn) has run. A task's end can come before the deliveries it
// raised: a stream hands each event to its listeners in a posted function, and
// processEvents may return between the two when its time slice is used up (a
// loaded machine). State that follows a stream is read after this.
inline bool runPosted(int timeoutMs = 5000)
{
    return waitUntil([]() { return orvento::pendingPosts() == 0; }, timeoutMs);
}

// Runs the real event loop for a while.
inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace orvento::test
