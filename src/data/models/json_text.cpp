#include "data/models/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace orvento::jsontext {

namespace {

// The bytes a scan over a container stops at: quotes and brackets.
struct SpecialBytes {
    std::array<bool, 256> table{};
    SpecialBytes()
    {
        for (const unsigned char c : {'"', '{', '[', '}', ']'}) {
            table[c] = true;
        }
    }
};

bool isSpecial(char c)
{
    static const SpecialBytes special;
    return special.table[static_cast<unsigned char>(c)];
}

} // namespace

void TextScan::skipSpace()
{
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            return;
        }
        ++pos_;
    }
}

bool TextScan::take(char c)
{
    if (peek() == c) {
        ++pos_;
        return true;
    }
    return false;
}

// pos at the opening quote; moves past the closing one.
bool TextScan::string(std::size_t &pos) const
{
    const char *data = text_.data();
    const std::size_t size = text_.size();
    ++pos;
    while (pos < size) {
        // The next quote; a backslash before it may escape it.
        const void *quote = std::memchr(data + pos, '"', size - pos);
        if (!quote) {
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(quote) - data);
        std::size_t backslashes = 0;
        while (at - backslashes > pos && data[at - backslashes - 1] == '\\') {
            ++backslashes;
        }
        pos = at + 1;
        if (backslashes % 2 == 0) {
            return true;
        }
    }
    return false;
}

bool TextScan::value(std::size_t depth, std::string_view &out)
{
    const char *data = text_.data();
    const std::size_t size = text_.size();
    std::size_t pos = pos_;
    if (pos >= size) {
        return false;
    }
    const char first = data[pos];
    if (first == '"') {
        if (!string(pos)) {
            return false;
        }
    } else if (first == '{' || first == '[') {
        // Brackets are only counted; the piece's parser checks that they pair.
        std::size_t open = 0;
        while (true) {
            if (pos >= size) {
                return false;
            }
            // Most bytes are none of the few that count.
            while (pos < size && !isSpecial(data[pos])) {
                ++pos;
            }
            if (pos >= size) {
                return false;
            }
            const char c = data[pos];
            if (c == '"') {
                if (!string(pos)) {
                    return false;
                }
                continue;
            }
            ++pos;
            if (c == '{' || c == '[') {
                if (depth + ++open > maxDepth) {
                    return false;
                }
            } else if (c == '}' || c == ']') {
                if (--open == 0) {
                    break;
                }
            }
        }
    } else {
        while (pos < size) {
            const char c = data[pos];
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '"' ||
                c == '{' || c == '[' || c == ':') {
                break;
            }
            ++pos;
        }
        if (pos == pos_) {
            return false;
        }
    }
    out = text_.substr(pos_, pos - pos_);
    pos_ = pos;
    return true;
}

bool keyText(std::string_view quoted, std::vector<std::unique_ptr<std::string>> &storage, std::string_view &key)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return false;
    }
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    bool plain = true;
    for (const char c : inner) {
        if (c == '\\') {
            plain = false;
            break;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    if (plain) {
        key = inner;
        return simdjson::validate_utf8(inner.data(), inner.size());
    }
    const auto document = JsonDocument::parse(quoted);
    if (!document || !document->root().isString()) {
        return false;
    }
    storage.push_back(std::make_unique<std::string>(document->root().stringView()));
    key = *storage.back();
    return true;
}

PieceParser::PieceParser(QByteArray text) : text_(std::move(text)), parser_(JsonDocument::maxBytes) {}

error_code PieceParser::iterate(std::string_view piece, od::document &document)
{
    const std::size_t end = static_cast<std::size_t>(piece.data() - text_.constData()) + piece.size();
    const auto capacity = static_cast<std::size_t>(text_.capacity());
    if (capacity >= end && capacity - end >= simdjson::SIMDJSON_PADDING) {
        return parser_.iterate(piece.data(), piece.size(), piece.size() + (capacity - end)).get(document);
    }
    if (scratchSize_ < piece.size() + simdjson::SIMDJSON_PADDING) {
        scratchSize_ = piece.size() + simdjson::SIMDJSON_PADDING;
        scratch_.reset(new char[scratchSize_]);
    }
    std::memcpy(scratch_.get(), piece.data(), piece.size());
    std::memset(scratch_.get() + piece.size(), ' ', simdjson::SIMDJSON_PADDING);
    return parser_.iterate(scratch_.get(), piece.size(), scratchSize_).get(document);
}

namespace {

// A piece checked whole: an object or array by the On-Demand parser, any
// other value by a document of its own.
bool pieceIsWellFormed(PieceParser &parser, std::string_view value, std::size_t depth)
{
    if (value.front() != '{' && value.front() != '[') {
        return JsonDocument::parse(value) != nullptr;
    }
    od::document document;
    od::value root;
    return parser.iterate(value, document) == simdjson::SUCCESS && document.get_value().get(root) == simdjson::SUCCESS &&
           skip(root, depth) == simdjson::SUCCESS && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

} // namespace

bool checkValue(PieceParser &parser, TextScan &scan, std::size_t depth, std::string_view &value)
{
    const std::string_view text = parser.text();
    const std::size_t start = scan.position();
    const char open = scan.peek();
    if (depth > splitDepth || (open != '{' && open != '[')) {
        return scan.value(depth - 1, value) && pieceIsWellFormed(parser, value, depth);
    }
    const char close = open == '{' ? '}' : ']';
    scan.take(open);
    scan.skipSpace();
    if (!scan.take(close)) {
        std::vector<std::unique_ptr<std::string>> keys;
        while (true) {
            if (open == '{') {
                std::string_view quoted;
                std::string_view key;
                if (scan.peek() != '"' || !scan.value(depth, quoted) || !keyText(quoted, keys, key)) {
                    return false;
                }
                keys.clear();
                scan.skipSpace();
                if (!scan.take(':')) {
                    return false;
                }
                scan.skipSpace();
            }
            std::string_view item;
            if (!checkValue(parser, scan, depth + 1, item)) {
                return false;
            }
            scan.skipSpace();
            if (scan.take(',')) {
                scan.skipSpace();
                continue;
            }
            if (scan.take(close)) {
                break;
            }
            return false;
        }
    }
    value = text.substr(start, scan.position() - start);
    return true;
}

error_code keyOf(od::field &field, std::string_view &key)
{
    // The parser has checked that the key's string is closed.
    const char *raw = reinterpret_cast<const char *>(field.key().raw());
    const char *p = raw;
    while (*p != '"') {
        if (*p == '\\') {
            return field.unescaped_key().get(key);
        }
        ++p;
    }
    key = std::string_view(raw, static_cast<std::size_t>(p - raw));
    return simdjson::SUCCESS;
}

namespace {

error_code readNull(od::value &value)
{
    bool isNull = false;
    if (const auto error = value.is_null().get(isNull)) {
        return error;
    }
    return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
}

} // namespace

error_code skip(od::value value, std::size_t depth)
{
    if (depth > maxDepth) {
        return simdjson::DEPTH_ERROR;
    }
    od::json_type type;
    if (const auto error = value.type().get(type)) {
        return error;
    }
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (const auto error = value.get_object().get(object)) {
            return error;
        }
        for (auto member : object) {
            od::field field;
            if (const auto error = std::move(member).get(field)) {
                return error;
            }
            std::string_view key;
            if (const auto error = keyOf(field, key)) {
                return error;
            }
            if (const auto error = skip(field.value(), depth + 1)) {
                return error;
            }
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::array: {
        od::array array;
        if (const auto error = value.get_array().get(array)) {
            return error;
        }
        for (auto item : array) {
            od::value element;
            if (const auto error = std::move(item).get(element)) {
                return error;
            }
            if (const auto error = skip(element, depth + 1)) {
                return error;
            }
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::string: {
        std::string_view text;
        return value.get_string().get(text);
    }
    case od::json_type::number: {
        od::number number;
        return value.get_number().get(number);
    }
    case od::json_type::boolean: {
        bool flag = false;
        return value.get_bool().get(flag);
    }
    case od::json_type::null:
        return readNull(value);
    }
    return simdjson::TAPE_ERROR;
}

error_code readScalar(od::value value, std::size_t depth, JsonScalar &out)
{
    od::json_type type;
    if (const auto error = value.type().get(type)) {
        return error;
    }
    out = JsonScalar{};
    switch (type) {
    case od::json_type::object:
        out.kind = JsonNode::Kind::object;
        return skip(value, depth);
    case od::json_type::array:
        out.kind = JsonNode::Kind::array;
        return skip(value, depth);
    case od::json_type::string:
        out.kind = JsonNode::Kind::string;
        return value.get_string().get(out.text);
    case od::json_type::number: {
        od::number number;
        if (const auto error = value.get_number().get(number)) {
            return error;
        }
        switch (number.get_number_type()) {
        case od::number_type::signed_integer:
            out.kind = JsonNode::Kind::integer;
            out.integer = number.get_int64();
            break;
        case od::number_type::unsigned_integer:
            out.kind = JsonNode::Kind::unsignedInteger;
            out.unsignedInteger = number.get_uint64();
            break;
        case od::number_type::floating_point_number:
            out.kind = JsonNode::Kind::real;
            out.real = number.get_double();
            break;
        }
        return simdjson::SUCCESS;
    }
    case od::json_type::boolean:
        out.kind = JsonNode::Kind::boolean;
        return value.get_bool().get(out.boolean);
    case od::json_type::null:
        return readNull(value);
    }
    return simdjson::TAPE_ERROR;
}

int FieldMatch::take(std::string_view key)
{
    const int e = keys_.exact(key, hint_);
    if (e >= 0) {
        const std::uint64_t bit = std::uint64_t{1} << e;
        exactSeen_ |= bit;
        caselessSeen_ &= ~bit;
        hint_ = static_cast<std::size_t>(e) + 1;
        return e;
    }
    const int c = keys_.caseless(key);
    if (c < 0) {
        return -1;
    }
    const std::uint64_t bit = std::uint64_t{1} << c;
    const auto i = static_cast<std::size_t>(c);
    if (exactSeen_ & bit) {
        return -1;
    }
    if (!(caselessSeen_ & bit)) {
        caselessSeen_ |= bit;
        caselessData_[i] = key.data();
        caselessSize_[i] = key.size();
        return c;
    }
    return std::string_view(caselessData_[i], caselessSize_[i]) == key ? c : -1;
}

} // namespace orvento::jsontext
