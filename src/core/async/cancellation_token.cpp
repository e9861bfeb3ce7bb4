/*
 * Holds one optional reason and a map of numbered listeners behind a shared pointer. While no
 * reason is set, onCancel() stores listeners; cancel() sets the reason, then takes each one out of
 * the map and runs it.
 */
#include "core/async/cancellation_token.h"

#include "core/errors.h"

#include <map>
#include <vector>

namespace orvento {

struct CancellationToken::State {
    std::optional<QString> reason;
    std::map<int, std::function<void(const QString &)>> listeners;
    int nextId = 0;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel(const QString &reason)
{
    if (state_->reason) {
        return;
    }
    // Set before any listener runs, so a nested cancel() returns early and an onCancel() made from
    // a listener calls its function directly.
    state_->reason = reason;
    // A listener may cancel other subscriptions (or its own) while the
    // others are told; each one is looked up again before it runs.
    std::vector<int> ids;
    ids.reserve(state_->listeners.size());
    for (const auto &[id, fn] : state_->listeners) {
        ids.push_back(id);
    }
    // A listener may destroy the last token; this reference keeps the state alive until the loop
    // ends.
    auto keep = state_;
    for (int id : ids) {
        auto it = keep->listeners.find(id);
        if (it == keep->listeners.end()) {
            continue;
        }
        // Moved out and erased first, so a listener that cancels its own subscription does not
        // destroy the function being run.
        auto fn = std::move(it->second);
        keep->listeners.erase(it);
        fn(*keep->reason);
    }
}

bool CancellationToken::isCancelled() const { return state_->reason.has_value(); }

std::optional<QString> CancellationToken::reason() const { return state_->reason; }

Subscription CancellationToken::onCancel(std::function<void(const QString &reason)> fn) const
{
    if (state_->reason) {
        fn(*state_->reason);
        return Subscription();
    }
    const int id = state_->nextId++;
    state_->listeners.emplace(id, std::move(fn));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id]() {
        if (auto state = weak.lock()) {
            state->listeners.erase(id);
        }
    });
}

void CancellationToken::throwIfCancelled() const
{
    if (state_->reason) {
        throw CancelledError(*state_->reason);
    }
}

} // namespace orvento
