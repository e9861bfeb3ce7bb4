#include "data/models/json_reader.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvento {
namespace {

const std::shared_ptr<const Json> &emptyObject()
{
    static const std::shared_ptr<const Json> empty = std::make_shared<const Json>(Json::object());
    return empty;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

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
        if (expDigits == 0) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    // from_chars takes no leading "+" and is independent of the C locale.
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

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

QString fromUtf8(const std::string &text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// --- date-time grammar -------------------------------------------------------

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;
    bool atEnd() const { return pos >= text.size(); }
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    bool take(char c)
    {
        if (peek() == c) {
            ++pos;
            return true;
        }
        return false;
    }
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
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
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

class LocalDayOffsets {
public:
    DateTime local(const DateTime::Fields &f)
    {
        if (!hasFastPath(f)) {
            return DateTime::local(f);
        }
        const auto now = std::chrono::steady_clock::now();
        const char *tz = std::getenv("TZ");
        const std::string_view zone = tz ? std::string_view(tz) : std::string_view();
        if (!tz_ || zone != *tz_) {
            tz_ = std::string(zone);
            for (auto &entry : entries_) {
                entry.used = false;
            }
        }
        for (const auto &entry : entries_) {
            if (entry.used && entry.year == f.year && entry.month == f.month && entry.day == f.day &&
                now - entry.at < std::chrono::minutes(1)) {
                if (!entry.constant) {
                    break;
                }
                return DateTime::fromEpochMicros(civilMicros(f) - entry.offsetMicros, false);
            }
        }
        DateTime::Fields start{f.year, f.month, f.day, 0, 0, 0, 0};
        DateTime::Fields end{f.year, f.month, f.day, 23, 59, 59, 999999};
        const std::int64_t startOffset = civilMicros(start) - DateTime::local(start).epochMicros();
        const std::int64_t endOffset = civilMicros(end) - DateTime::local(end).epochMicros();
        Entry &entry = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        entry = Entry{true, f.year, f.month, f.day, startOffset == endOffset, startOffset, now};
        if (!entry.constant) {
            return DateTime::local(f);
        }
        return DateTime::fromEpochMicros(civilMicros(f) - startOffset, false);
    }

private:
    struct Entry {
        bool used = false;
        int year = 0;
        int month = 0;
        int day = 0;
        bool constant = false;
        std::int64_t offsetMicros = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::array<Entry, 8> entries_{};
    std::size_t next_ = 0;
    std::optional<std::string> tz_;
};

DateTime localFromFields(const DateTime::Fields &f)
{
    thread_local LocalDayOffsets offsets;
    return offsets.local(f);
}

DateTime utcFromFields(const DateTime::Fields &f)
{
    return hasFastPath(f) ? DateTime::fromEpochMicros(civilMicros(f), true) : DateTime::utc(f);
}

// Everything after the year, matched to the end of the text.
std::optional<DateTime> parseAfterYear(Cursor c, int year)
{
    DateTime::Fields f;
    f.year = year;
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
    if (c.peek() == 'T' || c.peek() == ' ') {
        ++c.pos;
        if (!c.twoDigits(f.hour)) {
            return std::nullopt;
        }
        Cursor save = c;
        c.take(':');
        if (c.twoDigits(f.minute)) {
            save = c;
            c.take(':');
            if (c.twoDigits(f.second)) {
                if (c.peek() == '.' || c.peek() == ',') {
                    ++c.pos;
                    int digits = 0;
                    int micro = 0;
                    while (!c.atEnd() && isDigit(c.peek())) {
                        if (digits < 6) {
                            micro = micro * 10 + (c.peek() - '0');
                        }
                        ++digits;
                        ++c.pos;
                    }
                    if (digits == 0) {
                        return std::nullopt;
                    }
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
        zone.take(' ');
        if (zone.peek() == 'Z' || zone.peek() == 'z') {
            ++zone.pos;
            utc = true;
            c = zone;
        } else if (zone.peek() == '+' || zone.peek() == '-') {
            const int sign = zone.peek() == '-' ? -1 : 1;
            ++zone.pos;
            int hours = 0;
            if (!zone.twoDigits(hours)) {
                return std::nullopt;
            }
            int minutes = 0;
            Cursor beforeMinutes = zone;
            zone.take(':');
            if (!zone.twoDigits(minutes)) {
                zone = beforeMinutes;
            }
            utc = true;
            offsetMinutes = sign * (hours * 60 + minutes);
            c = zone;
        }
    }
    if (!c.atEnd()) {
        return std::nullopt;
    }
    if (!DateTime::isValidFields(f)) {
        return std::nullopt;
    }
    if (!utc) {
        return localFromFields(f);
    }
    return utcFromFields(f).addSecs(-static_cast<std::int64_t>(offsetMinutes) * 60);
}

} // namespace

// --- JsonValue -----------------------------------------------------------------

namespace JsonValue {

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
    case Json::value_t::number_unsigned: {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    case Json::value_t::number_float:
        return roundToInt(value.get<double>());
    case Json::value_t::string: {
        const auto text = trimmed(value.get_ref<const std::string &>());
        if (auto parsed = parseIntegerText(text)) {
            return parsed;
        }
        if (auto real = parseDecimalReal(text)) {
            return roundToInt(*real);
        }
        return std::nullopt;
    }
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
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
        return v;
    }
    case Json::value_t::string: {
        std::string text(trimmed(value.get_ref<const std::string &>()));
        for (char &ch : text) {
            if (ch == ',') {
                ch = '.';
            }
        }
        return parseDecimalReal(text);
    }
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
    case Json::value_t::string: {
        const auto text = trimmed(value.get_ref<const std::string &>());
        if (equalsIgnoringCase(text, "true") || text == "1") {
            return true;
        }
        if (equalsIgnoringCase(text, "false") || text == "0") {
            return false;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace JsonValue

// --- JsonReader ----------------------------------------------------------------

JsonReader::JsonReader() : root_(emptyObject()), object_(root_.get()) {}

JsonReader::JsonReader(Json value)
{
    if (value.is_object()) {
        root_ = std::make_shared<const Json>(std::move(value));
    } else {
        root_ = emptyObject();
    }
    object_ = root_.get();
}

JsonReader::JsonReader(std::shared_ptr<const Json> root, const Json *object)
    : root_(std::move(root)), object_(object)
{
    if (!object_ || !object_->is_object()) {
        root_ = emptyObject();
        object_ = root_.get();
    }
}

JsonReader JsonReader::parse(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return JsonReader();
    }
    return JsonReader(std::move(value));
}

const Json *JsonReader::lookup(std::string_view key) const
{
    const auto &object = object_->get_ref<const Json::object_t &>();
    const std::size_t size = object.size();
    if (size == 0) {
        return nullptr;
    }
    const auto *entries = &*object.begin();
    std::size_t start = hint_ < size ? hint_ : 0;
    for (std::size_t n = 0; n < size; ++n) {
        const std::size_t i = (start + n) % size;
        if (entries[i].first == key) {
            hint_ = i + 1;
            return &entries[i].second;
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (equalsIgnoringCase(entries[i].first, key)) {
            return &entries[i].second;
        }
    }
    return nullptr;
}

std::optional<QString> JsonReader::optString(std::string_view key) const
{
    const Json *v = lookup(key);
    return v ? JsonValue::toText(*v) : std::nullopt;
}

QString JsonReader::string(std::string_view key, const QString &fallback) const
{
    return optString(key).value_or(fallback);
}

std::optional<std::int64_t> JsonReader::optInt(std::string_view key) const
{
    const Json *v = lookup(key);
    return v ? JsonValue::toInt(*v) : std::nullopt;
}

std::int64_t JsonReader::integer(std::string_view key, std::int64_t fallback) const
{
    return optInt(key).value_or(fallback);
}

std::optional<double> JsonReader::optDouble(std::string_view key) const
{
    const Json *v = lookup(key);
    return v ? JsonValue::toDouble(*v) : std::nullopt;
}

double JsonReader::dbl(std::string_view key, double fallback) const { return optDouble(key).value_or(fallback); }

std::optional<bool> JsonReader::optBool(std::string_view key) const
{
    const Json *v = lookup(key);
    return v ? JsonValue::toBool(*v) : std::nullopt;
}

bool JsonReader::boolean(std::string_view key, bool fallback) const { return optBool(key).value_or(fallback); }

std::optional<Json> JsonReader::optMap(std::string_view key) const
{
    const Json *v = lookup(key);
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    return *v;
}

JsonReader JsonReader::child(std::string_view key) const
{
    const Json *v = lookup(key);
    if (!v || !v->is_object()) {
        return JsonReader();
    }
    return JsonReader(root_, v);
}

std::vector<JsonReader> JsonReader::maps(std::string_view key) const
{
    std::vector<JsonReader> result;
    const Json *v = lookup(key);
    if (!v || !v->is_array()) {
        return result;
    }
    result.reserve(v->size());
    for (const auto &item : *v) {
        if (item.is_object()) {
            result.emplace_back(root_, &item);
        }
    }
    return result;
}

QStringList JsonReader::strings(std::string_view key) const
{
    QStringList result;
    const Json *v = lookup(key);
    if (!v || !v->is_array()) {
        return result;
    }
    for (const auto &item : *v) {
        if (auto text = JsonValue::toText(item)) {
            result.append(*text);
        }
    }
    return result;
}

std::optional<DateTime> JsonReader::optDate(std::string_view key) const
{
    const Json *v = lookup(key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    const auto text = trimmed(v->get_ref<const std::string &>());
    if (text.empty()) {
        return std::nullopt;
    }
    return parseDateTime(text);
}

std::optional<DateTime> JsonReader::optCalendarDate(std::string_view key) const
{
    const auto text = optString(key);
    if (!text) {
        return std::nullopt;
    }
    const QString t = text->trimmed();
    if (t.size() < 10) {
        return std::nullopt;
    }
    const QByteArray head = t.left(10).toUtf8();
    const auto parsed = parseDateTime(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    if (!parsed) {
        return std::nullopt;
    }
    const auto f = parsed->fields();
    return localFromFields(DateTime::Fields{f.year, f.month, f.day, 0, 0, 0, 0});
}

bool JsonReader::has(std::string_view key) const
{
    const Json *v = lookup(key);
    return v && !v->is_null();
}

// --- free functions --------------------------------------------------------------

QString formatReal(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    char buffer[64];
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
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    std::string digits;
    for (char ch : mantissa) {
        if (ch != '.') {
            digits += ch;
        }
    }
    std::string out;
    if (exponent >= -6 && exponent < 21) {
        const int pointAt = exponent + 1; // digits before the decimal point
        if (pointAt <= 0) {
            out = "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
        } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(pointAt) - digits.size(), '0') + ".0";
        } else {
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
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    if (negative) {
        out.insert(out.begin(), '-');
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<DateTime> parseDateTime(std::string_view text)
{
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
        int year = 0;
        for (std::size_t i = 0; i < len; ++i) {
            year = year * 10 + (text[c.pos + i] - '0');
        }
        Cursor rest = c;
        rest.pos += len;
        if (auto result = parseAfterYear(rest, sign * year)) {
            return result;
        }
    }
    return std::nullopt;
}

QString formatWallClock(const DateTime &value)
{
    const auto f = value.fields();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

const DateTime &kassenMinValue()
{
    static const DateTime value = DateTime::local(1, 1, 1);
    return value;
}

} // namespace orvento
