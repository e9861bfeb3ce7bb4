#pragma once

#include "core/async/completer.h"
#include "core/async/task.h"
#include "core/errors.h"

#include "support/wait.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvento::test {

// The outcome of a task started by a test: filled in when it ends.
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<detail::ValueOf<T>> value;
    std::exception_ptr error;

    bool failed() const { return done && error; }
    QString errorMessage() const { return errorText(error); }
    template <typename E>
    std::optional<E> errorAs() const
    {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <typename T>
std::shared_ptr<TaskOutcome<T>> startTask(Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    spawn([](Task<T> t, std::shared_ptr<TaskOutcome<T>> o) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                o->value.emplace();
            } else {
                o->value.emplace(co_await t);
            }
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), outcome));
    return outcome;
}

// Runs the task against a real peer until it ends (or the time is up).
template <typename T>
std::shared_ptr<TaskOutcome<T>> runTask(Task<T> task, int timeoutMs = 5000)
{
    auto outcome = startTask(std::move(task));
    waitUntil([&]() { return outcome->done; }, timeoutMs);
    return outcome;
}

// Runs the task on the real event loop to its end and gives its value, or
// rethrows its failure; throws StateError when the time is up first.
template <typename T>
T resultOf(Task<T> task, int timeoutMs = 10000)
{
    auto outcome = startTask(std::move(task));
    if (!waitUntil([&]() { return outcome->done; }, timeoutMs)) {
        throw StateError(QStringLiteral("Zeit abgelaufen"));
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

// The task's outcome as a future, for tests that poll or await it.
template <typename T>
Future<T> track(Task<T> task)
{
    auto completer = std::make_shared<Completer<T>>();
    completeFrom(std::move(task), completer);
    return completer->future();
}

} // namespace orvento::test
