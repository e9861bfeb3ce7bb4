/*
 * Turns bons and presentation settings into what a board shows: which bons and lines appear, their
 * order, the summed article list, overdue lines and formatted texts. A FilterState is never
 * changed in place; its methods return an altered copy, which matchesFilter then applies to a bon.
 * visibleBons joins that check with bonVisible and returns pointers into the caller's bons, which
 * sortBons can take and return in a new order. The bons must therefore stay alive and unmoved
 * while such a list is in use. The current time comes in as an argument, so time-outs, highlights
 * and clocks computed with the same now agree.
 */
#include "domain/projections.h"

#include "domain/bon_order_support.h"
#include "domain/cumulative_order.h"
#include "domain/projection_support.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

namespace orvento {

using detail::hasText;
using detail::inCollapsedCourse;
using detail::RealKey;

// ---------------------------------------------------------------- ArticleKey

ArticleKey::ArticleKey(std::int64_t articleNumber, QString description, bool isSideDish, std::int64_t articleGroup,
                       std::optional<std::int64_t> course)
    : articleNumber_(articleNumber),
      description_(std::move(description)),
      isSideDish_(isSideDish),
      articleGroup_(articleGroup),
      course_(course)
{
}

using detail::articleHash;

// Uses the same articleHash as the row lookup in cumulativeOf, so a key and the loose fields of a
// line hash alike under the same seed.
std::size_t qHash(const ArticleKey &key, std::size_t seed) noexcept
{
    return articleHash(key.articleNumber(), key.description(), key.isSideDish(), key.articleGroup(), key.course(),
                       seed);
}

// --------------------------------------------------------------- FilterState

const FilterState &FilterState::empty()
{
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // later use.
    static const FilterState value;
    return value;
}

// An unset value in the changes keeps the current one and so cannot remove a filter; the clear
// flags do that. They are applied last and win over a value in the same call: a roomNumber of 3
// together with clearRoom leaves no room filter. pickupOnly is carried over unchanged.
FilterState FilterState::copyWith(const Changes &c) const
{
    Fields next = f_;
    if (c.roomNumber) {
        next.roomNumber = c.roomNumber;
    }
    if (c.tableGroupNumber) {
        next.tableGroupNumber = c.tableGroupNumber;
    }
    if (c.operatorNumber) {
        next.operatorNumber = c.operatorNumber;
    }
    if (c.tableNumber) {
        next.tableNumber = c.tableNumber;
    }
    if (c.article) {
        next.article = c.article;
    }
    if (c.alaCarteOnly) {
        next.alaCarteOnly = *c.alaCarteOnly;
    }
    if (c.menuOnly) {
        next.menuOnly = *c.menuOnly;
    }
    if (c.courseCalledOnly) {
        next.courseCalledOnly = *c.courseCalledOnly;
    }
    if (c.busBonOnly) {
        next.busBonOnly = *c.busBonOnly;
    }
    if (c.clearRoom) {
        next.roomNumber.reset();
    }
    if (c.clearTableGroup) {
        next.tableGroupNumber.reset();
    }
    if (c.clearOperator) {
        next.operatorNumber.reset();
    }
    if (c.clearTable) {
        next.tableNumber.reset();
    }
    if (c.clearArticle) {
        next.article.reset();
    }
    return FilterState(std::move(next));
}

// Leaves at most one of the five quick filters on. "menu" while alaCarteOnly is on gives menuOnly
// alone, and "menu" again turns it off. An unknown key turns all five off. Room, table group,
// operator, table and article stay as they are.
FilterState FilterState::toggleQuick(const QString &key) const
{
    Fields next = f_;
    next.pickupOnly = key == QLatin1String("pickup") ? !f_.pickupOnly : false;
    next.alaCarteOnly = key == QLatin1String("alacarte") ? !f_.alaCarteOnly : false;
    next.menuOnly = key == QLatin1String("menu") ? !f_.menuOnly : false;
    next.courseCalledOnly = key == QLatin1String("course") ? !f_.courseCalledOnly : false;
    next.busBonOnly = key == QLatin1String("bus") ? !f_.busBonOnly : false;
    return FilterState(std::move(next));
}

// The article filter is left out on purpose of the name: with just an article set the result is
// false. The numbers are tested for presence, so a filter on number 0 counts.
bool FilterState::hasBonFilter() const
{
    return f_.roomNumber || f_.tableGroupNumber || f_.operatorNumber || f_.tableNumber || f_.pickupOnly ||
           f_.alaCarteOnly || f_.menuOnly || f_.courseCalledOnly || f_.busBonOnly;
}

namespace {

bool offersOption(const std::vector<TableFilterOption> &options, std::int64_t number)
{
    return std::any_of(options.begin(), options.end(),
                       [number](const TableFilterOption &o) { return o.number() == number; });
}

} // namespace

// Room and table group survive when their filter is shown and the number is still offered.
// Operator, table, article and pickupOnly pass through, except with hidden filters or on a kitchen
// pass, where the whole state is emptied.
FilterState FilterState::withoutHiddenFilters(const Presentation &p, bool filtersHidden) const
{
    if (filtersHidden || p.isKitchenPass()) {
        return empty();
    }
    Fields next = f_;
    // A shown room filter whose number no option carries would make matchesFilter reject every
    // bon, so such a number is dropped. An empty option list has the same effect.
    if (next.roomNumber && !(p.showRoomFilter() && offersOption(p.rooms(), *next.roomNumber))) {
        next.roomNumber.reset();
    }
    if (next.tableGroupNumber && !(p.showTableGroupFilter() && offersOption(p.tableGroups(), *next.tableGroupNumber))) {
        next.tableGroupNumber.reset();
    }
    if (!p.showAlaCarteMenuFilters()) {
        next.alaCarteOnly = false;
        next.menuOnly = false;
    }
    if (!p.showCourseCallFilter()) {
        next.courseCalledOnly = false;
    }
    if (!p.showBusBonFilter()) {
        next.busBonOnly = false;
    }
    return FilterState(std::move(next));
}

// Compares field by field; a field added to Fields must be added here too, or two states that
// differ in it alone count as equal.
bool FilterState::operator==(const FilterState &o) const
{
    return f_.roomNumber == o.f_.roomNumber && f_.tableGroupNumber == o.f_.tableGroupNumber &&
           f_.operatorNumber == o.f_.operatorNumber && f_.tableNumber == o.f_.tableNumber &&
           f_.article == o.f_.article && f_.pickupOnly == o.f_.pickupOnly && f_.alaCarteOnly == o.f_.alaCarteOnly &&
           f_.menuOnly == o.f_.menuOnly && f_.courseCalledOnly == o.f_.courseCalledOnly &&
           f_.busBonOnly == o.f_.busBonOnly;
}

// ------------------------------------------------------------ sort enums

QString label(BonSortMode mode)
{
    // Without a default case the compiler can warn about an enumerator that has no label. The
    // empty string below serves a value outside the enumerators.
    switch (mode) {
    case BonSortMode::bonNumber:
        return QStringLiteral("Bonnummer");
    case BonSortMode::table:
        return QStringLiteral("Tisch");
    case BonSortMode::time:
        return QStringLiteral("Zeit / Abholzeit");
    case BonSortMode::timeThenTable:
        return QStringLiteral("Zeit / Tisch");
    }
    return QString();
}

// The index is cast straight to the enum, so the bounds must follow the enumerators: 3 is
// accepted, while -1 and 4 give nullopt.
std::optional<BonSortMode> bonSortModeAt(int index)
{
    if (index < 0 || index > 3) {
        return std::nullopt;
    }
    return static_cast<BonSortMode>(index);
}

// Same scheme as bonSortModeAt with six positions, 0 to 5; the upper bound has to change together
// with CumulativeSort.
std::optional<CumulativeSort> cumulativeSortAt(int index)
{
    if (index < 0 || index > 5) {
        return std::nullopt;
    }
    return static_cast<CumulativeSort>(index);
}

bool isDescending(CumulativeSort sort)
{
    return sort == CumulativeSort::quantityDesc || sort == CumulativeSort::descriptionDesc ||
           sort == CumulativeSort::selectedDesc;
}

// ------------------------------------------------------------- line terms

namespace LineTerms {

bool isOpen(const BonLine &line) { return line.status() == LineStatus::offen; }

bool isInfoLine(const BonLine &line) { return line.isInfoLine(); }

// Does not look at the status, so finished lines count as content too. detail::isOpenContent makes
// the same test and also asks for an open line.
bool isContentLine(const BonLine &line)
{
    return line.isVisible() && !line.isHiddenButPrintable() && !line.isCourseHeader() && !isInfoLine(line);
}

} // namespace LineTerms

using LineTerms::isContentLine;
using LineTerms::isInfoLine;
using LineTerms::isOpen;

// ---------------------------------------------------- filters and visibility

namespace {

// Compares the table number exactly: 12.1 is not found in a list that holds just 12. Falling back
// to the whole number is left to matchesFilter.
bool listsTable(const TableFilterOption &option, double table)
{
    const auto &numbers = option.tableNumbers();
    return std::find(numbers.begin(), numbers.end(), table) != numbers.end();
}

// A key without a course matches the article in any course. The article group of the key is not
// compared, and the text is checked last, after the cheaper numbers.
bool matchesArticle(const BonLine &line, const ArticleKey &key)
{
    return line.articleNumber() == key.articleNumber() && line.isSideDish() == key.isSideDish() &&
           (!key.course() || line.course() == *key.course()) && line.displayDescription() == key.description();
}


} // namespace

// Filters add up: each one that is set must hold, and an empty state lets every bon through. Room
// and table group have no effect while the presentation does not show them.
bool Projections::matchesFilter(const Bon &bon, const FilterState &filters, const Presentation &p)
{
    const double table = bon.tableNumber();
    if (filters.roomNumber() && p.showRoomFilter()) {
        const auto &rooms = p.rooms();
        // If any room lists the exact table, that listing decides; otherwise the part before the
        // decimal point is looked up. With 12 in room 1 and 12.1 in room 2, table 12.1 belongs to
        // room 2 and table 12.3 to room 1.
        const bool exact =
            std::any_of(rooms.begin(), rooms.end(), [table](const TableFilterOption &r) { return listsTable(r, table); });
        const double roomTable = exact ? table : std::trunc(table);
        const std::int64_t wanted = *filters.roomNumber();
        const bool inRoom = std::any_of(rooms.begin(), rooms.end(), [&](const TableFilterOption &r) {
            return r.number() == wanted && listsTable(r, roomTable);
        });
        if (!inRoom) {
            return false;
        }
    }
    if (filters.tableGroupNumber() && p.showTableGroupFilter()) {
        const std::int64_t wanted = *filters.tableGroupNumber();
        const auto &groups = p.tableGroups();
        if (!std::any_of(groups.begin(), groups.end(), [&](const TableFilterOption &g) {
                return g.number() == wanted && g.includes(table);
            })) {
            return false;
        }
    }
    if (filters.operatorNumber() && bon.operatorNumber() != *filters.operatorNumber()) {
        return false;
    }
    if (filters.tableNumber() && table != *filters.tableNumber()) {
        return false;
    }
    if (filters.pickupOnly() &&
        !(bon.pickupAt() || bon.deliveryAt() || bon.pickupImmediately() || bon.deliveryImmediately())) {
        return false;
    }
    // A menuSort of 0 passes this filter and 1 or more passes the next; a negative value passes
    // neither. With both flags set, which copyWith allows, no bon passes.
    if (filters.alaCarteOnly() && bon.menuSort() != 0) {
        return false;
    }
    if (filters.menuOnly() && bon.menuSort() < 1) {
        return false;
    }
    const auto &lines = bon.lines();
    // The same line must be both called and open, so a called line that is already finished does
    // not keep the bon.
    if (filters.courseCalledOnly() &&
        !std::any_of(lines.begin(), lines.end(), [](const BonLine &l) { return l.isCourseCalled() && isOpen(l); })) {
        return false;
    }
    if (filters.busBonOnly() && !hasText(bon.busIdentifier())) {
        return false;
    }
    // Asks for an open line, unlike articleFilterLineIds, which also collects finished lines of a
    // bon that got through.
    if (const auto &article = filters.article()) {
        if (!std::any_of(lines.begin(), lines.end(), [&](const BonLine &l) {
                return isOpen(l) && l.isVisible() && matchesArticle(l, *article);
            })) {
            return false;
        }
    }
    return true;
}

// One open content line settles the matter at once. Finished lines count through anyShown, which
// is used just while they are not hidden; a finished combo, which lineVisible still shows,
// therefore does not keep a bon on the board by itself.
bool Projections::bonVisible(const Bon &bon, const Presentation &p, bool showCompleted)
{
    const bool hideFinished = p.hideFinishedItems() && !showCompleted;
    bool anyShown = false;
    for (const BonLine &line : bon.lines()) {
        if (!isContentLine(line)) {
            continue;
        }
        const bool open = isOpen(line);
        if (hideFinished && !open && !line.isCombo()) {
            continue;
        }
        if (open) {
            return true;
        }
        anyShown = true;
    }
    if (!hideFinished && anyShown) {
        return true;
    }
    // Last chance for a bon without content to show: a finished course header with a completion
    // time keeps it while the course completion timer is on. Whether the header itself is visible
    // is not asked.
    if (p.showCourseCompletionTimer()) {
        const auto &lines = bon.lines();
        return std::any_of(lines.begin(), lines.end(), [](const BonLine &l) {
            return l.isCourseHeader() && l.status() == LineStatus::fertig && l.completedAt();
        });
    }
    return false;
}

bool Projections::lineVisible(const BonLine &line, const Presentation &p, bool showCompleted)
{
    if (!line.isVisible() || line.isHiddenButPrintable()) {
        return false;
    }
    // Course headers and combos stay when finished lines are hidden, so what belongs to them does
    // not lose its heading.
    if (!line.isCourseHeader() && p.hideFinishedItems() && !showCompleted && !isOpen(line) && !line.isCombo()) {
        return false;
    }
    return true;
}

// Keeps the order of the input. An id in showCompletedFor lifts the hiding of finished lines for
// that bon. The result points into bons and becomes invalid when that vector is changed or
// destroyed.
BonRefs Projections::visibleBons(const std::vector<Bon> &bons, const Presentation &p, const FilterState &filters,
                                 const IdSet &showCompletedFor)
{
    BonRefs result;
    result.reserve(bons.size());
    const bool anyShowCompleted = !showCompletedFor.isEmpty();
    for (std::size_t i = 0; i < bons.size(); ++i) {
        // The return type must be spelled out as a reference: a lambda would otherwise return a
        // copy of the bon, and the hint would go to the memory of that temporary.
        detail::prefetchFirstLines(i, bons.size(), [&](std::size_t at) -> const Bon & { return bons[at]; });
        const Bon &bon = bons[i];
        if (bonVisible(bon, p, anyShowCompleted && showCompletedFor.contains(bon.id())) &&
            matchesFilter(bon, filters, p)) {
            result.push_back(&bon);
        }
    }
    return result;
}

// Works in passes whose order matters: matching lines and their families first, then the headers,
// which are chosen by the ids collected so far, and last the info lines.
IdSet Projections::articleFilterLineIds(const Bon &bon, const ArticleKey &key, bool sideDishesSeparate)
{
    IdSet ids;
    const auto &lines = bon.lines();
    for (const BonLine &line : lines) {
        if (line.isCourseHeader() || isInfoLine(line) || !line.isVisible() || !matchesArticle(line, key)) {
            continue;
        }
        ids.insert(line.id());
        if (sideDishesSeparate) {
            continue;
        }
        // The family hangs on the parent, or on the line itself if it has none. If side dish B of
        // main dish M matches, the result holds M, B and M's other side dishes. The search goes
        // one level deep.
        const QString root = hasText(line.parentLineId()) ? *line.parentLineId() : line.id();
        ids.insert(root);
        for (const BonLine &other : lines) {
            if (other.parentLineId() && *other.parentLineId() == root) {
                ids.insert(other.id());
            }
        }
    }
    for (const BonLine &header : lines) {
        if (!header.isCourseHeader()) {
            continue;
        }
        // A header stays when a collected line names it by id, or names no header and has the same
        // course number. Here course 0 matches course 0, unlike in inCollapsedCourse.
        const bool owns = std::any_of(lines.begin(), lines.end(), [&](const BonLine &l) {
            if (l.isCourseHeader() || !ids.contains(l.id())) {
                return false;
            }
            if (hasText(l.courseHeaderLineId())) {
                return *l.courseHeaderLineId() == header.id();
            }
            return l.course() == header.course();
        });
        if (owns) {
            ids.insert(header.id());
        }
    }
    // Visible info lines are added even when nothing matched, so a result that is not empty does
    // not prove a match.
    for (const BonLine &line : lines) {
        if (isInfoLine(line) && line.isVisible()) {
            ids.insert(line.id());
        }
    }
    return ids;
}

// Keeps the first bon of each operator as its representative, then sorts by number. Bons of
// operators 3, 1, 3 give the second bon followed by the first.
BonRefs Projections::operatorsOf(const BonRefs &bons)
{
    BonRefs result;
    QSet<qint64> seen;
    for (const Bon *bon : bons) {
        const qint64 op = bon->operatorNumber();
        if (!seen.contains(op)) {
            seen.insert(op);
            result.push_back(bon);
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Bon *a, const Bon *b) { return a->operatorNumber() < b->operatorNumber(); });
    return result;
}

bool Projections::canCollectTables(const BonRefs &bons, const Presentation &p)
{
    if (p.combineDecimalTablesWhenCollecting()) {
        // Tables 12.1 and 12.2 both round down to 12 and can be collected together. RealKey keeps
        // the map's order valid even for a NaN table number.
        std::map<RealKey, int> seen;
        for (const Bon *bon : bons) {
            if (++seen[RealKey(std::floor(bon->tableNumber()))] > 1) {
                return true;
            }
        }
        return false;
    }
    // Without combining, table, menuSort and bus identifier must all agree, so 12.1 and 12.2 stay
    // apart. A missing bus identifier counts the same as an empty one.
    std::map<std::tuple<RealKey, qint64, QString>, int> seen;
    for (const Bon *bon : bons) {
        const auto key = std::make_tuple(RealKey(bon->tableNumber()), qint64(bon->menuSort()),
                                         bon->busIdentifier().value_or(QString()));
        if (++seen[key] > 1) {
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------------ sorting

using detail::compareEntries;
using detail::SortEntry;


// Gathers what the comparison needs into one entry per bon first, so the sort does not search the
// lines of a bon at each comparison.
BonRefs Projections::sortBons(const BonRefs &bons, BonSortMode mode, const Presentation &p)
{
    const qint64 yearOne = kassenMinValue().epochMicros();
    const bool prioritizeCalled = p.prioritizeCalledCourses();
    std::vector<SortEntry> entries;
    entries.reserve(bons.size());
    for (std::size_t i = 0; i < bons.size(); ++i) {
        if (prioritizeCalled) {
            detail::prefetchFirstLines(i, bons.size(), [&](std::size_t at) -> const Bon & { return *bons[at]; });
        }
        const Bon &bon = *bons[i];
        // Stays false when called courses get no priority; the lines are then not read for it,
        // which is also why the prefetch above is skipped.
        bool calledOpen = false;
        if (prioritizeCalled) {
            const auto &lines = bon.lines();
            calledOpen = std::any_of(lines.begin(), lines.end(),
                                     [](const BonLine &l) { return l.isCourseCalled() && isOpen(l); });
        }
        entries.push_back(detail::sortEntryOf(bon, calledOpen, yearOne));
    }

    if (mode == BonSortMode::timeThenTable) {
        // Each bon gets the earliest creation time among the bons with its table and menuSort: two
        // bons of table 5 from 12:00 and 12:30 both get 12:00. The slot pointers hold while the
        // map grows, because std::map does not move its elements.
        std::map<std::pair<RealKey, qint64>, std::optional<qint64>> starts;
        for (SortEntry &e : entries) {
            e.tableStartSlot = &starts[{RealKey(e.table), e.menuSort}];
            auto &start = *e.tableStartSlot;
            if (e.createdAt && (!start || *e.createdAt < *start)) {
                start = e.createdAt;
            }
        }
        // Needs its own pass, since the minimum is known only after all entries were seen. The map
        // ends with this block, so from here on tableStart is the value to read, not the slot.
        for (SortEntry &e : entries) {
            e.tableStart = *e.tableStartSlot;
        }
    }

    // Sort positions, not the entries themselves.
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = std::uint32_t(i);
    }
    // Stable, so bons that compare equal keep their incoming order. The test must be < 0 and not
    // <= 0, because std::stable_sort requires false for equal elements.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compareEntries(entries[a], entries[b], mode, prioritizeCalled) < 0;
    });

    // Re-orders of a VIP bon follow that bon.
    BonRefs result;
    result.reserve(order.size());
    // Runs on the sorted sequence: both callbacks take a sorted position, which order translates
    // into an entry. With order {2, 0, 1}, position 0 means the third bon passed in.
    detail::placeReordersBehindVip(
        order.size(), [&](std::size_t i) -> const SortEntry & { return entries[order[i]]; },
        [&](std::size_t i) { result.push_back(entries[order[i]].bon); });
    return result;
}

// ------------------------------------------------- cumulative article list

namespace {

// One line of the article list while it is being summed, over the lines of all bons that pass.
struct Row {
    ArticleKey key;
    double quantity = 0.0;
    double selected = 0.0;
    // Lower-case description, made once when the row is added instead of for each line that falls
    // into it.
    QString lowered;
};

} // namespace

namespace {

// One body for both kinds of bon container. Bons needs size() and an operator[] whose result
// outlives the call, because the prefetch lambda hands it on as a reference.
template <typename Bons>
std::vector<ArticleSummary> cumulativeOf(const Bons &bons, const Presentation &p, const IdSet &collapsedCourseHeaders,
                                         const FilterState &filters, bool groupByCourse, bool sideDishesSeparate,
                                         CumulativeSort sort)
{
    // The article filter is taken out, otherwise the list would count just the bons containing the
    // chosen article, and the other articles would shrink or vanish.
    const FilterState others = filters.article() ? filters.copyWith({.clearArticle = true}) : filters;
    const bool onlyExpanded = p.artikelKumuliertNurGangExpanded() && !collapsedCourseHeaders.isEmpty();
    const bool includeUncalled = p.cumulativeIncludeUncalledCourses();
    // Listing side dishes separately brings them in even when the presentation would leave them
    // out.
    const bool includeSides = sideDishesSeparate || p.cumulativeIncludeSideDishes();

    std::vector<Row> rows;
    // Rows by the hash of their key. Lines are matched against the rows
    // without building a key each, which would copy the description.
    std::unordered_multimap<std::size_t, std::size_t> index;
    std::vector<const BonLine *> collapsed;
    for (std::size_t b = 0; b < bons.size(); ++b) {
        detail::prefetchAhead(b, bons.size(), [&](std::size_t i) -> const Bon & { return bons[i]; });
        const Bon &bon = bons[b];
        if (!Projections::matchesFilter(bon, others, p)) {
            continue;
        }
        const auto &lines = bon.lines();
        // Holds pointers to the headers of the previous bon, so it is emptied for each one;
        // clear() keeps the memory for reuse.
        collapsed.clear();
        if (onlyExpanded) {
            for (const BonLine &l : lines) {
                if (l.isCourseHeader() && collapsedCourseHeaders.contains(l.id())) {
                    collapsed.push_back(&l);
                }
            }
        }
        for (const BonLine &line : lines) {
            if (!isOpen(line) || line.isCombo() || line.isCourseHeader() || isInfoLine(line) ||
                line.isHiddenButPrintable()) {
                continue;
            }
            // With uncalled courses included, invisible lines count as well; lines hidden but
            // printable were already ruled out above.
            if (!line.isVisible() && !includeUncalled) {
                continue;
            }
            if (line.isSideDish() && !includeSides) {
                continue;
            }
            if (!collapsed.empty() && inCollapsedCourse(line, collapsed)) {
                continue;
            }
            const QString &description = line.displayDescription();
            // Without grouping the course is left empty, so 2 pieces in course 1 and 3 in course 2
            // end up in one row of 5. With grouping they form two rows.
            const std::optional<std::int64_t> course =
                groupByCourse ? std::optional<std::int64_t>(line.course()) : std::nullopt;
            const std::size_t hash =
                articleHash(line.articleNumber(), description, line.isSideDish(), line.articleGroup(), course, 0);
            Row *row = nullptr;
            // Different articles may share a hash, so the fields decide. The index stores
            // positions because pointers into rows would break when the vector grows.
            for (auto [it, end] = index.equal_range(hash); it != end; ++it) {
                const ArticleKey &k = rows[it->second].key;
                if (k.articleNumber() == line.articleNumber() && k.isSideDish() == line.isSideDish() &&
                    k.articleGroup() == line.articleGroup() && k.course() == course && k.description() == description) {
                    row = &rows[it->second];
                    break;
                }
            }
            if (!row) {
                // Must come before push_back: the current size is the position the new row is
                // about to take.
                index.emplace(hash, rows.size());
                Row added;
                added.key = ArticleKey(line.articleNumber(), description, line.isSideDish(), line.articleGroup(), course);
                added.lowered = description.toLower();
                rows.push_back(std::move(added));
                row = &rows.back();
            }
            row->quantity += line.quantity();
            row->selected += line.selectedQuantity();
        }
    }

    const detail::CumulativeOrder order(sort, p, groupByCourse);
    // Rows that rank equal keep the order in which their articles were first met.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) { return order.before(a, b); });

    std::vector<ArticleSummary> result;
    result.reserve(rows.size());
    for (Row &row : rows) {
        // Side dish rows can be adjusted only when side dishes are listed separately. Read here
        // because the key is moved away on the next line.
        const bool adjustable = !row.key.isSideDish() || sideDishesSeparate;
        result.emplace_back(std::move(row.key), row.quantity, row.selected, adjustable);
    }
    return result;
}

} // namespace

std::vector<ArticleSummary> Projections::cumulative(const std::vector<Bon> &bons, const Presentation &p,
                                                    const IdSet &collapsedCourseHeaders, const FilterState &filters,
                                                    bool groupByCourse, bool sideDishesSeparate,
                                                    CumulativeSort sort)
{
    return cumulativeOf(bons, p, collapsedCourseHeaders, filters, groupByCourse, sideDishesSeparate, sort);
}

// Same result as the overload for a plain vector, read from the board's own container without
// copying the bons into one.
std::vector<ArticleSummary> Projections::cumulative(const BoardBons &bons, const Presentation &p,
                                                    const IdSet &collapsedCourseHeaders, const FilterState &filters,
                                                    bool groupByCourse, bool sideDishesSeparate,
                                                    CumulativeSort sort)
{
    return cumulativeOf(bons, p, collapsedCourseHeaders, filters, groupByCourse, sideDishesSeparate, sort);
}

// --------------------------------------------------- time-outs, highlights

bool Projections::isTimedOut(const BonLine &line, const Presentation &p, const DateTime &now, bool eligible,
                             const std::optional<DateTime> &timeoutStart, std::optional<bool> waitsForCourseCall)
{
    const qint64 minutes = p.timeoutMinutes();
    // Zero or a negative number of minutes switches time-outs off.
    if (minutes <= 0) {
        return false;
    }
    // Apart from eligible, these are the conditions of detail::mayRunOut. Keep both alike:
    // timedOutLineIds uses that function for its early exit and would miss lines that are accepted
    // only here.
    if (!eligible || !isOpen(line) || isInfoLine(line) || line.isCombo() || line.hasCustomColors()) {
        return false;
    }
    // The caller's answer takes precedence; without it, a line in a course from 1 up waits until
    // it is called, and a line in course 0 does not wait. timeoutImmediately makes waiting
    // irrelevant.
    const bool waits = waitsForCourseCall ? *waitsForCourseCall : (line.course() >= 1 && !line.isCourseCalled());
    if (waits && !p.timeoutImmediately()) {
        return false;
    }
    const std::optional<DateTime> start = timeoutStart ? timeoutStart : line.createdAt();
    if (!start) {
        return false;
    }
    // The limit is inclusive: with 15 minutes a line is overdue from exactly 900,000,000
    // microseconds on. A start in the future gives a negative span and is not overdue.
    return detail::microsBetween(start->epochMicros(), now.epochMicros()) >= minutes * 60 * 1000000;
}

// Rules out bons without anything old enough first, then takes one of two ways: each line by
// itself with timeoutImmediately, or by course block without it.
IdSet Projections::timedOutLineIds(const Bon &bon, const Presentation &p, const DateTime &now)
{
    IdSet result;
    const qint64 minutes = p.timeoutMinutes();
    if (minutes < 1) {
        return result;
    }
    const auto &lines = bon.lines();
    // The checks below compare ids of lines and headers.
    detail::prefetchRecords(lines);
    // Reads the records to find the addresses of the texts, so the records are asked for first.
    detail::prefetchTexts(lines);

    // Every start is a creation time of a line that may run out or a
    // completion time of some line; when even the earliest of them is too
    // recent, nothing is overdue.
    std::optional<std::int64_t> earliest;
    auto consider = [&earliest](const std::optional<DateTime> &t) {
        if (t && (!earliest || t->epochMicros() < *earliest)) {
            earliest = t->epochMicros();
        }
    };
    for (const BonLine &line : lines) {
        if (detail::mayRunOut(line)) {
            consider(line.createdAt());
        }
        consider(line.completedAt());
    }
    // With a limit of 15 minutes and an earliest time 10 minutes ago, nothing can be overdue.
    // Getting past this check proves nothing yet, since that time may not be the start of any
    // line.
    if (!earliest || detail::microsBetween(*earliest, now.epochMicros()) < minutes * 60 * 1000000) {
        return result;
    }

    // Course blocks play no part in this mode, so every line is judged without its neighbours.
    if (p.timeoutImmediately()) {
        for (const BonLine &line : lines) {
            if (isTimedOut(line, p, now)) {
                result.insert(line.id());
            }
        }
        return result;
    }

    const std::int64_t limit = minutes * 60 * 1000000;
    // The visitor is called just for lines that may run out and do not wait, so the elapsed time
    // is all that is left to check, with the same inclusive limit as in isTimedOut.
    detail::forEachCourseTimeoutStart(lines, [&](std::size_t li, const DateTime &start) {
        if (detail::microsBetween(start.epochMicros(), now.epochMicros()) >= limit) {
            result.insert(lines[li].id());
        }
    });
    return result;
}

bool Projections::isHighlighted(const Bon &bon, const Presentation &p, const DateTime &now,
                                const IdSet &acknowledged)
{
    const qint64 minutes = p.highlightNewBonsMinutes();
    // Checked ahead of the time below, which dereferences createdAt and so needs it to be present.
    if (minutes <= 0 || bon.isArchiv() || bon.number() == 0 || bon.isHighlightNewCancel() ||
        acknowledged.contains(bon.id()) || !bon.createdAt()) {
        return false;
    }
    // The limit is exclusive: with 5 minutes the highlight ends at exactly 5:00. A creation time
    // slightly ahead of now gives a negative span and still highlights.
    return detail::microsBetween(bon.createdAt()->epochMicros(), now.epochMicros()) < minutes * 60 * 1000000;
}

// ----------------------------------------------------------------- formats

QString Projections::formatQuantity(double value)
{
    // Also catches negative zero, which compares equal to 0 but would be printed with a minus
    // sign.
    if (value == 0.0) {
        return QStringLiteral("0");
    }
    // Infinity equals its own truncation, so isfinite keeps it out of this branch.
    if (std::isfinite(value) && value == std::trunc(value)) {
        return QString::number(value, 'f', 0);
    }
    QString text = QString::number(value, 'f', 2);
    if (text.contains(QLatin1Char('.'))) {
        // 2.50 becomes 2.5, and 1.004, printed as 1.00, loses both zeros here and its point below.
        // Text without a point, such as that of a NaN, is left alone.
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    // A value that rounds to zero is shown as 0, not as -0.
    if (text == QLatin1String("-0")) {
        return QStringLiteral("0");
    }
    // Done last because the steps above look for the point.
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString Projections::formatPrice(double value)
{
    QString text = QString::number(value, 'f', 2);
    if (text == QLatin1String("-0.00")) {
        text = QStringLiteral("0.00");
    }
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString Projections::elapsedClock(const DateTime &from, const DateTime &now)
{
    const qint64 diff = detail::microsBetween(from.epochMicros(), now.epochMicros()) / 1000000;
    // A start in the future shows as 00:00:00, and very long spans stop at 2147483647 seconds,
    // which is 596523:14:07.
    const qint64 s = std::clamp<qint64>(diff, 0, 2147483647);
    // 3725 seconds give 01:02:05. Two digits are a minimum, so hours grow past 99 and do not wrap
    // into days.
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString Projections::timeLabel(const std::optional<DateTime> &time)
{
    if (!time) {
        return QString();
    }
    // The board shows times of day on the local clock, also for a time that
    // arrived in UTC.
    const DateTime::Fields f = time->toLocal().fields();
    // Seconds are cut off, not rounded: 18:05:59 gives 18:05.
    return QStringLiteral("%1:%2").arg(f.hour, 2, 10, QLatin1Char('0')).arg(f.minute, 2, 10, QLatin1Char('0'));
}

// Puts the present local time of day on the cash date's day. Without a cash date now is returned
// as it came, not converted to local time.
DateTime Projections::cashDateTime(const std::optional<DateTime> &cashDate, const DateTime &now)
{
    if (!cashDate) {
        return now;
    }
    const DateTime localNow = now.toLocal();
    // The day is read without converting to local time, which could shift a midnight value to a
    // neighbouring day.
    const DateTime::Fields day = cashDate->fields();
    const DateTime::Fields clock = localNow.fields();
    // On the same day the present moment is returned directly, so no wall-clock time has to be
    // turned back into an instant.
    if (day.year == clock.year && day.month == clock.month && day.day == clock.day) {
        return localNow;
    }
    DateTime::Fields wanted = clock;
    wanted.year = day.year;
    wanted.month = day.month;
    wanted.day = day.day;
    if (!DateTime::isValidFields(wanted)) {
        return localNow;
    }
    // A wall-clock time that occurs twice on the cash day (the hour the clocks
    // go back) takes the UTC offset that now has, so the board's clock keeps
    // running forward through that hour.
    const qint64 offset = DateTime::utc(clock).microsSince(localNow);
    // At two hours ahead of UTC, a wall clock of 14:00 is 12:00 UTC and offset is two hours.
    // Taking it off the wanted time read as UTC gives the instant with that same offset.
    const DateTime sameOffset = DateTime::utc(wanted).addMicros(-offset).toLocal();
    const DateTime::Fields check = sameOffset.fields();
    // Fails when the cash day has another offset than today. With now at two hours ahead and a
    // cash day at one hour ahead, 14:00 comes back as 13:00, and the conversion below uses the
    // offset of that day instead.
    if (check.year == wanted.year && check.month == wanted.month && check.day == wanted.day &&
        check.hour == wanted.hour && check.minute == wanted.minute && check.second == wanted.second &&
        check.microsecond == wanted.microsecond) {
        return sameOffset;
    }
    return DateTime::local(wanted);
}

} // namespace orvento
