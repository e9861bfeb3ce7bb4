#pragma once

#include "core/async/task.h"

#include <functional>
#include <memory>

namespace orvento {

// One running operation at a time: a call while one runs joins it and gets
// its outcome; a call after it finished starts a new one.
template <typename T = void>
class SingleFlight {
public:
    bool isRunning() const { return static_cast<bool>(state_->current); }

    Future<T> run(std::function<Task<T>()> operation)
    {
        if (state_->current) {
            return state_->current->future();
        }
        auto completer = std::make_shared<Completer<T>>();
        state_->current = completer;
        auto future = completer->future();
        drive(state_, std::move(operation));
        return future;
    }

    // The running operation's future, or an invalid one.
    Future<T> current() const { return state_->current ? state_->current->future() : Future<T>(); }

private:
    struct State {
        std::shared_ptr<Completer<T>> current;
    };

    static Task<void> drive(std::shared_ptr<State> state, std::function<Task<T>()> operation)
    {
        auto completer = state->current;
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            try {
                co_await operation();
            } catch (...) {
                error = std::current_exception();
            }
            // The flight is over before the joined callers resume, so a
            // caller that runs again from its continuation starts afresh.
            state->current.reset();
            if (error) {
                completer->completeError(error);
            } else {
                completer->complete();
            }
        } else {
            std::optional<T> value;
            try {
                value.emplace(co_await operation());
            } catch (...) {
                error = std::current_exception();
            }
            state->current.reset();
            if (error) {
                completer->completeError(error);
            } else {
                completer->complete(std::move(*value));
            }
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvento
