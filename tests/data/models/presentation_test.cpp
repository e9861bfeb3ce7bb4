/*
 * Checks how a presentation record is read from JSON: which key fills which field, what the
 * defaults are, and which values leave a default in place. Several tests expand the key table
 * ORVENTO_PRESENTATION_FIELDS with a macro of their own, so a new row is tested without new code
 * as long as its type has a Samples specialization. Samples supplies one value that changes a
 * field and a list of values that must not. The remaining tests fix single rules with written-out
 * JSON, down to TableFilterOption and its test for whether a table belongs to it.
 */
#include "data/models/presentation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orvento {
namespace {

// A text that does not parse gives an empty reader, so this returns the defaults instead of
// failing.
Presentation read(const char *text)
{
    return Presentation::fromJson(JsonReader::parse(text));
}

// Takes a ready Json value and so skips the parser, which lets the samples hold values such as a
// megabyte of text without being written out.
Presentation readValue(const Json &value)
{
    return Presentation::fromJson(JsonReader(value));
}

Json object(std::string_view key, const Json &value)
{
    Json result = Json::object();
    result[std::string(key)] = value;
    return result;
}

// Built once and handed out by reference, since the samples ask for it again for many keys.
const std::string &megabyteText()
{
    static const std::string text(1 << 20, 'x');
    return text;
}

// Per field type: a JSON value that reads to something other than the
// default, and values of the wrong kind that must leave the default.
template <typename T>
struct Samples;

// The text "2" is a bad value although the number 2 reads as true; as a text only the spellings of
// true, false, 1 and 0 count.
template <>
struct Samples<bool> {
    static Json changed(bool fallback) { return !fallback; }
    static std::vector<Json> bad()
    {
        return {nullptr, "yes", "NaN", "2", "", megabyteText(), Json::array({true}), Json::object({{"a", true}})};
    }
};

// Values of 3000000000 on either side of zero fit in 64 bits but not in a 32-bit int. They must
// leave the default, not wrap around.
template <>
struct Samples<int> {
    static Json changed(int fallback) { return fallback + 7; }
    static std::vector<Json> bad()
    {
        return {nullptr,
                "NaN",
                "abc",
                "4,5",
                true,
                1e30,
                3000000000LL,
                -3000000000LL,
                std::numeric_limits<std::uint64_t>::max(),
                "99999999999999999999",
                megabyteText(),
                Json::array({1}),
                Json::object({{"a", 1}})};
    }
};

template <>
struct Samples<double> {
    // Adding 1.5 keeps the font size above zero, 14 to 15.5, so the value is not refused by that
    // field's own rule.
    static Json changed(double fallback) { return fallback + 1.5; }
    static std::vector<Json> bad()
    {
        return {nullptr,  "NaN", "Infinity", "1e999", "abc", "1.234,5", false, megabyteText(), Json::array({1.0}),
                Json::object({{"a", 1.0}})};
    }
};

// Scalars turn into text, so only null, lists and objects are bad. JsonReader::optString would
// write a list or an object out as compact text, but these fields must keep their default for one.
template <>
struct Samples<OptionalText> {
    static Json changed(const OptionalText &) { return "#ff0000"; }
    static std::vector<Json> bad() { return {nullptr, Json::array({"#fff"}), Json::object({{"a", "#fff"}})}; }
};

// The argument is ignored: 1 selects fillRows, which differs from the default frame.
template <>
struct Samples<CourseCallDisplayMode> {
    static Json changed(CourseCallDisplayMode) { return 1; }
    static std::vector<Json> bad()
    {
        return {nullptr, "NaN", "eins", true, 1e30, megabyteText(), Json::array({1}), Json::object({{"a", 1}})};
    }
};

// Items that are no objects are skipped, so a list of nothing else ends up empty, and empty is the
// default. A single object is not taken as a list of one.
template <>
struct Samples<TableFilterOptions> {
    static Json changed(const TableFilterOptions &) { return Json::array({Json::object({{"Number", 3}})}); }
    static std::vector<Json> bad()
    {
        return {nullptr, "Saal", 5, true, megabyteText(), Json::object({{"Number", 3}}), Json::array({1, "a", nullptr})};
    }
};

// An empty list is a bad value here, because the default is one column and not an empty list;
// without a usable item that column stays.
template <>
struct Samples<MenuColumns> {
    static Json changed(const MenuColumns &)
    {
        return Json::array({Json::object({{"Sort", 2}, {"Description", "Hauptgang"}})});
    }
    static std::vector<Json> bad()
    {
        return {nullptr, "Hauptgang", 2, megabyteText(), Json::array(), Json::object({{"Sort", 2}}),
                Json::array({1, "a", nullptr})};
    }
};

// How many fields of a and b differ, counted over the whole key table.
int differingFields(const Presentation &a, const Presentation &b)
{
    int count = 0;
// Each row of the table expands to one comparison, so the count does not depend on the record's
// own equality operator.
#define COUNT_DIFFERENCE(Type, member, key, reader, fallback) count += (a.member() == b.member()) ? 0 : 1;
    ORVENTO_PRESENTATION_FIELDS(COUNT_DIFFERENCE)
#undef COUNT_DIFFERENCE
    return count;
}

// Only the first letter changes, "BonWidth" to "bonWidth", which is the relation between key and
// member name that the table is held to.
std::string lowerCamel(std::string key)
{
    if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') {
        key[0] = static_cast<char>(key[0] - 'A' + 'a');
    }
    return key;
}

std::string lowerCase(std::string key)
{
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

TEST(PresentationTest, DefaultsAreWhatAnEmptyObjectReadsTo)
{
    const Presentation &d = Presentation::defaults();
    EXPECT_EQ(d, read("{}"));
    // A default-constructed record must equal the defaults too, so code that never reads any JSON
    // starts from the same values.
    EXPECT_EQ(d, Presentation());
    EXPECT_EQ(d, read("[1,2]")) << "no object";
    EXPECT_EQ(d, read("not json"));

    EXPECT_EQ(d.fontFamily(), std::nullopt);
    EXPECT_EQ(d.fontSize(), 14.0);
    EXPECT_EQ(d.cumulativeListFontSize(), 16.0);
    EXPECT_TRUE(d.cumulativeListFontBold());
    EXPECT_EQ(d.priceFontSize(), 12.0);
    EXPECT_EQ(d.comboLineFontSize(), 12.0);
    EXPECT_EQ(d.bonWidth(), 365);
    EXPECT_EQ(d.lineHeight(), 30);
    EXPECT_EQ(d.leftColumnWidth(), 380);
    EXPECT_EQ(d.bonMarginVertical(), 14);
    EXPECT_EQ(d.bonMarginHorizontal(), 14);
    EXPECT_EQ(d.windowLeft(), 0);
    EXPECT_EQ(d.windowHeight(), 0);
    EXPECT_TRUE(d.rooms().empty());
    EXPECT_TRUE(d.tableGroups().empty());
    EXPECT_EQ(d.courseCallDisplayMode(), CourseCallDisplayMode::frame);
    EXPECT_FALSE(d.articleFilterExact());
    EXPECT_FALSE(d.isKitchenPass());
    EXPECT_EQ(d.timeoutMinutes(), 0);
    EXPECT_EQ(d.defaultBonSort(), 0);
    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(d.menuColumns().size(), 1u);
    EXPECT_EQ(d.menuColumns()[0].sort(), 0);
    EXPECT_EQ(d.menuColumns()[0].description(), QStringLiteral("À la carte"));
}

TEST(PresentationTest, KeyTableHasEveryKeyOnceWithItsLowerCamelCaseMember)
{
    // Adding or removing a row of the key table means changing this number too.
    EXPECT_EQ(Presentation::keyCount, 97);
    std::vector<std::string> keys;
// The member name is compared as text through the # operator. Keys are collected in lower case
// because lookup ignores case: two keys differing only in case would read the same value.
#define CHECK_NAME(Type, member, key, reader, fallback) \
    EXPECT_EQ(lowerCamel(key), #member);                 \
    keys.emplace_back(lowerCase(key));
    ORVENTO_PRESENTATION_FIELDS(CHECK_NAME)
#undef CHECK_NAME
    std::sort(keys.begin(), keys.end());
    // adjacent_find sees only neighbours, so the keys have to be sorted before this call.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a key is listed twice";
}

TEST(PresentationTest, EveryKeyReadsIntoItsOwnFieldOnly)
{
    const Presentation &d = Presentation::defaults();
// Four things are checked per key: the value reaches its member, exactly one field changes, the
// record's comparison notices it, and the key in lower case gives the same record. The third
// catches a field left out of the comparison, which would hide errors in the tests that compare
// whole records.
#define CHECK_KEY(Type, member, key, reader, fallback)                                       \
    {                                                                                         \
        const Json value = Samples<Type>::changed(d.member());                                \
        const Presentation exact = readValue(object(key, value));                             \
        EXPECT_NE(exact.member(), d.member()) << key << " is not read";                       \
        EXPECT_EQ(differingFields(exact, d), 1) << key << " changes other fields";            \
        EXPECT_NE(exact, d) << key << " is not compared";                                     \
        const Presentation lower = readValue(object(lowerCase(key), value));                  \
        EXPECT_EQ(lower, exact) << key << " is not matched without regard to case";           \
    }
    ORVENTO_PRESENTATION_FIELDS(CHECK_KEY)
#undef CHECK_KEY
}

TEST(PresentationTest, ValuesOfTheWrongKindKeepTheDefault)
{
    const Presentation &d = Presentation::defaults();
// Comparing the whole record also shows that a bad value for one key does not spill into another
// field.
#define CHECK_BAD(Type, member, key, reader, fallback)                                        \
    for (const Json &bad : Samples<Type>::bad()) {                                            \
        const Presentation p = readValue(object(key, bad));                                   \
        EXPECT_EQ(p, d) << key << " = " << bad.dump().substr(0, 40);                          \
    }
    ORVENTO_PRESENTATION_FIELDS(CHECK_BAD)
#undef CHECK_BAD
}

TEST(PresentationTest, EveryKeyHoldingTheSameBadValue)
{
    // A whole object of one bad value per run: the text keys take texts as
    // they are, everything else keeps its default.
    const Presentation &d = Presentation::defaults();
    // The two texts, the megabyte and "NaN", take the is_string branch below; null, the empty list
    // and the empty object must leave the record equal to the defaults.
    for (const Json &bad : {Json(nullptr), Json(megabyteText()), Json("NaN"), Json::array(), Json::object()}) {
        Json all = Json::object();
#define FILL(Type, member, key, reader, fallback) all[key] = bad;
        ORVENTO_PRESENTATION_FIELDS(FILL)
#undef FILL
        const Presentation p = readValue(all);
        EXPECT_EQ(p.fontSize(), 14.0);
        EXPECT_EQ(p.bonWidth(), 365);
        EXPECT_TRUE(p.cumulativeListFontBold());
        EXPECT_EQ(p.menuColumns(), d.menuColumns());
        if (bad.is_string()) {
            EXPECT_EQ(p.headerBackground(), QString::fromStdString(bad.get<std::string>()));
            // A new text key raises this count, so the number has to follow the table.
            EXPECT_EQ(differingFields(p, d), 22) << "only the 22 text keys differ";
        } else {
            EXPECT_EQ(p, d) << bad.dump();
        }
    }
}

TEST(PresentationTest, ReadsTheServersForms)
{
    // Numbers and booleans come partly as texts here, keys keep the server's spelling, and "Rooms"
    // carries a stray 4 between its objects.
    const Presentation p = read(R"({
        "FontFamily": "Roboto", "FontSize": "15,5", "BonWidth": "390", "LineHeight": 28.6,
        "IsDarkMode": "true", "ShowPrices": 1, "CumulativeListFontBold": "0",
        "HeaderBackground": "#FF336699", "NewBonSound": "03", "TimeoutMinutes": "12",
        "ArticleFilterExact": true, "WindowLeft": -1920,
        "Rooms": [{"Number": 1, "Description": "Saal", "TableNumbers": [1, 2]}, 4, {"Number": 2}]
    })");
    EXPECT_EQ(p.fontFamily(), QStringLiteral("Roboto"));
    EXPECT_EQ(p.fontSize(), 15.5);
    EXPECT_EQ(p.bonWidth(), 390) << "the theme clamps, the record keeps the value";
    // Whole-number fields round, so 28.6 becomes 29 and not 28.
    EXPECT_EQ(p.lineHeight(), 29);
    EXPECT_TRUE(p.isDarkMode());
    EXPECT_TRUE(p.showPrices());
    // The default is true, so this shows that the text "0" is really read and not passed over.
    EXPECT_FALSE(p.cumulativeListFontBold());
    EXPECT_EQ(p.headerBackground(), QStringLiteral("#FF336699"));
    EXPECT_EQ(p.newBonSound(), QStringLiteral("03"));
    EXPECT_EQ(p.timeoutMinutes(), 12);
    EXPECT_TRUE(p.articleFilterExact());
    EXPECT_EQ(p.windowLeft(), -1920);
    ASSERT_EQ(p.rooms().size(), 2u) << "items that are no objects are skipped";
    EXPECT_EQ(p.rooms()[0].description(), QStringLiteral("Saal"));
    EXPECT_EQ(p.rooms()[1].number(), 2);
    EXPECT_TRUE(p.tableGroups().empty());
}

TEST(PresentationTest, FontSizeAboveZeroOnly)
{
    struct Case {
        const char *json;
        double expected;
    };
    // Zero and below fall back to 14, also when sent as text with a comma, while 0.01 is kept:
    // there is no smallest size beyond being above zero.
    const Case cases[] = {
        {R"({"FontSize":0})", 14.0},      {R"({"FontSize":-3})", 14.0},   {R"({"FontSize":"0"})", 14.0},
        {R"({"FontSize":"15,5"})", 15.5}, {R"({"FontSize":0.01})", 0.01}, {R"({"FontSize":"-0,5"})", 14.0},
        {R"({"FontSize":22})", 22.0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read(c.json).fontSize(), c.expected) << c.json;
    }
    // Other sizes keep what the server sends; the theme decides about them.
    EXPECT_EQ(read(R"({"PriceFontSize":0})").priceFontSize(), 0.0);
}

TEST(PresentationTest, CourseCallDisplayMode)
{
    struct Case {
        const char *json;
        CourseCallDisplayMode expected;
    };
    // Any form that reads as the number 1 gives fillRows. Other numbers fall back to frame, and so
    // does true, because a boolean does not count as 1.
    const Case cases[] = {
        {R"({"CourseCallDisplayMode":1})", CourseCallDisplayMode::fillRows},
        {R"({"CourseCallDisplayMode":"1"})", CourseCallDisplayMode::fillRows},
        {R"({"CourseCallDisplayMode":" 1 "})", CourseCallDisplayMode::fillRows},
        {R"({"CourseCallDisplayMode":1.0})", CourseCallDisplayMode::fillRows},
        {R"({"CourseCallDisplayMode":0})", CourseCallDisplayMode::frame},
        {R"({"CourseCallDisplayMode":2})", CourseCallDisplayMode::frame},
        {R"({"CourseCallDisplayMode":-1})", CourseCallDisplayMode::frame},
        {R"({"CourseCallDisplayMode":true})", CourseCallDisplayMode::frame},
        {R"({})", CourseCallDisplayMode::frame},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read(c.json).courseCallDisplayMode(), c.expected) << c.json;
    }
}

TEST(PresentationTest, MenuColumns)
{
    const MenuColumns defaultColumns{MenuColumn(0, QStringLiteral("À la carte"))};
    struct Case {
        const char *json;
        MenuColumns expected;
    };
    // The default column returns only when no object is left in the list. An empty object still
    // counts as a column, with sort 0 and no description, and so does one whose members do not
    // convert, such as 1e30. Columns stay in the order sent, so sort 2 may stand before sort 1.
    const Case cases[] = {
        {R"({"MenuColumns":[]})", defaultColumns},
        {R"({"MenuColumns":[{}]})", {MenuColumn(0, QString())}},
        {R"({"MenuColumns":[5,"x"]})", defaultColumns},
        {R"({"MenuColumns":[{"Sort":"2","Description":"Hauptgang"},{"sort":1,"description":"Vorspeise"}]})",
         {MenuColumn(2, QStringLiteral("Hauptgang")), MenuColumn(1, QStringLiteral("Vorspeise"))}},
        {R"({"MenuColumns":[{"Sort":1e30,"Description":["x"]}]})", {MenuColumn(0, QString())}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read(c.json).menuColumns(), c.expected) << c.json;
    }
}

TEST(PresentationTest, ComparesEveryField)
{
    // Spelling of the key and form of the value leave no trace: both texts give equal records.
    EXPECT_EQ(read(R"({"ShowUndoButton":true})"), read(R"({"showundobutton":"1"})"));
    EXPECT_NE(read(R"({"IsKitchenPass":true})"), Presentation::defaults());
    EXPECT_NE(read(R"({"MenuColumns":[{"Sort":1}]})"), read(R"({"MenuColumns":[{"Sort":2}]})"));
    // The difference lies two levels down, in a room's table numbers, so equality has to reach
    // into the nested options.
    EXPECT_NE(read(R"({"Rooms":[{"TableNumbers":[1]}]})"), read(R"({"Rooms":[{"TableNumbers":[2]}]})"));
}

TEST(TableFilterOptionTest, FromJson)
{
    const auto option = TableFilterOption::fromJson(JsonReader::parse(R"({
        "Number": "4", "Description": "Terrasse",
        "TableNumbers": ["12", "12,5", 14, " 15 ", null, true, "NaN", "x", [1], 16.5],
        "TableRanges": [{"From": 20, "To": "29"}, 7, {"To": 3.5}, {}]
    })"));
    EXPECT_EQ(option.number(), 4);
    EXPECT_EQ(option.description(), QStringLiteral("Terrasse"));
    // The text "12,5" is dropped while the number 16.5 is kept: a table number sent as text gets
    // no decimal comma, unlike the font size. Null, true, "NaN", "x" and the inner list are
    // dropped as well.
    EXPECT_EQ(option.tableNumbers(), (std::vector<double>{12.0, 14.0, 15.0, 16.5}));
    // A missing bound counts as 0, so an empty object becomes the range 0 to 0, and only the 7,
    // which is no object, is skipped.
    EXPECT_EQ(option.tableRanges(),
              (std::vector<TableRange>{TableRange(20.0, 29.0), TableRange(0.0, 3.5), TableRange(0.0, 0.0)}));
}

TEST(TableFilterOptionTest, WrongKindsGiveAnEmptyOption)
{
    for (const char *text : {R"({})", R"({"Number":"x","Description":{},"TableNumbers":"12","TableRanges":{"From":1}})",
                             R"({"Number":null,"Description":null,"TableNumbers":null,"TableRanges":null})",
                             R"({"Number":1e40,"Description":[],"TableNumbers":{},"TableRanges":"1-5"})"}) {
        // Wrong kinds must leave exactly what a default-constructed option holds, member by
        // member, and not make the read fail.
        EXPECT_EQ(TableFilterOption::fromJson(JsonReader::parse(text)), TableFilterOption()) << text;
    }
}

TEST(TableFilterOptionTest, Includes)
{
    // A table is cut to a whole number before it is compared, so the listed 20.5 can never match:
    // 20.5 itself is looked up as 20.
    const TableFilterOption numbers(1, QString(), {12.0, 20.5}, {});
    const TableFilterOption range(2, QString(), {}, {TableRange(0.0, 3.0)});
    // With its bounds the wrong way round a range holds no number, not even its own bounds; they
    // are not swapped.
    const TableFilterOption reversed(3, QString(), {}, {TableRange(5.0, 3.0)});
    const TableFilterOption both(4, QString(), {40.0}, {TableRange(10.0, 19.0), TableRange(30.0, 30.0)});
    struct Case {
        const TableFilterOption *option;
        double table;
        bool expected;
    };
    const Case cases[] = {
        {&numbers, 12.0, true},
        {&numbers, 12.9, true},
        {&numbers, 11.99, false},
        {&numbers, 20.5, false}, // truncated to 20, which is not listed
        {&numbers, -12.5, false},
        {&range, -0.5, true}, // truncation toward zero gives 0
        {&range, -1.0, false},
        {&range, 3.0, true},
        {&range, 3.99, true},
        {&range, 4.0, false},
        {&reversed, 4.0, false},
        {&reversed, 5.0, false},
        {&both, 10.0, true},
        {&both, 19.7, true},
        {&both, 20.0, false},
        {&both, 30.2, true},
        {&both, 40.0, true},
        {&both, std::numeric_limits<double>::quiet_NaN(), false},
        {&both, std::numeric_limits<double>::infinity(), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.option->includes(c.table), c.expected) << "option " << c.option->number() << ", table " << c.table;
    }
    // An option without numbers and ranges includes no table at all; it does not mean that every
    // table passes.
    EXPECT_FALSE(TableFilterOption().includes(0.0));
}

} // namespace
} // namespace orvento
