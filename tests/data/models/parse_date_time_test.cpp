// Local wall-clock times must come out exactly as the system's zone rules
// give them, on ordinary days and on the days the clocks change.

#include "data/models/json_reader.h"

#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvento {
namespace {

// Writes a time without a zone suffix, so parseDateTime reads it as local. The fixed ".250"
// matches the 250000 microseconds the caller expects; for a four-digit year the result has 23
// characters.
std::string text(int year, int month, int day, int hour, int minute, int second)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.250", year, month, day, hour, minute, second);
    return buffer;
}

TEST(ParseDateTimeTest, LocalTimesFollowTheSystemZoneRules)
{
    struct Day {
        int year;
        int month;
        int day;
    };
    // Among ordinary days stand clock changes of the zones below: March 31 and October 27 for
    // Berlin, March 10 and November 3 for New York, April 7 for Lord Howe.
    const Day days[] = {
        {2024, 3, 15}, {2024, 3, 31}, {2024, 10, 27}, {2024, 10, 26}, {2024, 4, 7}, {2024, 9, 29},
        {2024, 11, 3}, {2024, 3, 10}, {2023, 12, 31}, {2024, 1, 1},   {2024, 2, 29}, {1999, 6, 30},
    };
    // Lord Howe shifts its clock by half an hour, and Kolkata lies at a half-hour offset.
    const char *zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"};
    for (const char *zone : zones) {
        test::ZoneScope scope(zone);
        for (const auto &d : days) {
            // Steps of ten minutes also hit times that a change skips or repeats, such as 02:30 in
            // Berlin on 2024-03-31; there the parser must choose as DateTime::local does.
            for (int minutes = 0; minutes < 24 * 60; minutes += 10) {
                const int hour = minutes / 60;
                const int minute = minutes % 60;
                DateTime::Fields fields{d.year, d.month, d.day, hour, minute, 7, 250000};
                const auto parsed = parseDateTime(text(d.year, d.month, d.day, hour, minute, 7));
                ASSERT_TRUE(parsed.has_value());
                EXPECT_EQ(*parsed, DateTime::local(fields)) << zone << " " << text(d.year, d.month, d.day, hour, minute, 7);
            }
        }
    }
}

TEST(ParseDateTimeTest, TheZoneInForceAtReadingTimeCounts)
{
    const std::string wire = "2024-07-01T12:00:00";
    std::optional<DateTime> berlin;
    {
        test::ZoneScope scope("Europe/Berlin");
        berlin = parseDateTime(wire);
    }
    std::optional<DateTime> newYork;
    {
        test::ZoneScope scope("America/New_York");
        newYork = parseDateTime(wire);
    }
    ASSERT_TRUE(berlin && newYork);
    // Noon is 10:00 UTC in Berlin and 16:00 UTC in New York, six hours apart. The cast comes first
    // because the product, 21,600,000,000, does not fit in 32 bits.
    EXPECT_EQ(newYork->microsSince(*berlin), std::int64_t(6) * 3600 * 1000000);
}

TEST(ParseDateTimeTest, TimesWithAZoneAreExactInstants)
{
    struct Case {
        const char *text;
        DateTime expected;
    };
    // Instants before 1970 count as negative microseconds, so one second earlier is -1000000.
    const Case cases[] = {
        {"2024-03-15T10:20:30Z", DateTime::utc(2024, 3, 15, 10, 20, 30)},
        {"2024-03-15T10:20:30+02:00", DateTime::utc(2024, 3, 15, 8, 20, 30)},
        {"2024-03-15T00:30:00-01:30", DateTime::utc(2024, 3, 15, 2, 0, 0)},
        {"2024-02-29T23:59:59.999999Z", DateTime::utc(2024, 2, 29, 23, 59, 59, 999999)},
        {"1970-01-01T00:00:00Z", DateTime::fromEpochMicros(0, true)},
        {"1969-12-31T23:59:59Z", DateTime::fromEpochMicros(-1000000, true)},
        {"0001-01-01T00:00:00Z", DateTime::utc(1, 1, 1)},
        {"9999-12-31T23:59:59Z", DateTime::utc(9999, 12, 31, 23, 59, 59)},
        {"2100-03-01T00:00:00Z", DateTime::utc(2100, 3, 1)},
        {"2000-02-29T12:00:00Z", DateTime::utc(2000, 2, 29, 12)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parseDateTime(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace orvento
