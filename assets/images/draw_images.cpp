// Draws the display's own images into a folder:
//   kavrel_icon.png  the program's icon (lock screen, setup screens)
//   wpf_sun.png      the colour-scheme toggle's sun, on a transparent ground
// Run: orvento_draw_images <folder>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

namespace {

// Paints back to front on a 256-unit square: tile, screen frame, tickets, stand. Later shapes
// cover earlier ones, so the order of the blocks matters.
QImage drawIcon()
{
    const int size = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting; this also leaves the
    // tile's rounded corners transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Blue tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF06417E));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    // A display with three tickets, the first one just arrived (orange head).
    const QRectF screen(40, 56, 176, 120);
    // The pen is centred on the outline, so the 10-unit stroke reaches 5 units to each side: the
    // frame covers x from 35 to 221.
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(screen, 14, 14);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        // Left edges are 58, 108 and 158. The last ticket ends at 198, which leaves the same 18
        // units to the frame's outline on the right as on the left.
        const QRectF ticket(58 + i * 50, 74, 40, 84);
        p.setBrush(Qt::white);
        p.drawRoundedRect(ticket, 6, 6);
        p.setBrush(i == 0 ? QColor(0xFFEC6825) : QColor(0xFF9CC5EA));
        QPainterPath head;
        head.addRoundedRect(QRectF(ticket.left(), ticket.top(), ticket.width(), 18), 6, 6);
        head.addRect(QRectF(ticket.left(), ticket.top() + 9, ticket.width(), 9));
        p.drawPath(head.simplified());
        p.setBrush(QColor(0xFF06417E));
        for (int line = 0; line < 3; ++line) {
            // Each line is 6 units shorter than the one above: 26, 20, then 14 wide, with tops at
            // 102, 118 and 134.
            p.drawRoundedRect(QRectF(ticket.left() + 7, ticket.top() + 28 + line * 16, ticket.width() - 14 - line * 6, 7),
                              3, 3);
        }
    }
    // The stand.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(112, 178, 32, 22), 4, 4);
    p.drawRoundedRect(QRectF(84, 196, 88, 12), 6, 6);
    return image;
}

QImage drawSun()
{
    const int size = 128;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sun(0xFFF7C94A);
    const QPointF center(size / 2.0, size / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(center, 26, 26);
    p.setPen(QPen(sun, 9, Qt::SolidLine, Qt::RoundCap));
    for (int ray = 0; ray < 8; ++ray) {
        const double angle = ray * M_PI / 4.0;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // With round caps of 4.5 the rays span radii 33.5 to 58.5, clear of the disc's 26 and
        // inside the half size of 64.
        p.drawLine(center + direction * 38, center + direction * 54);
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt removes the arguments it recognises from argc and argv, so the count is checked only
    // after this.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: orvento_draw_images <folder>\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The file suffix selects PNG. If the icon cannot be saved, the sun is not drawn at all.
    const bool ok = drawIcon().save(folder + QStringLiteral("/kavrel_icon.png")) &&
                    drawSun().save(folder + QStringLiteral("/wpf_sun.png"));
    if (!ok) {
        std::fputs("could not write the images\n", stderr);
        return 1;
    }
    return 0;
}
