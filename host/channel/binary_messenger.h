#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QObject;
class QThread;

namespace orvento::channel {

namespace detail {
struct ReplySlot;
struct Relay;
struct MessengerCore;
} // namespace detail

// The handle that answers one message. Move-only; it may travel to another
// thread and back, but it answers only on the messenger's thread. Answering
// twice, or on another thread, is a programming error and throws
// std::logic_error. Released without an answer (on any thread), it tells the
// sender on the messenger's thread that no answer will come.
class BinaryReply {
public:
    BinaryReply() = default;
    BinaryReply(const BinaryReply &) = delete;
    BinaryReply &operator=(const BinaryReply &) = delete;
    BinaryReply(BinaryReply &&other) noexcept;
    BinaryReply &operator=(BinaryReply &&other) noexcept;
    ~BinaryReply();

    // True while it still holds a message that waits for its answer.
    bool isPending() const { return static_cast<bool>(slot_); }
    void send(QByteArray reply);

private:
    friend class BinaryMessenger;
    BinaryReply(std::shared_ptr<detail::ReplySlot> slot, std::shared_ptr<detail::Relay> relay, QThread *thread);
    void release() noexcept;

    std::shared_ptr<detail::ReplySlot> slot_;
    std::shared_ptr<detail::Relay> relay_;
    QThread *thread_ = nullptr;
};

// Carries byte messages between the two deliverables inside one process.
// It belongs to the thread that creates it; handlers run there, and send()
// is called there. A message is always handed to its handler later, through
// that thread's event loop, never inside send(); answers come back the same
// way.
class BinaryMessenger {
public:
    using Handler = std::function<void(const QByteArray &message, BinaryReply reply)>;

    BinaryMessenger();
    BinaryMessenger(const BinaryMessenger &) = delete;
    BinaryMessenger &operator=(const BinaryMessenger &) = delete;
    // Messages not yet delivered are dropped; their senders fail with
    // NoReplyException through the event loop.
    ~BinaryMessenger();

    // Replaces the channel's handler; an empty handler removes it. A channel
    // without handler answers every message with the empty reply.
    void setMessageHandler(const QString &channel, Handler handler);
    void removeMessageHandler(const QString &channel) { setMessageHandler(channel, nullptr); }
    bool hasMessageHandler(const QString &channel) const;

    // The answer's bytes (empty for the empty reply). Fails with
    // NoReplyException when the handle is released unanswered. The task
    // does not refer to the messenger once send() has returned.
    QCoro::Task<QByteArray> send(const QString &channel, QByteArray message);

    QThread *thread() const { return thread_; }

private:
    void requireThread(const char *operation) const;

    QThread *thread_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<detail::Relay> relay_;
    std::shared_ptr<detail::MessengerCore> core_;
};

// Deliveries the library has queued on some event loop and not yet run (for
// tests that run the loop until nothing is left).
int pendingDeliveries();

} // namespace orvento::channel
