#pragma once

#include "data/models/presentation.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

namespace orvento {

class OrventoTheme;

// Where the bon area puts its cards, worked out from the cards' heights
// alone: no widgets. Every rectangle is in the coordinates of the scrolled
// content (the padding around it included), a card's rectangle is its frame.

// Cards run top to bottom in a column of the given height and then start the
// next column to the right. A card that would end more than 0.01 below the
// column starts a new one, unless it is the column's first.
struct FlowPlacement {
    std::vector<QRectF> cards;
    QSizeF size; // of the cards' box (the last column's right edge, the height)
};
FlowPlacement flowCards(const std::vector<double> &heights, double cardWidth, double columnHeight, double verticalGap,
                        double horizontalGap, QPointF origin = {});

// The free flow of the bon area at its available height: padding 3 on all
// sides, columns of height − 6 (at least 1).
struct PlainFlowLayout {
    static constexpr double padding = 3.0;
    static double columnHeight(double availableHeight);
};
FlowPlacement placePlainFlow(const std::vector<double> &heights, QSizeF available, const OrventoTheme &theme);

// The column title of a menu sort: the first entry with that sort whose
// description is not blank (shown as stored); else "Gang " + sort, and
// "À la carte" for 0.
QString menuColumnTitle(std::int64_t sort, const MenuColumns &columns);

// One column per menu sort, ascending, each a zone with a title strip.
struct MenuColumnsLayout {
    static constexpr double padding = 3.0;
    static constexpr double radius = 10.0;
    static constexpr double innerPadding = 12.0;
    static constexpr double gap = 12.0;
    static constexpr double titleHeight = 38.0;
    static constexpr double titleGap = 5.0;
    static constexpr double ruleHeight = 2.0;
    static constexpr double titleSize = 18.0;
    // The cards' column height (H − 49, at least 1): also their maximum height.
    static double cardsHeight(double availableHeight);
};
struct MenuColumnPlacement {
    std::int64_t sort = 0;
    QString title;
    QRectF rect;     // the zone
    QRectF titleRect; // the title text's line (one line, left-aligned)
    QRectF ruleRect;
    bool zoneB = false; // odd position: zoneB, else zoneA
};
struct MenuColumnsPlacement {
    std::vector<MenuColumnPlacement> columns;
    std::vector<QRectF> cards; // per card, in the input order
    QSizeF size;               // the content with its padding
};
MenuColumnsPlacement placeMenuColumns(const std::vector<std::int64_t> &sorts, const std::vector<double> &heights,
                                      QSizeF available, const MenuColumns &titles, const OrventoTheme &theme);

// The page-wise columns. The configuration as the viewport makes it.
struct PagedLayout {
    QSizeF viewportSize{1, 1};
    double cardWidth = 1.0;
    double verticalGap = 0.0;
    double horizontalGap = 0.0;
    double headingHeight = 0.0;
    std::vector<std::int64_t> groupKeys;
    bool showTitles = false;
    QColor zoneColors[2];

    // The configuration of a page area of the available size.
    static PagedLayout of(QSizeF available, std::vector<std::int64_t> groupKeys, bool showTitles,
                          const OrventoTheme &theme);
    // The cards' height limit: max(h − headingHeight, 1).
    double cardMaxHeight() const;
};
struct PagedZone {
    QRectF rect;
    QColor color;
    bool operator==(const PagedZone &) const = default;
};
struct PagedPlacement {
    std::vector<QRectF> cards;
    std::vector<QRectF> headings;
    std::vector<bool> headingVisible;
    std::vector<PagedZone> zones;
    int pages = 1;
    QSizeF size;
};
// heights: the cards' heights in the order of the group keys (at most
// cardMaxHeight each; taller ones are cut to it).
PagedPlacement placePaged(const PagedLayout &layout, const std::vector<double> &heights);

// The page bookkeeping of a scroll position: rounding halves away from zero.
struct PageMetrics {
    int page = 0;
    int pageCount = 1;
    bool operator==(const PageMetrics &) const = default;
    static PageMetrics of(double offset, double extent, double pageWidth);
    // Where the view rests for the page: clamp(page × width, 0, extent).
    static double pageStart(int page, double extent, double pageWidth);
};

} // namespace orvento
