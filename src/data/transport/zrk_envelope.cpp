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

ZrkResponse ZrkResponse::fromJson(const Json &object)
{
    const JsonReader reader(object);
    Json content;
    if (object.is_object()) {
        if (auto it = object.find("content"); it != object.end()) {
            content = *it;
        }
    }
    return ZrkResponse(reader.string("correlationId"), static_cast<int>(reader.integer("statusCode")),
                       std::move(content), reader.boolean("idempotencyReplayed"));
}

ZrkResponse ZrkResponse::decode(const QByteArray &utf8)
{
    Json decoded;
    try {
        decoded = Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::exception &error) {
        throw FormatError(QStringLiteral("ZRK-Antwort ist kein gültiges JSON: ") + QString::fromUtf8(error.what()));
    }
    if (!decoded.is_object()) {
        throw FormatError(QStringLiteral("ZRK-Antwort ist kein JSON-Objekt"));
    }
    return fromJson(decoded);
}

} // namespace orvento
