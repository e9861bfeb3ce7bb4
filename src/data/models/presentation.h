#pragma once

#include "data/models/json_reader.h"
#include "data/models/presentation_keys.h"

#include <QString>

#include <optional>
#include <type_traits>
#include <vector>

namespace orvento {

// How a called course is marked on a card.
enum class CourseCallDisplayMode {
    frame,    // the course is framed
    fillRows, // its rows are filled with the course-call colour
};

// An inclusive range of table numbers.
class TableRange {
public:
    TableRange() = default;
    TableRange(double from, double to) : from_(from), to_(to) {}

    double from() const { return from_; }
    double to() const { return to_; }

    bool operator==(const TableRange &other) const = default;

private:
    double from_ = 0.0;
    double to_ = 0.0;
};

// One room or table group of the side panel's filters.
class TableFilterOption {
public:
    TableFilterOption() = default;
    TableFilterOption(int number, QString description, std::vector<double> tableNumbers,
                      std::vector<TableRange> tableRanges);

    static TableFilterOption fromJson(const JsonReader &json);

    int number() const { return number_; }
    const QString &description() const { return description_; }
    const std::vector<double> &tableNumbers() const { return tableNumbers_; }
    const std::vector<TableRange> &tableRanges() const { return tableRanges_; }

    // Whether the table, truncated toward zero, is one of tableNumbers or
    // lies within one of tableRanges (both bounds inclusive).
    bool includes(double tableNumber) const;

    bool operator==(const TableFilterOption &other) const = default;

private:
    int number_ = 0;
    QString description_;
    std::vector<double> tableNumbers_;
    std::vector<TableRange> tableRanges_;
};

// One column of menu bons: bons whose menu sort equals `sort` go under the
// title `description`.
class MenuColumn {
public:
    MenuColumn() = default;
    MenuColumn(int sort, QString description) : sort_(sort), description_(std::move(description)) {}

    static MenuColumn fromJson(const JsonReader &json);

    int sort() const { return sort_; }
    const QString &description() const { return description_; }

    bool operator==(const MenuColumn &other) const = default;

private:
    int sort_ = 0;
    QString description_;
};

using OptionalText = std::optional<QString>;
using TableFilterOptions = std::vector<TableFilterOption>;
using MenuColumns = std::vector<MenuColumn>;

// The single column shown when the server names none: sort 0, "À la carte".
const MenuColumns &defaultMenuColumns();

namespace detail {
// Scalars are returned by value, everything else by reference.
template <typename T>
using PresentationGet = std::conditional_t<std::is_scalar_v<T>, T, const T &>;
} // namespace detail

// The display settings the server sends with every snapshot. Immutable: a new
// snapshot replaces it as a whole. One accessor per key of
// presentation_keys.h, named after the key in lowerCamelCase.
class Presentation {
public:
    // The default presentation, equal to defaults().
    Presentation() = default;

    // Reads every key; a missing or unreadable key keeps its default.
    static Presentation fromJson(const JsonReader &json);
    // The record read from an empty object; stands in when a snapshot has no
    // presentation object.
    static const Presentation &defaults();

#define ORVENTO_PRESENTATION_GETTER(Type, member, key, reader, fallback) \
    detail::PresentationGet<Type> member() const { return member##_; }
    ORVENTO_PRESENTATION_FIELDS(ORVENTO_PRESENTATION_GETTER)
#undef ORVENTO_PRESENTATION_GETTER

#define ORVENTO_PRESENTATION_COUNT(Type, member, key, reader, fallback) +1
    static constexpr int keyCount = 0 ORVENTO_PRESENTATION_FIELDS(ORVENTO_PRESENTATION_COUNT);
#undef ORVENTO_PRESENTATION_COUNT

    bool operator==(const Presentation &other) const;

private:
#define ORVENTO_PRESENTATION_MEMBER(Type, member, key, reader, fallback) Type member##_ = fallback;
    ORVENTO_PRESENTATION_FIELDS(ORVENTO_PRESENTATION_MEMBER)
#undef ORVENTO_PRESENTATION_MEMBER
};

} // namespace orvento
