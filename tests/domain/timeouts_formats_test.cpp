/*
 * Checks when an open line counts as overdue, when a new bon is highlighted, and how quantities,
 * prices and times are turned into text. Small JSON fragments are merged over default fields and
 * built into lines, bons and presentations, which go to static Projections functions together with
 * an explicit current time. Expectations therefore do not depend on when the tests run. Cases that
 * depend on a clock change set Europe/Berlin first and build their local times afterwards. Most
 * limits are probed from both sides, at the due moment and just before it.
 */
#include "domain/projections.h"

#include "record_builder.h"
#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvento {
namespace {

using test::makeBon;
using test::makeLine;
using test::presentationOf;
using test::sortedIds;
using test::wall;
using test::with;

const DateTime noon = DateTime::local(2024, 3, 15, 12, 0);

// The line data with the given creation time.
BonLine::Data with(BonLine::Data data, const DateTime &createdAt)
{
    data.createdAt = createdAt;
    return data;
}

// Builds times on the same day as noon, so ages can be read off directly: at(11, 55) is five
// minutes old at noon.
std::string at(int hour, int minute, int second = 0) { return wall(2024, 3, 15, hour, minute, second); }

Json timeout(int minutes, bool immediately = false)
{
    // Both keys are always written, so a case never leans on the presentation's defaults for
    // either of them.
    return {{"TimeoutMinutes", minutes}, {"TimeoutImmediately", immediately}};
}

// ---------------------------------------------------------------- isTimedOut

TEST(IsTimedOutTest, ExactlyTheMinutesIsOverdueOneMicrosecondLessIsNot)
{
    const Presentation p = presentationOf(timeout(10));
    const BonLine line = makeLine({{"CreatedAt", "2024-03-15T11:50:00.250000"}});
    // The creation time carries a quarter second, so the due moment is 12:00:00.250000. Comparing
    // whole seconds or minutes would fail one of the next two checks.
    const DateTime due = DateTime::local(2024, 3, 15, 12, 0, 0, 250000);
    EXPECT_TRUE(Projections::isTimedOut(line, p, due));
    EXPECT_FALSE(Projections::isTimedOut(line, p, due.addMicros(-1)));
    // Zero minutes switches the timeout off, and the immediate flag does not switch it back on,
    // even for a line over an hour old.
    EXPECT_FALSE(Projections::isTimedOut(line, presentationOf(timeout(0, true)), due.addSecs(3600)));
}

TEST(IsTimedOutTest, LinesThatNeverRunOut)
{
    // One minute against an age of two hours (11:00 to 13:00) leaves the limit far behind, and the
    // immediate flag rules out waiting for a course call. A false result can then only come from
    // the field the row changes.
    const Presentation p = presentationOf(timeout(1, true));
    const DateTime later = noon.addSecs(3600);
    const Json created = {{"CreatedAt", at(11, 0)}};
    struct Row {
        const char *name;
        Json fields;
        bool overdue;
    };
    // The first row is the control: it changes nothing and must be overdue, which shows that the
    // shared setup would time out without the exclusions below it. An unknown status is treated as
    // not open.
    const Row rows[] = {
        {"open", Json::object(), true},
        {"combo", {{"IsCombo", true}}, false},
        {"info line", {{"ArticleNumber", 9999}, {"Course", 0}}, false},
        {"own colours", {{"HasCustomColors", true}}, false},
        {"finished", {{"Status", "fertig"}}, false},
        {"cancelled", {{"Status", "storno"}}, false},
        {"unknown status", {{"Status", "neu"}}, false},
        {"no creation time", {{"CreatedAt", nullptr}}, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(Projections::isTimedOut(makeLine(with(created, r.fields)), p, later), r.overdue) << r.name;
    }
    // The same line as the control row, so the eligible argument alone turns the result to false.
    EXPECT_FALSE(Projections::isTimedOut(makeLine(created), p, later, /*eligible=*/false));
}

TEST(IsTimedOutTest, WaitingForTheCourseCallStopsTheClockUnlessImmediately)
{
    const BonLine uncalled = makeLine({{"CreatedAt", at(11, 0)}, {"Course", 2}});
    const BonLine called = makeLine({{"CreatedAt", at(11, 0)}, {"Course", 2}, {"IsCourseCalled", true}});
    const Presentation byCourse = presentationOf(timeout(10));
    EXPECT_FALSE(Projections::isTimedOut(uncalled, byCourse, noon));
    EXPECT_TRUE(Projections::isTimedOut(called, byCourse, noon));
    // The last argument overrides what the line itself says about waiting: false lets an uncalled
    // line run, true holds back a called one. The two checks use the lines whose own flags say the
    // opposite.
    EXPECT_TRUE(Projections::isTimedOut(uncalled, byCourse, noon, true, std::nullopt, false));
    EXPECT_FALSE(Projections::isTimedOut(called, byCourse, noon, true, std::nullopt, true));
    EXPECT_TRUE(Projections::isTimedOut(uncalled, presentationOf(timeout(10, true)), noon));
    // A given start replaces the creation time.
    EXPECT_FALSE(Projections::isTimedOut(called, byCourse, noon, true, DateTime::local(2024, 3, 15, 11, 55)));
}

TEST(IsTimedOutTest, RunsInRealTimeAcrossTheClockChange)
{
    // The zone has to be in place before any of the local times below are made, because their
    // instants depend on it.
    test::ZoneScope zone("Europe/Berlin");
    const Presentation p = presentationOf(timeout(30));
    // 31 March 2024: 01:50 CET, then the clocks jump from 02:00 to 03:00.
    const BonLine spring = makeLine({{"CreatedAt", "2024-03-31T01:50:00"}});
    // The wall clock shows 89 minutes since 01:50, but only 29 have passed: ten up to the jump and
    // nineteen after it. One minute later the limit of 30 is reached.
    EXPECT_FALSE(Projections::isTimedOut(spring, p, DateTime::local(2024, 3, 31, 3, 19)));
    EXPECT_TRUE(Projections::isTimedOut(spring, p, DateTime::local(2024, 3, 31, 3, 20)));
    // 27 October 2024: 02:50 CEST, then 02:00 to 03:00 CET again; 02:20 CET
    // is 30 minutes later although the wall clock went back.
    const BonLine autumn = makeLine({{"CreatedAt", "2024-10-27T02:50:00+02:00"}});
    // Built from UTC because 02:20 occurs twice that night and a local time alone would not say
    // which one is meant. Creation is 00:50 UTC, so 01:20 UTC is exactly 30 minutes later.
    const DateTime cet0220 = DateTime::utc(2024, 10, 27, 1, 20).toLocal();
    EXPECT_TRUE(Projections::isTimedOut(autumn, p, cet0220));
    EXPECT_FALSE(Projections::isTimedOut(autumn, p, cet0220.addMicros(-1)));
    // A time sent in UTC counts from that instant.
    const BonLine utc = makeLine({{"CreatedAt", "2024-10-27T00:50:00Z"}});
    EXPECT_TRUE(Projections::isTimedOut(utc, p, cet0220));
}

// ----------------------------------------------------------- timedOutLineIds

Json header(const char *id, int course, bool called, Json extra = Json::object())
{
    // Headers and dishes are created at 10:00 by default, two hours before noon, so they are past
    // a ten-minute limit unless a course rule holds them back. Fields in extra replace these
    // defaults.
    return with({{"Id", id}, {"IsCourseHeader", true}, {"Course", course}, {"IsCourseCalled", called},
                 {"CreatedAt", at(10, 0)}},
                extra);
}

Json dish(const char *id, int course, Json extra = Json::object())
{
    return with({{"Id", id}, {"Course", course}, {"CreatedAt", at(10, 0)}}, extra);
}

QStringList overdue(const std::vector<Json> &lines, const Json &presentation, const DateTime &now = noon)
{
    // The ids come back sorted, so expected lists are written in alphabetical order whatever the
    // order of the lines in the bon.
    return sortedIds(Projections::timedOutLineIds(makeBon({}, lines), presentationOf(presentation), now));
}

TEST(TimedOutLineIdsTest, NothingWithoutMinutes)
{
    const std::vector<Json> lines = {dish("a", 0), dish("b", 1, {{"IsCourseCalled", true}})};
    EXPECT_TRUE(overdue(lines, timeout(0)).isEmpty());
    EXPECT_TRUE(overdue(lines, timeout(0, true)).isEmpty());
    // A negative number of minutes also means no timeout, rather than a due moment before the
    // creation time.
    EXPECT_TRUE(overdue(lines, timeout(-5, true)).isEmpty());
}

TEST(TimedOutLineIdsTest, ImmediatelyJudgesEveryLineByItself)
{
    const std::vector<Json> lines = {header("h1", 1, false), dish("a", 1), dish("b", 2),
                                     dish("young", 2, {{"CreatedAt", at(11, 55)}}),
                                     dish("done", 1, {{"Status", "fertig"}})};
    // Neither the uncalled header nor the open course 1 holds anything back here. Only "young",
    // five minutes old, and "done", already finished, are left out.
    EXPECT_EQ(overdue(lines, timeout(10, true)), (QStringList{"a", "b", "h1"}));
}

TEST(TimedOutLineIdsTest, UncalledCourseNeverRunsWithoutImmediately)
{
    // The dish is eleven hours old at noon, so its age cannot be what keeps it off the list.
    const std::vector<Json> lines = {header("h2", 2, false), dish("a", 2, {{"CreatedAt", at(1, 0)}})};
    EXPECT_TRUE(overdue(lines, timeout(10)).isEmpty());
    // The open header runs by itself as well.
    EXPECT_EQ(overdue(lines, timeout(10, true)), (QStringList{"a", "h2"}));
}

TEST(TimedOutLineIdsTest, NextCourseRunsFromTheLastCompletionOfTheEarlierOnes)
{
    const std::vector<Json> lines = {
        header("h1", 1, true, {{"Status", "fertig"}, {"CompletedAt", at(11, 50)}}),
        dish("a1", 1, {{"Status", "fertig"}, {"CompletedAt", at(11, 30)}}),
        dish("b1", 1, {{"Status", "fertig"}, {"CompletedAt", "2024-03-15T12:00:00"}}),
        header("h2", 2, true),
        dish("a2", 2),
        dish("b2", 2, {{"IsCourseCalled", true}}),
        header("h3", 3, true),
        dish("a3", 3, {{"CreatedAt", at(9, 0)}}),
    };
    const Json p = timeout(10);
    // Course 1 was completed at 11:30, 11:50 and 12:00. The latest of these counts, which puts the
    // due moment of course 2 at 12:10.
    const DateTime due = DateTime::local(2024, 3, 15, 12, 10);
    // Course 2 runs from 12:00, not from its 10:00 creation; course 3 waits.
    EXPECT_TRUE(overdue(lines, p, due.addMicros(-1)).isEmpty());
    // a3 is missing although it is the oldest line: course 2 is still open, so course 3 has not
    // started to run.
    EXPECT_EQ(overdue(lines, p, due), (QStringList{"a2", "b2", "h2"}));

    // Course 2 not yet called: the active block waits for its call.
    std::vector<Json> uncalled = lines;
    // Index 3 is the header of course 2. The dish b2 keeps its own called flag, yet it waits too:
    // within a block the header decides about the call.
    uncalled[3] = header("h2", 2, false);
    EXPECT_TRUE(overdue(uncalled, p, due.addSecs(3600)).isEmpty());

    // Once course 2 is done too, course 3 runs from its last completion.
    std::vector<Json> later = lines;
    later[3] = header("h2", 2, true, {{"Status", "fertig"}});
    // This is the only completion time given for course 2, and it is later than the 12:00 of
    // course 1. Course 3 is therefore due at 12:40, even though h2 and b2 are finished without a
    // completion time.
    later[4] = dish("a2", 2, {{"Status", "fertig"}, {"CompletedAt", at(12, 30)}});
    later[5] = dish("b2", 2, {{"Status", "fertig"}});
    EXPECT_TRUE(overdue(later, p, DateTime::local(2024, 3, 15, 12, 39)).isEmpty());
    EXPECT_EQ(overdue(later, p, DateTime::local(2024, 3, 15, 12, 40)), (QStringList{"a3", "h3"}));
}

TEST(TimedOutLineIdsTest, FirstCourseRunsFromItsOwnCreationTimes)
{
    const std::vector<Json> lines = {header("h1", 1, true), dish("a1", 1, {{"CreatedAt", at(11, 45)}}),
                                     dish("b1", 1, {{"CreatedAt", at(11, 55)}}), header("h2", 2, true),
                                     dish("a2", 2, {{"CreatedAt", at(9, 0)}})};
    // With no earlier course to wait for, each line runs from its own creation: h1 is 120 minutes
    // old, a1 15 and b1 only 5. The 09:00 dish of course 2 is older still but waits for course 1.
    EXPECT_EQ(overdue(lines, timeout(10)), (QStringList{"a1", "h1"}));
}

TEST(TimedOutLineIdsTest, AnOpenLooseLineKeepsLaterCoursesWaiting)
{
    const std::vector<Json> lines = {
        dish("loose", 0, {{"CreatedAt", at(11, 0)}}),
        header("h1", 1, true, {{"Status", "fertig"}}),
        dish("a1", 1, {{"Status", "fertig"}, {"CompletedAt", at(11, 0)}}),
        header("h2", 2, true),
        dish("a2", 2),
    };
    // Course 1 is finished, but the open line without a course still blocks course 2. The loose
    // line itself runs from its creation at 11:00.
    EXPECT_EQ(overdue(lines, timeout(10)), (QStringList{"loose"}));
    // Once the loose line is done, course 2 runs from the latest completion,
    // the loose line's included.
    std::vector<Json> done = lines;
    // 11:55 is later than the 11:00 completion in course 1, so course 2 becomes due at 12:05.
    done[0] = dish("loose", 0, {{"Status", "fertig"}, {"CompletedAt", at(11, 55)}});
    EXPECT_TRUE(overdue(done, timeout(10), DateTime::local(2024, 3, 15, 12, 4)).isEmpty());
    EXPECT_EQ(overdue(done, timeout(10), DateTime::local(2024, 3, 15, 12, 5)), (QStringList{"a2", "h2"}));
}

TEST(TimedOutLineIdsTest, BlocksFollowHeaderSortAndHeaderIds)
{
    // The header of course 2 sorts first, so its block is the first one; a
    // line names its header by id (ignoring case) before its course counts.
    const std::vector<Json> lines = {
        header("h1", 1, true, {{"Sort", 50}}),
        dish("a1", 1, {{"Sort", 60}}),
        header("h2", 2, true, {{"Sort", 10}}),
        dish("a2", 2, {{"Sort", 20}}),
        dish("byId", 1, {{"Sort", 30}, {"CourseHeaderLineId", "H2"}}),
    };
    // The line "byId" has course 1 but names the header of course 2, so it runs with that block.
    // h1 and a1 are just as old and wait, because the first block is still open.
    EXPECT_EQ(overdue(lines, timeout(10)), (QStringList{"a2", "byId", "h2"}));
}

TEST(TimedOutLineIdsTest, InvisibleHeadersMakeNoBlockButStillTellTheCall)
{
    // The only header is hidden: every line is loose and runs by itself; the
    // hidden header still tells whether course 1 is called.
    const std::vector<Json> lines = {header("h1", 1, false, {{"IsVisible", false}}), dish("a1", 1),
                                     dish("b1", 1, {{"IsCourseCalled", true}})};
    // b1 claims to be called, but the hidden header says course 1 is not, and the header wins.
    EXPECT_TRUE(overdue(lines, timeout(10)).isEmpty());
    std::vector<Json> called = lines;
    called[0] = header("h1", 1, true, {{"IsVisible", false}});
    // The hidden header is an open line like the others and appears in the result itself.
    EXPECT_EQ(overdue(called, timeout(10)), (QStringList{"a1", "b1", "h1"}));
}

// ------------------------------------------------------------- isHighlighted

TEST(IsHighlightedTest, NewBonsBlinkUntilAcknowledgedOrTheMinutesEnd)
{
    const Presentation p = presentationOf({{"HighlightNewBonsMinutes", 3}});
    const Json created = {{"Id", "b"}, {"Number", 5}, {"CreatedAt", at(11, 58)}};
    // Creation at 11:58 plus three minutes. The end is exclusive: at 12:01 sharp the bon no longer
    // blinks.
    const DateTime end = DateTime::local(2024, 3, 15, 12, 1);
    struct Row {
        const char *name;
        Json fields;
        DateTime now;
        IdSet acknowledged;
        bool highlighted;
    };
    const Row rows[] = {
        {"two minutes old", Json::object(), noon, {}, true},
        {"last microsecond", Json::object(), end.addMicros(-1), {}, true},
        {"third minute over", Json::object(), end, {}, false},
        {"acknowledged here", Json::object(), noon, {"b"}, false},
        {"acknowledged by the server", {{"IsHighlightNewCancel", true}}, noon, {}, false},
        {"number 0", {{"Number", 0}}, noon, {}, false},
        {"archived", {{"IsArchiv", true}}, noon, {}, false},
        {"no creation time", {{"CreatedAt", nullptr}}, noon, {}, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(Projections::isHighlighted(makeBon(with(created, r.fields)), p, r.now, r.acknowledged),
                  r.highlighted)
            << r.name;
    }
    // Without the minutes in the presentation nothing blinks, even for the bon that does in the
    // first row.
    EXPECT_FALSE(Projections::isHighlighted(makeBon(created), presentationOf({}), noon, {}));
}

// ------------------------------------------------------------------ formats

TEST(FormatQuantityTest, WholeNumbersWithoutDecimalsOtherwiseAtMostTwo)
{
    // Values are rounded to two decimals before trailing zeros go, so 2.996 becomes 3 and 2.004
    // becomes 2. Anything that rounds to zero loses its minus sign. 0.105 is stored slightly below
    // the half, so it rounds down to 0,10 and is shown as 0,1. Thousands are not grouped.
    const std::pair<double, const char *> rows[] = {
        {1.0, "1"},     {-2.0, "-2"},  {0.0, "0"},       {-0.0, "0"},    {1.5, "1,5"},     {0.25, "0,25"},
        {2.333, "2,33"}, {2.004, "2"}, {2.996, "3"},     {-1.5, "-1,5"}, {12345.0, "12345"}, {1234.5, "1234,5"},
        {0.001, "0"},   {-0.001, "0"}, {0.105, "0,1"},
    };
    for (const auto &[value, text] : rows) {
        EXPECT_EQ(Projections::formatQuantity(value), QString::fromUtf8(text)) << value;
    }
}

TEST(FormatPriceTest, AlwaysTwoDecimals)
{
    // Trailing zeros stay, unlike for quantities, but a value that rounds to zero loses its minus
    // sign here too.
    const std::pair<double, const char *> rows[] = {
        {12.5, "12,50"}, {0.0, "0,00"}, {-3.0, "-3,00"}, {1234.567, "1234,57"}, {-0.001, "0,00"}, {0.1, "0,10"},
    };
    for (const auto &[value, text] : rows) {
        EXPECT_EQ(Projections::formatPrice(value), QString::fromUtf8(text)) << value;
    }
}

TEST(ElapsedClockTest, HoursMinutesSecondsOfTheWholeSeconds)
{
    const DateTime from = DateTime::local(2024, 3, 15, 10, 0);
    EXPECT_EQ(Projections::elapsedClock(from, from.addSecs(3725)), "01:02:05");
    // Fractions of a second are cut off, not rounded: 59.999999 seconds is still 59.
    EXPECT_EQ(Projections::elapsedClock(from, from.addMicros(59999999)), "00:00:59");
    EXPECT_EQ(Projections::elapsedClock(from, from.addSecs(-10)), "00:00:00");
    // Hours do not wrap into days and may take more than two digits.
    EXPECT_EQ(Projections::elapsedClock(from, from.addSecs(100 * 3600 + 1)), "100:00:01");
    // Longer spans are capped at 2147483647 seconds, the largest 32-bit signed value: 596523
    // hours, 14 minutes and 7 seconds.
    EXPECT_EQ(Projections::elapsedClock(from, from.addSecs(std::int64_t(1) << 40)), "596523:14:07");
}

TEST(ElapsedClockTest, TimesAtTheEndsOfTheRangeDoNotOverflow)
{
    // The distance between these two is larger than a signed 64-bit number can hold, so a plain
    // subtraction of the microseconds would overflow.
    const DateTime earliest = DateTime::fromEpochMicros(std::numeric_limits<std::int64_t>::min());
    const DateTime latest = DateTime::fromEpochMicros(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Projections::elapsedClock(earliest, latest), "596523:14:07");
    EXPECT_EQ(Projections::elapsedClock(latest, earliest), "00:00:00");
    // The creation time is set on the line data directly, which allows an instant at the very end
    // of the range.
    const BonLine ancient = BonLine(with(makeLine({}).data(), earliest));
    EXPECT_TRUE(Projections::isTimedOut(ancient, presentationOf(timeout(10)), latest));
    // A line created after the current time has a negative age and is not overdue.
    EXPECT_FALSE(Projections::isTimedOut(BonLine(with(makeLine({}).data(), latest)), presentationOf(timeout(10)),
                                         earliest));
}

TEST(ElapsedClockTest, CountsRealTimeOverTheClockChange)
{
    test::ZoneScope zone("Europe/Berlin");
    // 01:30 to 03:30 on 31 March 2024 is one hour.
    EXPECT_EQ(Projections::elapsedClock(DateTime::local(2024, 3, 31, 1, 30), DateTime::local(2024, 3, 31, 3, 30)),
              "01:00:00");
    // The wall clock goes from 01:30 CEST to 02:30 CET, which looks like one hour, but the
    // repeated hour makes it two.
    EXPECT_EQ(Projections::elapsedClock(DateTime::utc(2024, 10, 26, 23, 30).toLocal(),
                                        DateTime::utc(2024, 10, 27, 1, 30).toLocal()),
              "02:00:00");
}

TEST(TimeLabelTest, HoursAndMinutesOnTheLocalClock)
{
    EXPECT_EQ(Projections::timeLabel(std::nullopt), "");
    // Seconds are cut off, so 07:05:59 stays 07:05.
    EXPECT_EQ(Projections::timeLabel(DateTime::local(2024, 3, 15, 7, 5, 59)), "07:05");
    EXPECT_EQ(Projections::timeLabel(DateTime::local(2024, 3, 15, 23, 59)), "23:59");
    test::ZoneScope zone("Europe/Berlin");
    // A UTC time is converted before it is shown: two hours ahead in July, one in January.
    EXPECT_EQ(Projections::timeLabel(DateTime::utc(2024, 7, 1, 10, 15)), "12:15");
    EXPECT_EQ(Projections::timeLabel(DateTime::utc(2024, 1, 1, 10, 15)), "11:15");
}

TEST(CashDateTimeTest, CashDayWithTheClockOfNow)
{
    const DateTime now = DateTime::local(2024, 1, 3, 0, 15, 7, 123456);
    EXPECT_EQ(Projections::cashDateTime(std::nullopt, now), now);
    // Shortly after midnight the cash day is still 2 January. The date comes from the cash day and
    // the clock, down to the microsecond, from now.
    const DateTime result = Projections::cashDateTime(DateTime::local(2024, 1, 2), now);
    const DateTime::Fields f = result.fields();
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 2);
    EXPECT_EQ(f.hour, 0);
    EXPECT_EQ(f.minute, 15);
    EXPECT_EQ(f.second, 7);
    EXPECT_EQ(f.microsecond, 123456);
    EXPECT_FALSE(result.isUtc());
    // When the cash day is the current date, the result is now itself.
    EXPECT_EQ(Projections::cashDateTime(DateTime::local(2024, 1, 3), now), now);
}

TEST(CashDateTimeTest, ClockChangeDays)
{
    test::ZoneScope zone("Europe/Berlin");
    // The repeated hour of 27 October: on the cash day itself the board's
    // time is now, in both passes of 02:30.
    const DateTime firstPass = DateTime::utc(2024, 10, 27, 0, 30).toLocal();
    const DateTime secondPass = DateTime::utc(2024, 10, 27, 1, 30).toLocal();
    const DateTime cashDay = DateTime::local(2024, 10, 27);
    // Both passes read 02:30 on the clock, so the instants are compared; the fields alone could
    // not tell them apart.
    EXPECT_TRUE(Projections::cashDateTime(cashDay, firstPass).isAtSameMomentAs(firstPass));
    EXPECT_TRUE(Projections::cashDateTime(cashDay, secondPass).isAtSameMomentAs(secondPass));
    // The day after, past midnight the clock keeps running forward through
    // the cash day's repeated hour.
    const DateTime dayAfterFirst = DateTime::local(2024, 10, 28, 2, 30);
    const DateTime r = Projections::cashDateTime(cashDay, dayAfterFirst);
    EXPECT_EQ(r.fields().hour, 2);
    EXPECT_EQ(r.fields().minute, 30);
    EXPECT_EQ(r.fields().day, 27);
    // A cash day with the spring gap: 02:30 does not exist on 31 March and
    // moves forward, the result stays on the cash day.
    const DateTime gap = Projections::cashDateTime(DateTime::local(2024, 3, 31), DateTime::local(2024, 4, 1, 2, 30));
    // The clock of 1 April, 02:30, falls into the gap on 31 March and comes out as 03:30, an hour
    // later on the same day.
    EXPECT_EQ(gap.fields().day, 31);
    EXPECT_EQ(gap.fields().hour, 3);
    EXPECT_EQ(gap.fields().minute, 30);
    // The ticks of one hour stay one hour apart on the cash day.
    const DateTime a = Projections::cashDateTime(cashDay, DateTime::local(2024, 10, 28, 1, 30));
    const DateTime b = Projections::cashDateTime(cashDay, DateTime::local(2024, 10, 28, 3, 30));
    // The two clock readings lie on either side of the repeated hour; the later one must still
    // give the later moment on the cash day.
    EXPECT_GT(b, a);
}

} // namespace
} // namespace orvento
