/*
 * Queues functions on the application object's event loop and counts those that have not started.
 */
#include "core/async/post.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvento {
namespace {
int pending = 0;
}

void post(std::function<void()> fn)
{
    ++pending;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [fn = std::move(fn)]() {
            // Counted down first, so fn does not count itself.
            --pending;
            fn();
        },
        Qt::QueuedConnection);
}

int pendingPosts() { return pending; }

} // namespace orvento
