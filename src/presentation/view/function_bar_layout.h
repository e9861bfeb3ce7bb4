#pragma once

#include "core/time/date_time.h"
#include "domain/sync_coordinator.h"
#include "presentation/state/app_scope.h"
#include "presentation/theme/app_theme.h"
#include "presentation/view/function_bar_item.h"
#include "presentation/view/text_painting.h"
#include "presentation/view/text_style.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvento {

// The sizes of the function bar, in logical pixels.
namespace functionbar {
// Narrower bars use the compact layout.
inline constexpr double compactBelow = 760.0;
inline constexpr double wideHeight = 76.0;
inline constexpr double compactHeight = 126.0;
// Free space at the left and right edges (each) and at top and bottom.
inline constexpr double sideInset = 8.0;
inline constexpr double verticalInset = 6.0;
// After each control and each entry on the bar.
inline constexpr double gap = 3.0;
// Between the status block and the exit button.
inline constexpr double exitGap = 5.0;
inline constexpr double toggleWidth = 48.0;
inline constexpr double controlHeight = 60.0;
inline constexpr double sortWidth = 180.0;
// The side-panel toggle, the colour-scheme toggle and the sort control, each with its gap.
inline constexpr double leadingWithToggle = 285.0;
inline constexpr double leadingWithoutToggle = 234.0;
inline constexpr double statusWidthSidebarHidden = 230.0;
inline constexpr double statusWidthSidebarShown = 200.0;
inline constexpr double exitHeight = 52.0;
inline constexpr double compactRowHeight = 52.0;
inline constexpr double compactGap = 6.0;
inline constexpr double sheetEntryHeight = 56.0;
inline constexpr double moreMinWidth = 96.0;
inline constexpr double barChipHeight = 40.0;
} // namespace functionbar

// The label style of the bar's buttons: "Segoe UI" (drawn in Noto Sans here)
// with "NotoSans" as fallback, size 12, weight 600, line height 1.1.
TextStyle functionBarLabelStyle(QColor color);
// The text style of status chips: the theme's body text with size 13,
// weight 600 and line height 1.15.
TextStyle functionBarChipStyle(const AppTheme &theme);
// The width of the widest line of the text ("\n" starts a line), at the
// current text scale, rounded up to a whole pixel.
double functionBarTextWidth(const QString &text, const TextStyle &style);
// The width the item wants on the bar: its label in the label style + 18,
// or with a status colour in the chip style + 47; at least its minWidth
// (the minWidth alone when the measured width is not a number).
double functionBarItemWidth(const FunctionBarItem &item, const AppTheme &theme);
// The exit button's width: "Beenden" in the chip style + 66.
double functionBarExitWidth(const AppTheme &theme);
// The width of the "Mehr" entry: its label + 18, at least 96.
double functionBarMoreWidth();

// What the fitting takes of one entry.
struct FunctionBarFitEntry {
    double width = 0.0;
    bool overflowOnly = false;
};

struct FunctionBarFitInput {
    double barWidth = 0.0;
    // 285 with the side-panel toggle, 234 without.
    double leadingWidth = functionbar::leadingWithToggle;
    // 230 when the side panel is hidden, 200 otherwise.
    double statusWidth = functionbar::statusWidthSidebarShown;
    double exitWidth = 0.0;
    double moreWidth = functionbar::moreMinWidth;
    std::vector<FunctionBarFitEntry> entries;
};

// Which entries go onto the bar and which into the overflow sheet (indices
// into the entries, both in list order).
struct FunctionBarFit {
    bool compact = false;
    std::vector<int> onBar;
    std::vector<int> overflow;
    bool showMore = false;

    bool operator==(const FunctionBarFit &) const = default;
};

// Fits the entries into the bar. Below 760 px (compact) every entry goes
// into the sheet and "Mehr" is shown. Otherwise the room left beside the
// fixed controls is filled in list order, each entry taking its width + 3;
// when an entry is overflow-only or not all fit, the room of "Mehr" is
// reserved first. An entry that does not fit does not end the walk: a later,
// narrower one may still fit. A width that is not a number never fits.
FunctionBarFit fitFunctionBar(const FunctionBarFitInput &input);

// The status block: the texts of its lines and its tooltip.
struct FunctionBarStatusInput {
    SyncPhase phase = SyncPhase::disconnected;
    QString message;
    std::optional<std::int64_t> sequence;
    std::int64_t workstationId = 0;
    std::optional<QString> workstationName;
    std::optional<DateTime> cashDate;
    // The latest clock tick (the scheduler's time before the first).
    DateTime now;
    std::int64_t bonCount = 0;
    bool sidebarHidden = false;
    PackageInfo package;
};

struct FunctionBarStatus {
    // "WS 3 · Küche"; only when the side panel is hidden.
    std::optional<QString> workstation;
    QColor dotColor;
    // "Verbunden · 2 Bons".
    QString connection;
    // "07.03.2025 · 14:05:09"; only when the side panel is hidden.
    std::optional<QString> clock;
    // "Build 42"; only with a build number.
    std::optional<QString> build;
    QString tooltip;
};

FunctionBarStatus functionBarStatus(const FunctionBarStatusInput &input);

QString syncPhaseText(SyncPhase phase);
// Green when live, yellow while connecting or syncing, red otherwise.
QColor syncPhaseColor(SyncPhase phase);
// "1 Bon", otherwise "n Bons".
QString bonCountText(std::int64_t count);
// Day and month as two digits, the year in full: "07.03.2025".
QString cashDateLabel(const DateTime &date);

} // namespace orvento
