#pragma once

#include "core/time/date_time.h"
#include "data/models/bon.h"
#include "data/models/presentation.h"
#include "domain/board_bon.h"
#include "domain/record_refs.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvento {

// The identity of one article of the cumulative list; also the article
// filter, the selected article and the target of the article-selection
// command. Equal when all five fields are equal.
class ArticleKey {
public:
    ArticleKey() = default;
    ArticleKey(std::int64_t articleNumber, QString description, bool isSideDish, std::int64_t articleGroup,
               std::optional<std::int64_t> course = std::nullopt);

    std::int64_t articleNumber() const { return articleNumber_; }
    const QString &description() const { return description_; }
    bool isSideDish() const { return isSideDish_; }
    std::int64_t articleGroup() const { return articleGroup_; }
    // Set only when the cumulative list is grouped by course.
    std::optional<std::int64_t> course() const { return course_; }

    bool operator==(const ArticleKey &other) const = default;

private:
    std::int64_t articleNumber_ = 0;
    QString description_;
    bool isSideDish_ = false;
    std::int64_t articleGroup_ = 0;
    std::optional<std::int64_t> course_;
};

std::size_t qHash(const ArticleKey &key, std::size_t seed = 0) noexcept;

// The board's filters. Immutable; the view state holds one.
class FilterState {
public:
    struct Fields {
        std::optional<std::int64_t> roomNumber;
        std::optional<std::int64_t> tableGroupNumber;
        std::optional<std::int64_t> operatorNumber;
        std::optional<double> tableNumber;
        std::optional<ArticleKey> article;
        bool pickupOnly = false;
        bool alaCarteOnly = false;
        bool menuOnly = false;
        bool courseCalledOnly = false;
        bool busBonOnly = false;
    };

    // What copyWith changes: a field left unset keeps its value; a clear
    // flag sets that filter to none and wins over a value given for it.
    struct Changes {
        std::optional<std::int64_t> roomNumber;
        std::optional<std::int64_t> tableGroupNumber;
        std::optional<std::int64_t> operatorNumber;
        std::optional<double> tableNumber;
        std::optional<ArticleKey> article;
        std::optional<bool> alaCarteOnly;
        std::optional<bool> menuOnly;
        std::optional<bool> courseCalledOnly;
        std::optional<bool> busBonOnly;
        bool clearRoom = false;
        bool clearTableGroup = false;
        bool clearOperator = false;
        bool clearTable = false;
        bool clearArticle = false;
    };

    FilterState() = default;
    explicit FilterState(Fields fields) : f_(std::move(fields)) {}

    // The shared value with no filter set.
    static const FilterState &empty();

    std::optional<std::int64_t> roomNumber() const { return f_.roomNumber; }
    std::optional<std::int64_t> tableGroupNumber() const { return f_.tableGroupNumber; }
    std::optional<std::int64_t> operatorNumber() const { return f_.operatorNumber; }
    std::optional<double> tableNumber() const { return f_.tableNumber; }
    const std::optional<ArticleKey> &article() const { return f_.article; }
    bool pickupOnly() const { return f_.pickupOnly; }
    bool alaCarteOnly() const { return f_.alaCarteOnly; }
    bool menuOnly() const { return f_.menuOnly; }
    bool courseCalledOnly() const { return f_.courseCalledOnly; }
    bool busBonOnly() const { return f_.busBonOnly; }

    // pickupOnly is always carried over.
    FilterState copyWith(const Changes &changes) const;
    // Flips one quick filter ("pickup", "alacarte", "menu", "course", "bus")
    // and turns the other four off; any other key turns all five off.
    FilterState toggleQuick(const QString &key) const;
    // Room, table group, operator, table or a quick filter is set; the
    // article filter does not count.
    bool hasBonFilter() const;
    // The filters reduced to what the presentation offers.
    FilterState withoutHiddenFilters(const Presentation &presentation, bool filtersHidden) const;
    static FilterState withoutHiddenFilters(const FilterState &filters, const Presentation &presentation,
                                            bool filtersHidden)
    {
        return filters.withoutHiddenFilters(presentation, filtersHidden);
    }

    bool operator==(const FilterState &other) const;

private:
    Fields f_;
};

// The board's bon order; the index is what the view state persists and what
// "DefaultBonSort" names.
enum class BonSortMode { bonNumber = 0, table = 1, time = 2, timeThenTable = 3 };

QString label(BonSortMode mode);
// The mode of index 0 to 3, none for any other index.
std::optional<BonSortMode> bonSortModeAt(int index);

// The order of the cumulative article list (index 0 to 5).
enum class CumulativeSort {
    quantityAsc = 0,
    quantityDesc = 1,
    descriptionAsc = 2,
    descriptionDesc = 3,
    selectedAsc = 4,
    selectedDesc = 5,
};

std::optional<CumulativeSort> cumulativeSortAt(int index);
bool isDescending(CumulativeSort sort);

// One row of the cumulative article list.
class ArticleSummary {
public:
    ArticleSummary(ArticleKey key, double quantity, double selected, bool adjustable)
        : key_(std::move(key)), quantity_(quantity), selected_(selected), adjustable_(adjustable)
    {
    }

    const ArticleKey &key() const { return key_; }
    double quantity() const { return quantity_; }
    double selected() const { return selected_; }
    // The row offers the plus/minus adjustment.
    bool adjustable() const { return adjustable_; }

    bool operator==(const ArticleSummary &other) const = default;

private:
    ArticleKey key_;
    double quantity_ = 0.0;
    double selected_ = 0.0;
    bool adjustable_ = false;
};

using IdSet = QSet<QString>;

// Pure functions over the board's records: which bons and lines are shown,
// their order, the cumulative article list, time-outs, highlights and the
// board's number and time formats. Nothing is cached between calls: a view
// that follows a board from publish to publish uses BoardProjection
// (board_projection.h), which keeps these results and redoes only what
// changed.
class Projections {
public:
    Projections() = delete;

    // --- filters and visibility
    static bool matchesFilter(const Bon &bon, const FilterState &filters, const Presentation &presentation);
    static bool bonVisible(const Bon &bon, const Presentation &presentation, bool showCompleted);
    static bool lineVisible(const BonLine &line, const Presentation &presentation, bool showCompleted);
    // The bons that are visible and match, in the given order, as views on
    // the given bons.
    static BonRefs visibleBons(const std::vector<Bon> &bons, const Presentation &presentation,
                               const FilterState &filters, const IdSet &showCompletedFor);
    static BonRefs visibleBons(std::vector<Bon> &&, const Presentation &, const FilterState &,
                               const IdSet &) = delete;
    static IdSet articleFilterLineIds(const Bon &bon, const ArticleKey &key, bool sideDishesSeparate);
    // One bon per operator number, ordered by that number.
    static BonRefs operatorsOf(const BonRefs &bons);
    static BonRefs operatorsOf(const std::vector<Bon> &bons) { return operatorsOf(refsOf(bons)); }
    static BonRefs operatorsOf(std::vector<Bon> &&) = delete;
    static bool canCollectTables(const BonRefs &bons, const Presentation &presentation);
    static bool canCollectTables(const std::vector<Bon> &bons, const Presentation &presentation)
    {
        return canCollectTables(refsOf(bons), presentation);
    }

    // --- sorting
    // The same bons in board order; the given list is not changed.
    static BonRefs sortBons(const BonRefs &bons, BonSortMode mode, const Presentation &presentation);
    static BonRefs sortBons(const std::vector<Bon> &bons, BonSortMode mode, const Presentation &presentation)
    {
        return sortBons(refsOf(bons), mode, presentation);
    }
    static BonRefs sortBons(std::vector<Bon> &&, BonSortMode, const Presentation &) = delete;

    // --- cumulative article list
    static std::vector<ArticleSummary> cumulative(const std::vector<Bon> &bons, const Presentation &presentation,
                                                  const IdSet &collapsedCourseHeaders, const FilterState &filters,
                                                  bool groupByCourse, bool sideDishesSeparate,
                                                  CumulativeSort sort);
    static std::vector<ArticleSummary> cumulative(const BoardBons &bons, const Presentation &presentation,
                                                  const IdSet &collapsedCourseHeaders, const FilterState &filters,
                                                  bool groupByCourse, bool sideDishesSeparate,
                                                  CumulativeSort sort);

    // --- time-outs and highlights
    static IdSet timedOutLineIds(const Bon &bon, const Presentation &presentation, const DateTime &now);
    static bool isTimedOut(const BonLine &line, const Presentation &presentation, const DateTime &now,
                           bool eligible = true, const std::optional<DateTime> &timeoutStart = std::nullopt,
                           std::optional<bool> waitsForCourseCall = std::nullopt);
    static bool isHighlighted(const Bon &bon, const Presentation &presentation, const DateTime &now,
                              const IdSet &acknowledged);

    // --- display formats
    static QString formatQuantity(double value);
    static QString formatPrice(double value);
    static QString elapsedClock(const DateTime &from, const DateTime &now);
    static QString timeLabel(const std::optional<DateTime> &time);
    static DateTime cashDateTime(const std::optional<DateTime> &cashDate, const DateTime &now);
};

// Line terms shared by the projections, the compact groups and the
// production aggregation.
namespace LineTerms {
bool isOpen(const BonLine &line);
// Article number 9999 with course 0: text only.
bool isInfoLine(const BonLine &line);
// Visible, not hidden-but-printable, no course header and no info line.
bool isContentLine(const BonLine &line);
bool isOpenContent(const BonLine &line);
} // namespace LineTerms

} // namespace orvento

template <>
struct std::hash<orvento::ArticleKey> {
    std::size_t operator()(const orvento::ArticleKey &key) const noexcept { return orvento::qHash(key); }
};
