/*
 * Keeps the views' data for a board up to date: which bons are shown and in what order, which
 * lines are overdue, and the cumulative article list. Each call of update() compares the new board
 * with the last one and either rebuilds everything or merges the two record lists, so that only
 * bons that came or went are projected again. Bons wait in a map of deadlines, so a clock tick
 * touches just those whose next line runs out. The cumulative rows are counted up and down per bon
 * and put in order at the end. The order of steps inside update() matters, because rows, deadlines
 * and the sorted order hold pointers to the projections.
 */
#include "domain/board_projection.h"

#include "domain/cumulative_order.h"
#include "domain/projection_support.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace orvento {

namespace detail {

// One row of the cumulative list: its sums, how many lines it counts and
// the first of them in the list's order (board order, then line order).
struct CumulativeRow {
    struct Line {
        const BonProjection *bon = nullptr;
        std::uint32_t line = 0;

        bool before(const Line &other) const
        {
            // Both lines need a bon here; countRows tests first.bon for null before it compares.
            if (bon != other.bon) {
                return boardOrderBefore(bon->record(), other.bon->record());
            }
            return line < other.line;
        }
    };

    ArticleKey key;
    QString lowered;
    // Kept so that dropRows finds the row's bucket again without hashing the key anew.
    std::size_t hash = 0;
    double quantity = 0.0;
    double selected = 0.0;
    // At zero the row is taken out of the list.
    std::size_t lines = 0;
    // Counted lines whose values a sum may round.
    std::size_t inexact = 0;
    // The sums must be added up again in the list's order.
    bool resum = false;
    // The first line; unknown once the first line went while others stay.
    Line first;
    bool firstKnown = true;
};

} // namespace detail

using detail::CumulativeRow;

namespace {

// Values whose sums are exact in any order: multiples of 1/1024 well inside
// the range of a double. Sums of other values depend on their order; their
// rows are added up again in the list's own order.
bool sumsExactly(double value)
{
    // The negated test also turns away NaN, for which every comparison is false.
    if (!(std::fabs(value) < 1048576.0)) {
        return false;
    }
    // 0.5 gives 512 and passes; 0.1 gives about 102.4 and fails. Values that pass are whole
    // multiples of 1/1024 below 2^20, so 2^23 of them can be added before a double's 53 bits run
    // short.
    const double scaled = value * 1024.0;
    return scaled == std::nearbyint(scaled);
}

using detail::inCollapsedCourse;

// Gives the reference in updateTimeouts an lvalue to bind to when time-outs are off, so neither
// branch copies a list.
const std::vector<TimeoutStart> noTimeoutStarts;

} // namespace

// The cumulative list's rows and the inputs they were counted with.
struct BoardProjection::Cumulative {
    FilterState others;
    bool onlyExpanded = false;
    bool includeUncalled = false;
    bool includeSides = false;
    bool groupByCourse = false;
    bool sideDishesSeparate = false;
    std::unordered_multimap<std::size_t, std::unique_ptr<CumulativeRow>> rows;
    // Rows whose sums changed since the list was last made.
    bool changed = false;
};

const std::vector<ProductionGroup> &BonProjection::productionGroups(bool byCourse) const
{
    // One slot per grouping, filled on first request. The record never changes, and a replaced bon
    // gets a new projection, so a filled slot stays right.
    auto &slot = production_[byCourse ? 1 : 0];
    if (!slot) {
        slot = orvento::productionGroups(bon(), byCourse);
    }
    return *slot;
}

BoardProjection::BoardProjection() : rows_(std::make_unique<Cumulative>()) {}

BoardProjection::~BoardProjection()
{
    // The rows refer to the bons; drop them first.
    rows_.reset();
}

BonRefs BoardProjection::shownBons() const
{
    BonRefs refs;
    refs.reserve(shown_.size());
    for (const BonProjection *bon : shown_) {
        refs.push_back(&bon->bon());
    }
    return refs;
}

// The tie-break by board order makes this a strict order on the bons of one store. removeFromOrder
// depends on that: its binary search must land on exactly the bon it looks for.
bool BoardProjection::entryBefore(const BonProjection *a, const BonProjection *b) const
{
    if (int c = detail::compareEntries(a->entry_, b->entry_, inputs_.bonSortMode, prioritizeCalled_)) {
        return c < 0;
    }
    return boardOrderBefore(*a->record_, *b->record_);
}

const BoardProjection::Changes &BoardProjection::update(const BoardData &board, const ProjectionInputs &inputs,
                                                        const DateTime &now)
{
    // The returned changes are this same member, so they hold only until the next update, and so
    // do the bon pointers in them.
    changes_ = Changes();
    // The cheap identity tests come first; the presentation is compared by value only when both
    // fail.
    const bool samePresentation =
        board_ && (board_->sharedHeader() == board.sharedHeader() || &board_->presentation() == &board.presentation() ||
                   board_->presentation() == board.presentation());
    // Loose bons have origin 0 and may be in any order, which the merge below cannot work with, so
    // they lead to a rebuild.
    const bool sameOrigin = board_ && board.bons().origin() != 0 && board.bons().origin() == board_->bons().origin();
    // Compares the inputs with the cumulative sort left out: a change of that sort alone needs no
    // new projection, only a new order of the article rows.
    ProjectionInputs withOldSort = inputs;
    withOldSort.cumulativeSort = inputs_.cumulativeSort;
    if (!samePresentation || !sameOrigin || board_->sideDishesSeparate() != board.sideDishesSeparate() ||
        !(withOldSort == inputs_)) {
        board_ = board;
        inputs_ = inputs;
        now_ = now;
        rebuild();
        return changes_;
    }
    const bool resort = inputs.cumulativeSort != inputs_.cumulativeSort;
    inputs_.cumulativeSort = inputs.cumulativeSort;

    if (!board.bons().sameAs(board_->bons())) {
        // The bons that go are read until the end of this update.
        const BoardData previous = *board_;
        const BoardBons::List &next = board.bons().shared();
        // The records of the last board, in the order of records_: compared
        // without reaching into the projections.
        const BoardBons::List &last = previous.bons().shared();
        std::vector<std::unique_ptr<BonProjection>> kept;
        kept.reserve(next.size());
        std::vector<std::unique_ptr<BonProjection>> gone;
        std::vector<BonProjection *> came;
        // Both lists are in board order, so one pass finds the differences. With last A, B, D and
        // next A, B2, C, D, where B2 replaces B in the same place: A is kept, B goes and B2 comes,
        // C comes because it lies before D, and D is kept with its projection.
        std::size_t j = 0;
        for (std::size_t i = 0; i < next.size();) {
            const BoardBon *record = next[i];
            if (j < records_.size() && last[j] == record) {
                kept.push_back(std::move(records_[j]));
                ++i;
                ++j;
                continue;
            }
            if (j < records_.size() && !boardOrderBefore(*record, *last[j])) {
                // The old bon comes first or takes the same place: it went
                // (a replaced bon goes and comes anew).
                const bool samePlace = !boardOrderBefore(*last[j], *record);
                // Leaves a null pointer in records_[j], which is why the loop compares the entries
                // of last instead.
                gone.push_back(std::move(records_[j]));
                ++j;
                if (!samePlace) {
                    continue;
                }
            }
            kept.push_back(std::unique_ptr<BonProjection>(new BonProjection(record)));
            came.push_back(kept.back().get());
            ++i;
        }
        for (; j < records_.size(); ++j) {
            gone.push_back(std::move(records_[j]));
        }
        records_ = std::move(kept);

        std::vector<BonProjection *> goneShown;
        for (auto &bon : gone) {
            if (bon->shown_) {
                goneShown.push_back(bon.get());
            }
        }
        // Must run before any sort entry changes, since the bons are found by a binary search over
        // those entries.
        removeFromOrder(goneShown);
        // Takes the bons out of the deadlines before the clock advances; otherwise the tick would
        // update and report bons that are no longer on the board.
        for (auto &bon : gone) {
            forget(*bon);
        }
        board_ = board;
        // The clock first for the bons that stayed; the new ones are
        // projected at the new clock.
        advanceClock(now);
        std::vector<BonProjection *> cameShown;
        for (BonProjection *bon : came) {
            project(*bon);
            countRows(*bon);
            changes_.bons.push_back(bon);
            if (bon->shown_) {
                cameShown.push_back(bon);
            }
        }
        // Still reads the sort entries of the bons that went, so gone is cleared only afterwards.
        changeOrder(goneShown, cameShown);
        gone.clear();
    } else {
        board_ = board;
        advanceClock(now);
    }
    makeCumulative(resort);
    return changes_;
}

void BoardProjection::rebuild()
{
    // The rows refer to the bons: they go first.
    rows_ = std::make_unique<Cumulative>();
    records_.clear();
    sorted_.clear();
    shown_.clear();
    deadlines_.clear();
    tableGroups_.clear();
    anchorKeys_.clear();
    tiedKeys_ = 0;
    changes_.everything = true;
    changes_.order = true;

    const Presentation &p = board_->presentation();
    const std::int64_t minutes = p.timeoutMinutes();
    // A limit below one minute turns time-outs off.
    timeoutsOn_ = minutes >= 1;
    // Minutes to microseconds: 15 minutes become 900000000.
    timeoutLimit_ = minutes * 60 * 1000000;
    timeoutImmediately_ = p.timeoutImmediately();
    prioritizeCalled_ = p.prioritizeCalledCourses();
    yearOne_ = kassenMinValue().epochMicros();

    Cumulative &c = *rows_;
    const FilterState &filters = inputs_.filters;
    // The article filter is left out, so choosing one article does not empty the list of the
    // others.
    c.others = filters.article() ? filters.copyWith({.clearArticle = true}) : filters;
    // With no collapsed header there is nothing to leave out, and countRows can skip its search
    // for headers.
    c.onlyExpanded = p.artikelKumuliertNurGangExpanded() && !inputs_.collapsedCourseHeaders.isEmpty();
    c.includeUncalled = p.cumulativeIncludeUncalledCourses();
    c.sideDishesSeparate = board_->sideDishesSeparate();
    // Side dishes listed separately are counted even if the presentation does not include them
    // otherwise.
    c.includeSides = c.sideDishesSeparate || p.cumulativeIncludeSideDishes();
    c.groupByCourse = inputs_.groupByCourse;

    const BoardBons::List &list = board_->bons().shared();
    records_.reserve(list.size());
    std::vector<BonProjection *> shown;
    for (const BoardBon *record : list) {
        records_.push_back(std::unique_ptr<BonProjection>(new BonProjection(record)));
        BonProjection &bon = *records_.back();
        project(bon);
        countRows(bon);
        changes_.bons.push_back(&bon);
        if (bon.shown_) {
            shown.push_back(&bon);
        }
    }
    changeOrder({}, shown);
    makeCumulative(true);
    // makeCumulative reports a change only when the result differs from the old list; after a
    // rebuild it is reported in any case.
    changes_.cumulative = true;
}

// Works out what depends on the presentation, the inputs and the clock for one bon. It overwrites
// the sort entry, so the bon must not be in sorted_ at that time; the callers pass only newly made
// projections.
void BoardProjection::project(BonProjection &bon)
{
    const Presentation &p = board_->presentation();
    const Bon &b = bon.bon();
    bon.showCompleted_ = inputs_.showCompletedFor.contains(b.id());
    bon.shown_ = Projections::bonVisible(b, p, bon.showCompleted_) && Projections::matchesFilter(b, inputs_.filters, p);
    // An open line of a called course raises the bon only when the presentation puts called
    // courses first.
    bon.entry_ = detail::sortEntryOf(b, prioritizeCalled_ && bon.record_->hasCalledOpenLine(), yearOne_);
    updateTimeouts(bon);

    bon.shownLines_.clear();
    for (const BonLine *line : bon.record_->linesBySort()) {
        if (Projections::lineVisible(*line, p, bon.showCompleted_)) {
            bon.shownLines_.push_back(line);
        }
    }
    bon.compactGroups_ = compactBonGroups(bon.shownLines_, bon.record_->linesBySort());
}

// Removes the pointers that deadlines and rows hold to the bon, and must run before the projection
// is destroyed. The sorted order is not touched here; removeFromOrder does that.
void BoardProjection::forget(BonProjection &bon)
{
    unscheduleDeadline(bon);
    dropRows(bon);
}

// ------------------------------------------------------------- time-outs

bool BoardProjection::updateTimeouts(BonProjection &bon)
{
    // Counts the leading starts whose deadline has been reached and returns whether that number
    // changed. With a limit of 15 minutes, starts at 10:00, 10:05 and 10:20 and a clock of 10:16,
    // one line has run out and 10:20 is the next deadline.
    const std::size_t before = bon.runOut_;
    std::size_t runOut = 0;
    std::optional<std::int64_t> next;
    // Asked for only when time-outs are on: the record makes the list when
    // it is first asked for.
    const auto &starts = timeoutsOn_ ? bon.record_->timeoutStarts(timeoutImmediately_) : noTimeoutStarts;
    if (timeoutsOn_) {
        const std::int64_t now = now_.epochMicros();
        for (const TimeoutStart &start : starts) {
            std::int64_t deadline = 0;
            if (__builtin_add_overflow(start.startMicros, timeoutLimit_, &deadline)) {
                // Later than any clock: neither this line nor the ones after
                // it ever run out.
                break;
            }
            // A deadline equal to the clock has already run out. advanceClock uses the same
            // boundary, so a bon it takes up always moves on to a later deadline or leaves the
            // map.
            if (deadline > now) {
                next = deadline;
                break;
            }
            ++runOut;
        }
    }
    if (!next) {
        unscheduleDeadline(bon);
    } else if (bon.scheduled_) {
        // The same node under its new time: no allocation on a tick.
        auto node = deadlines_.extract(bon.deadline_);
        node.key() = *next;
        bon.deadline_ = deadlines_.insert(std::move(node));
    } else {
        bon.deadline_ = deadlines_.emplace(*next, &bon);
        bon.scheduled_ = true;
    }
    bon.runOut_ = runOut;
    // The starts of a record are fixed, so an equal count means the very same lines.
    if (runOut == before) {
        return false;
    }
    const auto &lines = bon.bon().lines();
    std::size_t from = 0;
    // If the count goes from 1 to 3, only the ids at 1 and 2 are added. If it falls, the set is
    // emptied and filled from 0.
    if (runOut > before) {
        // The clock moved on: only the lines that ran out since join.
        from = before;
    } else {
        bon.timedOut_.clear();
    }
    for (std::size_t i = from; i < runOut; ++i) {
        bon.timedOut_.insert(lines[starts[i].line].id());
    }
    return true;
}

void BoardProjection::unscheduleDeadline(BonProjection &bon)
{
    // deadline_ is a valid iterator only while scheduled_ is set, so the flag guards the erase and
    // makes a second call harmless.
    if (bon.scheduled_) {
        deadlines_.erase(bon.deadline_);
        bon.scheduled_ = false;
    }
}

void BoardProjection::advanceClock(const DateTime &now)
{
    if (now.epochMicros() == now_.epochMicros()) {
        now_ = now;
        return;
    }
    const bool backwards = now.epochMicros() < now_.epochMicros();
    now_ = now;
    if (backwards) {
        // The clock was set back: every bon may have lines that no longer
        // count as overdue.
        for (auto &bon : records_) {
            // Bons not projected yet are projected at the new clock anyway.
            if (bon->entry_.bon && updateTimeouts(*bon)) {
                changes_.bons.push_back(bon.get());
            }
        }
        return;
    }
    // Ends because updateTimeouts moves each bon's deadline past the clock or removes it. Several
    // lines that ran out since the last tick are handled in one go, so the bon is reported once.
    while (!deadlines_.empty() && deadlines_.begin()->first <= now.epochMicros()) {
        BonProjection *bon = deadlines_.begin()->second;
        updateTimeouts(*bon);
        changes_.bons.push_back(bon);
    }
}

// ------------------------------------------------------------- bon order

void BoardProjection::countAnchors(const BonProjection &bon, int delta)
{
    // Keeps, per key, how many anchors and followers there are, and in tiedKeys_ the number of
    // keys that have both. A first follower joining a key with one anchor raises tiedKeys_ by 1,
    // and its leaving lowers it again. makeShown skips the re-order placement while the number is
    // 0.
    auto change = [&](const detail::AnchorKey &key, bool anchor) {
        auto &[anchors, followers] = anchorKeys_[key];
        const bool tiedBefore = anchors > 0 && followers > 0;
        (anchor ? anchors : followers) += delta;
        const bool tiedAfter = anchors > 0 && followers > 0;
        tiedKeys_ += int(tiedAfter) - int(tiedBefore);
        // The references into the entry end with this erase, so the tied count is settled before
        // it.
        if (anchors == 0 && followers == 0) {
            anchorKeys_.erase(key);
        }
    };
    // A bon may count on both sides, under two different keys. Its entry must give the same keys
    // when it goes as when it came, or the counts drift.
    if (detail::isAnchor(bon.entry_)) {
        change(detail::anchorKeyOf(bon.entry_), true);
    }
    if (detail::isFollower(bon.entry_)) {
        change(detail::followerKeyOf(bon.entry_), false);
    }
}

void BoardProjection::changeOrder(const std::vector<BonProjection *> &gone, const std::vector<BonProjection *> &came)
{
    // Expects the bons in gone to be out of sorted_ already and those in came not to be in it yet.
    if (gone.empty() && came.empty()) {
        return;
    }
    changes_.order = true;
    for (const BonProjection *bon : gone) {
        countAnchors(*bon, -1);
    }
    for (const BonProjection *bon : came) {
        countAnchors(*bon, +1);
    }
    std::vector<BonProjection *> added = came;
    if (inputs_.bonSortMode == BonSortMode::timeThenTable) {
        // The earliest creation time of a table's shown bons orders all of
        // them: a bon that comes or goes can move its whole table.
        std::vector<std::pair<detail::RealKey, qint64>> touched;
        auto groupOf = [](const BonProjection &bon) {
            return std::make_pair(detail::RealKey(bon.entry_.table), bon.entry_.menuSort);
        };
        for (BonProjection *bon : gone) {
            auto it = tableGroups_.find(groupOf(*bon));
            if (it == tableGroups_.end()) {
                continue;
            }
            auto &group = it->second;
            std::erase(group.members, bon);
            if (bon->entry_.createdAt) {
                // Erases one entry by its iterator, so an equal creation time of another bon at
                // the table stays.
                group.createdAt.erase(group.createdAt.find(*bon->entry_.createdAt));
            }
            touched.push_back(it->first);
        }
        for (BonProjection *bon : came) {
            auto &group = tableGroups_[groupOf(*bon)];
            group.members.push_back(bon);
            if (bon->entry_.createdAt) {
                group.createdAt.insert(*bon->entry_.createdAt);
            }
            touched.push_back(groupOf(*bon));
        }
        // A table touched by several bons is handled once, after its members and times are
        // complete.
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        std::vector<BonProjection *> moved;
        for (const auto &key : touched) {
            auto it = tableGroups_.find(key);
            if (it == tableGroups_.end()) {
                continue;
            }
            auto &group = it->second;
            // The smallest time comes first in the set. With bons from 10:05 and 10:10 the table
            // starts at 10:05; if a bon from 10:00 joins, both must move, and if the 10:05 bon
            // goes, the other moves to 10:10.
            const std::optional<qint64> start =
                group.createdAt.empty() ? std::nullopt : std::optional<qint64>(*group.createdAt.begin());
            for (BonProjection *member : group.members) {
                // New members are not in the order yet and are already in added; taking them here
                // as well would insert them twice.
                if (member->ordered_ && member->entry_.tableStart != start) {
                    moved.push_back(member);
                }
            }
            // The old start must still be in place here, since the search uses it. Only then is
            // the new start set, and the moved bons are inserted again with the others.
            removeFromOrder(moved);
            for (BonProjection *member : group.members) {
                member->entry_.tableStart = start;
            }
            added.insert(added.end(), moved.begin(), moved.end());
            moved.clear();
            if (group.members.empty()) {
                tableGroups_.erase(it);
            }
        }
    }
    insertIntoOrder(std::move(added));
    makeShown();
}

void BoardProjection::removeFromOrder(const std::vector<BonProjection *> &gone)
{
    if (gone.empty()) {
        return;
    }
    // The positions are all looked up before sorted_ is changed, so each search sees a complete
    // order.
    std::vector<std::size_t> positions;
    positions.reserve(gone.size());
    for (BonProjection *bon : gone) {
        if (!bon->ordered_) {
            continue;
        }
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), bon,
                                   [this](const BonProjection *a, const BonProjection *b) { return entryBefore(a, b); });
        if (it != sorted_.end() && *it == bon) {
            positions.push_back(std::size_t(it - sorted_.begin()));
        }
        bon->ordered_ = false;
    }
    std::sort(positions.begin(), positions.end());
    // Closes the gaps in one pass: from a, b, c, d, e with positions 1 and 3, c moves to 1, e
    // moves to 2, and the size becomes 3.
    std::size_t out = positions.empty() ? sorted_.size() : positions.front();
    std::size_t next = 0;
    for (std::size_t i = out; i < sorted_.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            ++next;
            continue;
        }
        sorted_[out++] = sorted_[i];
    }
    sorted_.resize(out);
}

void BoardProjection::insertIntoOrder(std::vector<BonProjection *> came)
{
    if (came.empty()) {
        return;
    }
    auto before = [this](const BonProjection *a, const BonProjection *b) { return entryBefore(a, b); };
    // The merge needs sorted input, and with an empty order this list becomes the order itself.
    std::sort(came.begin(), came.end(), before);
    for (BonProjection *bon : came) {
        bon->ordered_ = true;
    }
    if (sorted_.empty()) {
        sorted_ = std::move(came);
        return;
    }
    // A few bons each find their place by a binary search, many are merged
    // in one pass: a merge compares every bon of the order.
    if (came.size() * 16 < sorted_.size()) {
        sorted_.reserve(sorted_.size() + came.size());
        for (BonProjection *bon : came) {
            sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), bon, before), bon);
        }
        return;
    }
    std::vector<BonProjection *> merged;
    merged.reserve(sorted_.size() + came.size());
    std::merge(sorted_.begin(), sorted_.end(), came.begin(), came.end(), std::back_inserter(merged), before);
    sorted_ = std::move(merged);
}

void BoardProjection::makeShown()
{
    // sorted_ keeps the plain order that the binary searches need; the placement of re-orders
    // behind their VIP bon goes into shown_ only.
    shown_.clear();
    shown_.reserve(sorted_.size());
    if (tiedKeys_ == 0) {
        // No re-order names a shown VIP bon: nothing moves.
        shown_.insert(shown_.end(), sorted_.begin(), sorted_.end());
        return;
    }
    detail::placeReordersBehindVip(
        sorted_.size(), [&](std::size_t i) -> const detail::SortEntry & { return sorted_[i]->entry_; },
        [&](std::size_t i) { shown_.push_back(sorted_[i]); });
}

// ------------------------------------------------------- cumulative list

void BoardProjection::countRows(BonProjection &bon)
{
    // Adds the bon's lines to the rows. It clears counted_ without taking anything back, so a bon
    // already counted must go through dropRows first. Whether the bon is shown plays no part; only
    // the filters without the article do.
    Cumulative &c = *rows_;
    const Presentation &p = board_->presentation();
    const Bon &b = bon.bon();
    bon.counted_.clear();
    if (!Projections::matchesFilter(b, c.others, p)) {
        return;
    }
    const auto &lines = b.lines();
    const auto &facts = bon.record_->lineFacts();
    std::vector<const BonLine *> collapsed;
    if (c.onlyExpanded) {
        for (const BonLine &l : lines) {
            if (l.isCourseHeader() && inputs_.collapsedCourseHeaders.contains(l.id())) {
                collapsed.push_back(&l);
            }
        }
    }
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const LineFacts &f = facts[li];
        if (!f.has(LineFacts::countable)) {
            continue;
        }
        const BonLine &line = lines[li];
        if (!line.isVisible() && !c.includeUncalled) {
            continue;
        }
        if (line.isSideDish() && !c.includeSides) {
            continue;
        }
        if (!collapsed.empty() && inCollapsedCourse(line, collapsed)) {
            continue;
        }
        const QString &description = line.displayDescription();
        const std::optional<std::int64_t> course =
            c.groupByCourse ? std::optional<std::int64_t>(line.course()) : std::nullopt;
        // The hash has to include the course exactly when the key does, or equal articles would
        // end up in different rows.
        const std::size_t hash = c.groupByCourse ? f.articleHashByCourse : f.articleHash;
        CumulativeRow *row = nullptr;
        // Different articles can share a hash, so the key's fields decide. They are compared one
        // by one, without building a key for each line.
        for (auto [it, end] = c.rows.equal_range(hash); it != end; ++it) {
            const ArticleKey &k = it->second->key;
            if (k.articleNumber() == line.articleNumber() && k.isSideDish() == line.isSideDish() &&
                k.articleGroup() == line.articleGroup() && k.course() == course && k.description() == description) {
                row = it->second.get();
                break;
            }
        }
        if (!row) {
            auto added = std::make_unique<CumulativeRow>();
            added->key = ArticleKey(line.articleNumber(), description, line.isSideDish(), line.articleGroup(), course);
            added->lowered = description.toLower();
            added->hash = hash;
            row = added.get();
            c.rows.emplace(hash, std::move(added));
        }
        ++row->lines;
        const CumulativeRow::Line counted{&bon, std::uint32_t(li)};
        // While the first line is unknown it stays so, even if this line might be it: a line still
        // counted from another bon could lie before it. rescan settles it.
        if (row->firstKnown && (!row->first.bon || counted.before(row->first))) {
            row->first = counted;
        }
        const bool exact = sumsExactly(line.quantity()) && sumsExactly(line.selectedQuantity());
        if (!exact) {
            ++row->inexact;
        }
        // One inexact value is enough to stop the running sums. The row is marked instead, and
        // rescan adds it up from zero.
        if (row->inexact > 0) {
            row->resum = true;
        } else {
            row->quantity += line.quantity();
            row->selected += line.selectedQuantity();
        }
        // Rows are held by unique_ptr, so this pointer stays valid when the map grows.
        bon.counted_.push_back({row, std::uint32_t(li)});
        c.changed = true;
    }
}

void BoardProjection::dropRows(BonProjection &bon)
{
    if (!rows_ || bon.counted_.empty()) {
        bon.counted_.clear();
        return;
    }
    Cumulative &c = *rows_;
    const auto &lines = bon.bon().lines();
    std::vector<CumulativeRow *> emptied;
    for (const auto &counted : bon.counted_) {
        CumulativeRow *row = counted.row;
        const BonLine &line = lines[counted.line];
        --row->lines;
        if (row->first.bon == &bon) {
            row->first = {};
            row->firstKnown = false;
        }
        // Must be the same test as in countRows, or inexact would no longer match the lines
        // counted.
        const bool exact = sumsExactly(line.quantity()) && sumsExactly(line.selectedQuantity());
        if (!exact) {
            // Even when the last inexact line goes, the running sums are out of date, so the row
            // still has to be added up again.
            --row->inexact;
            row->resum = true;
        } else if (row->inexact > 0) {
            row->resum = true;
        } else {
            // Exact values can be subtracted without a remainder, so the row ends up as if the
            // line had never been counted.
            row->quantity -= line.quantity();
            row->selected -= line.selectedQuantity();
        }
        // A row reaches zero at its last line, so it is listed once here and no later entry of
        // this bon refers to it.
        if (row->lines == 0) {
            emptied.push_back(row);
        }
    }
    bon.counted_.clear();
    for (CumulativeRow *row : emptied) {
        for (auto [it, end] = c.rows.equal_range(row->hash); it != end; ++it) {
            // Searches by identity, since other rows may share the hash. The loop stops at once
            // because the erase ends the iterator.
            if (it->second.get() == row) {
                c.rows.erase(it);
                break;
            }
        }
    }
    c.changed = true;
}

void BoardProjection::rescan(bool sums)
{
    // Walks records_ in board order and each bon's counted lines in line order, so the first line
    // met is the row's first and the sums are added in list order. Without sums, only the unknown
    // first lines are found and the resum marks stay.
    for (auto &[hash, row] : rows_->rows) {
        if (!row->firstKnown) {
            row->first = {};
        }
        if (sums && row->resum) {
            row->quantity = 0.0;
            row->selected = 0.0;
        }
    }
    for (const auto &bon : records_) {
        const auto &lines = bon->bon().lines();
        for (const auto &counted : bon->counted_) {
            CumulativeRow *row = counted.row;
            if (!row->firstKnown && !row->first.bon) {
                row->first = {bon.get(), counted.line};
            }
            if (sums && row->resum) {
                row->quantity += lines[counted.line].quantity();
                row->selected += lines[counted.line].selectedQuantity();
            }
        }
    }
    for (auto &[hash, row] : rows_->rows) {
        // Each remaining row has at least one counted line, so the walk above has found its first.
        row->firstKnown = true;
        if (sums) {
            row->resum = false;
        }
    }
}

void BoardProjection::makeCumulative(bool resort)
{
    Cumulative &c = *rows_;
    // A tick that only made lines overdue changes no row, so the list is left as it is.
    if (!c.changed && !resort) {
        return;
    }
    c.changed = false;
    std::vector<CumulativeRow *> rows;
    rows.reserve(c.rows.size());
    bool resum = false;
    for (auto &[hash, row] : c.rows) {
        resum = resum || row->resum;
        rows.push_back(row.get());
    }
    if (resum) {
        // Rows whose sums depend on the order of their lines are added up
        // again as a sum from nothing would add them.
        rescan(true);
    }
    const CumulativeSort sort = inputs_.cumulativeSort;
    const Presentation &p = board_->presentation();
    const detail::CumulativeOrder order(sort, p, c.groupByCourse);
    auto rowBefore = [&](const CumulativeRow *a, const CumulativeRow *b) { return order.before(*a, *b); };
    std::sort(rows.begin(), rows.end(), rowBefore);
    // Rows the order does not tell apart keep the order in which the list
    // first met them.
    bool rescanned = false;
    for (std::size_t i = 0; i + 1 < rows.size();) {
        std::size_t end = i + 1;
        // The rows are sorted, so one that rows[i] does not precede is equal to it in this order.
        // If A and B tie and C follows, the run is 0 to 2 and the next starts at C.
        while (end < rows.size() && !rowBefore(rows[i], rows[end])) {
            ++end;
        }
        if (end - i > 1) {
            // First lines matter only for ties, so the walk over the bons is made only when a tie
            // needs it, and at most once.
            if (!rescanned && std::any_of(rows.begin() + i, rows.begin() + end,
                                          [](const CumulativeRow *r) { return !r->firstKnown; })) {
                rescan(false);
                rescanned = true;
            }
            // Every counted line belongs to one row, so two rows never have the same first line
            // and the order is settled.
            std::sort(rows.begin() + i, rows.begin() + end,
                      [](const CumulativeRow *a, const CumulativeRow *b) { return a->first.before(b->first); });
        }
        i = end;
    }

    std::vector<ArticleSummary> result;
    result.reserve(rows.size());
    for (const CumulativeRow *row : rows) {
        // Side dishes are adjustable only when they are listed separately.
        const bool adjustable = !row->key.isSideDish() || c.sideDishesSeparate;
        result.emplace_back(row->key, row->quantity, row->selected, adjustable);
    }
    // Counting may end where it began, for instance when a replaced bon has the same articles, and
    // then no change is reported.
    if (result != cumulative_) {
        cumulative_ = std::move(result);
        changes_.cumulative = true;
    }
}

} // namespace orvento
