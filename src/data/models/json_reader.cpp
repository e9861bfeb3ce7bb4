/*
 * Turns JSON text into typed values with lenient conversions. Text is parsed by simdjson into a
 * shared JsonDocument, and a JsonNode is a small handle into that document, so it is usable only
 * while the document lives; JsonReader therefore holds both together. A reader lists its object's
 * members at the first lookup, and the opt methods pass the node they find to JsonValue, where the
 * rules for numbers, text, booleans and dates sit. JsonKeys and JsonFields do the same key
 * matching for a fixed set of keys in one pass over an object. The parser, a spare document,
 * member lists and local day offsets are kept per thread, so they need no locks.
 */
#include "data/models/json_reader.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <cstring>
#include <string>
#include <type_traits>

namespace orvento {
namespace {

namespace dom = simdjson::dom;

// The two casts below copy the raw bytes of an element into a node and back. If a simdjson release
// changed the element's size or made it non-trivial, this stops the build here.
static_assert(sizeof(dom::element) == sizeof(JsonNode::Slot) && std::is_trivially_copyable_v<dom::element>,
              "a node holds a parsed element as it is");

// The slot must hold a real element before type() or a getter is called on the result; kind()
// checks the slot's document pointer first for that reason.
dom::element elementOf(const JsonNode &node) { return std::bit_cast<dom::element>(node.slot()); }
JsonNode nodeOf(dom::element element) { return JsonNode(std::bit_cast<JsonNode::Slot>(element)); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a narrower view of the same characters, so the result lives no longer than the text
// passed in. Text made of blanks alone comes back empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Folds ASCII letters and leaves other bytes alone, so keys with umlauts or other multi-byte
// letters match ignoring case only where those bytes are identical.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal real: optional sign, digits with optional fraction (or a fraction
// alone), optional exponent. Nothing else (no "NaN", no "Infinity", no hex).
std::optional<double> parseDecimalReal(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t intDigits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++intDigits;
    }
    std::size_t fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++fracDigits;
        }
    }
    // A digit is needed on one side of the point: "5." and ".5" pass, "." and "+" do not.
    if (intDigits + fracDigits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++expDigits;
        }
        // An exponent mark without digits, as in "1e" or "1e+", refuses the whole text instead of
        // being dropped.
        if (expDigits == 0) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    // from_chars takes no leading "+" and is independent of the C locale.
    std::string_view body = text;
    // The checks above allow one sign at most, so removing one character leaves an unsigned body.
    // The sign is applied to the result at the end.
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // The grammar accepts numbers a double cannot hold, such as "1e999"; from_chars reports those
    // as out of range and they give no value.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// 2.5 becomes 3 and -2.5 becomes -3. NaN, the infinities and results outside the 64-bit range give
// no value; the range test must come before the cast, which is undefined for such numbers.
std::optional<std::int64_t> roundToInt(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double rounded = std::round(value); // halves away from zero
    // 2^63 is the first double beyond the range.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

// Accepts an optional sign, then decimal digits or "0x" with hex digits, so "-0x10" is -16. The
// whole text must be used. A second sign, as in "+-5", fails because from_chars takes no minus for
// an unsigned target.
std::optional<std::int64_t> parseIntegerText(std::string_view text)
{
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return std::nullopt;
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays in base 10, where reading
    // stops at the "x" and the text is refused.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        base = 16;
        body.remove_prefix(2);
    }
    // Magnitudes are read unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
    if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    if (negative) {
        // The negative side reaches one further than the positive: "-9223372036854775808" has the
        // magnitude 2^63, which is allowed here. The unsigned subtraction below wraps to the bit
        // pattern of that value without signed overflow.
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(magnitude);
}

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The lenient readings of a text value, shared by both kinds of value.
std::optional<std::int64_t> textToInt(std::string_view raw)
{
    // Integers are tried first so that long digit strings stay exact: "9007199254740993" would
    // lose its last digit on the way through a double. The second attempt covers "12.5", which
    // gives 13, and "1e3", which gives 1000. A decimal comma is not accepted here, unlike in
    // textToDouble.
    const auto text = trimmed(raw);
    if (auto parsed = parseIntegerText(text)) {
        return parsed;
    }
    if (auto real = parseDecimalReal(text)) {
        return roundToInt(*real);
    }
    return std::nullopt;
}

std::optional<double> textToDouble(std::string_view raw)
{
    // A copy is needed because commas are rewritten as points. "3,5" is 3.5 and "1,234" is 1.234,
    // not a thousand; "1,234.5" ends up with two points and is refused.
    std::string text(trimmed(raw));
    for (char &ch : text) {
        if (ch == ',') {
            ch = '.';
        }
    }
    return parseDecimalReal(text);
}

// Words other than true and false give no value, and of the digits just "1" and "0" count. The
// caller can thus tell "no" from "not understood".
std::optional<bool> textToBool(std::string_view raw)
{
    const auto text = trimmed(raw);
    if (equalsIgnoringCase(text, "true") || text == "1") {
        return true;
    }
    if (equalsIgnoringCase(text, "false") || text == "0") {
        return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> unsignedToInt(std::uint64_t v)
{
    // Values above 2^63 - 1 give no value instead of wrapping round to a negative number.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

// --- date-time grammar -------------------------------------------------------

struct Cursor {
    // A cursor is copied freely: the date parser saves one before an optional part and puts it
    // back when that part does not match. The text is borrowed.
    std::string_view text;
    std::size_t pos = 0;
    bool atEnd() const { return pos >= text.size(); }
    // Returning a zero character at the end lets callers compare against a separator or digit
    // without testing for the end first.
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    bool take(char c)
    {
        if (peek() == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Reads exactly two digits. On failure neither the position nor the output changes, which lets
    // callers probe for optional fields.
    bool twoDigits(int &out)
    {
        if (pos + 2 > text.size() || !isDigit(text[pos]) || !isDigit(text[pos + 1])) {
            return false;
        }
        out = (text[pos] - '0') * 10 + (text[pos + 1] - '0');
        pos += 2;
        return true;
    }
};

// --- wall-clock fields to instants ---------------------------------------------
//
// Converting a local wall-clock time goes through the system's zone rules,
// which re-check the zone file on every call and dominate the reading of a
// snapshot. Wire times fall on a few days, so the offset of a day without a
// zone change is remembered: for a minute (a changed system zone is picked up
// within that time) and only while "TZ" stays the same. Days with a change,
// and years outside 1 to 9999, always take the system's rules.

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    // Years are counted from March, so January and February belong to the year before. That puts
    // the leap day at the end of the counted year, where it does not shift the months before it.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years. The subtraction of 399 makes the division round down for negative years
    // too, which keeps yearOfEra within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 moves the zero point to 1970-01-01. That date itself
    // gives era 4, year 369 of the era and day 306 of the year: 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The fields read as if they were UTC, in microseconds since the epoch.
std::int64_t civilMicros(const DateTime::Fields &f)
{
    const std::int64_t seconds =
        daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    return seconds * 1000000 + f.microsecond;
}

bool hasFastPath(const DateTime::Fields &f) { return f.year >= 1 && f.year <= 9999; }

// Remembers the UTC offset of up to eight calendar days. One instance exists per thread, reached
// through localDayOffsets().
class LocalDayOffsets {
public:
    DateTime local(const DateTime::Fields &f)
    {
        // Years beyond the range go to DateTime itself and touch neither the cache nor the clock.
        if (!hasFastPath(f)) {
            return DateTime::local(f);
        }
        std::chrono::steady_clock::time_point now;
        // The first conversion within a hold stores its clock reading; later ones reuse it and
        // skip the look at the environment. A changed "TZ" is therefore noticed after the hold
        // ends, and entries do not age during it.
        if (held_ && heldValid_) {
            now = heldNow_;
        } else {
            now = std::chrono::steady_clock::now();
            const char *tz = std::getenv("TZ");
            const std::string_view zone = tz ? std::string_view(tz) : std::string_view();
            // The remembered offsets belong to the former zone, so a different one drops them all.
            // The very first call also comes through here, since no zone has been noted yet.
            if (!tz_ || zone != *tz_) {
                tz_ = std::string(zone);
                for (auto &entry : entries_) {
                    entry.used = false;
                }
            }
            if (held_) {
                heldNow_ = now;
                heldValid_ = true;
            }
        }
        for (const auto &entry : entries_) {
            if (entry.used && entry.year == f.year && entry.month == f.month && entry.day == f.day &&
                now - entry.at < std::chrono::minutes(1)) {
                if (!entry.constant) {
                    break;
                }
                // The offset is local time minus UTC, so subtracting it gives the instant. With a
                // zone one hour ahead it is 3,600,000,000 microseconds, and 12:00 local becomes
                // 11:00 UTC. The false marks the result as local, as opposed to the true in
                // utcFromFields.
                return DateTime::fromEpochMicros(civilMicros(f) - entry.offsetMicros, false);
            }
        }
        // On a miss, the day's first and last microsecond are converted by the system's rules.
        // Equal offsets at both ends let the whole day use plain arithmetic; different ones mean
        // the zone changed in between.
        DateTime::Fields start{f.year, f.month, f.day, 0, 0, 0, 0};
        DateTime::Fields end{f.year, f.month, f.day, 23, 59, 59, 999999};
        const std::int64_t startOffset = civilMicros(start) - DateTime::local(start).epochMicros();
        const std::int64_t endOffset = civilMicros(end) - DateTime::local(end).epochMicros();
        // Slots are filled in turn, from 0 to 7 and then from 0 again, so the entry written
        // longest ago gives way. An entry past its minute is not renewed in place but replaced in
        // this way.
        Entry &entry = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        // The time stored here is the reading taken at the top of the call, which is the frozen
        // one inside a hold.
        entry = Entry{true, f.year, f.month, f.day, startOffset == endOffset, startOffset, now};
        if (!entry.constant) {
            return DateTime::local(f);
        }
        return DateTime::fromEpochMicros(civilMicros(f) - startOffset, false);
    }

    // Inside a hold the zone and the clock are looked at once.
    void hold()
    {
        // Holds are counted, so they may nest. Only the outermost one discards the stored reading;
        // the next conversion then takes a new one.
        if (held_++ == 0) {
            heldValid_ = false;
        }
    }
    // Must follow a hold() on the same thread, because the count belongs to the thread's own
    // instance. WallClockReadScope pairs the two.
    void release() { --held_; }

private:
    struct Entry {
        bool used = false;
        int year = 0;
        int month = 0;
        int day = 0;
        bool constant = false;
        // Local time minus UTC: positive for zones ahead of UTC, negative for those behind.
        std::int64_t offsetMicros = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::array<Entry, 8> entries_{};
    std::size_t next_ = 0;
    std::optional<std::string> tz_;
    int held_ = 0;
    bool heldValid_ = false;
    std::chrono::steady_clock::time_point heldNow_;
};

LocalDayOffsets &localDayOffsets()
{
    // One instance per thread means the cache and the hold count need no lock, and a hold on one
    // thread has no effect on another.
    thread_local LocalDayOffsets offsets;
    return offsets;
}

DateTime localFromFields(const DateTime::Fields &f) { return localDayOffsets().local(f); }

DateTime utcFromFields(const DateTime::Fields &f)
{
    // Fields already in UTC need no zone rules, so the day count is the instant itself.
    return hasFastPath(f) ? DateTime::fromEpochMicros(civilMicros(f), true) : DateTime::utc(f);
}

// Everything after the year, matched to the end of the text.
std::optional<DateTime> parseAfterYear(Cursor c, int year)
{
    // The cursor arrives by value, so a failed attempt leaves the caller's position untouched for
    // a try with a shorter year.
    DateTime::Fields f;
    f.year = year;
    // The result of take() is ignored on purpose of the grammar: separators are optional, so
    // "2024-03-15", "20240315" and a mix of both forms match.
    c.take('-');
    if (!c.twoDigits(f.month)) {
        return std::nullopt;
    }
    c.take('-');
    if (!c.twoDigits(f.day)) {
        return std::nullopt;
    }
    bool utc = false;
    int offsetMinutes = 0;
    // The time is optional as a whole, but once its separator is there an hour must follow.
    if (c.peek() == 'T' || c.peek() == ' ') {
        ++c.pos;
        if (!c.twoDigits(f.hour)) {
            return std::nullopt;
        }
        // Minutes are optional. Without them the cursor returns to just behind the hour, so a
        // colon that led nowhere is left over: "T10" is accepted, while "T10:" fails at the check
        // for the end.
        Cursor save = c;
        c.take(':');
        if (c.twoDigits(f.minute)) {
            // The same scheme again for the seconds: the fallback position now lies behind the
            // minutes.
            save = c;
            c.take(':');
            if (c.twoDigits(f.second)) {
                if (c.peek() == '.' || c.peek() == ',') {
                    ++c.pos;
                    int digits = 0;
                    int micro = 0;
                    while (!c.atEnd() && isDigit(c.peek())) {
                        // Digits after the sixth are read but dropped, so the fraction is cut and
                        // not rounded: ".1234567" gives 123456 microseconds. The count also keeps
                        // micro from overflowing on long fractions.
                        if (digits < 6) {
                            micro = micro * 10 + (c.peek() - '0');
                        }
                        ++digits;
                        ++c.pos;
                    }
                    if (digits == 0) {
                        return std::nullopt;
                    }
                    // Short fractions are filled up to microseconds: ".5" is read as 5 with one
                    // digit, then multiplied by ten five times to 500000.
                    for (int i = digits; i < 6; ++i) {
                        micro *= 10;
                    }
                    f.microsecond = micro;
                }
            } else {
                c = save;
            }
        } else {
            c = save;
        }
        // Zone.
        Cursor zone = c;
        // The blank before a zone is tried on a copy and counts only if a zone follows. Otherwise
        // c stays in front of it, and the leftover blank makes the text fail.
        zone.take(' ');
        if (zone.peek() == 'Z' || zone.peek() == 'z') {
            ++zone.pos;
            utc = true;
            c = zone;
        } else if (zone.peek() == '+' || zone.peek() == '-') {
            // The sign is kept apart from the hours, since "-00:30" has zero hours and would lose
            // it.
            const int sign = zone.peek() == '-' ? -1 : 1;
            ++zone.pos;
            int hours = 0;
            if (!zone.twoDigits(hours)) {
                return std::nullopt;
            }
            int minutes = 0;
            // The offset's minutes are optional, with or without a colon: "+02", "+0200" and
            // "+02:00" mean the same.
            Cursor beforeMinutes = zone;
            zone.take(':');
            if (!zone.twoDigits(minutes)) {
                zone = beforeMinutes;
            }
            utc = true;
            // "+05:30" gives 330 minutes and "-03:00" gives -180.
            offsetMinutes = sign * (hours * 60 + minutes);
            c = zone;
        }
    }
    // Leftover characters refuse the text. This is what makes the optional parts above strict: a
    // piece that was tried and put back is still there.
    if (!c.atEnd()) {
        return std::nullopt;
    }
    // Two digits allow a month of 99, and daysFromCivil does not check its input, so the fields
    // are validated before any conversion.
    if (!DateTime::isValidFields(f)) {
        return std::nullopt;
    }
    // A text without a zone is a wall-clock time of the system's zone; one with "Z" or an offset
    // names an instant and gives a UTC value.
    if (!utc) {
        return localFromFields(f);
    }
    // The offset is taken away to reach UTC: 12:00+05:30 is 06:30 UTC, and 12:00-03:00 is 15:00
    // UTC.
    return utcFromFields(f).addSecs(-static_cast<std::int64_t>(offsetMinutes) * 60);
}

} // namespace


// --- parsing -------------------------------------------------------------------

struct JsonDocument::Impl {
    // Nodes point at this object. It lives on the heap behind a unique_ptr, so its address stays
    // the same while ownership moves from the parse functions into a JsonDocument.
    dom::document document;
};

namespace {

// One parser per thread, reused: its buffers grow to the largest text seen.
// After a large text they are given back, so that a rare snapshot does not
// keep its working memory for the rest of the run.
constexpr std::size_t keepParserBuffersUpTo = 4 * 1024 * 1024;

struct ThreadParser {
    std::unique_ptr<dom::parser> parser;

    // Builds the parser at first use and again after trim() has dropped it. The reference is good
    // until the next trim().
    dom::parser &get()
    {
        if (!parser) {
            // The argument is the largest capacity the parser may grow to; a longer text is
            // answered with a capacity error.
            parser = std::make_unique<dom::parser>(JsonDocument::maxBytes);
            // Fixes the nesting limit for every later growth of the buffers.
            if (parser->allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, JsonDocument::maxDepth) !=
                simdjson::SUCCESS) {
                // Dropping the half-prepared parser makes the next call start afresh, instead of
                // finding a parser whose depth limit was not set.
                parser.reset();
                throw std::bad_alloc();
            }
        }
        return *parser;
    }
    void trim()
    {
        // To be called after the parse. Dropping the parser does not touch the result, which was
        // written into a document of its own.
        if (parser && parser->capacity() > keepParserBuffersUpTo) {
            parser.reset();
        }
    }
};

// Lack of memory is thrown, not reported, since it says nothing about the text. Codes without a
// case of their own, a number error among them, count as malformed.
JsonError errorOf(simdjson::error_code code)
{
    switch (code) {
    case simdjson::SUCCESS:
        return JsonError::none;
    case simdjson::DEPTH_ERROR:
        return JsonError::tooDeep;
    case simdjson::UTF8_ERROR:
        return JsonError::notUtf8;
    case simdjson::CAPACITY:
        return JsonError::tooLarge;
    case simdjson::MEMALLOC:
        throw std::bad_alloc();
    default:
        return JsonError::malformed;
    }
}

std::shared_ptr<const JsonDocument> emptyDocument()
{
    // Default-made readers on a thread share this one document, so creating a reader does not
    // parse anything after the first time.
    thread_local const std::shared_ptr<const JsonDocument> empty = JsonDocument::parse(std::string_view("{}"));
    return empty;
}

} // namespace

namespace {

// The buffers of the last document gone, kept for the next text: a new
// document of fresh memory pays for every page it touches. Only documents of
// texts up to this size are kept.
constexpr std::size_t keepSpareDocumentUpTo = 4 * 1024 * 1024;

// A plain bool needs no destructor and can still be read while the thread's other objects are
// being torn down. That lets a document dying at thread exit find out that the spare slot is gone.
thread_local bool spareDocumentGone = false;

struct SpareDocument {
    std::unique_ptr<JsonDocument::Impl> impl;
    ~SpareDocument() { spareDocumentGone = true; }
};

// Gives the thread's slot, or null once the slot has been destroyed; callers must test the pointer
// before looking inside.
std::unique_ptr<JsonDocument::Impl> *spareDocument()
{
    if (spareDocumentGone) {
        return nullptr;
    }
    thread_local SpareDocument spare;
    return &spare.impl;
}

std::unique_ptr<JsonDocument::Impl> takeDocument()
{
    auto *spare = spareDocument();
    if (spare && *spare) {
        // Moving out leaves the slot empty, so two documents can never share these buffers. A
        // later text that needs more room makes simdjson enlarge them.
        return std::move(*spare);
    }
    return std::make_unique<JsonDocument::Impl>();
}

} // namespace

JsonDocument::JsonDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

JsonDocument::~JsonDocument()
{
    // Larger documents are freed with the member as usual. A kept one replaces whatever the slot
    // held, on the thread that released the last reference. Nodes into this document are invalid
    // from here on, because its buffers may be overwritten by the next parse.
    if (impl_ && impl_->document.capacity() <= keepSpareDocumentUpTo) {
        if (auto *spare = spareDocument()) {
            *spare = std::move(impl_);
        }
    }
}

namespace {

// Parses size bytes at data, of which at least size + SIMDJSON_PADDING may be
// read.
std::unique_ptr<JsonDocument::Impl> parsePadded(const char *data, std::size_t size, JsonError *error,
                                                simdjson::error_code *code = nullptr)
{
    thread_local ThreadParser threadParser;
    // The result goes into a document separate from the parser, so it survives both trim() and
    // later parses on this thread.
    auto impl = takeDocument();
    const auto result =
        threadParser.get().parse_into_document(impl->document, data, size, /*realloc_if_needed=*/false);
    threadParser.trim();
    // The raw simdjson code is handed out as well, because errorOf folds a number error into
    // malformed and parseWithRetry has to tell them apart.
    if (code) {
        *code = result.error();
    }
    const JsonError failure = errorOf(result.error());
    if (error) {
        *error = failure;
    }
    if (failure != JsonError::none) {
        return nullptr;
    }
    return impl;
}

} // namespace

namespace {

// Declared early because parseWithRetry calls it. The default argument may be given once, so the
// definition further down leaves it out.
std::unique_ptr<JsonDocument::Impl> parseCopy(std::string_view text, JsonError *error,
                                              simdjson::error_code *code = nullptr);

// The parser takes no integer beyond the 64-bit ranges, where a plain JSON
// reader gives a real. Such integers (up to the digits a double can hold)
// are given a fraction and the text is parsed once more; nothing else is
// changed. Only a text that failed on a number takes this way.
std::optional<std::string> widenIntegers(std::string_view text)
{
    std::string out;
    bool changed = false;
    bool inString = false;
    // The text before this index is already in out. Nothing is copied until a number has to
    // change, so an unaffected text costs no second buffer.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped along with the backslash, so that an escaped quote
            // does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            continue;
        }
        std::size_t end = i + (c == '-' ? 1 : 0);
        while (end < text.size() && isDigit(text[end])) {
            ++end;
        }
        // Numbers with a point or an exponent are reals already and need no change.
        const bool plain = end == text.size() ||
                           (text[end] != '.' && text[end] != 'e' && text[end] != 'E' && !isDigit(text[end]));
        const std::string_view token = text.substr(i, end - i);
        const std::size_t digits = token.size() - (c == '-' ? 1 : 0);
        // No integer of up to 18 digits exceeds the 64-bit ranges, and the largest double has 309
        // digits, so the conversion is tried for lengths between those limits.
        if (plain && digits >= 19 && digits <= 309) {
            bool fits = false;
            if (c == '-') {
                std::int64_t v = 0;
                // Negative numbers are measured against the signed range and the others against
                // the unsigned one, as the parser does. 9223372036854775808 fits and stays, while
                // 18446744073709551616 does not and becomes 18446744073709551616.0.
                fits = std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc();
            } else {
                std::uint64_t v = 0;
                fits = std::from_chars(token.data(), token.data() + token.size(), v).ec == std::errc();
            }
            if (!fits) {
                out.append(text.substr(copied, end - copied));
                out.append(".0");
                copied = end;
                changed = true;
            }
        }
        // The rest of the number (fraction, exponent) is skipped whole.
        while (end < text.size() && (isDigit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                                     text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
            ++end;
        }
        // The loop adds one itself, so the index is left on the last character of the number.
        i = end > i ? end - 1 : i;
    }
    if (!changed) {
        return std::nullopt;
    }
    out.append(text.substr(copied));
    return out;
}

// The error reported is the one from the first attempt, unless the second attempt succeeds and
// clears it. Failures other than a number error return at once, because widening integers could
// not help them.
std::unique_ptr<JsonDocument::Impl> parseWithRetry(const char *data, std::size_t size, bool padded, JsonError *error)
{
    simdjson::error_code code = simdjson::SUCCESS;
    auto impl = padded ? parsePadded(data, size, error, &code) : parseCopy(std::string_view(data, size), error, &code);
    if (impl || code != simdjson::NUMBER_ERROR) {
        return impl;
    }
    if (const auto widened = widenIntegers(std::string_view(data, size))) {
        // The second attempt's error is kept apart so that the caller sees the reason for refusing
        // its own text, not the altered one.
        JsonError again = JsonError::none;
        if (auto retried = parseCopy(*widened, &again)) {
            if (error) {
                *error = JsonError::none;
            }
            return retried;
        }
    }
    return nullptr;
}

std::unique_ptr<JsonDocument::Impl> parseCopy(std::string_view text, JsonError *error, simdjson::error_code *code)
{
    // The only copy: the parser reads a little beyond the text.
    std::unique_ptr<char[]> padded(new char[text.size() + simdjson::SIMDJSON_PADDING]);
    std::memcpy(padded.get(), text.data(), text.size());
    // The bytes behind the text are read by the parser, so they are given a defined value.
    std::memset(padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    // The copy is freed on return. That is allowed because the finished document keeps its strings
    // in its own buffer and does not point back into the text.
    return parsePadded(padded.get(), text.size(), error, code);
}

std::shared_ptr<const JsonDocument> tooLarge(JsonError *error)
{
    if (error) {
        *error = JsonError::tooLarge;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const JsonDocument> JsonDocument::parse(std::string_view text, JsonError *error)
{
    // The size is checked before any copy is made, so an oversized text costs no memory.
    if (text.size() > maxBytes) {
        return tooLarge(error);
    }
    // A string_view does not say whether the bytes behind its end may be read, so this overload
    // takes the copying route.
    auto impl = parseWithRetry(text.data(), text.size(), /*padded=*/false, error);
    if (!impl) {
        return nullptr;
    }
    return std::shared_ptr<const JsonDocument>(new JsonDocument(std::move(impl)));
}

std::shared_ptr<const JsonDocument> JsonDocument::parse(const QByteArray &text, JsonError *error)
{
    const auto size = static_cast<std::size_t>(text.size());
    if (size > maxBytes) {
        return tooLarge(error);
    }
    // The array's spare room serves as the padding when there is enough.
    const bool padded = text.capacity() - text.size() >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
    // The comparison above is signed: a capacity reported as less than the size counts as too
    // little room, and the text is copied.
    auto impl = parseWithRetry(text.constData(), size, padded, error);
    if (!impl) {
        return nullptr;
    }
    return std::shared_ptr<const JsonDocument>(new JsonDocument(std::move(impl)));
}

// The value is written as text and parsed again. Invalid UTF-8 is replaced while writing, so
// dump() does not throw on it. If the text is refused, for example because it nests too deep, the
// result is a document holding null, not a null pointer.
std::shared_ptr<const JsonDocument> JsonDocument::fromJson(const Json &value)
{
    auto document = parse(std::string_view(value.dump(-1, ' ', false, Json::error_handler_t::replace)));
    return document ? document : parse(std::string_view("null"));
}

// The node borrows from this document and does not keep it alive.
JsonNode JsonDocument::root() const { return nodeOf(impl_->document.root()); }

// The messages are German text for display. JsonError::none gives an empty string.
QString jsonErrorText(JsonError error)
{
    switch (error) {
    case JsonError::none:
        return QString();
    case JsonError::malformed:
        return QStringLiteral("kein gültiges JSON");
    case JsonError::tooDeep:
        return QStringLiteral("Verschachtelung tiefer als %1 Ebenen").arg(JsonDocument::maxDepth);
    case JsonError::notUtf8:
        return QStringLiteral("kein gültiges UTF-8");
    case JsonError::tooLarge:
        return QStringLiteral("JSON-Text zu groß");
    }
    return QString();
}

// --- JsonNode --------------------------------------------------------------------

JsonNode::Kind JsonNode::kind() const
{
    // A node without a document counts as JSON null. The test must come first, since type() would
    // read through the missing pointer.
    if (!slot_.document) {
        return Kind::null;
    }
    switch (elementOf(*this).type()) {
    case dom::element_type::ARRAY:
        return Kind::array;
    case dom::element_type::OBJECT:
        return Kind::object;
    case dom::element_type::INT64:
        return Kind::integer;
    // simdjson uses this type for integers too large for the signed range; 5 is reported as INT64
    // although it is not negative.
    case dom::element_type::UINT64:
        return Kind::unsignedInteger;
    case dom::element_type::DOUBLE:
        return Kind::real;
    case dom::element_type::STRING:
        return Kind::string;
    case dom::element_type::BOOL:
        return Kind::boolean;
    case dom::element_type::NULL_VALUE:
        return Kind::null;
    }
    return Kind::null;
}

bool JsonNode::isNumber() const
{
    const Kind k = kind();
    return k == Kind::integer || k == Kind::unsignedInteger || k == Kind::real;
}

// Null is not counted as a scalar here, so a null member is neither scalar nor container.
bool JsonNode::isScalar() const
{
    const Kind k = kind();
    return k != Kind::null && k != Kind::array && k != Kind::object;
}

std::string_view JsonNode::stringView() const
{
    // The view points into the document's string buffer and ends with it. Kinds other than string
    // give an empty view, so the kind must be checked where that difference matters. The unchecked
    // getter relies on the test in front of it.
    return isString() ? elementOf(*this).get_string().value_unsafe() : std::string_view();
}

bool JsonNode::boolValue() const { return isBool() && elementOf(*this).get_bool().value_unsafe(); }

std::int64_t JsonNode::intValue() const
{
    // No conversion takes place: a real or an unsignedInteger gives 0 here. JsonValue::toInt is
    // the converting form.
    return kind() == Kind::integer ? elementOf(*this).get_int64().value_unsafe() : 0;
}

std::uint64_t JsonNode::unsignedValue() const
{
    return kind() == Kind::unsignedInteger ? elementOf(*this).get_uint64().value_unsafe() : 0;
}

double JsonNode::realValue() const
{
    return kind() == Kind::real ? elementOf(*this).get_double().value_unsafe() : 0.0;
}

std::vector<JsonNode> JsonNode::items() const
{
    std::vector<JsonNode> result;
    if (!isArray()) {
        return result;
    }
    const dom::array array = elementOf(*this).get_array().value_unsafe();
    // The count is a hint for the allocation. simdjson stores it saturated at 16777215, and the
    // vector simply grows if there are more items.
    result.reserve(array.size());
    for (const dom::element item : array) {
        result.push_back(nodeOf(item));
    }
    return result;
}

// Keys are views into the document. Members come in the order of the text, and a repeated key
// appears as often as it was written.
std::vector<std::pair<std::string_view, JsonNode>> JsonNode::members() const
{
    std::vector<std::pair<std::string_view, JsonNode>> result;
    if (!isObject()) {
        return result;
    }
    const dom::object object = elementOf(*this).get_object().value_unsafe();
    result.reserve(object.size());
    for (const dom::key_value_pair field : object) {
        result.emplace_back(field.key, nodeOf(field.value));
    }
    return result;
}

std::size_t JsonNode::size() const
{
    if (isArray()) {
        return elementOf(*this).get_array().value_unsafe().size();
    }
    if (isObject()) {
        return elementOf(*this).get_object().value_unsafe().size();
    }
    return 0;
}

// Compares the exact spelling, unlike JsonReader::lookup. The loop runs to the end on purpose:
// with a repeated key the last value wins, so {"a":1,"a":2} gives 2.
std::optional<JsonNode> JsonNode::find(std::string_view key) const
{
    if (!isObject()) {
        return std::nullopt;
    }
    std::optional<JsonNode> found;
    const dom::object object = elementOf(*this).get_object().value_unsafe();
    for (const dom::key_value_pair field : object) {
        if (field.key == key) {
            found = nodeOf(field.value);
        }
    }
    return found;
}

Json JsonNode::toJson() const
{
    // Recursion is bounded: no parsed document nests deeper than maxDepth.
    switch (kind()) {
    case Kind::null:
        return Json();
    case Kind::boolean:
        return Json(boolValue());
    case Kind::integer:
        return Json(intValue());
    case Kind::unsignedInteger:
        return Json(unsignedValue());
    case Kind::real:
        return Json(realValue());
    case Kind::string:
        return Json(std::string(stringView()));
    case Kind::array: {
        Json result = Json::array();
        for (const JsonNode &item : items()) {
            result.push_back(item.toJson());
        }
        return result;
    }
    case Kind::object: {
        // A repeated key keeps its first place and its last value.
        Json result = Json::object();
        for (const auto &[key, value] : members()) {
            result[std::string(key)] = value.toJson();
        }
        return result;
    }
    }
    return Json();
}

// Writes compact text through a full Json copy, so the outcome follows toJson(): repeated keys are
// already merged.
std::string JsonNode::dump() const { return toJson().dump(-1, ' ', false, Json::error_handler_t::replace); }

// --- JsonValue -----------------------------------------------------------------

namespace JsonValue {

namespace {

// This pair of overloads lets the templates below take either kind of value. Besides it, they need
// accessors of the same names on both types.
JsonNode::Kind kindOf(const JsonNode &value) { return value.kind(); }
JsonNode::Kind kindOf(const JsonScalar &value) { return value.kind; }

// The conversions, shared by the values of a parsed document and the
// scalars read straight from text, so both follow the same rules.
template <typename Value>
std::optional<QString> scalarText(const Value &value)
{
    switch (kindOf(value)) {
    case JsonNode::Kind::string:
        return fromUtf8(value.stringView());
    case JsonNode::Kind::integer:
        return QString::number(value.intValue());
    case JsonNode::Kind::unsignedInteger:
        return QString::number(value.unsignedValue());
    case JsonNode::Kind::real:
        // A real keeps a visible fraction: 5.0 gives "5.0", whereas the integer 5 gives "5".
        return formatReal(value.realValue());
    case JsonNode::Kind::boolean:
        return value.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

// Reals are rounded, so 2.5 gives 3, and text goes through textToInt. A boolean gives no value and
// is not read as 0 or 1, although boolOf does accept numbers.
template <typename Value>
std::optional<std::int64_t> intOf(const Value &value)
{
    switch (kindOf(value)) {
    case JsonNode::Kind::integer:
        return value.intValue();
    case JsonNode::Kind::unsignedInteger:
        return unsignedToInt(value.unsignedValue());
    case JsonNode::Kind::real:
        return roundToInt(value.realValue());
    case JsonNode::Kind::string:
        return textToInt(value.stringView());
    default:
        return std::nullopt;
    }
}

template <typename Value>
std::optional<double> doubleOf(const Value &value)
{
    switch (kindOf(value)) {
    case JsonNode::Kind::integer:
        // A double holds integers exactly up to 2^53; larger ones are rounded to a neighbouring
        // value.
        return static_cast<double>(value.intValue());
    case JsonNode::Kind::unsignedInteger:
        return static_cast<double>(value.unsignedValue());
    case JsonNode::Kind::real: {
        const double v = value.realValue();
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
        return v;
    }
    case JsonNode::Kind::string:
        return textToDouble(value.stringView());
    default:
        return std::nullopt;
    }
}

// Numbers and texts differ here: the number 2 is true because it is not zero, but the text "2"
// gives no value.
template <typename Value>
std::optional<bool> boolOf(const Value &value)
{
    switch (kindOf(value)) {
    case JsonNode::Kind::boolean:
        return value.boolValue();
    case JsonNode::Kind::integer:
        return value.intValue() != 0;
    case JsonNode::Kind::unsignedInteger:
        return value.unsignedValue() != 0;
    case JsonNode::Kind::real:
        return value.realValue() != 0.0;
    case JsonNode::Kind::string:
        return textToBool(value.stringView());
    default:
        return std::nullopt;
    }
}

template <typename Value>
std::optional<DateTime> dateOf(const Value &value)
{
    // Dates are read from text alone. A number is not taken for a timestamp.
    if (kindOf(value) != JsonNode::Kind::string) {
        return std::nullopt;
    }
    const auto text = trimmed(value.stringView());
    if (text.empty()) {
        return std::nullopt;
    }
    return parseDateTime(text);
}

} // namespace

std::optional<QString> toText(const JsonNode &value)
{
    const JsonNode::Kind kind = value.kind();
    // Containers are answered with their compact JSON text, so among parsed values null is the one
    // kind that gives no text.
    if (kind == JsonNode::Kind::array || kind == JsonNode::Kind::object) {
        return fromUtf8(value.dump());
    }
    return scalarText(value);
}

std::optional<std::int64_t> toInt(const JsonNode &value) { return intOf(value); }
std::optional<double> toDouble(const JsonNode &value) { return doubleOf(value); }
std::optional<bool> toBool(const JsonNode &value) { return boolOf(value); }
std::optional<DateTime> toDate(const JsonNode &value) { return dateOf(value); }

// A scalar of an array or object kind gives no text, because scalarText has no case for those.
std::optional<QString> toText(const JsonScalar &value) { return scalarText(value); }
std::optional<std::int64_t> toInt(const JsonScalar &value) { return intOf(value); }
std::optional<double> toDouble(const JsonScalar &value) { return doubleOf(value); }
std::optional<bool> toBool(const JsonScalar &value) { return boolOf(value); }
std::optional<DateTime> toDate(const JsonScalar &value) { return dateOf(value); }

// These overloads repeat the rules of the templates above for Json, which has a type enum and
// getters of its own. A change to one set has to be made in the other as well.
std::optional<QString> toText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return fromUtf8(value.get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return formatReal(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::array:
    case Json::value_t::object:
        return fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> toInt(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
        // Json may mark a small non-negative integer as unsigned where a node calls it a plain
        // integer. The range check gives the same result for both.
        return unsignedToInt(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return roundToInt(value.get<double>());
    case Json::value_t::string:
        return textToInt(value.get_ref<const std::string &>());
    default:
        return std::nullopt;
    }
}

std::optional<double> toDouble(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double v = value.get<double>();
        // A Json built in memory can hold NaN or an infinity, which a caller should not receive as
        // a number.
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
        return v;
    }
    case Json::value_t::string:
        return textToDouble(value.get_ref<const std::string &>());
    default:
        return std::nullopt;
    }
}

std::optional<bool> toBool(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return textToBool(value.get_ref<const std::string &>());
    default:
        return std::nullopt;
    }
}

} // namespace JsonValue

// --- JsonReader ----------------------------------------------------------------

namespace {

// Where a key's fingerprint falls among the 256 bits of JsonReader::repeated_.
unsigned fingerprint(const char *key, std::size_t size)
{
    // Without this return, at(size - 1) and at(0) would read outside an empty key.
    if (size == 0) {
        return 0;
    }
    const auto at = [key](std::size_t i) { return static_cast<unsigned char>(key[i]); };
    // "id" gives 2 * 73 + 105 * 31 + 100 * 7 + 100 = 4201, and its low eight bits are 105.
    // Different keys may share a number, so equality here only suggests equal keys.
    return (static_cast<unsigned>(size) * 73u + at(0) * 31u + at(size - 1) * 7u + at(size / 2)) & 255u;
}

// A bit of JsonReader::present_, the same for keys equal ignoring case.
std::uint64_t caselessBit(const char *key, std::size_t size)
{
    if (size == 0) {
        return 1;
    }
    const auto at = [key](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(lower(key[i]))); };
    // "id" and "ID" both give 2 * 7 + 105 * 31 + 100 = 3369, which is bit 41 after masking.
    return std::uint64_t{1} << ((static_cast<unsigned>(size) * 7u + at(0) * 31u + at(size - 1)) & 63u);
}

} // namespace

// The other constructors, except the copying one, start from this one. object_ is thus an object
// at all times, which index() relies on when it unwraps it unchecked. document_ has to be declared
// before object_ in the class, because object_ is read from it.
JsonReader::JsonReader() : document_(emptyDocument()), object_(document_->root()) {}

// A value that is no object, or whose text is refused, leaves the reader on the empty object.
JsonReader::JsonReader(const Json &value) : JsonReader()
{
    if (value.is_object()) {
        if (auto document = JsonDocument::fromJson(value); document && document->root().isObject()) {
            document_ = std::move(document);
            // The local pointer has been moved from by now, so the root is read through the
            // member.
            object_ = document_->root();
        }
    }
}

// The node must come from this very document: the reader keeps the document alive for the node's
// sake and does not check that they belong together.
JsonReader::JsonReader(std::shared_ptr<const JsonDocument> document, JsonNode node) : JsonReader()
{
    if (document && node.isObject()) {
        document_ = std::move(document);
        object_ = node;
    }
}

JsonReader::JsonReader(std::shared_ptr<const JsonDocument> document) : JsonReader()
{
    if (document && document->root().isObject()) {
        // The root has to be taken before the pointer is moved away in the next line.
        object_ = document->root();
        document_ = std::move(document);
    }
}

JsonReader JsonReader::parse(std::string_view text)
{
    // A failed parse gives a null pointer and so an empty reader. To learn the reason, call
    // JsonDocument::parse with an error argument.
    return JsonReader(JsonDocument::parse(text));
}

Json JsonReader::json() const { return object_.toJson(); }

bool JsonReader::isEmpty() const { return object_.size() == 0; }

// Readers come and go by the thousand while a snapshot is read: the member
// lists of those gone are kept for the next ones.
namespace {
// Together these limits bound what a thread holds on to: at most 64 lists with room for 256
// members each. Longer lists are freed with their reader.
constexpr std::size_t keptEntryLists = 64;
constexpr std::size_t keptEntryCapacity = 256;
} // namespace

namespace {
// Set once the thread's lists are gone (a reader may die later, at exit).
thread_local bool keptEntriesGone = false;

template <typename Entry>
struct KeptEntries {
    std::vector<std::vector<Entry>> lists;
    // Runs before the lists themselves are destroyed, so a reader that dies later sees the flag
    // and does not touch them.
    ~KeptEntries() { keptEntriesGone = true; }
};

template <typename Entry>
std::vector<std::vector<Entry>> *keptEntries()
{
    // This test must stay in front of the thread_local below, which may not be used after its
    // destruction.
    if (keptEntriesGone) {
        return nullptr;
    }
    thread_local KeptEntries<Entry> kept;
    return &kept.lists;
}
} // namespace

std::vector<JsonReader::Entry> JsonReader::takeEntries()
{
    auto *kept = keptEntries<Entry>();
    if (!kept || kept->empty()) {
        return {};
    }
    std::vector<Entry> entries = std::move(kept->back());
    kept->pop_back();
    // A returned list still has its old entries, with pointers into a document that may be gone.
    // clear() drops them but keeps the capacity, which is the point of reusing the list.
    entries.clear();
    return entries;
}

// Takes the list over only if it is kept. In the other cases it stays as it was with the caller,
// who has to clear or destroy it.
void JsonReader::giveBack(std::vector<Entry> &&entries)
{
    if (entries.capacity() == 0 || entries.capacity() > keptEntryCapacity) {
        return;
    }
    auto *kept = keptEntries<Entry>();
    if (kept && kept->size() < keptEntryLists) {
        kept->push_back(std::move(entries));
    }
}

JsonReader::~JsonReader() { giveBack(std::move(entries_)); }

// The copy shares the document and does not duplicate any values.
JsonReader::JsonReader(const JsonReader &other)
    : document_(other.document_), object_(other.object_), hint_(other.hint_)
{
    // The copy collects its own members when first asked.
}

JsonReader &JsonReader::operator=(const JsonReader &other)
{
    // Assigning a reader to itself would otherwise throw away its finished member list.
    if (this != &other) {
        document_ = other.document_;
        object_ = other.object_;
        giveBack(std::move(entries_));
        // giveBack leaves a list alone that is too large or finds no place, so the old entries
        // must be cleared here too.
        entries_.clear();
        // The member list, both bit sets and the hint described the old object. With the flag
        // down, the next lookup collects them anew.
        indexed_ = false;
        repeated_ = {};
        present_ = 0;
        hint_ = 0;
    }
    return *this;
}

// Collects the members once, at the first lookup, so a reader that is merely passed on costs
// nothing. This const method and lookup() both change the reader, so two threads must not use the
// same one at once.
void JsonReader::index() const
{
    if (indexed_) {
        return;
    }
    indexed_ = true;
    const dom::object object = elementOf(object_).get_object().value_unsafe();
    entries_ = takeEntries();
    entries_.reserve(object.size());
    // 256 bits in four words: the upper two bits of a fingerprint choose the word and the lower
    // six the bit. 105 is word 1, bit 41.
    std::array<std::uint64_t, 4> seen{};
    repeated_ = {};
    present_ = 0;
    for (const dom::key_value_pair field : object) {
        const unsigned bit = fingerprint(field.key.data(), field.key.size());
        // The key pointer leads into the document's string buffer, which document_ keeps alive.
        entries_.push_back(Entry{field.key.data(), static_cast<std::uint32_t>(field.key.size()), bit,
                                 nodeOf(field.value)});
        present_ |= caselessBit(field.key.data(), field.key.size());
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63u);
        // The second member with the same fingerprint marks it in repeated_. That happens for a
        // truly repeated key and also for two keys that merely collide.
        if (seen[bit >> 6] & mask) {
            repeated_[bit >> 6] |= mask;
        }
        seen[bit >> 6] |= mask;
    }
}

// A clear bit proves that the key is unique in the object. A set bit means that the entries have
// to be compared.
bool JsonReader::mayRepeat(std::uint32_t bit) const { return (repeated_[bit >> 6] >> (bit & 63u)) & 1u; }

// Finds the value that counts for a repeated key. Scanning forward from i is enough, wherever
// lookup() found its match, as the last occurrence cannot lie before it. The spelling of entry i
// is what is compared: in {"ID":1,"id":2,"ID":3}, a lookup of "Id" finds the first "ID" and ends
// at 3.
JsonNode JsonReader::lastOf(std::size_t i) const
{
    const Entry &first = entries_[i];
    if (!mayRepeat(first.fingerprint)) {
        return first.value;
    }
    const std::string_view key(first.key, first.size);
    JsonNode value = first.value;
    for (std::size_t j = i + 1; j < entries_.size(); ++j) {
        if (std::string_view(entries_[j].key, entries_[j].size) == key) {
            value = entries_[j].value;
        }
    }
    return value;
}

// Tries the exact spelling on all members first and ignores case only afterwards, so an exact
// match wins wherever it stands. Repeated keys are settled by lastOf().
std::optional<JsonNode> JsonReader::lookup(std::string_view key) const
{
    index();
    const std::size_t size = entries_.size();
    // A missing bit in present_ proves that no member matches even when case is ignored, which
    // saves the scans for most absent keys. A bit that is set may stem from another key.
    if (size == 0 || key.size() > std::numeric_limits<std::uint32_t>::max() ||
        !(present_ & caselessBit(key.data(), key.size()))) {
        return std::nullopt;
    }
    // Starts behind the previous hit. Code that asks for fields in the order of the text finds
    // each at the first comparison. A hint at or past the end starts over from the front.
    const std::size_t start = hint_ < size ? hint_ : 0;
    const auto keySize = static_cast<std::uint32_t>(key.size());
    const char first = key.empty() ? '\0' : key.front();
    const auto exact = [&](std::size_t i) {
        const Entry &e = entries_[i];
        // An empty key is settled by its size alone; without that test, the first character of an
        // empty entry would be read.
        return e.size == keySize && (keySize == 0 || (e.key[0] == first && std::memcmp(e.key, key.data(), keySize) == 0));
    };
    for (std::size_t i = start; i < size; ++i) {
        if (exact(i)) {
            hint_ = i + 1;
            return lastOf(i);
        }
    }
    // Wraps round to the members in front of the starting point, so the hint affects speed and not
    // whether a key is found.
    for (std::size_t i = 0; i < start; ++i) {
        if (exact(i)) {
            hint_ = i + 1;
            return lastOf(i);
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Folding works byte by byte and keeps the length, so keys of different sizes can be
        // passed over. A hit here leaves the hint as it was.
        if (entries_[i].size == keySize && equalsIgnoringCase(std::string_view(entries_[i].key, entries_[i].size), key)) {
            return lastOf(i);
        }
    }
    return std::nullopt;
}

// A missing key and a JSON null look the same to the caller, since toText gives no value for null.
// The other opt methods behave likewise.
std::optional<QString> JsonReader::optString(std::string_view key) const
{
    const auto v = lookup(key);
    return v ? JsonValue::toText(*v) : std::nullopt;
}

QString JsonReader::string(std::string_view key, const QString &fallback) const
{
    return optString(key).value_or(fallback);
}

std::optional<std::int64_t> JsonReader::optInt(std::string_view key) const
{
    const auto v = lookup(key);
    return v ? JsonValue::toInt(*v) : std::nullopt;
}

std::int64_t JsonReader::integer(std::string_view key, std::int64_t fallback) const
{
    // The fallback also stands in for a value that is present but cannot be read as an integer,
    // such as "abc" or true.
    return optInt(key).value_or(fallback);
}

std::optional<double> JsonReader::optDouble(std::string_view key) const
{
    const auto v = lookup(key);
    return v ? JsonValue::toDouble(*v) : std::nullopt;
}

double JsonReader::dbl(std::string_view key, double fallback) const { return optDouble(key).value_or(fallback); }

std::optional<bool> JsonReader::optBool(std::string_view key) const
{
    const auto v = lookup(key);
    return v ? JsonValue::toBool(*v) : std::nullopt;
}

bool JsonReader::boolean(std::string_view key, bool fallback) const { return optBool(key).value_or(fallback); }

std::optional<Json> JsonReader::optMap(std::string_view key) const
{
    const auto v = lookup(key);
    if (!v || !v->isObject()) {
        return std::nullopt;
    }
    // The result is a full copy that no longer depends on the document. optChild() avoids that
    // cost where a reader will do.
    return v->toJson();
}

std::optional<JsonReader> JsonReader::optChild(std::string_view key) const
{
    const auto v = lookup(key);
    if (!v || !v->isObject()) {
        return std::nullopt;
    }
    // The child shares the document, so it may outlive this reader; in turn, a small child keeps
    // the whole document in memory.
    return JsonReader(document_, *v);
}

JsonReader JsonReader::child(std::string_view key) const
{
    auto found = optChild(key);
    // A missing child becomes an empty reader, so calls can be chained, as in
    // child("a").string("b"), and end at the fallback.
    return found ? std::move(*found) : JsonReader();
}

std::vector<JsonReader> JsonReader::maps(std::string_view key) const
{
    std::vector<JsonReader> result;
    const auto v = lookup(key);
    if (!v || !v->isArray()) {
        return result;
    }
    const dom::array array = elementOf(*v).get_array().value_unsafe();
    result.reserve(array.size());
    for (const dom::element item : array) {
        // Items that are not objects are left out, so an index in the result need not match the
        // index in the JSON array.
        if (item.type() == dom::element_type::OBJECT) {
            result.emplace_back(document_, nodeOf(item));
        }
    }
    return result;
}

QStringList JsonReader::strings(std::string_view key) const
{
    QStringList result;
    const auto v = lookup(key);
    if (!v || !v->isArray()) {
        return result;
    }
    for (const JsonNode &item : v->items()) {
        // Items without a text, that is nulls, are left out, and others are converted:
        // [1,null,"a",[2]] gives "1", "a" and "[2]".
        if (auto text = JsonValue::toText(item)) {
            result.append(*text);
        }
    }
    return result;
}

std::optional<DateTime> JsonReader::optDate(std::string_view key) const
{
    const auto v = lookup(key);
    return v ? JsonValue::toDate(*v) : std::nullopt;
}

namespace {

// The first 10 characters of the trimmed text as a date, a local date at
// midnight.
std::optional<DateTime> calendarDateOf(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString t = text->trimmed();
    // A full date with its separators has ten characters. The compact "20240315" has eight and
    // gives no date here, although parseDateTime accepts it.
    if (t.size() < 10) {
        return std::nullopt;
    }
    // Time and zone are cut off before parsing, so no conversion can move the day:
    // "2024-03-15T23:30:00Z" stays the 15th in any zone.
    const QByteArray head = t.left(10).toUtf8();
    const auto parsed = parseDateTime(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    if (!parsed) {
        return std::nullopt;
    }
    const auto f = parsed->fields();
    return localFromFields(DateTime::Fields{f.year, f.month, f.day, 0, 0, 0, 0});
}

} // namespace

std::optional<DateTime> JsonReader::optCalendarDate(std::string_view key) const
{
    return calendarDateOf(optString(key));
}

std::optional<DateTime> JsonValue::toCalendarDate(const JsonNode &value) { return calendarDateOf(toText(value)); }

bool JsonReader::has(std::string_view key) const
{
    const auto v = lookup(key);
    // A member that is present but null counts as absent, in line with the opt methods.
    return v && !v->isNull();
}

// --- JsonKeys, JsonFields ----------------------------------------------------------

namespace {

// Gives the slot at which the search for a key begins. Storing and finding must use the same
// formula, or keys would be missed.
unsigned exactHash(std::string_view key)
{
    if (key.empty()) {
        return 0;
    }
    const auto at = [key](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(key[i])); };
    return (static_cast<unsigned>(key.size()) * 73u + at(0) * 31u + at(key.size() - 1) * 7u + at(key.size() / 2)) &
           255u;
}

unsigned caselessHash(std::string_view key)
{
    if (key.empty()) {
        return 0;
    }
    // Letters are folded before they enter the sum, so spellings that differ in case begin at the
    // same slot.
    const auto at = [key](std::size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(lower(key[i])));
    };
    return (static_cast<unsigned>(key.size()) * 73u + at(0) * 31u + at(key.size() - 1) * 7u + at(key.size() / 2)) &
           255u;
}

void placeKey(std::array<std::uint8_t, 256> &table, unsigned hash, std::size_t index)
{
    // On a collision the next free slot is taken, with 255 followed by 0. The loop ends because
    // the table has more slots than keys, which the limit in the constructor has to guarantee.
    while (table[hash] != 0) {
        hash = (hash + 1) & 255u;
    }
    // Stored one higher than the index, because 0 marks a free slot.
    table[hash] = static_cast<std::uint8_t>(index + 1);
}

} // namespace

JsonKeys::JsonKeys(std::initializer_list<std::string_view> keys)
{
    // JsonFields keeps one bit per key in 64-bit masks and placeKey stores the index in a byte, so
    // raising maxKeys beyond 64 would break the masks.
    if (keys.size() > maxKeys) {
        throw std::logic_error("JsonKeys: too many keys");
    }
    for (const std::string_view key : keys) {
        // Looks among the keys entered so far, and thereby catches exact duplicates as well. Later
        // matching relies on there being one candidate at most when case is ignored.
        if (caseless(key) >= 0) {
            throw std::logic_error("JsonKeys: two keys equal ignoring case");
        }
        keys_[size_] = key;
        // The strict comparison leaves room for the closing quote. Longer keys do not get their
        // usable flag set here.
        if (key.size() < quotedWords * 8) {
            Quoted &q = quoted_[size_];
            for (std::size_t i = 0; i <= key.size(); ++i) {
                const char c = i < key.size() ? key[i] : '"';
                // Packs the key and its closing quote into 64-bit words, first character lowest,
                // with a mask over the bytes in use. "id" gives the bytes 0x226469 and the mask
                // 0xFFFFFF. The quote makes a longer key with the same beginning differ.
                q.bytes[i / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * (i % 8));
                q.mask[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
            }
            q.usable = true;
        }
        // size_ is still this key's own index here, so it may be raised only after both tables are
        // filled.
        placeKey(exactSlots_, exactHash(key), size_);
        placeKey(caselessSlots_, caselessHash(key), size_);
        ++size_;
    }
}

int JsonKeys::exact(std::string_view key, std::size_t hint) const
{
    // Members that come in the order of the key list are found by this one comparison, without
    // hashing. A hint past the last key is simply ignored.
    if (hint < size_ && keys_[hint] == key) {
        return static_cast<int>(hint);
    }
    // Follows the same path as placeKey and stops at the first free slot, since the key would have
    // been put there. This holds as long as keys are never removed.
    for (unsigned h = exactHash(key); exactSlots_[h] != 0; h = (h + 1) & 255u) {
        const std::size_t i = exactSlots_[h] - 1u;
        if (keys_[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int JsonKeys::caseless(std::string_view key) const
{
    for (unsigned h = caselessHash(key); caselessSlots_[h] != 0; h = (h + 1) & 255u) {
        const std::size_t i = caselessSlots_[h] - 1u;
        if (equalsIgnoringCase(keys_[i], key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Fills values_ in one pass by the rules of JsonReader::lookup: an exact spelling beats one that
// differs in case, and a repeated key keeps its last value. With the key "id",
// {"ID":1,"id":2,"Id":3} gives 2.
JsonFields::JsonFields(JsonNode object, const JsonKeys &keys)
{
    if (!object.isObject()) {
        return;
    }
    std::uint64_t exactSeen = 0;
    std::uint64_t caselessSeen = 0;
    // The spelling of the first member that matched a key only ignoring
    // case: later members count for that key only when spelt the same.
    std::array<std::string_view, JsonKeys::maxKeys> caselessKey;
    std::size_t hint = 0;
    const dom::object members = elementOf(object).get_object().value_unsafe();
    for (const dom::key_value_pair field : members) {
        const int e = keys.exact(field.key, hint);
        if (e >= 0) {
            const std::uint64_t bit = std::uint64_t{1} << e;
            exactSeen |= bit;
            // An exact match replaces a value taken earlier from a different spelling, wherever it
            // stands in the object.
            caselessSeen &= ~bit;
            values_[static_cast<std::size_t>(e)] = nodeOf(field.value);
            // The next member is expected to match the next key of the list; exact() checks the
            // range.
            hint = static_cast<std::size_t>(e) + 1;
            continue;
        }
        const int c = keys.caseless(field.key);
        if (c < 0) {
            continue;
        }
        const std::uint64_t bit = std::uint64_t{1} << c;
        const auto i = static_cast<std::size_t>(c);
        // Once the exact spelling has been seen, other spellings no longer change the value.
        if (exactSeen & bit) {
            continue;
        }
        if (!(caselessSeen & bit)) {
            caselessSeen |= bit;
            caselessKey[i] = field.key;
            values_[i] = nodeOf(field.value);
        } else if (caselessKey[i] == field.key) {
            values_[i] = nodeOf(field.value);
        }
    }
}

// --- free functions --------------------------------------------------------------

QString formatReal(double value)
{
    // The two special cases return early because the code below expects digits and an exponent.
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double, so
    // 0.1 does not grow a tail. The 64 characters are ample for that.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // sci: [-]d[.ddd]e[+-]XX
    bool negative = false;
    if (sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto ePos = sci.find('e');
    std::string mantissa(sci.substr(0, ePos));
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is read as part of
    // the number.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    std::string digits;
    for (char ch : mantissa) {
        if (ch != '.') {
            digits += ch;
        }
    }
    std::string out;
    // Exponents from -6 to 20 are written out in full. Outside that range the number stays in
    // scientific form.
    if (exponent >= -6 && exponent < 21) {
        const int pointAt = exponent + 1; // digits before the decimal point
        if (pointAt <= 0) {
            // 0.00015 arrives as 1.5e-04: the digits are "15", pointAt is -3, and three zeros go
            // in between.
            out = "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
        } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
            // 1500 arrives as 1.5e+03: the digits "15" are filled up to four places, giving
            // "1500.0". Zero takes this way too and gives "0.0".
            out = digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0') + ".0";
        } else {
            // 123.45 arrives as 1.2345e+02, so the point goes behind the third of the digits
            // "12345".
            out = digits.substr(0, static_cast<std::size_t>(pointAt)) + "." + digits.substr(static_cast<std::size_t>(pointAt));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
            // "." + std::string in optimised builds.
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += exponent < 0 ? "e-" : "e+";
        // The exponent is written without leading zeros: 1e-07 becomes "1e-7".
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    if (negative) {
        out.insert(out.begin(), '-');
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<DateTime> parseDateTime(std::string_view text)
{
    // Reads an optional sign and a year of four to six digits, then leaves the rest to
    // parseAfterYear. Surrounding blanks are not removed here; the callers do that.
    Cursor c{text, 0};
    int sign = 1;
    if (c.peek() == '+' || c.peek() == '-') {
        sign = c.peek() == '-' ? -1 : 1;
        ++c.pos;
    }
    std::size_t digits = 0;
    while (c.pos + digits < text.size() && isDigit(text[c.pos + digits]) && digits < 6) {
        ++digits;
    }
    // Try the longest year first and give digits back, like a backtracking
    // pattern match: "20240315" is 2024-03-15.
    for (std::size_t len = digits; len >= 4; --len) {
        // For "20240315", the year 202403 leaves "15", which lacks a day, and 20240 leaves "315",
        // where the day has one digit. With 2024 the rest "0315" fits.
        int year = 0;
        for (std::size_t i = 0; i < len; ++i) {
            year = year * 10 + (text[c.pos + i] - '0');
        }
        // A fresh copy for every length, so a failed try does not move the starting point of the
        // next one.
        Cursor rest = c;
        rest.pos += len;
        if (auto result = parseAfterYear(rest, sign * year)) {
            return result;
        }
    }
    return std::nullopt;
}

// The text carries neither microseconds nor a zone, so an instant cannot be recovered from it
// without knowing which zone the fields were in.
QString formatWallClock(const DateTime &value)
{
    const auto f = value.fields();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// Wraps the reading of many dates so that the clock and "TZ" are consulted once. It must be
// destroyed on the thread that created it, since the hold count belongs to that thread.
WallClockReadScope::WallClockReadScope() { localDayOffsets().hold(); }
WallClockReadScope::~WallClockReadScope() { localDayOffsets().release(); }

const DateTime &kassenMinValue()
{
    // Built at the first call and then kept, so it reflects the system zone of that moment.
    // Initialisation of a function's static is thread-safe in C++, and the returned reference
    // stays good until the program ends.
    static const DateTime value = DateTime::local(1, 1, 1);
    return value;
}

} // namespace orvento
