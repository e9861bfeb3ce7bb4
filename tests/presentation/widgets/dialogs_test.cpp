/*
 * Opens message and quantity dialogs in a WindowFrame on a test Screen, answers them with taps and
 * keys, and checks the answers, focus and layout. startTask() runs a dialog call and returns an
 * outcome whose done and value are read once the dialog has closed. The shared fixture builds the
 * window and reaches the open dialog through the frame's modals. After opening or answering, a
 * test settles the screen before it looks at the dialog or the outcome. Several tests reuse one
 * window for many dialogs, so each dialog must be closed before the next one opens.
 */
#include "presentation/widgets/dialogs.h"

#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/numeric_keypad.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/window_frame.h"

#include "support/screen/screen.h"
#include "support/task_outcome.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::Screen;
using test::startTask;

// The fill of the message button that has the focus.
const QColor orange(0xEC, 0x68, 0x25);

// Base of both suites. Its members are public because the case tables call them from lambdas that
// receive the fixture.
class DialogFixture : public ::testing::Test {
public:
    // May be called again within a test to get another window size. It replaces frame_ and root_,
    // so pointers to widgets of the earlier window must not be used afterwards.
    void build(QSize size)
    {
        screen_.reset(); // one screen at a time: each installs its own frame clock
        // Starts without content, because the WindowFrame needs this screen's scheduler and so can
        // only be created after it.
        screen_ = std::make_unique<Screen>(nullptr, size);
        frame_ = new WindowFrame(screen_->scheduler());
        root_ = new QWidget;
        frame_->navigator().setRoot(root_);
        screen_->setContent(frame_);
        screen_->settle();
    }
    void SetUp() override { build(QSize(1024, 600)); }

    QWidget *top() const { return frame_->modals().topContent(); }
    // Null when no dialog is open or when the top one is of another kind, so tests assert it
    // before use.
    detail::MessageDialog *message() const { return qobject_cast<detail::MessageDialog *>(top()); }
    detail::MessageButton *button(const QString &label) const
    {
        return qobject_cast<detail::MessageButton *>(screen_->byAccessibleName(label));
    }
    // Sends the key to whichever widget has the focus, as a real keyboard would, and so tests the
    // focus handling as well.
    void key(Qt::Key k)
    {
        QWidget *focus = QApplication::focusWidget();
        // A failed ASSERT leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(focus);
        QTest::keyClick(focus, k);
        screen_->settle();
    }
    // A point inside the button beside its label.
    QPoint besideLabel(const QWidget *w) const
    {
        // Ten pixels in from the top left corner, so the sample meets the fill and not the centred
        // caption.
        const QRect r = screen_->geometryOf(w);
        return QPoint(r.left() + 10, r.top() + 10);
    }

    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *root_ = nullptr;
};

using MessageDialogTest = DialogFixture;

// Runs six ways of closing the question in one window. Only a tap on Ja, or Tab followed by Enter,
// may answer true.
TEST_F(MessageDialogTest, QuestionAnswersOnlyJaWithTrue)
{
    struct Case {
        const char *name;
        std::function<void(MessageDialogTest &)> act;
        bool answer;
    };
    // Enter on the fresh dialog gives false because Nein has the focus at first. One Tab moves it
    // to Ja, so the same key then gives true.
    const std::vector<Case> cases{
        {"Ja", [](MessageDialogTest &t) { t.screen_->tap(t.button(QStringLiteral("Ja"))); }, true},
        {"Nein", [](MessageDialogTest &t) { t.screen_->tap(t.button(QStringLiteral("Nein"))); }, false},
        {"Enter on the fresh dialog", [](MessageDialogTest &t) { t.key(Qt::Key_Return); }, false},
        {"Tab then Enter", [](MessageDialogTest &t) {
             t.key(Qt::Key_Tab);
             t.key(Qt::Key_Return);
         }, true},
        {"Escape", [](MessageDialogTest &t) { t.key(Qt::Key_Escape); }, false},
        {"tap outside", [](MessageDialogTest &t) { t.screen_->tap(QPoint(5, 5)); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = startTask(confirmDialog(root_, QStringLiteral("Küchenstopp"), QStringLiteral("Küchenstopp aktivieren?")));
        screen_->settle();
        ASSERT_TRUE(message());
        c.act(*this);
        screen_->settle();
        // Asserted before the value is compared, since a dialog still open would also disturb the
        // next case.
        ASSERT_TRUE(outcome->done);
        // Compared as an optional, so a task that ended without a value does not pass for the
        // answer false.
        EXPECT_EQ(outcome->value, std::optional<bool>(c.answer));
        // The next case opens its dialog in the same frame, so nothing may be left over from this
        // one.
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
}

TEST_F(MessageDialogTest, OrangeFillFollowsTheFocus)
{
    // Kept in a variable because the last check reads the answer given by Escape.
    auto outcome = startTask(confirmDialog(root_, QStringLiteral("Bons löschen"), QStringLiteral("Bons jetzt löschen?")));
    screen_->settle();
    detail::MessageButton *ja = button(QStringLiteral("Ja"));
    detail::MessageButton *nein = button(QStringLiteral("Nein"));
    ASSERT_TRUE(ja && nein);
    EXPECT_TRUE(nein->hasFocus());
    QImage image = screen_->grab(QStringLiteral("confirm_dialog"));
    EXPECT_TRUE(test::pixelNear(image, besideLabel(nein), orange));
    EXPECT_FALSE(test::pixelNear(image, besideLabel(ja), orange));
    // The image has to be grabbed again after this, as the earlier one still shows Nein filled.
    key(Qt::Key_Tab);
    EXPECT_TRUE(ja->hasFocus());
    image = screen_->grab(QStringLiteral("confirm_dialog_tab"));
    EXPECT_TRUE(test::pixelNear(image, besideLabel(ja), orange));
    EXPECT_FALSE(test::pixelNear(image, besideLabel(nein), orange));
    // Round the two buttons, never out of the dialog.
    key(Qt::Key_Tab);
    EXPECT_TRUE(nein->hasFocus());
    // Goes backwards from Nein to Ja, so the order is closed in both directions.
    key(Qt::Key_Backtab);
    EXPECT_TRUE(ja->hasFocus());
    key(Qt::Key_Escape);
    EXPECT_EQ(outcome->value, std::optional<bool>(false));
}

TEST_F(MessageDialogTest, NoticeClosesByOkOrOutside)
{
    // Way 0 presses Enter, way 1 taps outside and way 2 taps the button. Each must end the task
    // and empty the modals.
    for (int way = 0; way < 3; ++way) {
        auto outcome = startTask(infoDialog(root_, QStringLiteral("Artikelfilter"),
                                            QStringLiteral("Bitte zuerst einen Artikel in der kumulierten Liste auswählen.")));
        screen_->settle();
        ASSERT_TRUE(button(QStringLiteral("OK")));
        EXPECT_TRUE(button(QStringLiteral("OK"))->hasFocus());
        if (way == 0) {
            const QImage image = screen_->grab(QStringLiteral("info_dialog"));
            EXPECT_TRUE(test::pixelNear(image, besideLabel(button(QStringLiteral("OK"))), orange));
            key(Qt::Key_Return);
        } else if (way == 1) {
            // Close to the lower right corner of the 1024 x 600 window, clear of the 700 x 350
            // dialog.
            screen_->tap(QPoint(1000, 590));
        } else {
            screen_->tap(button(QStringLiteral("OK")));
        }
        screen_->settle();
        EXPECT_TRUE(outcome->done) << way;
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
}

// The dialog takes 700 x 350 or the window less 32 and 48 px, whichever is smaller, and never goes
// below zero. For a window of 560 x 600 that is 528 x 350, and for 300 x 200 it is 268 x 152.
TEST_F(MessageDialogTest, GeometryFollowsTheWindow)
{
    struct Case {
        QSize window;
        QSize dialog;
        // Follows the width alone: 180 at full width, 72 when narrower, and 0 when no room is
        // left.
        int column;
        // Is 30 only when both sides have their full size. The 1024 x 300 window keeps the wide
        // column but gets a margin of 12.
        int margin;
    };
    for (const Case &c : std::vector<Case>{{{1024, 600}, {700, 350}, 180, 30},
                                           {{560, 600}, {528, 350}, 72, 12},
                                           {{1024, 300}, {700, 252}, 180, 12},
                                           {{300, 200}, {268, 152}, 72, 12},
                                           {{20, 30}, {0, 0}, 0, 12}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        // Replaces the window made by SetUp(), so every case starts with a fresh frame at its own
        // size.
        build(c.window);
        auto outcome = startTask(confirmDialog(root_, QStringLiteral("Frage"), QStringLiteral("Wirklich?")));
        screen_->settle();
        ASSERT_TRUE(message());
        const QRect dialog = frame_->modals().contentGeometry(message());
        EXPECT_EQ(dialog.size(), c.dialog);
        const MessageDialogLayout l = message()->currentLayout();
        EXPECT_DOUBLE_EQ(l.infoColumn.width(), c.column);
        EXPECT_DOUBLE_EQ(l.margin, c.margin);
        // The button sizes are checked only at full width, as narrower dialogs have less room for
        // them.
        if (c.dialog.width() >= 700) {
            const QRect ja = button(QStringLiteral("Ja"))->geometry();
            const QRect nein = button(QStringLiteral("Nein"))->geometry();
            EXPECT_EQ(ja.width(), 150);
            EXPECT_EQ(nein.width(), 150);
            // QRect::right() is the last pixel inside, so 1 is added to get the edge. With a
            // margin of 30, Nein ends at 670 and starts at 520, and Ja ends 5 px before that.
            EXPECT_EQ(nein.right() + 1, dialog.width() - c.margin);
            EXPECT_EQ(nein.left() - ja.right() - 1, 5);
            EXPECT_EQ(nein.height(), 60);
        }
        if (c.window == QSize(560, 600)) {
            screen_->grab(QStringLiteral("confirm_dialog_narrow"));
        }
        // Must also work for the dialog of size zero, which leaves nothing to tap.
        key(Qt::Key_Escape);
        EXPECT_TRUE(outcome->done);
    }
}

// Feeds in a title with line breaks and 300 wide letters and a message of at least 100000
// characters. The dialog keeps its size and the message scrolls.
TEST_F(MessageDialogTest, ServerTextNeitherGrowsTheDialogNorBreaksTheTitle)
{
    QString message;
    // Stops by length and not by count. The number i only makes the lines differ.
    for (int i = 0; message.size() < 100000; ++i) {
        message += QStringLiteral("Zeile %1 <b>kein Markup</b> ").arg(i);
    }
    auto outcome = startTask(infoDialog(root_, QStringLiteral("Erste Zeile\nzweite Zeile\n") + QString(300, u'W'), message));
    screen_->settle();
    // Written with this-> because the local string named message hides the fixture's method.
    ASSERT_TRUE(this->message());
    EXPECT_EQ(frame_->modals().contentGeometry(this->message()).size(), QSize(700, 350));
    ScrollView *view = this->message()->messageView();
    EXPECT_GT(view->extent(), 1000);
    // Jumps to the end so that the grab paints the last part of the long text too.
    view->jumpTo(view->extent());
    screen_->grab(QStringLiteral("info_dialog_long"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(outcome->done);
}

// Destroys the window while the question is open. Whoever waits for the answer must still get one,
// and it must be the harmless false.
TEST_F(MessageDialogTest, ClosingTheWindowWithAQuestionOpenAnswersFalse)
{
    auto outcome = startTask(confirmDialog(root_, QStringLiteral("Beenden"), QStringLiteral("Orvento beenden?")));
    screen_->settle();
    ASSERT_TRUE(message());
    screen_.reset();
    // Gives work that was queued during the destruction a chance to run before the outcome is
    // read.
    QCoreApplication::processEvents();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, std::optional<bool>(false));
}

TEST_F(MessageDialogTest, WithoutWindowFrameAnswersAtOnce)
{
    // Belongs to no WindowFrame, so there is nowhere to show a dialog and both calls have to
    // finish by themselves.
    QWidget loose;
    auto question = startTask(confirmDialog(&loose, QStringLiteral("a"), QStringLiteral("b")));
    auto quantity = startTask(quantityDialog(&loose, QStringLiteral("a"), 3));
    screen_->settle();
    EXPECT_EQ(question->value, std::optional<bool>(false));
    ASSERT_TRUE(quantity->done);
    // The outer optional tells whether the task delivered a value, the inner one is the dialog's
    // answer. Only the inner one is empty here, and done is asserted before the outer is
    // dereferenced.
    EXPECT_EQ(*quantity->value, std::nullopt);
}

class QuantityDialogTest : public DialogFixture {
protected:
    // Stores the outcome in outcome_, replacing that of the dialog before. Tests therefore finish
    // one dialog before they open the next.
    void open(double max, QuantityDialogOptions options = {})
    {
        outcome_ = startTask(quantityDialog(root_, QStringLiteral("Schnitzel Wiener Art"), max, options));
        screen_->settle();
    }
    // Null when no dialog is open or the top one holds no quantity panel.
    detail::QuantityPanel *panel() const { return top() ? top()->findChild<detail::QuantityPanel *>() : nullptr; }
    // Needs an open dialog, as it searches below top() without checking it. Hidden widgets are
    // skipped, and an unknown label gives null.
    QWidget *byLabel(const QString &label) const
    {
        // The keypad's keys first: a key and a dialog button may share no label.
        for (auto *w : top()->findChildren<QWidget *>()) {
            if (w->accessibleName() == label && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }
    // Taps keys, dialog buttons and mode segments by label, in the given order. A label that
    // closes the dialog has to be the last one, since the next lookup would find no dialog to
    // search.
    void tap(const QStringList &labels)
    {
        for (const QString &label : labels) {
            if (label == u"Zusätzlich" || label == u"Gesamt") {
                // The two modes are segments of a single control and not widgets of their own, so
                // they are reached by position: 0 is Zusätzlich, 1 is Gesamt.
                SegmentedControl *choice = panel()->modeChoice();
                ASSERT_TRUE(choice);
                const QRect at = choice->segmentRect(label == u"Gesamt" ? 1 : 0).toRect();
                // The segment's rectangle is relative to the control, so the control's position on
                // the screen is added.
                screen_->tap(screen_->geometryOf(choice).topLeft() + at.center());
                continue;
            }
            QWidget *w = byLabel(label);
            ASSERT_TRUE(w) << label.toStdString();
            screen_->tap(w);
        }
        screen_->settle();
    }
    FormButton *ok() const { return qobject_cast<FormButton *>(byLabel(QStringLiteral("OK"))); }

    std::shared_ptr<test::TaskOutcome<std::optional<QuantityInput>>> outcome_;
};

TEST_F(QuantityDialogTest, TapsGiveTheResult)
{
    struct Case {
        const char *name;
        double max;
        QuantityDialogOptions options;
        QStringList taps;
        QString display;
        std::optional<QuantityInput> result;
    };
    const std::vector<Case> cases{
        {"proposal replaced", 10, {true, std::nullopt, 2.5, false}, {"7"}, "7", QuantityInput{7, std::nullopt, false}},
        {"decimal", 10, {}, {"1", ",", "5"}, "1,5", QuantityInput{1.5, std::nullopt, false}},
        {"negative limit", -3, {true, std::nullopt, -2.0, false}, {}, "-2", QuantityInput{-2, std::nullopt, false}},
        {"mode total", 10, {true, std::nullopt, std::nullopt, true}, {"4", "Gesamt"}, "4",
         QuantityInput{4, QStringLiteral("total"), false}},
        {"disable", 10, {false, QStringLiteral("Deaktivieren"), std::nullopt, false}, {"3", "Deaktivieren"}, "3",
         QuantityInput{0, std::nullopt, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.max, c.options);
        ASSERT_TRUE(panel());
        tap(c.taps);
        // Deaktivieren closes the dialog by itself, with quantity 0 and the flag set whatever was
        // typed. The panel is gone then, so the display and OK are checked only while the dialog
        // is open.
        if (!outcome_->done) {
            EXPECT_EQ(panel()->display()->text(), c.display);
            ASSERT_TRUE(ok()->isEnabled());
            screen_->tap(ok());
            screen_->settle();
        }
        ASSERT_TRUE(outcome_->done);
        EXPECT_EQ(*outcome_->value, c.result);
    }
}

// With a limit of 5, OK is off for no entry, for 6 and for a cleared 0, and on for 5 itself.
// Leaving by Abbrechen or by a tap outside gives no quantity.
TEST_F(QuantityDialogTest, OkWaitsForAValidValueAndCancelGivesNone)
{
    open(5);
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->hint(), QStringLiteral("Maximal 5"));
    EXPECT_FALSE(ok()->isEnabled());
    // A tap on the disabled button must leave the dialog open.
    screen_->tap(ok());
    screen_->settle();
    EXPECT_FALSE(outcome_->done);
    tap({"6"});
    EXPECT_FALSE(ok()->isEnabled());
    // Deletes the 6 first, otherwise the entry would grow to 65.
    tap({"Rücktaste", "5"});
    EXPECT_TRUE(ok()->isEnabled());
    tap({"C"});
    EXPECT_EQ(panel()->display()->text(), QStringLiteral("0"));
    EXPECT_FALSE(ok()->isEnabled());
    tap({"Abbrechen"});
    ASSERT_TRUE(outcome_->done);
    EXPECT_EQ(*outcome_->value, std::nullopt);

    open(5);
    screen_->tap(QPoint(3, 3));
    screen_->settle();
    ASSERT_TRUE(outcome_->done);
    EXPECT_EQ(*outcome_->value, std::nullopt);
}

TEST_F(QuantityDialogTest, Layout)
{
    // Taller than the window from SetUp(), to have room for the dialog with all its options
    // switched on.
    build(QSize(1024, 768));
    open(12, {true, QStringLiteral("Deaktivieren"), 2.5, true});
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->display()->width(), 320);
    EXPECT_EQ(panel()->display()->height(), 52);
    // Four rows of keys and one more, since decimals are allowed here.
    EXPECT_EQ(panel()->keypad()->rowCount(), 5);
    EXPECT_EQ(panel()->keypad()->row(0).front()->height(), 58);
    EXPECT_TRUE(panel()->display()->highlighted());
    const QImage image = screen_->grab(QStringLiteral("quantity_dialog"));
    // The proposal on the primary colour.
    const QRect display = screen_->geometryOf(panel()->display());
    // Set once any pixel of a short strip near the right end of the display has the primary
    // colour. A single point could fall on a glyph.
    bool primary = false;
    for (int x = display.right() - 40; x < display.right() - 12; ++x) {
        primary = primary || test::colorNear(image.pixelColor(x, display.center().y() - 8), QColor(0x06, 0x41, 0x7E), 10);
    }
    EXPECT_TRUE(primary);
    screen_->tap(QPoint(3, 3));
    screen_->settle();

    // Whole numbers only: four rows, no comma key.
    build(QSize(1024, 768));
    open(12, {false, std::nullopt, std::nullopt, false});
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->keypad()->rowCount(), 4);
    // With the mode option off the control does not exist at all, so there is nothing to choose.
    EXPECT_EQ(panel()->modeChoice(), nullptr);
    screen_->grab(QStringLiteral("quantity_dialog_whole"));
    screen_->tap(QPoint(3, 3));
    screen_->settle();
}

// The dialog stays within the window and its content scrolls. The end of the scroll range has to
// show the last row of keys.
TEST_F(QuantityDialogTest, SmallWindowScrollsTheContent)
{
    build(QSize(500, 400));
    open(12, {true, std::nullopt, std::nullopt, true});
    ASSERT_TRUE(panel());
    auto *dialog = qobject_cast<DialogFrame *>(top());
    ASSERT_TRUE(dialog);
    // Allows 352 px, the same 48 px less than the window as for the message dialogs.
    EXPECT_LE(frame_->modals().contentGeometry(dialog).height(), 400 - 48);
    EXPECT_GT(dialog->scroll()->extent(), 0);
    screen_->grab(QStringLiteral("quantity_dialog_small"));
    // Scrolled to the end, the keypad's last row is shown whole.
    dialog->scroll()->jumpTo(dialog->scroll()->extent());
    screen_->settle();
    const QRect keypad = screen_->geometryOf(panel()->keypad());
    // The visible part of the content. The keypad may not reach below it, nor end more than 12 px
    // above its lower edge.
    const QRect viewport = screen_->geometryOf(dialog->scroll());
    EXPECT_LE(keypad.bottom(), viewport.bottom());
    EXPECT_GE(keypad.bottom(), viewport.bottom() - 12) << "the keypad ends the content";
    screen_->grab(QStringLiteral("quantity_dialog_small_end"));
    screen_->tap(QPoint(3, 3));
    screen_->settle();
}

} // namespace
} // namespace orvento
