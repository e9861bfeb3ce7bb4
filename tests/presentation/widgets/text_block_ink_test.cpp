/*
 * Paints texts and reads the pixels back to check that the ink fits the size TextBlock measured.
 * The first test stacks its cases in one widget, a fixed row each, and takes a single picture of
 * them all. Painting and checks both build their block through blockOf() and their place through
 * box(), so they measure the same thing. The second test paints straight onto images of differing
 * resolution. inkColumns() gives both tests the left and right ends of the ink.
 */
#include "presentation/view/text_painting.h"

#include "support/screen/screen.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace orvento {
namespace {

using test::Screen;

// One text in a box of a given width: painted in its own row of a widget that
// inherits the theme's body font (with its letter spacing), as every screen's
// widgets do.
struct InkCase {
    QString text;
    TextStyle style;
    // Unbounded means that the box takes the text's own measured width; a finite width is a limit
    // the text is wrapped or cut to.
    double boxWidth = TextBlock::unbounded;
    int maxLines = 1;
    bool wrap = false;
};

// The half pixel makes the text start between two pixel columns, so rounding at the edges is
// tested too.
constexpr double rowLeft = 20.5;
constexpr int rowHeight = 90;

class InkRows : public QWidget {
public:
    explicit InkRows(std::vector<InkCase> cases) : cases_(std::move(cases)) {}

    QRectF box(std::size_t i) const
    {
        const InkCase &c = cases_[i];
        const TextBlock block = blockOf(c);
        const double w = std::isfinite(c.boxWidth) ? c.boxWidth : block.size().width();
        // Each row leaves 4 px free above and below: row 2 spans y 184 to 266 inside its band of
        // 180 to 270.
        return QRectF(rowLeft, double(i) * rowHeight + 4, w, rowHeight - 8);
    }
    TextBlock blockOf(const InkCase &c) const
    {
        return TextBlock(c.text, c.style.withColor(Qt::black), c.boxWidth, c.maxLines, c.wrap);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Qt::white);
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            blockOf(cases_[i]).paint(painter, box(i));
        }
    }

private:
    std::vector<InkCase> cases_;
};

// The columns of the row band that hold ink (any pixel darker than the paper).
std::pair<int, int> inkColumns(const QImage &image, int top, int bottom)
{
    // With no ink the result is {width, -1}, so last < first tells the caller that the band is
    // blank.
    int first = image.width();
    int last = -1;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // White paper is 255; pixels from 235 up are too faint to count as ink.
            if (qGray(image.pixel(x, y)) < 235) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST(TextBlockTest, PaintedInkStaysWithinTheMeasuredWidth)
{
    const TextStyle body = TextStyle().withSize(14);
    const TextStyle barLabel =
        TextStyle().withFamilies({QStringLiteral("Segoe UI"), QStringLiteral("NotoSans")}).withSize(12).withWeight(600).withHeight(1.1);
    const QString note = QStringLiteral("Kasseninstallationen im gleichen Netz werden über ihre Kennung unterschieden.");
    const QString wide = QString(40, u'W');
    const std::vector<InkCase> cases = {
        {QStringLiteral("Dunkles Farbschema"), barLabel},
        {QStringLiteral("Menü-bestellungen"), barLabel},
        {QStringLiteral("Menü-\nbestellungen"), barLabel, TextBlock::unbounded, 2},
        {QStringLiteral("Dunkles Farbschema"), body.withSize(13).withWeight(700)},
        {note, body, 260, 3, true},
        {note, body.withSize(12), 180, 0, true},
        {wide, body.withWeight(700), 200},
        {wide, barLabel, 150, 2},
        {QStringLiteral("MENÜARTIKEL · OFFEN / ABGERUFEN"), body.withSize(12).withWeight(700).withLetterSpacing(0.9)},
        {QStringLiteral("Bon ohne Ausdruck fertigstellen"), body.withSize(20).withItalic(true), 240},
        {QStringLiteral("Ø Zeit Menüartikel: 12:05"), body.withSize(13)},
    };
    Screen screen(new InkRows(cases), QSize(700, int(cases.size()) * rowHeight));
    auto *rows = static_cast<InkRows *>(screen.content());
    const QImage image = screen.grab(QStringLiteral("text_block_ink"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const InkCase &c = cases[i];
        const TextBlock block = rows->blockOf(c);
        const QRectF box = rows->box(i);
        // The tiny tolerance absorbs floating-point rounding.
        ASSERT_LE(block.size().width(), box.width() + 1e-9) << i;
        const auto [first, last] = inkColumns(image, int(box.top()), int(box.bottom()));
        ASSERT_GE(last, first) << "no ink for case " << i;
        // Anti-aliasing may touch the pixel the measured end falls in, and
        // the one after it; nothing beyond.
        EXPECT_LE(last, int(std::floor(box.left() + block.size().width())) + 1)
            << "case " << i << " \"" << c.text.toStdString() << "\" measured " << block.size().width();
        EXPECT_GE(first, int(std::floor(box.left())) - 1) << i;
        // The texts given a width but no wrapping are too long for it in this list, so their
        // blocks must report the cut.
        if (std::isfinite(c.boxWidth) && !c.wrap) {
            EXPECT_TRUE(block.truncated()) << i;
        }
    }
}

TEST(TextBlockTest, PaintsAtTheMeasuredSizeOnADeviceOfAnotherResolution)
{
    const TextStyle style = TextStyle().withSize(14).withColor(Qt::black);
    const QString text = QStringLiteral("Dunkles Farbschema");
    const TextBlock block(text, style);
    for (const double dpi : {72.0, 144.0, 192.0}) {
        QImage image(400, 60, QImage::Format_ARGB32);
        // Qt wants dots per metre, and an inch is 0.0254 m: 72 dpi becomes 2835.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        image.fill(Qt::white);
        QPainter painter(&image);
        block.paint(painter, QRectF(10, 10, 380, 40));
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        const auto [first, last] = inkColumns(image, 0, 60);
        // The ink starts after the first glyph's bearing and ends by the
        // measured advance.
        const int ink = last - first + 1;
        // The block is measured once for all resolutions, so the ink must not grow with the dpi.
        EXPECT_LE(ink, block.size().width() + 1.0) << dpi << " dpi";
        EXPECT_GE(ink, block.size().width() - 4.0) << dpi << " dpi";
    }
}

} // namespace
} // namespace orvento
