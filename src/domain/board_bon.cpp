/*
 * Turns each bon into a record whose derived values are shared, and gives published lists of such
 * records their order, lifetime and equality. The constructor works out line flags, article hashes
 * and the sort order once; the time-out starts follow on first request. A published list holds raw
 * pointers, so it also carries a keeper, and the chain of keepers behind it holds records alive
 * after they were let go.
 */
#include "domain/board_bon.h"

#include "domain/projection_support.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace orvento {

namespace {

LineFacts factsOf(const BonLine &line)
{
    LineFacts f;
    const bool open = line.status() == LineStatus::offen;
    const bool info = line.isInfoLine();
    if (open) {
        f.flags |= LineFacts::open;
    }
    if (info) {
        f.flags |= LineFacts::info;
    }
    if (line.isVisible() && !line.isHiddenButPrintable() && !line.isCourseHeader() && !info) {
        f.flags |= LineFacts::content;
    }
    if (detail::mayRunOut(line)) {
        f.flags |= LineFacts::mayRunOut;
    }
    if (open && !line.isCombo() && !line.isCourseHeader() && !info && !line.isHiddenButPrintable()) {
        f.flags |= LineFacts::countable;
        // The hashes are filled in for countable lines only; other lines keep 0, so check the flag
        // before using them.
        const QString &description = line.displayDescription();
        f.articleHash = detail::articleHash(line.articleNumber(), description, line.isSideDish(), line.articleGroup(),
                                            std::nullopt, 0);
        f.articleHashByCourse = detail::articleHash(line.articleNumber(), description, line.isSideDish(),
                                                    line.articleGroup(), line.course(), 0);
    }
    return f;
}

void sortStarts(std::vector<TimeoutStart> &starts)
{
    // Stable, so lines with the same start stay in line order.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const TimeoutStart &a, const TimeoutStart &b) { return a.startMicros < b.startMicros; });
}

// Every open line from its creation.
std::vector<TimeoutStart> immediateStarts(const std::vector<BonLine> &lines, const std::vector<LineFacts> &facts)
{
    std::vector<TimeoutStart> starts;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        if (facts[li].has(LineFacts::mayRunOut) && lines[li].createdAt()) {
            starts.push_back({lines[li].createdAt()->epochMicros(), std::uint32_t(li)});
        }
    }
    sortStarts(starts);
    return starts;
}

// The lines of the active course block from the completion of the blocks
// before it, the loose lines from their creation; lines of a course whose
// first header is not called wait.
std::vector<TimeoutStart> courseStarts(const std::vector<BonLine> &lines)
{
    std::vector<TimeoutStart> starts;
    detail::forEachCourseTimeoutStart(lines, [&](std::size_t li, const DateTime &start) {
        starts.push_back({start.epochMicros(), std::uint32_t(li)});
    });
    sortStarts(starts);
    return starts;
}

} // namespace

BoardBon::BoardBon(Bon bon, std::uint64_t arrival) : bon_(std::move(bon)), arrival_(arrival)
{
    const auto &lines = bon_.lines();
    facts_.reserve(lines.size());
    for (const BonLine &line : lines) {
        facts_.push_back(factsOf(line));
        if (line.isCourseCalled() && line.status() == LineStatus::offen) {
            calledOpen_ = true;
        }
    }
    // The refs point into bon_'s own lines, so they are taken from the member after the move,
    // never from the argument.
    bySort_ = refsOf(lines);
    std::stable_sort(bySort_.begin(), bySort_.end(),
                     [](const BonLine *a, const BonLine *b) { return a->sort() < b->sort(); });
}

const std::vector<TimeoutStart> &BoardBon::makeTimeoutStarts(bool immediately) const
{
    // An empty optional means not made yet. A bon without such lines stores an empty list, which
    // counts as made and is not worked out again.
    auto &starts = immediately ? immediateStarts_ : courseStarts_;
    starts = immediately ? immediateStarts(bon_.lines(), facts_) : courseStarts(bon_.lines());
    return *starts;
}

bool boardOrderBefore(const BoardBon &a, const BoardBon &b)
{
    const Bon &x = a.bon();
    const Bon &y = b.bon();
    if (x.sort() != y.sort()) {
        return x.sort() < y.sort();
    }
    const auto &cx = x.createdAt();
    const auto &cy = y.createdAt();
    // With equal sorts, a bon created at 10:00 precedes one created at 10:05, and both precede one
    // without a time. Equal times, or none on either side, fall through to the arrival.
    if (cx && cy) {
        if (cx->epochMicros() != cy->epochMicros()) {
            return cx->isBefore(*cy);
        }
    } else if (cx.has_value() != cy.has_value()) {
        return cx.has_value();
    }
    return a.arrival() < b.arrival();
}

BonKeeper::~BonKeeper()
{
    std::shared_ptr<BonKeeper> next = std::move(next_);
    // A use count above 1 means another holder still needs the rest of the chain, so the walk
    // stops there. Taking next_ out before the reset leaves the dying keeper nothing to recurse
    // into.
    while (next && next.use_count() == 1) {
        std::shared_ptr<BonKeeper> after = std::move(next->next_);
        next.reset();
        next = std::move(after);
    }
}

const std::shared_ptr<BonKeeper> &BonKeeper::chain()
{
    next_ = std::make_shared<BonKeeper>();
    return next_;
}

namespace {

const std::shared_ptr<const BoardBons::List> &emptyList()
{
    static const auto list = std::make_shared<const BoardBons::List>();
    return list;
}

} // namespace

BoardBons::BoardBons() : list_(emptyList()) {}

// A null list becomes the shared empty one, since the accessors dereference list_ unchecked.
BoardBons::BoardBons(std::shared_ptr<const List> list, std::shared_ptr<const BonKeeper> keeper, std::uint64_t origin)
    : list_(list ? std::move(list) : emptyList()), keeper_(std::move(keeper)), origin_(origin)
{
}

std::uint64_t BoardBons::newOrigin()
{
    // Starts at 1 because 0 marks loose bons.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

BoardBons::BoardBons(const std::vector<Bon> &bons) : list_(emptyList())
{
    if (bons.empty()) {
        return;
    }
    auto keeper = std::make_shared<BonKeeper>();
    auto list = std::make_shared<List>();
    list->reserve(bons.size());
    for (std::size_t i = 0; i < bons.size(); ++i) {
        auto record = std::make_shared<const BoardBon>(bons[i], i);
        // The raw pointer is taken before the record moves into the keeper, which is what keeps it
        // alive from then on.
        list->push_back(record.get());
        keeper->keep(std::move(record));
    }
    list_ = std::move(list);
    keeper_ = std::move(keeper);
}

bool BoardBons::operator==(const BoardBons &other) const
{
    if (list_ == other.list_) {
        return true;
    }
    // Records of one store are mostly the same objects, so the pointer test spares comparing their
    // bons by value.
    return std::equal(list_->begin(), list_->end(), other.list_->begin(), other.list_->end(),
                      [](const BoardBon *a, const BoardBon *b) { return a == b || a->bon() == b->bon(); });
}

bool BoardBons::operator==(const std::vector<Bon> &bons) const
{
    return std::equal(begin(), end(), bons.begin(), bons.end());
}

} // namespace orvento
