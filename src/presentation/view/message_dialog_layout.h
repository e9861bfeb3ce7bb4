#pragma once

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace orvento {

// Where the parts of the message dialog lie, in the dialog's coordinates.
struct MessageDialogLayout {
    static constexpr double fullWidth = 700.0;
    static constexpr double fullHeight = 350.0;
    static constexpr double horizontalInset = 16.0;
    static constexpr double verticalInset = 24.0;
    static constexpr double titleHeight = 50.0;
    static constexpr double buttonHeight = 60.0;
    static constexpr double buttonGap = 5.0;
    static constexpr double maxButtonWidth = 150.0;
    static constexpr double markDiameter = 100.0;

    QSizeF dialog;
    QRectF title;
    QRectF infoColumn;
    double margin = 0.0;
    QRectF message;
    QRectF buttonRow;
    double buttonWidth = 0.0;
    std::vector<QRectF> buttons; // left to right, flush right
    QRectF mark;                 // the circle of the information mark
    double markScale = 1.0;      // the mark's share of its full size (at most 1)

    // The layout in a window of the given size with n buttons. A window
    // smaller than the insets gives an empty dialog, never a negative one.
    static MessageDialogLayout forWindow(QSizeF window, int buttonCount);
    // The layout of a dialog of the given size.
    static MessageDialogLayout forDialog(QSizeF dialog, int buttonCount);
};

} // namespace orvento
