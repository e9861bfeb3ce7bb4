#pragma once

#include "data/models/bon.h"
#include "domain/record_refs.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// What the board's views read of one line, worked out once when the bon
// arrives. Indices refer to Bon::lines().
struct LineFacts {
    enum Flag : std::uint16_t {
        // Status "offen".
        open = 1 << 0,
        // Article 9999 in course 0.
        info = 1 << 1,
        // Visible, not hidden-but-printable, no course header, no info line.
        content = 1 << 2,
        // Open, no info line, no combo, no custom colours: a time-out can hold it.
        mayRunOut = 1 << 3,
        // Open, no combo, no course header, no info line, not hidden but
        // printable: the cumulative article list may count it.
        countable = 1 << 4,
    };

    std::uint16_t flags = 0;
    // The hash of the line's article key without course and with its course
    // (the keys of the cumulative article list).
    std::size_t articleHash = 0;
    std::size_t articleHashByCourse = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

// When a line runs out: its start, and the line.
struct TimeoutStart {
    std::int64_t startMicros = 0;
    std::uint32_t line = 0;
};

// One bon as the board holds it: the immutable record, where the store keeps
// it in its board order, and what the views derive from it. Made once when
// the store takes the bon in and shared from then on: every board published
// while the bon is unchanged points to the same object, and holding one keeps
// it alive and unchanged however the store moves on.
class BoardBon : public std::enable_shared_from_this<BoardBon> {
public:
    // arrival orders bons that the board order does not tell apart: the
    // store's count of the bon's slot (a replaced bon keeps the number of the
    // one it replaced).
    BoardBon(Bon bon, std::uint64_t arrival);
    BoardBon(const BoardBon &) = delete;
    BoardBon &operator=(const BoardBon &) = delete;

    const Bon &bon() const { return bon_; }
    const QString &id() const { return bon_.id(); }
    std::uint64_t arrival() const { return arrival_; }

    // One entry per line, in the order of Bon::lines().
    const std::vector<LineFacts> &lineFacts() const { return facts_; }
    // The lines by ascending sort (equal sorts in their order).
    const LineRefs &linesBySort() const { return bySort_; }
    // Some line is open and belongs to a called course.
    bool hasCalledOpenLine() const { return calledOpen_; }

    // The lines that may run out, with the time they start from, ascending
    // by start: with "TimeoutImmediately" (every open line from its creation)
    // or without (the lines of the active course block and loose lines,
    // uncalled courses left out). The timed-out lines at a clock are the ones
    // that started at least the time-out before it: a leading part of this
    // list. Each list is made when it is first asked for (the board reads
    // only the one its presentation names), on the UI thread like every
    // read of the record.
    const std::vector<TimeoutStart> &timeoutStarts(bool immediately) const
    {
        const auto &starts = immediately ? immediateStarts_ : courseStarts_;
        return starts ? *starts : makeTimeoutStarts(immediately);
    }

private:
    const std::vector<TimeoutStart> &makeTimeoutStarts(bool immediately) const;

    Bon bon_;
    std::uint64_t arrival_ = 0;
    std::vector<LineFacts> facts_;
    LineRefs bySort_;
    bool calledOpen_ = false;
    mutable std::optional<std::vector<TimeoutStart>> immediateStarts_;
    mutable std::optional<std::vector<TimeoutStart>> courseStarts_;
};

using BoardBonPtr = std::shared_ptr<const BoardBon>;

// Board order: by sort, equal sorts by creation time (bons without one after
// those with one), then by arrival. A strict total order on the bons of one
// store.
bool boardOrderBefore(const BoardBon &a, const BoardBon &b);

// Keeps alive the records a store let go, for the boards it published
// before: a board holds the keeper that was current when it was published,
// and each keeper holds the next one, so a board keeps every record let go
// after it (the ones it may still show). The store's own records live in the
// store; a store that ends hands them to its last keeper.
class BonKeeper {
public:
    BonKeeper() = default;
    BonKeeper(const BonKeeper &) = delete;
    BonKeeper &operator=(const BonKeeper &) = delete;
    // Lets go of a long chain without a deep recursion.
    ~BonKeeper();

    void keep(BoardBonPtr record) { records_.push_back(std::move(record)); }
    // Starts the next keeper, which this one keeps alive.
    const std::shared_ptr<BonKeeper> &chain();

private:
    std::vector<BoardBonPtr> records_;
    std::shared_ptr<BonKeeper> next_;
};

// The bons of a published board in board order, shared: copying the list
// copies two pointers, and publishing one touches no bon. Reads as a list of
// Bon; shared() gives the records.
class BoardBons {
public:
    using List = std::vector<const BoardBon *>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Bon;
        using difference_type = std::ptrdiff_t;
        using pointer = const Bon *;
        using reference = const Bon &;

        const_iterator() = default;
        explicit const_iterator(List::const_iterator it) : it_(it) {}

        reference operator*() const { return (*it_)->bon(); }
        pointer operator->() const { return &(*it_)->bon(); }
        reference operator[](difference_type n) const { return it_[n]->bon(); }
        const_iterator &operator++() { ++it_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++it_; return old; }
        const_iterator &operator--() { --it_; return *this; }
        const_iterator operator--(int) { auto old = *this; --it_; return old; }
        const_iterator &operator+=(difference_type n) { it_ += n; return *this; }
        const_iterator &operator-=(difference_type n) { it_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.it_ - b.it_; }
        bool operator==(const const_iterator &other) const = default;
        auto operator<=>(const const_iterator &other) const = default;

    private:
        List::const_iterator it_;
    };

    // No bons.
    BoardBons();
    // origin names the store the list comes from (see origin()); keeper
    // keeps alive the records the store lets go later.
    BoardBons(std::shared_ptr<const List> list, std::shared_ptr<const BonKeeper> keeper, std::uint64_t origin);
    // Bons that no store holds, kept in the given order (tests, loose
    // views): each gets its index as arrival.
    BoardBons(const std::vector<Bon> &bons);

    std::size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const Bon &operator[](std::size_t i) const { return (*list_)[i]->bon(); }
    const Bon &front() const { return list_->front()->bon(); }
    const Bon &back() const { return list_->back()->bon(); }
    const_iterator begin() const { return const_iterator(list_->cbegin()); }
    const_iterator end() const { return const_iterator(list_->cend()); }

    // The shared records in board order, alive while this list lives (a
    // record's shared_from_this() keeps one alive on its own).
    const List &shared() const { return *list_; }
    const BoardBon &record(std::size_t i) const { return *(*list_)[i]; }
    // The store the bons come from, the same for every board it publishes:
    // the lists of one origin are in board order (boardOrderBefore) and
    // share the records of the bons they have in common. 0 for loose bons
    // in an order of their own.
    std::uint64_t origin() const { return origin_; }
    // A number no other store has.
    static std::uint64_t newOrigin();
    // True when both read the very same list.
    bool sameAs(const BoardBons &other) const { return list_ == other.list_; }

    // The same bons in the same order (by value).
    bool operator==(const BoardBons &other) const;
    bool operator==(const std::vector<Bon> &bons) const;

private:
    std::shared_ptr<const List> list_;
    std::shared_ptr<const BonKeeper> keeper_;
    std::uint64_t origin_ = 0;
};

} // namespace orvento
