/*
 * Writes requests as JSON envelopes and reads reply envelopes back. ZrkRequest collects its fields
 * into one object and encodes it as UTF-8. ZrkResponse::decode() parses a small reply whole; for a
 * large one decodeLarge() checks the envelope member by member and keeps the content as a range of
 * the received bytes, which document() parses when first asked. Whatever decodeLarge() declines
 * goes through the whole parse, so errors are raised in one place.
 */
#include "data/transport/zrk_envelope.h"

#include "core/errors.h"
#include "data/models/json_text.h"

#include <array>

namespace orvento {

// The method is stored in upper case, so "get" is sent as "GET". A parameter that is not an
// object, such as null or a list, becomes an empty object, so the envelope's "parameter" is an
// object in every case.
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
    // Presence decides here, not the value: a body holding JSON null is still written as "body":
    // null, while an absent one leaves the key out.
    if (body_) {
        json["body"] = *body_;
    }
    return json;
}

QByteArray ZrkRequest::encode() const
{
    // An indent of -1 gives compact output on one line. The replace handler puts U+FFFD in place
    // of invalid UTF-8, where the default handler would throw.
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
    // Stays a null node when the envelope has no "content" member; the name is matched exactly,
    // including letter case.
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

const std::shared_ptr<const JsonDocument> &ZrkResponse::document() const
{
    // A non-negative offset marks a reply whose content was kept as text. The parsed document is
    // stored, so later calls skip this step.
    if (!document_ && contentOffset_ >= 0) {
        // Checked on decoding: the text parses.
        if (auto parsed = JsonDocument::parse(*contentJson())) {
            content_ = parsed->root();
            document_ = std::move(parsed);
        }
    }
    return document_;
}

JsonNode ZrkResponse::contentNode() const
{
    // Called for its side effect: it fills content_ when the content has not been parsed yet, so
    // it must come before the return.
    document();
    return content_;
}

std::optional<std::string_view> ZrkResponse::contentJson() const
{
    if (contentOffset_ < 0) {
        return std::nullopt;
    }
    // The view is formed from bytes_ on each call and is valid only while this response keeps
    // those bytes.
    return std::string_view(bytes_.constData() + contentOffset_, static_cast<std::size_t>(contentSize_));
}

std::optional<ZrkResponse> ZrkResponse::decodeLarge(const QByteArray &utf8)
{
    namespace jt = jsontext;
    // The enumerators must keep the order of the names in keys, and values needs one slot for
    // each: the index from match.take() selects the slot that node() later reads through Key.
    enum class Key { correlationId, statusCode, idempotencyReplayed };
    static const JsonKeys keys{"correlationId", "statusCode", "idempotencyReplayed"};
    jt::PieceParser parser(utf8);
    jt::TextScan scan(parser.text());
    jt::FieldMatch match(keys);
    // Declared outside the loop so the strings outlive each pass; holding them by pointer keeps
    // their addresses fixed when the vector grows.
    std::vector<std::unique_ptr<std::string>> escaped;
    std::array<std::shared_ptr<const JsonDocument>, 3> values;
    std::optional<std::string_view> content;
    scan.skipSpace();
    if (!scan.take('{')) {
        return std::nullopt;
    }
    scan.skipSpace();
    if (!scan.take('}')) {
        while (true) {
            std::string_view quoted;
            std::string_view key;
            std::string_view value;
            if (scan.peek() != '"' || !scan.value(1, quoted) || !jt::keyText(quoted, escaped, key)) {
                return std::nullopt;
            }
            scan.skipSpace();
            if (!scan.take(':')) {
                return std::nullopt;
            }
            scan.skipSpace();
            if (!jt::checkValue(parser, scan, 2, value)) {
                return std::nullopt;
            }
            if (key == "content") {
                // A repeated key reads as its last value.
                content = value;
            }
            if (const int i = match.take(key); i >= 0) {
                values[static_cast<std::size_t>(i)] = JsonDocument::parse(value);
            }
            scan.skipSpace();
            if (scan.take(',')) {
                // The next pass demands a quoted key, so a trailing comma as in {"a":1,} makes
                // this function decline.
                scan.skipSpace();
                continue;
            }
            if (scan.take('}')) {
                break;
            }
            return std::nullopt;
        }
    }
    scan.skipSpace();
    // Only white space may follow the closing brace; anything else declines the text.
    if (!scan.atEnd()) {
        return std::nullopt;
    }
    // The nodes belong to documents held in values, so they are converted below before the
    // function ends. A missing member yields a null node.
    const auto node = [&values](Key key) {
        const auto &document = values[static_cast<std::size_t>(key)];
        return document ? document->root() : JsonNode();
    };
    ZrkResponse response;
    response.correlationId_ = JsonValue::toText(node(Key::correlationId)).value_or(QString());
    response.statusCode_ = static_cast<int>(JsonValue::toInt(node(Key::statusCode)).value_or(0));
    response.idempotencyReplayed_ = JsonValue::toBool(node(Key::idempotencyReplayed)).value_or(false);
    if (content) {
        response.bytes_ = utf8;
        // The content is remembered as a distance from the start of the buffer. For a reply that
        // begins {"content":[1], the offset is 11 and the size 3.
        response.contentOffset_ = content->data() - utf8.constData();
        response.contentSize_ = static_cast<qsizetype>(content->size());
    }
    return response;
}

ZrkResponse ZrkResponse::decode(const QByteArray &utf8)
{
    if (utf8.size() >= largeReplyBytes) {
        if (auto response = decodeLarge(utf8)) {
            return std::move(*response);
        }
        // Not taken piece by piece: the whole parse below gives its answer.
    }
    JsonError error = JsonError::none;
    auto document = JsonDocument::parse(utf8, &error);
    if (!document) {
        throw FormatError(QStringLiteral("ZRK-Antwort ist kein gültiges JSON: ") + jsonErrorText(error));
    }
    // Valid JSON is not enough: a list such as [1] parses but has no envelope members to read, so
    // it is refused.
    if (!document->root().isObject()) {
        throw FormatError(QStringLiteral("ZRK-Antwort ist kein JSON-Objekt"));
    }
    return fromReader(JsonReader(std::move(document)));
}

} // namespace orvento
