#pragma once

#include "presentation/view/text_style.h"

#include <QPainter>
#include <QRectF>
#include <QString>

#include <limits>
#include <vector>

namespace orvento {

// A piece of plain text laid out in one style: wrapped to a width (or not),
// cut to at most some lines, the last shown line ending in "…" when text was
// cut. Server text goes through here as it stands; nothing is read as markup.
class TextBlock {
public:
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    // maxLines 0 or less: no limit. wrap false: lines break only at "\n".
    TextBlock(const QString &text, const TextStyle &style, double maxWidth = unbounded, int maxLines = 0,
              bool wrap = true);

    // Width of the widest shown line and the height of the shown lines.
    QSizeF size() const { return size_; }
    int lineCount() const { return int(lines_.size()); }
    // Whether text was left out (and the last line ends in "…").
    bool truncated() const { return truncated_; }
    double lineHeight() const { return lineHeight_; }

    // Paints the lines from the top of the rectangle, each aligned within its
    // width by the horizontal part of the alignment; the vertical part places
    // the block in the rectangle. The pen is the style's colour.
    void paint(QPainter &painter, const QRectF &rect, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) const;

private:
    struct Line {
        QString text;
        double width = 0.0;
    };

    TextStyle style_;
    QFont font_;
    std::vector<Line> lines_;
    QSizeF size_;
    double lineHeight_ = 0.0;
    double baseline_ = 0.0; // from the top of a line
    bool truncated_ = false;
};

// One line, no wrapping: its natural size.
QSizeF measureLine(const QString &text, const TextStyle &style);
// One line cut with "…" to the rectangle's width.
void paintLine(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style,
               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// At most maxLines lines wrapped to the rectangle's width, the last one cut with "…".
void paintLines(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style, int maxLines,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// The factor (at most 1) by which text of its natural size, unwrapped, must
// shrink to fit the box; never grows.
double fitScale(const QString &text, const TextStyle &style, const QSizeF &box);
// The text at its natural size, scaled down to fit the rectangle and placed by the alignment.
void paintFitted(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style,
                 Qt::Alignment alignment = Qt::AlignCenter);

// Server text on one line: every line break (CR LF, LF, CR, the Unicode line
// and paragraph separators, NEL, VT, FF) becomes a blank.
QString oneLine(QString text);

// The width of the widest line (lines broken only at "\n"), rounded up to a
// whole pixel.
double widestLineWidth(const QString &text, const TextStyle &style);

} // namespace orvento
