/*
 * Tests the logic of entering a time either as minutes from now or as a clock time, without any
 * widget. Starting turns now and an optional time into the texts of both fields; key functions map
 * a field's text and selection to the next state; saving reads the field of the chosen mode and
 * yields either a time or an error message. In key tests an empty optional means the key is
 * ignored. Tests that build local times first set the zone to Berlin, because the results depend
 * on the local clock and its daylight saving changes.
 */
#include "presentation/view/time_editing.h"

#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

namespace orvento {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in orvento and not in the
// unnamed namespace below. The range is printed too, as many cases differ in the caret alone.
inline void PrintTo(const FieldText &f, std::ostream *os)
{
    *os << '"' << f.text.toStdString() << '"';
    if (f.selection) {
        *os << " [" << f.selection->start << "," << f.selection->end << "]";
    } else {
        *os << " [none]";
    }
}

namespace {

using namespace TimeEditing;

// A caret is a range whose start and end are equal, which is not the same as having no selection
// at all.
FieldText caret(const char *text, int at) { return FieldText{QString::fromUtf8(text), FieldRange{at, at}}; }
FieldText selected(const char *text, int start, int end) { return FieldText{QString::fromUtf8(text), FieldRange{start, end}}; }
FieldText noSelection(const char *text) { return FieldText{QString::fromUtf8(text), std::nullopt}; }

TEST(TimeEditingTest, WholeNumbersAreReadStrictly)
{
    struct Case {
        QString text;
        std::optional<std::int64_t> value;
    };
    // One leading sign and leading zeros are fine; blanks, separators, exponents and non-ASCII
    // digits are not. The 64-bit limits are read exactly, and one step beyond either of them gives
    // no value instead of wrapping around.
    const std::vector<Case> cases{
        {"12", 12},
        {"0012", 12},
        {"+7", 7},
        {"-3", -3},
        {"1441", 1441},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"--1", std::nullopt},
        {QStringLiteral("\u0661\u0662"), std::nullopt}, // Arabic-Indic digits
        {QStringLiteral("\uFF11\uFF12"), std::nullopt}, // full-width digits
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readWholeNumber(c.text), c.value) << c.text.toStdString();
    }
}

TEST(TimeEditingTest, StartMinutesRoundUpTheSecondsCutTowardZero)
{
    // The zone must be set before the first local time is built and stay set until the last
    // comparison.
    test::ZoneScope zone("Europe/Berlin");
    // The quarter second matters: 20 min 0.9 s later the clock reads 1.15 s past the minute.
    // Cutting both times to seconds first would give 1201 s and so 21 minutes, while cutting the
    // difference gives 1200 s and 20.
    const DateTime now = DateTime::local(2024, 3, 15, 12, 0, 0, 250000);
    struct Case {
        const char *name;
        DateTime current;
        int minutes;
    };
    // Whole seconds are divided by 60 and rounded up: 1230 s is 20.5 and gives 21, 59.9 s is cut
    // to 59 and gives 1, and 0.5 s is cut to 0. The result is held within 0 to 1440.
    const std::vector<Case> cases{
        {"20 min 30 s ahead", now.addSecs(20 * 60 + 30), 21},
        {"exactly 20 min", now.addSecs(20 * 60), 20},
        {"20 min and 0.9 s: the fraction is cut", now.addMicros(20 * 60 * 1000000LL + 900000), 20},
        {"59.9 s", now.addMicros(59900000), 1},
        {"half a second", now.addMicros(500000), 0},
        {"same moment", now, 0},
        {"an hour ago", now.addSecs(-3600), 0},
        {"a day and a minute", now.addSecs(24 * 3600 + 60), 1440},
        {"exactly a day", now.addSecs(24 * 3600), 1440},
        {"far future", DateTime::local(DateTime::maxYear, 12, 31, 23, 59), 1440},
        {"far past", DateTime::local(DateTime::minYear, 1, 1), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(minutesUntil(now, c.current), c.minutes) << c.name;
    }
    // From the farthest past to the farthest future the span exceeds 64 bits of microseconds.
    EXPECT_EQ(minutesUntil(DateTime::local(DateTime::minYear, 1, 1), DateTime::local(DateTime::maxYear, 1, 1)), 1440);
    EXPECT_EQ(minutesUntil(DateTime::local(DateTime::maxYear, 1, 1), DateTime::local(DateTime::minYear, 1, 1)), 0);
}

TEST(TimeEditingTest, StartFillsBothFields)
{
    test::ZoneScope zone("Europe/Berlin");
    const DateTime now = DateTime::local(2024, 3, 15, 12, 0);
    // With no time given, the start is now itself, which is 0 minutes ahead.
    const Start without = start(now, std::nullopt);
    EXPECT_EQ(without.value, now);
    EXPECT_EQ(without.clockText, "12:00");
    EXPECT_EQ(without.minutesText, "0");

    const DateTime pickup = DateTime::local(2024, 3, 15, 12, 20, 30);
    // The two fields treat the 30 seconds differently: the clock drops them and shows 12:20, while
    // the minutes round up to 21. The value itself keeps them.
    const Start with = start(now, pickup);
    EXPECT_EQ(with.value, pickup);
    EXPECT_EQ(with.clockText, "12:20");
    EXPECT_EQ(with.minutesText, "21");

    // A time already past still shows on the clock, with a leading zero in the hour, but counts as
    // 0 minutes.
    const Start early = start(now, DateTime::local(2024, 3, 15, 7, 5));
    EXPECT_EQ(early.clockText, "07:05");
    EXPECT_EQ(early.minutesText, "0");
}

TEST(TimeEditingTest, MinuteKeys)
{
    struct Case {
        const char *name;
        FieldText before;
        QChar key; // a digit, '<' for backspace
        std::optional<FieldText> after;
    };
    // A digit replaces the text when all of it is selected or when it is just "0"; otherwise it
    // goes to the end wherever the caret is. So "21" with its "1" selected becomes "214". A text
    // of four characters takes no further digit, and letters count towards that length.
    const std::vector<Case> cases{
        {"selected zero is replaced", selected("0", 0, 1), '4', caret("4", 1)},
        {"then the next digit appends", caret("4", 1), '5', caret("45", 2)},
        {"selected start value is replaced", selected("21", 0, 2), '4', caret("4", 1)},
        {"a caret appends", caret("21", 2), '4', caret("214", 3)},
        {"a caret at the front appends too", caret("21", 0), '4', caret("214", 3)},
        {"a part selected appends", selected("21", 1, 2), '4', caret("214", 3)},
        {"zero without selection is replaced", caret("0", 1), '7', caret("7", 1)},
        {"no selection appends", noSelection("12"), '3', caret("123", 3)},
        {"four characters take no fifth", caret("1441", 4), '5', std::nullopt},
        {"typed letters count as characters", caret("ab", 2), '1', caret("ab1", 3)},
        {"empty text selected", selected("", 0, 0), '9', caret("9", 1)},
        {"backspace drops the last character", caret("123", 3), '<', caret("12", 2)},
        {"backspace drops the last character whatever the caret", caret("123", 1), '<', caret("12", 2)},
        {"backspace on one character gives 0", caret("5", 1), '<', caret("0", 1)},
        {"backspace on the whole selection gives 0", selected("45", 0, 2), '<', caret("0", 1)},
        {"backspace on an empty text gives 0", noSelection(""), '<', caret("0", 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.key == QLatin1Char('<')) {
            // Backspace ignores the caret and does not leave the field empty: where no character
            // would remain, "0" takes its place.
            EXPECT_EQ(std::optional<FieldText>(minutesBackspace(c.before)), c.after);
        } else {
            EXPECT_EQ(minutesDigit(c.before, c.key), c.after);
        }
    }
}

TEST(TimeEditingTest, PlusButtonsClampAndSelect)
{
    struct Case {
        const char *text;
        int n;
        const char *result;
    };
    // The sum is clamped, not the starting number: -3 + 5 gives 2, but -20 + 5 gives 0. Text that
    // is no 64-bit number counts as 0, so the twenty nines plus 15 give 15. Adding to the largest
    // 64-bit value must end at 1440 without overflowing.
    const std::vector<Case> cases{
        {"0", 5, "5"},      {"30", 10, "40"},   {"1430", 15, "1440"}, {"1440", 5, "1440"},
        {"abc", 5, "5"},    {"", 10, "10"},     {"-20", 5, "0"},      {"-3", 5, "2"},
        {"100000", 5, "1440"}, {"99999999999999999999", 15, "15"}, {"-9223372036854775808", 5, "0"},
        {"9223372036854775807", 5, "1440"},
    };
    for (const Case &c : cases) {
        // The result comes back fully selected, so the next digit typed replaces it instead of
        // being appended.
        EXPECT_EQ(minutesPlus(caret(c.text, 0), c.n), FieldText::allSelected(QString::fromUtf8(c.result)))
            << c.text << " +" << c.n;
    }
}

TEST(TimeEditingTest, ClockKeys)
{
    struct Case {
        const char *name;
        FieldText before;
        const char *digit; // empty for backspace
        std::optional<FieldText> after;
    };
    // The digits are edited as if the colon were not there, and it is then set again after the
    // second one. With "2:3" selected in "12:30", typing 5 leaves 1, 5, 0 and gives "15:0"; the
    // caret after two digits sits behind the colon, at 3. Backspace at 3 in "12:3" removes the 2,
    // giving "13:" with the caret at 1.
    const std::vector<Case> cases{
        {"first digit", caret("", 0), "1", caret("1", 1)},
        {"second digit brings the colon", caret("1", 1), "2", caret("12:", 3)},
        {"third digit after the colon", caret("12:", 3), "3", caret("12:3", 4)},
        {"fourth digit", caret("12:3", 4), "0", caret("12:30", 5)},
        {"a fifth digit is ignored", caret("12:30", 5), "1", std::nullopt},
        {"the whole selection is replaced", selected("12:30", 0, 5), "9", caret("9", 1)},
        {"a selection across the colon", selected("12:30", 1, 4), "5", caret("15:0", 3)},
        {"a digit before the colon moves it", caret("12:3", 1), "9", caret("19:23", 3)},
        {"no valid selection counts as the end", noSelection("12:3"), "4", caret("12:34", 5)},
        {"a reversed selection", selected("12:30", 5, 0), "7", caret("7", 1)},
        {"a caret before the colon", caret("12:3", 2), "4", caret("12:43", 4)},
        {"a fifth digit anywhere is ignored", caret("12:34", 2), "5", std::nullopt},
        {"typed without colon gets one", caret("123", 3), "4", caret("12:34", 5)},
        {"backspace at the end", caret("12:30", 5), "", caret("12:3", 4)},
        {"backspace after the colon takes the digit before it", caret("12:3", 3), "", caret("13:", 1)},
        {"backspace takes the colon's digit and the colon", caret("12:", 3), "", caret("1", 1)},
        {"backspace at the front does nothing", caret("12:30", 0), "", caret("12:30", 0)},
        {"backspace on a selection removes it", selected("12:30", 0, 5), "", caret("", 0)},
        {"backspace on a single digit", caret("1", 1), "", caret("", 0)},
        {"backspace on nothing", caret("", 0), "", caret("", 0)},
        {"stray colons are dropped", caret("1:2:", 4), "3", caret("12:3", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString digit = QString::fromUtf8(c.digit);
        // An empty digit stands for backspace and sets the last argument. Backspace with nothing
        // to remove returns the field unchanged, whereas a digit that finds no room returns
        // nothing.
        EXPECT_EQ(editTime(c.before, digit, digit.isEmpty()), c.after);
    }
}

TEST(TimeEditingTest, TypingFourDigitsOnAnEmptyField)
{
    FieldText field = caret("", 0);
    const std::vector<FieldText> steps{caret("1", 1), caret("12:", 3), caret("12:3", 4), caret("12:30", 5)};
    const char *digits[] = {"1", "2", "3", "0"};
    // Each result, caret included, is the input of the next key, so a misplaced caret after the
    // inserted colon would show up in the following step.
    for (int i = 0; i < 4; ++i) {
        const std::optional<FieldText> next = editTime(field, QString::fromUtf8(digits[i]), false);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, steps[std::size_t(i)]);
        field = *next;
    }
    // Four digits fill the field, so the fifth is refused.
    EXPECT_FALSE(editTime(field, QStringLiteral("5"), false));
}

TEST(TimeEditingTest, SaveInMinutesMode)
{
    test::ZoneScope zone("Europe/Berlin");
    const DateTime now = DateTime::local(2024, 3, 15, 12, 0, 0);
    // This date lies five days after now and must not affect the outcome, since minutes are
    // counted from now.
    const DateTime value = DateTime::local(2024, 3, 20, 8, 0);
    struct Case {
        const char *text;
        std::optional<DateTime> time;
    };
    // Saving refuses what is out of range instead of clamping it: 1441 is an error, although the
    // plus buttons stop at 1440. "+5" passes because the number reader takes a sign.
    const std::vector<Case> cases{
        {"45", now.addSecs(45 * 60)},
        {"0", now},
        {"1440", now.addSecs(1440 * 60)},
        {"+5", now.addSecs(5 * 60)},
        {"1441", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"4a", std::nullopt},
        {" 5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The clock text is valid but belongs to the other mode, so it must not rescue an
        // unreadable minutes text.
        const SaveOutcome outcome = save(true, QString::fromUtf8(c.text), QStringLiteral("09:00"), now, value);
        if (c.time) {
            EXPECT_EQ(outcome.result, TimeEditResult::at(*c.time));
            EXPECT_FALSE(outcome.error);
        } else {
            // A failed save carries a message and no result; a successful one carries a result and
            // no message.
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(outcome.error, QStringLiteral("Bitte 0 bis 1440 Minuten eingeben."));
        }
    }
}

TEST(TimeEditingTest, SaveInClockMode)
{
    test::ZoneScope zone("Europe/Berlin");
    const DateTime now = DateTime::local(2024, 3, 15, 12, 0, 0);
    // The clock time goes onto this value's day, the 20th, not onto that of now, the 15th. Its 17
    // seconds are dropped: "9:05" gives 09:05:00.
    const DateTime value = DateTime::local(2024, 3, 20, 8, 0, 17);
    struct Case {
        QString text;
        std::optional<DateTime> time;
    };
    // With a colon the hour may have one digit, but the minutes need two. Without a colon exactly
    // four digits are needed, so "0930" passes and "930" does not. Surrounding white space, a line
    // feed included, is ignored.
    const std::vector<Case> cases{
        {"9:05", DateTime::local(2024, 3, 20, 9, 5)},
        {"09:05", DateTime::local(2024, 3, 20, 9, 5)},
        {"0930", DateTime::local(2024, 3, 20, 9, 30)},
        {" 12:30 ", DateTime::local(2024, 3, 20, 12, 30)},
        {"23:59", DateTime::local(2024, 3, 20, 23, 59)},
        {"00:00", DateTime::local(2024, 3, 20, 0, 0)},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:5", std::nullopt},
        {"123:00", std::nullopt},
        {"930", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {"1:2:3", std::nullopt},
        {QStringLiteral("\u0661\u0662:\u0663\u0660"), std::nullopt},
        {"12:30\n", DateTime::local(2024, 3, 20, 12, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SaveOutcome outcome = save(false, QStringLiteral("5"), c.text, now, value);
        if (c.time) {
            EXPECT_EQ(outcome.result, TimeEditResult::at(*c.time));
            EXPECT_FALSE(outcome.error);
        } else {
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(outcome.error, QStringLiteral("Bitte eine gültige Uhrzeit (00:00\u201323:59) eingeben."));
        }
    }
}

TEST(TimeEditingTest, ClockTimeInsideTheSpringGapIsAValidTime)
{
    test::ZoneScope zone("Europe/Berlin");
    // 2024-03-31: the clocks go from 02:00 to 03:00.
    const DateTime value = DateTime::local(2024, 3, 31, 1, 0);
    // 02:30 does not exist on this day. It is moved on by the skipped hour to 03:30 instead of
    // being refused.
    const SaveOutcome outcome = save(false, QString(), QStringLiteral("02:30"), value, value);
    // The time inside the result is optional as well, so both levels are checked before the fields
    // are read.
    ASSERT_TRUE(outcome.result && outcome.result->time);
    const DateTime::Fields f = outcome.result->time->fields();
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 3);
    EXPECT_EQ(f.day, 31);
    EXPECT_EQ(f.hour, 3);
    EXPECT_EQ(f.minute, 30);
    EXPECT_TRUE(outcome.result->time->isAfter(DateTime::local(2024, 3, 31, 1, 59)));
    // In the hour that repeats in autumn the time is one of the two.
    const SaveOutcome autumn = save(false, QString(), QStringLiteral("02:30"), value, DateTime::local(2024, 10, 27, 1, 0));
    ASSERT_TRUE(autumn.result && autumn.result->time);
    // Both moments read 02:30 on the local clock, so these checks leave open which of the two is
    // chosen.
    EXPECT_EQ(autumn.result->time->fields().hour, 2);
    EXPECT_EQ(autumn.result->time->fields().minute, 30);
}

TEST(TimeEditingTest, ClockTakesTheLocalDayOfAUtcValue)
{
    test::ZoneScope zone("Europe/Berlin");
    // 23:30 UTC on the 19th is 00:30 on the 20th in Berlin, which the field shows.
    const DateTime value = DateTime::utc(2024, 3, 19, 23, 30);
    const Start s = start(value, value);
    EXPECT_EQ(s.clockText, "00:30");
    // Feeding the shown text straight back must return the same moment. Taking the UTC day, the
    // 19th, would put 00:30 a whole day too early.
    const SaveOutcome outcome = save(false, QString(), s.clockText, value, s.value);
    EXPECT_EQ(outcome.result, TimeEditResult::at(DateTime::local(2024, 3, 20, 0, 30)));
}

TEST(TimeEditingTest, ClockFieldCharacters)
{
    // The filter judges single characters, not the order they come in; "::" would pass here and is
    // left to the later steps.
    for (const QChar c : QStringLiteral("0123456789:")) {
        EXPECT_TRUE(acceptsClockCharacter(c)) << int(c.unicode());
    }
    // A blank cannot be typed, although saving ignores blanks around the text.
    for (const QChar c : QStringLiteral("a .-+\u0661\uFF11")) {
        EXPECT_FALSE(acceptsClockCharacter(c)) << int(c.unicode());
    }
}

} // namespace
} // namespace orvento
