/*
 * Breaks plain text into lines, stores each with its width, and paints them at a place given by an
 * alignment. The TextBlock constructor does the breaking, cutting and measuring; paint() only
 * reads the stored result, so a block can be painted repeatedly. The free functions build
 * short-lived blocks that differ in width, line limit and wrapping. Lines are measured without a
 * paint device, so painting first adapts the font to the device's DPI to keep the measured widths
 * true.
 */
#include "presentation/view/text_painting.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// A width the layout engine can take: unbounded or absurd widths become a
// very wide line.
double usableWidth(double width)
{
    // Catches TextBlock::unbounded, which is infinity, as well as NaN. Negative widths end up as 0
    // below.
    if (!std::isfinite(width) || width > 1.0e6) {
        return 1.0e6;
    }
    return std::max(width, 0.0);
}

// A line wider than its box gets a negative offset: right-aligned, 120 in a box of 100 starts at
// -20 and runs out on the left. Without a right or centre flag it starts at the left edge.
double horizontalOffset(Qt::Alignment alignment, double boxWidth, double lineWidth)
{
    if (alignment & Qt::AlignRight) {
        return boxWidth - lineWidth;
    }
    if (alignment & Qt::AlignHCenter) {
        return (boxWidth - lineWidth) / 2.0;
    }
    return 0.0;
}

double verticalOffset(Qt::Alignment alignment, double boxHeight, double blockHeight)
{
    if (alignment & Qt::AlignBottom) {
        return boxHeight - blockHeight;
    }
    if (alignment & Qt::AlignVCenter) {
        return (boxHeight - blockHeight) / 2.0;
    }
    return 0.0;
}

// The text of a line as it is drawn: a soft hyphen where the line was broken
// shows as "-", the others not at all.
QString visibleText(QString text, bool brokenAfter)
{
    // Must be read before the removal, which takes the trailing soft hyphen away too.
    const bool hyphen = brokenAfter && text.endsWith(QChar(0x00AD));
    text.remove(QChar(0x00AD));
    if (hyphen) {
        text += u'-';
    }
    return text;
}

// The style's font with every property its own: a painter given it takes
// nothing from the font of the widget it paints on (a widget's letter spacing
// would otherwise widen every painted line past its measured width).
QFont ownFont(const TextStyle &style)
{
    QFont font = style.font();
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

// The DPI the lines are measured at: the one a font without a paint device
// takes.
double measuringDpi() { return QFontMetricsF(QFont()).fontDpi(); }

// The font to paint with on a device: the measured font, its point size
// adjusted where the device's DPI differs, so that it draws at the measured
// pixel size.
QFont deviceFont(const QFont &font, const QPaintDevice *device)
{
    if (!device) {
        return font;
    }
    const double dpi = device->logicalDpiY();
    const double measured = measuringDpi();
    if (!(dpi > 0.0) || !(measured > 0.0) || std::abs(dpi - measured) < 0.01) {
        return font;
    }
    QFont adjusted = font;
    // 10.5 pt measured at 96 DPI becomes 5.25 pt at 192 DPI, 14 pixels in both cases. This relies
    // on a font sized in points, as TextStyle::font() makes it; pointSizeF() is -1 for one sized
    // in pixels.
    adjusted.setPointSizeF(font.pointSizeF() * measured / dpi);
    adjusted.setResolveMask(QFont::AllPropertiesResolved);
    return adjusted;
}

} // namespace

// Splits the text at "\n", lets QTextLayout find the breaks in each paragraph, then turns the
// ranges into finished lines until the limit or a cut. An empty text still gives one empty line,
// so its size has width 0 and the height of one line.
TextBlock::TextBlock(const QString &text, const TextStyle &style, double maxWidth, int maxLines, bool wrap)
    : style_(style), font_(ownFont(style))
{
    const QFontMetricsF metrics(font_);
    const double natural = metrics.ascent() + metrics.descent();
    if (style.height()) {
        lineHeight_ = style.pixelSize() * *style.height();
        // The difference between line height and natural height is shared above and below in the
        // ratio of ascent to descent. With ascent 15, descent 5 and line height 24, the 4 extra
        // pixels put 3 above, so the baseline is at 18. A smaller line height pulls the baseline
        // up the same way.
        baseline_ = metrics.ascent() + (lineHeight_ - natural) * (metrics.ascent() / std::max(natural, 1.0));
    } else {
        lineHeight_ = natural;
        baseline_ = metrics.ascent();
    }
    const double width = usableWidth(maxWidth);
    const QStringList paragraphs = text.split(u'\n');
    const int limit = maxLines > 0 ? maxLines : std::numeric_limits<int>::max();

    // Once a line has been cut no later paragraph is laid out, so the cut line stays the last one.
    for (qsizetype p = 0; p < paragraphs.size() && !truncated_; ++p) {
        const QString &paragraph = paragraphs[p];
        const bool moreParagraphs = p + 1 < paragraphs.size();
        QTextLayout layout(paragraph, font_);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // Collected before any line is made, because cutting needs to know whether another line
        // follows in the paragraph.
        std::vector<std::pair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        if (ranges.empty()) {
            ranges.emplace_back(0, 0);
        }
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            const bool lastAllowed = int(lines_.size()) + 1 == limit;
            const bool moreHere = r + 1 < ranges.size();
            if (lastAllowed && (moreHere || moreParagraphs)) {
                // The last line that may be shown, with text after it.
                QString rest = paragraph.mid(ranges[r].first);
                rest.remove(QChar(0x00AD));
                QString shown;
                // The paragraph fits but others follow, so "…" is added to show that: "ab\ncd"
                // with a limit of 1 gives "ab…".
                if (!moreHere && metrics.horizontalAdvance(rest + ellipsis) <= width) {
                    shown = rest + ellipsis;
                } else {
                    // With more lines here, the rest runs on to the paragraph's end and is
                    // normally too wide, so elidedText cuts it itself. Otherwise room for the "…"
                    // is kept free.
                    shown = moreHere ? metrics.elidedText(rest, Qt::ElideRight, width)
                                     : metrics.elidedText(rest, Qt::ElideRight,
                                                          width - metrics.horizontalAdvance(ellipsis));
                    // elidedText returns a text that fits unchanged, without "…", though text is
                    // still left out after it.
                    if (!shown.endsWith(ellipsis)) {
                        shown += ellipsis;
                    }
                }
                lines_.push_back({shown, metrics.horizontalAdvance(shown)});
                truncated_ = true;
                break;
            }
            QString lineText = paragraph.mid(ranges[r].first, ranges[r].second);
            // Trailing blanks where a line wraps take no room.
            const bool broken = moreHere;
            lineText = visibleText(lineText, broken);
            if (broken) {
                // Kept blanks would widen the block and shift centred or right-aligned lines.
                // Blanks at a paragraph's own end stay.
                while (lineText.endsWith(u' ')) {
                    lineText.chop(1);
                }
            }
            double advance = metrics.horizontalAdvance(lineText);
            if (!wrap && advance > width) {
                // Not wrapped and too wide: cut with "…".
                lineText = metrics.elidedText(lineText, Qt::ElideRight, width);
                advance = metrics.horizontalAdvance(lineText);
                truncated_ = true;
            }
            lines_.push_back({lineText, advance});
        }
    }
    double widest = 0.0;
    for (const Line &line : lines_) {
        widest = std::max(widest, line.width);
    }
    size_ = QSizeF(widest, lineHeight_ * double(lines_.size()));
}

// Places the whole block by its total height, then each line by its own width. Nothing is clipped:
// a block taller than the rectangle runs past it. The save and restore pair gives the caller its
// font and pen back.
void TextBlock::paint(QPainter &painter, const QRectF &rect, Qt::Alignment alignment) const
{
    painter.save();
    painter.setFont(deviceFont(font_, painter.device()));
    painter.setPen(style_.color());
    double y = rect.top() + verticalOffset(alignment, rect.height(), size_.height());
    // Taken from the measured font, not the device font, since the stored widths and baseline are
    // in its units.
    const QFontMetricsF metrics(font_);
    for (const Line &line : lines_) {
        const double x = rect.left() + horizontalOffset(alignment, rect.width(), line.width);
        const double baseline = y + baseline_;
        painter.drawText(QPointF(x, baseline), line.text);
        if (const auto &strike = style_.strikeThrough(); strike && line.width > 0.0) {
            const double thickness = std::max(strike->thickness, 0.0);
            // Half the x-height above the baseline: with baseline 20, x-height 8 and thickness 2
            // the line covers 15 to 17.
            const double middle = baseline - metrics.xHeight() / 2.0;
            painter.fillRect(QRectF(x, middle - thickness / 2.0, line.width, thickness), strike->color);
        }
        y += lineHeight_;
    }
    painter.restore();
}

QSizeF measureLine(const QString &text, const TextStyle &style)
{
    // With a limit of one line, a text holding "\n" is measured as its first line plus "…", the
    // same as paintLine() shows when there is room.
    return TextBlock(text, style, TextBlock::unbounded, 1, false).size();
}

void paintLine(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style,
               Qt::Alignment alignment)
{
    TextBlock(text, style, rect.width(), 1, false).paint(painter, rect, alignment);
}

void paintLines(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style, int maxLines,
                Qt::Alignment alignment)
{
    TextBlock(text, style, rect.width(), maxLines, true).paint(painter, rect, alignment);
}

// Takes the smaller of the two ratios so that both sides fit: 200 by 40 in a box of 100 by 30
// gives 0.5 and 0.75, so 0.5. A side of size 0 is skipped, which avoids dividing by it.
double fitScale(const QString &text, const TextStyle &style, const QSizeF &box)
{
    const QSizeF natural = TextBlock(text, style, TextBlock::unbounded, 0, false).size();
    double scale = 1.0;
    if (natural.width() > box.width() && natural.width() > 0.0) {
        scale = std::min(scale, std::max(box.width(), 0.0) / natural.width());
    }
    if (natural.height() > box.height() && natural.height() > 0.0) {
        scale = std::min(scale, std::max(box.height(), 0.0) / natural.height());
    }
    return scale;
}

void paintFitted(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style,
                 Qt::Alignment alignment)
{
    // Must be laid out with the same arguments as in fitScale(), or the scale would belong to
    // another size.
    const TextBlock block(text, style, TextBlock::unbounded, 0, false);
    const double scale = fitScale(text, style, rect.size());
    // A box without width or height gives 0; there is nothing to draw, and a painter scaled by 0
    // has no invertible transform.
    if (scale <= 0.0) {
        return;
    }
    const QSizeF shown = block.size() * scale;
    const double x = rect.left() + horizontalOffset(alignment, rect.width(), shown.width());
    const double y = rect.top() + verticalOffset(alignment, rect.height(), shown.height());
    painter.save();
    // Moved before scaling, as x and y are in unscaled coordinates; the other order would shrink
    // them too.
    painter.translate(x, y);
    painter.scale(scale, scale);
    // The rectangle is the block's own size, so the horizontal part now only aligns shorter lines
    // against the widest one.
    block.paint(painter, QRectF(QPointF(0, 0), block.size()), alignment & Qt::AlignHorizontal_Mask);
    painter.restore();
}

double widestLineWidth(const QString &text, const TextStyle &style)
{
    return std::ceil(TextBlock(text, style, TextBlock::unbounded, 0, false).size().width());
}

QString oneLine(QString text)
{
    // Replaced first, otherwise the loop would turn each CR LF pair into two blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar breakChar : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x0085),
                                  QChar(0x000B), QChar(0x000C)}) {
        text.replace(breakChar, QLatin1Char(' '));
    }
    return text;
}

} // namespace orvento
