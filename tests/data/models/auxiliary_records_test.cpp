/*
 * Checks how the smaller wire records are read from JSON: documents, the archive, statistics,
 * messaging, menu orders, articles and workstation suggestions. Each record goes through its
 * fromJson, first with well-formed but loosely typed input such as numbers sent as text, then with
 * values of the wrong kind. The second sort of test takes one complete object, damages one key at
 * a time and expects the same record as when that key is absent. List records are checked apart
 * from their items, so a bad list gives an empty record and a bad entry is skipped.
 */
#include "data/models/auxiliary_records.h"

#include "bad_input.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Kind;

// Lets a test hand its JSON literal straight to a record's fromJson. Tests that need to edit the
// JSON first keep a Json value instead and wrap it in a JsonReader themselves.
JsonReader parse(const char *text)
{
    return JsonReader::parse(text);
}

// Texts shown to the user never come from a list or an object.
template <typename Read>
void expectStructuredValuesGiveNoText(const Json &full, const std::vector<std::string> &textKeys, Read read)
{
    // Keys must be spelled exactly as in full. Erasing an absent key does nothing, so with a
    // misspelt one the comparison would no longer be about the field that was meant.
    for (const auto &key : textKeys) {
        Json without = full;
        without.erase(key);
        // The expected record comes from the reader itself, with the key left out, so the helper
        // needs no knowledge of each field's default.
        const auto expected = read(JsonReader(without));
        // Both containers hold nothing but text, so a reader that reached inside for a usable
        // string would find "a" or "b" and differ from the expected record.
        for (const Json &bad : {Json::array({"a"}), Json::object({{"a", "b"}})}) {
            Json changed = full;
            changed[key] = bad;
            // Comparing inside EXPECT_TRUE asks only for an equality operator on the record. The
            // message names the key and the JSON value, since the failed condition alone would not
            // tell which pass it was.
            EXPECT_TRUE(read(JsonReader(changed)) == expected) << key << " = " << bad.dump();
        }
    }
}

// --- DocumentInfo -----------------------------------------------------------

TEST(DocumentInfoTest, ReadsEveryField)
{
    const auto doc = DocumentInfo::fromJson(
        parse(R"({"FileName":"Bon 17.pdf","Length":"20480","DownloadPath":"zrk/orvento/3/documents/abc"})"));
    EXPECT_EQ(doc.fileName(), QStringLiteral("Bon 17.pdf"));
    // The length arrives as the text "20480" and is still read as a number.
    EXPECT_EQ(doc.length(), 20480);
    EXPECT_EQ(doc.downloadPath(), QStringLiteral("zrk/orvento/3/documents/abc"));
}

TEST(DocumentInfoTest, OnlyADownloadPath)
{
    // The key is all lower case here and DownloadPath elsewhere; both must reach the same field.
    // The two absent fields fall back to an empty name and a length of 0.
    const auto doc = DocumentInfo::fromJson(parse(R"({"downloadpath":"zrk/orvento/3/documents/x"})"));
    EXPECT_EQ(doc.fileName(), QString());
    EXPECT_EQ(doc.length(), 0);
    EXPECT_EQ(doc.downloadPath(), QStringLiteral("zrk/orvento/3/documents/x"));
    // A reader built without any JSON gives the default record instead of failing.
    EXPECT_EQ(DocumentInfo::fromJson(JsonReader()), DocumentInfo());
}

TEST(DocumentInfoTest, UnusableValuesReadAsMissing)
{
    const Json full = Json::parse(R"({"FileName":"a.pdf","Length":5,"DownloadPath":"p"})");
    const auto read = [](const JsonReader &r) { return DocumentInfo::fromJson(r); };
    test::expectUnusableValuesReadAsMissing(
        full, {{"FileName", Kind::text}, {"Length", Kind::integer}, {"DownloadPath", Kind::text}}, read);
    // The check above already tries an object and an array for text keys, but those contain the
    // number 1. This one adds containers made up of text alone.
    expectStructuredValuesGiveNoText(full, {"FileName", "DownloadPath"}, read);
}

// --- Archive ----------------------------------------------------------------

TEST(ArchiveTest, ReadsItemsInOrderAndSkipsNonObjects)
{
    // Of the six entries only the two objects become items, and they keep their order; the number,
    // the null, the text and the empty list between them leave no gap. The table number uses a
    // decimal comma, so "12,5" must give 12.5.
    const auto archive = Archive::fromJson(parse(R"({"Items":[
        {"Id":"b-1","Number":17,"SubIndex":2,"TableNumber":"12,5","OperatorNumber":3,"OperatorName":"Anna",
         "CompletedAt":"2024-03-15T10:20:30"},
        5, null, "x", [],
        {"Id":"b-2"}
    ]})"));
    // This must stop the test on a wrong count, because the lines below index both items.
    ASSERT_EQ(archive.items().size(), 2u);
    const auto &first = archive.items()[0];
    EXPECT_EQ(first.id(), QStringLiteral("b-1"));
    EXPECT_EQ(first.number(), 17);
    EXPECT_EQ(first.subIndex(), 2);
    EXPECT_EQ(first.tableNumber(), 12.5);
    EXPECT_EQ(first.operatorNumber(), 3);
    EXPECT_EQ(first.operatorName(), QStringLiteral("Anna"));
    // A time without a zone mark is taken as local time.
    EXPECT_EQ(first.completedAt(), DateTime::local(2024, 3, 15, 10, 20, 30));
    const auto &second = archive.items()[1];
    EXPECT_EQ(second.id(), QStringLiteral("b-2"));
    // Absent values take two forms: the operator name and completion time stay unset, so a caller
    // can tell them from real values, while the table number simply becomes 0.
    EXPECT_EQ(second.operatorName(), std::nullopt);
    EXPECT_EQ(second.completedAt(), std::nullopt);
    EXPECT_EQ(second.tableNumber(), 0.0);
}

TEST(ArchiveTest, WithoutItemsIsEmpty)
{
    // A single object under Items is not taken as a list of one, and a list holding only numbers
    // ends up empty because each entry is skipped.
    for (const char *text : {R"({})", R"({"Items":null})", R"({"Items":{"Id":"x"}})", R"({"Items":"x"})",
                             R"({"Items":[1,2,3]})"}) {
        EXPECT_TRUE(Archive::fromJson(parse(text)).items().empty()) << text;
    }
}

TEST(ArchiveTest, UnusableValuesReadAsMissing)
{
    const Json full = Json::parse(R"({"Id":"b-1","Number":17,"SubIndex":2,"TableNumber":12.5,
        "OperatorNumber":3,"OperatorName":"Anna","CompletedAt":"2024-03-15T10:20:30Z"})");
    const auto read = [](const JsonReader &r) { return ArchiveItem::fromJson(r); };
    // The kind chosen for a key decides which bad values it meets. Number, as an integer, is given
    // 1e300 and true among others, while CompletedAt is given a date with month 13. Naming the
    // wrong kind would feed a field values it can in fact read.
    test::expectUnusableValuesReadAsMissing(full,
                                            {{"Id", Kind::text},
                                             {"Number", Kind::integer},
                                             {"SubIndex", Kind::integer},
                                             {"TableNumber", Kind::real},
                                             {"OperatorNumber", Kind::integer},
                                             {"OperatorName", Kind::text},
                                             {"CompletedAt", Kind::date}},
                                            read);
    expectStructuredValuesGiveNoText(full, {"Id", "OperatorName"}, read);
    // The trailing Z makes this time UTC, in contrast to the same clock time without it in the
    // test above, which is local.
    EXPECT_EQ(read(JsonReader(full)).completedAt(), DateTime::utc(2024, 3, 15, 10, 20, 30));
}

// --- Statistics -------------------------------------------------------------

TEST(StatisticsTest, ReadsItems)
{
    const auto stats = Statistics::fromJson(parse(R"({"Items":[
        {"Description":"Schnitzel","Quantity":"12,5","AverageDurationSeconds":"615","IsSideDish":"false"},
        {"description":"Pommes","quantity":30,"averagedurationseconds":95.5,"issidedish":1}
    ]})"));
    ASSERT_EQ(stats.items().size(), 2u);
    // The quantity keeps its fraction, "12,5" giving 12.5, and the text "false" is read as a truth
    // value, not as true for being non-empty.
    EXPECT_EQ(stats.items()[0].data(), (StatisticItem::Data{QStringLiteral("Schnitzel"), 12.5, 615, false}));
    // An average of 95.5 seconds gives 96, so a fraction is rounded and not cut off. The number 1
    // counts as true.
    EXPECT_EQ(stats.items()[1].data(), (StatisticItem::Data{QStringLiteral("Pommes"), 30.0, 96, true}));
    EXPECT_TRUE(Statistics::fromJson(parse(R"({"Items":"none"})")).items().empty());
}

TEST(StatisticsTest, UnusableValuesReadAsMissing)
{
    const Json full =
        Json::parse(R"({"Description":"Suppe","Quantity":4.0,"AverageDurationSeconds":60,"IsSideDish":true})");
    const auto read = [](const JsonReader &r) { return StatisticItem::fromJson(r); };
    test::expectUnusableValuesReadAsMissing(full,
                                            {{"Description", Kind::text},
                                             {"Quantity", Kind::real},
                                             {"AverageDurationSeconds", Kind::integer},
                                             {"IsSideDish", Kind::boolean}},
                                            read);
    expectStructuredValuesGiveNoText(full, {"Description"}, read);
    // The same item is wrapped in a list to test the outer key as well. Every unusable value for
    // Items, an object included, must then read as statistics without items.
    const Json items = Json::object({{"Items", Json::array({full})}});
    test::expectUnusableValuesReadAsMissing(items, {{"Items", Kind::array}},
                                            [](const JsonReader &r) { return Statistics::fromJson(r); });
}

// --- Messaging --------------------------------------------------------------

TEST(MessagingTest, ReadsOperatorsAndTemplates)
{
    const auto messaging = Messaging::fromJson(parse(R"({
        "Operators":[{"Number":4,"Name":"Bernd","IsActive":true,"IsSelectedByDefault":"1"}, 7,
                     {"Number":"5","Name":"Clara"}],
        "Templates":["Bitte abholen", 3, null, "", [1], {"a":1}, true]
    })"));
    ASSERT_EQ(messaging.operators().size(), 2u);
    // The text "1" sets the default selection just as true does. The bare 7 after this operator is
    // skipped, so Clara moves up to index 1.
    EXPECT_EQ(messaging.operators()[0].data(), (MessageOperator::Data{4, QStringLiteral("Bernd"), true, true}));
    // Clara's object has neither flag, and both read as false.
    EXPECT_EQ(messaging.operators()[1].data(), (MessageOperator::Data{5, QStringLiteral("Clara"), false, false}));
    // Seven entries give four templates: scalars are turned into text, so 3 becomes "3" and true
    // becomes "true", while null, the list and the object are dropped.
    EXPECT_EQ(messaging.templates(), (QStringList{QStringLiteral("Bitte abholen"), QStringLiteral("3"), QString(),
                                                  QStringLiteral("true")}));
}

TEST(MessagingTest, TemplatesOfATextTheNumberThreeAndNull)
{
    const auto messaging = Messaging::fromJson(parse(R"({"Templates":["Tisch fertig",3,null]})"));
    // The null at the end is left out altogether; it does not turn into a blank template.
    EXPECT_EQ(messaging.templates(), (QStringList{QStringLiteral("Tisch fertig"), QStringLiteral("3")}));
    EXPECT_TRUE(messaging.operators().empty());
}

TEST(MessagingTest, UnusableValuesReadAsMissing)
{
    const Json op = Json::parse(R"({"Number":4,"Name":"Bernd","IsActive":true,"IsSelectedByDefault":true})");
    const auto readOperator = [](const JsonReader &r) { return MessageOperator::fromJson(r); };
    test::expectUnusableValuesReadAsMissing(op,
                                            {{"Number", Kind::integer},
                                             {"Name", Kind::text},
                                             {"IsActive", Kind::boolean},
                                             {"IsSelectedByDefault", Kind::boolean}},
                                            readOperator);
    expectStructuredValuesGiveNoText(op, {"Name"}, readOperator);
    // Each list has one entry, so losing either key changes the record. While one key is damaged,
    // the other list must still be read in full.
    const Json full = Json::object({{"Operators", Json::array({op})}, {"Templates", Json::array({"a"})}});
    test::expectUnusableValuesReadAsMissing(full, {{"Operators", Kind::array}, {"Templates", Kind::array}},
                                            [](const JsonReader &r) { return Messaging::fromJson(r); });
}

// --- MenuOrders -------------------------------------------------------------

TEST(MenuOrdersTest, ReadsItems)
{
    // The bare false between the objects is skipped like any other entry that is not an object.
    // Table number, sort and quantity each appear once as text and once as a number, and both
    // forms must give the same type of value.
    const auto orders = MenuOrders::fromJson(parse(R"({"Items":[
        {"TableNumber":"7","Sort":2,"SortDescription":"Hauptgang","Description":"Rinderbraten","Quantity":"2",
         "IsSideDish":false},
        false,
        {"TableNumber":7.5,"Sort":"3","SortDescription":"Dessert","Description":"Eis","Quantity":1.5,
         "IsSideDish":"TRUE"}
    ]})"));
    ASSERT_EQ(orders.items().size(), 2u);
    EXPECT_EQ(orders.items()[0].data(),
              (MenuOrderItem::Data{7.0, 2, QStringLiteral("Hauptgang"), QStringLiteral("Rinderbraten"), 2.0, false}));
    // "TRUE" shows that truth values sent as text are matched without regard to case.
    EXPECT_EQ(orders.items()[1].data(),
              (MenuOrderItem::Data{7.5, 3, QStringLiteral("Dessert"), QStringLiteral("Eis"), 1.5, true}));
}

TEST(MenuOrdersTest, UnusableValuesReadAsMissing)
{
    const Json full = Json::parse(R"({"TableNumber":7,"Sort":2,"SortDescription":"Hauptgang",
        "Description":"Braten","Quantity":2,"IsSideDish":true})");
    const auto read = [](const JsonReader &r) { return MenuOrderItem::fromJson(r); };
    test::expectUnusableValuesReadAsMissing(full,
                                            {{"TableNumber", Kind::real},
                                             {"Sort", Kind::integer},
                                             {"SortDescription", Kind::text},
                                             {"Description", Kind::text},
                                             {"Quantity", Kind::real},
                                             {"IsSideDish", Kind::boolean}},
                                            read);
    expectStructuredValuesGiveNoText(full, {"SortDescription", "Description"}, read);
    // The item reader was tested on its own above; this covers the list key that surrounds it.
    test::expectUnusableValuesReadAsMissing(Json::object({{"Items", Json::array({full})}}), {{"Items", Kind::array}},
                                            [](const JsonReader &r) { return MenuOrders::fromJson(r); });
}

// --- ArticleCatalog ---------------------------------------------------------

TEST(ArticleCatalogTest, ReadsArticles)
{
    const auto catalog = ArticleCatalog::fromJson(parse(R"({"Articles":[
        {"Number":101,"Description":"Gulasch","Price":"12,90","LockedUntilClosing":0,
         "UseRemainingQuantity":1,"RemainingQuantity":"7","AssignedToDisplay":"true"},
        "x",
        {"Number":"0x10"}
    ]})"));
    ASSERT_EQ(catalog.articles().size(), 2u);
    // The price "12,90" gives 12.9, the lock flag 0 gives false and the quantity flag 1 gives
    // true.
    EXPECT_EQ(catalog.articles()[0].data(),
              (OrventoArticle::Data{101, QStringLiteral("Gulasch"), 12.9, false, true, 7, true}));
    // A number sent as hexadecimal text is accepted: "0x10" is 16. The other fields are absent and
    // show the defaults of an article.
    EXPECT_EQ(catalog.articles()[1].data(), (OrventoArticle::Data{16, QString(), 0.0, false, false, 0, false}));
}

TEST(ArticleCatalogTest, UnusableValuesReadAsMissing)
{
    const Json full = Json::parse(R"({"Number":101,"Description":"Gulasch","Price":12.9,"LockedUntilClosing":true,
        "UseRemainingQuantity":true,"RemainingQuantity":7,"AssignedToDisplay":true})");
    const auto read = [](const JsonReader &r) { return OrventoArticle::fromJson(r); };
    test::expectUnusableValuesReadAsMissing(full,
                                            {{"Number", Kind::integer},
                                             {"Description", Kind::text},
                                             {"Price", Kind::real},
                                             {"LockedUntilClosing", Kind::boolean},
                                             {"UseRemainingQuantity", Kind::boolean},
                                             {"RemainingQuantity", Kind::integer},
                                             {"AssignedToDisplay", Kind::boolean}},
                                            read);
    expectStructuredValuesGiveNoText(full, {"Description"}, read);
    test::expectUnusableValuesReadAsMissing(Json::object({{"Articles", Json::array({full})}}),
                                            {{"Articles", Kind::array}},
                                            [](const JsonReader &r) { return ArticleCatalog::fromJson(r); });
}

// --- WorkstationSuggestion --------------------------------------------------

TEST(WorkstationSuggestionTest, WorkstationIdDefaultsToMinusOne)
{
    struct Case {
        const char *json;
        std::int64_t expected;
    };
    // Minus one stands for no usable id, which keeps it apart from 0, a value that can be sent. A
    // fraction is rounded, so 3.6 gives 4, but true is not taken as 1, and 1e300 does not fit the
    // 64-bit result and falls back to -1.
    const Case cases[] = {
        {R"({})", -1},
        {R"({"Name":"Küche"})", -1},
        {R"({"WorkstationId":0})", 0},
        {R"({"WorkstationId":"12"})", 12},
        {R"({"workstationid":3.6})", 4},
        {R"({"WorkstationId":null})", -1},
        {R"({"WorkstationId":"Küche"})", -1},
        {R"({"WorkstationId":true})", -1},
        {R"({"WorkstationId":1e300})", -1},
        {R"({"WorkstationId":[1]})", -1},
        {R"({"WorkstationId":1000})", 1000}, // the API drops numbers outside 0 to 999
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WorkstationSuggestion::fromJson(parse(c.json)).workstationId(), c.expected) << c.json;
    }
    EXPECT_EQ(WorkstationSuggestion::fromJson(parse(R"({"WorkstationId":2,"Name":"Küche"})")).name(),
              QStringLiteral("Küche"));
}

TEST(WorkstationSuggestionTest, UnusableValuesReadAsMissing)
{
    const Json full = Json::parse(R"({"WorkstationId":2,"Name":"Bar"})");
    const auto read = [](const JsonReader &r) { return WorkstationSuggestion::fromJson(r); };
    // Without its key the workstation id reads as -1, so each unusable value must give -1 here
    // too, not 0 and not the 2 from the full object.
    test::expectUnusableValuesReadAsMissing(full, {{"WorkstationId", Kind::integer}, {"Name", Kind::text}}, read);
    expectStructuredValuesGiveNoText(full, {"Name"}, read);
}

} // namespace
} // namespace orvento
