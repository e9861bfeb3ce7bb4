#pragma once

#include "presentation/widgets/animation_clock.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace orvento {

// The touch feedback of a button: a circle that grows from the press point
// over the shape and fades when the press ends. The owner paints it inside
// its shape.
class InkRipple {
public:
    static constexpr Millis growDuration{225};
    static constexpr Millis fadeDuration{200};

    explicit InkRipple(QWidget *owner, FrameClock *clock = nullptr);

    void press(QPointF localPosition);
    void release();
    bool isVisible() const;
    void paint(QPainter &painter, const QPainterPath &shape, QColor color) const;

private:
    QPointer<QWidget> owner_;
    Animation grow_;
    Animation fade_;
    QPointF center_;
    bool pressed_ = false;
};

} // namespace orvento
