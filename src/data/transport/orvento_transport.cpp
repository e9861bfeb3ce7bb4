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
    return QStringLiteral("TransportState.disconnected");
}

const PrintAvailableEvent &PrintAvailableEvent::instance()
{
    static const PrintAvailableEvent event;
    return event;
}

std::optional<Json> TransportResponse::contentMap() const
{
    if (content_.is_object()) {
        return content_;
    }
    if (content_.is_string()) {
        const std::string &text = content_.get_ref<const std::string &>();
        const auto first = text.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos || text[first] != '{') {
            return std::nullopt;
        }
        Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (decoded.is_object()) {
            return decoded;
        }
    }
    return std::nullopt;
}

std::optional<QString> TransportResponse::errorCode() const
{
    auto map = contentMap();
    if (!map) {
        return std::nullopt;
    }
    return JsonReader(std::move(*map)).optString("ErrorCode");
}

std::optional<QString> TransportResponse::errorMessage() const
{
    // Server text on its way to a status line or an error message: bounded.
    auto map = contentMap();
    if (!map) {
        if (content_.is_string()) {
            return boundedServerText(QString::fromStdString(content_.get<std::string>()));
        }
        return std::nullopt;
    }
    JsonReader reader(std::move(*map));
    auto message = reader.optString("message");
    if (!message) {
        message = reader.optString("Message");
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
    return statusCode_ == 404 && message().toLower().contains(QStringLiteral("noch nicht verf"));
}

} // namespace orvento
