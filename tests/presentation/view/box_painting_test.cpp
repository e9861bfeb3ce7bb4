/*
 * Paints boxes into small in-memory images and reads single pixels back, so shadow, fill and
 * outline are judged by where colour lands. Shadows go first and the decoration on top of them.
 * The last test needs no image and checks the colour arithmetic alone.
 */
#include "presentation/view/box_painting.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace orvento {
namespace {

// The box covers columns 20 to 99 and rows 20 to 59 of a white canvas, so a darker pixel can only
// come from a shadow.
QImage paintedBox(const std::vector<BoxShadow> &shadows)
{
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintShadows(painter, QRectF(20, 20, 80, 40), 8, shadows);
    paintDecoration(painter, QRectF(20, 20, 80, 40), BoxDecoration{Qt::white, std::nullopt, 1, 8});
    return image;
}

TEST(BoxPaintingTest, ShadowsDarkenJustAroundTheBoxAndMoreBelowIt)
{
    const std::vector<BoxShadow> shadow = {BoxShadow{withOpacity(Qt::black, 0.35), QPointF(0, 1), 3}};
    const QImage image = paintedBox(shadow);
    // Rows 61 and 18 both lie two pixels outside the box, so without the offset they would be
    // equally dark.
    const int below = qGray(image.pixel(60, 61));
    const int above = qGray(image.pixel(60, 18));
    EXPECT_LT(below, 250);
    EXPECT_LT(below, above);          // shifted one pixel down
    EXPECT_EQ(qGray(image.pixel(60, 75)), 255); // the blur ends
    EXPECT_EQ(qGray(image.pixel(5, 40)), 255);
    EXPECT_EQ(image.pixel(60, 40), 0xFFFFFFFFu); // the box covers its own shadow
    // Painting again from the kept picture gives the same pixels.
    EXPECT_EQ(paintedBox(shadow), image);
    // Without blur the shadow is a sharp copy one pixel lower.
    const QImage sharp = paintedBox({BoxShadow{QColor(Qt::black), QPointF(0, 1), 0}});
    // Moved down by one, the shadow covers rows 21 to 60, and the box leaves just row 60 of it
    // visible.
    EXPECT_EQ(qGray(sharp.pixel(60, 60)), 0);
    EXPECT_EQ(qGray(sharp.pixel(60, 62)), 255);
}

TEST(BoxPaintingTest, DecorationOutlineLiesInsideTheRectangle)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintDecoration(painter, QRectF(10, 10, 20, 20), BoxDecoration{QColor(Qt::blue), QColor(Qt::red), 1, 0});
    painter.end();
    // The rectangle spans pixels 10 to 29 on both axes, so the red line must take row 10 and
    // column 29 while 9 and 30 stay white.
    EXPECT_EQ(image.pixel(15, 10), QColor(Qt::red).rgba());
    EXPECT_EQ(image.pixel(15, 9), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(15, 11), QColor(Qt::blue).rgba());
    EXPECT_EQ(image.pixel(29, 15), QColor(Qt::red).rgba());
    EXPECT_EQ(image.pixel(30, 15), 0xFFFFFFFFu);
}

TEST(BoxPaintingTest, OpacityIsSetNotMultiplied)
{
    EXPECT_EQ(withOpacity(QColor(0x40FF0000), 0.5).alpha(), 128);
    // An opacity above 1 is capped, and so is a blend position: 7 gives the end colour.
    EXPECT_EQ(withOpacity(QColor(Qt::red), 2.0).alpha(), 255);
    EXPECT_EQ(lerpColor(QColor(0, 0, 0), QColor(200, 100, 50), 0.5), QColor(100, 50, 25));
    EXPECT_EQ(lerpColor(QColor(0, 0, 0), QColor(200, 100, 50), 7), QColor(200, 100, 50));
}

} // namespace
} // namespace orvento
