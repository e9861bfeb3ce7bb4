/*
 * Draws the marks of a called course: a striped ring around its stacked lines, and a small badge
 * with an optional time. CourseCallFrame has no QLayout; relayout() places the children by hand,
 * and heightForWidth() has to add up the same heights so that the parent reserves the space
 * relayout() fills. The ring is painted by an overlay widget that must stay above the children, so
 * it is raised again whenever they change or move. The badge computes its size from the text and
 * shrinks its whole drawing when it gets less room.
 */
#include "presentation/widgets/course_call.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

constexpr int stripePeriod = 14;
constexpr int stripeWidth = 7;

// Height of one line at the given width. The 0 covers a widget without a size hint, whose hint
// height is -1.
int childHeight(const QWidget *child, int width)
{
    if (child->hasHeightForWidth()) {
        return child->heightForWidth(width);
    }
    return std::max({child->sizeHint().height(), child->minimumHeight(), 0});
}

// Builds one tile of the diagonal pattern. Its side equals the stripe period, so neighbouring
// tiles join without a seam: x = 13, y = 1 gives 14 % 14 = 0, the colour again, just like (0, 0),
// while (7, 0) is white.
QBrush stripeBrush(QColor color)
{
    QImage tile(stripePeriod, stripePeriod, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < stripePeriod; ++y) {
        for (int x = 0; x < stripePeriod; ++x) {
            tile.setPixelColor(x, y, (x + y) % stripePeriod < stripeWidth ? color : QColor(Qt::white));
        }
    }
    return QBrush(tile);
}

} // namespace

void paintCourseCallFrame(QPainter &painter, const QRectF &rect, QColor color)
{
    QPainterPath path;
    // With the odd-even rule the inner rectangle cuts a hole, leaving only the ring. The size
    // check below matters because a 4 px wide rectangle would give an inner width of -2, which
    // would still cut into the fill.
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(rect);
    const QRectF inner = rect.adjusted(3, 3, -3, -3);
    if (inner.width() > 0 && inner.height() > 0) {
        path.addRect(inner);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QBrush brush = stripeBrush(color);
    // The stripes run from the rectangle's corner.
    brush.setTransform(QTransform::fromTranslate(rect.left(), rect.top()));
    painter.fillPath(path, brush);
    painter.restore();
}

// CourseCallFrame ---------------------------------------------------------------

class CourseCallFrame::Stripes : public QWidget {
public:
    explicit Stripes(CourseCallFrame *frame) : QWidget(frame), frame_(frame)
    {
        // The overlay covers the lines completely, so it has to let mouse events through to them
        // and leave its middle unfilled.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintCourseCallFrame(painter, QRectF(rect()), frame_->color_);
        ++frame_->paintCount_;
    }

private:
    CourseCallFrame *frame_;
};

CourseCallFrame::CourseCallFrame(QWidget *parent) : QWidget(parent), stripes_(new Stripes(this)) {}

void CourseCallFrame::setChildren(std::vector<QWidget *> children)
{
    for (const auto &old : children_) {
        // A null entry is a child that was already destroyed elsewhere; the QPointer cleared
        // itself.
        if (old && std::find(children.begin(), children.end(), old.data()) == children.end()) {
            old->removeEventFilter(this);
            // A child that moved to another parent meanwhile is no longer ours.
            if (old->parent() == this) {
                // Deletion waits for the event loop, so this may run from within a handler of the
                // old child.
                old->deleteLater();
            }
        }
    }
    children_.clear();
    for (QWidget *child : children) {
        if (!child) {
            continue;
        }
        child->setParent(this);
        child->installEventFilter(this);
        // setParent() hides a widget that changes its parent, so it must be shown again.
        child->show();
        children_.emplace_back(child);
    }
    stripes_->raise();
    relayout();
    updateGeometry();
}

void CourseCallFrame::setFollowsFrame(bool followsFrame)
{
    if (followsFrame == followsFrame_) {
        return;
    }
    followsFrame_ = followsFrame;
    relayout();
    updateGeometry();
}

void CourseCallFrame::setColor(QColor color)
{
    if (color == color_) {
        return;
    }
    color_ = color;
    // Only the overlay uses the colour; the lines need no repaint.
    stripes_->update();
}

// Two lines of 20 and 30 px in a following frame give 2 + 20 + 30 = 52. No height is added for the
// ring, which lies over the outer 3 px of the first and last line.
int CourseCallFrame::heightForWidth(int width) const
{
    const int inner = std::max(0, width - 2 * inset);
    int height = followsFrame_ ? followGap : 0;
    for (const auto &child : children_) {
        if (child) {
            height += childHeight(child, inner);
        }
    }
    return height;
}

QSize CourseCallFrame::sizeHint() const
{
    int width = 0;
    for (const auto &child : children_) {
        if (child) {
            width = std::max(width, child->sizeHint().width());
        }
    }
    width += 2 * inset;
    return QSize(width, heightForWidth(width));
}

void CourseCallFrame::relayout()
{
    const int inner = std::max(0, width() - 2 * inset);
    int y = followsFrame_ ? followGap : 0;
    for (const auto &child : children_) {
        if (!child) {
            continue;
        }
        const int h = childHeight(child, inner);
        child->setGeometry(inset, y, inner, h);
        y += h;
    }
    const int top = followsFrame_ ? followGap : 0;
    // The ring starts below the gap and reaches the frame's bottom, even when the lines end
    // earlier.
    stripes_->setGeometry(0, top, width(), std::max(0, height() - top));
    stripes_->raise();
}

void CourseCallFrame::resizeEvent(QResizeEvent *) { relayout(); }

bool CourseCallFrame::eventFilter(QObject *watched, QEvent *event)
{
    // A child gets this event when its own layout was invalidated, so its height may have changed.
    // The event is passed on, as the child still has to handle it.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

// CourseCallBadge ---------------------------------------------------------------

namespace {

TextStyle callStyle()
{
    return TextStyle().withSize(11).withWeight(700).withHeight(1.0).withColor(QColor(0xFFB24410));
}

constexpr double callHPad = 4.0;
constexpr double callVPad = 3.0;
constexpr double callGap = 2.0;

} // namespace

CourseCallBadge::CourseCallBadge(std::optional<QString> timeText, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("courseCallBadge"));
    setTimeText(std::move(timeText));
}

void CourseCallBadge::setTimeText(std::optional<QString> timeText)
{
    timeText_ = std::move(timeText);
    setAccessibleName(timeText_ ? QStringLiteral("Abruf ") + *timeText_ : QStringLiteral("Abruf"));
    updateGeometry();
    update();
}

// Texts 30.2 and 33.4 wide and 11 high each give 34 + 8 = 42 by 11 + 2 + 11 + 6 = 30. Rounding up
// keeps the size whole, so sizeHint() loses nothing.
QSizeF CourseCallBadge::naturalSize() const
{
    const TextStyle style = callStyle();
    const QSizeF title = measureLine(QStringLiteral("Abruf"), style);
    double w = title.width();
    double h = title.height();
    if (timeText_) {
        const QSizeF time = measureLine(*timeText_, style);
        w = std::max(w, time.width());
        h += callGap + time.height();
    }
    return QSizeF(std::ceil(w) + 2 * callHPad, std::ceil(h) + 2 * callVPad);
}

QSize CourseCallBadge::sizeHint() const { return naturalSize().toSize(); }

void CourseCallBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF natural = naturalSize();
    // The badge is never enlarged. A natural 42 x 30 in a 21 x 30 widget gets scale 0.5, is shown
    // as 21 x 15 and starts 7.5 px down. The shift comes before the scaling because it is measured
    // in widget pixels.
    const double scale =
        std::min({1.0, width() / std::max(natural.width(), 1.0), height() / std::max(natural.height(), 1.0)});
    const QSizeF shown = natural * scale;
    // Right-aligned, vertically centred.
    painter.translate(width() - shown.width(), (height() - shown.height()) / 2.0);
    painter.scale(scale, scale);
    const QRectF box(QPointF(0, 0), natural);
    paintDecoration(painter, box, BoxDecoration{Qt::white, QColor(0xFFEC6825), 1.0, 4.0});
    const TextStyle style = callStyle();
    const QRectF content = box.adjusted(callHPad, callVPad, -callHPad, -callVPad);
    const QSizeF title = measureLine(QStringLiteral("Abruf"), style);
    paintLine(painter, QRectF(content.topLeft(), QSizeF(content.width(), title.height())), QStringLiteral("Abruf"),
              style, Qt::AlignRight | Qt::AlignVCenter);
    if (timeText_) {
        const double top = content.top() + title.height() + callGap;
        paintLine(painter, QRectF(content.left(), top, content.width(), content.bottom() - top), *timeText_, style,
                  Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace orvento
