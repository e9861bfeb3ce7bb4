#pragma once

#include "presentation/widgets/animation_clock.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace orvento {

// A scrolling view along one axis around one content widget: drag scrolling
// by touch and mouse through the gesture recognizer (a child that takes the
// same drag wins over it), the mouse wheel, and the theme's scrollbar (thumb
// always visible unless hidden, dragged in the accent colour). The offset stays within
// the extent (content length − viewport length, at least 0).
class ScrollView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollView(Qt::Orientation axis = Qt::Vertical, QWidget *parent = nullptr);
    ~ScrollView() override;

    // The content (owned). Across the axis it takes the view's size; along it
    // its size hint (at least the view's length).
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    Qt::Orientation axis() const { return axis_; }

    double offset() const { return offset_; }
    double extent() const;
    double viewportLength() const;
    void jumpTo(double offset);
    void animateTo(double offset, Millis duration, Curve curve = Curve::easeOut);
    bool isAnimating() const;
    void setUserScrollEnabled(bool enabled);
    bool userScrollEnabled() const { return userScroll_; }
    bool thumbDragged() const { return thumbDragged_; }
    // Hides the scrollbar (shown by default), for a view that only the
    // program moves.
    void setThumbShown(bool shown);
    bool thumbShown() const { return thumbShown_; }
    // The thumb's rectangle in the view (empty when nothing scrolls or the
    // thumb is hidden).
    QRectF thumbRect() const;
    // The content's size hint.
    QSize sizeHint() const override;

signals:
    // Offset, extent or viewport changed.
    void metricsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Thumb;
    void relayout();
    void setOffset(double offset);
    double contentLength() const;
    void updateGestures();

    Qt::Orientation axis_;
    QPointer<QWidget> content_;
    double offset_ = 0.0;
    bool userScroll_ = true;
    bool thumbDragged_ = false;
    bool thumbShown_ = true;
    Thumb *thumb_ = nullptr;
    std::unique_ptr<Animation> animation_;
    double animateFrom_ = 0.0;
    double animateTo_ = 0.0;
    double lastExtent_ = -1.0;
    double lastViewport_ = -1.0;
};

} // namespace orvento
