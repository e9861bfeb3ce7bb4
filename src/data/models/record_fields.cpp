/*
 * Reads single record fields as text, integer, real or flag, and gives the fallback or no value
 * when the field does not fit. The getters by key look the value up in a JsonReader and the others
 * take a value already found. Strings read from a JsonScalar can pass through TextCache, a table
 * of 1024 slots where a text's hash picks its one slot and a different text there is overwritten.
 * TextCache::text changes the table without locking, so a cache must not be used from two threads
 * at once.
 */
#include "data/models/record_fields.h"

#include <bit>
#include <cstring>
#include <limits>

namespace orvento::record {

TextCache::TextCache() : slots_(std::make_unique<std::array<Slot, slotCount>>()) {}
TextCache::~TextCache() = default;

QString TextCache::text(std::string_view utf8)
{
    const auto size = utf8.size();
    // The limit is 39 bytes, so a partly filled last word still has an index below wordCount.
    if (size > maxLength) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(size));
    }
    // The text as words, the last one filled up with zeros: compared and
    // hashed a word at a time. The last bytes are read by loads that overlap.
    std::array<std::uint64_t, wordCount> words{};
    const char *data = utf8.data();
    const std::size_t whole = size / 8;
    const std::size_t rest = size % 8;
    for (std::size_t i = 0; i < whole; ++i) {
        std::memcpy(&words[i], data + i * 8, 8);
    }
    if (rest > 0 && size >= 8) {
        std::uint64_t last;
        std::memcpy(&last, data + size - 8, 8);
        // On a little-endian machine, 13 bytes give whole 1 and rest 5: the load covers bytes 5 to
        // 12, and the shift by 24 bits drops bytes 5 to 7, which words[0] already holds.
        words[whole] = last >> (8 * (8 - rest));
    } else if (rest >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, data, 4);
        std::memcpy(&high, data + size - 4, 4);
        // For 6 bytes, low holds bytes 0 to 3 and high bytes 2 to 5, shifted by 16 bits. Bytes 2
        // and 3 meet themselves in the OR, which changes nothing.
        words[0] = low | (std::uint64_t{high} << (8 * (size - 4)));
    } else if (rest > 0) {
        const auto byte = [data](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(data[i])}; };
        // Covers 1 to 3 bytes without a branch: for size 1 all three terms are byte 0, for size 2
        // the last two are both byte 1. The unsigned cast keeps bytes above 127 from spreading
        // sign bits.
        words[0] = byte(0) | byte(size / 2) << (8 * (size / 2)) | byte(size - 1) << (8 * (size - 1));
    }
    std::uint64_t hash = size;
    for (std::size_t i = 0; i < wordCount; ++i) {
        hash ^= std::rotl(words[i], static_cast<int>(i * 13));
    }
    hash *= 0x9E3779B97F4A7C15ULL;
    // Folds the upper half into the low 10 bits, which alone choose the slot.
    hash ^= hash >> 32;
    Slot &slot = (*slots_)[hash & (slotCount - 1)];
    // The size tells "a" from "a" followed by a zero byte, whose words are equal. Without the used
    // flag an untouched slot would match the empty text.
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
    // Checked before the cast: 3000000000 gives no value instead of a wrapped negative one.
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
        // Skipped items leave no gap, so positions may differ from the array's: ["a", {}, 3] gives
        // "a" and "3".
        if (item.isScalar()) {
            if (auto itemText = JsonValue::toText(item)) {
                result.append(*itemText);
            }
        }
    }
    return result;
}

} // namespace orvento::record
