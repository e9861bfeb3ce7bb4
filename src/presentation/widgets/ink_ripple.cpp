/*
 * Draws press feedback from two animations: press() starts the growing circle at full strength,
 * release() starts the fade, and each tick repaints the owner as long as it exists. paint() reads
 * both values and draws nothing once the fade has ended.
 */
#include "presentation/widgets/ink_ripple.h"

#include <algorithm>
#include <cmath>

namespace orvento {

InkRipple::InkRipple(QWidget *owner, FrameClock *clock)
    : owner_(owner), grow_(growDuration, Curve::easeOut, clock), fade_(fadeDuration, Curve::linear, clock)
{
    const auto repaint = [this] {
        if (owner_) {
            owner_->update();
        }
    };
    grow_.setOnTick(repaint);
    fade_.setOnTick(repaint);
    // A fade value of 1 means fully transparent, the state before the first press.
    fade_.setValue(1.0);
}

void InkRipple::press(QPointF localPosition)
{
    center_ = localPosition;
    pressed_ = true;
    fade_.setValue(0.0);
    grow_.start();
}

void InkRipple::release()
{
    // A release without a press must not start a fade.
    if (!pressed_) {
        return;
    }
    pressed_ = false;
    fade_.start();
}

bool InkRipple::isVisible() const { return pressed_ || fade_.isRunning(); }

void InkRipple::paint(QPainter &painter, const QPainterPath &shape, QColor color) const
{
    if (!isVisible()) {
        return;
    }
    const QRectF bounds = shape.boundingRect();
    double reach = 0.0;
    for (const QPointF corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
        reach = std::max(reach, std::hypot(corner.x() - center_.x(), corner.y() - center_.y()));
    }
    // The radius runs from a fifth of the distance to the farthest corner up to all of it: for 30
    // × 40 pressed in a corner, from 10 to 50.
    const double radius = reach * (0.2 + 0.8 * grow_.value());
    QColor fill = color;
    fill.setAlphaF(float(color.alphaF() * (1.0 - fade_.value())));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(center_, radius, radius);
    painter.restore();
}

} // namespace orvento
