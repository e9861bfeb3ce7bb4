/*
 * Carries a reply's content in whichever form it arrived and converts it only when a caller needs
 * another one. Received text waits in received_ until resolve() turns it into a parsed document
 * or, failing that, a plain text value; the content accessors call resolve() before they look at
 * document_ or built_. The error readers build on contentObject(), so they work on an object and
 * on text that holds one. ApiException carries status, message, code and details of a failed
 * request.
 */
#include "data/transport/orvento_transport.h"

#include "core/diagnostics/bounded_text.h"

namespace orvento {

QString transportStateText(TransportState state)
{
    switch (state) {
    case TransportState::disconnected:
        return QStringLiteral("TransportState.disconnected");
    case TransportState::connecting:
        return QStringLiteral("TransportState.connecting");
    case TransportState::connected:
        return QStringLiteral("TransportState.connected");
    }
    // The switch has no default label, so a compiler with switch warnings reports an enumerator
    // added without a case. Only a value outside the enumerators gets here.
    return QStringLiteral("TransportState.disconnected");
}

const PrintAvailableEvent &PrintAvailableEvent::instance()
{
    static const PrintAvailableEvent event;
    return event;
}

TransportResponse::TransportResponse(int statusCode, Json content, bool idempotencyReplayed)
    : statusCode_(statusCode), built_(std::make_shared<const Json>(std::move(content))),
      idempotencyReplayed_(idempotencyReplayed)
{
}

// document_ is declared before node_ and so initialised first; the test reads the member, since
// the argument has been moved from by then. Without a document the node is dropped.
TransportResponse::TransportResponse(int statusCode, std::shared_ptr<const JsonDocument> document, JsonNode content,
                                     bool idempotencyReplayed)
    : statusCode_(statusCode), document_(std::move(document)), node_(document_ ? content : JsonNode()),
      idempotencyReplayed_(idempotencyReplayed)
{
}

// json must point into bytes. Moving a QByteArray hands over its buffer without relocating the
// data, so the view stays valid inside the shared ReceivedJson.
TransportResponse::TransportResponse(int statusCode, QByteArray bytes, std::string_view json, bool idempotencyReplayed)
    : statusCode_(statusCode), received_(std::make_shared<const ReceivedJson>(ReceivedJson{std::move(bytes), json})),
      idempotencyReplayed_(idempotencyReplayed)
{
}

std::optional<TransportResponse::ReceivedJson> TransportResponse::receivedJson() const
{
    if (!received_) {
        return std::nullopt;
    }
    // The copy shares the byte buffer, which keeps the view in it valid. received_ is not cleared
    // by resolve(), so the text is still available after parsing.
    return *received_;
}

void TransportResponse::resolve() const
{
    // Once either form exists the work is done, which also keeps text that failed to parse from
    // being tried again.
    if (!received_ || document_ || built_) {
        return;
    }
    if (auto document = JsonDocument::parse(received_->json)) {
        node_ = document->root();
        document_ = std::move(document);
    } else {
        built_ = std::make_shared<const Json>(std::string(received_->json));
    }
}

const Json &TransportResponse::content() const
{
    resolve();
    if (!built_) {
        // document_ stays set beside the value cached here, so both can exist afterwards. The
        // other accessors therefore test document_ before they use built_.
        built_ = std::make_shared<const Json>(node_.toJson());
    }
    return *built_;
}

std::optional<std::string_view> TransportResponse::contentText() const
{
    resolve();
    if (document_) {
        if (node_.isString()) {
            return node_.stringView();
        }
        return std::nullopt;
    }
    if (built_ && built_->is_string()) {
        return std::string_view(built_->get_ref<const std::string &>());
    }
    return std::nullopt;
}

TransportResponse::ContentNode TransportResponse::contentNode() const
{
    resolve();
    if (document_) {
        return {document_, node_};
    }
    if (!built_) {
        return {};
    }
    // This document is not cached: each call on content held only in built_ converts it anew.
    auto document = JsonDocument::fromJson(*built_);
    if (!document) {
        return {};
    }
    // The root is read first because document is empty after the move.
    JsonNode root = document->root();
    return {std::move(document), root};
}

std::optional<JsonReader> TransportResponse::contentObject() const
{
    resolve();
    if (document_ && node_.isObject()) {
        return JsonReader(document_, node_);
    }
    if (!document_ && built_ && built_->is_object()) {
        return JsonReader(*built_);
    }
    if (const auto text = contentText()) {
        // Only the first character after white space is checked before the parse: for "
        // {\"a\":1}" first is 2 and the text is decoded, while "[1]" or blank text ends here
        // without one.
        const auto first = text->find_first_not_of(" \t\r\n\f\v");
        if (first == std::string_view::npos || (*text)[first] != '{') {
            return std::nullopt;
        }
        auto decoded = JsonDocument::parse(*text);
        if (decoded && decoded->root().isObject()) {
            return JsonReader(std::move(decoded));
        }
    }
    return std::nullopt;
}

std::optional<Json> TransportResponse::contentMap() const
{
    resolve();
    if (!document_ && built_ && built_->is_object()) {
        return *built_;
    }
    if (auto object = contentObject()) {
        return object->json();
    }
    return std::nullopt;
}

std::optional<QString> TransportResponse::errorCode() const
{
    const auto map = contentObject();
    if (!map) {
        return std::nullopt;
    }
    return map->optString("ErrorCode");
}

std::optional<QString> TransportResponse::errorMessage() const
{
    // Server text on its way to a status line or an error message: bounded.
    const auto map = contentObject();
    if (!map) {
        if (const auto text = contentText()) {
            return boundedServerText(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
        }
        return std::nullopt;
    }
    auto message = map->optString("message");
    if (!message) {
        message = map->optString("Message");
    }
    if (message) {
        return boundedServerText(*message);
    }
    return std::nullopt;
}

ApiException::ApiException(int statusCode, QString message, std::optional<QString> code, std::optional<Json> details)
    : OrventoError(std::move(message)), statusCode_(statusCode), code_(std::move(code)), details_(std::move(details))
{
}

QString ApiException::toString() const
{
    // Status 404 with code "E1" and message "Fehlt" gives "ApiException(404 E1): Fehlt".
    QString text = QStringLiteral("ApiException(") + QString::number(statusCode_);
    if (code_) {
        text += QLatin1Char(' ') + *code_;
    }
    return text + QStringLiteral("): ") + message();
}

bool ApiException::isBackendInactive() const
{
    if (statusCode_ == 503) {
        return true;
    }
    // The message is lower-cased before the search, so the searched text must itself stay in lower
    // case.
    return statusCode_ == 404 && message().toLower().contains(QStringLiteral("noch nicht verf"));
}

} // namespace orvento
