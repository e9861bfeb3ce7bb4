/*
 * Checks the number typed in the quantity dialog, from the proposed value through each key to the
 * confirmed result. A QuantityEntry starts from a limit and an optional proposal, and each key
 * gives a new entry that replaces the old one. The limit is passed in again to validate and to
 * confirm. The first test runs a table of key sequences through press, the others cover the hint
 * text and very large values.
 */
#include "presentation/view/quantity_entry.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace orvento {
namespace {

// Keys as the dialog's keypad and mode choice send them: a digit, ",", "<"
// (backspace), "C", "additional" or "total".
QuantityEntry press(QuantityEntry entry, const QStringList &keys)
{
    // The entry's functions return the changed entry, so each result must be assigned back or the
    // key is lost.
    for (const QString &key : keys) {
        if (key == u",") {
            entry = entry.comma();
        } else if (key == u"<") {
            entry = entry.backspace();
        } else if (key == u"C") {
            entry = entry.clear();
        } else if (key == u"additional" || key == u"total") {
            entry = entry.withMode(key);
        } else {
            // Whatever is not matched above is sent as a digit by its first character, so a
            // misspelt word would go in as a letter and an empty key is not allowed.
            entry = entry.digit(key.front());
        }
    }
    return entry;
}

// highlighted is compared with the entry's fresh flag, meaning that the next digit replaces the
// text instead of extending it. An empty result means that confirming yields nothing. withMode
// matters just for confirming, not for the key presses.
struct Case {
    const char *name;
    double max;
    std::optional<double> initial;
    bool withMode;
    QStringList keys;
    QString display;
    bool highlighted;
    bool okEnabled;
    std::optional<QuantityInput> result;
};

TEST(QuantityEntryTest, KeySequences)
{
    // Typed text holds six characters and the comma counts, so 1,23456 stops at "1,2345". A comma
    // is still accepted after six digits, but then no further digit is. A negative limit puts the
    // minus in front by itself and allows values from the limit up to zero. Choosing a mode makes
    // existing text fresh, so the next digit starts over. A limit that is not a number fails every
    // comparison, so nothing is valid.
    const std::vector<Case> cases{
        {"start empty", 10, std::nullopt, false, {}, "0", false, false, std::nullopt},
        {"proposal shown", 10, 2.5, false, {}, "2,5", true, true, QuantityInput{2.5, std::nullopt, false}},
        {"digit replaces proposal", 10, 2.5, false, {"7"}, "7", false, true, QuantityInput{7, std::nullopt, false}},
        {"comma replaces proposal", 10, 2.5, false, {","}, "0,", false, true, QuantityInput{0, std::nullopt, false}},
        {"backspace empties proposal", 10, 2.5, false, {"<"}, "0", false, false, std::nullopt},
        {"zero proposal is valid", 10, 0.0, false, {}, "0", true, true, QuantityInput{0, std::nullopt, false}},
        {"seventh digit ignored", 1e9, std::nullopt, false, {"1", "2", "3", "4", "5", "6", "7"}, "123456", false,
         true, QuantityInput{123456, std::nullopt, false}},
        {"comma counts", 10, std::nullopt, false, {"1", ",", "2", "3", "4", "5", "6"}, "1,2345", false, true,
         QuantityInput{1.2345, std::nullopt, false}},
        {"comma after six digits", 1e9, std::nullopt, false, {"1", "2", "3", "4", "5", "6", ",", "7"}, "123456,",
         false, true, QuantityInput{123456, std::nullopt, false}},
        {"second comma ignored", 10, std::nullopt, false, {"1", ",", "5", ","}, "1,5", false, true,
         QuantityInput{1.5, std::nullopt, false}},
        {"trailing comma reads as whole", 10, std::nullopt, false, {"5", ","}, "5,", false, true,
         QuantityInput{5, std::nullopt, false}},
        {"limit itself valid", 5, std::nullopt, false, {"5"}, "5", false, true, QuantityInput{5, std::nullopt, false}},
        {"beyond the limit", 5, std::nullopt, false, {"5", ",", "0", "1"}, "5,01", false, false, std::nullopt},
        {"zero limit takes zero", 0, std::nullopt, false, {"0"}, "0", false, true, QuantityInput{0, std::nullopt, false}},
        {"zero limit refuses one", 0, std::nullopt, false, {"1"}, "1", false, false, std::nullopt},
        {"negative limit", -3, -2.0, false, {}, "-2", true, true, QuantityInput{-2, std::nullopt, false}},
        {"negative limit typed", -3, std::nullopt, false, {"3"}, "-3", false, true,
         QuantityInput{-3, std::nullopt, false}},
        {"negative limit beyond", -3, std::nullopt, false, {"4"}, "-4", false, false, std::nullopt},
        {"negative zero is zero", -3, std::nullopt, false, {"0"}, "-0", false, true,
         QuantityInput{0, std::nullopt, false}},
        {"mode makes text fresh", 10, std::nullopt, true, {"4", "total"}, "4", true, true,
         QuantityInput{4, QStringLiteral("total"), false}},
        {"fresh after mode replaced", 10, std::nullopt, true, {"4", "total", "6"}, "6", false, true,
         QuantityInput{6, QStringLiteral("total"), false}},
        {"mode on empty text stays plain", 10, std::nullopt, true, {"total"}, "0", false, false, std::nullopt},
        {"mode default", 10, std::nullopt, true, {"2"}, "2", false, true,
         QuantityInput{2, QStringLiteral("additional"), false}},
        {"no mode without choice", 10, std::nullopt, false, {"2", "total"}, "2", true, true,
         QuantityInput{2, std::nullopt, false}},
        {"clear", 10, 3.0, false, {"C"}, "0", false, false, std::nullopt},
        {"backspace drops last", 10, std::nullopt, false, {"1", "2", "<"}, "1", false, true,
         QuantityInput{1, std::nullopt, false}},
        {"backspace on empty", 10, std::nullopt, false, {"<", "<"}, "0", false, false, std::nullopt},
        {"not a number limit admits nothing", std::nan(""), std::nullopt, false, {"1"}, "1", false, false,
         std::nullopt},
        {"huge limit", 1e300, std::nullopt, false, {"9", "9"}, "99", false, true,
         QuantityInput{99, std::nullopt, false}},
        {"infinite start value ignored", 10, std::numeric_limits<double>::infinity(), false, {}, "0", false, false,
         std::nullopt},
        {"negative start value shown as magnitude", 10, -4.0, false, {}, "4", true, true,
         QuantityInput{4, std::nullopt, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is needed at the start because its sign decides the sign of the entry: a
        // proposal of -4 with a limit of 10 shows as 4.
        const QuantityEntry entry = press(QuantityEntry::start(c.max, c.initial), c.keys);
        EXPECT_EQ(entry.display(), c.display);
        EXPECT_EQ(entry.fresh, c.highlighted);
        EXPECT_EQ(entry.valid(c.max), c.okEnabled);
        // Without withMode the result carries no mode, even if a mode key was pressed.
        const std::optional<QuantityInput> result = entry.confirm(c.max, c.withMode);
        // Both must be present or both absent, because the block below reads the expected result
        // without a further check.
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_DOUBLE_EQ(result->quantity, c.result->quantity);
            // Minus zero compares equal to zero, so the check above would not notice it. The sign
            // bit is tested separately for the entry that displays "-0".
            EXPECT_FALSE(std::signbit(result->quantity) && result->quantity == 0.0);
            EXPECT_EQ(result->mode, c.result->mode);
            EXPECT_FALSE(result->disable);
        }
    }
}

TEST(QuantityEntryTest, HintNamesTheLimit)
{
    EXPECT_EQ(quantityHint(5), QStringLiteral("Maximal 5"));
    EXPECT_EQ(quantityHint(2.5), QStringLiteral("Maximal 2,5"));
    EXPECT_EQ(quantityHint(0), QStringLiteral("Maximal 0"));
    // A negative limit is the lower end of the range, so the hint names both ends instead of a
    // maximum.
    EXPECT_EQ(quantityHint(-3), QStringLiteral("Menge 0 bis -3"));
    // Just the beginning is compared, since the number goes on for some three hundred digits.
    EXPECT_TRUE(quantityHint(1e300).startsWith(QStringLiteral("Maximal 1000")));
    EXPECT_TRUE(quantityHint(std::nan("")).startsWith(QStringLiteral("Maximal ")));
}

TEST(QuantityEntryTest, HugeStartValueStaysFinite)
{
    const QuantityEntry entry = QuantityEntry::start(1e300, 1e300);
    // A value that cannot be read is empty, and the next line dereferences it.
    ASSERT_TRUE(entry.value());
    EXPECT_TRUE(std::isfinite(*entry.value()));
    // The proposal equals the limit and has to survive the way through text and back without
    // ending up above it.
    EXPECT_TRUE(entry.valid(1e300));
    // The next digit replaces the long proposal.
    EXPECT_EQ(entry.digit(QLatin1Char('3')).text, QStringLiteral("3"));
}

} // namespace
} // namespace orvento
