#pragma once

#include "core/async/task.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"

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
    auto outcome = startTask(std::move(task));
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
