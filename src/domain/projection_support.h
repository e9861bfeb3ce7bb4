#pragma once

#include "data/models/bon.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cmath>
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
