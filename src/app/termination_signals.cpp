/*
 * Carries SIGTERM and SIGINT from signal context to the event loop. The handler writes a byte to
 * one end of a socket pair, a notifier watches the other end, and drain() empties it and runs the
 * callback. The pair and the previous handlers are process-wide, since a signal handler gets no
 * object to work on.
 */
#include "app/termination_signals.h"

#include "core/diagnostics/client_log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvento {
namespace {

// A value of -1 means that no instance is active; the constructor uses it to detect a second one.
int signalPipe[2] = {-1, -1};
struct sigaction previousTerm {};
struct sigaction previousInt {};

extern "C" void onTerminationSignal(int)
{
    // The handler may interrupt code that is about to read errno, so write() must not leave its
    // own value there.
    const int saved = errno;
    const char byte = 1;
    // Only async-signal-safe work here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // A second instance stays inactive: it has no notifier, so its destructor leaves the first
    // one's handlers and sockets alone.
    if (signalPipe[0] >= 0) {
        ClientLog::instance().warn(QStringLiteral("Signalbehandlung ist bereits eingerichtet"));
        return;
    }
    // Non-blocking on both ends: the handler can't hang on a full buffer, and the read loop in
    // drain() ends once the buffer is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        ClientLog::instance().warn(QStringLiteral("Signalbehandlung nicht möglich: ") +
                                   QString::fromLocal8Bit(std::strerror(errno)));
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    // The pair and its notifier exist before the handlers are installed, so the first signal
    // already has somewhere to go.
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this]() { drain(); });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls that support it resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_) {
        return;
    }
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    // The old handlers are back by now, so nothing writes to the pair any more, and the notifier
    // goes before its descriptor is closed.
    delete notifier_;
    notifier_ = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignals::drain()
{
    char buffer[64];
    // Empties the socket, as leftover bytes would fire the notifier again. Three signals before
    // this runs lead to one callback, not three.
    while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    if (onSignal_) {
        onSignal_();
    }
}

} // namespace orvento
