#pragma once

#include "core/time/date_time.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvento {

// Wire JSON keeps the document's key order and tells integers from reals.
using Json = nlohmann::ordered_json;

// Lenient reader over one decoded JSON object. Every getter looks the key up
// exactly first, then as the first key in document order that is equal
// ignoring letter case; a missing or unusable value gives none (opt...) or the
// fallback. Nothing here throws for the shape of the data.
//
// A reader views an object inside a tree it shares ownership of, so child
// readers stay valid however long they are kept.
class JsonReader {
public:
    // A reader over an empty object.
    JsonReader();
    // A reader over value when it is an object, else over an empty object.
    explicit JsonReader(Json value);
    JsonReader(std::shared_ptr<const Json> root, const Json *object);

    // Parses text; a reader over the result when it is an object, over an
    // empty object otherwise. Malformed text gives an empty reader as well.
    static JsonReader parse(std::string_view text);

    const Json &json() const { return *object_; }
    bool isEmpty() const { return object_->empty(); }

    // The value under key by the lookup rule (exact, then ignoring case), or
    // nullptr when there is no such key. A null value is returned as found.
    const Json *lookup(std::string_view key) const;

    std::optional<QString> optString(std::string_view key) const;
    QString string(std::string_view key, const QString &fallback = QString()) const;
    std::optional<std::int64_t> optInt(std::string_view key) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const;
    std::optional<double> optDouble(std::string_view key) const;
    double dbl(std::string_view key, double fallback = 0.0) const;
    std::optional<bool> optBool(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    std::optional<Json> optMap(std::string_view key) const;
    JsonReader child(std::string_view key) const;
    std::vector<JsonReader> maps(std::string_view key) const;
    QStringList strings(std::string_view key) const;
    std::optional<DateTime> optDate(std::string_view key) const;
    std::optional<DateTime> optCalendarDate(std::string_view key) const;
    bool has(std::string_view key) const;

private:
    std::shared_ptr<const Json> root_;
    const Json *object_;
    // Records are read mostly in document order: the exact lookup starts
    // where the last hit was, so reading a whole record stays linear.
    mutable std::size_t hint_ = 0;
};

// The conversions of the getters, on a single value (null and absent alike
// give none). Used by the reader and wherever a bare JSON value is read.
namespace JsonValue {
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

// YYYY-MM-DDTHH:MM:SS from the calendar fields as held (no zone conversion,
// no fraction).
QString formatWallClock(const DateTime &value);

// 0001-01-01 00:00:00 local: the time the server reads as "as soon as possible".
const DateTime &kassenMinValue();

} // namespace orvento
