/*
 * Checks how whole snapshots and batches of changes are built from JSON, from the outer object
 * down to overview, articles and single changes. One full document serves as the base: it is read
 * once field by field, and then handed to a shared helper together with the kind of each key to
 * try unusable values. The other tests use small texts to fix the border between missing, empty
 * and wrongly typed values. That border differs by type: a Snapshot falls back to a default
 * overview, while a DeltaBatch keeps the overview absent.
 */
#include "data/models/snapshot.h"

#include "bad_input.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Kind;

// The top-level values differ from what an empty object gives, so a field that is not read shows
// up in the tests. The 7 among the bons is there to be skipped. A new field of Snapshot belongs
// here and in the list of kinds below, or it stays untested by both.
Json fullSnapshot()
{
    return Json::parse(R"({
        "StreamId": "s-1", "Sequence": 41, "WorkstationId": 3, "WorkstationName": "Küche",
        "CashDate": "2024-03-15T00:00:00", "SideDishesSeparate": true,
        "Presentation": {"FontSize": 18, "BonWidth": 300, "MenuColumns": [{"Sort": 1, "Description": "Menü"}]},
        "Overview": {"MenuArticles": [{"Description": "Suppe", "OpenQuantity": 3, "CalledQuantity": 1.5}],
                     "AverageMenuItemPreparationSeconds": 420, "IsKitchenStopActive": true},
        "Bons": [{"Id": "b1", "Lines": [{"Id": "l1"}]}, 7, {"Id": "b2"}]
    })");
}

Snapshot snapshot(const char *json) { return Snapshot::fromJson(JsonReader::parse(json)); }
DeltaBatch batch(const char *json) { return DeltaBatch::fromJson(JsonReader::parse(json)); }

TEST(SnapshotTest, ReadsEveryField)
{
    const Snapshot s = Snapshot::fromJson(JsonReader(fullSnapshot()));
    EXPECT_EQ(s.streamId(), "s-1");
    EXPECT_EQ(s.sequence(), 41);
    EXPECT_EQ(s.workstationId(), 3);
    EXPECT_EQ(s.workstationName(), QStringLiteral("Küche"));
    // The time of day in the text is midnight, so this row alone does not show that the time is
    // dropped; the table of cash dates does.
    EXPECT_EQ(s.cashDate(), DateTime::local(2024, 3, 15));
    EXPECT_TRUE(s.sideDishesSeparate());
    EXPECT_DOUBLE_EQ(s.presentation().fontSize(), 18.0);
    EXPECT_EQ(s.presentation().bonWidth(), 300);
    // Makes sure the presentation was really read, since single values such as the font size could
    // happen to equal their defaults.
    EXPECT_FALSE(s.presentation() == Presentation::defaults());
    // Stops the test before an element is indexed that may not be there.
    ASSERT_EQ(s.overview().menuArticles().size(), 1u);
    EXPECT_EQ(s.overview().menuArticles()[0].description(), "Suppe");
    EXPECT_DOUBLE_EQ(s.overview().menuArticles()[0].openQuantity(), 3.0);
    EXPECT_DOUBLE_EQ(s.overview().menuArticles()[0].calledQuantity(), 1.5);
    EXPECT_EQ(s.overview().averageMenuItemPreparationSeconds(), 420);
    EXPECT_TRUE(s.overview().isKitchenStopActive());
    ASSERT_EQ(s.bons().size(), 2u) << "items that are no objects are skipped";
    EXPECT_EQ(s.bons()[0].id(), "b1");
    ASSERT_EQ(s.bons()[0].lines().size(), 1u);
    EXPECT_EQ(s.bons()[1].id(), "b2");
}

TEST(SnapshotTest, EmptyObjectGivesDefaults)
{
    const Snapshot s = snapshot("{}");
    EXPECT_EQ(s.streamId(), "");
    EXPECT_EQ(s.sequence(), 0);
    EXPECT_EQ(s.workstationId(), 0);
    // A missing name stays an empty optional, whereas a missing stream id reads as the empty text,
    // so only the name can tell missing from empty.
    EXPECT_FALSE(s.workstationName().has_value());
    EXPECT_FALSE(s.cashDate().has_value());
    EXPECT_FALSE(s.sideDishesSeparate());
    EXPECT_TRUE(s.presentation() == Presentation::defaults());
    EXPECT_TRUE(s.overview() == Overview::empty());
    EXPECT_TRUE(s.bons().empty());
    EXPECT_TRUE(s == Snapshot());
}

TEST(SnapshotTest, PresentationAndOverviewThatAreNoObjectsGiveTheDefaults)
{
    // The same value goes into both members. An array that holds a proper object is still no
    // object: its first element must not be taken instead.
    const char *values[] = {"null", "\"x\"", "[]", "[{\"FontSize\":20}]", "5", "true"};
    for (const char *value : values) {
        const std::string json = std::string(R"({"Presentation":)") + value + R"(,"Overview":)" + value + "}";
        const Snapshot s = snapshot(json.c_str());
        EXPECT_TRUE(s.presentation() == Presentation::defaults()) << value;
        EXPECT_TRUE(s.overview() == Overview::empty()) << value;
    }
    // For a Snapshot an empty object and a missing one end up the same, so callers cannot tell
    // them apart afterwards.
    const Snapshot emptyObjects = snapshot(R"({"Presentation":{},"Overview":{}})");
    EXPECT_TRUE(emptyObjects.presentation() == Presentation::defaults());
    EXPECT_TRUE(emptyObjects.overview() == Overview::empty());
    // Keys match without regard to case on the inner level too, and a number given as text may use
    // a decimal comma: "15,5" reads as 15.5.
    EXPECT_DOUBLE_EQ(snapshot(R"({"presentation":{"fontsize":"15,5"}})").presentation().fontSize(), 15.5);
}

TEST(SnapshotTest, CashDateReadsTheFirstTenCharacters)
{
    struct Case {
        const char *value;
        std::optional<DateTime> expected;
    };
    // Blanks have to go before the ten characters are cut: from " 2024-03-15 " the first ten would
    // otherwise be " 2024-03-1", which is no full date. The row ending in 23:59:59Z keeps its day,
    // as time and zone are cut off before they could shift it. 2024-02-30 has the right form but
    // is no day of the calendar.
    const Case cases[] = {
        {R"("2024-03-15T00:00:00")", DateTime::local(2024, 3, 15)},
        {R"("2024-03-15T23:59:59Z")", DateTime::local(2024, 3, 15)},
        {R"("2024-03-15")", DateTime::local(2024, 3, 15)},
        {R"(" 2024-03-15 ")", DateTime::local(2024, 3, 15)},
        {R"("2024-03-1")", std::nullopt},
        {R"("15.03.2024")", std::nullopt},
        {R"("2024-02-30")", std::nullopt},
        {R"("")", std::nullopt},
        {"20240315", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto &c : cases) {
        // The values carry their own quotes, so that a bare number and null can stand in the same
        // table as texts.
        const std::string json = std::string(R"({"CashDate":)") + c.value + "}";
        EXPECT_EQ(snapshot(json.c_str()).cashDate(), c.expected) << c.value;
    }
}

TEST(SnapshotTest, UnusableValuesReadAsMissing)
{
    // Each key is paired with the kind of value it takes, and the function at the end tells the
    // helper how to read the altered object.
    test::expectUnusableValuesReadAsMissing(
        fullSnapshot(),
        {{"StreamId", Kind::text}, {"Sequence", Kind::integer}, {"WorkstationId", Kind::integer},
         {"WorkstationName", Kind::text}, {"CashDate", Kind::date}, {"SideDishesSeparate", Kind::boolean},
         {"Presentation", Kind::object}, {"Overview", Kind::object}, {"Bons", Kind::array}},
        [](const JsonReader &r) { return Snapshot::fromJson(r); });
}

TEST(SnapshotTest, UnusableValuesInTheOverviewReadAsMissing)
{
    // Held as a value of its own, because the full document is a temporary that ends with this
    // statement.
    const Json overview = fullSnapshot()["Overview"];
    test::expectUnusableValuesReadAsMissing(overview,
                                            {{"MenuArticles", Kind::array},
                                             {"AverageMenuItemPreparationSeconds", Kind::integer},
                                             {"IsKitchenStopActive", Kind::boolean}},
                                            [](const JsonReader &r) { return Overview::fromJson(r); });
    // Here the first article is the root object, so its fields are altered directly instead of
    // through the array around it.
    test::expectUnusableValuesReadAsMissing(
        overview["MenuArticles"][0],
        {{"Description", Kind::text}, {"OpenQuantity", Kind::real}, {"CalledQuantity", Kind::real}},
        [](const JsonReader &r) { return MenuArticleOverview::fromJson(r); });
}

TEST(OverviewTest, NoneGivesTheEmptyOverview)
{
    // An empty optional stands for a member that is absent, and must give the same as the named
    // empty overview.
    EXPECT_TRUE(Overview::fromJson(std::optional<JsonReader>()) == Overview::empty());
    EXPECT_TRUE(Overview::empty().menuArticles().empty());
    EXPECT_EQ(Overview::empty().averageMenuItemPreparationSeconds(), 0);
    EXPECT_FALSE(Overview::empty().isKitchenStopActive());
    const Overview read = Overview::fromJson(std::optional<JsonReader>(
        JsonReader::parse(R"({"MenuArticles":[{"Description":"A"},"B",{"OpenQuantity":"2,5"}]})")));
    // The text "B" is skipped and leaves no gap, so index 1 is the third item of the array.
    ASSERT_EQ(read.menuArticles().size(), 2u);
    EXPECT_EQ(read.menuArticles()[0].description(), "A");
    EXPECT_DOUBLE_EQ(read.menuArticles()[1].openQuantity(), 2.5);
}

// --- DeltaBatch ---------------------------------------------------------------------

TEST(DeltaBatchTest, ReadsEveryField)
{
    // Three of the five changes are no objects. The text "bon.removed" among them names a change
    // type but must not be taken as a change.
    const DeltaBatch b = batch(R"({
        "StreamId": "s-1", "FromSequence": 41, "ToSequence": 43,
        "Overview": {"AverageMenuItemPreparationSeconds": 60},
        "Changes": [
            {"ChangeType": "bon.upserted", "BonId": "b1", "Bon": {"Id": "b1", "Number": 7}},
            "bon.removed", 5, null,
            {"ChangeType": "bon.removed", "BonId": "b2"}
        ]})");
    EXPECT_EQ(b.streamId(), "s-1");
    EXPECT_EQ(b.fromSequence(), 41);
    EXPECT_EQ(b.toSequence(), 43);
    ASSERT_TRUE(b.overview().has_value());
    EXPECT_EQ(b.overview()->averageMenuItemPreparationSeconds(), 60);
    // The two objects close up in their order: the fifth item of the array becomes changes()[1].
    ASSERT_EQ(b.changes().size(), 2u);
    EXPECT_EQ(b.changes()[0].changeType(), "bon.upserted");
    EXPECT_EQ(b.changes()[0].bonId(), "b1");
    // Has to hold before the optional is dereferenced on the next line.
    ASSERT_TRUE(b.changes()[0].bon().has_value());
    EXPECT_EQ(b.changes()[0].bon()->number(), 7);
    EXPECT_EQ(b.changes()[1].changeType(), "bon.removed");
    EXPECT_EQ(b.changes()[1].bonId(), "b2");
    EXPECT_FALSE(b.changes()[1].bon().has_value());
}

TEST(DeltaBatchTest, OverviewIsPresentOnlyForAnObject)
{
    struct Case {
        const char *json;
        bool present;
    };
    // Only an object makes the overview present, and an empty one is enough. In the last row the
    // key is found in another case.
    const Case cases[] = {
        {R"({})", false},
        {R"({"Overview":null})", false},
        {R"({"Overview":"x"})", false},
        {R"({"Overview":[{}]})", false},
        {R"({"Overview":{}})", true},
        {R"({"overview":{"IsKitchenStopActive":1}})", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(batch(c.json).overview().has_value(), c.present) << c.json;
    }
    // Present but empty: a batch that sends {} differs from one that sends no overview, though the
    // overview itself equals the empty one.
    EXPECT_TRUE(*batch(R"({"Overview":{}})").overview() == Overview::empty());
}

TEST(DeltaBatchTest, EmptyOrMissingChangesGiveNone)
{
    // A single change that is not wrapped in an array gives none, and neither does an array
    // without objects.
    const char *cases[] = {R"({})", R"({"Changes":[]})", R"({"Changes":null})", R"({"Changes":{"ChangeType":"x"}})",
                           R"({"Changes":[1,"a",null,[]]})"};
    for (const char *json : cases) {
        EXPECT_TRUE(batch(json).changes().empty()) << json;
    }
    EXPECT_TRUE(batch("{}") == DeltaBatch());
}

TEST(DeltaBatchTest, UnusableValuesReadAsMissing)
{
    // Kept small, with one value of the right kind for each key in the list below.
    const Json full = Json::parse(R"({"StreamId":"s","FromSequence":1,"ToSequence":2,"Overview":{"IsKitchenStopActive":true},
                                      "Changes":[{"ChangeType":"bon.removed","BonId":"b"}]})");
    test::expectUnusableValuesReadAsMissing(full,
                                            {{"StreamId", Kind::text}, {"FromSequence", Kind::integer},
                                             {"ToSequence", Kind::integer}, {"Overview", Kind::object},
                                             {"Changes", Kind::array}},
                                            [](const JsonReader &r) { return DeltaBatch::fromJson(r); });
}

// --- BonChange ----------------------------------------------------------------------

TEST(BonChangeTest, ChangeTypeIsKeptExactlyAndBonOnlyForAnObject)
{
    struct Case {
        const char *json;
        const char *changeType;
        bool hasBon;
    };
    // The change type is neither trimmed nor lowered: " Bon.Upserted " keeps its blanks and
    // capitals, so code comparing it with bon.upserted finds no match. An empty Bon object still
    // counts as a bon, while a bare id or an array around a bon does not. A type given as an array
    // reads as the empty text.
    const Case cases[] = {
        {R"({"ChangeType":"bon.upserted","Bon":{"Id":"b"}})", "bon.upserted", true},
        {R"({"ChangeType":" Bon.Upserted ","Bon":{}})", " Bon.Upserted ", true},
        {R"({"ChangeType":"bon.upserted"})", "bon.upserted", false},
        {R"({"ChangeType":"bon.upserted","Bon":null})", "bon.upserted", false},
        {R"({"ChangeType":"bon.upserted","Bon":"b1"})", "bon.upserted", false},
        {R"({"ChangeType":"bon.upserted","Bon":[{"Id":"b"}]})", "bon.upserted", false},
        {R"({"ChangeType":["bon.removed"]})", "", false},
        {R"({})", "", false},
    };
    for (const auto &c : cases) {
        const BonChange change = BonChange::fromJson(JsonReader::parse(c.json));
        EXPECT_EQ(change.changeType(), QString::fromUtf8(c.changeType)) << c.json;
        EXPECT_EQ(change.bon().has_value(), c.hasBon) << c.json;
    }
}

TEST(BonChangeTest, UnusableValuesReadAsMissing)
{
    // The bon is listed as an object, so unusable values are tried for it as a whole, not for the
    // fields inside it.
    test::expectUnusableValuesReadAsMissing(
        Json::parse(R"({"ChangeType":"bon.upserted","BonId":"b1","Bon":{"Id":"b1"}})"),
        {{"ChangeType", Kind::text}, {"BonId", Kind::text}, {"Bon", Kind::object}},
        [](const JsonReader &r) { return BonChange::fromJson(r); });
}

} // namespace
} // namespace orvento
