/*
 * Builds a numeric keypad in its two layouts and checks its geometry, the action behind each key
 * and the colour change while a key is held. make() sets up a fresh screen and keypad whose
 * callbacks append a text to calls_, so the order of taps can be read back as a list. A test may
 * call make() repeatedly; keys and pointers from the call before must not be used afterwards.
 */
#include "presentation/widgets/numeric_keypad.h"

#include "support/screen/screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::Screen;

class NumericKeypadFixture : public ::testing::Test {
protected:
    // Without the comma the callback stays empty, and that alone selects the layout with four
    // rows.
    void make(bool comma, double keyHeight, QSize size = QSize(320, 400))
    {
        calls_.clear();
        std::function<void()> onComma;
        if (comma) {
            onComma = [this] { calls_.push_back(QStringLiteral(",")); };
        }
        screen_.reset(); // one screen at a time: each installs its own frame clock
        screen_ = std::make_unique<Screen>(nullptr, size);
        keypad_ = new NumericKeypad([this](const QString &d) { calls_.push_back(QStringLiteral("digit ") + d); },
                                    [this] { calls_.push_back(QStringLiteral("backspace")); },
                                    [this] { calls_.push_back(QStringLiteral("clear")); }, onComma, keyHeight);
        // The holder is the screen's content, so the keypad inside can keep the height of its own
        // size hint whatever size the content is given.
        auto *holder = new QWidget;
        keypad_->setParent(holder);
        keypad_->setGeometry(0, 0, size.width(), keypad_->sizeHint().height());
        screen_->setContent(holder);
        screen_->settle();
    }
    QStringList labels(int row) const
    {
        QStringList out;
        for (const KeypadKey *key : keypad_->row(row)) {
            out << key->label();
        }
        return out;
    }

    std::unique_ptr<Screen> screen_;
    NumericKeypad *keypad_ = nullptr;
    QStringList calls_;
};

TEST_F(NumericKeypadFixture, RowsAndHeights)
{
    struct Case {
        bool comma;
        double keyHeight;
        int rows;
        int height;
        QStringList row4;
    };
    // Each row is the key height plus 6 px: four rows of 48 px keys give 4 * 54 = 216, five rows
    // of 58 px keys give 5 * 64 = 320. With a comma, the comma takes the place of "C" in the
    // fourth row and "C" moves to a fifth.
    for (const Case &c : std::vector<Case>{{false, 48, 4, 4 * 54, {"C", "0", "Rücktaste"}},
                                           {false, 58, 4, 4 * 64, {"C", "0", "Rücktaste"}},
                                           {true, 48, 5, 5 * 54, {",", "0", "Rücktaste"}},
                                           {true, 58, 5, 5 * 64, {",", "0", "Rücktaste"}}}) {
        SCOPED_TRACE(testing::Message() << c.comma << " " << c.keyHeight);
        make(c.comma, c.keyHeight);
        EXPECT_EQ(keypad_->rowCount(), c.rows);
        EXPECT_EQ(keypad_->sizeHint().height(), c.height);
        EXPECT_EQ(labels(0), QStringList({"1", "2", "3"}));
        EXPECT_EQ(labels(2), QStringList({"7", "8", "9"}));
        EXPECT_EQ(labels(3), c.row4);
        for (int r = 0; r < keypad_->rowCount(); ++r) {
            for (const KeypadKey *key : keypad_->row(r)) {
                EXPECT_EQ(key->height(), int(c.keyHeight));
                // 3 px on every side of a key.
                EXPECT_EQ(key->y(), r * int(c.keyHeight + 6) + 3);
            }
        }
        if (c.comma) {
            // "C" alone across the whole width.
            ASSERT_EQ(keypad_->row(4).size(), 1u);
            EXPECT_EQ(keypad_->row(4).front()->label(), QStringLiteral("C"));
            // With 58 px keys this is x 3, y 4 * 64 + 3 = 259 and a width of 314, which leaves 3
            // px on either side of the 320 px.
            EXPECT_EQ(keypad_->row(4).front()->geometry(), QRect(3, 4 * int(c.keyHeight + 6) + 3, 320 - 6, int(c.keyHeight)));
        } else {
            // "C" left of "0".
            EXPECT_LT(keypad_->row(3)[0]->x(), keypad_->row(3)[1]->x());
        }
    }
}

TEST_F(NumericKeypadFixture, EachTapCallsOneActionWithTheDigitAsText)
{
    make(true, 58);
    // Taps row by row from the top, so the list below also proves the order of the keys: "0" comes
    // after the comma, and "clear" is last.
    for (int r = 0; r < keypad_->rowCount(); ++r) {
        for (const KeypadKey *key : keypad_->row(r)) {
            screen_->tap(key);
        }
    }
    EXPECT_EQ(calls_, QStringList({"digit 1", "digit 2", "digit 3", "digit 4", "digit 5", "digit 6", "digit 7",
                                   "digit 8", "digit 9", ",", "digit 0", "backspace", "clear"}));
    // Empties calls_ and changes the layout: the first key of the fourth row was the comma before
    // and is "C" now.
    make(false, 48);
    screen_->tap(keypad_->row(3)[0]);
    screen_->tap(keypad_->row(2)[0]);
    EXPECT_EQ(calls_, QStringList({"clear", "digit 7"}));
}

TEST_F(NumericKeypadFixture, KeyColoursAndPressedLook)
{
    make(true, 58);
    const QImage image = screen_->grab(QStringLiteral("numeric_keypad"));
    const OrventoColors &colors = screen_->scope().theme().orvento.colors();
    KeypadKey *seven = keypad_->row(2)[0];
    KeypadKey *comma = keypad_->row(3)[0];
    // Read 8 px inside the corner, to get the fill and not the edge of the key. Digits use the
    // surface colour, the comma the panel colour.
    EXPECT_TRUE(test::pixelNear(image, screen_->geometryOf(seven).topLeft() + QPoint(8, 8), colors.surface()));
    EXPECT_TRUE(test::pixelNear(image, screen_->geometryOf(comma).topLeft() + QPoint(8, 8), colors.panel()));

    // Held down: the fill moves to the pressed colour over 200 ms.
    screen_->press(screen_->centerOf(seven));
    EXPECT_TRUE(seven->isPressed());
    // The target changes as soon as the key is pressed, while fill() is the colour shown at the
    // moment and follows with time.
    const QColor target = seven->fillTarget();
    EXPECT_NE(target, colors.surface());
    screen_->advance(Millis(100));
    EXPECT_FALSE(test::colorNear(seven->fill(), target, 1));
    // 220 ms in all, just past the 200 ms of the change; at 100 ms the colour was still on its
    // way.
    screen_->advance(Millis(120));
    EXPECT_TRUE(test::colorNear(seven->fill(), target, 1));
    screen_->release();
    // A press held for 220 ms still counts as one tap.
    EXPECT_EQ(calls_, QStringList({"digit 7"}));
    // The way back needs its time as well, and 250 ms are enough for it.
    screen_->advance(Millis(250));
    EXPECT_TRUE(test::colorNear(seven->fill(), colors.surface(), 1));
}

} // namespace
} // namespace orvento
