/*
 * Paints rounded boxes and their soft shadows with QPainter, and derives colours by replacing or
 * mixing channels. For a shadow, paintShadows rounds the box to an integer ShadowKey; shadowImage
 * then draws the shape, blurs its alpha, tints it and keeps the finished image in a cache shared
 * by all calls. QCache does no locking, so shadows must not be painted on two threads at once.
 */
#include "presentation/view/box_painting.h"

#include <QCache>
#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvento {

namespace {

struct ShadowKey {
    int width;
    int height;
    int radius;
    int blur;
    QRgb color;
    bool operator==(const ShadowKey &) const = default;
};

size_t qHash(const ShadowKey &key, size_t seed = 0)
{
    return ::qHashMulti(seed, key.width, key.height, key.radius, key.blur, key.color);
}

// Gaussian blur of the alpha channel (the image is one colour).
void blurAlpha(QImage &image, double sigma)
{
    if (sigma <= 0.0) {
        return;
    }
    // Three sigmas hold nearly all of the Gaussian's weight. Blur radius 3 gives sigma 2.232, so
    // reach is 7 and the kernel has 15 entries.
    const int reach = int(std::ceil(sigma * 3.0));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    double sum = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[std::size_t(i + reach)] = std::exp(-(i * i) / (2.0 * sigma * sigma));
        sum += kernel[std::size_t(i + reach)];
    }
    // With weights summing to 1, a pixel whose whole neighbourhood is opaque stays at 255.
    for (double &k : kernel) {
        k /= sum;
    }
    const int w = image.width();
    const int h = image.height();
    std::vector<double> alpha(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[std::size_t(y) * std::size_t(w) + std::size_t(x)] = qAlpha(row[x]);
        }
    }
    // The Gaussian splits into a horizontal and a vertical pass, which costs two kernel lengths
    // per pixel instead of the kernel's square. Neighbours outside the image are skipped and so
    // count as transparent.
    std::vector<double> pass(alpha.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double acc = 0.0;
            for (int i = -reach; i <= reach; ++i) {
                const int xx = x + i;
                if (xx >= 0 && xx < w) {
                    acc += kernel[std::size_t(i + reach)] * alpha[std::size_t(y) * std::size_t(w) + std::size_t(xx)];
                }
            }
            pass[std::size_t(y) * std::size_t(w) + std::size_t(x)] = acc;
        }
    }
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double acc = 0.0;
            for (int i = -reach; i <= reach; ++i) {
                const int yy = y + i;
                if (yy >= 0 && yy < h) {
                    acc += kernel[std::size_t(i + reach)] * pass[std::size_t(yy) * std::size_t(w) + std::size_t(x)];
                }
            }
            const int a = std::clamp(int(std::lround(acc)), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
}

// The blurred shape of a box in one colour, with room for the blur around it.
QImage shadowImage(const ShadowKey &key)
{
    static QCache<ShadowKey, QImage> cache(64);
    if (QImage *found = cache.object(key)) {
        return *found;
    }
    const int margin = key.blur * 2;
    QImage mask(key.width + 2 * margin, key.height + 2 * margin, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read and rewritten.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(margin, margin, key.width, key.height), key.radius, key.radius);
    }
    // A blur radius r spreads like a Gaussian of sigma r * 0.57735 + 0.5.
    blurAlpha(mask, key.blur > 0 ? key.blur * 0.57735 + 0.5 : 0.0);
    QImage colored = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // SourceIn uses the blurred alpha as coverage: the result is the key's colour with its own
        // alpha multiplied by the mask's.
        QPainter p(&colored);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(colored.rect(), QColor::fromRgba(key.color));
    }
    // The cache owns the heap copy and may evict it later; at cost 1 each it holds up to 64
    // images. The caller therefore gets a QImage of its own.
    cache.insert(key, new QImage(colored), 1);
    return colored;
}

} // namespace

void paintDecoration(QPainter &painter, const QRectF &rect, const BoxDecoration &decoration)
{
    if (rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The empty check above keeps the upper bound positive, as std::clamp needs. A 10 by 4 box
    // asked for radius 6 gets 2.
    const double radius = std::clamp(decoration.radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    QPainterPath outer;
    outer.addRoundedRect(rect, radius, radius);
    if (decoration.fill.alpha() > 0) {
        painter.fillPath(outer, decoration.fill);
    }
    if (decoration.borderColor && decoration.borderWidth > 0.0 && decoration.borderColor->alpha() > 0) {
        // The outline is the ring between two paths, not a pen stroke, so it stays inside the
        // rectangle. Capping the width at half the shorter side keeps the inner rectangle from
        // turning inside out.
        const double w = std::min(decoration.borderWidth, std::min(rect.width(), rect.height()) / 2.0);
        QPainterPath inner;
        const QRectF innerRect = rect.adjusted(w, w, -w, -w);
        const double innerRadius = std::max(radius - w, 0.0);
        inner.addRoundedRect(innerRect, innerRadius, innerRadius);
        painter.fillPath(outer.subtracted(inner), *decoration.borderColor);
    }
    painter.restore();
}

void paintShadows(QPainter &painter, const QRectF &rect, double radius, const std::vector<BoxShadow> &shadows)
{
    if (rect.isEmpty()) {
        return;
    }
    for (const BoxShadow &shadow : shadows) {
        // Whole pixels let boxes of nearly the same size share an image: widths 100.2 and 100.9
        // both give 101.
        const ShadowKey key{int(std::ceil(rect.width())), int(std::ceil(rect.height())),
                            int(std::lround(std::max(radius, 0.0))),
                            int(std::lround(std::clamp(shadow.blurRadius, 0.0, 64.0))), shadow.color.rgba()};
        // Bounds the image memory: blur 64 means a margin of 128, so a side has at most 4352
        // pixels. Larger boxes get no shadow.
        if (key.width > 4096 || key.height > 4096) {
            continue;
        }
        const QImage image = shadowImage(key);
        const int margin = key.blur * 2;
        // Moving back by the margin puts the shape inside the image, not the image's corner, at
        // the offset box.
        painter.drawImage(rect.topLeft() + shadow.offset - QPointF(margin, margin), image);
    }
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor lerpColor(QColor from, QColor to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Halves round away from zero: 10 to 20 at t = 0.25 is 12.5 and gives 13.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

} // namespace orvento
