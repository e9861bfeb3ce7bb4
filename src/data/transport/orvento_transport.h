#pragma once

#include "core/async/broadcast_stream.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/errors.h"
#include "data/models/json_reader.h"
#include "data/models/snapshot.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace orvento {

// Connection state of a transport; every transport begins disconnected.
enum class TransportState { disconnected, connecting, connected };

// "TransportState." + the member name.
QString transportStateText(TransportState state);

// The changes that follow the cursor cannot be delivered: the receiver loads
// the full snapshot. The reason "backend_inactive" instead says that the
// server's backend for this display is inactive.
class ResyncRequiredEvent {
public:
    explicit ResyncRequiredEvent(QString reason) : reason_(std::move(reason)) {}
    const QString &reason() const { return reason_; }

private:
    QString reason_;
};

// The server has print jobs for this workstation. It carries nothing, so every
// instance is the same notice.
class PrintAvailableEvent {
public:
    static const PrintAvailableEvent &instance();
};

// One batch of numbered bon changes. The batch is held by a shared pointer so
// the event is cheap to copy to every listener of a broadcast stream.
class DeltaBatchEvent {
public:
    explicit DeltaBatchEvent(std::shared_ptr<const DeltaBatch> batch) : batch_(std::move(batch)) {}
    explicit DeltaBatchEvent(DeltaBatch batch) : batch_(std::make_shared<const DeltaBatch>(std::move(batch))) {}
    const DeltaBatch &batch() const { return *batch_; }
    const std::shared_ptr<const DeltaBatch> &batchPtr() const { return batch_; }

private:
    std::shared_ptr<const DeltaBatch> batch_;
};

// A polling transport's account of whether changes can still arrive: stale
// once no poll has succeeded for a while (the board it feeds may be out of
// date), and no longer stale with the first poll that succeeds after that.
class PollHealthEvent {
public:
    PollHealthEvent(bool stale, QString message) : stale_(stale), message_(std::move(message)) {}
    bool stale() const { return stale_; }
    const QString &message() const { return message_; }

private:
    bool stale_;
    QString message_;
};

// A change event of a transport: exactly one of the kinds, in this order.
// Consumers ask std::get_if for the kinds they handle.
using DeltaEvent = std::variant<ResyncRequiredEvent, PrintAvailableEvent, DeltaBatchEvent, PollHealthEvent>;

// The reply to one request, whatever its status. A received reply holds its
// parsed document; copies share it, so a reply is never copied on its way to
// the records.
class TransportResponse {
public:
    TransportResponse() = default;
    // Content built in code (or a body that is no JSON, as text).
    TransportResponse(int statusCode, Json content, bool idempotencyReplayed = false);
    // Content received as JSON: the node inside document.
    TransportResponse(int statusCode, std::shared_ptr<const JsonDocument> document, JsonNode content,
                      bool idempotencyReplayed = false);
    // Content received as JSON text (json, lying inside bytes), parsed when
    // first asked for. A text that does not parse is the content as text,
    // like a body that claims to be JSON but is not.
    TransportResponse(int statusCode, QByteArray bytes, std::string_view json, bool idempotencyReplayed = false);

    // The content's JSON text as received, for a reader that reads it
    // straight into records (a large snapshot); none for content built in
    // code or already parsed.
    struct ReceivedJson {
        QByteArray bytes;
        std::string_view json;
    };
    std::optional<ReceivedJson> receivedJson() const;

    // HTTP status, or the envelope's status on MQTT; 0 when the reply has none.
    int statusCode() const { return statusCode_; }
    // The decoded body (object, list, text, number, truth value or null), as
    // a value built in code: made on first use, for error details and checks.
    const Json &content() const;
    // The server answered from its idempotency store.
    bool idempotencyReplayed() const { return idempotencyReplayed_; }

    bool isSuccess() const { return statusCode_ >= 200 && statusCode_ <= 299; }

    // The content as a node of a parsed document, which the result keeps
    // alive: received content as it was parsed, content built in code written
    // out and parsed. A null node without a document when there is none.
    struct ContentNode {
        std::shared_ptr<const JsonDocument> document;
        JsonNode node;
    };
    ContentNode contentNode() const;

    // The content as an object: an object as it is, text whose trimmed form
    // begins with "{" decoded (the whole text) when that gives an object;
    // none for everything else.
    std::optional<JsonReader> contentObject() const;
    // The same as a value built in code.
    std::optional<Json> contentMap() const;
    // "ErrorCode" of contentMap as text (key looked up ignoring case).
    std::optional<QString> errorCode() const;
    // Without contentMap the content itself when it is text; otherwise
    // "message", else "Message" (each looked up ignoring case) as text.
    std::optional<QString> errorMessage() const;

private:
    std::optional<std::string_view> contentText() const;
    // Parses received text on first use.
    void resolve() const;

    int statusCode_ = 0;
    mutable std::shared_ptr<const ReceivedJson> received_;
    mutable std::shared_ptr<const JsonDocument> document_;
    mutable JsonNode node_;
    // Content built in code, or the received content once made a value.
    mutable std::shared_ptr<const Json> built_;
    bool idempotencyReplayed_ = false;
};

// A failed request. The message is German and shown to users unchanged.
class ApiException : public OrventoError {
public:
    ApiException(int statusCode, QString message, std::optional<QString> code = std::nullopt,
                 std::optional<Json> details = std::nullopt);

    int statusCode() const { return statusCode_; }
    const std::optional<QString> &code() const { return code_; }
    const std::optional<Json> &details() const { return details_; }

    // "ApiException(" + status [+ " " + code] + "): " + message
    QString toString() const override;
    // 503, or 404 whose message contains "noch nicht verf" in any case.
    bool isBackendInactive() const;

private:
    int statusCode_;
    std::optional<QString> code_;
    std::optional<Json> details_;
};

// A download was stopped because more bytes arrived than its limit allows.
// Raised by downloadBytes when a limit is given; the API facade turns it into
// its own ApiException for the kind of file.
class DownloadLimitError : public OrventoError {
public:
    DownloadLimitError(QString message, std::int64_t limit) : OrventoError(std::move(message)), limit_(limit) {}
    std::int64_t limit() const { return limit_; }

private:
    std::int64_t limit_;
};

// The optional arguments of OrventoTransport::request.
struct RequestOptions {
    // Query parameters on HTTP (sent as text), the envelope's "parameter"
    // object on MQTT (JSON types kept). An object or none.
    std::optional<Json> parameter;
    // The request body, sent as JSON.
    std::optional<Json> body;
    // Idempotency key; only command sending passes one.
    std::optional<QString> requestId;
    // Time limit; 15 s when not given.
    std::optional<Millis> timeout;
    // Most bytes the reply may have; defaultMaxReplyBytes when not given.
    std::optional<std::int64_t> maxBytes;
};

// The default time limit of a request.
inline constexpr Millis defaultRequestTimeout{15000};
// The default cap on a reply's bytes: the size of the largest snapshot.
inline constexpr std::int64_t defaultMaxReplyBytes = 20LL * 1024 * 1024;

// Everything the display exchanges with the server's Zrk interface goes
// through one transport. Calling order: subscribe to stateChanges and deltas,
// then start(); request and downloadBytes may be called at any time and
// concurrently; stop() ends the connection and a stopped transport may be
// started again. The streams live as long as the transport and are never
// closed. The owner starts and stops it; destroying a transport fails every
// operation still waiting on it.
class OrventoTransport {
public:
    virtual ~OrventoTransport() = default;

    virtual QString name() const = 0;
    virtual TransportState state() const = 0;
    // Emits a state only when it differs from the previous one.
    virtual Stream<TransportState> stateChanges() const = 0;
    virtual Stream<DeltaEvent> deltas() const = 0;
    virtual Task<void> start() = 0;
    virtual Task<void> stop() = 0;
    // method "GET", "POST", "DELETE" or any other verb; route
    // "zrk/orvento/" + workstation + suffix or
    // another route of the interface. Every reply is returned whatever its
    // status; failures are ApiException or TimeoutError.
    virtual Task<TransportResponse> request(QString method, QString route, RequestOptions options = {}) = 0;
    // The whole file behind a download route; a status outside 200..299 is an
    // ApiException. With maxBytes, the download is stopped as soon as more
    // than maxBytes have arrived (whatever the server declared) and fails
    // with DownloadLimitError.
    virtual Task<QByteArray> downloadBytes(QString route, std::optional<std::int64_t> maxBytes = std::nullopt) = 0;
    // Absolute address of a route on the local HTTP interface.
    virtual QString httpUrl(const QString &route) const = 0;
    virtual void setBackground(bool background) = 0;
    virtual void updateCursor(std::optional<QString> streamId, std::int64_t afterSequence) = 0;
    // Ends every request and download still waiting, with a TimeoutError;
    // the transport stays usable. Its owner calls it when it stops, so that
    // nothing it no longer wants holds the stop up.
    virtual void cancelRequests() = 0;
};

} // namespace orvento
