#pragma once

#include "data/models/bon.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orvento::detail {

// Three-way comparison of reals that is a total order: -0 equals 0, and a
// NaN equals every other NaN and follows every number. Sorting with plain <
// on a NaN breaks the ordering the sort relies on.
inline int compareReal(double a, double b)
{
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) {
        return int(aNan) - int(bNan);
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A real as a key of an ordered map, equal exactly when the numbers are.
struct RealKey {
    explicit RealKey(double v) : value(v) {}
    double value;
    bool operator<(const RealKey &other) const { return compareReal(value, other.value) < 0; }
    bool operator==(const RealKey &other) const { return compareReal(value, other.value) == 0; }
};

// The hash of an article key of the cumulative list, from its fields.
inline std::size_t articleHash(std::int64_t articleNumber, const QString &description, bool isSideDish,
                               std::int64_t articleGroup, const std::optional<std::int64_t> &course, std::size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, articleNumber);
    seed = combine(seed, description);
    seed = combine(seed, isSideDish);
    seed = combine(seed, articleGroup);
    seed = combine(seed, course.has_value());
    seed = combine(seed, course.value_or(0));
    return seed;
}

// Microseconds from `from` to `to`, held within the range of the type: the
// times come from the server and may lie anywhere.
inline std::int64_t microsBetween(std::int64_t from, std::int64_t to)
{
    std::int64_t diff = 0;
    if (__builtin_sub_overflow(to, from, &diff)) {
        return to > from ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return diff;
}

// Text with something else than blanks, checked without copying it.
inline bool hasNonBlank(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

inline bool hasNonBlank(const std::optional<QString> &text) { return text && hasNonBlank(*text); }

// Text that is there and not empty.
inline bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// Equal ignoring case implies equal length, which is cheap to check first.
inline bool sameIdIgnoringCase(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The line lies in a course whose header the user collapsed.
bool inCollapsedCourse(const BonLine &line, const std::vector<const BonLine *> &collapsedHeaders);

// A line that a time-out can hold at all, whatever its start: open, no info
// line, no combo, no colours of its own.
inline bool mayRunOut(const BonLine &line)
{
    return line.status() == LineStatus::offen && !line.isInfoLine() && !line.isCombo() && !line.hasCustomColors();
}

// An open line that shows as content: visible, not hidden but printable, no
// course header, no info line.
inline bool isOpenContent(const BonLine &line)
{
    return line.status() == LineStatus::offen && line.isVisible() && !line.isHiddenButPrintable() &&
           !line.isCourseHeader() && !line.isInfoLine();
}

// When the lines of a bon run out without "TimeoutImmediately": the lines of
// the active course block from the completion of the blocks before it, the
// loose lines from their creation, the lines of the other blocks not at all;
// the lines of a course whose first header is not called wait. Calls
// visit(index, start) in line order for every line that may run out and has a
// start.
template <typename Visit>
void forEachCourseTimeoutStart(const std::vector<BonLine> &lines, Visit &&visit)
{
    // Course blocks: the visible course headers by their order.
    QVarLengthArray<std::size_t, 8> headers;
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
        if (l.isInfoLine()) {
            return false;
        }
        if (li == hi || (!l.id().isEmpty() && sameIdIgnoringCase(l.id(), h.id()))) {
            return true;
        }
        if (hasNonBlank(l.courseHeaderLineId())) {
            return sameIdIgnoringCase(*l.courseHeaderLineId(), h.id());
        }
        return h.course() >= 1 && h.course() == l.course();
    };

    constexpr int noBlock = -1;
    QVarLengthArray<int, 32> block(qsizetype(lines.size()));
    std::fill(block.begin(), block.end(), noBlock);
    if (!headers.empty()) {
        for (std::size_t li = 0; li < lines.size(); ++li) {
            for (qsizetype k = 0; k < headers.size(); ++k) {
                if (belongsTo(li, headers[k])) {
                    block[qsizetype(li)] = int(k);
                    break;
                }
            }
        }
    }
    auto blockOf = [&](std::size_t li) { return block[qsizetype(li)]; };
    auto isLoose = [&](std::size_t li) { return blockOf(li) == noBlock && !lines[li].isCourseHeader(); };

    int active = noBlock;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        if (blockOf(li) != noBlock && isOpenContent(lines[li]) && (active == noBlock || blockOf(li) < active)) {
            active = blockOf(li);
        }
    }
    if (active > 0) {
        for (std::size_t li = 0; li < lines.size(); ++li) {
            if (isLoose(li) && isOpenContent(lines[li])) {
                active = noBlock;
                break;
            }
        }
    }

    const DateTime *activeStart = nullptr;
    if (active > 0) {
        for (std::size_t li = 0; li < lines.size(); ++li) {
            const bool earlier = blockOf(li) != noBlock && blockOf(li) < active;
            if (!earlier && !isLoose(li)) {
                continue;
            }
            const auto &done = lines[li].completedAt();
            if (done && (!activeStart || activeStart->isBefore(*done))) {
                activeStart = &*done;
            }
        }
    }

    // Whether the first header of a course (in line order, visible or not)
    // is called; none when the course has no header.
    QVarLengthArray<std::pair<std::int64_t, bool>, 8> firstHeaders;
    for (const BonLine &l : lines) {
        if (l.isCourseHeader() &&
            std::none_of(firstHeaders.begin(), firstHeaders.end(), [&](const auto &h) { return h.first == l.course(); })) {
            firstHeaders.push_back({l.course(), l.isCourseCalled()});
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

    for (std::size_t li = 0; li < lines.size(); ++li) {
        const BonLine &line = lines[li];
        if (!mayRunOut(line)) {
            continue;
        }
        const bool inActive = active != noBlock && blockOf(li) == active;
        if (blockOf(li) != noBlock && !inActive) {
            continue;
        }
        if (line.course() >= 1) {
            const bool waits =
                line.isCourseHeader() ? !line.isCourseCalled() : !firstHeaderCalled(line.course()).value_or(true);
            if (waits) {
                continue;
            }
        }
        if (inActive && activeStart) {
            visit(li, *activeStart);
        } else if (const auto &created = line.createdAt()) {
            visit(li, *created);
        }
    }
}

// Asking the processor for memory ahead of its use. A pass over a large
// board waits mostly for memory: each bon's lines lie in their own block and
// their texts apart from them, and once the board outgrows the processor's
// caches each of them is a separate trip to memory, made one after the
// other. Asked for together up front, the trips overlap. Only a hint: it
// changes no result.
inline void prefetch(const void *address) { __builtin_prefetch(address); }

// The records of the lines, every cache line of them.
inline void prefetchRecords(const std::vector<BonLine> &lines)
{
    constexpr std::size_t cacheLine = 64;
    const char *begin = reinterpret_cast<const char *>(lines.data());
    const char *end = reinterpret_cast<const char *>(lines.data() + lines.size());
    for (const char *p = begin; p < end; p += cacheLine) {
        prefetch(p);
    }
}

// The ids the line refers to and its description.
inline void prefetchTexts(const BonLine &line)
{
    prefetch(line.id().constData());
    prefetch(line.description().constData());
    if (line.parentLineId()) {
        prefetch(line.parentLineId()->constData());
    }
    if (line.courseHeaderLineId()) {
        prefetch(line.courseHeaderLineId()->constData());
    }
}

inline void prefetchTexts(const std::vector<BonLine> &lines)
{
    for (const BonLine &line : lines) {
        prefetchTexts(line);
    }
}

// For a loop over bons at `index`: the lines of the bon after next and the
// texts of the next one, whose lines were asked for one step earlier.
template <typename BonAt>
void prefetchAhead(std::size_t index, std::size_t count, BonAt bonAt)
{
    if (index + 2 < count) {
        prefetchRecords(bonAt(index + 2).lines());
    }
    if (index + 1 < count) {
        prefetchTexts(bonAt(index + 1).lines());
    }
}

// For a loop that reads only the first lines of each bon (visibility, the
// called-course check): those of the bon a few steps ahead.
template <typename BonAt>
void prefetchFirstLines(std::size_t index, std::size_t count, BonAt bonAt)
{
    constexpr std::size_t distance = 4;
    if (index + distance < count) {
        const auto &lines = bonAt(index + distance).lines();
        prefetch(lines.data());
        prefetch(reinterpret_cast<const char *>(lines.data()) + 64);
    }
}

} // namespace orvento::detail
