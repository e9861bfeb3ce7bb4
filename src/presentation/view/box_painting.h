#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace orvento {

// A filled rounded rectangle with an optional outline.
struct BoxDecoration {
    QColor fill = Qt::transparent;
    std::optional<QColor> borderColor;
    double borderWidth = 1.0;
    double radius = 0.0;

    bool operator==(const BoxDecoration &) const = default;
};

// A shadow cast by a box: its colour, offset and blur radius.
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0.0;

    bool operator==(const BoxShadow &) const = default;
};

// Fills and outlines the rectangle; the outline lies inside it.
void paintDecoration(QPainter &painter, const QRectF &rect, const BoxDecoration &decoration);

// Paints the shadows of a rounded box. Each blurred shape is made once per
// size, radius, blur and colour and kept.
void paintShadows(QPainter &painter, const QRectF &rect, double radius, const std::vector<BoxShadow> &shadows);

// The colour with its alpha set to the share (0 to 1), whatever alpha it had.
QColor withOpacity(QColor color, double opacity);
// The colour between from (t = 0) and to (t = 1), per channel and alpha.
QColor lerpColor(QColor from, QColor to, double t);

} // namespace orvento
