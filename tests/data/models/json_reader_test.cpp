#include "data/models/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvento {
namespace {

JsonReader reader(const char *text)
{
    return JsonReader::parse(text);
}

TEST(JsonReaderTest, KeyLookupExactFirstThenFirstCaseInsensitiveMatch)
{
    EXPECT_EQ(reader(R"({"Sort":3})").integer("sort"), 3);
    EXPECT_EQ(reader(R"({"sort":3,"SORT":4})").integer("Sort"), 3);
    EXPECT_EQ(reader(R"({"SORT":4,"sort":3})").integer("Sort"), 4);
    EXPECT_EQ(reader(R"({"sort":3,"Sort":4})").integer("Sort"), 4) << "exact key wins";
    EXPECT_EQ(reader(R"({"Sort":null,"sort":5})").integer("Sort", -1), -1) << "exact null wins";
    EXPECT_FALSE(reader(R"({"Sort":null,"sort":5})").has("Sort"));
    EXPECT_TRUE(reader(R"({"sort":5})").has("SORT"));
    EXPECT_FALSE(reader(R"({"sort":5})").has("Sortx"));
}

TEST(JsonReaderTest, LookupHintDoesNotChangeResultsOutOfOrder)
{
    const auto r = reader(R"({"a":1,"b":2,"c":3,"B":9})");
    EXPECT_EQ(r.integer("c"), 3);
    EXPECT_EQ(r.integer("a"), 1);
    EXPECT_EQ(r.integer("B"), 9);
    EXPECT_EQ(r.integer("b"), 2);
    EXPECT_EQ(r.integer("C"), 3);
}

TEST(JsonReaderTest, IntegerConversions)
{
    struct Case {
        const char *json;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {R"({"v":" 42 "})", 42},
        {R"({"v":"4.5"})", 5},
        {R"({"v":"-4.5"})", -5},
        {R"({"v":4.5})", 5},
        {R"({"v":-4.5})", -5},
        {R"({"v":2.4999})", 2},
        {R"({"v":"0x1F"})", 31},
        {R"({"v":"-0x1F"})", -31},
        {R"({"v":"+7"})", 7},
        {R"({"v":"4,5"})", std::nullopt},
        {R"({"v":true})", std::nullopt},
        {R"({"v":[1]})", std::nullopt},
        {R"({"v":{"a":1}})", std::nullopt},
        {R"({"v":"abc"})", std::nullopt},
        {R"({"v":""})", std::nullopt},
        {R"({"v":"1e3"})", 1000},
        {R"({"v":"NaN"})", std::nullopt},
        {R"({"v":"Infinity"})", std::nullopt},
        {R"({"v":1e300})", std::nullopt},
        {R"({"v":"1e400"})", std::nullopt},
        {R"({"v":18446744073709551615})", std::nullopt},
        {R"({"v":"99999999999999999999"})", std::nullopt},
        {R"({"v":9223372036854775807})", 9223372036854775807LL},
        {R"({"v":"-9223372036854775808"})", std::numeric_limits<std::int64_t>::min()},
        {R"({"v":null})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reader(c.json).optInt("v"), c.expected) << c.json;
        EXPECT_EQ(reader(c.json).integer("v", -99), c.expected.value_or(-99)) << c.json;
    }
}

TEST(JsonReaderTest, DoubleConversions)
{
    struct Case {
        const char *json;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {R"({"v":"4,5"})", 4.5},
        {R"({"v":" 12 "})", 12.0},
        {R"({"v":"1.234,5"})", std::nullopt},
        {R"({"v":7})", 7.0},
        {R"({"v":0.25})", 0.25},
        {R"({"v":"-.5"})", -0.5},
        {R"({"v":"2e2"})", 200.0},
        {R"({"v":"NaN"})", std::nullopt},
        {R"({"v":"Infinity"})", std::nullopt},
        {R"({"v":"0x10"})", std::nullopt},
        {R"({"v":"1e999"})", std::nullopt},
        {R"({"v":false})", std::nullopt},
        {R"({"v":[]})", std::nullopt},
        {R"({"v":"."})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reader(c.json).optDouble("v"), c.expected) << c.json;
    }
    EXPECT_EQ(reader(R"({})").dbl("v", 1.5), 1.5);
}

TEST(JsonReaderTest, BoolConversions)
{
    struct Case {
        const char *json;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {R"({"v":"TRUE "})", true}, {R"({"v":"0"})", false},   {R"({"v":"1"})", true},
        {R"({"v":2})", true},       {R"({"v":0.0})", false},   {R"({"v":0})", false},
        {R"({"v":"yes"})", std::nullopt}, {R"({"v":"False"})", false}, {R"({"v":[true]})", std::nullopt},
        {R"({"v":true})", true},    {R"({"v":-0.5})", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reader(c.json).optBool("v"), c.expected) << c.json;
    }
    EXPECT_TRUE(reader(R"({"v":"yes"})").boolean("v", true));
}

TEST(JsonReaderTest, StringConversions)
{
    struct Case {
        const char *json;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {R"({"v":12})", QStringLiteral("12")},
        {R"({"v":false})", QStringLiteral("false")},
        {R"({"v":"  a b  "})", QStringLiteral("  a b  ")},
        {R"({"v":12.0})", QStringLiteral("12.0")},
        {R"({"v":0.1})", QStringLiteral("0.1")},
        {R"({"v":-2.5})", QStringLiteral("-2.5")},
        {R"({"v":1e21})", QStringLiteral("1e+21")},
        {R"({"v":1e20})", QStringLiteral("100000000000000000000.0")},
        {R"({"v":0.0000001})", QStringLiteral("1e-7")},
        {R"({"v":0.000001})", QStringLiteral("0.000001")},
        {R"({"v":"Grüße €"})", QStringLiteral("Grüße €")},
        {R"({"v":null})", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reader(c.json).optString("v"), c.expected) << c.json;
    }
    EXPECT_EQ(reader("{}").string("v", QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(reader("{}").string("v"), QString());
}

TEST(JsonReaderTest, MapsStringsAndChildren)
{
    const auto r = reader(R"({"m":[{"a":1},5,null,{"a":2}],"s":["a",1,null,true],"c":{"X":3},"n":"no"})");
    const auto maps = r.maps("m");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].integer("a"), 1);
    EXPECT_EQ(maps[1].integer("a"), 2);
    EXPECT_EQ(r.strings("s"), (QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("true")}));
    EXPECT_EQ(r.child("c").integer("x"), 3);
    EXPECT_TRUE(r.child("n").isEmpty());
    EXPECT_TRUE(r.child("missing").isEmpty());
    EXPECT_TRUE(r.maps("c").empty());
    EXPECT_TRUE(r.strings("n").isEmpty());
    EXPECT_TRUE(r.optMap("c").has_value());
    EXPECT_FALSE(r.optMap("m").has_value());
}

TEST(JsonReaderTest, ChildReadersOutliveTheirParent)
{
    std::vector<JsonReader> items;
    {
        auto r = reader(R"({"m":[{"a":"eins"}]})");
        items = r.maps("m");
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].string("a"), QStringLiteral("eins"));
}

TEST(JsonReaderTest, MalformedTextGivesAnEmptyReader)
{
    for (const char *text : {"", "{", "[1,2]", "\"text\"", "{\"a\":\xff}", "nul", "{\"a\":1}}"}) {
        EXPECT_TRUE(reader(text).isEmpty()) << text;
    }
    // Invalid UTF-8 inside a string is refused by the parser as a whole.
    EXPECT_TRUE(JsonReader::parse(std::string_view("{\"a\":\"\xc3\x28\"}")).isEmpty());
}

TEST(JsonReaderTest, LargeInputsAreReadWithoutTrouble)
{
    std::string big(1 << 20, 'x');
    Json value = Json::object();
    value["s"] = big;
    value["deep"] = Json::array();
    const JsonReader r(value);
    EXPECT_EQ(r.string("s").size(), 1 << 20);
    EXPECT_EQ(r.optInt("s"), std::nullopt);
    EXPECT_EQ(r.optDate("s"), std::nullopt);
}

TEST(JsonReaderTest, OptDate)
{
    EXPECT_EQ(reader(R"({"t":""})").optDate("t"), std::nullopt);
    EXPECT_EQ(reader(R"({"t":"   "})").optDate("t"), std::nullopt);
    EXPECT_EQ(reader(R"({"t":20240315})").optDate("t"), std::nullopt);
    EXPECT_EQ(reader(R"({"t":"2024-03-15 10:20"})").optDate("t"), DateTime::local(2024, 3, 15, 10, 20));
    const auto utc = reader(R"({"t":"2024-03-15T10:20:30.1234567Z"})").optDate("t");
    ASSERT_TRUE(utc);
    EXPECT_TRUE(utc->isUtc());
    EXPECT_EQ(*utc, DateTime::utc(2024, 3, 15, 10, 20, 30, 123456));
}

TEST(JsonReaderTest, DateTimeGrammar)
{
    struct Case {
        const char *text;
        std::optional<DateTime> expected;
    };
    const Case cases[] = {
        {"2024-03-15", DateTime::local(2024, 3, 15)},
        {"20240315", DateTime::local(2024, 3, 15)},
        {"2024-0315", DateTime::local(2024, 3, 15)},
        {"2024-03-15T10", DateTime::local(2024, 3, 15, 10)},
        {"2024-03-15T1020", DateTime::local(2024, 3, 15, 10, 20)},
        {"2024-03-15T10:20:30", DateTime::local(2024, 3, 15, 10, 20, 30)},
        {"2024-03-15T10:20:30,5", DateTime::local(2024, 3, 15, 10, 20, 30, 500000)},
        {"2024-03-15T10:20:30.000001", DateTime::local(2024, 3, 15, 10, 20, 30, 1)},
        {"2024-03-15T10:20:30+02:00", DateTime::utc(2024, 3, 15, 8, 20, 30)},
        {"2024-03-15T10:20:30 -0130", DateTime::utc(2024, 3, 15, 11, 50, 30)},
        {"2024-03-15T10:20:30+02", DateTime::utc(2024, 3, 15, 8, 20, 30)},
        {"2024-03-15T10:20z", DateTime::utc(2024, 3, 15, 10, 20)},
        {"+002024-03-15", DateTime::local(2024, 3, 15)},
        {"0001-01-01T00:00:00", DateTime::local(1, 1, 1)},
        {"2024-03-15Z", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-03-15T25:00", std::nullopt},
        {"2024-03-15T10:60", std::nullopt},
        {"2024-03-15T10:20:30.", std::nullopt},
        {"15.03.2024", std::nullopt},
        {"2024-03-15T", std::nullopt},
        {"2024-03-15x", std::nullopt},
        {"24-03-15", std::nullopt},
        {"+892661-01-01T00:00:00", std::nullopt},
        {"-892661-01-01", std::nullopt},
        {"199999-12-31", DateTime::local(199999, 12, 31)},
    };
    for (const auto &c : cases) {
        const auto got = parseDateTime(c.text);
        EXPECT_EQ(got, c.expected) << c.text << " -> " << (got ? got->toIsoString().toStdString() : "none");
    }
}

TEST(JsonReaderTest, OptCalendarDate)
{
    EXPECT_EQ(reader(R"({"CashDate":"2024-03-15T00:00:00"})").optCalendarDate("CashDate"), DateTime::local(2024, 3, 15));
    EXPECT_EQ(reader(R"({"CashDate":"2024-03-15T23:59:59Z"})").optCalendarDate("CashDate"), DateTime::local(2024, 3, 15));
    EXPECT_EQ(reader(R"({"CashDate":"15.03.2024"})").optCalendarDate("CashDate"), std::nullopt);
    EXPECT_EQ(reader(R"({"CashDate":"2024-03"})").optCalendarDate("CashDate"), std::nullopt);
    EXPECT_EQ(reader(R"({"CashDate":"  2024-03-15  "})").optCalendarDate("CashDate"), DateTime::local(2024, 3, 15));
    EXPECT_EQ(reader(R"({"CashDate":20240315123})").optCalendarDate("CashDate"), std::nullopt);
}

TEST(JsonReaderTest, FormatWallClock)
{
    EXPECT_EQ(formatWallClock(DateTime::local(2024, 3, 5, 7, 8, 9, 750000)), QStringLiteral("2024-03-05T07:08:09"));
    EXPECT_EQ(formatWallClock(kassenMinValue()), QStringLiteral("0001-01-01T00:00:00"));
    EXPECT_EQ(formatWallClock(DateTime::utc(2024, 3, 5, 23, 0, 0)), QStringLiteral("2024-03-05T23:00:00"))
        << "a UTC value is written from its own fields, not converted";
}

} // namespace
} // namespace orvento
