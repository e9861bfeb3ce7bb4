#include "core/time/date_time.h"

#include "support/zone_scope.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(DateTimeTest, LocalFieldsRoundTripWithMicroseconds)
{
    const auto t = DateTime::local(2024, 3, 15, 10, 20, 30, 123456);
    const auto f = t.fields();
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.hour, 10);
    EXPECT_EQ(f.microsecond, 123456);
    EXPECT_FALSE(t.isUtc());
    EXPECT_LT(t, t.addMicros(1));
}

TEST(DateTimeTest, OrderingIsByInstantEqualityAlsoByFrame)
{
    const auto u = DateTime::utc(2024, 3, 15, 10, 0, 0);
    const auto l = u.toLocal();
    EXPECT_TRUE(u.isAtSameMomentAs(l));
    EXPECT_FALSE(u == l);
    EXPECT_EQ(u <=> l, std::strong_ordering::equal);
}

TEST(DateTimeTest, DaylightSavingChangeInBerlin)
{
    test::ZoneScope zone("Europe/Berlin");
    // 31 March 2024: 02:00 local jumps to 03:00.
    const auto before = DateTime::local(2024, 3, 31, 1, 59, 59);
    const auto after = DateTime::local(2024, 3, 31, 3, 0, 0);
    EXPECT_EQ(after.microsSince(before), 1000000) << "one real second lies between them";
    EXPECT_EQ(DateTime::utc(2024, 3, 31, 1, 0, 0).toLocal().fields().hour, 3);
    EXPECT_EQ(DateTime::utc(2024, 1, 15, 12, 0, 0).toLocal().fields().hour, 13);
    EXPECT_EQ(DateTime::utc(2024, 7, 15, 12, 0, 0).toLocal().fields().hour, 14);
}

TEST(DateTimeTest, YearOneIsStable)
{
    const auto t = DateTime::local(1, 1, 1);
    const auto f = t.fields();
    EXPECT_EQ(f.year, 1);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 1);
    EXPECT_EQ(f.hour, 0);
}

TEST(DateTimeTest, ValidFields)
{
    EXPECT_TRUE(DateTime::isValidFields({2024, 2, 29}));
    EXPECT_FALSE(DateTime::isValidFields({2023, 2, 29}));
    EXPECT_FALSE(DateTime::isValidFields({2024, 1, 1, 24}));
    EXPECT_FALSE(DateTime::isValidFields({2024, 0, 1}));
    // Six-digit years pass the wire grammar but do not fit the instant.
    EXPECT_FALSE(DateTime::isValidFields({892661, 1, 1}));
    EXPECT_FALSE(DateTime::isValidFields({-892661, 1, 1}));
    EXPECT_TRUE(DateTime::isValidFields({DateTime::maxYear, 12, 31}));
}

} // namespace
} // namespace orvento
