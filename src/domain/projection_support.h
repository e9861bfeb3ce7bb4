#pragma once

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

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

} // namespace orvento::detail
