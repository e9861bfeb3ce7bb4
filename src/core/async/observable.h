#pragma once

#include "core/async/subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvento {

// A value with listeners. set() tells every listener synchronously when the
// value changed (by ==); a listener added later sees only later changes.
template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &get() const { return value_; }

    void set(T value)
    {
        if constexpr (requires(const T &a, const T &b) { a == b; }) {
            if (value == value_) {
                return;
            }
        }
        value_ = std::move(value);
        notify();
    }

    // Tells the listeners without comparing (for values changed in place).
    void notify()
    {
        auto targets = core_->listeners;
        for (const auto &listener : targets) {
            if (listener->active) {
                listener->fn(value_);
            }
        }
    }

    [[nodiscard]] Subscription listen(std::function<void(const T &)> fn)
    {
        auto listener = std::make_shared<Listener>(Listener{std::move(fn), true});
        core_->listeners.push_back(listener);
        std::weak_ptr<Core> weak = core_;
        return Subscription([weak, listener]() {
            listener->active = false;
            if (auto core = weak.lock()) {
                std::erase(core->listeners, listener);
            }
        });
    }

private:
    struct Listener {
        std::function<void(const T &)> fn;
        bool active = true;
    };
    struct Core {
        std::vector<std::shared_ptr<Listener>> listeners;
    };

    T value_{};
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

} // namespace orvento
