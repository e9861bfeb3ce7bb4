/*
 * Reduces a bon to the values its place in the list depends on, compares two such entries key by
 * key, and afterwards pulls re-orders up behind the VIP bon they name. The steps build on each
 * other: sortEntryOf fills an entry, compareEntries sorts the entries, and placeReordersBehindVip
 * then walks the sorted result, keeping its relative order apart from those moves. The key helpers
 * at the end express the same VIP and re-order matching for callers that track such pairs
 * themselves.
 */
#pragma once

#include "core/time/date_time.h"
#include "data/models/bon.h"
#include "domain/projection_support.h"
#include "domain/projections.h"
#include "domain/record_refs.h"

#include <QtGlobal>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace orvento {

namespace detail {

// What the bon order compares of one bon.
struct SortEntry {
    const Bon *bon = nullptr;
    qint64 menuSort = 0;
    bool deferred = false;
    bool calledOpen = false;
    bool vip = false;
    qint64 number = 0;
    qint64 subIndex = 0;
    double table = 0;
    qint64 sortTime = 0;
    // Left empty by sortEntryOf and read only in timeThenTable mode, so it has to be filled in
    // before sorting that way.
    std::optional<qint64> tableStart;
    qint64 sort = 0;
    std::optional<qint64> createdAt;
    // The bon's own number, kept apart because number may hold that of the bon it re-orders.
    qint64 rawNumber = 0;
    qint64 rawSubIndex = 0;
    qint64 reorderNumber = 0;
    qint64 reorderSubIndex = 0;
    std::optional<qint64> *tableStartSlot = nullptr;
};

template <typename T>
int cmp(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An absent value after every present one.
inline int cmpPresentFirst(const std::optional<qint64> &a, const std::optional<qint64> &b)
{
    if (a && b) {
        return cmp(*a, *b);
    }
    // False sorts before true, so with a present and b absent this is cmp(false, true) = -1; two
    // absent values tie.
    return cmp(!a, !b);
}

inline int cmpNumberKey(const SortEntry &a, const SortEntry &b)
{
    if (int c = cmp(a.number, b.number)) {
        return c;
    }
    return cmp(a.subIndex, b.subIndex);
}

inline int compareEntries(const SortEntry &a, const SortEntry &b, BonSortMode mode, bool prioritizeCalled)
{
    if (int c = cmp(a.menuSort, b.menuSort)) {
        return c;
    }
    if (int c = cmp(a.deferred, b.deferred)) {
        return c;
    }
    if (prioritizeCalled) {
        // Negated so that true comes first: an open called course gives false, which is the
        // smaller value. The VIP test below works the same way.
        if (int c = cmp(!a.calledOpen, !b.calledOpen)) {
            return c;
        }
    }
    if (int c = cmp(!a.vip, !b.vip)) {
        return c;
    }
    int c = 0;
    switch (mode) {
    case BonSortMode::bonNumber:
        c = cmpNumberKey(a, b);
        break;
    case BonSortMode::table:
        c = compareReal(a.table, b.table);
        if (c == 0) {
            c = cmpNumberKey(a, b);
        }
        break;
    case BonSortMode::time:
        c = cmp(a.sortTime, b.sortTime);
        if (c == 0) {
            c = cmpNumberKey(a, b);
        }
        break;
    case BonSortMode::timeThenTable:
        c = cmpPresentFirst(a.tableStart, b.tableStart);
        if (c == 0) {
            c = compareReal(a.table, b.table);
        }
        if (c == 0) {
            c = cmp(a.sortTime, b.sortTime);
        }
        if (c == 0) {
            c = cmpNumberKey(a, b);
        }
        break;
    }
    if (c) {
        return c;
    }
    // Last tie-breakers for every mode. The result can still be 0, so a caller that needs a fixed
    // order must break that tie itself, for example by board position.
    if (int s = cmp(a.sort, b.sort)) {
        return s;
    }
    return cmpPresentFirst(a.createdAt, b.createdAt);
}

inline std::optional<qint64> micros(const std::optional<DateTime> &t)
{
    if (!t) {
        return std::nullopt;
    }
    return t->epochMicros();
}

using AnchorKey = std::tuple<qint64, RealKey, qint64, qint64>;


// The sort entry of one bon; calledOpen only matters when called courses
// come first. yearOne stands in for "as soon as possible".
inline SortEntry sortEntryOf(const Bon &bon, bool calledOpen, qint64 yearOne)
{
    SortEntry e;
    e.bon = &bon;
    e.menuSort = bon.menuSort();
    e.deferred = bon.isDeferred();
    e.vip = bon.isVip();
    e.calledOpen = calledOpen;
    e.rawNumber = bon.number();
    e.rawSubIndex = bon.subIndex();
    e.reorderNumber = bon.reorderNumber();
    e.reorderSubIndex = bon.reorderSubIndex();
    // A re-order sorts under the number it names: bon 57 with reorderNumber 12 gets number 12. The
    // sub-index is replaced independently, so a reorderSubIndex of 0 keeps the bon's own.
    e.number = e.reorderNumber >= 1 ? e.reorderNumber : e.rawNumber;
    e.subIndex = e.reorderSubIndex >= 1 ? e.reorderSubIndex : e.rawSubIndex;
    e.table = bon.tableNumber();
    // The first match wins: an immediate flag overrides a set time, and pickup goes before
    // delivery. A bon without any time also gets yearOne.
    if (bon.pickupImmediately() || bon.deliveryImmediately()) {
        e.sortTime = yearOne;
    } else if (bon.pickupAt()) {
        e.sortTime = bon.pickupAt()->epochMicros();
    } else if (bon.deliveryAt()) {
        e.sortTime = bon.deliveryAt()->epochMicros();
    } else if (bon.createdAt()) {
        e.sortTime = bon.createdAt()->epochMicros();
    } else {
        e.sortTime = yearOne;
    }
    e.sort = bon.sort();
    e.createdAt = micros(bon.createdAt());
    return e;
}

// Entries already in order (entryAt(i) for i below count) with the
// re-orders of a VIP bon moved right behind that bon: calls place(i) for each
// position in the order they are shown.
template <typename EntryAt, typename Place>
void placeReordersBehindVip(std::size_t count, EntryAt entryAt, Place place)
{
    // Maps each VIP bon's key to its position. If two share a key, the later position overwrites
    // the earlier one and receives the re-orders.
    std::map<AnchorKey, std::size_t> anchors;
    for (std::size_t i = 0; i < count; ++i) {
        const SortEntry &e = entryAt(i);
        if (e.vip && !e.deferred && e.reorderNumber < 1) {
            anchors[AnchorKey(e.menuSort, RealKey(e.table), e.rawNumber, e.rawSubIndex)] = i;
        }
    }
    if (anchors.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            place(i);
        }
        return;
    }
    // Positions are appended in ascending order, so several re-orders of one VIP bon keep their
    // sorted order among themselves.
    std::vector<std::vector<std::size_t>> followers(count);
    std::vector<bool> taken(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const SortEntry &e = entryAt(i);
        if (e.reorderNumber < 1 || e.deferred) {
            continue;
        }
        // With VIP 12 at position 0, VIP 13 at 1 and a re-order of 12 at 2 (same menu sort, table
        // and sub-index), the calls become place(0), place(2), place(1).
        const auto it = anchors.find(AnchorKey(e.menuSort, RealKey(e.table), e.reorderNumber, e.reorderSubIndex));
        if (it != anchors.end()) {
            followers[it->second].push_back(i);
            taken[i] = true;
        }
    }
    // Each position is placed exactly once. An anchor has reorderNumber below 1 and so is never
    // taken itself, which means its followers cannot get lost.
    for (std::size_t i = 0; i < count; ++i) {
        if (taken[i]) {
            continue;
        }
        place(i);
        for (std::size_t f : followers[i]) {
            place(f);
        }
    }
}

// A VIP bon's key that its re-orders name.
inline AnchorKey anchorKeyOf(const SortEntry &e) { return AnchorKey(e.menuSort, RealKey(e.table), e.rawNumber, e.rawSubIndex); }
// The key a re-order names.
inline AnchorKey followerKeyOf(const SortEntry &e)
{
    return AnchorKey(e.menuSort, RealKey(e.table), e.reorderNumber, e.reorderSubIndex);
}
// These two tests mirror the conditions in placeReordersBehindVip and must change together with
// them. No entry passes both, as they split on reorderNumber.
inline bool isAnchor(const SortEntry &e) { return e.vip && !e.deferred && e.reorderNumber < 1; }
inline bool isFollower(const SortEntry &e) { return e.reorderNumber >= 1 && !e.deferred; }

} // namespace detail
} // namespace orvento
