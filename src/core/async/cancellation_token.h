#pragma once

#include "core/async/subscription.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvento {

// A cancellation shared between whoever runs a piece of work and whoever may
// call it off. Copies share one state: cancelling any copy cancels them all.
// The first reason given is kept; later cancels change nothing. Subscribers
// are told once, on the UI thread, inside cancel().
class CancellationToken {
public:
    CancellationToken();

    // Cancels with a reason text (German, may be shown to the user).
    void cancel(const QString &reason = QStringLiteral("Vorgang abgebrochen."));
    bool isCancelled() const;
    // The reason of the first cancel; none while not cancelled.
    std::optional<QString> reason() const;

    // fn(reason) runs when the token is cancelled; at once when it already
    // is. Cancelling the subscription (or dropping it) stops that.
    [[nodiscard]] Subscription onCancel(std::function<void(const QString &reason)> fn) const;

    // Raises CancelledError with the reason when cancelled.
    void throwIfCancelled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace orvento
