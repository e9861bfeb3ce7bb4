#pragma once

#include "core/time/date_time.h"
#include "data/models/presentation.h"
#include "domain/bon_store.h"
#include "domain/projections.h"
#include "domain/record_refs.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class UiState;

// The pure rules of the side panel: texts, sizes and choices that its
// widgets only draw. Server text goes in and comes out as plain text.
namespace side_panel {

// --- panel geometry

// Below this the panel scrolls as a whole instead of shrinking.
constexpr double minimumPanelHeight = 400.0;
// What the header, the action area and a few list rows keep of the panel's
// height; the sections area gets at most the rest.
constexpr double reservedHeight = 312.0;

// max(available, 400); 400 for a height that is no number.
double panelHeight(double available);
// panel height − 312, never below 0.
double sectionsMaxHeight(double panelHeight);

// --- header

// "WS " + number + " · " + name with a name that is not empty, else
// "ARBEITSSTATION " + number.
QString workstationLine(std::int64_t workstationId, const std::optional<QString> &name);
// The cash date as d.m.yyyy with day and month in two digits (empty without
// one), " · ", then the time as hh:mm:ss.
QString clockLine(const std::optional<DateTime> &cashDate, const DateTime &now);

// --- filter button label

// A text measurer: the width of one line of text at a logical font size.
using TextMeasure = std::function<double(const QString &text, double fontSize)>;

constexpr QChar softHyphen(0x00AD);

// The text with a soft hyphen in "Tischgruppe", "Menübestellung",
// "Gangabruf", "Abholung" and "Lieferung" wherever they occur.
QString withFilterHyphens(const QString &text);

// Breaks a text (soft hyphens marking where a word may be split) into lines
// of the width: whole words while they fit, else the longest leading part
// of a word that ends at a soft hyphen and, with a trailing "-", still fits;
// a word that fits nowhere stands alone on its line. No soft hyphen is left
// in the lines.
QStringList breakFilterLabel(const QString &text, double width, double fontSize, const TextMeasure &measure);

struct FilterLabelFit {
    QStringList lines;
    double fontSize = 12.0;
    // At most two lines, each within the width.
    bool fits = false;
    bool operator==(const FilterLabelFit &) const = default;
};

// The largest size from 12 down to 10 in steps of 0.5 at which the label
// (hyphenated as withFilterHyphens) breaks into at most two lines that fit
// the width (+ 0.01); when none does, the lines at 10.
FilterLabelFit fitFilterLabel(const QString &label, double width, const TextMeasure &measure);

// What the button shows of a fit: at most two lines; a line wider than the
// width, and the second line when more were cut, end in "…".
QStringList shownFilterLabel(const FilterLabelFit &fit, double width, const TextMeasure &measure);

// --- filter section

enum class FilterButtonId { article, operatorFilter, table, room, tableGroup, pickup, alaCarte, menu, course, bus };

struct FilterButtonSpec {
    FilterButtonId id;
    QString label;
    bool active = false;
    bool operator==(const FilterButtonSpec &) const = default;
};

// The buttons the presentation offers, in grid order, with their labels and
// active flags.
std::vector<FilterButtonSpec> filterButtons(const FilterState &filters, const Presentation &presentation);
// The quick filter key of a quick button ("pickup", "alacarte", "menu",
// "course", "bus"); none for the others.
std::optional<QString> quickFilterKey(FilterButtonId id);

// A grid cell of (width − 8) / 2 below 80 makes every button compact.
bool filterGridCompact(double width);
constexpr double filterCellHeight = 42.0;
constexpr double filterGridGap = 8.0;

// The label of the room and table-group buttons: the title alone without a
// number; title + ": " + the trimmed description of the first option of
// that number; title + " " + number when that is empty or no option has it.
QString tableFilterLabel(const QString &title, std::optional<std::int64_t> number,
                         const std::vector<TableFilterOption> &options);

// One entry of a picker popup.
struct PickerEntry {
    enum class Kind { title, notice, choice };
    Kind kind = Kind::choice;
    QString label;
    std::optional<std::int64_t> value;
    bool operator==(const PickerEntry &) const = default;
};

// "Bediener auswählen", then "Keine Bons vorhanden." without operators,
// else one choice per operator: number, and " · " + name when the name is
// not blank.
std::vector<PickerEntry> operatorPickerEntries(const BonRefs &operators);
// "Keine Räume vorhanden" (or "Tischgruppen") without options, else one
// choice per option in order: number + " · " + description, the title for a
// blank description.
std::vector<PickerEntry> tableFilterPickerEntries(const QString &title, const std::vector<TableFilterOption> &options);

// --- menu overview

// min(width / 4, 60), never below 0.
double menuNumberColumnWidth(double width);
// "Ø Zeit Menüartikel: " + s / 60 (fraction dropped) + ":" + s mod 60 in
// two digits (0 to 59).
QString averagePreparationText(std::int64_t seconds);

// --- sort chips

enum class SortChipKind { course, quantity, description, selected };

// The four chip widths for a row of the width: 0.19, 0.17, 0.34 and 0.30 of
// width − 12 (three gaps of 4).
std::array<double, 4> sortChipWidths(double width);
constexpr double sortChipGap = 4.0;
bool sortChipActive(SortChipKind chip, CumulativeSort sort);
// The sort a tap chooses: ascending from another order, else the other
// direction; none for the course chip (it toggles the grouping).
std::optional<CumulativeSort> sortChipTap(SortChipKind chip, CumulativeSort sort);
// The chip's label with " ▲" or " ▼" while it is active.
QString sortChipLabel(SortChipKind chip, CumulativeSort sort, bool byArticleNumber);

// --- cumulative list

// "Ohne Gang" below 1, else "Gang " + number.
QString courseCaptionText(std::int64_t course);
// The caption above entry i when grouped by course: at the first entry and
// where the course (missing counts as 0) differs from the entry before.
std::optional<QString> courseCaptionAt(const std::vector<ArticleSummary> &entries, std::size_t i);
// The row colour of an article group: the fixed colours of groups 1 to 9,
// white for any other.
QColor articleGroupColor(std::int64_t group);
// The dark ink of the rows, whatever the colour scheme.
constexpr QRgb rowInk = 0xFF343436;
constexpr QRgb rowAccent = 0xFFEC6825;
// "CumulativeListFontSize", 16 when 0, negative or no number.
double cumulativeFontSize(const Presentation &presentation);
// Whether some entry has a selected quantity above 0.
bool anySelected(const std::vector<ArticleSummary> &entries);

// The cumulative list of a board under a view state, kept until the bons,
// the presentation or the view state's part of it change: a board that
// only carries a new overview or cursor, and every clock tick, reuse it.
class CumulativeListMemo {
public:
    struct Result {
        std::shared_ptr<const std::vector<ArticleSummary>> entries;
        bool anySelected = false;
    };

    const Result &get(const BoardData &board, const UiState &state);
    // How often the list was computed.
    int computations() const { return computations_; }

private:
    struct Key {
        std::uint64_t origin = 0;
        std::int64_t bonsRevision = 0;
        BoardBons bons;
        std::shared_ptr<const BoardHeader> header;
        bool sideDishesSeparate = false;
        FilterState filters;
        IdSet collapsed;
        bool groupByCourse = false;
        CumulativeSort sort = CumulativeSort::quantityAsc;
    };
    bool matches(const BoardData &board, const UiState &state) const;

    std::optional<Key> key_;
    Result result_;
    int computations_ = 0;
};

} // namespace side_panel

} // namespace orvento
