/*
 * Turns a press of an activation key into one activate() call and hands the other key presses to
 * QWidget, and repaints on focus changes so that a subclass can show the focus.
 */
#include "presentation/widgets/key_control.h"

#include <QKeyEvent>

namespace orvento {

bool isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select;
}

void placeChild(QWidget *child, const QRectF &rect)
{
    if (child) {
        child->setGeometry(rect.toAlignedRect());
    }
}

void KeyControl::keyPressEvent(QKeyEvent *event)
{
    // Holding the key down activates once; its repeats go on to QWidget like any other key.
    if (isActivationKey(event->key()) && !event->isAutoRepeat()) {
        event->accept();
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KeyControl::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void KeyControl::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void KeyControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        enabledChanged();
    }
    QWidget::changeEvent(event);
}

} // namespace orvento
