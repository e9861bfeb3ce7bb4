/*
 * Exercises the text rules of a numeric filter field as plain functions, with no widget involved.
 * Edits take a field of text plus selection start and end and return an optional new field, empty
 * when the edit is refused; confirming then turns the text into an optional number. The
 * key-sequence test folds a list of keys over the initial field, so it covers the caret each edit
 * hands to the next. The other tests call the functions one at a time with hand-built fields.
 */
#include "presentation/view/table_filter_text.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace orvento {
namespace {

using namespace table_filter;

// A key of the popup's keypad applied to the field.
TableFilterText press(const TableFilterText &field, const QString &key)
{
    // A refused edit returns nothing, and the field then stays as it was: after "1" and ",", a
    // second "," leaves "1,".
    const auto next = key == u"⌫" ? detail::backspace(field) : detail::insert(field, key);
    return next.value_or(field);
}

TableFilterText pressAll(QStringList keys)
{
    // The initial "0" acts as selected text: a first "7" gives "7", not "07", and a first
    // backspace empties it.
    TableFilterText field = TableFilterText::initial();
    for (const QString &key : keys) {
        field = press(field, key);
    }
    return field;
}

TEST(TableFilterTextTest, KeypadSequences)
{
    struct Case {
        QStringList keys;
        QString text;
        std::optional<double> confirmed;
    };
    // Text and number are checked apart because a typeable text need not confirm: "00" may stand
    // in the field but gives no number.
    const std::vector<Case> cases = {
        {{"5", ",", "5"}, "5,5", 5.5},
        {{}, "0", std::nullopt},
        {{","}, ",", std::nullopt},
        {{",", "5"}, ",5", 0.5},
        {{"1", ",", ","}, "1,", 1.0},
        {{"1", ".", ","}, "1.", 1.0},
        {{"⌫"}, "", std::nullopt},
        {{"7"}, "7", 7.0},
        {{"1", "2"}, "12", 12.0},
        {{"0", "0"}, "00", std::nullopt},
        {{"2", "⌫", "3"}, "3", 3.0},
    };
    for (const Case &c : cases) {
        const TableFilterText field = pressAll(c.keys);
        EXPECT_EQ(field.text, c.text) << c.keys.join(' ').toStdString();
        EXPECT_EQ(detail::confirm(field.text), c.confirmed) << c.keys.join(' ').toStdString();
    }
}

TEST(TableFilterTextTest, InsertReplacesTheSelectionOrAppends)
{
    EXPECT_EQ(detail::insert(TableFilterText::initial(), "7"), (TableFilterText{"7", 1, 1}));
    // A selection of -1, -1 means there is none, and the digit goes to the end.
    EXPECT_EQ(detail::insert(TableFilterText{"12", -1, -1}, "3"), (TableFilterText{"123", 3, 3}));
    // The range 1 to 3 covers "23", its end being exclusive; "9" takes its place and the caret
    // lands behind it, at 2.
    EXPECT_EQ(detail::insert(TableFilterText{"1234", 1, 3}, "9"), (TableFilterText{"194", 2, 2}));
    EXPECT_EQ(detail::insert(TableFilterText{"12", 0, 0}, "3"), (TableFilterText{"312", 1, 1}));
    // Selections beyond the text are held to it.
    EXPECT_EQ(detail::insert(TableFilterText{"12", 5, 9}, "3"), (TableFilterText{"123", 3, 3}));
    for (const char *refused : {"a", "-", "+", " ", "\u0663", "\uFF15", "\n", "\t", "e"}) {
        EXPECT_FALSE(detail::insert(TableFilterText{"12", 2, 2}, QString::fromUtf8(refused))) << refused;
    }
}

TEST(TableFilterTextTest, BackspaceRemovesTheSelectionOrTheCharacterBefore)
{
    EXPECT_EQ(detail::backspace(TableFilterText{"123", 3, 3}), (TableFilterText{"12", 2, 2}));
    EXPECT_EQ(detail::backspace(TableFilterText{"123", -1, -1}), (TableFilterText{"12", 2, 2}));
    EXPECT_EQ(detail::backspace(TableFilterText{"123", 1, 1}), (TableFilterText{"23", 0, 0}));
    EXPECT_EQ(detail::backspace(TableFilterText{"1234", 1, 3}), (TableFilterText{"14", 1, 1}));
    // With the caret at the front there is nothing before it to remove, so the result is empty
    // rather than an unchanged field.
    EXPECT_FALSE(detail::backspace(TableFilterText{"123", 0, 0}));
    EXPECT_FALSE(detail::backspace(TableFilterText{"", -1, -1}));
    // Removing the separator's neighbour may not leave an unreadable text;
    // removing a digit between two separators cannot happen, there is only one.
    EXPECT_EQ(detail::backspace(TableFilterText{"1,5", 2, 2}), (TableFilterText{"15", 1, 1}));
}

TEST(TableFilterTextTest, TheAllowedRuleTakesOnlyAsciiDigitsAndOneSeparator)
{
    // Length is limited too: 400 digits pass, although they are too large to confirm, while 1 <<
    // 20 digits are refused.
    const std::vector<std::pair<QString, bool>> cases = {
        {"", true},         {"0", true},        {"12", true},           {",", true},
        {".", true},        {"1,", true},       {",5", true},           {"1.5", true},
        {"1,5,", false},    {"1..", false},     {"-1", false},          {"1 2", false},
        {"a", false},       {"١٢", false},      {"\uFF11\uFF12", false}, {"1e5", false},
        {QString(QChar(0)), false},             {QString(400, u'9'), true},
        {QString(1 << 20, u'1'), false},
    };
    for (const auto &[text, allowed] : cases) {
        EXPECT_EQ(isAllowed(text), allowed) << text.left(20).toStdString();
        EXPECT_EQ(accepts(text), allowed) << text.left(20).toStdString();
    }
}

TEST(TableFilterTextTest, ConfirmGivesFiniteNumbersAboveZeroOnly)
{
    EXPECT_EQ(detail::confirm("0,5"), 0.5);
    EXPECT_EQ(detail::confirm("12."), 12.0);
    EXPECT_EQ(detail::confirm("007"), 7.0);
    for (const char *none : {"", ",", ".", "0", "0,0", "abc"}) {
        EXPECT_FALSE(detail::confirm(QString::fromLatin1(none))) << none;
    }
    // 400 nines overflow a double: refused, never infinity.
    EXPECT_FALSE(detail::confirm(QString(400, u'9')));
    // 200 nines are close to 1e200, well below the largest double of about 1.8e308, so length
    // alone does not stop a number from being confirmed.
    const auto long200 = detail::confirm(QString(200, u'9'));
    ASSERT_TRUE(long200);
    EXPECT_TRUE(std::isfinite(*long200));
}

} // namespace
} // namespace orvento
