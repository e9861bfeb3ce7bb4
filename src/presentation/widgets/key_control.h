#pragma once

#include <QRectF>
#include <QWidget>

namespace orvento {

// The keys that press a focused control: Return, Enter, Space and Select.
bool isActivationKey(int key);

// Sets a child's geometry to the rectangle (widened to whole pixels); no
// child, nothing to place.
void placeChild(QWidget *child, const QRectF &rect);

// A focusable control the activation keys press: it repaints when it gains
// or loses the focus and when it is enabled or disabled.
class KeyControl : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    // An activation key was pressed (never an auto-repeat).
    virtual void activate() = 0;
    // The control was enabled or disabled; repaints by default.
    virtual void enabledChanged() { update(); }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
};

} // namespace orvento
