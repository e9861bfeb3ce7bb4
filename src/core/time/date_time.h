#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>

namespace orvento {

// A point in time with microsecond precision, held either as a local
// wall-clock time or in UTC. Comparison and ordering are by the instant;
// equality also requires the same frame, so a local and a UTC value of the
// same instant are ordered equal but are not ==.
//
// The instant is microseconds since 1970-01-01T00:00:00Z. Calendar fields of
// a local value come from the system's time zone rules (daylight-saving
// changes included) for that instant.
class DateTime {
public:
    struct Fields {
        int year = 1970;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int microsecond = 0;
    };

    // The calendar years a DateTime holds.
    static constexpr int minYear = -200000;
    static constexpr int maxYear = 200000;

    DateTime() = default;

    static DateTime fromEpochMicros(std::int64_t micros, bool utc = false) { return DateTime(micros, utc); }
    static DateTime fromEpochMillis(std::int64_t millis, bool utc = false) { return DateTime(millis * 1000, utc); }
    // Local wall-clock time from calendar fields. A time inside a
    // daylight-saving gap moves forward as the system's rules say. The
    // fields must be valid (isValidFields), else the result is meaningless.
    static DateTime local(const Fields &fields);
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int microsecond = 0);
    static DateTime utc(const Fields &fields);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int microsecond = 0);
    static DateTime fromQDateTime(const QDateTime &value);
    static DateTime currentLocal();
    static bool isValidFields(const Fields &fields);

    std::int64_t epochMicros() const { return micros_; }
    std::int64_t epochMillis() const;
    bool isUtc() const { return utc_; }
    Fields fields() const;
    DateTime toLocal() const { return DateTime(micros_, false); }
    DateTime toUtc() const { return DateTime(micros_, true); }
    QDateTime toQDateTime() const;
    QDate date() const;

    DateTime addMicros(std::int64_t micros) const { return DateTime(micros_ + micros, utc_); }
    DateTime addMillis(std::int64_t millis) const { return DateTime(micros_ + millis * 1000, utc_); }
    DateTime addSecs(std::int64_t secs) const { return DateTime(micros_ + secs * 1000000, utc_); }
    // Microseconds from other to this.
    std::int64_t microsSince(const DateTime &other) const { return micros_ - other.micros_; }

    bool isBefore(const DateTime &other) const { return micros_ < other.micros_; }
    bool isAfter(const DateTime &other) const { return micros_ > other.micros_; }
    bool isAtSameMomentAs(const DateTime &other) const { return micros_ == other.micros_; }
    std::strong_ordering operator<=>(const DateTime &other) const { return micros_ <=> other.micros_; }
    bool operator==(const DateTime &other) const { return micros_ == other.micros_ && utc_ == other.utc_; }

    // ISO form for logs and test output: 2024-03-05T07:08:09.123456 (+ "Z").
    QString toIsoString() const;

private:
    DateTime(std::int64_t micros, bool utc) : micros_(micros), utc_(utc) {}
    static DateTime fromFields(const Fields &fields, bool utc);

    std::int64_t micros_ = 0;
    bool utc_ = false;
};

} // namespace orvento
