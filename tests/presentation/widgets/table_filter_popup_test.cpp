/*
 * Opens a number popup from a button inside a full window frame and drives it by keypad taps,
 * hardware keys and taps outside, then checks the field, its selection and the value handed back.
 * Each test calls open() first, which starts a coroutine that waits for the popup and stores its
 * answer in result_. The helpers look up the field and the keys on the screen by name, so they are
 * of use only while a popup is up. The answer is read only after task_ reports done.
 */
#include "presentation/widgets/table_filter_popup.h"

#include "presentation/widgets/chrome.h"
#include "presentation/widgets/window_frame.h"

#include "support/screen/screen.h"
#include "support/task_outcome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;
using test::track;

class TableFilterPopupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The screen comes up without content because the frame needs the screen's scheduler; the
        // frame becomes the content once it is built.
        screen_ = std::make_unique<Screen>(nullptr, QSize(700, 700));
        frame_ = new WindowFrame(screen_->scheduler());
        auto *root = new QWidget;
        frame_->navigator().setRoot(root);
        tableButton_ = new ChromeButton(QStringLiteral("Tisch"), [] {}, root);
        tableButton_->setGeometry(20, 30, 150, 42);
        screen_->setContent(frame_);
    }

    // Clears the old result first, so that a value from an earlier round cannot pass for the new
    // one.
    void open()
    {
        result_.reset();
        // The state goes in as arguments: a coroutine lambda's captures die with the lambda.
        task_ = track([](TableFilterPopupFixture *self) -> Task<void> {
            self->result_ = co_await showTableFilterPopup(self->tableButton_);
        }(this));
        screen_->settle();
    }

    QLineEdit *field() const { return screen_->byName<QLineEdit>(QStringLiteral("table-filter-input")); }

    ChromeButton *key(const QString &name) const
    {
        // The key lists write backspace as a sign, while the key is found by its accessible name.
        // Gives null when nothing matches or the match is no ChromeButton.
        return qobject_cast<ChromeButton *>(screen_->byAccessibleName(name == u"⌫" ? QStringLiteral("Rücktaste") : name));
    }

    void press(const QStringList &keys)
    {
        for (const QString &k : keys) {
            ChromeButton *button = key(k);
            ASSERT_TRUE(button) << k.toStdString();
            screen_->tap(button);
        }
    }

    // Before the screen: a popup still open when the screen goes reports to them.
    Future<void> task_;
    // The outer optional is empty until the popup has answered. The inner one is empty when the
    // popup closed without a choice, which differs from 0.0, the answer of "Filter löschen".
    std::optional<std::optional<double>> result_;
    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    ChromeButton *tableButton_ = nullptr;
};

TEST_F(TableFilterPopupFixture, OpensUnderTheButtonWithTheWholeZeroSelected)
{
    open();
    QWidget *popup = frame_->modals().topContent();
    ASSERT_TRUE(popup);
    // The button spans y 30 to 72, so the popup starts 4 px below it, at 76, and shares its left
    // edge at 20.
    EXPECT_EQ(frame_->modals().contentGeometry(popup), QRect(20, 76, 300, popup->height()));
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), QStringLiteral("0"));
    EXPECT_EQ(field()->selectedText(), QStringLiteral("0"));
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_FALSE(field()->testAttribute(Qt::WA_InputMethodEnabled));
    screen_->grab(QStringLiteral("table_filter_popup"));
}

TEST_F(TableFilterPopupFixture, KeypadTapsGiveTheNumber)
{
    struct Case {
        QStringList keys;
        std::optional<double> result;
    };
    // The rounds share one frame, so each must leave the popup closed before the next one opens.
    // Backspace turns 12 into 1 before the 3 makes 13.
    for (const Case &c : std::vector<Case>{{{"5", ",", "5", "OK"}, 5.5},
                                           {{",", "5", "OK"}, 0.5},
                                           {{"7", "OK"}, 7.0},
                                           {{"1", "2", "⌫", "3", "OK"}, 13.0},
                                           {{"4", "Filter löschen"}, 0.0}}) {
        open();
        press(c.keys);
        screen_->settle();
        ASSERT_TRUE(task_.isDone()) << c.keys.join(' ').toStdString();
        EXPECT_EQ(*result_, c.result) << c.keys.join(' ').toStdString();
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
}

TEST_F(TableFilterPopupFixture, OkOnNothingUsefulKeepsThePopupWithZeroSelected)
{
    open();
    press({"OK"});
    EXPECT_FALSE(task_.isDone());
    EXPECT_EQ(field()->text(), QStringLiteral("0"));
    EXPECT_EQ(field()->selectedText(), QStringLiteral("0"));
    press({"⌫"});
    EXPECT_EQ(field()->text(), QString());
    press({"OK"});
    EXPECT_EQ(field()->selectedText(), QStringLiteral("0"));
    // The 1 replaces the selected 0, and the second comma is dropped, which leaves "1,".
    press({"1", ",", ","});
    EXPECT_EQ(field()->text(), QStringLiteral("1,"));
    EXPECT_FALSE(task_.isDone());
}

TEST_F(TableFilterPopupFixture, HardwareKeysAndPastePassOnlyAllowedTexts)
{
    open();
    QTest::keyClicks(field(), QStringLiteral("12"));
    EXPECT_EQ(field()->text(), QStringLiteral("12"));
    for (const QString &refused : {QStringLiteral("a"), QStringLiteral("-"), QStringLiteral("\u0663"), QStringLiteral("\x01")}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, refused);
        QCoreApplication::sendEvent(field(), &press);
        EXPECT_EQ(field()->text(), QStringLiteral("12")) << refused.toStdString();
    }
    field()->selectAll();
    // The insert of 1,048,576 nines is refused as a whole and not cut, and the selected 12 stays
    // as it was.
    field()->insert(QString(1 << 20, u'9'));
    EXPECT_EQ(field()->text(), QStringLiteral("12"));
    EXPECT_EQ(field()->selectedText(), QStringLiteral("12"));
    QTest::keyClick(field(), Qt::Key_Return);
    screen_->settle();
    ASSERT_TRUE(task_.isDone());
    EXPECT_EQ(*result_, 12.0);
}

TEST_F(TableFilterPopupFixture, ATapOutsideGivesNone)
{
    open();
    screen_->tap(QPoint(650, 650));
    screen_->settle();
    ASSERT_TRUE(task_.isDone());
    EXPECT_EQ(*result_, std::nullopt);
}

} // namespace
} // namespace orvento

#include "domain/record_builder.h"

namespace orvento {
namespace {

TEST_F(TableFilterPopupFixture, TheFieldFollowsANewTheme)
{
    open();
    EXPECT_EQ(field()->palette().color(QPalette::Text).rgba(), 0xFF343436u);
    screen_->setTheme(buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}})));
    EXPECT_EQ(field()->palette().color(QPalette::Text).rgba(), 0xFFECEFF2u);
    EXPECT_EQ(field()->palette().color(QPalette::Base).rgba(), 0xFF3A424Du);
    screen_->grab(QStringLiteral("table_filter_popup_dark"));
    // Ends the waiting coroutine before the fixture goes.
    frame_->modals().dismissTop();
    screen_->settle();
}

} // namespace
} // namespace orvento
