#pragma once

#include "data/models/json_reader.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvento {

// The request envelope the MQTT transport publishes on the request topic.
// Keys are written in this order: correlationId, route, method, parameter,
// replyTo, then requestId and body only when given.
class ZrkRequest {
public:
    ZrkRequest(QString correlationId, QString route, QString method, Json parameter, QString replyTo,
               std::optional<QString> requestId = std::nullopt, std::optional<Json> body = std::nullopt);

    const QString &correlationId() const { return correlationId_; }
    const QString &route() const { return route_; }
    const QString &method() const { return method_; }
    const Json &parameter() const { return parameter_; }
    const QString &replyTo() const { return replyTo_; }
    const std::optional<QString> &requestId() const { return requestId_; }
    const std::optional<Json> &body() const { return body_; }

    Json toJson() const;
    // Compact JSON text as UTF-8 bytes, never compressed.
    QByteArray encode() const;

private:
    QString correlationId_;
    QString route_;
    QString method_;
    Json parameter_;
    QString replyTo_;
    std::optional<QString> requestId_;
    std::optional<Json> body_;
};

// The reply envelope the server publishes on the client's reply topic. The
// content stays a node of the received envelope's document.
class ZrkResponse {
public:
    ZrkResponse() = default;
    ZrkResponse(QString correlationId, int statusCode, Json content, bool idempotencyReplayed);
    ZrkResponse(QString correlationId, int statusCode, std::shared_ptr<const JsonDocument> document,
                JsonNode content, bool idempotencyReplayed);

    const QString &correlationId() const { return correlationId_; }
    int statusCode() const { return statusCode_; }
    // The content as a value built in code (made on each call).
    Json content() const { return contentNode().toJson(); }
    // The content's document and node; a large content kept as text is
    // parsed on first use.
    const std::shared_ptr<const JsonDocument> &document() const;
    JsonNode contentNode() const;
    bool idempotencyReplayed() const { return idempotencyReplayed_; }
    // The content's JSON text inside the received bytes, when a large reply
    // keeps it as text (see decode); none otherwise.
    std::optional<std::string_view> contentJson() const;
    const QByteArray &bytes() const { return bytes_; }

    // correlationId, statusCode and idempotencyReplayed through JsonReader
    // (any letter case, a status as text accepted); content by the exact key
    // "content".
    static ZrkResponse fromJson(const Json &object);
    static ZrkResponse fromReader(const JsonReader &object);
    // Decodes JSON text. Invalid JSON, or JSON that is no object, raises a
    // FormatError ("ZRK-Antwort ist kein JSON-Objekt" for the latter). A
    // large reply is checked piece by piece and its content kept as text,
    // so that a large snapshot is read straight from it.
    static ZrkResponse decode(const QByteArray &utf8);
    static ZrkResponse decode(const QString &text) { return decode(text.toUtf8()); }

    // Replies from this size on keep their content as text.
    static constexpr qsizetype largeReplyBytes = 256 * 1024;

private:
    static std::optional<ZrkResponse> decodeLarge(const QByteArray &utf8);

    QString correlationId_;
    int statusCode_ = 0;
    mutable std::shared_ptr<const JsonDocument> document_;
    mutable JsonNode content_;
    // A content kept as text: its place in bytes_ (offset, size).
    QByteArray bytes_;
    qsizetype contentOffset_ = -1;
    qsizetype contentSize_ = 0;
    bool idempotencyReplayed_ = false;
};

} // namespace orvento
