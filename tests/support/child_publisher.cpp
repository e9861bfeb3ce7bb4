/*
 * Forks a sender that publishes once and turns the way it ended into a status. The child never
 * returns from sendAndExit(); the parent goes on at once and polls finished(), which reaps the
 * child and keeps its status. Exit codes 2 to 5 tell which step of the sender failed.
 */
#include "support/child_publisher.h"

#include <mosquitto.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace orvento::test {
namespace {

// The sender's whole life; runs in the child only, so it ends with _exit
// (no exit handlers, no leak check of the parent's heap).
[[noreturn]] void sendAndExit(const QByteArray &host, int port, const QByteArray &topic,
                              const std::function<QByteArray()> &payload)
{
    // Built before connecting, so a slow payload takes nothing from the keep-alive time.
    const QByteArray bytes = payload();
    mosquitto_lib_init();
    mosquitto *m = mosquitto_new(nullptr, true, nullptr);
    if (!m) {
        _exit(2);
    }
    // Long enough that the broker keeps the sender while it writes.
    if (mosquitto_connect(m, host.constData(), port, 600) != MOSQ_ERR_SUCCESS) {
        _exit(3);
    }
    // Static because a lambda used as a C callback cannot capture. It needs no lock:
    // mosquitto_loop() runs the callback in this same thread.
    static bool acknowledged = false;
    mosquitto_publish_callback_set(m, [](mosquitto *, void *, int) { acknowledged = true; });
    if (mosquitto_publish(m, nullptr, topic.constData(), static_cast<int>(bytes.size()), bytes.constData(), 1,
                          false) != MOSQ_ERR_SUCCESS) {
        _exit(4);
    }
    // A successful publish call does not yet mean that the broker has the message, so the network
    // loop turns until the acknowledgement arrives.
    while (!acknowledged) {
        if (mosquitto_loop(m, 1000, 1) != MOSQ_ERR_SUCCESS) {
            _exit(5);
        }
    }
    mosquitto_disconnect(m);
    _exit(0);
}

} // namespace

ChildPublisher::ChildPublisher(const QString &host, int port, const QString &topic,
                               const std::function<QByteArray()> &payload)
{
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray topicBytes = topic.toUtf8();
    pid_ = ::fork();
    if (pid_ == 0) {
        sendAndExit(hostBytes, port, topicBytes, payload);
    }
}

ChildPublisher::~ChildPublisher()
{
    // finished() first reaps a child that has already ended, so the signal cannot hit a stranger
    // that got the same process id.
    if (pid_ > 0 && !finished()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildPublisher::finished()
{
    // After a failed fork pid_ is -1, and waitpid(-1) would reap any other child of the tests.
    if (finished_ || pid_ <= 0) {
        return finished_;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        finished_ = true;
        // A signal is counted from 128 as in a shell, so SIGKILL (9) gives 137 and stays apart
        // from the sender's own codes.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return finished_;
}

} // namespace orvento::test
