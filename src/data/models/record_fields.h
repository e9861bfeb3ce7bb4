#pragma once

#include "data/models/json_reader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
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

// Short texts of records read together (a snapshot), each converted once and
// then shared: a board repeats its article names, colours and group names,
// and lines name the ids of other lines. A fixed number of the texts last
// met are kept; the cache holds nothing else and is dropped with the reading.
class TextCache {
public:
    TextCache();
    ~TextCache();
    TextCache(const TextCache &) = delete;
    TextCache &operator=(const TextCache &) = delete;

    // QString::fromUtf8 of utf8, shared with earlier equal texts.
    QString text(std::string_view utf8);

private:
    static constexpr std::size_t slotCount = 1024;
    static constexpr std::size_t wordCount = 5;
    static constexpr std::size_t maxLength = wordCount * 8 - 1;
    struct Slot {
        std::uint8_t size = 0;
        bool used = false;
        std::array<std::uint64_t, wordCount> words{};
        QString text;
    };
    std::unique_ptr<std::array<Slot, slotCount>> slots_;
};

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

// The text getters with a cache for the texts (none: no cache).
std::optional<QString> optText(const JsonScalar &value, TextCache *cache);
inline QString text(const JsonScalar &value, TextCache *cache) { return optText(value, cache).value_or(QString()); }
inline std::optional<QString> optText(const JsonNode &value, TextCache *) { return optText(value); }
inline QString text(const JsonNode &value, TextCache *) { return text(value); }

} // namespace orvento::record
