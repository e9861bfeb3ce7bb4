#pragma once

#include "presentation/view/function_bar_item.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QSizeF>

namespace orvento {

// The crescent-moon outline of the colour-scheme toggle: one closed path in
// a 24 × 24 box, stroked (never filled) 1.6 units wide with rounded joins.
class MoonIconPainter {
public:
    explicit MoonIconPainter(QColor color) : color_(color) {}

    QColor color() const { return color_; }
    // The outline in the 24 × 24 box scaled to the size (each axis on its own).
    static QPainterPath path(QSizeF size);
    void paint(QPainter &painter, QSizeF size) const;
    // A new painter needs a new picture only for another colour.
    bool shouldRepaint(const MoonIconPainter &previous) const { return color_ != previous.color_; }

private:
    QColor color_;
};

// The identifying key of every moon the function bar shows.
inline constexpr const char *moonIconKey = "theme-moon-icon";

// The moon as a painted icon of the given size, drawn in the colour it is given.
PaintedIcon moonPaintedIcon(QSizeF size);

} // namespace orvento
