/*
 * Turns card heights into rectangles for a plain column flow, for titled columns per menu sort,
 * and for a paged view, and converts scroll offsets to page numbers. The plain and the menu layout
 * share flowCards, which fills a column downwards and then moves right; the paged layout runs its
 * own loop because it also breaks at group and page borders. Results keep the order of the input
 * heights, so card i belongs to height i. Sizes are forced to at least 1 and heights are capped to
 * the column first, so a single card always fits.
 */
#include "presentation/view/bon_placement.h"

#include "presentation/theme/orvento_theme.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvento {

namespace {

// Slack for rounding in summed heights; without it a column filled exactly could push its last
// card into the next one.
constexpr double fitTolerance = 0.01;

// NaN and infinity also become 1, so later divisions and comparisons work on a finite positive
// size.
double atLeastOne(double value) { return std::isfinite(value) ? std::max(value, 1.0) : 1.0; }

// An unusable height, infinity included, counts as 0 rather than as the cap; such a card still
// gets a rectangle and its gap.
double cardHeight(double height, double cap)
{
    if (!std::isfinite(height) || height < 0.0) {
        return 0.0;
    }
    return std::min(height, cap);
}

} // namespace

FlowPlacement flowCards(const std::vector<double> &heights, double cardWidth, double columnHeight, double verticalGap,
                        double horizontalGap, QPointF origin)
{
    FlowPlacement out;
    out.cards.reserve(heights.size());
    double x = 0.0;
    double y = 0.0;
    bool columnUsed = false;
    for (double raw : heights) {
        const double h = cardHeight(raw, columnHeight);
        // The gap counts towards the fit. With a column of 100, a gap of 10 and heights 40, 45 and
        // 30, the second card ends at 95 and stays, while the third would end at 135 and opens a
        // new column. The first card of a column is not tested, which prevents empty columns.
        if (columnUsed && y + verticalGap + h > columnHeight + fitTolerance) {
            x += cardWidth + horizontalGap;
            y = 0.0;
            columnUsed = false;
        }
        if (columnUsed) {
            y += verticalGap;
        }
        out.cards.emplace_back(origin.x() + x, origin.y() + y, cardWidth, h);
        y += h;
        columnUsed = true;
    }
    // The size leaves out the origin, so callers add their own padding; the height is the full
    // column even when the cards fill less.
    out.size = QSizeF(heights.empty() ? 0.0 : x + cardWidth, columnHeight);
    return out;
}

double PlainFlowLayout::columnHeight(double availableHeight) { return atLeastOne(availableHeight - 2 * padding); }

FlowPlacement placePlainFlow(const std::vector<double> &heights, QSizeF available, const OrventoTheme &theme)
{
    const double column = PlainFlowLayout::columnHeight(available.height());
    FlowPlacement out = flowCards(heights, theme.bonWidth(), column, theme.bonMarginVertical(),
                                  theme.bonMarginHorizontal(), {PlainFlowLayout::padding, PlainFlowLayout::padding});
    out.size = QSizeF(out.size.width() + 2 * PlainFlowLayout::padding, column + 2 * PlainFlowLayout::padding);
    return out;
}

// The first column with this sort and a non-blank description wins; a blank one is passed over, so
// a later duplicate or the default text can still apply.
QString menuColumnTitle(std::int64_t sort, const MenuColumns &columns)
{
    for (const MenuColumn &column : columns) {
        if (std::int64_t(column.sort()) == sort && !column.description().trimmed().isEmpty()) {
            return column.description();
        }
    }
    if (sort == 0) {
        return QStringLiteral("À la carte");
    }
    return QStringLiteral("Gang ") + QString::number(sort);
}

double MenuColumnsLayout::cardsHeight(double availableHeight)
{
    return atLeastOne(availableHeight - 2 * padding - titleHeight - titleGap);
}

MenuColumnsPlacement placeMenuColumns(const std::vector<std::int64_t> &sorts, const std::vector<double> &heights,
                                      QSizeF available, const MenuColumns &titles, const OrventoTheme &theme)
{
    using L = MenuColumnsLayout;
    MenuColumnsPlacement out;
    // Surplus entries of the longer list are ignored.
    const std::size_t count = std::min(sorts.size(), heights.size());
    out.cards.resize(count);
    // The groups in ascending sort, each keeping the display order.
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < count; ++i) {
        // Stores indices, not heights: sorts 2, 0, 2 give group 0 with card 1 and group 2 with
        // cards 0 and 2.
        groups[sorts[i]].push_back(i);
    }
    const double columnHeight = atLeastOne(available.height() - 2 * L::padding);
    const double cardsHeight = L::cardsHeight(available.height());
    const double cardWidth = theme.bonWidth();
    double x = L::padding;
    int position = 0;
    for (const auto &[sort, members] : groups) {
        std::vector<double> groupHeights;
        groupHeights.reserve(members.size());
        for (std::size_t i : members) {
            groupHeights.push_back(heights[i]);
        }
        const QPointF origin(x + L::innerPadding, L::padding + L::titleHeight + L::titleGap);
        const FlowPlacement flow = flowCards(groupHeights, cardWidth, cardsHeight, theme.bonMarginVertical(),
                                             theme.bonMarginHorizontal(), origin);
        for (std::size_t k = 0; k < members.size(); ++k) {
            // Writes back through the stored index, which restores the input order after grouping.
            out.cards[members[k]] = flow.cards[k];
        }
        const double width = std::max(cardWidth, flow.size.width()) + 2 * L::innerPadding;
        MenuColumnPlacement column;
        column.sort = sort;
        column.title = menuColumnTitle(sort, titles);
        column.rect = QRectF(x, L::padding, width, columnHeight);
        const double textHeight = L::titleSize * 1.2;
        const double ruleTop = L::padding + L::titleHeight - L::ruleHeight;
        column.ruleRect = QRectF(x + L::innerPadding, ruleTop, width - 2 * L::innerPadding, L::ruleHeight);
        column.titleRect = QRectF(x + L::innerPadding + 2, ruleTop - L::titleGap - textHeight,
                                  std::max(0.0, width - 2 * L::innerPadding - 4), textHeight);
        // The zone alternates by position on screen, not by sort value, so neighbours differ even
        // when sorts are skipped.
        column.zoneB = position % 2 == 1;
        out.columns.push_back(column);
        x += width + L::gap;
        ++position;
    }
    // x already contains the left padding and one gap too many after the last column; the gap
    // comes off here and only the right padding is added below.
    const double contentWidth = out.columns.empty() ? 0.0 : x - L::gap;
    out.size = QSizeF(contentWidth + L::padding, columnHeight + 2 * L::padding);
    return out;
}

PagedLayout PagedLayout::of(QSizeF available, std::vector<std::int64_t> groupKeys, bool showTitles,
                            const OrventoTheme &theme)
{
    PagedLayout layout;
    const double w = atLeastOne(available.width());
    const double h = atLeastOne(available.height());
    layout.viewportSize = QSizeF(w, h);
    layout.cardWidth = std::min(theme.bonWidth(), w);
    layout.verticalGap = theme.bonMarginVertical();
    layout.horizontalGap = theme.bonMarginHorizontal();
    // A low viewport gives the heading at most a third of its height: 90 yields 30, while 600
    // yields the full 38.
    layout.headingHeight = showTitles ? std::min(h / 3.0, 38.0) : 0.0;
    layout.groupKeys = std::move(groupKeys);
    layout.showTitles = showTitles;
    layout.zoneColors[0] = theme.colors().zoneA();
    layout.zoneColors[1] = theme.colors().zoneB();
    return layout;
}

double PagedLayout::cardMaxHeight() const { return atLeastOne(viewportSize.height() - headingHeight); }

PagedPlacement placePaged(const PagedLayout &layout, const std::vector<double> &heights)
{
    PagedPlacement out;
    const double A = layout.headingHeight;
    const double B = layout.cardWidth;
    const double W = atLeastOne(layout.viewportSize.width());
    const double H = atLeastOne(layout.viewportSize.height());
    const double C = layout.cardMaxHeight();
    const std::size_t count = heights.size();
    out.cards.reserve(count);
    out.headings.reserve(count);
    out.headingVisible.reserve(count);
    double y = A;
    double x = 0.0;
    int p = 0;
    int g = -1;
    std::optional<std::int64_t> previous;
    for (std::size_t i = 0; i < count; ++i) {
        const double c = cardHeight(heights[i], C);
        const std::int64_t key = i < layout.groupKeys.size() ? layout.groupKeys[i] : 0;
        // Only a change from the previous card counts, so a key that returns after another one
        // starts a new group again.
        const bool newGroup = layout.showTitles && (!previous || *previous != key);
        // The check on y keeps a column that holds no card yet from being skipped. The column
        // break must come before the page test, which needs the advanced x.
        if (y > A && (newGroup || y + c > H + fitTolerance)) {
            x += layout.horizontalGap + B;
            y = A;
        }
        // With a page width of 1000, cards of 300 and a gap of 10, columns start at 0, 310 and
        // 620; the next would end at 1230, so it moves to x 0 of the following page.
        if (x + B > W + fitTolerance) {
            ++p;
            x = 0.0;
            y = A;
        }
        // y is set to exactly this value at each column start, so the equality is reliable. Every
        // card gets a heading rectangle to keep the lists parallel, but cards further down do not
        // show theirs.
        const bool headingVisible = layout.showTitles && y == A;
        const double X = p * W + x;
        out.headings.emplace_back(X, 0.0, B, A);
        out.headingVisible.push_back(headingVisible);
        out.cards.emplace_back(X, y, B, c);
        if (newGroup) {
            ++g;
        }
        if (headingVisible) {
            // The colour follows the group, so a group running over several columns keeps one
            // colour.
            out.zones.push_back({QRectF(X, 0.0, B, H), layout.zoneColors[std::max(g, 0) % 2]});
        }
        previous = key;
        y += c + layout.verticalGap;
    }
    out.pages = p + 1;
    out.size = QSizeF(out.pages * W, H);
    return out;
}

PageMetrics PageMetrics::of(double offset, double extent, double pageWidth)
{
    const double width = std::isfinite(pageWidth) && pageWidth > 0.0 ? pageWidth : 1.0;
    const double e = std::isfinite(extent) ? std::max(extent, 0.0) : 0.0;
    const double o = std::isfinite(offset) ? offset : 0.0;
    // Bounded so that a huge extent cannot overflow the integers.
    const double n = std::min(std::round(e / width), 1e8);
    PageMetrics metrics;
    metrics.pageCount = std::max(int(n) + 1, 1);
    metrics.page = int(std::clamp(std::round(o / width), 0.0, std::max(n, 0.0)));
    return metrics;
}

double PageMetrics::pageStart(int page, double extent, double pageWidth)
{
    // The last page may start short of a full width: page 2 at width 800 with extent 1500 starts
    // at 1500, not 1600.
    return std::clamp(page * pageWidth, 0.0, std::max(extent, 0.0));
}

} // namespace orvento
