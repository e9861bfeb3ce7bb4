/*
 * Holds the conversion rules between loosely typed JSON and typed values, and the limits a text
 * must keep to be read. Mostly tables of cases drive the tests: a JSON text goes through
 * JsonReader::parse, or through JsonDocument::parse where the kind of error matters, and the typed
 * result is compared with the expected one. The opt accessors give an empty optional when a value
 * is absent or does not convert, and their counterparts give a fallback at the same point. The
 * later tests cover nesting depth, large texts, wide numbers, buffer ends, repeated keys and the
 * one-pass lookup of JsonFields, which is checked against the reader's own lookup.
 */
#include "data/models/json_reader.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace orvento {
namespace {

// Taking a C string means the text ends at its first zero byte; tests that need a length of their
// own call parse directly.
JsonReader reader(const char *text)
{
    return JsonReader::parse(text);
}

TEST(JsonReaderTest, KeyLookupExactFirstThenFirstCaseInsensitiveMatch)
{
    EXPECT_EQ(reader(R"({"Sort":3})").integer("sort"), 3);
    // With no exact match, the order of the members decides: "sort" comes first and gives 3 here,
    // while the swapped text on the next line gives 4.
    EXPECT_EQ(reader(R"({"sort":3,"SORT":4})").integer("Sort"), 3);
    EXPECT_EQ(reader(R"({"SORT":4,"sort":3})").integer("Sort"), 4);
    EXPECT_EQ(reader(R"({"sort":3,"Sort":4})").integer("Sort"), 4) << "exact key wins";
    EXPECT_EQ(reader(R"({"Sort":null,"sort":5})").integer("Sort", -1), -1) << "exact null wins";
    // A key holding null counts as absent, and the lookup does not go on to "sort" once the exact
    // key is found.
    EXPECT_FALSE(reader(R"({"Sort":null,"sort":5})").has("Sort"));
    EXPECT_TRUE(reader(R"({"sort":5})").has("SORT"));
    EXPECT_FALSE(reader(R"({"sort":5})").has("Sortx"));
}

TEST(JsonReaderTest, LookupHintDoesNotChangeResultsOutOfOrder)
{
    // One reader serves all five lookups, out of member order, so a position remembered by one
    // call is still in force for the next. "B" must pass over the earlier "b" to reach 9, and "C",
    // which has no exact match, falls back to "c".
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
    // Halves round away from zero, so 4.5 gives 5 and -4.5 gives -5. Texts are trimmed and may
    // carry a sign, a hex prefix or an exponent, but a decimal comma is refused. Booleans, lists
    // and objects do not convert, and a number outside the signed 64-bit range gives nothing
    // instead of wrapping or clamping.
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
        // The fallback -99 is the expected value of no case, so a fallback cannot pass for a
        // converted number.
        EXPECT_EQ(reader(c.json).integer("v", -99), c.expected.value_or(-99)) << c.json;
    }
}

TEST(JsonReaderTest, DoubleConversions)
{
    struct Case {
        const char *json;
        std::optional<double> expected;
    };
    // A comma stands for the decimal point here, so "4,5" is 4.5, but a text with both a point and
    // a comma is refused. Hex texts, which integers accept, are refused too. A digit may be
    // missing before the point, as in "-.5", yet a lone "." is no number, and "1e999" gives
    // nothing instead of infinity.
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
    // Texts are trimmed and compared without regard to case, and a number is true unless it is
    // zero. The -0.5 case shows that the number is not cut to an integer first, which would make
    // it false.
    const Case cases[] = {
        {R"({"v":"TRUE "})", true}, {R"({"v":"0"})", false},   {R"({"v":"1"})", true},
        {R"({"v":2})", true},       {R"({"v":0.0})", false},   {R"({"v":0})", false},
        {R"({"v":"yes"})", std::nullopt}, {R"({"v":"False"})", false}, {R"({"v":[true]})", std::nullopt},
        {R"({"v":true})", true},    {R"({"v":-0.5})", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reader(c.json).optBool("v"), c.expected) << c.json;
    }
    // "yes" is present but does not convert, so the fallback applies to it just as to a missing
    // key.
    EXPECT_TRUE(reader(R"({"v":"yes"})").boolean("v", true));
}

TEST(JsonReaderTest, StringConversions)
{
    struct Case {
        const char *json;
        std::optional<QString> expected;
    };
    // Reals keep a mark of their kind: 12.0 reads as "12.0" while the integer 12 reads as "12".
    // The plain form holds up to 1e20 and down to 0.000001; 1e21 and 0.0000001 switch to an
    // exponent. Texts come out as sent, blanks included, unlike in the number conversions.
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
    // Qt treats a null and an empty QString as equal, so this check does not tell the two apart.
    EXPECT_EQ(reader("{}").string("v"), QString());
}

TEST(JsonReaderTest, MapsStringsAndChildren)
{
    // The lists mix kinds on purpose: maps() keeps just the objects, dropping 5 and null, while
    // strings() converts 1 and true to text and drops only the null.
    const auto r = reader(R"({"m":[{"a":1},5,null,{"a":2}],"s":["a",1,null,true],"c":{"X":3},"n":"no"})");
    const auto maps = r.maps("m");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].integer("a"), 1);
    EXPECT_EQ(maps[1].integer("a"), 2);
    EXPECT_EQ(r.strings("s"), (QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("true")}));
    // The child looks up its keys by the same rules as its parent, so "x" finds "X".
    EXPECT_EQ(r.child("c").integer("x"), 3);
    EXPECT_TRUE(r.child("n").isEmpty());
    EXPECT_TRUE(r.child("missing").isEmpty());
    // A single object is not wrapped into a list of one, and the text in "n" is not taken as a
    // list of one text.
    EXPECT_TRUE(r.maps("c").empty());
    EXPECT_TRUE(r.strings("n").isEmpty());
    // optMap tells an object from a value of another kind, which child() cannot do: there both a
    // wrong kind and an empty object give an empty reader.
    EXPECT_TRUE(r.optMap("c").has_value());
    EXPECT_FALSE(r.optMap("m").has_value());
}

TEST(JsonReaderTest, ChildReadersOutliveTheirParent)
{
    std::vector<JsonReader> items;
    {
        // The parent is destroyed at the end of this block, so the readers kept in items must hold
        // on to the parsed data themselves; a bare pointer into the parent would dangle when the
        // text is read below.
        auto r = reader(R"({"m":[{"a":"eins"}]})");
        items = r.maps("m");
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].string("a"), QStringLiteral("eins"));
}

TEST(JsonReaderTest, MalformedTextGivesAnEmptyReader)
{
    // Two of these texts, the list and the quoted text, are valid JSON; they give an empty reader
    // because the top value is no object. A surplus closing brace after a complete object spoils
    // the whole text.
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
    // This reader is built from a Json value, so the parser has no part here. The text is
    // 1,048,576 characters long, and the number and date conversions have to turn it down without
    // failing.
    const JsonReader r(value);
    EXPECT_EQ(r.string("s").size(), 1 << 20);
    EXPECT_EQ(r.optInt("s"), std::nullopt);
    EXPECT_EQ(r.optDate("s"), std::nullopt);
}

TEST(JsonReaderTest, OptDate)
{
    EXPECT_EQ(reader(R"({"t":""})").optDate("t"), std::nullopt);
    EXPECT_EQ(reader(R"({"t":"   "})").optDate("t"), std::nullopt);
    // The same eight digits are a valid date when sent as text, but a JSON number is never read as
    // a date here.
    EXPECT_EQ(reader(R"({"t":20240315})").optDate("t"), std::nullopt);
    EXPECT_EQ(reader(R"({"t":"2024-03-15 10:20"})").optDate("t"), DateTime::local(2024, 3, 15, 10, 20));
    // Seven digits of a second are cut to microseconds: .1234567 gives 123456, where rounding
    // would give 123457.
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
    // Dates and times may be written with or without separators, even mixed, and a fraction may
    // follow a point or a comma. An offset is subtracted to reach UTC: 10:20:30+02:00 is 08:20:30,
    // and 10:20:30 -0130 is 11:50:30. A zone needs a time before it, so "2024-03-15Z" is refused.
    // Impossible dates are refused as well: February 30 does not roll over into March.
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
        // The message has to test got first, since a case that expects nothing leaves the optional
        // empty.
        EXPECT_EQ(got, c.expected) << c.text << " -> " << (got ? got->toIsoString().toStdString() : "none");
    }
}

TEST(JsonReaderTest, OptCalendarDate)
{
    EXPECT_EQ(reader(R"({"CashDate":"2024-03-15T00:00:00"})").optCalendarDate("CashDate"), DateTime::local(2024, 3, 15));
    // Time and zone are dropped before any conversion, so 23:59:59Z stays on March 15. Converted
    // to local time in a zone east of UTC, it would land on March 16.
    EXPECT_EQ(reader(R"({"CashDate":"2024-03-15T23:59:59Z"})").optCalendarDate("CashDate"), DateTime::local(2024, 3, 15));
    EXPECT_EQ(reader(R"({"CashDate":"15.03.2024"})").optCalendarDate("CashDate"), std::nullopt);
    EXPECT_EQ(reader(R"({"CashDate":"2024-03"})").optCalendarDate("CashDate"), std::nullopt);
    EXPECT_EQ(reader(R"({"CashDate":"  2024-03-15  "})").optCalendarDate("CashDate"), DateTime::local(2024, 3, 15));
    // A number is refused although its first eight digits would make a date.
    EXPECT_EQ(reader(R"({"CashDate":20240315123})").optCalendarDate("CashDate"), std::nullopt);
}

TEST(JsonReaderTest, FormatWallClock)
{
    // Fractions of a second are cut, not rounded: 9.75 seconds are written as 09.
    EXPECT_EQ(formatWallClock(DateTime::local(2024, 3, 5, 7, 8, 9, 750000)), QStringLiteral("2024-03-05T07:08:09"));
    EXPECT_EQ(formatWallClock(kassenMinValue()), QStringLiteral("0001-01-01T00:00:00"));
    EXPECT_EQ(formatWallClock(DateTime::utc(2024, 3, 5, 23, 0, 0)), QStringLiteral("2024-03-05T23:00:00"))
        << "a UTC value is written from its own fields, not converted";
}

// Puts depth copies of open before inner and as many copies of close after it, so nested(2, "[",
// "", "]") gives "[[]]".
std::string nested(std::size_t depth, const std::string &open, const std::string &inner, const std::string &close)
{
    std::string text;
    // The size is exact, so the million-level texts are built without growing the string on the
    // way.
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Every limit ends in its error, whatever the size of the text, in bounded
// time; nothing is read from a refused text.
TEST(JsonDocumentTest, HostileTextsEndInTheirError)
{
    struct Case {
        const char *name;
        std::string text;
        JsonError expected;
    };
    // The limit is inclusive: 256 levels pass and 257 fail. In the object case the innermost 1 is
    // a plain value and adds no level. A text that breaks off early is malformed before anything
    // else, so a million unclosed brackets do not give tooDeep, and a text cut inside a UTF-8
    // sequence does not give notUtf8.
    const Case cases[] = {
        {"256 nested arrays", nested(256, "[", "", "]"), JsonError::none},
        {"257 nested arrays", nested(257, "[", "", "]"), JsonError::tooDeep},
        {"a million nested arrays", nested(1000000, "[", "", "]"), JsonError::tooDeep},
        {"257 nested objects", nested(257, "{\"a\":", "1", "}"), JsonError::tooDeep},
        {"deep arrays in a bon of a batch",
         "{\"StreamId\":\"S\",\"Changes\":[{\"ChangeType\":\"bon.upserted\",\"Bon\":" + nested(20000, "[", "", "]") +
             "}]}",
         JsonError::tooDeep},
        {"a million arrays never closed", std::string(1000000, '['), JsonError::malformed},
        {"invalid UTF-8 in a text", "{\"a\":\"\xc3\x28\"}", JsonError::notUtf8},
        {"invalid UTF-8 in a key", "{\"\xff\":1}", JsonError::notUtf8},
        {"overlong form", "{\"a\":\"\xc0\xaf\"}", JsonError::notUtf8},
        {"encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", JsonError::notUtf8},
        {"above U+10FFFF", "{\"a\":\"\xf4\x90\x80\x80\"}", JsonError::notUtf8},
        {"text ends inside a sequence", "{\"a\":\"\xe2\x82", JsonError::malformed},
        {"text ends inside a string", "{\"a\":\"abc", JsonError::malformed},
        {"text ends after a backslash", "{\"a\":\"abc\\", JsonError::malformed},
        {"text ends inside a unicode escape", "{\"a\":\"\\u00", JsonError::malformed},
        {"lone surrogate escape", "{\"a\":\"\\ud800\"}", JsonError::malformed},
        {"unknown escape", "{\"a\":\"\\x41\"}", JsonError::malformed},
        {"a number of 10,000 digits", "{\"Sequence\":" + std::string(10000, '9') + "}", JsonError::malformed},
        {"a real beyond double", "{\"Sequence\":1e400}", JsonError::malformed},
        {"a second value", "{\"a\":1}{\"a\":2}", JsonError::malformed},
        {"nothing", "", JsonError::malformed},
        {"blanks only", "  \n ", JsonError::malformed},
    };
    for (const auto &c : cases) {
        const auto start = std::chrono::steady_clock::now();
        // Starting from none means that a failing parse which forgets to set the error is caught
        // by the comparison below.
        JsonError error = JsonError::none;
        const auto document = JsonDocument::parse(c.text, &error);
        // Time is taken before the checks, so neither they nor the second parse at the end of the
        // loop count towards the limit.
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(error, c.expected) << c.name;
        // Document and error must agree both ways: a null pointer exactly when an error is
        // expected.
        EXPECT_EQ(document == nullptr, c.expected != JsonError::none) << c.name;
        EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
        // Accepted cases are exempt because the 256 nested arrays are sound JSON but no object, so
        // their reader is empty as well.
        EXPECT_TRUE(JsonReader::parse(c.text).isEmpty() || c.expected == JsonError::none) << c.name;
    }
    // The text names the depth, so a new limit has to be carried into this line as well as into
    // the 256 and 257 cases.
    EXPECT_EQ(jsonErrorText(JsonError::tooDeep), QStringLiteral("Verschachtelung tiefer als 256 Ebenen"));
    EXPECT_EQ(jsonErrorText(JsonError::notUtf8), QStringLiteral("kein gültiges UTF-8"));
}

// Large but sound texts are read whole, in bounded time.
TEST(JsonDocumentTest, LargeSoundTextsAreReadInBoundedTime)
{
    // The clock stops after check has run, so the five seconds cover the lookups and conversions
    // as well as the parse.
    const auto timed = [](const std::string &text, const char *name, auto check) {
        const auto start = std::chrono::steady_clock::now();
        const auto reader = JsonReader::parse(text);
        check(reader);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    };
    // "Sequence" stands behind the 10,485,760 characters, so reading it shows that the parser got
    // past the long text to the end.
    timed("{\"StreamId\":\"" + std::string(10 * 1024 * 1024, 'x') + "\",\"Sequence\":4}", "10 MB of one text",
          [](const JsonReader &r) {
              EXPECT_EQ(r.string("StreamId").size(), 10 * 1024 * 1024);
              EXPECT_EQ(r.integer("Sequence"), 4);
          });
    std::string manyKeys = "{";
    for (int i = 0; i < 100000; ++i) {
        manyKeys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    // Closing with one more member makes the comma left by the last turn of the loop valid.
    manyKeys += "\"Sequence\":7}";
    timed(manyKeys, "100,000 keys", [](const JsonReader &r) {
        // These three lookups are the costly ones: the last generated key, a key that matches only
        // without regard to case behind 100,000 others, and a key that is not there at all.
        EXPECT_EQ(r.integer("k99999"), 99999);
        EXPECT_EQ(r.integer("SEQUENCE"), 7);
        EXPECT_EQ(r.optInt("missing"), std::nullopt);
    });
    std::string oneKeyRepeated = "{";
    for (int i = 0; i < 100000; ++i) {
        oneKeyRepeated += "\"Sequence\":" + std::to_string(i) + ",";
    }
    oneKeyRepeated += "\"x\":0}";
    timed(oneKeyRepeated, "100,000 times one key", [](const JsonReader &r) {
        // All the repeats collapse into one member holding the last value, 99999, whichever way
        // the key is spelt in the lookup.
        EXPECT_EQ(r.integer("Sequence"), 99999);
        EXPECT_EQ(r.integer("sequence"), 99999);
    });
}

// Integers and reals at the edges of their kinds read as a plain JSON reader
// reads them: beyond 64 bits an integer is a real.
TEST(JsonDocumentTest, NumberKindsAtTheirEdges)
{
    struct Case {
        const char *json;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
        std::optional<QString> text;
    };
    // At 2^63 the integer is gone but the text keeps every digit, as it does up to 2^64 - 1; from
    // 2^64 on the text is that of a real, 18446744073709552000.0. One below the smallest integer
    // becomes a real that rounds to exactly -2^63, which fits again, so optInt gives the minimum.
    // Underflow is accepted, unlike overflow: 1e-400 reads as 0.0.
    const Case cases[] = {
        {"9223372036854775807", 9223372036854775807LL, 9223372036854775807.0, QStringLiteral("9223372036854775807")},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0,
         QStringLiteral("-9223372036854775808")},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0, QStringLiteral("9223372036854775808")},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0, QStringLiteral("18446744073709551615")},
        {"18446744073709551616", std::nullopt, 18446744073709551616.0, QStringLiteral("18446744073709552000.0")},
        {"-9223372036854775809", std::numeric_limits<std::int64_t>::min(), -9223372036854775809.0, QStringLiteral("-9223372036854776000.0")},
        {"123456789012345678901234567890", std::nullopt, 123456789012345678901234567890.0,
         QStringLiteral("1.2345678901234568e+29")},
        {"1e308", std::nullopt, 1e308, QStringLiteral("1e+308")},
        {"-0", 0, 0.0, QStringLiteral("0")},
        {"-0.0", 0, -0.0, QStringLiteral("-0.0")},
        {"5e-324", 0, 5e-324, QStringLiteral("5e-324")},
        {"1e-400", 0, 0.0, QStringLiteral("0.0")},
        {"1.123456789012345678901234", 1, 1.1234567890123457, QStringLiteral("1.1234567890123457")},
        {"2.5", 3, 2.5, QStringLiteral("2.5")},
    };
    for (const auto &c : cases) {
        const std::string text = std::string("{\"v\":") + c.json + "}";
        const auto r = reader(text.c_str());
        ASSERT_FALSE(r.isEmpty()) << c.json;
        EXPECT_EQ(r.optInt("v"), c.integer) << c.json;
        // Since 0.0 and -0.0 compare equal, only the text form below shows that the sign of -0.0
        // survives.
        EXPECT_EQ(r.optDouble("v"), c.real) << c.json;
        EXPECT_EQ(r.optString("v"), c.text) << c.json;
    }
    // Wide integers next to texts and reals that look like them: only the
    // number is read as a real, the texts stay as sent.
    const auto mixed = reader(R"({"s":"18446744073709551616","t":"a\"18446744073709551616","v":18446744073709551616,)"
                              R"("f":0.123456789012345678901234567,"e":1234567890123456789012e-3,"n":[-99999999999999999999]})");
    ASSERT_FALSE(mixed.isEmpty());
    EXPECT_EQ(mixed.string("s"), QStringLiteral("18446744073709551616"));
    // The digits follow an escaped quote, so a scan that took this quote for the end of the text
    // would treat them as a number.
    EXPECT_EQ(mixed.string("t"), QStringLiteral("a\"18446744073709551616"));
    EXPECT_EQ(mixed.optDouble("v"), 18446744073709551616.0);
    EXPECT_EQ(mixed.optDouble("f"), 0.123456789012345678901234567);
    EXPECT_EQ(mixed.optDouble("e"), 1234567890123456789.012);
    // The double nearest to -99999999999999999999 is -1e20, which is still written without an
    // exponent.
    EXPECT_EQ(mixed.strings("n"), QStringList{QStringLiteral("-100000000000000000000.0")});
}

// The parser reads a little beyond the text: from the array's spare room when
// it has enough, from a copy otherwise; never from memory that is not the
// text's.
TEST(JsonDocumentTest, TextsAtTheEndOfTheirBufferReadAlike)
{
    const QByteArray text = R"({"StreamId":"S","Sequence":5})";
    // Copying a QByteArray shares its data; detach gives this one a block of its own, and squeeze
    // then drops the spare capacity.
    QByteArray squeezed = text;
    squeezed.detach();
    squeezed.squeeze();
    QByteArray roomy;
    // Room is reserved before the text is appended, which leaves at least 128 spare bytes behind
    // it.
    roomy.reserve(text.size() + 128);
    roomy.append(text);
    static const char raw[] = R"({"StreamId":"S","Sequence":5}{"StreamId":"T"})";
    // fromRawData does not copy, and the byte after the view is the brace of a second object, not
    // a zero. Reading on past the given size would turn one sound value into two.
    const QByteArray view = QByteArray::fromRawData(raw, text.size());
    // The cast gives the first pointer the const type of the other two; a braced list in a
    // range-for needs one common element type.
    for (const QByteArray *bytes : {static_cast<const QByteArray *>(&squeezed), &std::as_const(roomy), &view}) {
        const auto document = JsonDocument::parse(*bytes);
        ASSERT_TRUE(document);
        const JsonReader r(document);
        EXPECT_EQ(r.string("StreamId"), QStringLiteral("S"));
        EXPECT_EQ(r.integer("Sequence"), 5);
    }
    // A view that ends before the rest of its buffer reads only itself.
    const auto part = JsonDocument::parse(std::string_view(raw, static_cast<std::size_t>(text.size())));
    ASSERT_TRUE(part);
    EXPECT_EQ(JsonReader(part).string("StreamId"), QStringLiteral("S"));
    // A text whose last byte ends a heap block of its own size.
    const std::size_t size = static_cast<std::size_t>(text.size());
    // There is no room for a closing zero, so a parser that reads past the given size would leave
    // the heap block.
    std::unique_ptr<char[]> exact(new char[size]);
    std::memcpy(exact.get(), text.constData(), size);
    EXPECT_TRUE(JsonDocument::parse(std::string_view(exact.get(), size)));
}

TEST(JsonReaderTest, ARepeatedKeyReadsAsItsLastValueAtItsFirstPlace)
{
    EXPECT_EQ(reader(R"({"a":1,"a":2})").integer("a"), 2);
    const auto r = reader(R"({"a":1,"A":3,"a":2})");
    EXPECT_EQ(r.integer("A"), 3);
    EXPECT_EQ(r.integer("a"), 2);
    EXPECT_EQ(r.integer("a"), 2) << "the lookup hint changes nothing";
    const auto cased = reader(R"({"Ab":1,"ab":2,"Ab":5})");
    EXPECT_EQ(cased.integer("AB"), 5) << "the first key ignoring case, with its last value";
    EXPECT_EQ(cased.json(), (Json{{"Ab", 5}, {"ab", 2}}));
    // The last value decides the kind too: the list replaces the object, so maps() finds one item
    // and child() finds no object.
    EXPECT_EQ(reader(R"({"m":{"x":1},"m":[{"x":2}]})").maps("m").size(), 1u);
    EXPECT_TRUE(reader(R"({"m":{"x":1},"m":[{"x":2}]})").child("m").isEmpty());
}

TEST(JsonReaderTest, TextFormOfListsAndObjectsIsCompact)
{
    const auto r = reader(R"({"l":[1, 2.0, "x", null, {"b" : true}], "o": {"z": -0.5, "a": "ü"}})");
    // Members stay in the order they were sent, "z" before "a", and blanks between tokens go while
    // 2.0 keeps its fraction and "ü" is not escaped.
    EXPECT_EQ(r.optString("l"), QStringLiteral(R"([1,2.0,"x",null,{"b":true}])"));
    EXPECT_EQ(r.optString("o"), QStringLiteral(R"({"z":-0.5,"a":"ü"})"));
}

} // namespace
} // namespace orvento

namespace orvento {
namespace {

// The one-pass lookup of a key set must find what the reader's own lookup
// finds, key by key, however the members are spelt, repeated or ordered.
TEST(JsonFieldsTest, FindsWhatTheReaderFindsForEveryKey)
{
    static const JsonKeys keys{"Id", "Sort", "Ab", "Text", "Empty", ""};
    // The objects vary member order, case, repeats, null values, an empty key and near misses such
    // as "Tex" and "Textx".
    const char *const objects[] = {
        R"({"Id":"a","Sort":1,"Ab":2,"Text":"t"})",
        R"({"Text":"t","Ab":2,"Sort":1,"Id":"a"})",
        R"({"id":"low","Id":"exact"})",
        R"({"Id":"exact","ID":"upper","id":"low"})",
        R"({"SORT":4,"sort":3})",
        R"({"sort":3,"Sort":4,"sort":5})",
        R"({"Sort":null,"sort":5})",
        R"({"Ab":1,"ab":2,"Ab":5})",
        R"({"ab":1,"AB":2,"ab":7,"aB":8})",
        R"({"aB":1,"Ab":2,"aB":3})",
        R"({"Id":1,"Id":2,"Id":3})",
        R"({"":1,"x":2,"":3})",
        R"({"Textx":1,"Tex":2,"tExT":[1,2],"TEXT":{"a":1}})",
        R"({})",
    };
    for (const char *text : objects) {
        const JsonReader reader = JsonReader::parse(text);
        const JsonFields fields(reader, keys);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto expected = reader.lookup(keys[i]);
            // JsonFields has no separate state for a missing key: it yields null, so a failed
            // lookup is written as "null" here. Comparing dumps also tells 1 from 1.0.
            const std::string expectedText = expected ? expected->dump() : std::string("null");
            EXPECT_EQ(fields[i].dump(), expectedText) << text << " key " << keys[i];
        }
    }
    // A top value that is no object leaves every slot null.
    const JsonFields none(JsonReader::parse("[1]").node(), keys);
    EXPECT_TRUE(none[0].isNull());
}

TEST(JsonFieldsTest, AKeySetRefusesKeysEqualIgnoringCase)
{
    // Two such keys would both claim a member spelt "SORT". The extra parentheses keep the
    // preprocessor from splitting the macro argument at the comma inside the braces.
    EXPECT_THROW((JsonKeys{"Sort", "sort"}), std::logic_error);
}

} // namespace
} // namespace orvento
