#pragma once

#include "core/time/date_time.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvento {

// JSON built in code and written out (commands, configuration, envelopes)
// keeps its key order and tells integers from reals. Received and stored
// text is never read into this type: it is parsed by JsonDocument.
using Json = nlohmann::ordered_json;

class JsonDocument;

// One value inside a parsed document: a view, valid while the document
// lives (a JsonReader keeps its document alive; a node taken from it must not
// outlive the reader).
class JsonNode {
public:
    enum class Kind : std::uint8_t { null, boolean, integer, unsignedInteger, real, string, array, object };

    // The null value of no document.
    JsonNode() = default;

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isNumber() const;
    // A scalar: text, number or truth value.
    bool isScalar() const;

    // The value as stored; only meaningful for the matching kind.
    std::string_view stringView() const;
    bool boolValue() const;
    std::int64_t intValue() const;
    std::uint64_t unsignedValue() const;
    double realValue() const;

    // Items of an array, or members of an object, in document order; nothing
    // for other kinds.
    std::vector<JsonNode> items() const;
    std::vector<std::pair<std::string_view, JsonNode>> members() const;
    std::size_t size() const;
    // The member of an object under exactly key (its last value when the key
    // repeats), or none; none for other kinds.
    std::optional<JsonNode> find(std::string_view key) const;

    // A copy as a value built in code (tests, error details, writing back).
    Json toJson() const;
    // Compact JSON text of the value.
    std::string dump() const;

    // Raw view state; only the reader's own code makes or reads it.
    struct Slot {
        const void *document = nullptr;
        std::size_t index = 0;
    };
    explicit JsonNode(Slot slot) : slot_(slot) {}
    const Slot &slot() const { return slot_; }

private:
    Slot slot_;
};

// One scalar value as the streaming reader of a text finds it: the kind and
// the value of that kind. Arrays and objects carry only their kind (every
// conversion below reads them as none). A string view points into the
// reader's buffers and is valid while that text is being read.
struct JsonScalar {
    JsonNode::Kind kind = JsonNode::Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0.0;
    std::string_view text;

    bool isString() const { return kind == JsonNode::Kind::string; }
    bool isScalar() const
    {
        return kind != JsonNode::Kind::null && kind != JsonNode::Kind::array && kind != JsonNode::Kind::object;
    }
    std::string_view stringView() const { return text; }
    bool boolValue() const { return boolean; }
    std::int64_t intValue() const { return integer; }
    std::uint64_t unsignedValue() const { return unsignedInteger; }
    double realValue() const { return real; }
};

// Why a text could not be parsed.
enum class JsonError { none, malformed, tooDeep, notUtf8, tooLarge };

// A received or stored JSON text parsed once. The parse refuses text that is
// not well-formed UTF-8, nesting deeper than maxDepth and texts larger than
// maxBytes. The text itself is not kept: the document holds its own copy of
// every string.
class JsonDocument {
public:
    static constexpr std::size_t maxDepth = 256;
    static constexpr std::size_t maxBytes = 512ULL * 1024 * 1024;

    ~JsonDocument();
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    // Parses text; none with the reason in error when it is not usable JSON.
    // The text is copied only when the bytes after it cannot serve as the
    // parser's padding.
    static std::shared_ptr<const JsonDocument> parse(std::string_view text, JsonError *error = nullptr);
    static std::shared_ptr<const JsonDocument> parse(const QByteArray &text, JsonError *error = nullptr);
    // A value built in code, written out and parsed (tests and code-built
    // replies take this way).
    static std::shared_ptr<const JsonDocument> fromJson(const Json &value);

    JsonNode root() const;

    struct Impl;

private:
    explicit JsonDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// German text for a parse failure, e.g. "Verschachtelung tiefer als 256 Ebenen".
QString jsonErrorText(JsonError error);

// Lenient reader over one JSON object. Every getter looks the key up
// exactly first, then as the first key in document order that is equal
// ignoring letter case; a missing or unusable value gives none (opt...) or the
// fallback. A key given twice reads as its last value. Nothing here throws
// for the shape of the data.
//
// A reader shares ownership of its document, so child readers stay valid
// however long they are kept.
class JsonReader {
public:
    // A reader over an empty object.
    JsonReader();
    // A reader over value when it is an object, else over an empty object.
    explicit JsonReader(const Json &value);
    // A reader over node (inside document) when it is an object.
    JsonReader(std::shared_ptr<const JsonDocument> document, JsonNode node);
    // A reader over the document's root.
    explicit JsonReader(std::shared_ptr<const JsonDocument> document);

    ~JsonReader();
    JsonReader(const JsonReader &other);
    JsonReader(JsonReader &&other) noexcept = default;
    JsonReader &operator=(const JsonReader &other);
    JsonReader &operator=(JsonReader &&other) noexcept = default;

    // Parses text; a reader over the result when it is an object, over an
    // empty object otherwise. Malformed text gives an empty reader as well.
    static JsonReader parse(std::string_view text);

    // A copy of the object as a value built in code.
    Json json() const;
    bool isEmpty() const;
    const std::shared_ptr<const JsonDocument> &document() const { return document_; }
    // The object itself (an empty object for the empty reader).
    JsonNode node() const { return object_; }

    // The value under key by the lookup rule (exact, then ignoring case), or
    // none when there is no such key. A null value is returned as found.
    std::optional<JsonNode> lookup(std::string_view key) const;

    std::optional<QString> optString(std::string_view key) const;
    QString string(std::string_view key, const QString &fallback = QString()) const;
    std::optional<std::int64_t> optInt(std::string_view key) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const;
    std::optional<double> optDouble(std::string_view key) const;
    double dbl(std::string_view key, double fallback = 0.0) const;
    std::optional<bool> optBool(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    std::optional<Json> optMap(std::string_view key) const;
    // A reader over the object under key, or none when key holds no object.
    std::optional<JsonReader> optChild(std::string_view key) const;
    JsonReader child(std::string_view key) const;
    std::vector<JsonReader> maps(std::string_view key) const;
    QStringList strings(std::string_view key) const;
    std::optional<DateTime> optDate(std::string_view key) const;
    std::optional<DateTime> optCalendarDate(std::string_view key) const;
    bool has(std::string_view key) const;

private:
    struct Entry {
        const char *key;
        std::uint32_t size;
        std::uint32_t fingerprint;
        JsonNode value;
    };
    void index() const;
    JsonNode lastOf(std::size_t i) const;
    bool mayRepeat(std::uint32_t fingerprint) const;
    static std::vector<Entry> takeEntries();
    static void giveBack(std::vector<Entry> &&entries);

    std::shared_ptr<const JsonDocument> document_;
    JsonNode object_;
    // The members, collected on the first lookup. Records are read mostly in
    // document order: the exact lookup starts where the last hit was, so
    // reading a whole record stays linear.
    mutable std::vector<Entry> entries_;
    mutable bool indexed_ = false;
    // Keys seen more than once by a cheap fingerprint: only their lookups
    // look on for a later repetition.
    mutable std::array<std::uint64_t, 4> repeated_{};
    // The keys by a fingerprint that ignores letter case: most keys a record
    // asks for and the object lacks are known missing without a search.
    mutable std::uint64_t present_ = 0;
    mutable std::size_t hint_ = 0;
};

// The keys a record reads, fixed ahead: at most maxKeys, no two equal
// ignoring letter case. JsonFields finds all of them in one pass over an
// object, where a getter per key would search the members each time.
class JsonKeys {
public:
    static constexpr std::size_t maxKeys = 64;

    // The views must outlive the set (string literals).
    JsonKeys(std::initializer_list<std::string_view> keys);

    std::size_t size() const { return size_; }
    std::string_view operator[](std::size_t i) const { return keys_[i]; }
    // The index of the key spelt exactly so, or -1; hint is the index tried
    // first.
    int exact(std::string_view key, std::size_t hint) const;
    // The index of the key equal ignoring case, or -1.
    int caseless(std::string_view key) const;
    // Whether the text at raw begins with key i and a quote after it. raw
    // must have 32 bytes that may be read; keys of more than 31 bytes are
    // never matched this way.
    bool quotedAt(const char *raw, std::size_t i) const
    {
        std::uint64_t diff = 0;
        for (std::size_t w = 0; w < quotedWords; ++w) {
            std::uint64_t word;
            std::memcpy(&word, raw + w * 8, 8);
            diff |= (word ^ quoted_[i].bytes[w]) & quoted_[i].mask[w];
        }
        return diff == 0 && quoted_[i].usable;
    }

private:
    static constexpr std::size_t quotedWords = 4;
    // A key and the quote after it as words, and which of their bytes count.
    struct Quoted {
        std::array<std::uint64_t, quotedWords> bytes{};
        std::array<std::uint64_t, quotedWords> mask{};
        bool usable = false;
    };
    std::array<std::string_view, maxKeys> keys_{};
    std::array<Quoted, maxKeys> quoted_{};
    std::size_t size_ = 0;
    // Open addressing by a short hash: index + 1, 0 for a free slot.
    std::array<std::uint8_t, 256> exactSlots_{};
    std::array<std::uint8_t, 256> caselessSlots_{};
};

// The values of one object under the keys of a JsonKeys, by JsonReader's
// lookup rule: the member under exactly the key, else the first member whose
// key is equal ignoring case; a repeated key gives its last value. An absent
// key gives a null node, so every JsonValue conversion reads it as none.
// The nodes are views into the object's document.
class JsonFields {
public:
    JsonFields(JsonNode object, const JsonKeys &keys);
    explicit JsonFields(const JsonReader &reader, const JsonKeys &keys) : JsonFields(reader.node(), keys) {}

    const JsonNode &operator[](std::size_t i) const { return values_[i]; }
    template <typename Key>
        requires std::is_enum_v<Key>
    const JsonNode &operator[](Key key) const
    {
        return values_[static_cast<std::size_t>(key)];
    }

private:
    std::array<JsonNode, JsonKeys::maxKeys> values_;
};

// The conversions of the getters, on a single value (null and absent alike
// give none). Used by the reader and wherever a bare JSON value is read.
namespace JsonValue {
std::optional<QString> toText(const JsonNode &value);
std::optional<std::int64_t> toInt(const JsonNode &value);
std::optional<double> toDouble(const JsonNode &value);
std::optional<bool> toBool(const JsonNode &value);
// A date-time text (not blank) as parseDateTime reads it; none for every
// other value.
std::optional<DateTime> toDate(const JsonNode &value);
// The same on a scalar read from text; an array or an object gives none.
std::optional<QString> toText(const JsonScalar &value);
std::optional<std::int64_t> toInt(const JsonScalar &value);
std::optional<double> toDouble(const JsonScalar &value);
std::optional<bool> toBool(const JsonScalar &value);
std::optional<DateTime> toDate(const JsonScalar &value);
// As JsonReader::optCalendarDate reads a value.
std::optional<DateTime> toCalendarDate(const JsonNode &value);
// The same on values built in code.
std::optional<QString> toText(const Json &value);
std::optional<std::int64_t> toInt(const Json &value);
std::optional<double> toDouble(const Json &value);
std::optional<bool> toBool(const Json &value);
} // namespace JsonValue

// Shortest decimal text that reads back to the same double, with ".0" for
// whole values (12.0), as the server's JSON writes reals.
QString formatReal(double value);

// Reads a date-time text: YYYY[-]MM[-]DD, then optionally T or blank and
// hh[:mm[:ss[.ffffff]]], then optionally Z or +hh[:mm]. Without a zone a local
// time, with one that instant in UTC. Fields out of range read as none.
std::optional<DateTime> parseDateTime(std::string_view text);

// While one lives, local date-times read on this thread take the time zone
// and the clock as they stood at the first of them: for a run of records read
// in one go, which would otherwise look at both for every time it reads.
class WallClockReadScope {
public:
    WallClockReadScope();
    ~WallClockReadScope();
    WallClockReadScope(const WallClockReadScope &) = delete;
    WallClockReadScope &operator=(const WallClockReadScope &) = delete;
};

// YYYY-MM-DDTHH:MM:SS from the calendar fields as held (no zone conversion,
// no fraction).
QString formatWallClock(const DateTime &value);

// 0001-01-01 00:00:00 local: the time the server reads as "as soon as possible".
const DateTime &kassenMinValue();

} // namespace orvento
