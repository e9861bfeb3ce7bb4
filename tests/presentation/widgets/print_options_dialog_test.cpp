/*
 * Opens the print options dialog in a window frame and checks which buttons it shows, how they are
 * laid out and what each one returns. open() starts the dialog as a task that stays pending while
 * the dialog is shown; a tap, a dismissal or a tap outside finishes it, and outcome() then gives
 * the result. Screen, frame and root belong together and are replaced as a whole by build(). After
 * each input the screen has to settle before the result or the modal stack is read.
 */
#include "presentation/widgets/print_options_dialog.h"

#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/window_frame.h"

#include "domain/record_builder.h"
#include "support/screen/screen.h"
#include "support/task_outcome.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::presentationOf;
using test::Screen;
using test::startTask;

const QColor orange(0xEC, 0x68, 0x25);
using Outcome = std::optional<std::optional<PrintChoice>>;

class PrintOptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { build(QSize(1024, 900)); }

    // Runs for every test through SetUp() and again where a test needs another window size.
    // Pointers into the former frame, dialog_ included, are stale after it until open() sets
    // dialog_ anew.
    void build(QSize size)
    {
        screen_.reset(); // one screen at a time: each installs its own frame clock
        screen_ = std::make_unique<Screen>(nullptr, size);
        frame_ = new WindowFrame(screen_->scheduler());
        root_ = new QWidget;
        frame_->navigator().setRoot(root_);
        screen_->setContent(frame_);
        screen_->settle();
    }

    // Each call replaces outcome_, so one test can open the dialog several times, provided the one
    // before was closed. The dialog is only on the modal stack after settling, and the cast gives
    // null if something else is on top.
    void open(const Presentation &p)
    {
        outcome_ = startTask(printOptionsDialog(root_, p));
        screen_->settle();
        dialog_ = qobject_cast<detail::PrintOptionsFrame *>(frame_->modals().topContent());
        ASSERT_TRUE(dialog_);
    }

    QStringList labels() const
    {
        QStringList out;
        for (ChromeButton *b : dialog_->panel()->buttons()) {
            // Keeps the first line only: a button with a note carries it after a line break, and
            // the tests compare titles.
            out << b->label().value_or(QString()).section(QLatin1Char('\n'), 0, 0);
        }
        return out;
    }

    // Two levels: the outer optional is empty while the dialog is open, the inner one is empty
    // when it was closed without a choice.
    Outcome outcome() const
    {
        if (!outcome_->done) {
            return std::nullopt;
        }
        return outcome_->value;
    }

    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *root_ = nullptr;
    detail::PrintOptionsFrame *dialog_ = nullptr;
    std::shared_ptr<test::TaskOutcome<std::optional<PrintChoice>>> outcome_;
};

// Each key adds one button, so with both set there are seven buttons in place of five.
const Json bothKeys{{"ShowPrintWholeWithoutCompletionOption", true}, {"ShowPrintIndividualWithoutCompletionOption", true}};

TEST_F(PrintOptionsDialogTest, ButtonsFollowTheKeys)
{
    struct Case {
        Json keys;
        QStringList labels;
        const char *picture;
    };
    const std::vector<Case> cases{
        {Json::object(),
         {"Sammelbon", "Einzelbons", "Einzelbon Einzelmenge", "Kein Ausdruck", "Abbrechen"},
         "print_options"},
        {bothKeys,
         {"Sammelbon", "Einzelbons", "Einzelbon Einzelmenge", "Gesamten Bon drucken", "Einzelbons drucken",
          "Kein Ausdruck", "Abbrechen"},
         "print_options_all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        open(presentationOf(c.keys));
        EXPECT_EQ(labels(), c.labels);
        const QImage image = screen_->grab(QString::fromUtf8(c.picture));

        const QRect box = frame_->modals().contentGeometry(dialog_);
        // The column is 430 px wide with 18 px around it (and the border line).
        EXPECT_EQ(box.width(), 430 + 2 * 18 + 2);
        const std::vector<ChromeButton *> &buttons = dialog_->panel()->buttons();
        const int n = int(buttons.size());
        const QRectF heading = dialog_->panel()->headingRect();
        EXPECT_EQ(int(heading.left()), 18);
        // The first button begins 14 px below the heading.
        EXPECT_EQ(buttons[0]->geometry().top(), int(heading.bottom()) + 14);
        for (int i = 0; i < n; ++i) {
            const QRect g = buttons[std::size_t(i)]->geometry();
            SCOPED_TRACE(labels()[i].toStdString());
            EXPECT_EQ(g.left(), 18);
            EXPECT_EQ(g.width(), 430);
            // The last two buttons are "Kein Ausdruck" and "Abbrechen". With five buttons the
            // choices are 0 to 2, with seven they are 0 to 4.
            if (i < n - 2) {
                // The choices: 68 px, the one with the note at least that, 8 px apart.
                if (i == 2) {
                    // Index 2 is "Einzelbon Einzelmenge" in both cases, the button whose note
                    // needs more room.
                    EXPECT_GT(g.height(), 68);
                } else {
                    EXPECT_EQ(g.height(), 68);
                }
                // QRect::bottom() is the last row inside, one less than top plus height, hence the
                // extra 1: a button from 100 with 68 px ends at 167, and the next one at 176 gives
                // 176 - 167 - 1 = 8. The step from the last choice to "Kein Ausdruck" is 8 px too.
                EXPECT_EQ(buttons[std::size_t(i + 1)]->geometry().top() - g.bottom() - 1, i == n - 3 ? 8 : 8);
                EXPECT_EQ(buttons[std::size_t(i)]->emphasis(), ChromeEmphasis::outline);
            } else {
                EXPECT_EQ(g.height(), 62);
            }
        }
        // "Kein Ausdruck" 16 px above "Abbrechen", filled orange.
        const QRect noPrint = buttons[std::size_t(n - 2)]->geometry();
        EXPECT_EQ(buttons[std::size_t(n - 1)]->geometry().top() - noPrint.bottom() - 1, 16);
        const QPoint inside = screen_->geometryOf(buttons[std::size_t(n - 2)]).topLeft() + QPoint(20, 10);
        EXPECT_TRUE(test::pixelNear(image, inside, orange));
        EXPECT_EQ(buttons[std::size_t(n - 1)]->emphasis(), ChromeEmphasis::outline);
        // Nothing cut: the whole column is shown.
        EXPECT_EQ(dialog_->scroll()->extent(), 0);

        // Closes the dialog so that the next case opens on an empty stack, and checks that a
        // dismissal counts as no choice.
        frame_->modals().dismissTop();
        screen_->settle();
        // std::in_place fills the outer optional with an empty inner one; a plain std::nullopt
        // would mean that the dialog is still open.
        EXPECT_EQ(outcome(), Outcome(std::in_place, std::nullopt));
    }
}

TEST_F(PrintOptionsDialogTest, EachButtonGivesItsChoice)
{
    struct Case {
        QString label;
        std::optional<PrintChoice> choice;
    };
    // "Gesamten Bon drucken" and "Einzelbons drucken" give the same mode as "Sammelbon" and
    // "Einzelbons" and differ in the second field. "Kein Ausdruck" is a choice of its own without
    // a mode, while "Abbrechen" gives none at all.
    const std::vector<Case> cases{
        {"Sammelbon", PrintChoice{QStringLiteral("aggregated"), false, std::nullopt}},
        {"Einzelbons", PrintChoice{QStringLiteral("individual"), false, std::nullopt}},
        {"Einzelbon Einzelmenge", PrintChoice{QStringLiteral("individual-unit"), false, std::nullopt}},
        {"Gesamten Bon drucken", PrintChoice{QStringLiteral("aggregated"), true, std::nullopt}},
        {"Einzelbons drucken", PrintChoice{QStringLiteral("individual"), true, std::nullopt}},
        {"Kein Ausdruck", PrintChoice{std::nullopt, false, true}},
        {"Abbrechen", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        open(presentationOf(bothKeys));
        const int index = int(labels().indexOf(c.label));
        // indexOf() gives -1 for a missing label; stopping here keeps that from being used as an
        // index.
        ASSERT_GE(index, 0);
        // Beside the label, where only the button is.
        ChromeButton *button = dialog_->panel()->buttons()[std::size_t(index)];
        screen_->tap(screen_->geometryOf(button).topLeft() + QPoint(8, 8));
        screen_->settle();
        EXPECT_EQ(outcome(), Outcome(std::in_place, c.choice));
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
    // A tap outside the dialog.
    open(presentationOf({}));
    screen_->tap(QPoint(5, 5));
    screen_->settle();
    EXPECT_EQ(outcome(), Outcome(std::in_place, std::nullopt));
}

TEST_F(PrintOptionsDialogTest, ScrollsInASmallWindow)
{
    build(QSize(800, 420));
    open(presentationOf(bothKeys));
    const QRect box = frame_->modals().contentGeometry(dialog_);
    // At least 48 px of the window height stay free, so the dialog is 372 px high at most and its
    // column has to scroll.
    EXPECT_LE(box.height(), 420 - 48);
    ScrollView *scroll = dialog_->scroll();
    EXPECT_GT(scroll->extent(), 0);
    // "Abbrechen" is the last button, so the column goes to its very end before the tap.
    scroll->jumpTo(scroll->extent());
    screen_->settle();
    screen_->grab(QStringLiteral("print_options_scrolled"));
    ChromeButton *cancel = dialog_->panel()->buttons().back();
    // A tap only reaches the button if it is fully in view, so the test stops here if scrolling
    // did not bring it there.
    ASSERT_TRUE(QRect(QPoint(0, 0), screen_->content()->size()).contains(screen_->geometryOf(cancel)));
    screen_->tap(screen_->geometryOf(cancel).topLeft() + QPoint(8, 8));
    screen_->settle();
    EXPECT_EQ(outcome(), Outcome(std::in_place, std::nullopt));
}

} // namespace
} // namespace orvento
