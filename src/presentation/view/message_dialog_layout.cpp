/*
 * Computes the dialog's rectangles from a size and a button count alone. forWindow takes the
 * insets off both sides, caps the result at the full size and hands it to forDialog. There the
 * title and left column come first, the button row is tied to the bottom edge, and the message
 * gets the height left between them.
 */
#include "presentation/view/message_dialog_layout.h"

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// NaN and infinity become 0, so an unusable size collapses the layout instead of spreading through
// the sums.
double nonNegative(double v) { return std::isfinite(v) ? std::max(v, 0.0) : 0.0; }

} // namespace

MessageDialogLayout MessageDialogLayout::forWindow(QSizeF window, int buttonCount)
{
    const QSizeF dialog(std::min(fullWidth, nonNegative(window.width() - 2 * horizontalInset)),
                        std::min(fullHeight, nonNegative(window.height() - 2 * verticalInset)));
    return forDialog(dialog, buttonCount);
}

MessageDialogLayout MessageDialogLayout::forDialog(QSizeF size, int buttonCount)
{
    MessageDialogLayout l;
    const double w = nonNegative(size.width());
    const double h = nonNegative(size.height());
    l.dialog = QSizeF(w, h);
    const bool narrow = w < 550.0;
    const bool low = h < 300.0;
    l.margin = narrow || low ? 12.0 : 30.0;
    l.title = QRectF(0, 0, w, std::min(titleHeight, h));
    const double body = nonNegative(h - titleHeight);
    const double column = std::min(narrow ? 72.0 : 180.0, w);
    l.infoColumn = QRectF(0, l.title.bottom(), column, body);

    const double rowLeft = column;
    const double rowWidth = nonNegative(w - column - l.margin);
    // On a low dialog the row stops at the title: at height 100 the margin is 12 and 100 - 12 - 60
    // gives 28, so the row starts at 50 and is 50 high.
    const double rowTop = std::max(l.title.bottom(), h - l.margin - buttonHeight);
    l.buttonRow = QRectF(rowLeft, rowTop, rowWidth, std::min(buttonHeight, nonNegative(h - rowTop)));
    const double messageTop = l.title.bottom() + l.margin;
    l.message = QRectF(column, messageTop, rowWidth, nonNegative(rowTop - 12.0 - messageTop));

    const int n = std::max(buttonCount, 0);
    if (n > 0) {
        // At 700 × 350 with three buttons the row is 490 wide; (490 - 10) / 3 = 160 is capped at
        // 150, and the lefts are 520, 365 and 210.
        l.buttonWidth = std::clamp((rowWidth - buttonGap * (n - 1)) / n, 0.0, maxButtonWidth);
        double right = rowLeft + rowWidth;
        l.buttons.resize(std::size_t(n));
        for (int i = n - 1; i >= 0; --i) {
            l.buttons[std::size_t(i)] = QRectF(right - l.buttonWidth, rowTop, l.buttonWidth, l.buttonRow.height());
            right -= l.buttonWidth + buttonGap;
        }
    }

    // The mark keeps 12 px around it inside the column and never grows.
    l.markScale = std::clamp(std::min(column - 24.0, body - 24.0) / markDiameter, 0.0, 1.0);
    const double d = markDiameter * l.markScale;
    const QPointF centre = l.infoColumn.center();
    l.mark = QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d);
    return l;
}

} // namespace orvento
