/*
 * Checks the demo board through its public calls: commands go in by apply, kitchen changes by
 * step, and the results are read from the bons and from the server's snapshot, sequence and
 * batches. The boards are built with fixed seeds and a fixed clock, so each run sees the same
 * bons. The main rule under test is that a change raises the sequence by exactly one, while a
 * refused command, or one that finds nothing to do, leaves it alone.
 */
#include "demo/demo_board.h"

#include <gtest/gtest.h>

namespace orvento::demo {
namespace {

// A clock that stands still keeps the generated times the same in each run.
DateTime fixedNow() { return DateTime::local(2024, 5, 3, 12, 0); }

QString textOf(const Json &json, const char *key)
{
    // The contains test has to come first: on a const Json, operator[] must not be given a key
    // that is absent.
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>()) : QString();
}

TEST(DemoBoardTest, TheGeneratedBoardHasTheKitchensVariety)
{
    DemoBoard board(30, 7, fixedNow);
    EXPECT_EQ(board.size(), 30u);
    const Json snapshot = board.server().snapshot();
    ASSERT_EQ(snapshot["Bons"].size(), 30u);
    int called = 0, sides = 0, infos = 0, pickups = 0, courses = 0;
    for (const auto &bon : snapshot["Bons"]) {
        infos += bon.contains("InfoText") ? 1 : 0;
        pickups += bon.contains("PickupAt") ? 1 : 0;
        for (const auto &line : bon["Lines"]) {
            called += line.value("IsCourseCalled", false) ? 1 : 0;
            sides += line.value("IsSideDish", false) ? 1 : 0;
            courses += line["Course"].get<int>() == 3 ? 1 : 0;
        }
    }
    // Only the presence of each kind is asked for. The exact counts depend on the seed and on how
    // the standard library's distributions turn it into numbers.
    EXPECT_GT(called, 0);
    EXPECT_GT(sides, 0);
    EXPECT_GT(infos, 0);
    EXPECT_GT(pickups, 0);
    EXPECT_GT(courses, 0);
}

struct CommandCase {
    const char *name;
    Json command; // BonId and LineId are filled in from the first bon
    bool succeeds;
    // Looks at the board after the command. The bon's id is passed in because it is known only
    // once the board is generated.
    std::function<bool(const DemoBoard &, const QString &bonId)> holds;
};

TEST(DemoBoardTest, CommandsChangeTheBoardAndGoOutAsTheNextBatch)
{
    const std::vector<CommandCase> cases{
        {"vip", Json{{"CommandType", "bon.vip.set"}, {"Value", true}}, true,
         [](const DemoBoard &b, const QString &id) { return b.bon(id).value("IsVip", false); }},
        {"deferred", Json{{"CommandType", "bon.deferred.set"}, {"Value", true}}, true,
         [](const DemoBoard &b, const QString &id) { return b.bon(id).value("IsDeferred", false); }},
        {"line complete", Json{{"CommandType", "line.complete"}}, true,
         [](const DemoBoard &b, const QString &id) { return textOf(b.bon(id)["Lines"][0], "Status") == "fertig"; }},
        {"line hide", Json{{"CommandType", "line.hide"}}, true,
         [](const DemoBoard &b, const QString &id) { return !b.bon(id)["Lines"][0].value("IsVisible", true); }},
        {"selection", Json{{"CommandType", "line.selection.set"}, {"Quantity", 1.0}}, true,
         [](const DemoBoard &b, const QString &id) {
             return b.bon(id)["Lines"][0]["SelectedQuantity"].get<double>() == 1.0;
         }},
        {"preparation", Json{{"CommandType", "line.preparation.set"}, {"Value", true}}, true,
         [](const DemoBoard &b, const QString &id) { return b.bon(id)["Lines"][0].value("IsInPreparation", false); }},
        {"pickup now", Json{{"CommandType", "bon.pickup-time.set"}, {"DateTimeValue", formatWallClock(kassenMinValue()).toStdString()}}, true,
         [](const DemoBoard &b, const QString &id) {
             return b.bon(id).value("PickupImmediately", false) && !b.bon(id).contains("PickupAt");
         }},
        {"delivery at", Json{{"CommandType", "bon.delivery-time.set"}, {"DateTimeValue", "2024-05-03T13:30:00"}}, true,
         [](const DemoBoard &b, const QString &id) { return textOf(b.bon(id), "DeliveryAt") == "2024-05-03T13:30:00"; }},
        {"bon complete", Json{{"CommandType", "bon.complete"}}, true,
         [](const DemoBoard &b, const QString &id) { return !b.contains(id); }},
        {"unknown", Json{{"CommandType", "bons.delete-all"}}, false,
         [](const DemoBoard &b, const QString &id) { return b.contains(id); }},
    };
    for (const auto &c : cases) {
        // A new board with the same seed for each case, so that no command sees the effects of an
        // earlier one.
        DemoBoard board(5, 3, fixedNow);
        const Json first = board.server().snapshot()["Bons"][0];
        const QString bonId = textOf(first, "Id");
        Json command = c.command;
        command["BonId"] = bonId.toStdString();
        // Every case gets a LineId; apply reads it only for the line commands and ignores it for
        // the bon commands.
        command["LineId"] = first["Lines"][0]["Id"];
        const auto before = board.server().sequence();
        const Json result = board.apply(command);
        EXPECT_EQ(result["Success"].get<bool>(), c.succeeds) << c.name;
        EXPECT_EQ(board.server().sequence(), before + (c.succeeds ? 1 : 0)) << c.name;
        EXPECT_TRUE(c.holds(board, bonId)) << c.name;
        if (c.succeeds) {
            EXPECT_EQ(result["Sequence"].get<std::int64_t>(), before + 1) << c.name;
            const Json batch = board.server().batchFrom(before);
            // This also holds for bon.complete, where the change is the removal and the bon itself
            // is gone.
            EXPECT_EQ(textOf(batch["Changes"][0], "BonId"), bonId) << c.name;
        }
    }

    DemoBoard board(5, 3, fixedNow);
    const Json missing = board.apply(Json{{"CommandType", "bon.vip.set"}, {"BonId", "nope"}, {"Value", true}});
    EXPECT_FALSE(missing["Success"].get<bool>());
    // The constructor's batch was number 1, and the refused command has added none.
    EXPECT_EQ(board.server().sequence(), 1);
    const Json boardWide = board.apply(Json{{"CommandType", "bons.delete-all"}});
    // Without a BonId the command is refused before its type is compared with the bon commands,
    // yet the message is the same.
    EXPECT_EQ(textOf(boardWide, "Message"), QStringLiteral("Befehl wird in der Demo nicht unterstützt"));
}

TEST(DemoBoardTest, TheMarkedLinesOfEveryBonAreCompletedInOneBatch)
{
    DemoBoard board(5, 3, fixedNow);
    const Json bons = board.server().snapshot()["Bons"];
    const QString a = textOf(bons[0], "Id");
    const QString b = textOf(bons[1], "Id");
    for (const QString &id : {a, b}) {
        const Json line = board.bon(id)["Lines"][0];
        board.apply(Json{{"CommandType", "line.selection.set"}, {"BonId", id.toStdString()}, {"LineId", line["Id"]},
                         {"Quantity", 1.0}});
    }
    // Taken only now, because each of the two markings above was a batch of its own.
    const auto before = board.server().sequence();
    const Json result = board.apply(Json{{"CommandType", "article.selected.complete"}});
    EXPECT_TRUE(result["Success"].get<bool>());
    EXPECT_EQ(board.server().sequence(), before + 1);
    EXPECT_EQ(board.server().batchFrom(before)["Changes"].size(), 2u);
    for (const QString &id : {a, b}) {
        const Json line = board.bon(id)["Lines"][0];
        EXPECT_EQ(textOf(line, "Status"), QStringLiteral("fertig")) << id.toStdString();
        EXPECT_EQ(line["SelectedQuantity"].get<double>(), 0.0);
    }
    // Nothing marked: nothing goes out.
    board.apply(Json{{"CommandType", "article.selected.complete"}});
    // The first call set the selections back to 0, so the second finds no line to complete and
    // sends nothing.
    EXPECT_EQ(board.server().sequence(), before + 1);
}

TEST(DemoBoardTest, EveryStepIsOneBatchThatTheChangesAfterACursorHold)
{
    DemoBoard board(3, 11, fixedNow);
    const auto start = board.server().sequence();
    for (int i = 0; i < 20; ++i) {
        board.step();
    }
    EXPECT_EQ(board.server().sequence(), start + 20);
    const auto changes = board.server().changesAfter(QStringLiteral("DEMO"), start);
    ASSERT_TRUE(changes);
    EXPECT_EQ((*changes)["ToSequence"].get<std::int64_t>(), start + 20);
    // One change per step is kept, even when several steps touch the same bon.
    EXPECT_EQ((*changes)["Changes"].size(), 20u);
}

// Steps go on until bons are done and leave: each leaves as a removal of its
// id, and the served board keeps the bons that are still open.
TEST(DemoBoardTest, ADoneBonLeavesAsTheRemovalOfItsId)
{
    DemoBoard board(2, 7, fixedNow);
    const auto start = board.server().sequence();
    int removals = 0;
    // A bon with two main lines needs three hits, two to finish the lines and one to remove it.
    // The bound of 400 steps ends the loop if bons never leave, and the count after it then fails.
    for (int i = 0; i < 400 && removals < 3; ++i) {
        board.step();
        // Asking from one before the current sequence gives just the batch of the step that has
        // just run.
        const auto changes = board.server().changesAfter(QStringLiteral("DEMO"), board.server().sequence() - 1);
        ASSERT_TRUE(changes);
        for (const auto &change : (*changes)["Changes"]) {
            if (change["ChangeType"] == "bon.removed") {
                ++removals;
                const QString id = QString::fromStdString(change["BonId"].get<std::string>());
                EXPECT_TRUE(id.startsWith(QStringLiteral("demo-"))) << id.toStdString();
                const Json served = board.server().snapshot();
                for (const auto &bon : served["Bons"]) {
                    EXPECT_NE(QString::fromStdString(bon["Id"].get<std::string>()), id);
                }
            }
        }
    }
    EXPECT_GE(removals, 3);
    EXPECT_GT(board.server().sequence(), start);
}

} // namespace
} // namespace orvento::demo
