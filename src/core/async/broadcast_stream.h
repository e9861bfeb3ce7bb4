#pragma once

#include "core/async/completer.h"
#include "core/async/post.h"
#include "core/async/subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvento {

namespace detail {
void logListenerFailure(std::exception_ptr error);

template <typename T>
struct StreamCore {
    struct Listener {
        std::function<void(const T &)> fn;
        bool active = true;
    };
    std::vector<std::shared_ptr<Listener>> listeners;
};
} // namespace detail

// The listening side of a broadcast stream: any number of listeners; each
// event goes to the listeners subscribed when it was raised and still
// subscribed when it is delivered, through the event loop, in order.
template <typename T>
class Stream {
public:
    Stream() = default;
    explicit Stream(std::weak_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

    [[nodiscard]] Subscription listen(std::function<void(const T &)> fn) const
    {
        auto core = core_.lock();
        if (!core) {
            return {};
        }
        auto listener = std::make_shared<typename detail::StreamCore<T>::Listener>();
        listener->fn = std::move(fn);
        core->listeners.push_back(listener);
        std::weak_ptr<detail::StreamCore<T>> weakCore = core_;
        std::weak_ptr<typename detail::StreamCore<T>::Listener> weakListener = listener;
        // The stream owns its listeners; the subscription only points at
        // its own, so a listener may hold its subscription without a cycle.
        return Subscription([weakCore, weakListener]() {
            auto l = weakListener.lock();
            if (!l) {
                return;
            }
            l->active = false;
            if (auto c = weakCore.lock()) {
                std::erase(c->listeners, l);
            }
        });
    }

    // The next event raised from now on.
    Future<T> next() const
    {
        struct Pending {
            Completer<T> completer;
            Subscription subscription;
        };
        auto pending = std::make_shared<Pending>();
        auto future = pending->completer.future();
        pending->subscription = listen([pending](const T &event) mutable {
            if (!pending) {
                return;
            }
            auto keep = std::move(pending);
            keep->completer.complete(event);
            keep->subscription.cancel();
        });
        return future;
    }

private:
    std::weak_ptr<detail::StreamCore<T>> core_;
};

// The raising side; owns the stream. Events raised after the controller is
// gone are not delivered.
template <typename T>
class StreamController {
public:
    StreamController() = default;
    StreamController(const StreamController &) = delete;
    StreamController &operator=(const StreamController &) = delete;

    Stream<T> stream() const { return Stream<T>(core_); }
    bool hasListeners() const { return !core_->listeners.empty(); }

    void add(T event) const
    {
        if (core_->listeners.empty()) {
            return;
        }
        auto targets = core_->listeners;
        std::weak_ptr<detail::StreamCore<T>> weakCore = core_;
        post([weakCore, targets = std::move(targets), event = std::move(event)]() {
            if (weakCore.expired()) {
                return;
            }
            for (const auto &listener : targets) {
                if (!listener->active) {
                    continue;
                }
                try {
                    listener->fn(event);
                } catch (...) {
                    detail::logListenerFailure(std::current_exception());
                }
            }
        });
    }

private:
    std::shared_ptr<detail::StreamCore<T>> core_ = std::make_shared<detail::StreamCore<T>>();
};

} // namespace orvento
