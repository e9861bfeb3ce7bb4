#pragma once

#include "core/async/task.h"
#include "core/errors.h"
#include "data/models/command.h"
#include "domain/bon_store.h"
#include "domain/projections.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvento {

class OrventoApi;

// A failed user action; its message is the German text the board shows.
class CommandException : public OrventoError {
public:
    explicit CommandException(QString message, std::optional<QString> code = std::nullopt,
                              std::optional<CommandResult> result = std::nullopt, bool isConflict = false)
        : OrventoError(std::move(message)), code_(std::move(code)), result_(std::move(result)), isConflict_(isConflict)
    {
    }

    // The server's error code or the failed request's code.
    const std::optional<QString> &code() const { return code_; }
    // The reply that failed, when there was one.
    const std::optional<CommandResult> &result() const { return result_; }
    // True only for a sequence conflict.
    bool isConflict() const { return isConflict_; }

private:
    std::optional<QString> code_;
    std::optional<CommandResult> result_;
    bool isConflict_;
};

// The one way the display sends commands to the server. It refuses while a
// required update is pending and, on a cloud connection, while the board is
// not live; stamps the synchronized commands with the board's sequence; keys
// every command with one idempotency key that all its retries reuse; retries
// after time-outs; and turns every failure into a CommandException. A reply
// never changes the board by itself.
//
// The service may be destroyed while commands are under way: they then end
// with a StateError and touch nothing of it.
class CommandService {
public:
    struct Settings {
        // The configured workstation number.
        std::int64_t workstationId = 0;
        // The bon store's cursor, or none.
        std::function<std::optional<Cursor>()> currentCursor;
        // Requests a full resync without waiting for it.
        std::function<void(const QString &reason)> onResync;
        // 1 on a local connection, 0 on a cloud connection.
        int maxTimeoutRetries = 1;
        // Only on a cloud connection: whether the board is live and the
        // transport connected.
        std::function<bool()> liveGate;
    };

    CommandService(OrventoApi &api, Settings settings);
    ~CommandService();
    CommandService(const CommandService &) = delete;
    CommandService &operator=(const CommandService &) = delete;

    std::int64_t workstationId() const { return settings_.workstationId; }
    int maxTimeoutRetries() const { return settings_.maxTimeoutRetries; }
    bool hasLiveGate() const { return static_cast<bool>(settings_.liveGate); }

    // Set by the update notifier once a required update is found.
    bool updateRequired() const { return updateRequired_; }
    void setUpdateRequired(bool required) { updateRequired_ = required; }

    // Throws CommandException when no command may go out now.
    void ensureCanSend() const;

    // The reply when the command succeeded for this workstation; a
    // CommandException otherwise. Failures that are neither time-outs nor
    // ApiException pass through unchanged.
    Task<CommandResult> send(CommandRequest request);

    // Completes a bon ("bon.complete"). Under an exact article filter it first
    // brings the selections of the bon's open lines in line with the filter,
    // one "line.selection.set" at a time on a fresh snapshot, each expecting
    // the sequence the previous reply returned.
    Task<CommandResult> completeBon(QString bonId, std::optional<ArticleKey> articleFilter,
                                    std::optional<QString> printMode, bool printOnly,
                                    std::optional<bool> suppressPrint);

    // A new idempotency key: a random version 4 UUID, 36 characters.
    static QString newRequestId();

private:
    struct Life {};
    // Throws a StateError when the service has gone while a call waited.
    static void ensureAlive(const std::weak_ptr<Life> &life);

    OrventoApi *api_;
    Settings settings_;
    bool updateRequired_ = false;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
};

} // namespace orvento
