/*
 * Draws the moon as a stroked vector path, so it can be painted at different sizes without a
 * bitmap. moonPaintedIcon wraps the painter in a callback, which builds a MoonIconPainter for the
 * colour and box it receives at paint time.
 */
#include "presentation/view/moon_icon.h"

#include <QPen>

#include <cmath>

namespace orvento {

QPainterPath MoonIconPainter::path(QSizeF size)
{
    const double sx = size.width() / 24.0;
    const double sy = size.height() / 24.0;
    // Maps box units to the target: at 48 × 24 the starting point (21, 12.79) lands on (42,
    // 12.79).
    const auto p = [&](double x, double y) { return QPointF(x * sx, y * sy); };
    QPainterPath path;
    path.moveTo(p(21, 12.79));
    path.cubicTo(p(20.59, 17.44), p(16.7, 21), p(12, 21));
    path.cubicTo(p(7.03, 21), p(3, 16.97), p(3, 12));
    path.cubicTo(p(3, 7.3), p(6.56, 3.41), p(11.21, 3));
    path.cubicTo(p(9.09, 5.87), p(9.39, 9.87), p(11.91, 12.39));
    path.cubicTo(p(14.43, 14.91), p(18.43, 15.21), p(21, 12.79));
    path.closeSubpath();
    return path;
}

void MoonIconPainter::paint(QPainter &painter, QSizeF size) const
{
    // The negated comparisons also catch NaN. A zero size must not get further, as Qt draws a pen
    // of width 0 as a one-pixel line.
    if (!(size.width() > 0.0) || !(size.height() > 0.0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height())) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is 1.6 units of the box; with unequal axes the narrower one counts.
    QPen pen(color_, 1.6 * std::min(size.width(), size.height()) / 24.0);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(size));
    painter.restore();
}

PaintedIcon moonPaintedIcon(QSizeF size)
{
    return PaintedIcon{QString::fromLatin1(moonIconKey), size,
                       [](QPainter &painter, QSizeF box, QColor color) { MoonIconPainter(color).paint(painter, box); }};
}

} // namespace orvento
