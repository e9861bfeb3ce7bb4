#include "data/models/record_fields.h"

#include <cstring>
#include <limits>

namespace orvento::record {

TextCache::TextCache() : slots_(std::make_unique<std::array<Slot, slotCount>>()) {}
TextCache::~TextCache() = default;

QString TextCache::text(std::string_view utf8)
{
    const auto size = utf8.size();
    if (size > maxLength) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(size));
    }
    // The text as words, the last one filled up with zeros: compared and
    // hashed a word at a time.
    std::array<std::uint64_t, wordCount> words{};
    const std::size_t whole = size / 8;
    for (std::size_t i = 0; i < whole; ++i) {
        std::memcpy(&words[i], utf8.data() + i * 8, 8);
    }
    for (std::size_t i = whole * 8; i < size; ++i) {
        words[whole] |= std::uint64_t{static_cast<unsigned char>(utf8[i])} << (8 * (i - whole * 8));
    }
    std::uint64_t hash = size * 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < wordCount; ++i) {
        hash = (hash ^ words[i]) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
    }
    Slot &slot = (*slots_)[hash & (slotCount - 1)];
    if (slot.used && slot.size == size && slot.words == words) {
        return slot.text;
    }
    slot.text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(size));
    slot.words = words;
    slot.size = static_cast<std::uint8_t>(size);
    slot.used = true;
    return slot.text;
}

std::optional<QString> optText(const JsonScalar &value, TextCache *cache)
{
    if (cache && value.isString()) {
        return cache->text(value.stringView());
    }
    return optText(value);
}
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
