#pragma once

// Reading a received JSON text straight into records with simdjson's
// On-Demand parser, without building a tree of the whole text. The readers
// follow JsonReader's lookup rule (exact key, else the first key equal
// ignoring case; a repeated key reads as its last value) and its
// conversions. A text they do not take (malformed, nested deeper than
// maxDepth, integers beyond 64 bits) is left to the document reader, which
// gives its usual answer for it; so they walk every value in full, and what
// they accept the document reader accepts as well.
//
// Only readers of the data layer include this header.

#include "data/models/json_reader.h"

#include <QByteArray>

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

namespace orvento::jsontext {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Containers nested deeper than this are left to the document reader, which
// applies the real limit.
constexpr std::size_t maxDepth = 192;

// Finds where the values of a JSON text begin and end without reading them,
// so that a large text can be read a piece at a time (each piece a whole
// JSON value, read by a parser of its own). It checks only the text between
// the pieces; every piece is checked by the parser that reads it.
class TextScan {
public:
    explicit TextScan(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    // The character at the position, '\0' at the end.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    // Moves past JSON white space.
    void skipSpace();
    // Moves past c when it stands at the position.
    bool take(char c);
    // The whole value at the position (a string with its quotes, an array or
    // an object with its brackets, or a bare word or number), and moves past
    // it. False for an unclosed string or container, or one whose nesting
    // would reach beyond maxDepth from depth.
    bool value(std::size_t depth, std::string_view &out);
    // The objects in the last value taken by value(), itself included: the
    // most records an array inside it can hold.
    std::size_t objects() const { return objects_; }

private:
    // Moves pos past the end of a string (inString, pos after its opening
    // quote) or past the bracket that closes open containers begun at depth,
    // counting the objects it passes.
    bool skipTo(std::size_t &pos, bool inString, std::size_t open, std::size_t depth);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t objects_ = 0;
};

// The text of a key given with its quotes, as the document reader reads it.
// A key with an escape is unescaped into storage, whose items must stay put
// while the key is in use.
bool keyText(std::string_view quoted, std::vector<std::unique_ptr<std::string>> &storage, std::string_view &key);

// The On-Demand parser over pieces of one text. A piece is read where it
// lies when the bytes after it can serve as the parser's padding, else from
// a padded copy of the piece alone; the text is never copied whole.
class PieceParser {
public:
    explicit PieceParser(QByteArray text);
    std::string_view text() const
    {
        return std::string_view(text_.constData(), static_cast<std::size_t>(text_.size()));
    }
    // Starts a document over piece, a part of text().
    error_code iterate(std::string_view piece, od::document &document);

private:
    QByteArray text_;
    od::parser parser_;
    std::unique_ptr<char[]> scratch_;
    std::size_t scratchSize_ = 0;
};

// Checks that the value at the scan's position, inside parser's text, is
// well-formed JSON, moves past it and gives its text. The scan takes apart
// objects and arrays down to splitDepth (in one pass); deeper ones, and
// every other value, are checked whole by a parser, so no index of the
// whole text is made. depth: the nesting depth of the value.
constexpr std::size_t splitDepth = 3;
bool checkValue(PieceParser &parser, TextScan &scan, std::size_t depth, std::string_view &value);

// The key of a field as the document reader sees it: the raw text when it
// holds no escape, else unescaped.
error_code keyOf(od::field &field, std::string_view &key);

// Calls visit(od::field &) on each field of object, and visit(od::value &) on
// each item of array, where it lies (a copy would cost more than its
// reading), until the parser or visit gives an error.
template <typename Visit>
error_code eachField(od::object &object, Visit &&visit)
{
    for (auto member : object) {
        if (const auto error = member.error()) {
            return error;
        }
        if (const error_code error = visit(member.value_unsafe())) {
            return error;
        }
    }
    return simdjson::SUCCESS;
}
template <typename Visit>
error_code eachItem(od::array &array, Visit &&visit)
{
    for (auto item : array) {
        if (const auto error = item.error()) {
            return error;
        }
        if (const error_code error = visit(item.value_unsafe())) {
            return error;
        }
    }
    return simdjson::SUCCESS;
}

// Reads a value as a scalar. Arrays and objects are walked through in full
// and give only their kind. depth: the nesting depth of the value.
error_code readScalar(od::value &value, std::size_t depth, JsonScalar &out);
// Walks through a value in full, keeping nothing.
error_code skip(od::value &value, std::size_t depth);

// Decides, member by member in document order, which members of one object
// give the values of a JsonKeys set: the index to take the member's value
// into (a later member may replace it), or -1 to pass it by.
class FieldMatch {
public:
    explicit FieldMatch(const JsonKeys &keys) : keys_(keys) {}
    int take(std::string_view key);
    // The same for the key whose text begins at raw (after its opening
    // quote, inside a parser's padded buffer) when it is the key expected
    // next and spelt exactly so: a record written in its usual order is read
    // without finding where each key ends. notExpected otherwise; take()
    // then decides.
    static constexpr int notExpected = -2;
    int takeExpected(const char *raw);

private:
    const JsonKeys &keys_;
    std::uint64_t exactSeen_ = 0;
    std::uint64_t caselessSeen_ = 0;
    std::size_t hint_ = 0;
    // The spelling of the first member that matched a key only ignoring
    // case; set before it is read (caselessSeen_).
    std::array<const char *, JsonKeys::maxKeys> caselessData_;
    std::array<std::size_t, JsonKeys::maxKeys> caselessSize_;
};

// The index the value of field goes to by match (see FieldMatch::take).
error_code matchField(od::field &field, FieldMatch &match, int &index);

// The scalars of one object under the keys of an enumeration; a key not met
// reads as null. Only the slots of the keys met are written.
template <typename Key, std::size_t Count>
class ScalarFields {
public:
    static_assert(Count <= 64, "one bit per key");

    ScalarFields() {}
    // The slot for key index i, made null.
    JsonScalar &slot(std::size_t i)
    {
        met_ |= std::uint64_t{1} << i;
        return *new (&slots_[i].value) JsonScalar();
    }
    const JsonScalar &operator[](Key key) const
    {
        static const JsonScalar none;
        const auto i = static_cast<std::size_t>(key);
        return (met_ >> i) & 1u ? slots_[i].value : none;
    }

private:
    union Slot {
        Slot() {}
        JsonScalar value;
    };
    static_assert(std::is_trivially_destructible_v<JsonScalar>);
    std::uint64_t met_ = 0;
    std::array<Slot, Count> slots_;
};

} // namespace orvento::jsontext
