#pragma once

#include "core/config/client_config.h"
#include "data/models/auxiliary_records.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class AppScope;
class OrventoTransport;

// The workstation suggestions of one configuration: a small loader that owns
// its transport. It starts the transport, asks the server (unless it was
// dropped meanwhile: then the answer is an empty list), stops the transport
// and reports the outcome. Dropping it stops the transport too, without
// waiting: the stop keeps the transport alive until it ends.
class WorkstationSuggestionsLoader {
public:
    enum class State { loading, data, failure };

    // Starts loading at once; onChange runs (on the loop) when the outcome is there.
    WorkstationSuggestionsLoader(AppScope &scope, std::shared_ptr<const ClientConfig> key,
                                 std::function<void()> onChange);
    ~WorkstationSuggestionsLoader();
    WorkstationSuggestionsLoader(const WorkstationSuggestionsLoader &) = delete;
    WorkstationSuggestionsLoader &operator=(const WorkstationSuggestionsLoader &) = delete;

    const std::shared_ptr<const ClientConfig> &key() const { return key_; }
    State state() const { return shared_->state; }
    const std::vector<WorkstationSuggestion> &suggestions() const { return shared_->suggestions; }
    const QString &errorText() const { return shared_->error; }

    struct Shared {
        State state = State::loading;
        std::vector<WorkstationSuggestion> suggestions;
        QString error;
        bool dropped = false;
        std::function<void()> onChange;
        std::shared_ptr<OrventoTransport> transport;
    };

private:
    std::shared_ptr<const ClientConfig> key_;
    std::shared_ptr<Shared> shared_;
};

} // namespace orvento
