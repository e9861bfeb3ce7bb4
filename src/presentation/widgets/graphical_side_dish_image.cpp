/*
 * Shows one line's picture from a shared cache in one of three states, loading, failed or ready;
 * the state decides the accessible name, the height, the painting and what a tap does. The widget
 * stores no state of its own but asks the cache through phase() at each use. When the cache
 * reports a change for this line id, refresh() renews the name, asks the layout for a new height
 * and repaints. follow() takes a hold on the current line id, so it has to run after each change
 * of that id.
 */
#include "presentation/widgets/graphical_side_dish_image.h"

#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// Each text is measured, painted and set as the accessible name, so the height is worked out from
// the very words shown.
const QString loadingText = QStringLiteral("Bild wird geladen …");
const QString reloadText = QStringLiteral("Bild nicht verfügbar – erneut laden");

TextStyle smallText(QColor color) { return TextStyle().withSize(12).withColor(color); }

} // namespace

GraphicalSideDishImage::GraphicalSideDishImage(GraphicalSideDishCache &cache, const QString &lineId, QColor color,
                                               QWidget *parent)
    : QWidget(parent), cache_(&cache), lineId_(lineId), color_(color)
{
    setObjectName(QStringLiteral("sideDishPicture"));
    // The signal carries a line id; changes to other lines' pictures leave this widget alone.
    changed_ = connect(&cache, &GraphicalSideDishCache::changed, this, [this](const QString &id) {
        if (id == lineId_) {
            refresh();
        }
    });
    GestureDetector::on(this).onTap = [this](QPointF global) {
        // The cache can be destroyed before the widget; the guarded pointer is then null.
        if (!cache_) {
            return;
        }
        // The gesture reports screen coordinates, while both rectangles are in the widget's own.
        const QPointF local = mapFromGlobal(global.toPoint());
        const auto phase = this->phase();
        if (phase == SideDishPicture::Phase::failed && reloadRect().contains(local)) {
            cache_->invalidate(lineId_);
        } else if (phase == SideDishPicture::Phase::ready && toggleRect().contains(local)) {
            setMinimized(!minimized_);
        }
    };
    follow();
}

GraphicalSideDishImage::~GraphicalSideDishImage() = default;

void GraphicalSideDishImage::setLine(const QString &lineId, QColor color)
{
    // The colour affects no measurement, so a new colour on the same line needs only the repaint
    // below.
    color_ = color;
    if (lineId != lineId_) {
        lineId_ = lineId;
        minimized_ = false;
        follow();
    }
    update();
}

void GraphicalSideDishImage::setMinimized(bool minimized)
{
    if (minimized == minimized_) {
        return;
    }
    minimized_ = minimized;
    refresh();
}

void GraphicalSideDishImage::follow()
{
    // The new hold is taken first, then the assignment replaces the one on the former line.
    hold_ = cache_ ? cache_->hold(lineId_) : GraphicalSideDishCache::Hold();
    refresh();
}

void GraphicalSideDishImage::refresh()
{
    const auto phase = this->phase();
    if (phase == SideDishPicture::Phase::ready) {
        setAccessibleName(minimized_ ? QStringLiteral("Grafik erweitern") : QStringLiteral("Grafik minimieren"));
    } else if (phase == SideDishPicture::Phase::failed) {
        setAccessibleName(reloadText);
    } else {
        setAccessibleName(loadingText);
    }
    updateGeometry();
    update();
}

SideDishPicture::Phase GraphicalSideDishImage::phase() const
{
    if (!cache_) {
        // Without a cache ready is never reported, so painting can use the cache unchecked once it
        // has seen ready.
        return SideDishPicture::Phase::failed;
    }
    return cache_->picture(lineId_).phase;
}

double GraphicalSideDishImage::minimizedHeight() const { return ThemeScope::orventoTheme(this).lineHeight() - 4.0; }

// Works in logical pixels and only ever shrinks. An image of 800 × 400 pixels at ratio 2 is 400 ×
// 200; in a width of 240 the toggle leaves 210, so it shows at 210 × 105. Minimized with a line
// height of 24 it is cut to 20 high and, in proportion, 40 wide.
QSizeF GraphicalSideDishImage::pictureSize(double width) const
{
    if (!cache_) {
        return {};
    }
    const QImage &image = cache_->picture(lineId_).image;
    if (image.isNull()) {
        return {};
    }
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const QSizeF natural = QSizeF(image.size()) / ratio;
    const double available = std::max(0.0, width - toggleWidth);
    const double scale = std::min(1.0, available / std::max(natural.width(), 1.0));
    QSizeF shown = natural * scale;
    if (minimized_) {
        const double h = minimizedHeight();
        if (shown.height() > h) {
            shown = QSizeF(shown.width() * h / shown.height(), h);
        }
    }
    return shown;
}

int GraphicalSideDishImage::heightForWidth(int width) const
{
    const TextStyle style = smallText(color_);
    switch (phase()) {
    case SideDishPicture::Phase::loading:
        // The 12 are the 6 pixels painting leaves above and below the text; the failed row
        // likewise adds 4 and 4.
        return int(std::ceil(measureLine(loadingText, style).height() + 12));
    case SideDishPicture::Phase::failed:
        return int(std::ceil(std::max(measureLine(reloadText, style).height(), 18.0) + 8));
    case SideDishPicture::Phase::ready:
        break;
    }
    // A flat or empty picture still gets the minimized height, so the toggle fits. When minimized,
    // the minimum below therefore gives exactly that height.
    const double h = std::max(pictureSize(width).height(), minimizedHeight());
    return int(std::ceil(minimized_ ? std::min(h, minimizedHeight()) : h));
}

QSize GraphicalSideDishImage::sizeHint() const { return QSize(240, heightForWidth(240)); }

QRectF GraphicalSideDishImage::reloadRect() const
{
    const TextStyle style = smallText(color_);
    // Icon, gap and text, matching the 22 by which painting shifts the text; a narrow widget cuts
    // the row off.
    const double w = 18 + 4 + measureLine(reloadText, style).width();
    return QRectF(0, 0, std::min<double>(w, width()), height());
}

QRectF GraphicalSideDishImage::toggleRect() const
{
    return QRectF(width() - toggleWidth, (height() - minimizedHeight()) / 2.0, toggleWidth, minimizedHeight());
}

void GraphicalSideDishImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const TextStyle style = smallText(color_);
    switch (phase()) {
    case SideDishPicture::Phase::loading:
        paintLine(painter, QRectF(0, 6, width(), height() - 12), loadingText, style,
                  Qt::AlignLeft | Qt::AlignVCenter);
        return;
    case SideDishPicture::Phase::failed: {
        const QRectF row(0, 4, width(), height() - 8);
        paintIcon(painter, QRectF(row.left(), row.top(), 18, row.height()), Icons::refresh, 18, color_);
        paintLine(painter, row.adjusted(22, 0, 0, 0), reloadText, style, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    case SideDishPicture::Phase::ready:
        break;
    }
    const QImage &image = cache_->picture(lineId_).image;
    const QSizeF shown = pictureSize(width());
    painter.drawImage(QRectF(QPointF(0, (height() - shown.height()) / 2.0), shown), image);
    paintIcon(painter, toggleRect(), minimized_ ? Icons::unfold_more : Icons::unfold_less, 20, color_);
}

} // namespace orvento
