#include "data/transport/zrk_envelope.h"

#include "core/errors.h"

namespace orvento {

ZrkRequest::ZrkRequest(QString correlationId, QString route, QString method, Json parameter, QString replyTo,
                       std::optional<QString> requestId, std::optional<Json> body)
    : correlationId_(std::move(correlationId)), route_(std::move(route)), method_(method.toUpper()),
      parameter_(parameter.is_object() ? std::move(parameter) : Json::object()), replyTo_(std::move(replyTo)),
      requestId_(std::move(requestId)), body_(std::move(body))
{
}

Json ZrkRequest::toJson() const
{
    Json json = Json::object();
    json["correlationId"] = correlationId_.toStdString();
    json["route"] = route_.toStdString();
    json["method"] = method_.toStdString();
    json["parameter"] = parameter_;
    json["replyTo"] = replyTo_.toStdString();
    if (requestId_) {
        json["requestId"] = requestId_->toStdString();
    }
    if (body_) {
        json["body"] = *body_;
    }
    return json;
}

QByteArray ZrkRequest::encode() const
{
    const std::string text = toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

ZrkResponse::ZrkResponse(QString correlationId, int statusCode, Json content, bool idempotencyReplayed)
    : correlationId_(std::move(correlationId)), statusCode_(statusCode),
      document_(JsonDocument::fromJson(content)), content_(document_->root()),
      idempotencyReplayed_(idempotencyReplayed)
{
}

ZrkResponse::ZrkResponse(QString correlationId, int statusCode, std::shared_ptr<const JsonDocument> document,
                         JsonNode content, bool idempotencyReplayed)
    : correlationId_(std::move(correlationId)), statusCode_(statusCode), document_(std::move(document)),
      content_(document_ ? content : JsonNode()), idempotencyReplayed_(idempotencyReplayed)
{
}

ZrkResponse ZrkResponse::fromReader(const JsonReader &reader)
{
    JsonNode content;
    for (const auto &[key, value] : reader.node().members()) {
        if (key == "content") {
            // A repeated key reads as its last value.
            content = value;
        }
    }
    return ZrkResponse(reader.string("correlationId"), static_cast<int>(reader.integer("statusCode")),
                       reader.document(), content, reader.boolean("idempotencyReplayed"));
}

ZrkResponse ZrkResponse::fromJson(const Json &object) { return fromReader(JsonReader(object)); }

ZrkResponse ZrkResponse::decode(const QByteArray &utf8)
{
    JsonError error = JsonError::none;
    auto document = JsonDocument::parse(utf8, &error);
    if (!document) {
        throw FormatError(QStringLiteral("ZRK-Antwort ist kein gültiges JSON: ") + jsonErrorText(error));
    }
    if (!document->root().isObject()) {
        throw FormatError(QStringLiteral("ZRK-Antwort ist kein JSON-Objekt"));
    }
    return fromReader(JsonReader(std::move(document)));
}

} // namespace orvento
