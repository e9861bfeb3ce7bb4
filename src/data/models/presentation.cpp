/*
 * Builds the display settings from a JSON object and compares two sets of them. The field list is
 * expanded here twice: into one reader call per key, and into one comparison per member. The small
 * readers in the unnamed namespace share the shape (json, key, fallback), which is what lets a
 * single macro call them all. Presentation::fromJson starts from a default-built record and hands
 * each reader the member's present value as fallback, while the list readers build their elements
 * through TableFilterOption::fromJson and MenuColumn::fromJson.
 */
#include "data/models/presentation.h"

#include "data/models/record_fields.h"

#include <cmath>

namespace orvento {
namespace {

OptionalText readText(const JsonReader &json, std::string_view key, const OptionalText &fallback)
{
    auto value = record::optText(json, key);
    return value ? value : fallback;
}

double readReal(const JsonReader &json, std::string_view key, double fallback)
{
    return record::real(json, key, fallback);
}

int readInt(const JsonReader &json, std::string_view key, int fallback)
{
    return record::int32(json, key, fallback);
}

bool readFlag(const JsonReader &json, std::string_view key, bool fallback)
{
    return record::flag(json, key, fallback);
}

// The test is written as "greater than zero" so that NaN also ends at the fallback, because
// comparisons with NaN are false. With the fallback 14, both 0 and -3 give 14.
double readFontSize(const JsonReader &json, std::string_view key, double fallback)
{
    const double value = record::real(json, key, fallback);
    return value > 0.0 ? value : fallback;
}

// The fallback has no name because it is not used: without objects under the key the result is an
// empty list, the same value the field list gives as fallback for both of its keys.
TableFilterOptions readFilterOptions(const JsonReader &json, std::string_view key, const TableFilterOptions &)
{
    TableFilterOptions result;
    for (const auto &item : json.maps(key)) {
        result.push_back(TableFilterOption::fromJson(item));
    }
    return result;
}

CourseCallDisplayMode readCourseCallDisplayMode(const JsonReader &json, std::string_view key,
                                                CourseCallDisplayMode fallback)
{
    const auto value = json.optInt(key);
    if (!value) {
        return fallback;
    }
    // The wide integer is compared before any narrowing, so a huge number cannot wrap round to 1.
    return *value == 1 ? CourseCallDisplayMode::fillRows : CourseCallDisplayMode::frame;
}

MenuColumns readMenuColumns(const JsonReader &json, std::string_view key, const MenuColumns &fallback)
{
    MenuColumns result;
    for (const auto &item : json.maps(key)) {
        result.push_back(MenuColumn::fromJson(item));
    }
    return result.empty() ? fallback : result;
}

// A table number as the filters list it: the item's text read as a real in
// decimal notation, surrounding blanks allowed, a comma not taken as the
// decimal point.
std::optional<double> tableNumber(const JsonNode &item)
{
    if (item.isNumber()) {
        return JsonValue::toDouble(item);
    }
    if (item.isString()) {
        if (item.stringView().find(',') != std::string_view::npos) {
            return std::nullopt;
        }
        return JsonValue::toDouble(item);
    }
    return std::nullopt;
}

} // namespace

TableFilterOption::TableFilterOption(int number, QString description, std::vector<double> tableNumbers,
                                     std::vector<TableRange> tableRanges)
    : number_(number), description_(std::move(description)), tableNumbers_(std::move(tableNumbers)),
      tableRanges_(std::move(tableRanges))
{
}

TableFilterOption TableFilterOption::fromJson(const JsonReader &json)
{
    std::vector<double> numbers;
    if (const auto list = json.lookup("TableNumbers"); list && list->isArray()) {
        const auto items = list->items();
        numbers.reserve(items.size());
        for (const auto &item : items) {
            // Items that give no number are dropped, so the list can be shorter than the array:
            // [12, "13", "1,5", true] gives 12 and 13.
            if (auto value = tableNumber(item)) {
                numbers.push_back(*value);
            }
        }
    }
    std::vector<TableRange> ranges;
    for (const auto &item : json.maps("TableRanges")) {
        // A missing bound becomes 0: with only "From": 5 the range is 5 to 0 and holds no table.
        ranges.emplace_back(record::real(item, "From"), record::real(item, "To"));
    }
    return TableFilterOption(record::int32(json, "Number"), record::text(json, "Description"), std::move(numbers),
                             std::move(ranges));
}

bool TableFilterOption::includes(double tableNumber) const
{
    // Only the argument is truncated: table 12.7 is looked up as 12 and matches a listed 12 or a
    // range 10 to 12.
    const double table = std::trunc(tableNumber);
    for (const double number : tableNumbers_) {
        if (number == table) {
            return true;
        }
    }
    for (const auto &range : tableRanges_) {
        if (range.from() <= table && table <= range.to()) {
            return true;
        }
    }
    return false;
}

MenuColumn MenuColumn::fromJson(const JsonReader &json)
{
    return MenuColumn(record::int32(json, "Sort"), record::text(json, "Description"));
}

const MenuColumns &defaultMenuColumns()
{
    // Built on the first call, so it is ready whenever a Presentation's member initialiser asks
    // for it.
    static const MenuColumns columns{MenuColumn(0, QStringLiteral("À la carte"))};
    return columns;
}

Presentation Presentation::fromJson(const JsonReader &json)
{
    Presentation result;
// For fontSize this expands to result.fontSize_ = readFontSize(json, "FontSize",
// result.fontSize_), with the member still at 14.0 when it is passed. The list's own fallback
// parameter is not needed here.
#define ORVENTO_PRESENTATION_READ(Type, member, key, reader, fallback) \
    result.member##_ = reader(json, key, result.member##_);
    ORVENTO_PRESENTATION_FIELDS(ORVENTO_PRESENTATION_READ)
#undef ORVENTO_PRESENTATION_READ
    return result;
}

const Presentation &Presentation::defaults()
{
    static const Presentation presentation = fromJson(JsonReader());
    return presentation;
}

bool Presentation::operator==(const Presentation &other) const
{
// Each entry adds "&& member_ == other.member_"; the leading true gives the first one its left
// operand. Reals are compared exactly.
#define ORVENTO_PRESENTATION_EQUAL(Type, member, key, reader, fallback) &&member##_ == other.member##_
    return true ORVENTO_PRESENTATION_FIELDS(ORVENTO_PRESENTATION_EQUAL);
#undef ORVENTO_PRESENTATION_EQUAL
}

} // namespace orvento
