/*
 * Checks a text field together with its controller: input in the editor passes the field's filter
 * and limit and reaches the controller, while values set on the controller show in the editor.
 * add() places a field in a shared holder widget and records user edits in edits_, which must stay
 * empty for changes made from code. The tests settle the screen after adding fields and before
 * they focus, type or grab. The last ones read colours and fonts back and delete a focused field
 * while its controller lives on.
 */
#include "presentation/widgets/text_field.h"

#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

#include "presentation/widgets/chrome.h"
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orvento {
namespace {

using test::Screen;

class TextFieldFixture : public ::testing::Test {
protected:
    // The height in the rectangle is ignored; the field takes the height of its own size hint for
    // these options.
    TextField *add(TextFieldOptions options, QRect at)
    {
        auto *field = new TextField(new TextController({}, holder_), std::move(options),
                                    [this](const QString &t) { edits_ << t; }, holder_);
        field->setGeometry(at.x(), at.y(), at.width(), field->sizeHint().height());
        field->show();
        return field;
    }
    void SetUp() override
    {
        holder_ = new QWidget;
        screen_ = std::make_unique<Screen>(holder_, QSize(520, 420));
    }

    std::unique_ptr<Screen> screen_;
    QWidget *holder_ = nullptr;
    QStringList edits_;
};

TEST_F(TextFieldFixture, LimitsAndFiltersHoldForTypingAndPasting)
{
    TextFieldOptions options;
    options.label = QStringLiteral("Arbeitsstation");
    options.maxLength = 4;
    options.accepts = [](QChar c) { return c.isDigit(); };
    TextField *field = add(options, QRect(10, 10, 300, 0));
    screen_->settle();
    field->lineEdit()->setFocus();
    // The "a" is refused and the 5 finds all four places taken, which leaves 1234.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("12a345"));
    EXPECT_EQ(field->controller()->text(), QStringLiteral("1234"));
    field->lineEdit()->selectAll();
    // One bad character refuses the whole insert, and the selection survives it. That is why the
    // next insert replaces all of 1234 and is then cut from six digits to four.
    field->lineEdit()->insert(QStringLiteral("9x"));
    EXPECT_EQ(field->controller()->text(), QStringLiteral("1234"));
    field->lineEdit()->insert(QStringLiteral("987654"));
    EXPECT_EQ(field->controller()->text(), QStringLiteral("9876"));
    EXPECT_EQ(edits_.last(), QStringLiteral("9876"));
    EXPECT_FALSE(field->lineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST_F(TextFieldFixture, ControllerSetsTextAndSelectionInOneStepWithoutAnEdit)
{
    TextField *field = add({}, QRect(10, 10, 300, 0));
    screen_->settle();
    int changes = 0;
    QObject::connect(field->controller(), &TextController::changed, [&changes] { ++changes; });
    // The ends are given in reverse. The controller orders them to 3 and 5, which covers the "30"
    // of "12:30".
    field->controller()->setValue(QStringLiteral("12:30"), TextSelection{5, 3});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("12:30"));
    EXPECT_EQ(field->lineEdit()->selectedText(), QStringLiteral("30"));
    EXPECT_EQ(field->controller()->selection(), std::optional<TextSelection>(TextSelection{3, 5}));
    EXPECT_TRUE(edits_.isEmpty());
    // Out of range positions are held within the text.
    field->controller()->setValue(QStringLiteral("ab"), TextSelection{-4, 99});
    // -4 becomes 0 and 99 becomes 2, the length of the text.
    EXPECT_EQ(field->controller()->selection(), std::optional<TextSelection>(TextSelection{0, 2}));
    // The user's caret moves reach the controller.
    field->lineEdit()->setFocus();
    field->lineEdit()->setCursorPosition(1);
    EXPECT_EQ(field->controller()->selection(), std::optional<TextSelection>(TextSelection{1, 1}));
}

TEST_F(TextFieldFixture, TabFocusSelectsAllOnlyWhenAsked)
{
    TextFieldOptions plain;
    TextFieldOptions selecting;
    selecting.selectAllOnFocus = true;
    // This plain editor gives Tab a place to start from. Qt's focus order follows the order of
    // creation, so first, a and b must be made in this order.
    auto *first = new QLineEdit(holder_);
    first->setGeometry(10, 10, 100, 30);
    first->show();
    TextField *a = add(plain, QRect(10, 60, 300, 0));
    TextField *b = add(selecting, QRect(10, 140, 300, 0));
    a->controller()->setText(QStringLiteral("Tisch 4"));
    b->controller()->setText(QStringLiteral("Tisch 5"));
    screen_->settle();
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(a->lineEdit()->hasFocus());
    EXPECT_FALSE(a->lineEdit()->hasSelectedText());
    QTest::keyClick(a->lineEdit(), Qt::Key_Tab);
    ASSERT_TRUE(b->lineEdit()->hasFocus());
    EXPECT_EQ(b->lineEdit()->selectedText(), QStringLiteral("Tisch 5"));
}

TEST_F(TextFieldFixture, ObscuredMultiLineAndErrorLook)
{
    TextFieldOptions secret;
    secret.label = QStringLiteral("Token");
    secret.obscure = true;
    secret.trailingIcon = Icons::visibility_off_outlined;
    int trailing = 0;
    secret.onTrailing = [&trailing] { ++trailing; };
    TextField *s = add(secret, QRect(10, 10, 300, 0));
    s->controller()->setText(QStringLiteral("abc"));

    TextFieldOptions notes;
    notes.label = QStringLiteral("Nachricht");
    notes.minLines = 2;
    notes.maxLines = 4;
    notes.maxLength = 200;
    notes.helpText = QStringLiteral("Höchstens 200 Zeichen");
    TextField *n = add(notes, QRect(10, 80, 300, 0));

    TextFieldOptions failing;
    failing.label = QStringLiteral("Server");
    failing.leadingIcon = Icons::search;
    failing.errorText = QStringLiteral("Der Server antwortet nicht. Bitte die Adresse prüfen und es erneut versuchen, "
                                       "oder den Administrator fragen, ob der Dienst läuft.");
    failing.errorMaxLines = 2;
    TextField *f = add(failing, QRect(10, 260, 300, 0));
    screen_->settle();

    EXPECT_EQ(s->lineEdit()->echoMode(), QLineEdit::Password);
    // The masking character comes from the style; 0x2022 is the round bullet.
    EXPECT_EQ(s->lineEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, s->lineEdit()), 0x2022);
    ASSERT_TRUE(s->trailingButton());
    screen_->tap(s->trailingButton());
    EXPECT_EQ(trailing, 1);

    // The empty field stands at its minimum of two lines; this height is the measure for the
    // growth checked below.
    const int twoLines = n->sizeHint().height();
    EXPECT_EQ(n->visibleLines(), 2);
    n->plainTextEdit()->setFocus();
    // Five letters, each followed by Return, make six lines, so the field has to stop at its
    // maximum of four.
    for (const QString &line : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                QStringLiteral("e")}) {
        QTest::keyClicks(n->plainTextEdit(), line);
        QTest::keyClick(n->plainTextEdit(), Qt::Key_Return);
    }
    EXPECT_EQ(n->visibleLines(), 4);
    EXPECT_GT(n->sizeHint().height(), twoLines);
    // Ten characters are in the text by now, so only 190 of the 500 fit.
    n->plainTextEdit()->insertPlainText(QString(500, u'x'));
    EXPECT_EQ(n->controller()->text().size(), 200);
    // The size hints may have grown and no layout manages the holder, so the heights are set by
    // hand before the picture.
    n->setGeometry(10, 80, 300, n->sizeHint().height());
    f->setGeometry(10, 260, 300, f->sizeHint().height());
    screen_->grab(QStringLiteral("text_fields"));
}

} // namespace
} // namespace orvento

namespace orvento {
namespace {

// The strongest-contrast pixel in the rectangle against the background.
QColor strongestInk(const QImage &image, QRect box, QColor background)
{
    // Contrast is the sum of the red, green and blue differences. Of equal pixels the first one
    // wins, and an empty box gives the background.
    QColor best = background;
    int bestDistance = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
    }
    return best;
}

// The floating label of a focused field is drawn in the heading colour,
// readable on the background in both schemes.
TEST_F(TextFieldFixture, TheFocusedLabelReadsInBothSchemes)
{
    for (const bool dark : {false, true}) {
        const AppTheme theme = buildOrventoThemeData(test::presentationOf({{"IsDarkMode", dark}}));
        screen_->setTheme(theme);
        TextFieldOptions options;
        options.label = QStringLiteral("Host oder IP-Adresse");
        TextField *field = add(options, QRect(10, 20, 300, 0));
        screen_->settle();
        field->lineEdit()->setFocus();
        // The label moves when the field gets the focus, so the screen settles again before the
        // picture is taken.
        screen_->settle();
        ASSERT_TRUE(field->lineEdit()->hasFocus());
        const QImage image = screen_->grab(dark ? QStringLiteral("text_field_focused_dark")
                                                : QStringLiteral("text_field_focused_light"));
        const QRect box = screen_->geometryOf(field);
        // The label stands on the top line of the outline, left of its middle.
        const QRect label(box.left() + 14, box.top(), 100, 8);
        const QColor heading = theme.orvento.colors().heading();
        // Smoothed glyph edges blend with the background, so only the strongest pixel of the label
        // strip can come near the pure heading colour; 40 is the allowed difference.
        EXPECT_TRUE(test::colorNear(strongestInk(image, label, theme.canvas), heading, 40))
            << (dark ? "dark" : "light") << " " << strongestInk(image, label, theme.canvas).name().toStdString();
        // Both rounds use the same place, so the light field must go before the dark one is added
        // there.
        delete field;
    }
}

TEST_F(TextFieldFixture, AFocusedFieldGoesWithoutTouchingItsControllerAgain)
{
    auto *controller = new TextController(QStringLiteral("12:30"), holder_);
    TextFieldOptions options;
    // The style asks for size 40, weight 700 and a colour of its own; the three checks below look
    // for exactly these in the editor.
    options.fontFor = [](const AppTheme &theme) { return theme.style(40, 700, QColor(0x12, 0x34, 0x56)); };
    auto *field = new TextField(controller, options, {}, holder_);
    field->setGeometry(10, 10, 300, field->sizeHint().height());
    field->show();
    screen_->settle();
    // The style made from the theme decides the editor's font and colour.
    EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(QFontInfo(field->lineEdit()->font()).pixelSize(), 40);
    EXPECT_EQ(field->lineEdit()->font().weight(), QFont::Bold);
    // Selecting the whole text gives the editor a selection to drop while it is destroyed.
    controller->setValue(controller->text(), TextSelection{0, 5});
    field->lineEdit()->setFocus();
    screen_->settle();
    ASSERT_TRUE(field->lineEdit()->hasFocus());
    // Counting starts after the focus change, so only what happens from the deletion on is
    // counted.
    int changes = 0;
    QObject::connect(controller, &TextController::changed, [&] { ++changes; });
    // Its editor loses the focus and its selection while the field goes.
    delete field;
    screen_->settle();
    controller->setText(QStringLiteral("13:00"));
    EXPECT_EQ(controller->text(), QStringLiteral("13:00"));
    // The one change is setText() itself. A second would mean that the field had touched the
    // controller while it went.
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace orvento
