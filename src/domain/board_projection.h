#pragma once

#include "core/time/date_time.h"
#include "domain/board_bon.h"
#include "domain/bon_order_support.h"
#include "domain/bon_store.h"
#include "domain/compact_groups.h"
#include "domain/production_aggregation.h"
#include "domain/projections.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace orvento {

// The view's choices that the board's projections follow, besides the board
// and the clock.
struct ProjectionInputs {
    // The filters as the board applies them (reduced to what the
    // presentation offers); an article filter counts.
    FilterState filters;
    // Bons whose finished lines are shown although the presentation hides
    // finished lines.
    IdSet showCompletedFor;
    // Course headers the user collapsed (the cumulative list leaves their
    // courses out when "ArtikelKumuliertNurGangExpanded" is set).
    IdSet collapsedCourseHeaders;
    BonSortMode bonSortMode = BonSortMode::bonNumber;
    bool groupByCourse = false;
    CumulativeSort cumulativeSort = CumulativeSort::quantityAsc;

    bool operator==(const ProjectionInputs &other) const = default;
};

class BoardProjection;

namespace detail {
struct CumulativeRow;
}

// The projections of one bon, kept while the bon is unchanged and the inputs
// they depend on stay the same. Belongs to its BoardProjection; valid until
// the next update() that changes or drops the bon.
class BonProjection {
public:
    const Bon &bon() const { return record_->bon(); }
    // The shared record, alive while the projection holds its board.
    const BoardBon &record() const { return *record_; }
    // Visible (bonVisible) and matching the filters (matchesFilter).
    bool shown() const { return shown_; }
    // The lines that are overdue at the projection's clock
    // (Projections::timedOutLineIds).
    const IdSet &timedOutLineIds() const { return timedOut_; }
    // The lines the card shows (lineVisible), by sort.
    const LineRefs &shownLines() const { return shownLines_; }
    // compactBonGroups of the shown lines and of all lines by sort.
    const std::vector<CompactBonGroup> &compactGroups() const { return compactGroups_; }
    // productionGroups(bon, byCourse), made at the first call.
    const std::vector<ProductionGroup> &productionGroups(bool byCourse) const;

private:
    friend class BoardProjection;

    explicit BonProjection(const BoardBon *record) : record_(record) {}

    const BoardBon *record_;
    bool shown_ = false;
    bool showCompleted_ = false;
    // Sort entry for the bon order; tableStart filled in for the table groups.
    detail::SortEntry entry_;
    // Time-outs: how many of the record's starts have run out, and when the
    // next one runs out (none when no other one will).
    std::size_t runOut_ = 0;
    bool scheduled_ = false;
    std::multimap<std::int64_t, BonProjection *>::iterator deadline_;
    IdSet timedOut_;
    // In the bon order (sorted_) with entry_ as it stands.
    bool ordered_ = false;
    LineRefs shownLines_;
    std::vector<CompactBonGroup> compactGroups_;
    mutable std::array<std::optional<std::vector<ProductionGroup>>, 2> production_;
    // The rows of the cumulative list this bon counts in, with the line.
    struct Counted {
        detail::CumulativeRow *row;
        std::uint32_t line;
    };
    std::vector<Counted> counted_;
};

// Everything the board screen derives from a board, kept up to date as the
// board, the view's inputs and the clock move on: the shown bons in their
// order, the cumulative article list and, per bon, its time-outs, its card
// lines with their compact groups and its production groups.
//
// Each update() compares the new board with the last one by their shared
// bon records: only bons that came, went or changed are projected again, and
// the board-wide results (order, cumulative list) are updated from them. A
// new clock alone recomputes only the time-outs that ran out in between. A
// change of the presentation or of an input that every bon depends on
// (filters, collapsed headers, the sort, ...) projects the board from
// nothing. The results equal those of the functions of Projections,
// compactBonGroups and productionGroups on the same board.
//
// Lives on the UI thread. The references it hands out stay valid until the
// next update().
class BoardProjection {
public:
    // What the last update() changed.
    struct Changes {
        // The shown bons or their order changed.
        bool order = false;
        // The cumulative article list changed.
        bool cumulative = false;
        // Bons whose projections changed (new or changed bons, time-outs
        // that ran out); bons that went are not listed. Everything when
        // projected from nothing.
        std::vector<const BonProjection *> bons;
        bool everything = false;
    };

    BoardProjection();
    ~BoardProjection();
    BoardProjection(const BoardProjection &) = delete;
    BoardProjection &operator=(const BoardProjection &) = delete;

    const Changes &update(const BoardData &board, const ProjectionInputs &inputs, const DateTime &now);

    // The shown bons in the chosen order (Projections::sortBons of
    // Projections::visibleBons).
    const std::vector<const BonProjection *> &shown() const { return shown_; }
    BonRefs shownBons() const;
    // Every bon of the board, in board order.
    const std::vector<std::unique_ptr<BonProjection>> &bons() const { return records_; }
    // Projections::cumulative of the whole board.
    const std::vector<ArticleSummary> &cumulative() const { return cumulative_; }
    const std::optional<BoardData> &board() const { return board_; }

private:
    struct Cumulative;

    void rebuild();
    void project(BonProjection &bon);
    void forget(BonProjection &bon);
    void countRows(BonProjection &bon);
    void dropRows(BonProjection &bon);
    bool updateTimeouts(BonProjection &bon);
    void advanceClock(const DateTime &now);
    void unscheduleDeadline(BonProjection &bon);
    void changeOrder(const std::vector<BonProjection *> &gone, const std::vector<BonProjection *> &came);
    void removeFromOrder(const std::vector<BonProjection *> &gone);
    void insertIntoOrder(std::vector<BonProjection *> came);
    void countAnchors(const BonProjection &bon, int delta);
    void makeShown();
    void makeCumulative(bool resort);
    // One pass over the counted lines of the whole board in the list's order:
    // finds the first line of rows that lost theirs and, with sums, adds up
    // the rows whose sums depend on that order.
    void rescan(bool sums);
    bool entryBefore(const BonProjection *a, const BonProjection *b) const;

    std::optional<BoardData> board_;
    ProjectionInputs inputs_;
    DateTime now_;
    Changes changes_;

    std::vector<std::unique_ptr<BonProjection>> records_;
    // The shown bons sorted by their entries, then by board order.
    std::vector<BonProjection *> sorted_;
    std::vector<const BonProjection *> shown_;
    std::multimap<std::int64_t, BonProjection *> deadlines_;
    // The shown bons by table and menu sort, with their creation times.
    struct TableGroup {
        std::multiset<std::int64_t> createdAt;
        std::vector<BonProjection *> members;
    };
    std::map<std::pair<detail::RealKey, qint64>, TableGroup> tableGroups_;
    // Shown VIP bons and re-orders by the key that ties them, and how many
    // keys have both: without such a key the order needs no moves.
    std::map<detail::AnchorKey, std::pair<int, int>> anchorKeys_;
    int tiedKeys_ = 0;

    std::unique_ptr<Cumulative> rows_;
    std::vector<ArticleSummary> cumulative_;

    // Derived from the presentation and the inputs at the last rebuild.
    std::int64_t timeoutLimit_ = 0;
    bool timeoutsOn_ = false;
    bool timeoutImmediately_ = false;
    bool prioritizeCalled_ = false;
    qint64 yearOne_ = 0;
};

} // namespace orvento
