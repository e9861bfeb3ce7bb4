/*
 * Scrolls one content widget inside a fixed viewport by placing it at a negative offset, and lays
 * a draggable thumb over it. Dragging, the wheel, the thumb and the animation all end in
 * setOffset, which clamps the value and calls relayout. Only relayout moves the content and the
 * thumb, and it then emits metricsChanged. Resizes, layout requests and the event filter on the
 * content lead there too, so the offset is clamped again when either length changes.
 */
#include "presentation/widgets/scroll_view.h"

#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include <QEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvento {

// The scrollbar thumb: painted by the view, dragged on its own.
class ScrollView::Thumb : public QWidget {
public:
    explicit Thumb(ScrollView *view) : QWidget(view), view_(view)
    {
        GestureDetector &gestures = GestureDetector::on(this);
        DragHandlers &drag = view->axis_ == Qt::Vertical ? gestures.verticalDrag : gestures.horizontalDrag;
        drag.onStart = [this](const DragDetails &) {
            view_->thumbDragged_ = true;
            update();
        };
        drag.onUpdate = [this](const DragDetails &e) {
            const double along = view_->axis_ == Qt::Vertical ? e.delta.y() : e.delta.x();
            const double track = view_->viewportLength() - length();
            if (track > 0.0) {
                // The thumb's track stands for the whole extent. With a viewport of 200 and
                // content of 1000, the thumb is 40 long, the track 160 and the extent 800, so
                // dragging by 10 scrolls by 50.
                view_->setOffset(view_->offset_ + along * view_->extent() / track);
            }
        };
        drag.onEnd = [this](const DragDetails &) { release(); };
        drag.onCancel = [this] { release(); };
    }

    double length() const
    {
        const double viewport = view_->viewportLength();
        const double content = view_->contentLength();
        // The thumb covers the visible share of the viewport, but never less than 24 px: 300 of
        // 3000 gives 30, 300 of 6000 would give 15 and becomes 24.
        return content > 0.0 ? std::max(24.0, viewport * viewport / content) : viewport;
    }

protected:
    // Painted here, above the content.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ScrollbarThemeData &bar = ThemeScope::appTheme(this).scrollbar;
        painter.setPen(Qt::NoPen);
        painter.setBrush(view_->thumbDragged_ ? bar.thumbDragged : bar.thumb);
        // thumbRect is in view coordinates and this widget is wider than the visible thumb, so the
        // rectangle is shifted by the widget's position instead of filling rect().
        painter.drawRoundedRect(QRectF(view_->thumbRect().translated(-QPointF(pos()))), bar.radius, bar.radius);
    }

private:
    void release()
    {
        view_->thumbDragged_ = false;
        update();
    }
    ScrollView *view_;
};

ScrollView::ScrollView(Qt::Orientation axis, QWidget *parent) : QWidget(parent), axis_(axis)
{
    // The thumb reads axis_ in its constructor to choose its drag handlers, so axis_ has to be set
    // first.
    thumb_ = new Thumb(this);
    updateGestures();
}

ScrollView::~ScrollView() = default;

void ScrollView::setContent(QWidget *content)
{
    if (content_ == content) {
        return;
    }
    // The old content is destroyed at once, so pointers to it held elsewhere are invalid after
    // this call.
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->installEventFilter(this);
        content_->show();
    }
    thumb_->raise();
    relayout();
}

QSize ScrollView::sizeHint() const
{
    if (!content_) {
        return QSize(0, 0);
    }
    QSize hint = content_->sizeHint();
    return hint.isValid() ? hint : content_->size();
}

double ScrollView::viewportLength() const { return axis_ == Qt::Vertical ? height() : width(); }

double ScrollView::contentLength() const
{
    if (!content_) {
        return 0.0;
    }
    const QSize hint = content_->sizeHint();
    const double natural = axis_ == Qt::Vertical ? hint.height() : hint.width();
    // A widget without a size hint reports -1, which counts as length 0.
    return std::max(natural, 0.0);
}

double ScrollView::extent() const { return std::max(0.0, contentLength() - viewportLength()); }

void ScrollView::setOffset(double offset)
{
    // NaN and infinity become 0 before the clamp, because a NaN would pass through it and stay in
    // offset_.
    const double clamped = std::clamp(std::isfinite(offset) ? offset : 0.0, 0.0, extent());
    if (clamped == offset_) {
        return;
    }
    offset_ = clamped;
    relayout();
}

void ScrollView::jumpTo(double offset)
{
    // A running animation has to go first, or its next tick would pull the offset back.
    animation_.reset();
    setOffset(offset);
}

void ScrollView::animateTo(double offset, Millis duration, Curve curve)
{
    animateFrom_ = offset_;
    // The target is kept unclamped and setOffset limits each tick: from 0 to 1000 with an extent
    // of 800, the view stops at 800 once the value reaches 0.8.
    animateTo_ = offset;
    animation_ = std::make_unique<Animation>(duration, curve);
    animation_->setOnTick([this] {
        if (animation_) {
            // This must be setOffset and not jumpTo, which would destroy the animation while its
            // own callback runs.
            setOffset(animateFrom_ + (animateTo_ - animateFrom_) * animation_->value());
        }
    });
    animation_->start();
}

bool ScrollView::isAnimating() const { return animation_ && animation_->isRunning(); }

void ScrollView::setUserScrollEnabled(bool enabled)
{
    userScroll_ = enabled;
    updateGestures();
}

void ScrollView::updateGestures()
{
    GestureDetector &gestures = GestureDetector::on(this);
    DragHandlers &drag = axis_ == Qt::Vertical ? gestures.verticalDrag : gestures.horizontalDrag;
    if (!userScroll_) {
        // Empty handlers switch dragging off; the wheel checks userScroll_ itself, and animateTo
        // and jumpTo keep working.
        drag = DragHandlers{};
        return;
    }
    drag.onStart = [this](const DragDetails &) { animation_.reset(); };
    drag.onUpdate = [this](const DragDetails &e) {
        // The content follows the finger: moving up by 10 is a delta of -10 and raises the offset
        // by 10.
        setOffset(offset_ - (axis_ == Qt::Vertical ? e.delta.y() : e.delta.x()));
    };
    drag.onEnd = [](const DragDetails &) {};
    drag.onCancel = [] {};
}

void ScrollView::setThumbShown(bool shown)
{
    if (shown == thumbShown_) {
        return;
    }
    thumbShown_ = shown;
    thumbDragged_ = false;
    relayout();
}

QRectF ScrollView::thumbRect() const
{
    const double viewport = viewportLength();
    const double length = thumb_->length();
    if (!thumbShown_ || extent() <= 0.0 || viewport <= 0.0) {
        return {};
    }
    // This is the inverse of the thumb's drag: viewport 200, thumb 40, extent 800 and offset 400
    // give 160 * 400 / 800 = 80. The check above keeps the extent from being 0 here.
    const double position = (viewport - length) * offset_ / extent();
    const double thickness = ThemeScope::appTheme(this).scrollbar.thickness;
    if (axis_ == Qt::Vertical) {
        return QRectF(width() - thickness - 2, position, thickness, length);
    }
    return QRectF(position, height() - thickness - 2, length, thickness);
}

void ScrollView::relayout()
{
    // The extent may have shrunk since the last pass: at offset 800, content going from 1000 to
    // 500 in a viewport of 200 brings it back to 300.
    offset_ = std::clamp(offset_, 0.0, extent());
    if (content_) {
        const double length = std::max(contentLength(), viewportLength());
        if (axis_ == Qt::Vertical) {
            content_->setGeometry(0, -int(std::lround(offset_)), width(), int(std::ceil(length)));
        } else {
            content_->setGeometry(-int(std::lround(offset_)), 0, int(std::ceil(length)), height());
        }
    }
    const QRectF thumb = thumbRect();
    thumb_->setVisible(!thumb.isEmpty());
    // A little wider than it looks, so that a finger finds it.
    thumb_->setGeometry((axis_ == Qt::Vertical ? thumb.adjusted(-6, 0, 0, 0) : thumb.adjusted(0, -6, 0, 0)).toAlignedRect());
    thumb_->raise();
    thumb_->update();
    emit metricsChanged();
}

void ScrollView::resizeEvent(QResizeEvent *) { relayout(); }

bool ScrollView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == content_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // The content grew or shrank: keep the offset within the new extent.
        const double extentNow = extent();
        // relayout resizes the content, which sends a Resize event back here; comparing with the
        // stored lengths ends that loop.
        if (extentNow != lastExtent_ || viewportLength() != lastViewport_) {
            lastExtent_ = extentNow;
            lastViewport_ = viewportLength();
            relayout();
        }
    }
    return false;
}

void ScrollView::wheelEvent(QWheelEvent *event)
{
    if (!userScroll_ || extent() <= 0.0) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const QPoint degrees = event->angleDelta();
    double step = 0.0;
    // Exact pixel deltas win over wheel steps. A horizontal view falls back to the vertical
    // component, so an ordinary wheel moves it too.
    const int along = axis_ == Qt::Vertical ? (pixels.isNull() ? degrees.y() : pixels.y())
                                            : (pixels.isNull() ? (degrees.x() ? degrees.x() : degrees.y())
                                                               : (pixels.x() ? pixels.x() : pixels.y()));
    // One wheel notch of 120 units scrolls 60 px.
    step = pixels.isNull() ? along / 120.0 * 60.0 : along;
    const double before = offset_;
    jumpTo(offset_ - step);
    // At either end the offset does not change and the event stays unaccepted, so an enclosing
    // widget can scroll instead.
    event->setAccepted(offset_ != before);
}

bool ScrollView::event(QEvent *event)
{
    // The content's size hint changed (updateGeometry reaches the parent).
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
    }
    return QWidget::event(event);
}

} // namespace orvento
