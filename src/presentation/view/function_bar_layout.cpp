/*
 * Works out what the function bar shows as plain values: how much width the items need, which of
 * them fit on the bar and which overflow, and what the status area says. The width functions
 * measure text and add fixed extras; fitFunctionBar works on finished widths and returns indices
 * into its entries. NaN widths are handled at both stages, so that the comparisons still reach a
 * decision.
 */
#include "presentation/view/function_bar_layout.h"

#include "presentation/view/text_painting.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace orvento {

TextStyle functionBarLabelStyle(QColor color)
{
    return TextStyle()
        .withFamilies({QStringLiteral("Segoe UI"), QStringLiteral("NotoSans")})
        .withSize(12)
        .withWeight(600)
        .withHeight(1.1)
        .withColor(color);
}

TextStyle functionBarChipStyle(const AppTheme &theme)
{
    return theme.text.bodyMedium.withSize(13).withWeight(600).withHeight(1.15);
}

double functionBarTextWidth(const QString &text, const TextStyle &style) { return widestLineWidth(text, style); }

double functionBarItemWidth(const FunctionBarItem &item, const AppTheme &theme)
{
    // A status colour makes the item a chip, measured in the chip style with 47 extra instead of a
    // button's 18. The label style gets an empty colour here because colour does not affect the
    // width.
    const double measured = item.statusColor
                                ? functionBarTextWidth(item.label, functionBarChipStyle(theme)) + 47.0
                                : functionBarTextWidth(item.label, functionBarLabelStyle(QColor())) + 18.0;
    // std::max would return a NaN first argument, so both sides are tested before it. If both are
    // NaN the result is NaN, which fitFunctionBar reads as infinitely wide.
    if (std::isnan(measured)) {
        return item.minWidth;
    }
    if (std::isnan(item.minWidth)) {
        return measured;
    }
    return std::max(measured, item.minWidth);
}

double functionBarExitWidth(const AppTheme &theme)
{
    return functionBarTextWidth(QStringLiteral("Beenden"), functionBarChipStyle(theme)) + 66.0;
}

double functionBarMoreWidth()
{
    return std::max(functionBarTextWidth(QStringLiteral("Mehr"), functionBarLabelStyle(QColor())) + 18.0,
                    functionbar::moreMinWidth);
}

FunctionBarFit fitFunctionBar(const FunctionBarFitInput &input)
{
    FunctionBarFit fit;
    const int count = int(input.entries.size());
    // A width that is not a number reads as one that fits nowhere.
    const auto widthOf = [](const FunctionBarFitEntry &entry) {
        return std::isnan(entry.width) ? std::numeric_limits<double>::infinity() : entry.width;
    };
    // The negated >= also sends a NaN bar width into the compact form, where every entry goes to
    // the overflow.
    if (!(input.barWidth >= functionbar::compactBelow)) {
        fit.compact = true;
        fit.showMore = true;
        for (int i = 0; i < count; ++i) {
            fit.overflow.push_back(i);
        }
        return fit;
    }
    double available = input.barWidth - 2 * functionbar::sideInset - input.leadingWidth - input.statusWidth -
                       (input.exitWidth + functionbar::exitGap);
    double need = 0.0;
    bool anyOverflowOnly = false;
    for (const FunctionBarFitEntry &entry : input.entries) {
        if (entry.overflowOnly) {
            anyOverflowOnly = true;
        } else {
            need += widthOf(entry) + functionbar::gap;
        }
    }
    // Room for the overflow button comes off before any entry is placed; otherwise the entries
    // could use up its space. The negated test also catches a NaN remainder.
    if (anyOverflowOnly || !(available >= need)) {
        available -= std::isnan(input.moreWidth) ? functionbar::moreMinWidth : input.moreWidth;
    }
    // Entries are tried in order, and one that does not fit does not stop the later ones. With 240
    // available and 100, 150 and 80 to take, the first leaves 140, the second overflows and the
    // third still fits, so onBar is 0, 2 and overflow is 1.
    for (int i = 0; i < count; ++i) {
        const FunctionBarFitEntry &entry = input.entries[std::size_t(i)];
        const double take = widthOf(entry) + functionbar::gap;
        if (!entry.overflowOnly && available >= take) {
            fit.onBar.push_back(i);
            available -= take;
        } else {
            fit.overflow.push_back(i);
        }
    }
    fit.showMore = !fit.overflow.empty();
    return fit;
}

QString syncPhaseText(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::disconnected:
        return QStringLiteral("Nicht verbunden");
    case SyncPhase::connecting:
        return QStringLiteral("Verbinden…");
    case SyncPhase::syncing:
        return QStringLiteral("Abgleich…");
    case SyncPhase::live:
        return QStringLiteral("Verbunden");
    case SyncPhase::degraded:
        return QStringLiteral("Verzögert");
    case SyncPhase::backendInactive:
        return QStringLiteral("Backend inaktiv");
    }
    return QStringLiteral("Nicht verbunden");
}

QColor syncPhaseColor(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::live:
        return QColor(0xFF19A053);
    case SyncPhase::connecting:
    case SyncPhase::syncing:
        return QColor(0xFFEFEF37);
    // Disconnected, degraded and inactive backend share this colour.
    default:
        return QColor(0xFFFF1919);
    }
}

QString bonCountText(std::int64_t count)
{
    // Only exactly 1 takes the singular, so 0 reads "0 Bons".
    return QString::number(count) + (count == 1 ? QStringLiteral(" Bon") : QStringLiteral(" Bons"));
}

QString cashDateLabel(const DateTime &date)
{
    // Day and month are padded to two digits, so day 5 reads "05"; the year is not padded.
    const DateTime::Fields f = date.fields();
    return QStringLiteral("%1.%2.%3")
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.year);
}

FunctionBarStatus functionBarStatus(const FunctionBarStatusInput &input)
{
    FunctionBarStatus status;
    QString workstation = QStringLiteral("WS ") + QString::number(input.workstationId);
    if (input.workstationName && !input.workstationName->isEmpty()) {
        workstation += QStringLiteral(" · ") + oneLine(*input.workstationName);
    }
    const std::optional<QString> cashDate =
        input.cashDate ? std::optional<QString>(cashDateLabel(*input.cashDate)) : std::nullopt;

    // Workstation and clock are filled in only while the sidebar is hidden, otherwise they keep
    // their defaults. The tooltip names the workstation in both cases.
    if (input.sidebarHidden) {
        status.workstation = workstation;
        const DateTime::Fields now = input.now.fields();
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(now.hour, 2, 10, QLatin1Char('0'))
                                 .arg(now.minute, 2, 10, QLatin1Char('0'))
                                 .arg(now.second, 2, 10, QLatin1Char('0'));
        status.clock = cashDate ? *cashDate + QStringLiteral(" · ") + time : time;
    }
    status.dotColor = syncPhaseColor(input.phase);
    status.connection = syncPhaseText(input.phase) + QStringLiteral(" · ") + bonCountText(input.bonCount);
    if (!input.package.buildNumber.isEmpty()) {
        status.build = QStringLiteral("Build ") + input.package.buildNumber;
    }

    // Each entry becomes one row of the tooltip through the join below, so the order of the
    // appends is the order shown.
    QStringList tooltip{workstation};
    if (cashDate) {
        tooltip << QStringLiteral("Kassendatum: ") + *cashDate;
    }
    tooltip << oneLine(input.message);
    tooltip << QStringLiteral("Client: ") + input.package.version + QStringLiteral(" · Build ") +
                   input.package.buildNumber;
    // Tests for presence, not for the value: a sequence of 0 still gets its row.
    if (input.sequence) {
        tooltip << QStringLiteral("Sequenz: ") + QString::number(*input.sequence);
    }
    status.tooltip = tooltip.join(QLatin1Char('\n'));
    return status;
}

} // namespace orvento
