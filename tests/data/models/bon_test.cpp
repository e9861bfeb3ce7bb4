/*
 * Checks the reading of a bon and its lines from JSON, together with the small rules built on the
 * result: status parsing, the text to display, the table number as text, and whether open lines
 * remain. Two complete sample objects and two matching key tables supply the field tests and the
 * bad-input tests, while short literals cover single rules. A bon reads its lines through the same
 * line record that is tested alone first. The copy tests require that a changed copy leaves the
 * original as it was.
 */
#include "data/models/bon.h"

#include "bad_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvento {
namespace {

using test::Kind;

// Builds a line in which every known key is present. IsVisible is false because a missing key
// means true; with true here, the tests could not tell a value that was read from the default.
Json fullLine()
{
    // The three times use different forms on purpose: CreatedAt has no zone, CourseCalledAt ends
    // in Z, and CompletedAt has a space in place of the T and no seconds.
    return Json::parse(R"({
        "Id": "l1", "Sort": 3, "CreatedAt": "2024-03-15T10:20:30", "Quantity": 2.5, "SelectedQuantity": 1.0,
        "ArticleNumber": 4711, "Description": "Schnitzel", "DescriptionUnicode": "Schnitzel Wiener Art",
        "Price": 14.9, "IsSideDish": true, "Course": 2, "ArticleGroup": 7, "IsVisible": false, "IsCombo": true,
        "IsMenuItem": true, "IsCourseHeader": true, "IsCourseCalled": true, "IsInPreparation": true,
        "IsHiddenButPrintable": true, "HasGraphicalSideDish": true, "HasCustomColors": true,
        "IsProductionAttribute": true, "ProductionSideDishGroupId": "g1", "ProductionSideDishGroupName": "Beilagen",
        "ProductionSideDishGroupSort": 4, "ProductionSideDishSort": 5, "ParentLineId": "l0",
        "CourseHeaderLineId": "h2", "Status": "fertig", "InfoText": "ohne Zwiebeln", "Background": "#FF0000",
        "Foreground": "#00FF00", "CourseCalledAt": "2024-03-15T10:25:00Z", "CompletedAt": "2024-03-15 10:40"
    })");
}

// Names each key of fullLine with its kind. The bad-input check asserts that every key listed
// exists in the sample and stops at the first that does not, so a new field has to be added in
// both places. Status counts as text, since any scalar can be read there, even if it is no known
// status.
const std::vector<std::pair<std::string, Kind>> lineKeys = {
    {"Id", Kind::text}, {"Sort", Kind::integer}, {"CreatedAt", Kind::date}, {"Quantity", Kind::real},
    {"SelectedQuantity", Kind::real}, {"ArticleNumber", Kind::integer}, {"Description", Kind::text},
    {"DescriptionUnicode", Kind::text}, {"Price", Kind::real}, {"IsSideDish", Kind::boolean},
    {"Course", Kind::integer}, {"ArticleGroup", Kind::integer}, {"IsVisible", Kind::boolean},
    {"IsCombo", Kind::boolean}, {"IsMenuItem", Kind::boolean}, {"IsCourseHeader", Kind::boolean},
    {"IsCourseCalled", Kind::boolean}, {"IsInPreparation", Kind::boolean}, {"IsHiddenButPrintable", Kind::boolean},
    {"HasGraphicalSideDish", Kind::boolean}, {"HasCustomColors", Kind::boolean},
    {"IsProductionAttribute", Kind::boolean}, {"ProductionSideDishGroupId", Kind::text},
    {"ProductionSideDishGroupName", Kind::text}, {"ProductionSideDishGroupSort", Kind::integer},
    {"ProductionSideDishSort", Kind::integer}, {"ParentLineId", Kind::text}, {"CourseHeaderLineId", Kind::text},
    {"Status", Kind::text}, {"InfoText", Kind::text}, {"Background", Kind::text}, {"Foreground", Kind::text},
    {"CourseCalledAt", Kind::date}, {"CompletedAt", Kind::date},
};

Json fullBon()
{
    Json bon = Json::parse(R"({
        "Id": "b1", "WorkstationId": 3, "SenderWorkstationId": 4, "Number": 1001, "SubIndex": 2, "Sort": 17,
        "MenuSort": 1, "TableNumber": 12.5, "TableName": "Terrasse 12", "TableGroup": "Terrasse",
        "OperatorNumber": 9, "OperatorName": "Anna", "CreatedAt": "2024-03-15T10:20:30", "GuestName": "Müller",
        "PagerNumber": 5, "PickupNumber": "A17", "PickupAt": "2024-03-15T11:00:00",
        "DeliveryAt": "2024-03-15T11:30:00", "PickupImmediately": true, "DeliveryImmediately": true,
        "IsVip": true, "IsDeferred": true, "IsSpecialSender": true, "IsHighlightNewCancel": true,
        "IsArchiv": true, "IsReorder": true, "ReorderNumber": 1000, "ReorderSubIndex": 1,
        "ElectronicCardId": "card-1", "BusIdentifier": "bus-7", "DrinkStatus": 2
    })");
    // One complete line and one with only two keys are added, so the order of lines can be seen
    // and a sparse line is read next to a full one.
    bon["Lines"] = Json::array({fullLine(), Json::parse(R"({"Id":"l2","Status":"offen"})")});
    return bon;
}

// Lines is listed only as an array: bad values replace the whole list here, while damage inside a
// line is covered by lineKeys. Each key must also exist in fullBon.
const std::vector<std::pair<std::string, Kind>> bonKeys = {
    {"Id", Kind::text}, {"WorkstationId", Kind::integer}, {"SenderWorkstationId", Kind::integer},
    {"Number", Kind::integer}, {"SubIndex", Kind::integer}, {"Sort", Kind::integer}, {"MenuSort", Kind::integer},
    {"TableNumber", Kind::real}, {"TableName", Kind::text}, {"TableGroup", Kind::text},
    {"OperatorNumber", Kind::integer}, {"OperatorName", Kind::text}, {"CreatedAt", Kind::date},
    {"GuestName", Kind::text}, {"PagerNumber", Kind::integer}, {"PickupNumber", Kind::text},
    {"PickupAt", Kind::date}, {"DeliveryAt", Kind::date}, {"PickupImmediately", Kind::boolean},
    {"DeliveryImmediately", Kind::boolean}, {"IsVip", Kind::boolean}, {"IsDeferred", Kind::boolean},
    {"IsSpecialSender", Kind::boolean}, {"IsHighlightNewCancel", Kind::boolean}, {"IsArchiv", Kind::boolean},
    {"IsReorder", Kind::boolean}, {"ReorderNumber", Kind::integer}, {"ReorderSubIndex", Kind::integer},
    {"ElectronicCardId", Kind::text}, {"BusIdentifier", Kind::text}, {"DrinkStatus", Kind::integer},
    {"Lines", Kind::array},
};

// These two take JSON text directly and suit cases that need only a key or two; the complete
// samples go through fromJson with a Json value.
BonLine line(const char *json) { return BonLine::fromJson(JsonReader::parse(json)); }
Bon bon(const char *json) { return Bon::fromJson(JsonReader::parse(json)); }

// --- LineStatus ------------------------------------------------------------------

TEST(LineStatusTest, ParseTrimsAndIgnoresCase)
{
    struct Case {
        std::optional<QString> text;
        LineStatus expected;
    };
    // Spaces, tabs and line breaks around the word are ignored, as is its case, but the rest must
    // match in full: "fertig." with its full stop is unknown. Blank and absent text also give
    // unknown, so parsing has no separate failure result.
    const Case cases[] = {
        {QStringLiteral("offen"), LineStatus::offen},
        {QStringLiteral("fertig"), LineStatus::fertig},
        {QStringLiteral("storno"), LineStatus::storno},
        {QStringLiteral(" Fertig "), LineStatus::fertig},
        {QStringLiteral("FERTIG"), LineStatus::fertig},
        {QStringLiteral("\tStorno\n"), LineStatus::storno},
        {QStringLiteral("OFFEN"), LineStatus::offen},
        {QStringLiteral("fertig."), LineStatus::unknown},
        {QStringLiteral("open"), LineStatus::unknown},
        {QStringLiteral(""), LineStatus::unknown},
        {QStringLiteral("   "), LineStatus::unknown},
        {std::nullopt, LineStatus::unknown},
    };
    for (const auto &c : cases) {
        // An absent text has nothing to print, so the message says "none" instead of reading an
        // empty optional.
        EXPECT_EQ(parseLineStatus(c.text), c.expected) << (c.text ? c.text->toStdString() : "none");
    }
}

// --- BonLine -----------------------------------------------------------------------

TEST(BonLineTest, ReadsEveryFieldFromItsKey)
{
    // The whole numbers in the sample all differ (3, 4711, 2, 7, 4 and 5), as do the texts, so a
    // getter that took its value from another such key would be noticed.
    const BonLine l = BonLine::fromJson(JsonReader(fullLine()));
    EXPECT_EQ(l.id(), "l1");
    EXPECT_EQ(l.sort(), 3);
    EXPECT_EQ(l.createdAt(), DateTime::local(2024, 3, 15, 10, 20, 30));
    EXPECT_DOUBLE_EQ(l.quantity(), 2.5);
    EXPECT_DOUBLE_EQ(l.selectedQuantity(), 1.0);
    EXPECT_EQ(l.articleNumber(), 4711);
    EXPECT_EQ(l.description(), "Schnitzel");
    EXPECT_EQ(l.descriptionUnicode(), QStringLiteral("Schnitzel Wiener Art"));
    EXPECT_DOUBLE_EQ(l.price(), 14.9);
    EXPECT_TRUE(l.isSideDish());
    EXPECT_EQ(l.course(), 2);
    EXPECT_EQ(l.articleGroup(), 7);
    EXPECT_FALSE(l.isVisible());
    EXPECT_TRUE(l.isCombo());
    EXPECT_TRUE(l.isMenuItem());
    EXPECT_TRUE(l.isCourseHeader());
    EXPECT_TRUE(l.isCourseCalled());
    EXPECT_TRUE(l.isInPreparation());
    EXPECT_TRUE(l.isHiddenButPrintable());
    EXPECT_TRUE(l.hasGraphicalSideDish());
    EXPECT_TRUE(l.hasCustomColors());
    EXPECT_TRUE(l.isProductionAttribute());
    EXPECT_EQ(l.productionSideDishGroupId(), QStringLiteral("g1"));
    EXPECT_EQ(l.productionSideDishGroupName(), QStringLiteral("Beilagen"));
    EXPECT_EQ(l.productionSideDishGroupSort(), 4);
    EXPECT_EQ(l.productionSideDishSort(), 5);
    EXPECT_EQ(l.parentLineId(), QStringLiteral("l0"));
    EXPECT_EQ(l.courseHeaderLineId(), QStringLiteral("h2"));
    EXPECT_EQ(l.status(), LineStatus::fertig);
    EXPECT_EQ(l.infoText(), QStringLiteral("ohne Zwiebeln"));
    EXPECT_EQ(l.background(), QStringLiteral("#FF0000"));
    EXPECT_EQ(l.foreground(), QStringLiteral("#00FF00"));
    // The Z makes this time UTC, while the creation time above, without one, is local.
    EXPECT_EQ(l.courseCalledAt(), DateTime::utc(2024, 3, 15, 10, 25));
    // A space between date and time is accepted, and missing seconds count as zero.
    EXPECT_EQ(l.completedAt(), DateTime::local(2024, 3, 15, 10, 40));
}

TEST(BonLineTest, EmptyObjectGivesDefaultsAndIsVisible)
{
    const BonLine l = line("{}");
    // This compares the whole record, so the defaults set by the reader and those of a newly
    // constructed line must stay the same. The checks below spell out the ones that are easiest to
    // get wrong.
    EXPECT_TRUE(l == BonLine()) << "an empty object reads as the default line";
    EXPECT_TRUE(l.isVisible());
    EXPECT_EQ(l.status(), LineStatus::unknown);
    EXPECT_EQ(l.description(), "");
    // Optional fields stay unset when their key is missing. The plain description has no such
    // state and is an empty text instead.
    EXPECT_FALSE(l.descriptionUnicode().has_value());
    EXPECT_FALSE(l.productionSideDishGroupSort().has_value());
    EXPECT_FALSE(l.createdAt().has_value());
}

TEST(BonLineTest, LenientValues)
{
    EXPECT_FALSE(line(R"({"IsVisible":"0"})").isVisible());
    EXPECT_FALSE(line(R"({"IsVisible":0})").isVisible());
    // A word that is no truth value does not count as false; the field keeps its default, which
    // for this one is true.
    EXPECT_TRUE(line(R"({"IsVisible":"ja"})").isVisible()) << "unreadable keeps the default";
    EXPECT_TRUE(line(R"({"isvisible":"true"})").isVisible());
    EXPECT_DOUBLE_EQ(line(R"({"Quantity":"2,5"})").quantity(), 2.5);
    EXPECT_EQ(line(R"({"articlenumber":"4711"})").articleNumber(), 4711);
    EXPECT_EQ(line(R"({"STATUS":" Offen "})").status(), LineStatus::offen);
    // The number 1 is not an index into the statuses. It is read as text, matches no status word
    // and gives unknown.
    EXPECT_EQ(line(R"({"Status":1})").status(), LineStatus::unknown);
    EXPECT_EQ(line(R"({"Description":12})").description(), "12");
}

TEST(BonLineTest, DisplayDescriptionPrefersNonBlankUnicodeText)
{
    struct Case {
        const char *json;
        const char *expected;
    };
    // Blank is judged after trimming, but the text is returned untrimmed: " Crème brûlée " keeps
    // its outer spaces. In the last case the Unicode text is only a tab and a line break and there
    // is no plain description, so the result is empty, not the whitespace.
    const Case cases[] = {
        {R"({"Description":"Pommes","DescriptionUnicode":"Pommes frites"})", "Pommes frites"},
        {R"({"Description":"Pommes","DescriptionUnicode":"   "})", "Pommes"},
        {R"({"Description":"Pommes","DescriptionUnicode":""})", "Pommes"},
        {R"({"Description":"Pommes","DescriptionUnicode":null})", "Pommes"},
        {R"({"Description":"Pommes"})", "Pommes"},
        {R"({"Description":"Pommes","DescriptionUnicode":" Crème brûlée "})", " Crème brûlée "},
        {R"({"DescriptionUnicode":"\t\n"})", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(line(c.json).displayDescription(), QString::fromUtf8(c.expected)) << c.json;
    }
}

TEST(BonLineTest, CopyWithChangesOnlyTheSelectedQuantity)
{
    const BonLine original = BonLine::fromJson(JsonReader(fullLine()));
    const BonLine changed = original.copyWith(2.0);
    EXPECT_DOUBLE_EQ(changed.selectedQuantity(), 2.0);
    // The expected record is the original's data with one field changed, so the comparison also
    // covers fields that this test never names.
    BonLine::Data expected = original.data();
    expected.selectedQuantity = 2.0;
    EXPECT_TRUE(changed.data() == expected);
    // Without an argument the selected quantity is kept, and the copy equals the original.
    EXPECT_TRUE(original.copyWith() == original);
    EXPECT_DOUBLE_EQ(original.selectedQuantity(), 1.0) << "the original stays as it was";

    // Fields that were never set must remain unset in the copy and not turn into empty texts or
    // zeros.
    const BonLine sparse = line(R"({"Id":"x"})");
    const BonLine sparseCopy = sparse.copyWith(0.5);
    EXPECT_FALSE(sparseCopy.descriptionUnicode().has_value());
    EXPECT_FALSE(sparseCopy.createdAt().has_value());
    EXPECT_FALSE(sparseCopy.productionSideDishSort().has_value());
}

TEST(BonLineTest, UnusableValuesReadAsMissing)
{
    // The visible flag is the telling case: the sample holds false, so a value such as "ja" must
    // give the default true and not leave the sample's setting in place.
    test::expectUnusableValuesReadAsMissing(fullLine(), lineKeys,
                                            [](const JsonReader &r) { return BonLine::fromJson(r); });
}

TEST(BonLineTest, HugeTextIsKept)
{
    Json j = fullLine();
    // One shift by 20 gives 1,048,576 characters. For kinds other than text such a value is
    // unusable, but a text field has to keep it whole. Each letter is plain ASCII, so the
    // character count equals the byte count.
    const std::string huge(1 << 20, 'y');
    j["Description"] = huge;
    EXPECT_EQ(BonLine::fromJson(JsonReader(j)).description().size(), 1 << 20);
}

// --- Bon ---------------------------------------------------------------------------

TEST(BonTest, ReadsEveryFieldFromItsKey)
{
    // Neighbouring fields hold different values, such as number 1001 against reorder number 1000
    // and sub-index 2 against reorder sub-index 1, so mixing up their keys would fail.
    const Bon b = Bon::fromJson(JsonReader(fullBon()));
    EXPECT_EQ(b.id(), "b1");
    EXPECT_EQ(b.workstationId(), 3);
    EXPECT_EQ(b.senderWorkstationId(), 4);
    EXPECT_EQ(b.number(), 1001);
    EXPECT_EQ(b.subIndex(), 2);
    EXPECT_EQ(b.sort(), 17);
    EXPECT_EQ(b.menuSort(), 1);
    EXPECT_DOUBLE_EQ(b.tableNumber(), 12.5);
    EXPECT_EQ(b.tableName(), QStringLiteral("Terrasse 12"));
    EXPECT_EQ(b.tableGroup(), QStringLiteral("Terrasse"));
    EXPECT_EQ(b.operatorNumber(), 9);
    EXPECT_EQ(b.operatorName(), QStringLiteral("Anna"));
    EXPECT_EQ(b.createdAt(), DateTime::local(2024, 3, 15, 10, 20, 30));
    EXPECT_EQ(b.guestName(), QStringLiteral("Müller"));
    EXPECT_EQ(b.pagerNumber(), 5);
    EXPECT_EQ(b.pickupNumber(), QStringLiteral("A17"));
    EXPECT_EQ(b.pickupAt(), DateTime::local(2024, 3, 15, 11));
    EXPECT_EQ(b.deliveryAt(), DateTime::local(2024, 3, 15, 11, 30));
    EXPECT_TRUE(b.pickupImmediately());
    EXPECT_TRUE(b.deliveryImmediately());
    EXPECT_TRUE(b.isVip());
    EXPECT_TRUE(b.isDeferred());
    EXPECT_TRUE(b.isSpecialSender());
    EXPECT_TRUE(b.isHighlightNewCancel());
    EXPECT_TRUE(b.isArchiv());
    EXPECT_TRUE(b.isReorder());
    EXPECT_EQ(b.reorderNumber(), 1000);
    EXPECT_EQ(b.reorderSubIndex(), 1);
    EXPECT_EQ(b.electronicCardId(), QStringLiteral("card-1"));
    EXPECT_EQ(b.busIdentifier(), QStringLiteral("bus-7"));
    EXPECT_EQ(b.drinkStatus(), 2);
    // The count has to stop the test if it is wrong, since the next lines index both entries.
    ASSERT_EQ(b.lines().size(), 2u);
    EXPECT_EQ(b.lines()[0].id(), "l1");
    EXPECT_EQ(b.lines()[1].id(), "l2");
    EXPECT_EQ(b.lines()[1].status(), LineStatus::offen);
}

TEST(BonTest, EmptyObjectGivesDefaults)
{
    const Bon b = bon("{}");
    // As with lines, an empty object must equal a newly constructed bon, which keeps the reader's
    // defaults and the type's own defaults in step.
    EXPECT_TRUE(b == Bon());
    EXPECT_EQ(b.id(), "");
    EXPECT_DOUBLE_EQ(b.tableNumber(), 0.0);
    EXPECT_FALSE(b.tableName().has_value());
    EXPECT_FALSE(b.pickupAt().has_value());
    EXPECT_TRUE(b.lines().empty());
}

TEST(BonTest, LinesAreTheObjectItemsInOrder)
{
    struct Case {
        const char *json;
        std::vector<QString> ids;
    };
    // Only objects directly in the list become lines. The nested list is skipped whole, so
    // "nested" never appears, while the empty object does count and gives a line with an empty id.
    // A lone object under Lines is not read as a list of one.
    const Case cases[] = {
        {R"({})", {}},
        {R"({"Lines":null})", {}},
        {R"({"Lines":"l1"})", {}},
        {R"({"Lines":{"Id":"l1"}})", {}},
        {R"({"Lines":[]})", {}},
        {R"({"Lines":[{"Id":"a"},5,null,"x",[{"Id":"nested"}],{"Id":"b"},{}]})", {"a", "b", ""}},
        {R"({"lines":[{"Id":"c"}]})", {"c"}},
    };
    for (const auto &c : cases) {
        std::vector<QString> ids;
        // Naming the bon keeps it alive through the loop, which matters if lines() hands out a
        // reference into it.
        const Bon b = bon(c.json);
        for (const auto &l : b.lines()) {
            ids.push_back(l.id());
        }
        EXPECT_EQ(ids, c.ids) << c.json;
    }
}

TEST(BonTest, TableDisplay)
{
    struct Case {
        const char *json;
        double number;
        const char *text;
    };
    // The number is shown with a decimal comma and without needless zeros: 12.0 gives "12" and
    // 12.5 gives "12,5". Large values get neither grouping nor an exponent, and negative zero
    // loses its sign. Text that is not a number reads as 0 and so is shown as "0", just like a
    // missing key.
    const Case cases[] = {
        {R"({"TableNumber":12})", 12.0, "12"},
        {R"({"TableNumber":12.0})", 12.0, "12"},
        {R"({"TableNumber":12.5})", 12.5, "12,5"},
        {R"({"TableNumber":"7,5"})", 7.5, "7,5"},
        {R"({"TableNumber":" 7 "})", 7.0, "7"},
        {R"({"TableNumber":-0.0})", 0.0, "0"},
        {R"({"TableNumber":-3.25})", -3.25, "-3,25"},
        {R"({"TableNumber":0.1})", 0.1, "0,1"},
        {R"({"TableNumber":100000})", 100000.0, "100000"},
        {R"({"TableNumber":"Tisch"})", 0.0, "0"},
        {R"({})", 0.0, "0"},
    };
    for (const auto &c : cases) {
        const Bon b = bon(c.json);
        // This comparison treats 0.0 and -0.0 as equal, so for the negative zero case it is the
        // displayed text that shows whether the sign is gone.
        EXPECT_DOUBLE_EQ(b.tableNumber(), c.number) << c.json;
        EXPECT_EQ(b.tableDisplay(), QString::fromUtf8(c.text)) << c.json;
    }
}

TEST(BonTest, HasOpenLines)
{
    struct Case {
        const char *lines;
        bool expected;
    };
    // A line counts as open when its status is offen, unless it is a course header or has article
    // number 9999 together with course 0. The pair matters: 9999 with course 2 still counts.
    // Visibility plays no part, so a hidden open line makes the result true, and one counting line
    // among finished ones is enough.
    const Case cases[] = {
        {R"([])", false},
        {R"([{"Status":"offen","ArticleNumber":1,"Course":1}])", true},
        {R"([{"Status":" OFFEN ","ArticleNumber":1}])", true},
        {R"([{"Status":"fertig"},{"Status":"storno"},{"Status":"x"}])", false},
        {R"([{"Status":"offen","ArticleNumber":9999,"Course":0}])", false},
        {R"([{"Status":"offen","ArticleNumber":9999,"Course":2}])", true},
        {R"([{"Status":"offen","ArticleNumber":5,"IsCourseHeader":true}])", false},
        {R"([{"Status":"offen","ArticleNumber":9999,"Course":0},{"Status":"offen","IsCourseHeader":true}])", false},
        {R"([{"Status":"fertig"},{"Status":"offen","ArticleNumber":12}])", true},
        {R"([{"Status":"offen","ArticleNumber":7,"IsVisible":false}])", true},
    };
    for (const auto &c : cases) {
        // The cases hold only the list, so it is wrapped in a bon object here. The string is kept
        // in a variable because its character pointer is passed on to the parser.
        const std::string json = std::string(R"({"Lines":)") + c.lines + "}";
        EXPECT_EQ(bon(json.c_str()).hasOpenLines(), c.expected) << c.lines;
    }
}

TEST(BonTest, CopyWithReplacesOnlyTheLines)
{
    const Bon original = Bon::fromJson(JsonReader(fullBon()));
    // The replacement is the second line with another selected quantity, so the new list differs
    // from the old one in length as well as in content.
    std::vector<BonLine> lines = {original.lines()[1].copyWith(3.0)};
    const Bon changed = original.copyWith(lines);
    Bon::Data expected = original.data();
    // The list is used again here, so it must not be moved into the copy call above.
    expected.lines = lines;
    EXPECT_TRUE(changed.data() == expected);
    EXPECT_EQ(original.lines().size(), 2u) << "the original stays as it was";

    const Bon sparse = bon(R"({"Id":"b2","Lines":[{"Id":"l"}]})");
    // An empty list is a real replacement and clears the lines; it does not mean that the old ones
    // are kept. The id survives, and optional fields that were unset stay unset.
    const Bon sparseCopy = sparse.copyWith({});
    EXPECT_TRUE(sparseCopy.lines().empty());
    EXPECT_EQ(sparseCopy.id(), "b2");
    EXPECT_FALSE(sparseCopy.tableName().has_value());
    EXPECT_FALSE(sparseCopy.pickupAt().has_value());
    EXPECT_FALSE(sparseCopy.busIdentifier().has_value());
}

TEST(BonTest, UnusableValuesReadAsMissing)
{
    // For the Lines key the expected record is the bon without lines, so a number, a text or an
    // object there must drop both sample lines while the other fields stay as read.
    test::expectUnusableValuesReadAsMissing(fullBon(), bonKeys, [](const JsonReader &r) { return Bon::fromJson(r); });
}

TEST(BonTest, KeysMatchWithoutRegardToCase)
{
    // Lower case, upper case and mixed spellings must all find their field, in the bon and inside
    // its lines. The values are loose as well: "12" gives 12, "1" gives true and "3,5" gives 3.5.
    const Bon b = bon(R"({"id":"b9","NUMBER":"12","isvip":"1","tablenumber":"3,5","LINES":[{"id":"x"}]})");
    EXPECT_EQ(b.id(), "b9");
    EXPECT_EQ(b.number(), 12);
    EXPECT_TRUE(b.isVip());
    EXPECT_DOUBLE_EQ(b.tableNumber(), 3.5);
    ASSERT_EQ(b.lines().size(), 1u);
    EXPECT_EQ(b.lines()[0].id(), "x");
}

} // namespace
} // namespace orvento
