/*
 * Pins down both ends of the command exchange: the exact JSON text that a request is turned into,
 * and how a JSON reply is read back. Request tests build a value through a factory or straight
 * from its data, serialize it and compare the whole text, so key order, number format and left-out
 * keys all count. Reply tests go the other way, feeding small JSON texts, many of them odd or
 * damaged, through the reader and checking the getters. Most tests run over a table of cases, so a
 * new command or reply rule usually means a new row. The tests share no changeable state and can
 * run in any order.
 */
#include "data/models/command.h"

#include "bad_input.h"
#include "support/zone_scope.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Kind;

// Goes through toJson and a dump without indentation, so the result has no spaces or line breaks.
// The tests compare this text rather than a parsed object, because parsed objects could compare
// equal even when the order of the keys had changed.
std::string wire(const CommandRequest &request) { return request.toJson().dump(); }

// The expected JSON in the tables spells out b1 and l1 by hand, so changing either constant means
// changing those strings too.
const QString b1 = QStringLiteral("b1");
const QString l1 = QStringLiteral("l1");

// CommandType, PrintOnly and GroupByCourse are written for every command, even when both flags are
// false. Other fields appear only when they hold something: an unset value leaves its key out
// instead of writing null.
TEST(CommandRequestTest, WritesEveryFactoryByteForByte)
{
    // The 750000 is a fraction of a second that must not reach the wire: the rows using this time
    // expect 11:30:05 with nothing after the seconds.
    const DateTime at = DateTime::local(2024, 3, 15, 11, 30, 5, 750000);
    // The name is only used to label a failure, since all rows are checked by the same statement
    // and would otherwise report the same place.
    struct Case {
        const char *name;
        CommandRequest request;
        const char *json;
    };
    // The pairs of similar rows mark the edge cases. A quantity is written as a floating-point
    // number, so 2 becomes 2.0. For pickup and delivery, "immediately" sends year 0001 and beats a
    // given time, while no time at all drops the key, so the two stay distinct. For completeBon,
    // an unset print choice leaves SuppressPrint out, but an explicit false is written. A course
    // is sent only when grouping by course: course 3 with grouping off disappears. An empty
    // SelectionLineIds list is written as [], whereas an empty operator list is left out.
    const Case cases[] = {
        {"setLineSelection", CommandRequest::setLineSelection(b1, l1, 2),
         R"({"CommandType":"line.selection.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","LineId":"l1","Quantity":2.0})"},
        {"setLineSelection fraction", CommandRequest::setLineSelection(b1, l1, 0.5),
         R"({"CommandType":"line.selection.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","LineId":"l1","Quantity":0.5})"},
        {"hideLine", CommandRequest::hideLine(b1, l1),
         R"({"CommandType":"line.hide","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","LineId":"l1"})"},
        {"completeLine", CommandRequest::completeLine(b1, l1),
         R"({"CommandType":"line.complete","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","LineId":"l1"})"},
        {"completeLine expected", CommandRequest::completeLine(b1, l1).withExpectedSequence(41),
         R"({"CommandType":"line.complete","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","LineId":"l1","ExpectedSequence":41})"},
        {"setLinePreparation", CommandRequest::setLinePreparation(b1, l1, true),
         R"({"CommandType":"line.preparation.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","LineId":"l1","Value":true})"},
        {"setBonSelection", CommandRequest::setBonSelection(b1, false),
         R"({"CommandType":"bon.selection.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","Value":false})"},
        {"acknowledgeBonHighlight", CommandRequest::acknowledgeBonHighlight(b1),
         R"({"CommandType":"bon.highlight.acknowledge","PrintOnly":false,"GroupByCourse":false,"BonId":"b1"})"},
        {"setPickupTime at", CommandRequest::setPickupTime(b1, false, at),
         R"({"CommandType":"bon.pickup-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","DateTimeValue":"2024-03-15T11:30:05"})"},
        {"setPickupTime immediately", CommandRequest::setPickupTime(b1, true, std::nullopt),
         R"({"CommandType":"bon.pickup-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","DateTimeValue":"0001-01-01T00:00:00"})"},
        {"setPickupTime immediately wins", CommandRequest::setPickupTime(b1, true, at),
         R"({"CommandType":"bon.pickup-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","DateTimeValue":"0001-01-01T00:00:00"})"},
        {"setPickupTime cleared", CommandRequest::setPickupTime(b1, false, std::nullopt),
         R"({"CommandType":"bon.pickup-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1"})"},
        {"setDeliveryTime at", CommandRequest::setDeliveryTime(b1, false, at),
         R"({"CommandType":"bon.delivery-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","DateTimeValue":"2024-03-15T11:30:05"})"},
        {"setDeliveryTime immediately", CommandRequest::setDeliveryTime(b1, true, at),
         R"({"CommandType":"bon.delivery-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","DateTimeValue":"0001-01-01T00:00:00"})"},
        {"setDeliveryTime cleared", CommandRequest::setDeliveryTime(b1, false, std::nullopt),
         R"({"CommandType":"bon.delivery-time.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1"})"},
        {"setBonDeferred", CommandRequest::setBonDeferred(b1, true),
         R"({"CommandType":"bon.deferred.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","Value":true})"},
        {"setBonVip", CommandRequest::setBonVip(b1, false),
         R"({"CommandType":"bon.vip.set","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","Value":false})"},
        {"completeBon without a print choice", CommandRequest::completeBon(b1, std::nullopt, false, std::nullopt),
         R"({"CommandType":"bon.complete","PrintOnly":false,"GroupByCourse":false,"BonId":"b1"})"},
        {"completeBon print only without a print choice",
         CommandRequest::completeBon(b1, QStringLiteral("aggregated"), true, std::nullopt),
         R"({"CommandType":"bon.complete","PrintOnly":true,"GroupByCourse":false,"BonId":"b1","PrintMode":"aggregated"})"},
        {"completeBon printing", CommandRequest::completeBon(b1, std::nullopt, false, false),
         R"({"CommandType":"bon.complete","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","SuppressPrint":false})"},
        {"completeBon without print", CommandRequest::completeBon(b1, std::nullopt, false, true),
         R"({"CommandType":"bon.complete","PrintOnly":false,"GroupByCourse":false,"BonId":"b1","SuppressPrint":true})"},
        {"completeBon print only", CommandRequest::completeBon(b1, QStringLiteral("individual-unit"), true, false),
         R"({"CommandType":"bon.complete","PrintOnly":true,"GroupByCourse":false,"BonId":"b1","SuppressPrint":false,"PrintMode":"individual-unit"})"},
        {"restoreBon", CommandRequest::restoreBon(b1),
         R"({"CommandType":"bon.restore","PrintOnly":false,"GroupByCourse":false,"BonId":"b1"})"},
        {"sendMessage none", CommandRequest::sendMessage(QStringLiteral("Hallo"), {}),
         R"({"CommandType":"message.send","PrintOnly":false,"GroupByCourse":false,"Text":"Hallo"})"},
        {"sendMessage to 3 and 7", CommandRequest::sendMessage(QStringLiteral("Tisch 4 \"bitte\" räumen\\"), {3, 7}),
         "{\"CommandType\":\"message.send\",\"PrintOnly\":false,\"GroupByCourse\":false,"
         "\"Text\":\"Tisch 4 \\\"bitte\\\" r\xC3\xA4umen\\\\\",\"OperatorNumbers\":[3,7]}"},
        {"setArticleRemainingQuantity", CommandRequest::setArticleRemainingQuantity(4711, true, 5),
         R"({"CommandType":"article.remaining-quantity.set","PrintOnly":false,"GroupByCourse":false,"Quantity":5.0,"Value":true,"ArticleNumber":4711})"},
        {"setArticleRemainingQuantity off", CommandRequest::setArticleRemainingQuantity(12, false, 0),
         R"({"CommandType":"article.remaining-quantity.set","PrintOnly":false,"GroupByCourse":false,"Quantity":0.0,"Value":false,"ArticleNumber":12})"},
        {"setArticleDailyLock", CommandRequest::setArticleDailyLock(4711, true),
         R"({"CommandType":"article.daily-lock.set","PrintOnly":false,"GroupByCourse":false,"Value":true,"ArticleNumber":4711})"},
        {"completeSelectedArticles", CommandRequest::completeSelectedArticles(),
         R"({"CommandType":"article.selected.complete","PrintOnly":false,"GroupByCourse":false})"},
        {"adjustArticleSelection per course",
         CommandRequest::adjustArticleSelection(QStringLiteral("Suppe"), 100, 2, true, false, 1.0,
                                                QStringList{QStringLiteral("l1"), QStringLiteral("l2")},
                                                QStringLiteral("total")),
         R"({"CommandType":"article.selection.adjust","PrintOnly":false,"GroupByCourse":true,"SelectionLineIds":["l1","l2"],"Quantity":1.0,"ArticleNumber":100,"ArticleDescription":"Suppe","IsSideDish":false,"Course":2,"SelectionMode":"total"})"},
        {"adjustArticleSelection drops course",
         CommandRequest::adjustArticleSelection(QStringLiteral("Pommes"), 7, 3, false, true, std::nullopt, std::nullopt,
                                                QStringLiteral("increment")),
         R"({"CommandType":"article.selection.adjust","PrintOnly":false,"GroupByCourse":false,"ArticleNumber":7,"ArticleDescription":"Pommes","IsSideDish":true,"SelectionMode":"increment"})"},
        {"adjustArticleSelection empty restriction",
         CommandRequest::adjustArticleSelection(QStringLiteral("Pommes"), 7, std::nullopt, true, false, std::nullopt,
                                                QStringList{}, QStringLiteral("clear")),
         R"({"CommandType":"article.selection.adjust","PrintOnly":false,"GroupByCourse":true,"SelectionLineIds":[],"ArticleNumber":7,"ArticleDescription":"Pommes","IsSideDish":false,"SelectionMode":"clear"})"},
        {"setLeftColumnWidth", CommandRequest::setLeftColumnWidth(420),
         R"({"CommandType":"presentation.left-column-width.set","PrintOnly":false,"GroupByCourse":false,"LeftColumnWidth":420})"},
        {"setPaginateBons", CommandRequest::setPaginateBons(true),
         R"({"CommandType":"presentation.paginate-bons.set","PrintOnly":false,"GroupByCourse":false,"Value":true})"},
        {"setColorScheme", CommandRequest::setColorScheme(false),
         R"({"CommandType":"presentation.color-scheme.set","PrintOnly":false,"GroupByCourse":false,"Value":false})"},
        {"setKitchenStop", CommandRequest::setKitchenStop(true),
         R"({"CommandType":"kitchen-stop.set","PrintOnly":false,"GroupByCourse":false,"Value":true})"},
        {"setDalvoStatus", CommandRequest::setDalvoStatus(true),
         R"({"CommandType":"dalvo.status.set","PrintOnly":false,"GroupByCourse":false,"Value":true})"},
        {"deleteAllBons", CommandRequest::deleteAllBons(),
         R"({"CommandType":"bons.delete-all","PrintOnly":false,"GroupByCourse":false})"},
        {"collectTables", CommandRequest::collectTables(),
         R"({"CommandType":"bons.collect-tables","PrintOnly":false,"GroupByCourse":false})"},
        {"undo expected", CommandRequest::undo().withExpectedSequence(7),
         R"({"CommandType":"interaction.undo","PrintOnly":false,"GroupByCourse":false,"ExpectedSequence":7})"},
    };
    // EXPECT rather than ASSERT lets the loop carry on after a mismatch, so one run shows every
    // command whose text has changed. The std::string on the left makes this a comparison of
    // contents, not of pointers.
    for (const auto &c : cases) {
        EXPECT_EQ(wire(c.request), c.json) << c.name;
    }
}

// No single factory fills all the fields, so the table above can't show where each key stands
// relative to all the others. Here the data is filled directly, in a combination no real command
// would need, to fix the complete order.
TEST(CommandRequestTest, EveryKeyInItsFixedPlace)
{
    // A field added to Data should also be set here and given its place in the expected text;
    // otherwise its position stays unchecked.
    CommandRequest::Data d;
    d.commandType = QStringLiteral("x");
    d.bonId = QStringLiteral("b");
    d.lineId = QStringLiteral("l");
    d.quantity = 3;
    d.value = true;
    d.dateTimeValue = DateTime::local(2024, 1, 2, 3, 4, 5);
    // Set to false on purpose: a writer that tested the value instead of whether it is present
    // would lose this key.
    d.suppressPrint = false;
    d.printMode = QStringLiteral("aggregated");
    d.printOnly = true;
    d.articleNumber = 1;
    d.articleDescription = QStringLiteral("a");
    d.isSideDish = true;
    d.course = 2;
    d.groupByCourse = true;
    d.selectionMode = QStringLiteral("total");
    d.selectionLineIds = QStringList{QStringLiteral("l")};
    d.expectedSequence = 9;
    d.text = QStringLiteral("t");
    d.leftColumnWidth = 300;
    d.operatorNumbers = {1, 2};
    // The output order is not the order of the assignments above. Both flags come straight after
    // CommandType, and SelectionLineIds stands before LineId although it was set much later.
    // Moving a key in the writer breaks this comparison even if the values stay right.
    EXPECT_EQ(wire(CommandRequest(d)),
              R"({"CommandType":"x","PrintOnly":true,"GroupByCourse":true,"BonId":"b","SelectionLineIds":["l"],)"
              R"("LineId":"l","Quantity":3.0,"Value":true,"DateTimeValue":"2024-01-02T03:04:05","SuppressPrint":false,)"
              R"("PrintMode":"aggregated","ArticleNumber":1,"ArticleDescription":"a","IsSideDish":true,"Course":2,)"
              R"("SelectionMode":"total","ExpectedSequence":9,"Text":"t","LeftColumnWidth":300,"OperatorNumbers":[1,2]})");
}

TEST(CommandRequestTest, TextThatIsNoValidUnicodeStillGivesValidJson)
{
    // A lone surrogate (from a broken paste or keyboard) must not make the
    // writer throw.
    const QString broken = QStringLiteral("Tisch ") + QChar(0xD800) + QStringLiteral(" fertig");
    // Declared outside the macro because the assignment happens inside its own block, and the
    // parse below still needs the text.
    std::string body;
    // ASSERT stops the test if writing throws; going on would parse an empty body and report a
    // second, misleading failure.
    ASSERT_NO_THROW(body = wire(CommandRequest::sendMessage(broken, {1})));
    // With the last argument false, the parser reports bad input as a discarded value instead of
    // throwing. Only validity is checked, so the test leaves open what the broken character is
    // replaced with.
    EXPECT_FALSE(Json::parse(body, nullptr, false).is_discarded());
}

TEST(CommandRequestTest, TimeHeldInUtcIsSentAsLocalWallClock)
{
    // The expected times are Berlin wall clock, so the zone has to be in force before any
    // conversion below. Without it the result would depend on the machine running the test.
    test::ZoneScope zone("Europe/Berlin");
    // A July date is used because summer time applies then: Berlin is two hours ahead of UTC, so
    // 12:00 must be sent as 14:00. A fixed one-hour offset would give 13:00 and fail.
    const DateTime utc = DateTime::utc(2024, 7, 1, 12, 0, 0);
    EXPECT_EQ(CommandRequest::setPickupTime(b1, false, utc).toJson()["DateTimeValue"], "2024-07-01T14:00:00");
    // Passes the same moment already converted to local time. It must not be shifted a second
    // time, which would give 16:00. Using the other factory also shows that both time commands
    // follow the same rule.
    EXPECT_EQ(CommandRequest::setDeliveryTime(b1, false, utc.toLocal()).toJson()["DateTimeValue"],
              "2024-07-01T14:00:00");
}

// Covers each factory once, with both answers represented. The answer depends on the command type,
// so the argument values in the rows are arbitrary.
TEST(CommandRequestTest, IsSynchronizedExactlyForTheBoardCommands)
{
    struct Case {
        CommandRequest request;
        bool synchronized;
    };
    const DateTime at = DateTime::local(2024, 3, 15, 11, 30);
    // The split can't be guessed from the names: setBonVip is synchronized but setBonDeferred is
    // not, and completeSelectedArticles is while setArticleDailyLock is not. A new command needs a
    // row here so that its answer is a deliberate choice.
    const Case cases[] = {
        {CommandRequest::setLineSelection(b1, l1, 1), true},
        {CommandRequest::hideLine(b1, l1), true},
        {CommandRequest::completeLine(b1, l1), true},
        {CommandRequest::setLinePreparation(b1, l1, true), true},
        {CommandRequest::setBonSelection(b1, true), true},
        {CommandRequest::acknowledgeBonHighlight(b1), false},
        {CommandRequest::setDeliveryTime(b1, false, at), true},
        {CommandRequest::setPickupTime(b1, true, std::nullopt), true},
        {CommandRequest::setBonDeferred(b1, true), false},
        {CommandRequest::setBonVip(b1, true), true},
        {CommandRequest::completeBon(b1, std::nullopt, false, false), true},
        {CommandRequest::restoreBon(b1), true},
        {CommandRequest::sendMessage(QStringLiteral("x"), {}), false},
        {CommandRequest::setArticleRemainingQuantity(1, true, 1), false},
        {CommandRequest::setArticleDailyLock(1, true), false},
        {CommandRequest::completeSelectedArticles(), true},
        {CommandRequest::adjustArticleSelection(QStringLiteral("a"), 1, std::nullopt, false, false, std::nullopt,
                                                std::nullopt, QStringLiteral("clear")),
         true},
        {CommandRequest::setLeftColumnWidth(300), false},
        {CommandRequest::setPaginateBons(true), false},
        {CommandRequest::setColorScheme(true), false},
        {CommandRequest::setKitchenStop(true), false},
        {CommandRequest::setDalvoStatus(true), false},
        {CommandRequest::deleteAllBons(), true},
        {CommandRequest::collectTables(), true},
        {CommandRequest::undo(), true},
    };
    // The rows carry no name, so the command type itself identifies the one that failed.
    for (const auto &c : cases) {
        EXPECT_EQ(c.request.isSynchronized(), c.synchronized) << c.request.commandType().toStdString();
    }
    // The static check takes a bare type string and neither folds case nor trims spaces. A null
    // string is accepted as input and simply gives false.
    EXPECT_FALSE(CommandRequest::isSynchronizedType(QStringLiteral("Line.Complete"))) << "compared exactly";
    EXPECT_FALSE(CommandRequest::isSynchronizedType(QStringLiteral(" line.complete")));
    EXPECT_FALSE(CommandRequest::isSynchronizedType(QString()));
}

TEST(CommandRequestTest, WithExpectedSequenceKeepsEveryField)
{
    // Uses the factory that fills the most fields, including a course, a fraction and a list, so
    // that a value lost while copying has a good chance of being noticed.
    const auto original = CommandRequest::adjustArticleSelection(
        QStringLiteral("Suppe"), 100, 2, true, true, 1.5, QStringList{QStringLiteral("l1")}, QStringLiteral("total"));
    const auto stamped = original.withExpectedSequence(12);
    // The expectation is the original's own data with one field changed, so the comparison covers
    // the whole of Data without naming each field.
    CommandRequest::Data expected = original.data();
    expected.expectedSequence = 12;
    EXPECT_TRUE(stamped.data() == expected);
    // Stamping returns a new request and leaves the source as it was. The shared constant requests
    // rely on this, since a stamp written into them would show up in every later use.
    EXPECT_FALSE(original.expectedSequence().has_value());
    EXPECT_EQ(stamped.withExpectedSequence(13).expectedSequence(), 13) << "a new stamp replaces the old one";
}

TEST(CommandRequestTest, SharedConstantsAreTheSameObject)
{
    // Commands without arguments are handed out by reference to one object, so two calls must
    // yield the same address. Callers may therefore hold the reference, and a stamped variant has
    // to be a separate value.
    EXPECT_EQ(&CommandRequest::undo(), &CommandRequest::undo());
    EXPECT_EQ(CommandRequest::deleteAllBons().commandType(), "bons.delete-all");
    EXPECT_FALSE(CommandRequest::collectTables().bonId().has_value());
}

// --- CommandResult -----------------------------------------------------------------

CommandResult result(const char *json, bool replayed = false)
{
    // The replayed flag comes from the caller and not from the JSON text, so it is passed
    // alongside the parsed body.
    return CommandResult::fromJson(JsonReader::parse(json), replayed);
}

TEST(CommandResultTest, ReadsEveryField)
{
    // The target list mixes good and odd entries. The bare 7 is not an object and is dropped
    // without spoiling the rest, the text "4" is read as the number 4, and its missing Success
    // counts as false. Three entries therefore give two targets.
    const auto r = result(R"({"Success":true,"ErrorCode":"e","Message":"m","Sequence":42,
                              "Targets":[{"WorkstationId":3,"Success":true},7,{"WorkstationId":"4"}]})",
                          true);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.errorCode(), QStringLiteral("e"));
    EXPECT_EQ(r.message(), QStringLiteral("m"));
    EXPECT_EQ(r.sequence(), 42);
    // Must be an ASSERT, because the lines below index into the list and would read past its end
    // if an entry were missing.
    ASSERT_EQ(r.targets().size(), 2u);
    EXPECT_EQ(r.targets()[0].workstationId(), 3);
    EXPECT_TRUE(r.targets()[0].success());
    EXPECT_EQ(r.targets()[1].workstationId(), 4);
    EXPECT_FALSE(r.targets()[1].success());
    EXPECT_TRUE(r.idempotencyReplayed());

    // An empty object is a valid reply and equals a default-constructed result, so absent keys and
    // default members have to agree.
    const auto empty = result("{}");
    EXPECT_TRUE(empty == CommandResult());
    EXPECT_FALSE(empty.idempotencyReplayed());
}

TEST(CommandResultTest, SucceededForAndSequenceConflict)
{
    struct Case {
        const char *json;
        std::int64_t workstation;
        bool succeeded;
        bool conflict;
    };
    // An overall success holds for every workstation, even one whose own target says false.
    // Otherwise the workstation's target decides: with 3 succeeding, asking for 3 gives true and
    // asking for 4 gives false. When 3 is listed twice, as failed and then succeeded, the later
    // success does not win. The conflict answer looks at the error code alone, compared exactly,
    // so Success "1" together with sequence_conflict is both a success and a conflict. Targets
    // given as plain text count as no targets.
    const Case cases[] = {
        {R"({"Success":true})", 1, true, false},
        {R"({"Success":true,"Targets":[{"WorkstationId":1,"Success":false}]})", 1, true, false},
        {R"({"Success":false,"ErrorCode":"sequence_conflict"})", 1, false, true},
        {R"({"Success":false,"ErrorCode":"sequence_conflict"})", 0, false, true},
        {R"({"Success":false,"Targets":[{"WorkstationId":3,"Success":true}]})", 3, true, false},
        {R"({"Success":false,"Targets":[{"WorkstationId":3,"Success":true}]})", 4, false, false},
        {R"({"Success":false,"Targets":[{"WorkstationId":3,"Success":false},{"WorkstationId":3,"Success":true}]})", 3,
         false, false},
        {R"({"Success":"0","ErrorCode":"Sequence_Conflict"})", 1, false, false},
        {R"({"Success":false,"ErrorCode":" sequence_conflict"})", 1, false, false},
        {R"({"Success":"1","ErrorCode":"sequence_conflict"})", 1, true, true},
        {R"({"Success":false,"ErrorCode":null})", 1, false, false},
        {R"({"Success":false,"Targets":"3"})", 3, false, false},
    };
    // Both questions are put to the same parsed result. Only the first takes a workstation, so
    // only its failure message adds one.
    for (const auto &c : cases) {
        const auto r = result(c.json);
        EXPECT_EQ(r.succeededFor(c.workstation), c.succeeded) << c.json << " for " << c.workstation;
        EXPECT_EQ(r.isSequenceConflict(), c.conflict) << c.json;
    }
}

TEST(CommandResultTest, UnusableValuesReadAsMissing)
{
    // Starts from a reply in which every key holds a usable value, so that a difference can be
    // traced to the one key that was spoiled.
    const Json full = Json::parse(R"({"Success":true,"ErrorCode":"e","Message":"m","Sequence":42,
                                      "Targets":[{"WorkstationId":3,"Success":true}]})");
    // The table names the kind of value each key should hold, and the lambda supplies the reader
    // under test. A new reply field belongs in both the sample object and this table.
    test::expectUnusableValuesReadAsMissing(
        full,
        {{"Success", Kind::boolean}, {"ErrorCode", Kind::text}, {"Message", Kind::text}, {"Sequence", Kind::integer},
         {"Targets", Kind::array}},
        [](const JsonReader &r) { return CommandResult::fromJson(r, false); });
    // Targets are checked separately because the table above only names the outer keys and treats
    // the list as a whole.
    test::expectUnusableValuesReadAsMissing(Json::parse(R"({"WorkstationId":3,"Success":true})"),
                                            {{"WorkstationId", Kind::integer}, {"Success", Kind::boolean}},
                                            [](const JsonReader &r) { return CommandTargetResult::fromJson(r); });
}

} // namespace
} // namespace orvento
