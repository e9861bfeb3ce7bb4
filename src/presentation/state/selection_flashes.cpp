#include "presentation/state/selection_flashes.h"

#include <set>

namespace orvento {

void SelectionFlashes::pulse(const std::vector<FlashKey> &keys)
{
    const std::set<FlashKey> set(keys.begin(), keys.end());
    if (set.empty()) {
        return;
    }
    const std::int64_t pulseGeneration = ++generation_;
    FlashMap next = state_.get();
    for (const auto &key : set) {
        next[key] = pulseGeneration;
    }
    state_.set(std::move(next));

    const std::uint64_t id = nextTimerId_++;
    timers_.emplace(id, scheduler_.singleShot(flashDuration, [this, id, set, pulseGeneration]() {
        // Only entries still carrying this pulse's generation go; a key
        // pulsed again since belongs to the later timer.
        FlashMap remaining = state_.get();
        for (const auto &key : set) {
            auto it = remaining.find(key);
            if (it != remaining.end() && it->second == pulseGeneration) {
                remaining.erase(it);
            }
        }
        state_.set(std::move(remaining));
        timers_.erase(id);
    }));
}

} // namespace orvento
