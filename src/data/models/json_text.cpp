/*
 * Cuts a JSON text into whole values without parsing them, then checks or reads those pieces with
 * simdjson's On-Demand parser. TextScan finds the end of a value from bit masks over 64-byte
 * chunks, and PieceParser runs the parser over such a piece, in place or from a padded copy.
 * checkValue ties the two together: it walks the outer containers with the scan and hands inner
 * values to a parser. On the reading side, matchField asks FieldMatch which key a field belongs
 * to, and readScalar or skip then consumes the field's value. A PieceParser has one parser and one
 * scratch buffer, so a document and the strings read from it must be finished with before the next
 * iterate().
 */
#include "data/models/json_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvento::jsontext {

namespace {

// The bytes that steer a scan in a chunk of 64: bit i for byte i.
struct ChunkMasks {
    std::uint64_t quote = 0;
    std::uint64_t backslash = 0;
    // Both kinds of bracket share a mask: '{' and '[' open, '}' and ']' close.
    std::uint64_t open = 0;
    std::uint64_t close = 0;
    // '{' alone.
    std::uint64_t brace = 0;
};

// One bit per byte has to fit a 64-bit mask; the SSE2 path fills it from four blocks of 16.
constexpr std::size_t chunkSize = 64;

// A whole chunk of 64 bytes.
ChunkMasks masksOf(const char *bytes)
{
    ChunkMasks m;
#if defined(__SSE2__)
    for (std::size_t part = 0; part < chunkSize / 16; ++part) {
        // The unaligned load is needed because a chunk starts wherever the value does.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + part * 16));
        // '{' and '[' (and '}' and ']') differ only in the bit 0x20.
        const __m128i folded = _mm_or_si128(block, _mm_set1_epi8(0x20));
        // The 16 result bits are widened to 64 before the shift, which goes up to 48. In part 2,
        // byte 5 lands on bit 32 + 5 = 37.
        const auto bits = [](__m128i is) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is)));
        };
        const unsigned shift = static_cast<unsigned>(part * 16);
        m.quote |= bits(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))) << shift;
        m.backslash |= bits(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))) << shift;
        // '[' is 0x5B and ']' is 0x5D; with 0x20 set they become 0x7B '{' and 0x7D '}'. No other
        // byte folds onto these two, so one comparison finds both kinds. The brace mask must
        // compare the unfolded block, or '[' would count as an object.
        m.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{'))) << shift;
        m.brace |= bits(_mm_cmpeq_epi8(block, _mm_set1_epi8('{'))) << shift;
        m.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}'))) << shift;
    }
#else
    for (std::size_t i = 0; i < chunkSize; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        switch (bytes[i]) {
        case '"':
            m.quote |= bit;
            break;
        case '\\':
            m.backslash |= bit;
            break;
        case '{':
            m.brace |= bit;
            m.open |= bit;
            break;
        case '[':
            m.open |= bit;
            break;
        case '}':
        case ']':
            m.close |= bit;
            break;
        default:
            break;
        }
    }
#endif
    return m;
}

// The bytes escaped by a backslash before them; carry: the first byte of
// this chunk is escaped by the last of the one before, and on return whether
// the first of the next one is.
std::uint64_t escapedBits(std::uint64_t backslash, std::uint64_t &carry)
{
    // A first byte that is itself escaped cannot escape the next one, so it is dropped from the
    // backslashes.
    backslash &= ~carry;
    const std::uint64_t followsEscape = backslash << 1 | carry;
    constexpr std::uint64_t evenBits = 0x5555555555555555ULL;
    // Runs of backslashes that start on an odd bit, added to the backslashes,
    // carry over the run's end; the sum's bits then mark every second byte.
    const std::uint64_t oddStarts = backslash & ~evenBits & ~followsEscape;
    std::uint64_t evenStarts = 0;
    // Three backslashes on bits 1 to 3 (0x0E) start at bit 1 (0x02); the sum is 0x10, and the
    // result is bits 2 and 4: the second backslash and the byte after the run. The sum overflows
    // when a run from an odd bit reaches bit 63. Such a run has odd length, so its last backslash
    // escapes the next chunk's first byte.
    carry = __builtin_add_overflow(oddStarts, backslash, &evenStarts) ? 1 : 0;
    const std::uint64_t invert = evenStarts << 1;
    return (evenBits ^ invert) & followsEscape;
}

// The number of set bits, without the instruction a baseline x86-64 lacks.
std::size_t bitCount(std::uint64_t bits)
{
    // Sums within pairs, then groups of four, then bytes; the multiplication adds the eight byte
    // counts into the top byte, where the largest total, 64, fits. For 0xB the first step gives
    // 0xB - 0x5 = 6, the pairs 1 and 2, and the second adds them to 3.
    bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
}

// Bit i set when an odd number of the bits 0 to i are set.
std::uint64_t prefixXor(std::uint64_t bits)
{
    // Each step doubles the number of lower bits folded into a bit, from 2 up to 64. Quotes on
    // bits 2 and 5 (0x24) give bits 2 to 4 (0x1C).
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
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
    // peek() gives '\0' at the end, so asking for a punctuation character there fails without
    // reading past the text.
    if (peek() == c) {
        ++pos_;
        return true;
    }
    return false;
}

// A chunk of 64 bytes at a time, without a branch per byte: which bytes lie
// inside strings follows from the quotes that no backslash escapes, and the
// brackets outside strings are counted by the chunk; only a chunk where the
// count may end, or reach beyond the depth limit, is walked bracket by bracket.
bool TextScan::skipTo(std::size_t &pos, bool inString, std::size_t open, std::size_t depth)
{
    const char *data = text_.data();
    const std::size_t size = text_.size();
    // All ones while the chunk before ended inside a string.
    std::uint64_t insideBefore = inString ? ~std::uint64_t{0} : 0;
    // The scan starts right after an opening quote or bracket, so its first byte is not escaped.
    std::uint64_t escapeCarry = 0;
    for (std::size_t base = pos; base < size; base += chunkSize) {
        ChunkMasks m;
        if (size - base >= chunkSize) {
            m = masksOf(data + base);
        } else {
            // The last bytes, filled up with white space, which no mask marks.
            std::array<char, chunkSize> last;
            last.fill(' ');
            std::memcpy(last.data(), data + base, size - base);
            m = masksOf(last.data());
        }
        // The shortcut must test the carry too: even without a backslash in this chunk, its first
        // byte may be an escaped quote, and the carry has to be cleared for the next chunk.
        const std::uint64_t quote =
            m.backslash == 0 && escapeCarry == 0 ? m.quote : m.quote & ~escapedBits(m.backslash, escapeCarry);
        // Set from an opening quote up to, not including, its closing quote.
        const std::uint64_t inside = prefixXor(quote) ^ insideBefore;
        // The signed shift spreads bit 63 over the whole word: all ones if the chunk ends inside a
        // string, else zero.
        insideBefore = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
        if (open == 0) {
            // A string ends at its closing quote.
            if (const std::uint64_t closing = quote & ~inside) {
                pos = base + static_cast<std::size_t>(std::countr_zero(closing)) + 1;
                return true;
            }
            continue;
        }
        const std::uint64_t opens = m.open & ~inside;
        const std::uint64_t closes = m.close & ~inside;
        if ((opens | closes) == 0) {
            continue;
        }
        const std::size_t openCount = bitCount(opens);
        const std::size_t closeCount = bitCount(closes);
        // Even if the closing brackets all came first, fewer than open of them cannot bring the
        // count to zero, and adding every opening bracket at once bounds the deepest point. So the
        // order within the chunk does not matter: with open 2, three opens and one close give 4.
        if (closeCount < open && depth + open + openCount <= maxDepth) {
            open = open + openCount - closeCount;
            objects_ += bitCount(m.brace & ~inside);
            continue;
        }
        // Goes from the lowest set bit up, clearing it each round. Stopping at the final bracket
        // also keeps objects that follow the value out of objects_.
        for (std::uint64_t bits = opens | closes; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            if ((opens >> i) & 1u) {
                objects_ += (m.brace >> i) & 1u;
                if (depth + ++open > maxDepth) {
                    return false;
                }
            } else if (--open == 0) {
                pos = base + static_cast<std::size_t>(i) + 1;
                return true;
            }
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
    // skipTo starts behind the first bracket and so does not count the outer object; it is counted
    // here.
    objects_ = first == '{' ? 1 : 0;
    if (first == '"') {
        ++pos;
        // An open count of 0 makes skipTo look for a closing quote instead of brackets.
        if (!skipTo(pos, true, 0, depth)) {
            return false;
        }
    } else if (first == '{' || first == '[') {
        // Brackets are only counted; the piece's parser checks that they pair.
        if (depth + 1 > maxDepth) {
            return false;
        }
        ++pos;
        if (!skipTo(pos, false, 1, depth)) {
            return false;
        }
    } else {
        // Takes a number or word up to the next delimiter without checking its spelling; that is
        // left to whoever parses the piece.
        while (pos < size) {
            const char c = data[pos];
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '"' ||
                c == '{' || c == '[' || c == ':') {
                break;
            }
            ++pos;
        }
        // A delimiter where a value should begin, such as the ']' in [1,], gives no value. A piece
        // is thus never empty, which pieceIsWellFormed relies on when it calls front().
        if (pos == pos_) {
            return false;
        }
    }
    out = text_.substr(pos_, pos - pos_);
    // The position moves only on success; after a failure it still stands at the value's start.
    pos_ = pos;
    return true;
}

bool keyText(std::string_view quoted, std::vector<std::unique_ptr<std::string>> &storage, std::string_view &key)
{
    // The size test keeps a lone quote from passing as both the opening and the closing one.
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
        // JSON forbids raw control characters in strings. Without the cast, UTF-8 bytes from 0x80
        // up would be negative where char is signed and be refused here.
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    if (plain) {
        // A key without escapes is a view into the caller's text and needs no storage.
        key = inner;
        return simdjson::validate_utf8(inner.data(), inner.size());
    }
    const auto document = JsonDocument::parse(quoted);
    if (!document || !document->root().isString()) {
        return false;
    }
    // The document ends with this function, so the text is copied. Holding the string by pointer
    // keeps its characters in place when the vector grows; a short string stored inline would move
    // with it.
    storage.push_back(std::make_unique<std::string>(document->root().stringView()));
    key = *storage.back();
    return true;
}

// The parser refuses a piece longer than maxBytes.
PieceParser::PieceParser(QByteArray text) : text_(std::move(text)), parser_(JsonDocument::maxBytes) {}

error_code PieceParser::iterate(std::string_view piece, od::document &document)
{
    // The offset of the piece's end in text_, which is why piece must be a view into text().
    const std::size_t end = static_cast<std::size_t>(piece.data() - text_.constData()) + piece.size();
    const auto capacity = static_cast<std::size_t>(text_.capacity());
    // The first comparison keeps the unsigned subtraction from wrapping. Text that follows the
    // piece may serve as padding too, since the parser is told the piece's own length.
    if (capacity >= end && capacity - end >= simdjson::SIMDJSON_PADDING) {
        return parser_.iterate(piece.data(), piece.size(), piece.size() + (capacity - end)).get(document);
    }
    // The buffer only grows, so later pieces that fit reuse it and overwrite the one before.
    if (scratchSize_ < piece.size() + simdjson::SIMDJSON_PADDING) {
        scratchSize_ = piece.size() + simdjson::SIMDJSON_PADDING;
        scratch_.reset(new char[scratchSize_]);
    }
    std::memcpy(scratch_.get(), piece.data(), piece.size());
    // Spaces give the parser defined bytes to read past the end and cannot extend a number or word
    // that ends the piece.
    std::memset(scratch_.get() + piece.size(), ' ', simdjson::SIMDJSON_PADDING);
    return parser_.iterate(scratch_.get(), piece.size(), scratchSize_).get(document);
}

namespace {

// A piece checked whole: an object or array by the On-Demand parser, any
// other value by a document of its own.
bool pieceIsWellFormed(PieceParser &parser, std::string_view value, std::size_t depth)
{
    // On-Demand's get_value() refuses a document whose root is a scalar, so scalars take the other
    // path.
    if (value.front() != '{' && value.front() != '[') {
        return JsonDocument::parse(value) != nullptr;
    }
    od::document document;
    od::value root;
    // The order matters: after the whole root has been walked, the location is out of bounds only
    // if nothing follows it.
    return parser.iterate(value, document) == simdjson::SUCCESS && document.get_value().get(root) == simdjson::SUCCESS &&
           skip(root, depth) == simdjson::SUCCESS && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

} // namespace

bool checkValue(PieceParser &parser, TextScan &scan, std::size_t depth, std::string_view &value)
{
    const std::string_view text = parser.text();
    const std::size_t start = scan.position();
    const char open = scan.peek();
    // depth counts the value itself and so must be at least 1, while TextScan::value() wants the
    // number of containers around it. In [[[[1]]]] the outer three arrays are taken apart here and
    // the fourth goes to the parser whole.
    if (depth > splitDepth || (open != '{' && open != '[')) {
        return scan.value(depth - 1, value) && pieceIsWellFormed(parser, value, depth);
    }
    const char close = open == '{' ? '}' : ']';
    scan.take(open);
    scan.skipSpace();
    // An empty container ends here. After a comma the loop demands another member, so a trailing
    // comma is refused.
    if (!scan.take(close)) {
        std::vector<std::unique_ptr<std::string>> keys;
        while (true) {
            if (open == '{') {
                std::string_view quoted;
                std::string_view key;
                // value() would also take a number or a container, so the quote is tested first.
                if (scan.peek() != '"' || !scan.value(depth, quoted) || !keyText(quoted, keys, key)) {
                    return false;
                }
                // The key was needed only for its check; clearing keeps the storage from growing
                // with the object.
                keys.clear();
                scan.skipSpace();
                if (!scan.take(':')) {
                    return false;
                }
                scan.skipSpace();
            }
            std::string_view item;
            // The recursion stops one level below splitDepth, however deep the text nests.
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
    // Offsets of the scan are used in parser's text, so both must cover the same bytes. On failure
    // value is not set at this level and the scan stays where it stopped.
    value = text.substr(start, scan.position() - start);
    return true;
}

error_code keyOf(od::field &field, std::string_view &key)
{
    // The parser has checked that the key's string is closed.
    const char *raw = reinterpret_cast<const char *>(field.key().raw());
    const char *p = raw;
    // A backslash comes before the quote it escapes, so the loop leaves for unescaped_key() before
    // it could mistake that quote for the end. The plain key stays a view into the piece; the
    // unescaped one lies in the parser's string buffer.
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
    // The type is told from the first character, so another word beginning with n can get here; it
    // becomes an error instead of passing as null.
    return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
}

} // namespace

error_code skip(od::value &value, std::size_t depth)
{
    // Tested before going down, which bounds the recursion with eachField and eachItem.
    if (depth > maxDepth) {
        return simdjson::DEPTH_ERROR;
    }
    od::json_type type;
    if (const auto error = value.type().get(type)) {
        return error;
    }
    // On-Demand checks a value when it is read, so the getters are called although their results
    // are dropped.
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (const auto error = value.get_object().get(object)) {
            return error;
        }
        return eachField(object, [depth](od::field &field) {
            std::string_view key;
            // A key's bad escape shows up only when the key is read.
            if (const auto error = keyOf(field, key)) {
                return error;
            }
            return skip(field.value(), depth + 1);
        });
    }
    case od::json_type::array: {
        od::array array;
        if (const auto error = value.get_array().get(array)) {
            return error;
        }
        return eachItem(array, [depth](od::value &element) { return skip(element, depth + 1); });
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

error_code readScalar(od::value &value, std::size_t depth, JsonScalar &out)
{
    od::json_type type;
    if (const auto error = value.type().get(type)) {
        return error;
    }
    // Clears what an earlier value left; if the type cannot be read, out stays untouched.
    out = JsonScalar{};
    switch (type) {
    case od::json_type::object:
        out.kind = JsonNode::Kind::object;
        // The walk finds errors inside the container, which its kind alone would not show.
        return skip(value, depth);
    case od::json_type::array:
        out.kind = JsonNode::Kind::array;
        return skip(value, depth);
    case od::json_type::string:
        out.kind = JsonNode::Kind::string;
        // The text is a view into the parser's string buffer, not a copy.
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
        // simdjson reports an integer as unsigned only above the signed range, from
        // 9223372036854775808 on.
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
        // A fresh JsonScalar already reads as null, so only the word is checked.
        return readNull(value);
    }
    return simdjson::TAPE_ERROR;
}

int FieldMatch::takeExpected(const char *raw)
{
    // The last key of the set has been passed, so there is no expected key to compare.
    if (hint_ >= keys_.size()) {
        return notExpected;
    }
    // The padding after the text leaves room to compare any key of the set
    // whole; a key holds no quote or backslash, so a quote right after its
    // bytes closes the key.
    if (!keys_.quotedAt(raw, hint_)) {
        return notExpected;
    }
    const int e = static_cast<int>(hint_);
    const std::uint64_t bit = std::uint64_t{1} << e;
    // An exact match takes over from an earlier one that ignored case.
    exactSeen_ |= bit;
    caselessSeen_ &= ~bit;
    ++hint_;
    return e;
}

error_code matchField(od::field &field, FieldMatch &match, int &index)
{
    // Tried first because it needs no search for the key's end. A failed try changes nothing in
    // match, so take() can still decide.
    index = match.takeExpected(reinterpret_cast<const char *>(field.key().raw()));
    if (index != FieldMatch::notExpected) {
        return simdjson::SUCCESS;
    }
    std::string_view key;
    if (const auto error = keyOf(field, key)) {
        return error;
    }
    index = match.take(key);
    return simdjson::SUCCESS;
}

int FieldMatch::take(std::string_view key)
{
    const int e = keys_.exact(key, hint_);
    if (e >= 0) {
        const std::uint64_t bit = std::uint64_t{1} << e;
        exactSeen_ |= bit;
        caselessSeen_ &= ~bit;
        // After a gap the expectation resumes behind the key found: if keys 1 and 2 are absent and
        // key 3 is met, key 4 is expected next.
        hint_ = static_cast<std::size_t>(e) + 1;
        return e;
    }
    const int c = keys_.caseless(key);
    if (c < 0) {
        return -1;
    }
    const std::uint64_t bit = std::uint64_t{1} << c;
    const auto i = static_cast<std::size_t>(c);
    // Once the exact key was seen, spellings that differ in case are passed by, wherever they
    // stand.
    if (exactSeen_ & bit) {
        return -1;
    }
    if (!(caselessSeen_ & bit)) {
        caselessSeen_ |= bit;
        // Only the address and length are kept, so the key's bytes must stay readable until the
        // object is done.
        caselessData_[i] = key.data();
        caselessSize_[i] = key.size();
        return c;
    }
    // For the key name, members Name, NAME, Name give index, -1, index: the first spelling may
    // repeat and replace its value, another may not. A later name then replaces it, and a Name
    // after that gives -1.
    return std::string_view(caselessData_[i], caselessSize_[i]) == key ? c : -1;
}

} // namespace orvento::jsontext
