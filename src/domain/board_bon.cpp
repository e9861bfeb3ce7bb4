#include "domain/board_bon.h"

#include "domain/projection_support.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace orvento {

namespace {

// Equal ignoring case implies equal length, which is cheap to check first.
bool sameIdIgnoringCase(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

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
    if (open && !info && !line.isCombo() && !line.hasCustomColors()) {
        f.flags |= LineFacts::mayRunOut;
    }
    if (open && !line.isCombo() && !line.isCourseHeader() && !info && !line.isHiddenButPrintable()) {
        f.flags |= LineFacts::countable;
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
std::vector<TimeoutStart> courseStarts(const std::vector<BonLine> &lines, const std::vector<LineFacts> &facts)
{
    const auto isOpenContent = [&](std::size_t li) {
        return facts[li].has(LineFacts::content) && facts[li].has(LineFacts::open);
    };

    // Course blocks: the visible course headers by their order.
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const BonLine &l = lines[i];
        if (l.isCourseHeader() && l.isVisible() && !l.isHiddenButPrintable()) {
            headers.push_back(i);
        }
    }
    std::stable_sort(headers.begin(), headers.end(),
                     [&](std::size_t a, std::size_t b) { return lines[a].sort() < lines[b].sort(); });

    auto belongsTo = [&](std::size_t li, std::size_t hi) {
        const BonLine &l = lines[li];
        const BonLine &h = lines[hi];
        if (facts[li].has(LineFacts::info)) {
            return false;
        }
        if (li == hi || (!l.id().isEmpty() && sameIdIgnoringCase(l.id(), h.id()))) {
            return true;
        }
        if (detail::hasNonBlank(l.courseHeaderLineId())) {
            return sameIdIgnoringCase(*l.courseHeaderLineId(), h.id());
        }
        return h.course() >= 1 && h.course() == l.course();
    };

    constexpr int noBlock = -1;
    std::vector<int> block(lines.size(), noBlock);
    if (!headers.empty()) {
        for (std::size_t li = 0; li < lines.size(); ++li) {
            for (std::size_t k = 0; k < headers.size(); ++k) {
                if (belongsTo(li, headers[k])) {
                    block[li] = int(k);
                    break;
                }
            }
        }
    }
    auto isLoose = [&](std::size_t li) { return block[li] == noBlock && !lines[li].isCourseHeader(); };

    int active = noBlock;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        if (block[li] != noBlock && isOpenContent(li) && (active == noBlock || block[li] < active)) {
            active = block[li];
        }
    }
    if (active > 0) {
        for (std::size_t li = 0; li < lines.size(); ++li) {
            if (isLoose(li) && isOpenContent(li)) {
                active = noBlock;
                break;
            }
        }
    }

    std::optional<DateTime> activeStart;
    if (active > 0) {
        for (std::size_t li = 0; li < lines.size(); ++li) {
            const bool earlier = block[li] != noBlock && block[li] < active;
            if (!earlier && !isLoose(li)) {
                continue;
            }
            const auto &done = lines[li].completedAt();
            if (done && (!activeStart || activeStart->isBefore(*done))) {
                activeStart = done;
            }
        }
    }

    // Whether the first header of a course (in line order, visible or not)
    // is called; none when the course has no header.
    std::vector<std::pair<std::int64_t, bool>> firstHeaders;
    for (const BonLine &l : lines) {
        if (l.isCourseHeader() && std::none_of(firstHeaders.begin(), firstHeaders.end(),
                                               [&](const auto &h) { return h.first == l.course(); })) {
            firstHeaders.emplace_back(l.course(), l.isCourseCalled());
        }
    }
    auto firstHeaderCalled = [&](std::int64_t course) -> std::optional<bool> {
        for (const auto &[c, called] : firstHeaders) {
            if (c == course) {
                return called;
            }
        }
        return std::nullopt;
    };

    std::vector<TimeoutStart> starts;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const BonLine &line = lines[li];
        if (!facts[li].has(LineFacts::mayRunOut)) {
            continue;
        }
        const bool inActive = active != noBlock && block[li] == active;
        if (block[li] != noBlock && !inActive) {
            continue;
        }
        if (line.course() >= 1) {
            const bool waits =
                line.isCourseHeader() ? !line.isCourseCalled() : !firstHeaderCalled(line.course()).value_or(true);
            if (waits) {
                continue;
            }
        }
        const std::optional<DateTime> &start = inActive && activeStart ? activeStart : line.createdAt();
        if (start) {
            starts.push_back({start->epochMicros(), std::uint32_t(li)});
        }
    }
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
    bySort_ = refsOf(lines);
    std::stable_sort(bySort_.begin(), bySort_.end(),
                     [](const BonLine *a, const BonLine *b) { return a->sort() < b->sort(); });
    immediateStarts_ = immediateStarts(lines, facts_);
    courseStarts_ = courseStarts(lines, facts_);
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

BoardBons::BoardBons(std::shared_ptr<const List> list, std::shared_ptr<const BonKeeper> keeper, std::uint64_t origin)
    : list_(list ? std::move(list) : emptyList()), keeper_(std::move(keeper)), origin_(origin)
{
}

std::uint64_t BoardBons::newOrigin()
{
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
    return std::equal(list_->begin(), list_->end(), other.list_->begin(), other.list_->end(),
                      [](const BoardBon *a, const BoardBon *b) { return a == b || a->bon() == b->bon(); });
}

bool BoardBons::operator==(const std::vector<Bon> &bons) const
{
    return std::equal(begin(), end(), bons.begin(), bons.end());
}

} // namespace orvento
