#pragma once

#include "core/async/task.h"
#include "support/manual_scheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace orvento::test {

// Runs a task that needs only posted work (no real time) to its end and
// gives its value, or rethrows its failure.
template <typename T>
T runToEnd(Task<T> task)
{
    struct Outcome {
        std::optional<detail::ValueOf<T>> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    [](Task<T> t, std::shared_ptr<Outcome> out) -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                out->value.emplace();
            } else {
                out->value.emplace(co_await t);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    for (int i = 0; i < 1000 && !outcome->done; ++i) {
        drainPosted();
        QCoreApplication::processEvents();
    }
    if (!outcome->done) {
        ADD_FAILURE() << "task did not finish";
        throw std::runtime_error("task did not finish");
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

} // namespace orvento::test
