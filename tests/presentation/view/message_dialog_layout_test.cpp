/*
 * Checks the geometry of the message dialog without opening one. forWindow derives the dialog size
 * from the window, while forDialog starts from a given dialog size. The rectangles are then
 * compared with each other as well as with fixed numbers.
 */
#include "presentation/view/message_dialog_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvento {
namespace {

TEST(MessageDialogLayoutTest, WindowSizes)
{
    struct Case {
        QSizeF window;
        int buttons;
        QSizeF dialog;
        double column;
        double margin;
        double buttonWidth;
    };
    // The dialog is the window less 32 in width and 48 in height, capped at 700 by 350, so 732 by
    // 398 is the smallest window that reaches the full size. In the narrow row 268 - 72 - 12 - 5
    // leaves 179 for two buttons, 89.5 each.
    const std::vector<Case> cases{
        {{1280, 800}, 2, {700, 350}, 180, 30, 150},
        {{1280, 800}, 1, {700, 350}, 180, 30, 150},
        {{732, 398}, 2, {700, 350}, 180, 30, 150},
        {{560, 800}, 2, {528, 350}, 72, 12, 150},
        {{1280, 300}, 2, {700, 252}, 180, 12, 150},
        // Narrow: (W - 5) / 2 below 150.
        {{300, 800}, 2, {268, 350}, 72, 12, (268 - 72 - 12 - 5) / 2.0},
        // Less than the insets: nothing, never negative.
        {{20, 30}, 2, {0, 0}, 0, 12, 0},
        {{-50, -50}, 1, {0, 0}, 0, 12, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        const MessageDialogLayout l = MessageDialogLayout::forWindow(c.window, c.buttons);
        EXPECT_EQ(l.dialog, c.dialog);
        EXPECT_DOUBLE_EQ(l.infoColumn.width(), c.column);
        EXPECT_DOUBLE_EQ(l.margin, c.margin);
        EXPECT_DOUBLE_EQ(l.buttonWidth, c.buttonWidth);
        // The checks below call back() on the buttons, which is undefined for an empty vector.
        ASSERT_EQ(int(l.buttons.size()), c.buttons);
        EXPECT_GE(l.message.width(), 0);
        EXPECT_GE(l.message.height(), 0);
        // With a zero width the formula below would ask for a right edge at -12, so empty dialogs
        // skip the position checks.
        if (c.dialog.width() > 0) {
            // Flush right within the margin, 5 px apart, under the message with 12 px.
            EXPECT_DOUBLE_EQ(l.buttons.back().right(), c.dialog.width() - c.margin);
            for (std::size_t i = 1; i < l.buttons.size(); ++i) {
                EXPECT_DOUBLE_EQ(l.buttons[i].left() - l.buttons[i - 1].right(), 5.0);
            }
            EXPECT_DOUBLE_EQ(l.buttons.back().bottom(), c.dialog.height() - c.margin);
            EXPECT_DOUBLE_EQ(l.buttonRow.top() - l.message.bottom(), 12.0);
            EXPECT_DOUBLE_EQ(l.message.top(), 50.0 + c.margin);
        }
    }
}

TEST(MessageDialogLayoutTest, MarkShrinksButNeverGrows)
{
    EXPECT_DOUBLE_EQ(MessageDialogLayout::forDialog({700, 350}, 1).markScale, 1.0);
    EXPECT_DOUBLE_EQ(MessageDialogLayout::forDialog({700, 350}, 1).mark.width(), 100.0);
    // 48 fits the narrow column of 72 less a margin of 12 on both sides.
    const MessageDialogLayout narrow = MessageDialogLayout::forDialog({500, 350}, 1);
    EXPECT_DOUBLE_EQ(narrow.mark.width(), 48.0);
    EXPECT_TRUE(narrow.infoColumn.contains(narrow.mark));
    // Here the height is the limit: 100 less the 50 at the top and two margins of 12 leaves 26.
    const MessageDialogLayout low = MessageDialogLayout::forDialog({700, 100}, 1);
    EXPECT_DOUBLE_EQ(low.mark.height(), 26.0);
}

} // namespace
} // namespace orvento
