/*
 * Works out where the parts of a bon card go and how tall it gets, by measuring texts and adding
 * up sizes. layoutBonCardChrome stacks the header block and the details band from the top and
 * hands over bodyTop; measureBonCard adds the body, which is a production panel or the line list.
 * The line list sums bonCardEntryHeight over its entries, which comes down to lineTileHeight and
 * variantHeadHeight. BonCardHeightCache sits in front and repeats this when the BonCardHeightKey
 * differs. Several numbers mirror how the widgets lay themselves out, so a change on one side
 * needs the same change on the other.
 */
#include "presentation/view/bon_card_layout.h"

#include "presentation/view/text_painting.h"

#include <algorithm>
#include <cmath>

namespace orvento {

// Asks heightAt at the full width and, if the result is too tall, again at the reduced width. For
// a width of 300 and a viewport of 400, a height of 500 gives a gutter of 12 and a new height at
// 288. The gutter stays even if the second height would fit.
GutterLayout layoutGutter(double width, double viewportHeight, const std::function<double(double)> &heightAt)
{
    GutterLayout g;
    g.childWidth = std::max(width, 0.0);
    g.childHeight = heightAt(g.childWidth);
    if (g.childHeight > viewportHeight) {
        // Below 12 of width the gutter takes just what there is, which keeps childWidth from going
        // negative.
        g.gutter = std::min(GutterLayout::strip, g.childWidth);
        g.childWidth -= g.gutter;
        g.childHeight = heightAt(g.childWidth);
    }
    return g;
}

// Places pieces from left to right at y 0; closeRow then moves the finished row, because its width
// and height are known only at its end. With width 100, gap 8 and pieces 40, 40 and 30 wide, the
// first two start at 0 and 48; the third would end at 126, so it opens a new row. Centred, the
// first row is 88 wide and shifts by 6.
FlowLayout layoutFlow(const std::vector<QSizeF> &sizes, double width, double gap, double runGap, bool centred)
{
    FlowLayout f;
    f.rects.resize(sizes.size());
    std::size_t rowStart = 0;
    double x = 0.0;
    double y = 0.0;
    double rowHeight = 0.0;
    const auto closeRow = [&](std::size_t end) {
        if (end == rowStart) {
            return;
        }
        // x already stands one gap past the last piece, so that gap comes off before centring.
        const double rowWidth = x - gap;
        const double shift = centred ? std::max(0.0, (width - rowWidth) / 2.0) : 0.0;
        for (std::size_t i = rowStart; i < end; ++i) {
            QRectF &r = f.rects[i];
            r.moveLeft(r.left() + shift);
            r.moveTop(y + (centred ? (rowHeight - r.height()) / 2.0 : 0.0));
        }
        y += rowHeight + runGap;
        rowStart = end;
        x = 0.0;
        rowHeight = 0.0;
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double w = std::min(sizes[i].width(), width);
        // The 0.01 absorbs rounding in the sums, so a row that fits exactly does not break.
        if (i > rowStart && x + w > width + 0.01) {
            closeRow(i);
        }
        f.rects[i] = QRectF(x, 0, w, sizes[i].height());
        x += w + gap;
        rowHeight = std::max(rowHeight, sizes[i].height());
    }
    // Inside the loop a row closes when the next piece overflows, so the last row is still open
    // here.
    closeRow(sizes.size());
    // The last row added a runGap below itself, which is taken off again. Without pieces y is 0,
    // and the check avoids a height of -runGap.
    f.height = sizes.empty() ? 0.0 : y - runGap;
    return f;
}

namespace bonCardStyles {
TextStyle title(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(26).withWeight(700).withHeight(1.0).withColor(
        theme.colors().headerForeground());
}
TextStyle createdLabel(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(14).withWeight(500).withColor(
        withOpacity(theme.colors().headerForeground(), 0.9));
}
TextStyle age(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(17).withWeight(700).withColor(
        theme.colors().headerForeground());
}
TextStyle number(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(12.5).withWeight(600).withColor(
        theme.colors().headerForeground());
}
TextStyle vip() { return TextStyle().withSize(10).withWeight(700).withColor(QColor(0xFF4A3800)); }
TextStyle empty(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(12).withColor(theme.colors().muted());
}
QSizeF vipSize()
{
    const QSizeF s = measureLine(QStringLiteral("VIP"), vip());
    return QSizeF(std::ceil(s.width()) + 8, std::ceil(s.height()) + 2);
}
// The gap of 4 goes before each mark but the first: deferred and archiv together give 22 + 4 + 22
// = 48 wide and 22 high.
QSizeF marksSize(const BonCardHeader &h)
{
    double w = 0.0;
    double hgt = 0.0;
    int n = 0;
    const auto add = [&](QSizeF s) {
        w += (n++ > 0 ? 4.0 : 0.0) + s.width();
        hgt = std::max(hgt, s.height());
    };
    if (h.deferred) {
        add(QSizeF(22, 22));
    }
    if (h.archiv) {
        add(QSizeF(22, 22));
    }
    if (h.vip) {
        add(vipSize());
    }
    return QSizeF(w, hgt);
}
// With a time, the two texts stack 2 apart and the wider one sets the width. The header's badge
// passes no time; a tile's badge passes the one it has.
QSizeF callBadgeSize(const std::optional<QString> &timeText)
{
    // As CourseCallBadge measures itself.
    const TextStyle style = TextStyle().withSize(11).withWeight(700).withHeight(1.0);
    const QSizeF title = measureLine(QStringLiteral("Abruf"), style);
    double w = title.width();
    double h = title.height();
    if (timeText) {
        const QSizeF time = measureLine(*timeText, style);
        w = std::max(w, time.width());
        h += 2.0 + time.height();
    }
    return QSizeF(std::ceil(w) + 8.0, std::ceil(h) + 6.0);
}
} // namespace bonCardStyles

// Works downwards with y as the running edge, and within a row from both ends inwards, so the
// middle is left for the text. bandRects match bandPieces by index, and detailRects match the
// content's details in the same way.
BonCardChromeLayout layoutBonCardChrome(const BonCardModel &model, double width, const OrventoTheme &theme)
{
    using L = BonCardChromeLayout;
    const BonCardHeader &h = model.header();
    L l;
    const double left = L::padding;
    const double right = width - L::padding;

    // The button row.
    double y = L::topPadding;
    double x = left;
    double end = right;
    if (h.completeWithoutPrintButton) {
        l.completeWithoutPrint = QRectF(x, y, L::ringSize, L::ringSize);
        x += L::ringSize + 8;
    }
    end -= L::ringSize;
    l.complete = QRectF(end, y, L::ringSize, L::ringSize);
    end -= 4;
    if (h.bonMenuButton) {
        end -= L::menuSize;
        l.bonMenu = QRectF(end, y + (L::ringSize - L::menuSize) / 2.0, L::menuSize, L::menuSize);
        end -= 8;
    }
    // At width 300 with a menu button and no button on the left, end arrives at 202 and x is 10,
    // so 192 are free. With marks the chip may take 144 of them.
    const double free = std::max(0.0, end - x);
    const double chipShare = h.hasMarks() ? free * 3.0 / 4.0 : free;
    const TextStyle titleStyle = bonCardStyles::title(theme);
    const QSizeF titleSize = measureLine(h.title, titleStyle);
    const double chipInner = std::max(0.0, chipShare - 24.0);
    // The title shrinks to fit: 120 inside the chip for a title 150 wide gives a scale of 0.8. An
    // empty title skips the division.
    l.titleScale = titleSize.width() > 0 ? std::min(1.0, chipInner / titleSize.width()) : 1.0;
    const double chipWidth = std::min(chipShare, std::ceil(titleSize.width() * l.titleScale) + 24.0);
    l.titleChip = QRectF(x, y + (L::ringSize - L::chipHeight) / 2.0, chipWidth, L::chipHeight);
    if (h.hasMarks()) {
        const QSizeF marks = bonCardStyles::marksSize(h);
        // Counted from the chip's share, not its actual width, so the marks' scale does not depend
        // on the title: 192 - 144 - 6 = 42 scales marks 48 wide to 0.875. Their position does
        // follow the actual chip.
        const double space = std::max(0.0, free - chipShare - 6.0);
        l.marksScale = marks.width() > 0 ? std::min(1.0, space / marks.width()) : 1.0;
        const QSizeF shown = marks * l.marksScale;
        l.marks = QRectF(x + chipWidth + 6.0, y + (L::ringSize - shown.height()) / 2.0, shown.width(),
                         shown.height());
    }
    y += L::ringSize + L::rowGap;

    // The time row.
    const QSizeF created = measureLine(h.createdLabel, bonCardStyles::createdLabel(theme));
    const QSizeF age = measureLine(model.age, bonCardStyles::age(theme));
    const double timeHeight = std::ceil(std::max({created.height(), age.height(), 14.0}));
    l.createdLabel = QRectF(left, y + (timeHeight - created.height()) / 2.0, std::ceil(created.width()),
                            created.height());
    // The rule divides the creation time from the age; without them (a bon
    // without a creation time) it stands beside nothing and is left out.
    const bool divided = !h.createdLabel.isEmpty() && !model.age.isEmpty();
    // Computed even when it is not shown, because the age is placed from its right edge.
    const QRectF rule(l.createdLabel.right() + 8, y + (timeHeight - 14) / 2.0, 1, 14);
    if (divided) {
        l.rule = rule;
    }
    l.age = QRectF(rule.right() + 8, y + (timeHeight - age.height()) / 2.0,
                   std::max(0.0, std::min(std::ceil(age.width()), right - rule.right() - 8)), age.height());
    y += timeHeight + L::rowGap;

    // The number row.
    const TextStyle numberStyle = bonCardStyles::number(theme);
    const QSizeF number = measureLine(h.numberText, numberStyle);
    double rowHeight = number.height();
    QSizeF badge;
    if (h.courseCallBadge) {
        badge = bonCardStyles::callBadgeSize(std::nullopt);
        rowHeight = std::max(rowHeight, badge.height());
    }
    if (h.drink) {
        rowHeight = std::max(rowHeight, 24.0);
    }
    rowHeight = std::ceil(rowHeight);
    // rowEnd moves left past the badge and then the drink box; the operator text gets what remains
    // between it and the number.
    double rowEnd = right;
    if (h.courseCallBadge) {
        l.callBadge = QRectF(rowEnd - badge.width(), y + (rowHeight - badge.height()) / 2.0, badge.width(),
                             badge.height());
        rowEnd = l.callBadge.left() - 8;
    }
    if (h.drink) {
        l.drink = QRectF(rowEnd - 30, y + (rowHeight - 24) / 2.0, 30, 24);
        rowEnd = l.drink.left() - 8;
    }
    l.number = QRectF(left, y + (rowHeight - number.height()) / 2.0, std::ceil(number.width()), number.height());
    if (h.operatorText) {
        const double from = l.number.right() + 8;
        l.operatorText = QRectF(from, l.number.top(), std::max(0.0, rowEnd - from), number.height());
    }
    y += rowHeight;

    // The band.
    if (model.band) {
        const BandShown &b = *model.band;
        const TextStyle base = TextStyle().withFamilies({theme.fontFamily()}).withWeight(700).withColor(b.foreground);
        const QString dot = QStringLiteral(" · ");
        l.bandPieces.push_back({model.content->band->label, base.withSize(12), {}});
        l.bandPieces.push_back({dot, base.withSize(16), {}});
        l.bandPieces.push_back({b.timeText, base.withSize(18), {}});
        if (b.remaining) {
            l.bandPieces.push_back({dot, base.withSize(16), {}});
            l.bandPieces.push_back({*b.remaining, base.withSize(18), {}});
        }
        std::vector<QSizeF> sizes;
        for (FlowPiece &p : l.bandPieces) {
            const QSizeF s = measureLine(p.text, p.style);
            p.size = QSizeF(std::ceil(s.width()), s.height());
            sizes.push_back(p.size);
        }
        // The 22 is 11 on both sides, and the 8 added to the height below is 4 above and below;
        // the translation of the rects relies on both. The dots bring their own spaces, so the
        // flow adds no gap.
        const double inner = std::max(0.0, right - left - 22.0);
        const FlowLayout flow = layoutFlow(sizes, inner, 0.0, 0.0, true);
        y += L::bandGap;
        const double bandHeight = std::ceil(flow.height) + 8.0;
        l.band = QRectF(left, y, std::max(0.0, right - left), bandHeight);
        for (const QRectF &r : flow.rects) {
            l.bandRects.push_back(r.translated(left + 11.0, y + 4.0));
        }
        y += bandHeight;
    }
    y += L::bottomPadding;
    // Rounded up so that the details band and the body start on a whole pixel.
    l.header = QRectF(0, 0, width, std::ceil(y));
    y = l.header.bottom();

    // The details band.
    const auto &details = model.content->details;
    if (!details.empty()) {
        std::vector<QSizeF> sizes;
        const double inner = std::max(0.0, width - 2 * L::detailsHPad);
        for (const DetailsItem &item : details) {
            const QSizeF s = measureLine(item.text, item.style);
            const double pad = item.chip ? 6.0 : 0.0;
            sizes.emplace_back(std::min(inner, std::ceil(s.width()) + 2 * pad), std::ceil(s.height()) + (item.chip ? 4.0 : 0.0));
        }
        const FlowLayout flow = layoutFlow(sizes, inner, 8.0, 2.0, false);
        const double height = std::ceil(flow.height) + 2 * L::detailsVPad + 1.0; // the bottom line
        l.details = QRectF(0, y, width, height);
        for (const QRectF &r : flow.rects) {
            l.detailRects.push_back(r.translated(L::detailsHPad, y + L::detailsVPad));
        }
        y += height;
    }
    l.bodyTop = y;
    return l;
}

// Narrows the space for the description from both sides by what stands beside it, measures the
// description in the rest, and returns the tallest of the row minimum, the controls and the text
// column. An element that takes width in the tile has to take it here too, or the text wraps
// differently and the height is off.
int lineTileHeight(const LineTileModel &m, int widthPx, const OrventoTheme &theme)
{
    // As BonLineTile lays itself out.
    const double width = widthPx;
    const double rowMin = m.rowHeight;
    double left = 2.0 + m.indent;
    double right = width - 2.0;
    double height = rowMin;
    const double gap = 4.0;
    if (m.badge) {
        const double h = std::max(theme.lineHeight() - 4.0, 1.5 * m.badge->fontSize + 2.0) + 2.0;
        height = std::max(height, h);
        left += 42.0 + gap;
    } else if (m.plainQuantity) {
        left += LineTileModel::plainQuantityWidth + gap;
    }
    if (m.collapseButton) {
        height = std::max(height, std::max(rowMin - 4.0, m.collapseButton->minHeight));
        left += m.collapseButton->width + gap;
    }
    if (m.completeButton) {
        right -= m.completeButton->slotWidth + gap;
        height = std::max(height, m.completeButton->size);
    }
    if (m.comboButton) {
        right -= m.comboButton->width + gap;
    } else if (m.comboSlot) {
        // The empty slot takes its width without the gap that the button adds.
        right -= LineTileModel::comboSlotWidth;
    }
    if (m.preparationMarker) {
        right -= m.preparationMarker->width + gap;
    }
    if (m.price) {
        right -= std::ceil(measureLine(*m.price, m.priceStyle).width()) + gap;
    }
    double textWidth = std::max(0.0, right - left);
    if (m.infoButton) {
        textWidth -= LineTileModel::infoButtonSize + gap;
    }
    QSizeF call;
    if (m.callBadge) {
        call = bonCardStyles::callBadgeSize(m.callBadge->timeText);
        textWidth -= call.width() + gap;
    }
    textWidth = std::max(0.0, textWidth);
    double completion = 0.0;
    if (m.completionBadge) {
        const TextStyle style =
            TextStyle().withFamilies({theme.fontFamily()}).withSize(14).withWeight(700);
        completion = std::ceil(std::max(measureLine(*m.completionBadge, style).height() + 4.0, 0.0));
    }
    double textHeight = 0.0;
    if (m.descriptionFitted) {
        // Fitted text is measured unbounded and then scaled as a whole: a block of 200 × 40 in a
        // width of 150 gives 0.75 and a height of 30. The floor of 1.0 keeps an empty block from
        // dividing by zero.
        const TextBlock block(m.description, m.textStyle, TextBlock::unbounded, 2, false);
        const double scale = std::min(1.0, textWidth / std::max(block.size().width(), 1.0));
        textHeight = block.size().height() * scale;
    } else {
        textHeight = TextBlock(m.description, m.textStyle, textWidth).size().height();
    }
    const double rowRow = std::max({textHeight, call.height(), m.infoButton ? 18.0 : 0.0});
    const double column = rowRow + (m.completionBadge ? 2.0 + completion : 0.0);
    height = std::max(height, column + 8.0);
    return int(std::ceil(height));
}

// At a width of 200, with a quantity 24 wide and a price 40 wide, the description gets 180 - 32 -
// 48 = 100. The tallest of the texts plus 10 is the height.
int variantHeadHeight(const VariantBoxHead &head, int width)
{
    // The 4-pixel edge, insets of 8 × 5, quantity, 8, description, price.
    double inner = width - 4.0 - 16.0;
    const QSizeF qty = measureLine(head.quantity, head.quantityStyle);
    inner -= std::ceil(qty.width()) + 8.0;
    double price = 0.0;
    if (head.price) {
        const QSizeF p = measureLine(*head.price, head.priceStyle);
        inner -= std::ceil(p.width()) + 8.0;
        price = p.height();
    }
    const TextBlock desc(head.description, head.descriptionStyle, std::max(0.0, inner));
    return int(std::ceil(std::max({qty.height(), desc.size().height(), price}) + 10.0));
}

// Calls itself for the children of a frame with 6 less width. A frame's own share of the height is
// just the 2 that part it from a frame directly before it.
int bonCardEntryHeight(const BonCardEntry &e, int width, const OrventoTheme &theme)
{
    switch (e.kind) {
    case BonCardEntry::Kind::tile:
        return lineTileHeight(e.tile.model, width, theme);
    case BonCardEntry::Kind::frame: {
        // As CourseCallFrame stacks its children.
        const int inner = std::max(0, width - 6);
        int h = e.followsFrame ? 2 : 0;
        for (const BonCardEntry &c : e.children) {
            h += bonCardEntryHeight(c, inner, theme);
        }
        return h;
    }
    case BonCardEntry::Kind::variants: {
        const int inner = std::max(0, width - 2);
        // A head of 30 and two variants with one tile of 40 each give 4 + 30 + 40 + 1 + 40 + 4 =
        // 119.
        int h = 3 + 1 + variantHeadHeight(e.head, inner);
        for (std::size_t k = 0; k < e.variants.size(); ++k) {
            h += k > 0 ? 1 : 0; // the divider before every variant but the first
            for (const BonCardTile &t : e.variants[k]) {
                h += lineTileHeight(t.model, inner, theme);
            }
        }
        return h + 1 + 3;
    }
    }
    return 0;
}

int bonCardLinesHeight(const BonCardModel &model, int width, const OrventoTheme &theme)
{
    if (model.entries.empty()) {
        const QSizeF s = measureLine(BonCardModel::emptyText, bonCardStyles::empty(theme));
        return int(std::ceil(s.height() + 2 * BonCardModel::emptyTextGap));
    }
    int h = 0;
    for (const BonCardEntry &e : model.entries) {
        h += bonCardEntryHeight(e, width, theme);
    }
    return h;
}

double measureBonCard(const BonCardModel &model, double width, const OrventoTheme &theme)
{
    const BonCardChromeLayout chrome = layoutBonCardChrome(model, width, theme);
    double body = 0.0;
    if (model.content->production) {
        body = layoutProductionPanel(*model.content->production, width, theme).height;
    } else {
        // Lines taller than the line area fill it, whatever the gutter does.
        body = bonCardLinesHeight(model, int(width), theme);
    }
    // The limit is rounded down and the content up, so the result is whole and stays within the
    // limit: 640 of content under a limit of 600.7 gives 600. The 1.0e7 makes an infinite limit
    // finite.
    const double maxHeight = std::max(0.0, std::floor(std::min(model.maxHeight(), 1.0e7)));
    return std::min(maxHeight, std::ceil(chrome.bodyTop + body));
}

namespace {

void collectClockTexts(const BonCardTile &t, QStringList &out)
{
    if (t.model.callBadge && t.model.callBadge->timeText) {
        out << *t.model.callBadge->timeText;
    }
    if (t.model.completionBadge) {
        out << *t.model.completionBadge;
    }
}

// Tiles sit in three places: the entry itself, a frame's children and a variant box's rows. If
// this walk missed one, its clock text could change the height without the key noticing.
void collectClockTexts(const std::vector<BonCardEntry> &entries, QStringList &out)
{
    for (const BonCardEntry &e : entries) {
        if (e.kind == BonCardEntry::Kind::tile) {
            collectClockTexts(e.tile, out);
        }
        collectClockTexts(e.children, out);
        for (const auto &tiles : e.variants) {
            for (const BonCardTile &t : tiles) {
                collectClockTexts(t, out);
            }
        }
    }
}

} // namespace

BonCardHeightKey BonCardHeightKey::of(const BonCardModel &model, double width, const OrventoTheme &theme)
{
    BonCardHeightKey k;
    // The shared pointer keeps the content alive as long as the key, so a new content cannot take
    // over its address and compare equal by accident.
    k.content = model.content;
    k.width = width;
    k.theme = theme;
    if (model.band) {
        k.clockTexts << model.band->timeText << model.band->remaining.value_or(QString());
    }
    collectClockTexts(model.entries, k.clockTexts);
    return k;
}

// The key is built on each call, also on a hit. height_ and key_ are replaced together after
// measuring, so the key describes the stored height. Content is compared by pointer, so a newly
// built content with equal values is measured again.
double BonCardHeightCache::measure(const BonCardModel &model, double width, const OrventoTheme &theme)
{
    BonCardHeightKey key = BonCardHeightKey::of(model, width, theme);
    if (key_ && *key_ == key) {
        return height_;
    }
    height_ = measureBonCard(model, width, theme);
    key_ = std::move(key);
    ++measurements_;
    return height_;
}

} // namespace orvento
