#include "channel/binary_messenger.h"

#include "channel/channel_errors.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <coroutine>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvento::channel {

namespace {

std::atomic<int> deliveries{0};

// Counts a queued delivery from the moment it is queued until its function
// object is gone (run or dropped with its target).
struct DeliveryMark {
    DeliveryMark() { ++deliveries; }
    ~DeliveryMark() { --deliveries; }
    DeliveryMark(const DeliveryMark &) = delete;
    DeliveryMark &operator=(const DeliveryMark &) = delete;
};

template <typename Fn>
auto counted(Fn fn)
{
    return [mark = std::make_shared<DeliveryMark>(), fn = std::move(fn)]() mutable { fn(); };
}

} // namespace

namespace detail {

// The sender's side of one message. Touched only on the messenger's thread;
// other threads only hold references to it.
struct ReplySlot {
    bool done = false;
    std::optional<QByteArray> reply; // none: no answer will come
    std::coroutine_handle<> waiter;

    void finish(std::optional<QByteArray> answer)
    {
        if (done) {
            return;
        }
        done = true;
        reply = std::move(answer);
        if (auto handle = std::exchange(waiter, {})) {
            handle.resume();
        }
    }
};

// The way back to the messenger's thread from any thread. The target is
// cleared (under the lock) before the messenger's context object goes.
struct Relay {
    std::mutex mutex;
    QObject *target = nullptr;

    template <typename Fn>
    bool post(Fn fn)
    {
        std::lock_guard lock(mutex);
        if (!target) {
            return false;
        }
        QMetaObject::invokeMethod(target, counted(std::move(fn)), Qt::QueuedConnection);
        return true;
    }
};

struct MessengerCore {
    std::map<QString, std::shared_ptr<const BinaryMessenger::Handler>> handlers;
    std::vector<std::weak_ptr<ReplySlot>> waiting;
};

} // namespace detail

namespace {

struct ReplyAwaiter {
    std::shared_ptr<detail::ReplySlot> slot;

    ReplyAwaiter(std::shared_ptr<detail::ReplySlot> s) : slot(std::move(s)) {}
    ReplyAwaiter(ReplyAwaiter &&other) noexcept : slot(std::move(other.slot)) {}
    ReplyAwaiter &operator=(ReplyAwaiter &&) = delete;
    // A frame destroyed while it waits must not be resumed later.
    ~ReplyAwaiter()
    {
        if (slot) {
            slot->waiter = {};
        }
    }

    bool await_ready() const noexcept { return slot->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { slot->waiter = handle; }
    std::optional<QByteArray> await_resume() { return std::move(slot->reply); }
};

QCoro::Task<QByteArray> awaitReply(std::shared_ptr<detail::ReplySlot> slot, QString channel)
{
    std::optional<QByteArray> reply = co_await ReplyAwaiter(std::move(slot));
    if (!reply) {
        throw NoReplyException(QStringLiteral("Keine Antwort auf Kanal ") + channel);
    }
    co_return std::move(*reply);
}

} // namespace

// ---- BinaryReply ----

BinaryReply::BinaryReply(std::shared_ptr<detail::ReplySlot> slot, std::shared_ptr<detail::Relay> relay, QThread *thread)
    : slot_(std::move(slot)), relay_(std::move(relay)), thread_(thread)
{
}

BinaryReply::BinaryReply(BinaryReply &&other) noexcept
    : slot_(std::move(other.slot_)), relay_(std::move(other.relay_)), thread_(other.thread_)
{
}

BinaryReply &BinaryReply::operator=(BinaryReply &&other) noexcept
{
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
        relay_ = std::move(other.relay_);
        thread_ = other.thread_;
    }
    return *this;
}

BinaryReply::~BinaryReply() { release(); }

void BinaryReply::release() noexcept
{
    auto slot = std::move(slot_);
    auto relay = std::move(relay_);
    if (!slot) {
        return;
    }
    // May run on any thread: the sender learns it on its own thread. When
    // the messenger is gone it has failed the sender already.
    try {
        relay->post([slot]() { slot->finish(std::nullopt); });
    } catch (...) {
        // Only an exhausted allocator gets here; nothing can be done about it
        // in a destructor, and the messenger fails its waiting senders when
        // it goes.
    }
}

void BinaryReply::send(QByteArray reply)
{
    if (!slot_) {
        throw std::logic_error("BinaryReply: die Nachricht ist schon beantwortet");
    }
    if (QThread::currentThread() != thread_) {
        throw std::logic_error("BinaryReply: Antwort nur auf dem Thread des Messengers");
    }
    auto slot = std::move(slot_);
    auto relay = std::move(relay_);
    relay->post([slot, reply = std::move(reply)]() mutable { slot->finish(std::move(reply)); });
}

// ---- BinaryMessenger ----

BinaryMessenger::BinaryMessenger()
    : thread_(QThread::currentThread()), context_(std::make_unique<QObject>()),
      relay_(std::make_shared<detail::Relay>()), core_(std::make_shared<detail::MessengerCore>())
{
    relay_->target = context_.get();
}

BinaryMessenger::~BinaryMessenger()
{
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    // Drops the deliveries and answers still queued for this messenger.
    context_.reset();
    // Whoever still waits learns through the event loop that no answer comes.
    for (const auto &weak : core_->waiting) {
        auto slot = weak.lock();
        if (slot && !slot->done) {
            QTimer::singleShot(0, counted([slot]() { slot->finish(std::nullopt); }));
        }
    }
}

void BinaryMessenger::requireThread(const char *operation) const
{
    if (QThread::currentThread() != thread_) {
        throw std::logic_error(std::string("BinaryMessenger::") + operation + ": nur auf dem Thread des Messengers");
    }
}

void BinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    requireThread("setMessageHandler");
    if (handler) {
        core_->handlers[channel] = std::make_shared<const Handler>(std::move(handler));
    } else {
        core_->handlers.erase(channel);
    }
}

bool BinaryMessenger::hasMessageHandler(const QString &channel) const { return core_->handlers.contains(channel); }

QCoro::Task<QByteArray> BinaryMessenger::send(const QString &channel, QByteArray message)
{
    requireThread("send");
    auto slot = std::make_shared<detail::ReplySlot>();
    std::erase_if(core_->waiting, [](const std::weak_ptr<detail::ReplySlot> &w) {
        auto s = w.lock();
        return !s || s->done;
    });
    core_->waiting.push_back(slot);

    std::weak_ptr<detail::MessengerCore> weakCore = core_;
    relay_->post([weakCore, relay = relay_, thread = thread_, slot, channel, message = std::move(message)]() {
        auto core = weakCore.lock();
        if (!core) {
            slot->finish(std::nullopt);
            return;
        }
        const auto it = core->handlers.find(channel);
        if (it == core->handlers.end()) {
            slot->finish(QByteArray());
            return;
        }
        // A handler that removes itself while it runs stays alive to the end.
        const auto handler = it->second;
        try {
            (*handler)(message, BinaryReply(slot, relay, thread));
        } catch (...) {
            // The handle went with the failed handler, so the sender is told
            // that no answer comes; the failure itself must not reach the
            // event loop.
        }
    });
    return awaitReply(std::move(slot), channel);
}

int pendingDeliveries() { return deliveries.load(); }

} // namespace orvento::channel
