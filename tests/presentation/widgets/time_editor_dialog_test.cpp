/*
 * Runs a dialog for choosing a time, as minutes from now or as a clock time, through scripted
 * steps and compares what it shows and returns. open() starts the dialog as a task with its own
 * manual clock, step() turns a short string into a tap, a key or a move of that clock, and seen()
 * and outcome() read the state back. Zone and start moment are fixed, so expected times are exact.
 * Only one dialog may be open at a time: a test closes it or lets it finish, and TearDown() closes
 * what is left.
 */
#include "presentation/widgets/time_editor_dialog.h"

#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/numeric_keypad.h"
#include "presentation/widgets/text_field.h"
#include "presentation/widgets/window_frame.h"

#include "domain/record_builder.h"
#include "support/manual_scheduler.h"
#include "support/screen/screen.h"
#include "support/task_outcome.h"
#include "support/zone_scope.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace orvento {

// Lets failed comparisons print a readable value. It has to sit in the namespace of the type,
// since the test library finds it by argument lookup.
inline void PrintTo(const TimeEditResult &r, std::ostream *os)
{
    *os << "TimeEditResult(" << (r.time ? r.time->toIsoString().toStdString() : std::string("none")) << ", "
        << r.immediate << ", " << r.clear << ")";
}

namespace {

using test::Screen;
using test::startTask;

// What the editor opens with.
struct Opening {
    // Gives the day the result falls on; in clock mode the date of current goes before it. Its
    // time of day plays no part: with a base at 23:59 and the clock at 12:00, minutes still count
    // from 12:00.
    std::optional<DateTime> base;
    bool immediateSet = false;
    // Supplies the start value: the minutes from now, rounded up and held to 0 to 1440, or the
    // time of day in clock mode. Without it the fields start at 0 and at the clock's time.
    std::optional<DateTime> current;
    bool relativeMode = true;
};

// The field of the mode as the user sees it.
struct Seen {
    QString text;
    FieldRange selection; // a caret has start == end
    // Digit and backspace taps take the focus from the minutes field but leave it in the clock
    // field, while "C" and the "+" buttons give it back to the minutes field.
    bool focused = false;
    bool operator==(const Seen &) const = default;
};

void PrintTo(const Seen &s, std::ostream *os)
{
    *os << '"' << s.text.toStdString() << "\" [" << s.selection.start << "," << s.selection.end << "]"
        << (s.focused ? " focused" : " unfocused");
}

// Still open, or closed with a result (none: cancelled).
using Outcome = std::optional<std::optional<TimeEditResult>>;
const Outcome stillOpen = std::nullopt;
// std::in_place is needed: built from a plain std::nullopt the outer optional would be empty,
// which means still open.
const Outcome cancelled = Outcome(std::in_place, std::nullopt);

class TimeEditorDialogTest : public ::testing::Test {
protected:
    void SetUp() override { build(QSize(1024, 768)); }

    // Also called within a test to change the window size. An open dialog is closed first, because
    // it lives in the frame that is about to be replaced.
    void build(QSize size)
    {
        if (outcome_ && !outcome_->done) {
            close();
        }
        screen_.reset(); // one screen at a time: each installs its own frame clock
        screen_ = std::make_unique<Screen>(nullptr, size);
        frame_ = new WindowFrame(screen_->scheduler());
        root_ = new QWidget;
        frame_->navigator().setRoot(root_);
        screen_->setContent(frame_);
        screen_->settle();
    }

    // An open dialog still uses clock_ and a callback into this fixture, so it has to end while
    // both exist.
    void TearDown() override
    {
        if (outcome_ && !outcome_->done) {
            close();
        }
    }

    // Dismissing ends the task with no result. The task finishes within settle(), so the outcome
    // can be read right afterwards.
    void close()
    {
        frame_->modals().dismissTop();
        screen_->settle();
    }

    void open(const Opening &o)
    {
        modes_.clear();
        // The dialog keeps using this clock while it is open, so the dialog before it must have
        // finished by the time the old clock is replaced.
        clock_ = std::make_unique<test::ManualScheduler>(start_);
        outcome_ = startTask(timeEditorDialog(root_, o.base, o.immediateSet, o.current, o.relativeMode,
                                              [this](bool relative) { modes_.push_back(relative); },
                                              QStringLiteral("Abholzeit"), *clock_));
        screen_->settle();
        // Null when no dialog came up, which the assertion reports. The tests use the pointer only
        // while this dialog is open.
        editor_ = frame_->modals().topContent() ? frame_->modals().topContent()->findChild<TimeEditor *>() : nullptr;
        ASSERT_TRUE(editor_);
    }

    KeypadKey *key(const QString &label) const
    {
        NumericKeypad *pad = editor_->keypad();
        for (int r = 0; r < pad->rowCount(); ++r) {
            for (KeypadKey *k : pad->row(r)) {
                if (k->label() == label) {
                    return k;
                }
            }
        }
        return nullptr;
    }

    QLineEdit *line() const { return editor_->currentField()->lineEdit(); }

    // Searches from the dialog's content down, so buttons outside the editor are found too. Needs
    // an open dialog.
    FormButton *action(const QString &label) const
    {
        for (FormButton *b : frame_->modals().topContent()->findChildren<FormButton *>()) {
            if (b->label() == label) {
                return b;
            }
        }
        return nullptr;
    }

    // Runs one step: a keypad key ("0"-"9", "<" backspace, "C"), "+5" ...,
    // "In Minuten" / "Uhrzeit", "Übernehmen", "Sofort", "Zeit löschen",
    // "Abbrechen", "outside", "type:" text from a hardware keyboard into the
    // focused widget, "paste:" text into the field of the mode, "enter",
    // "wait:" seconds on the editor's clock.
    void step(const QString &s)
    {
        // Adds the step's text to failure messages. A failed assertion leaves this step only; the
        // test that called it goes on.
        SCOPED_TRACE(s.toStdString());
        // Prefixes and whole words are tried first, and what matches none of them is taken as a
        // keypad label at the bottom, so a misspelt step fails there as a missing key.
        if (s.startsWith(u"type:")) {
            // Goes to whatever has the focus, like a real keyboard, and not to the field as such.
            QWidget *focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            QTest::keyClicks(focus, s.mid(5));
        } else if (s.startsWith(u"paste:")) {
            QApplication::clipboard()->setText(s.mid(6));
            line()->paste();
        } else if (s == u"enter") {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            QTest::keyClick(focus, Qt::Key_Return);
        } else if (s.startsWith(u"wait:")) {
            // The clock counts in milliseconds: "wait:300" moves it by 300,000 ms, which is five
            // minutes.
            clock_->advance(Millis(s.mid(5).toInt() * 1000));
        } else if (s == u"outside") {
            screen_->tap(QPoint(4, 4));
        } else if (s == u"In Minuten") {
            screen_->tap(editor_->minutesChip());
        } else if (s == u"Uhrzeit") {
            screen_->tap(editor_->clockChip());
        } else if (s.startsWith(u"+")) {
            ASSERT_TRUE(editor_->plusButton(s.mid(1).toInt()));
            screen_->tap(editor_->plusButton(s.mid(1).toInt()));
        } else if (s == u"Sofort") {
            screen_->tap(editor_->immediateButton());
        } else if (s == u"Zeit löschen") {
            ASSERT_TRUE(editor_->clearButton());
            screen_->tap(editor_->clearButton());
        } else if (s == u"Abbrechen" || s == u"Übernehmen") {
            ASSERT_TRUE(action(s));
            screen_->tap(action(s));
        } else {
            // Digits and "C" are labels already, while "<" stands for the key labelled
            // "Rücktaste".
            KeypadKey *k = key(s == u"<" ? QStringLiteral("Rücktaste") : s);
            ASSERT_TRUE(k);
            screen_->tap(k);
        }
        screen_->settle();
    }

    void run(const QStringList &steps)
    {
        for (const QString &s : steps) {
            step(s);
            // Once the dialog has closed there is no editor to act on, so the remaining steps are
            // dropped.
            if (outcome_->done) {
                return;
            }
        }
    }

    Seen seen() const
    {
        QLineEdit *l = line();
        // Starts as a caret, with both ends at the cursor, and becomes a range only if text is
        // selected.
        Seen s{l->text(), {l->cursorPosition(), l->cursorPosition()}, l->hasFocus()};
        if (l->hasSelectedText()) {
            // The end is the position after the last selected character: a fully selected "21" is
            // 0 to 2.
            s.selection = FieldRange{l->selectionStart(), l->selectionEnd()};
        }
        return s;
    }

    Outcome outcome() const
    {
        if (!outcome_->done) {
            return stillOpen;
        }
        // The inner value is wrapped once more on return, so a finished task is never equal to
        // stillOpen; one that ended without a value reads as cancelled.
        return outcome_->value.value_or(std::nullopt);
    }

    // Comes before start_ because members are built in order, and DateTime::local() needs the zone
    // to be in place.
    test::ZoneScope zone_{"Europe/Berlin"};
    // The editor's clock: 15 March 2024, 12:00 in Berlin.
    const DateTime start_ = DateTime::local(2024, 3, 15, 12, 0);
    // Declared before the screen and so destroyed after it, as a dialog on that screen works with
    // this clock.
    std::unique_ptr<test::ManualScheduler> clock_;
    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *root_ = nullptr;
    TimeEditor *editor_ = nullptr;
    std::shared_ptr<test::TaskOutcome<std::optional<TimeEditResult>>> outcome_;
    std::vector<bool> modes_;
};

Seen sel(const char *text, int start, int end, bool focused = true)
{
    return Seen{QString::fromUtf8(text), {start, end}, focused};
}
Seen at(const char *text, int caret, bool focused = true) { return Seen{QString::fromUtf8(text), {caret, caret}, focused}; }

TEST_F(TimeEditorDialogTest, KeySequences)
{
    const QString minutesError = QStringLiteral("Bitte 0 bis 1440 Minuten eingeben.");
    // The clock accepts 9:05 and 0930 but not 12:5: the hour may have one digit before a colon,
    // the minutes need two.
    const QString clockError = QStringLiteral("Bitte eine gültige Uhrzeit (00:00\u201323:59) eingeben.");
    const DateTime t = start_;
    struct Case {
        const char *name;
        Opening opening;
        QStringList steps;
        // Like the field and the error, the mode is compared only if the dialog is still open, so
        // rows that close it leave the field empty.
        bool relative;
        Seen field;
        std::optional<QString> error;
        // Converts from a plain result; an empty std::optional<TimeEditResult> stands for
        // cancelled.
        Outcome outcome;
    };
    // Start values and "+" results are held within a day: 20 min 30 s gives 21, 26 hours give
    // 1440, and 1430 plus 15 gives 1440 too. Typed text is not held in this way, so 1441 can be
    // entered and is refused only on save. Minutes count from the clock's time at the save: 10
    // entered, followed by 300 s of waiting, gives 12:15.
    const std::vector<Case> cases{
        // Start.
        {"current 20 min 30 s ahead starts at 21", {std::nullopt, false, t.addSecs(20 * 60 + 30)}, {}, true,
         sel("21", 0, 2), std::nullopt, stillOpen},
        {"current in the past starts at 0", {std::nullopt, false, t.addSecs(-600)}, {}, true, sel("0", 0, 1),
         std::nullopt, stillOpen},
        {"current more than a day ahead starts at 1440", {std::nullopt, false, t.addSecs(26 * 3600)}, {}, true,
         sel("1440", 0, 4), std::nullopt, stillOpen},
        {"current years ahead starts at 1440", {std::nullopt, false, DateTime::local(2031, 1, 1)}, {}, true,
         sel("1440", 0, 4), std::nullopt, stillOpen},
        {"clock mode starts with the current time selected", {std::nullopt, false, DateTime::local(2024, 3, 15, 18, 5), false},
         {}, false, sel("18:05", 0, 5), std::nullopt, stillOpen},
        {"clock mode without current shows now", {std::nullopt, false, std::nullopt, false}, {}, false,
         sel("12:00", 0, 5), std::nullopt, stillOpen},

        // Minutes keys.
        {"selected 0, keys 4 and 5", {}, {"4", "5"}, true, at("45", 2, false), std::nullopt, stillOpen},
        {"the selected start value is replaced", {std::nullopt, false, t.addSecs(21 * 60)}, {"7"}, true,
         at("7", 1, false), std::nullopt, stillOpen},
        {"a fifth character is ignored", {}, {"1", "4", "4", "1", "2"}, true, at("1441", 4, false), std::nullopt,
         stillOpen},
        {"1441 is refused on save, selected and focused", {}, {"1", "4", "4", "1", "Übernehmen"}, true,
         sel("1441", 0, 4), minutesError, stillOpen},
        {"the next key clears the error", {}, {"1", "4", "4", "1", "Übernehmen", "<"}, true, at("0", 1, false),
         std::nullopt, stillOpen},
        {"typing clears the error", {}, {"1", "4", "4", "1", "Übernehmen", "type:9"}, true, at("9", 1), std::nullopt,
         stillOpen},
        {"backspace", {}, {"1", "2", "3", "<"}, true, at("12", 2, false), std::nullopt, stillOpen},
        {"C writes 0 and selects it", {}, {"1", "2", "C"}, true, sel("0", 0, 1), std::nullopt, stillOpen},
        {"+15 on 1430 gives 1440", {}, {"1", "4", "3", "0", "+15"}, true, sel("1440", 0, 4), std::nullopt, stillOpen},
        {"+5 on a text that is no number gives 5", {}, {"type:abc", "+5"}, true, sel("5", 0, 1), std::nullopt,
         stillOpen},
        {"+10 twice", {}, {"+10", "+10"}, true, sel("20", 0, 2), std::nullopt, stillOpen},
        {"letters from a hardware keyboard are refused on save", {}, {"type:12a", "Übernehmen"}, true,
         sel("12a", 0, 3), minutesError, stillOpen},
        {"a pasted number", {}, {"paste:30", "Übernehmen"}, true, {}, std::nullopt,
         TimeEditResult::at(t.addSecs(30 * 60))},
        {"45 minutes", {}, {"4", "5", "Übernehmen"}, true, {}, std::nullopt, TimeEditResult::at(t.addSecs(45 * 60))},
        {"Enter saves", {}, {"type:15", "enter"}, true, {}, std::nullopt, TimeEditResult::at(t.addSecs(15 * 60))},
        {"now is taken at the save", {}, {"1", "0", "wait:300", "Übernehmen"}, true, {}, std::nullopt,
         TimeEditResult::at(t.addSecs(15 * 60))},
        {"0 minutes is now", {}, {"Übernehmen"}, true, {}, std::nullopt, TimeEditResult::at(t)},
        {"base on another day: its date at the clock's time",
         {DateTime::local(2024, 3, 10, 23, 59)},
         {"3", "0", "Übernehmen"},
         true,
         {},
         std::nullopt,
         TimeEditResult::at(DateTime::local(2024, 3, 10, 12, 30))},
        {"base on another day: minutes from the base date",
         {DateTime::local(2024, 3, 10), false, DateTime::local(2024, 3, 10, 12, 40)},
         {},
         true,
         sel("40", 0, 2),
         std::nullopt,
         stillOpen},

        // Clock keys.
        {"clock field emptied, then 1", {std::nullopt, false, std::nullopt, false}, {"C", "1"}, false, at("1", 1),
         std::nullopt, stillOpen},
        {"then 2 brings the colon", {std::nullopt, false, std::nullopt, false}, {"C", "1", "2"}, false, at("12:", 3),
         std::nullopt, stillOpen},
        {"then 3", {std::nullopt, false, std::nullopt, false}, {"C", "1", "2", "3"}, false, at("12:3", 4),
         std::nullopt, stillOpen},
        {"then 0", {std::nullopt, false, std::nullopt, false}, {"C", "1", "2", "3", "0"}, false, at("12:30", 5),
         std::nullopt, stillOpen},
        {"a fifth digit is ignored", {std::nullopt, false, std::nullopt, false}, {"C", "1", "2", "3", "0", "4"}, false,
         at("12:30", 5), std::nullopt, stillOpen},
        {"the selected start time is replaced", {std::nullopt, false, std::nullopt, false}, {"9"}, false, at("9", 1),
         std::nullopt, stillOpen},
        {"clock backspace on the selected time empties it", {std::nullopt, false, std::nullopt, false}, {"<"}, false,
         at("", 0), std::nullopt, stillOpen},
        {"keypad taps keep a caret set in the field", {std::nullopt, false, std::nullopt, false},
         {"type:1230", "<", "<", "4", "5"}, false, at("12:45", 5), std::nullopt, stillOpen},
        {"9:05 is accepted on the start day", {std::nullopt, false, std::nullopt, false}, {"type:9:05", "Übernehmen"},
         false, {}, std::nullopt, TimeEditResult::at(DateTime::local(2024, 3, 15, 9, 5))},
        {"0930 is accepted", {std::nullopt, false, std::nullopt, false}, {"type:0930", "Übernehmen"}, false, {},
         std::nullopt, TimeEditResult::at(DateTime::local(2024, 3, 15, 9, 30))},
        {"keypad digits", {std::nullopt, false, std::nullopt, false}, {"2", "1", "4", "5", "Übernehmen"}, false, {},
         std::nullopt, TimeEditResult::at(DateTime::local(2024, 3, 15, 21, 45))},
        {"24:00 is refused", {std::nullopt, false, std::nullopt, false}, {"type:24:00", "Übernehmen"}, false,
         sel("24:00", 0, 5), clockError, stillOpen},
        {"12:60 is refused", {std::nullopt, false, std::nullopt, false}, {"type:12:60", "Übernehmen"}, false,
         sel("12:60", 0, 5), clockError, stillOpen},
        {"12:5 is refused", {std::nullopt, false, std::nullopt, false}, {"type:12:5", "Übernehmen"}, false,
         sel("12:5", 0, 4), clockError, stillOpen},
        {"an empty clock is refused", {std::nullopt, false, std::nullopt, false}, {"C", "Übernehmen"}, false,
         sel("", 0, 0), clockError, stillOpen},
        {"the hardware keyboard gives only digits and colons, five at most",
         {std::nullopt, false, std::nullopt, false}, {"type:1a2:3x45"}, false, at("12:34", 5), std::nullopt, stillOpen},
        {"a paste with another character is refused", {std::nullopt, false, std::nullopt, false}, {"C", "paste:ab12"},
         false, at("", 0), std::nullopt, stillOpen},
        {"a paste keeps the limit", {std::nullopt, false, std::nullopt, false}, {"C", "paste:12:345"}, false,
         at("12:34", 5), std::nullopt, stillOpen},
        {"the clock time takes the date of current",
         {DateTime::local(2024, 3, 15), false, DateTime::local(2024, 3, 20, 8, 0), false},
         {"type:9:05", "Übernehmen"},
         false,
         {},
         std::nullopt,
         TimeEditResult::at(DateTime::local(2024, 3, 20, 9, 5))},
        {"without current the clock time takes the base date",
         {DateTime::local(2024, 3, 10, 8, 0), false, std::nullopt, false},
         {"type:18:30", "Übernehmen"},
         false,
         {},
         std::nullopt,
         TimeEditResult::at(DateTime::local(2024, 3, 10, 18, 30))},
        {"a clock time in the spring gap is a valid time",
         {std::nullopt, false, DateTime::local(2024, 3, 31, 1, 0), false},
         {"type:0230", "Übernehmen"},
         false,
         {},
         std::nullopt,
         TimeEditResult::at(DateTime::local(2024, 3, 31, 3, 30))},

        // The other closings.
        {"Sofort", {}, {"4", "Sofort"}, true, {}, std::nullopt, TimeEditResult::immediately()},
        {"Zeit löschen", {std::nullopt, true}, {"Zeit löschen"}, true, {}, std::nullopt, TimeEditResult::cleared()},
        {"Abbrechen", {}, {"4", "Abbrechen"}, true, {}, std::nullopt, std::optional<TimeEditResult>()},
        {"a tap outside", {}, {"outside"}, true, {}, std::nullopt, std::optional<TimeEditResult>()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.opening);
        run(c.steps);
        // In the row with the spring gap, Berlin's clocks go from 2:00 to 3:00 that night, so
        // 02:30 does not exist and the result is 3:30.
        EXPECT_EQ(outcome(), c.outcome);
        if (c.outcome == stillOpen) {
            EXPECT_EQ(editor_->relative(), c.relative);
            EXPECT_EQ(seen(), c.field);
            EXPECT_EQ(editor_->error(), c.error);
            EXPECT_EQ(editor_->currentField()->options().errorText, c.error);
            // Closed here so that the next row starts with no dialog on the screen; dismissing
            // must also count as cancelling.
            close();
            EXPECT_EQ(outcome(), cancelled);
        }
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
}

TEST_F(TimeEditorDialogTest, ClearButtonOnlyForATimeThatIsSet)
{
    struct Case {
        const char *name;
        bool immediateSet;
        std::optional<DateTime> current;
        bool clear;
    };
    // These are all four combinations of the two inputs: the button is missing only if there is
    // neither an immediate flag nor a current time to clear.
    const std::vector<Case> cases{
        {"neither", false, std::nullopt, false},
        {"immediate only", true, std::nullopt, true},
        {"current only", false, start_.addSecs(600), true},
        {"both", true, start_.addSecs(600), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open({std::nullopt, c.immediateSet, c.current});
        EXPECT_EQ(editor_->clearButton() != nullptr, c.clear);
        // "Sofort" alone takes the whole row; with "Zeit löschen" the two share it, 6 px apart.
        const QRect sofort = editor_->immediateButton()->geometry();
        if (c.clear) {
            const QRect clear = editor_->clearButton()->geometry();
            // QRect::right() is the last column inside the rectangle, so the gap is the difference
            // less 1: between a right of 99 and a left of 106 there are 6 px free.
            EXPECT_EQ(clear.left() - sofort.right() - 1, 6);
            // An odd rest of the row cannot be halved evenly, so one button may be a pixel wider.
            EXPECT_LE(std::abs(clear.width() - sofort.width()), 1);
            EXPECT_EQ(clear.right() + 1, TimeEditor::columnWidth);
        } else {
            EXPECT_EQ(sofort.width(), TimeEditor::columnWidth);
        }
        close();
    }
}

TEST_F(TimeEditorDialogTest, SwitchingModesReportsEachChangeAndKeepsBothTexts)
{
    open({std::nullopt, false, start_.addSecs(25 * 60)});
    EXPECT_EQ(seen(), sel("25", 0, 2));
    // Replaces the selected 25 by 4, which leaves a text to look for after the mode has been
    // switched there and back.
    step("4");
    const auto keypadToSofort = [&] {
        return editor_->immediateButton()->geometry().top() - editor_->keypad()->geometry().bottom();
    };
    const int minutesGap = keypadToSofort();

    step("Uhrzeit");
    EXPECT_FALSE(editor_->relative());
    EXPECT_EQ(modes_, (std::vector<bool>{false}));
    // The clock field starts from the current time, 12:25, and not from the 4 minutes typed a
    // moment ago, which would give 12:04.
    EXPECT_EQ(seen(), sel("12:25", 0, 5));
    EXPECT_FALSE(editor_->minutesField()->isVisible());
    EXPECT_FALSE(editor_->plusButton(5)->isVisible());
    screen_->settle();
    // The clock mode keeps no room for the "+" row: "Sofort" follows the
    // keypad as closely as in minutes mode.
    EXPECT_EQ(keypadToSofort(), minutesGap);
    // The last taps leave marks on the buttons; once these have faded they do not end up in the
    // picture.
    screen_->letPressMarksFade();
    screen_->grab(QStringLiteral("time_editor_clock"));
    step("1");
    // The chip of the current mode changes nothing (as a tap outside the
    // field it takes the focus).
    step("Uhrzeit");
    EXPECT_EQ(modes_, (std::vector<bool>{false}));
    EXPECT_FALSE(editor_->relative());
    EXPECT_EQ(seen(), at("1", 1, false));
    step("In Minuten");
    EXPECT_EQ(modes_, (std::vector<bool>{false, true}));
    // The 4 from before is still there; coming back selects the whole text and focuses the field.
    EXPECT_EQ(seen(), sel("4", 0, 1));
    EXPECT_EQ(editor_->clock()->text(), "1");
    // An error belongs to its mode: switching clears it.
    step("type:x");
    step("Übernehmen");
    EXPECT_TRUE(editor_->error());
    step("Uhrzeit");
    EXPECT_FALSE(editor_->error());
    EXPECT_FALSE(editor_->clockField()->options().errorText);
    EXPECT_FALSE(editor_->minutesField()->options().errorText);
    EXPECT_EQ(seen(), sel("1", 0, 1));
    // A change is reported even when the dialog is then cancelled.
    step("Abbrechen");
    // Cancelling adds no entry and takes none back: the last false is the second switch to the
    // clock.
    EXPECT_EQ(modes_, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(outcome(), cancelled);
}

TEST_F(TimeEditorDialogTest, KeypadTapsLeaveOnlyTheMinutesField)
{
    open({});
    step("3");
    EXPECT_FALSE(editor_->minutesField()->lineEdit()->hasFocus());
    // The dialog keeps the keyboard: Escape still closes it.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(frame_->modals().topContent()->isAncestorOf(QApplication::focusWidget()));
    step("Uhrzeit");
    // In clock mode a keypad tap leaves the field focused, so Escape is now tried from inside a
    // text field.
    step("<");
    EXPECT_TRUE(editor_->clockField()->lineEdit()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    screen_->settle();
    EXPECT_EQ(outcome(), cancelled);
}

TEST_F(TimeEditorDialogTest, LayoutAndPictures)
{
    // With the immediate flag set, the "Zeit löschen" button is in the picture as well; the field
    // starts at 21.
    open({std::nullopt, true, start_.addSecs(20 * 60 + 30)});
    const QRect content = frame_->modals().contentGeometry(frame_->modals().topContent());
    const QSize minutesSize = content.size();
    EXPECT_EQ(editor_->clockChip()->geometry().right() + 1, TimeEditor::columnWidth);
    // Equal chips, equal "+" buttons, keys 48 px high.
    EXPECT_EQ(editor_->minutesChip()->width(), editor_->clockChip()->width());
    EXPECT_EQ(editor_->plusButton(5)->width(), editor_->plusButton(15)->width());
    EXPECT_EQ(editor_->keypad()->row(0).front()->height(), 48);
    EXPECT_EQ(editor_->keypad()->rowCount(), 4);
    const int fieldBottom = editor_->minutesField()->geometry().bottom();
    screen_->grab(QStringLiteral("time_editor_minutes"));
    step("1");
    step("4");
    step("4");
    step("1");
    step("Übernehmen");
    screen_->letPressMarksFade();
    screen_->grab(QStringLiteral("time_editor_minutes_error"));
    // The error has its room: nothing below the field moves.
    EXPECT_EQ(editor_->minutesField()->geometry().bottom(), fieldBottom);
    step("Uhrzeit");
    step("type:25:00");
    step("Übernehmen");
    screen_->letPressMarksFade();
    screen_->grab(QStringLiteral("time_editor_clock_error"));
    // The dialog keeps its width across the modes; the clock mode, without
    // the "+" row, is lower.
    const QSize clockSize = frame_->modals().contentGeometry(frame_->modals().topContent()).size();
    EXPECT_EQ(clockSize.width(), minutesSize.width());
    EXPECT_LT(clockSize.height(), minutesSize.height());
    EXPECT_EQ(editor_->height(), editor_->sizeHint().height()) << "the dialog follows the clock mode's height";
    step("In Minuten");
    // The size is the same as at the start although an error was shown in between: the switch
    // clears the error, and its room is kept free anyway.
    EXPECT_EQ(frame_->modals().contentGeometry(frame_->modals().topContent()).size(), minutesSize)
        << "and grows back for the minutes mode";
    close();

    // A small window: the content scrolls, the actions stay reachable.
    build(QSize(600, 400));
    open({});
    const QRect small = frame_->modals().contentGeometry(frame_->modals().topContent());
    // At least 48 of the 400 px stay free around the dialog, which leaves 352 for it.
    EXPECT_LE(small.height(), 400 - 48);
    ASSERT_TRUE(action(QStringLiteral("Übernehmen")));
    EXPECT_TRUE(action(QStringLiteral("Übernehmen"))->isVisible());
    screen_->grab(QStringLiteral("time_editor_small_window"));
    // Zero minutes on a fresh clock give the start moment itself.
    step("Übernehmen");
    EXPECT_EQ(outcome(), TimeEditResult::at(start_));
}

TEST_F(TimeEditorDialogTest, DarkThemeDrawsTheFieldInItsInk)
{
    const AppTheme dark = buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}}));
    // Set before the dialog opens, so the editor is built in the dark theme and not switched to
    // it.
    screen_->setTheme(dark);
    screen_->settle();
    open({std::nullopt, false, std::nullopt, false});
    EXPECT_EQ(line()->palette().color(QPalette::Text), dark.orvento.colors().ink());
    screen_->grab(QStringLiteral("time_editor_dark"));
}

} // namespace
} // namespace orvento
