#pragma once

#include "core/errors.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvento {

namespace detail {

struct Unit {};

template <typename T>
using ValueOf = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <typename T>
struct FutureState {
    std::optional<ValueOf<T>> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> callbacks;

    void finish()
    {
        done = true;
        auto resume = std::exchange(waiters, {});
        auto notify = std::exchange(callbacks, {});
        for (auto &fn : notify) {
            fn();
        }
        for (auto handle : resume) {
            handle.resume();
        }
    }
};

} // namespace detail

// The reading side of a Completer: may be awaited by any number of
// coroutines, before or after completion; each gets a copy of the value (or
// the stored failure rethrown).
template <typename T>
class Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    bool isValid() const { return static_cast<bool>(state_); }
    bool isDone() const { return state_ && state_->done; }
    bool hasError() const { return isDone() && state_->error; }

    // Called once the future completes (at once when it already has).
    void onDone(std::function<void()> fn) const
    {
        if (state_->done) {
            fn();
        } else {
            state_->callbacks.push_back(std::move(fn));
        }
    }

    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> handle) const { state_->waiters.push_back(handle); }
    decltype(auto) await_resume() const
    {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return T(*state_->value);
        }
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// Completes a Future once, with a value or a failure. Waiting coroutines are
// resumed inside complete(). A Completer dropped before it completed fails its
// future with a StateError, so nobody waits for ever.
template <typename T>
class Completer {
public:
    Completer() : state_(std::make_shared<detail::FutureState<T>>()) {}
    Completer(const Completer &) = delete;
    Completer &operator=(const Completer &) = delete;
    Completer(Completer &&) noexcept = default;
    Completer &operator=(Completer &&) noexcept = default;
    ~Completer()
    {
        if (state_ && !state_->done) {
            completeError(std::make_exception_ptr(StateError(QStringLiteral("Vorgang abgebrochen"))));
        }
    }

    Future<T> future() const { return Future<T>(state_); }
    bool isCompleted() const { return state_->done; }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value)
    {
        if (state_->done) {
            return;
        }
        state_->value.emplace(std::move(value));
        auto keep = state_;
        keep->finish();
    }

    template <typename U = T>
        requires std::is_void_v<U>
    void complete()
    {
        if (state_->done) {
            return;
        }
        state_->value.emplace();
        auto keep = state_;
        keep->finish();
    }

    void completeError(std::exception_ptr error)
    {
        if (state_->done) {
            return;
        }
        state_->error = std::move(error);
        auto keep = state_;
        keep->finish();
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

} // namespace orvento
