#include "data/models/record_fields.h"

#include <limits>

namespace orvento::record {
std::optional<QString> optText(const JsonReader &json, std::string_view key)
{
    const auto value = json.lookup(key);
    return value ? optText(*value) : std::nullopt;
}

std::optional<QString> optText(const JsonNode &value)
{
    if (!value.isScalar()) {
        return std::nullopt;
    }
    return JsonValue::toText(value);
}

QString text(const JsonNode &value, const QString &fallback) { return optText(value).value_or(fallback); }

QString text(const JsonReader &json, std::string_view key, const QString &fallback)
{
    return optText(json, key).value_or(fallback);
}

std::optional<int> optInt32(const JsonReader &json, std::string_view key)
{
    const auto value = json.optInt(key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

int int32(const JsonReader &json, std::string_view key, int fallback)
{
    return optInt32(json, key).value_or(fallback);
}

std::int64_t int64(const JsonReader &json, std::string_view key, std::int64_t fallback)
{
    return json.integer(key, fallback);
}

double real(const JsonReader &json, std::string_view key, double fallback)
{
    return json.dbl(key, fallback);
}

bool flag(const JsonReader &json, std::string_view key, bool fallback)
{
    return json.boolean(key, fallback);
}

QStringList texts(const JsonReader &json, std::string_view key)
{
    QStringList result;
    const auto value = json.lookup(key);
    if (!value || !value->isArray()) {
        return result;
    }
    for (const auto &item : value->items()) {
        if (item.isScalar()) {
            if (auto itemText = JsonValue::toText(item)) {
                result.append(*itemText);
            }
        }
    }
    return result;
}

} // namespace orvento::record
