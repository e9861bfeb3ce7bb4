#pragma once

#include "data/models/json_reader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvento::record {

// Field getters shared by the wire records. They follow JsonReader's rules
// with two tightenings that keep a value of the wrong kind at its default:
// a text field takes only texts, numbers and truth values (an array or an
// object where a text belongs is no text), and an int field takes only what
// fits into int.

std::optional<QString> optText(const JsonReader &json, std::string_view key);
QString text(const JsonReader &json, std::string_view key, const QString &fallback = QString());
std::optional<int> optInt32(const JsonReader &json, std::string_view key);
int int32(const JsonReader &json, std::string_view key, int fallback = 0);
std::int64_t int64(const JsonReader &json, std::string_view key, std::int64_t fallback = 0);
double real(const JsonReader &json, std::string_view key, double fallback = 0.0);
bool flag(const JsonReader &json, std::string_view key, bool fallback = false);
// The array's items that are texts, numbers or truth values, in order, as text.
QStringList texts(const JsonReader &json, std::string_view key);

// The same on a value already looked up (JsonFields): a null node is absent.
std::optional<QString> optText(const JsonNode &value);
QString text(const JsonNode &value, const QString &fallback = QString());
inline std::int64_t int64(const JsonNode &value, std::int64_t fallback = 0)
{
    return JsonValue::toInt(value).value_or(fallback);
}
inline double real(const JsonNode &value, double fallback = 0.0) { return JsonValue::toDouble(value).value_or(fallback); }
inline bool flag(const JsonNode &value, bool fallback = false) { return JsonValue::toBool(value).value_or(fallback); }

// The same on a scalar read straight from text.
inline std::optional<QString> optText(const JsonScalar &value)
{
    return value.isScalar() ? JsonValue::toText(value) : std::nullopt;
}
inline QString text(const JsonScalar &value, const QString &fallback = QString())
{
    return optText(value).value_or(fallback);
}
inline std::int64_t int64(const JsonScalar &value, std::int64_t fallback = 0)
{
    return JsonValue::toInt(value).value_or(fallback);
}
inline double real(const JsonScalar &value, double fallback = 0.0)
{
    return JsonValue::toDouble(value).value_or(fallback);
}
inline bool flag(const JsonScalar &value, bool fallback = false) { return JsonValue::toBool(value).value_or(fallback); }

} // namespace orvento::record
