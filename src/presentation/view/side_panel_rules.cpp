/*
 * Works out the texts, sizes, colours and choices of the side panel from plain values, board data
 * and view state, without drawing anything. A filter label passes through three steps: soft
 * hyphens are put into known words, the text is broken into lines at falling font sizes until it
 * fits, and what still does not fit is cut with "…". Text widths come from the caller's measure
 * function, so fitting and cutting agree only when both get the same width and measure. The free
 * functions keep no state beyond constant tables. CumulativeListMemo does keep state: it compares
 * the board and view state with its last key and projects the article list again only when they
 * differ.
 */
#include "presentation/view/side_panel_rules.h"

#include "presentation/state/ui_state.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace orvento::side_panel {

namespace {

// The slack of 0.01 absorbs rounding in measured widths, so a text exactly as wide as its cell
// still fits. A measured width that is no number never fits.
bool fitsWidth(double measured, double width) { return measured <= width + 0.01; }

QString withoutSoftHyphens(QString text) { return text.remove(softHyphen); }

// "…" after the longest leading part of the text that fits with it.
QString elide(const QString &text, double width, double fontSize, const TextMeasure &measure)
{
    static const QString ellipsis = QStringLiteral("…");
    int low = 0;
    int high = int(text.size());
    // Binary search for the largest count of characters that fits, which relies on a longer text
    // never measuring narrower. Rounding mid up matters: with low = 3 and high = 4 it tries 4,
    // while rounding down would try 3 forever. With 10 units per character and a width of 60,
    // "gruppe" tries 3 (40 fits), 5 (60 fits) and 6 (70 does not), which gives "grupp…".
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (fitsWidth(measure(text.left(mid) + ellipsis, fontSize), width)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // Never split a surrogate pair.
    if (low > 0 && low < text.size() && text.at(low - 1).isHighSurrogate()) {
        --low;
    }
    // Trimming drops a space left before the cut. When not even one character fits, low is 0 and
    // "…" stands alone, even if it is itself wider than the width.
    return text.left(low).trimmed() + ellipsis;
}

} // namespace

double panelHeight(double available)
{
    // The test for no number has to come first: std::max compares with <, which is false for NaN,
    // and would hand the NaN back.
    return std::isnan(available) ? minimumPanelHeight : std::max(available, minimumPanelHeight);
}

// At the minimum panel height of 400 this leaves 88 for the sections.
double sectionsMaxHeight(double height) { return std::max(0.0, height - reservedHeight); }

QString workstationLine(std::int64_t workstationId, const std::optional<QString> &name)
{
    if (name && !name->isEmpty()) {
        // The number is filled in before the name, so a "%1" inside a name is shown as typed and
        // not replaced by the number. A name of blanks only is not empty and takes this branch
        // too.
        return QStringLiteral("WS %1 · %2").arg(workstationId).arg(*name);
    }
    return QStringLiteral("ARBEITSSTATION %1").arg(workstationId);
}

QString clockLine(const std::optional<DateTime> &cashDate, const DateTime &now)
{
    // Without a cash date the line starts with the separator, as in " · 09:05:07". The cash date
    // is printed from its fields as they are; only the current time is converted to local time.
    QString date;
    if (cashDate) {
        const DateTime::Fields d = cashDate->fields();
        date = QStringLiteral("%1.%2.%3").arg(d.day, 2, 10, QLatin1Char('0')).arg(d.month, 2, 10, QLatin1Char('0')).arg(d.year);
    }
    const DateTime::Fields t = now.toLocal().fields();
    return date + QStringLiteral(" · %1:%2:%3")
                      .arg(t.hour, 2, 10, QLatin1Char('0'))
                      .arg(t.minute, 2, 10, QLatin1Char('0'))
                      .arg(t.second, 2, 10, QLatin1Char('0'));
}

QString withFilterHyphens(const QString &text)
{
    // The number is how many characters stand before the soft hyphen: 5 splits "Tischgruppe" into
    // "Tisch" and "gruppe". It must lie inside the word. Matching is case-sensitive, and a word
    // that already has its soft hyphen is no longer found, so a second run changes nothing.
    static const std::vector<std::pair<QString, int>> words{
        {QStringLiteral("Tischgruppe"), 5}, {QStringLiteral("Menübestellung"), 4}, {QStringLiteral("Gangabruf"), 4},
        {QStringLiteral("Abholung"), 2},    {QStringLiteral("Lieferung"), 3},
    };
    QString result = text;
    for (const auto &[word, at] : words) {
        result.replace(word, word.left(at) + softHyphen + word.mid(at));
    }
    return result;
}

QStringList breakFilterLabel(const QString &text, double width, double fontSize, const TextMeasure &measure)
{
    QStringList lines;
    QString current;
    const auto fits = [&](const QString &line) { return fitsWidth(measure(line, fontSize), width); };
    // The candidate line: the piece alone on a fresh line, else after a space. Both lambdas read
    // current by reference, so they follow each change to it below.
    const auto joined = [&](const QString &piece) { return current.isEmpty() ? piece : current + u' ' + piece; };

    // Skipping empty parts ignores leading, trailing and repeated blanks; a blank text gives no
    // lines at all.
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &wordText : words) {
        QString word = wordText;
        // Each pass places the word, splits off a leading part, or closes the current line and
        // retries on an empty one. The loop ends because a split leaves fewer pieces and an empty
        // line takes whatever cannot be split. With 10 units per character and a width of 100,
        // "Abholung / Lieferung" fills "Abholung /" (100); "Lie-" does not fit behind it (150), so
        // the line is closed and "Lieferung" (90) gets its own.
        while (true) {
            const QString plain = withoutSoftHyphens(word);
            if (fits(joined(plain))) {
                current = joined(plain);
                break;
            }
            const QStringList pieces = word.split(softHyphen);
            bool split = false;
            // Counting down from all pieces but the last finds the longest leading part first. The
            // visible "-" is measured along with it.
            for (qsizetype k = pieces.size() - 1; k >= 1; --k) {
                const QString line = joined(QStringList(pieces.mid(0, k)).join(QString()) + u'-');
                if (fits(line)) {
                    lines << line;
                    current.clear();
                    // The rest is joined with soft hyphens again, so it can be split once more at
                    // its later places.
                    word = QStringList(pieces.mid(k)).join(softHyphen);
                    split = true;
                    break;
                }
            }
            if (split) {
                continue;
            }
            // Nothing shorter is left to try, so the word is accepted although it is too wide.
            // Callers therefore have to check the line widths themselves.
            if (current.isEmpty()) {
                current = plain;
                break;
            }
            lines << current;
            current.clear();
        }
    }
    if (!current.isEmpty()) {
        lines << current;
    }
    return lines;
}

FilterLabelFit fitFilterLabel(const QString &label, double width, const TextMeasure &measure)
{
    const QString text = withFilterHyphens(label);
    FilterLabelFit fit;
    // Tries 12, 11.5, 11, 10.5 and 10. The text is broken anew at each size because the measured
    // widths, and with them the breaks, depend on it.
    for (double size = 12.0; size >= 10.0 - 1e-9; size -= 0.5) {
        fit.fontSize = size;
        fit.lines = breakFilterLabel(text, width, size, measure);
        // The widths are checked again because an unsplittable word may stand too wide on its
        // line. A label without lines passes at once at 12.
        fit.fits = fit.lines.size() <= 2 && std::all_of(fit.lines.begin(), fit.lines.end(), [&](const QString &line) {
                       return fitsWidth(measure(line, size), width);
                   });
        if (fit.fits) {
            return fit;
        }
    }
    // Reached only when no size fits: lines still holds the breaks made at 10 and fits is false,
    // so the size belongs to these lines.
    fit.fontSize = 10.0;
    return fit;
}

QStringList shownFilterLabel(const FilterLabelFit &fit, double width, const TextMeasure &measure)
{
    QStringList shown = fit.lines.mid(0, 2);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // The second line gets its "…" even when it fits by itself, as the sign that further lines
        // were dropped.
        const bool cutAfter = i == 1 && fit.lines.size() > 2;
        if (cutAfter || !fitsWidth(measure(shown[i], fit.fontSize), width)) {
            shown[i] = elide(shown[i], width, fit.fontSize, measure);
        }
    }
    return shown;
}

// The article, operator, table and pickup buttons are offered whatever the presentation says; the
// others depend on its switches. Hiding a button does not clear its filter, since the filter state
// is only read here.
std::vector<FilterButtonSpec> filterButtons(const FilterState &f, const Presentation &p)
{
    std::vector<FilterButtonSpec> buttons;
    buttons.push_back({FilterButtonId::article,
                       f.article() ? QStringLiteral("Artikel: ") + f.article()->description()
                                   : QStringLiteral("Artikel wählen"),
                       f.article().has_value()});
    buttons.push_back({FilterButtonId::operatorFilter,
                       f.operatorNumber() ? QStringLiteral("Bediener %1").arg(*f.operatorNumber())
                                          : QStringLiteral("Bediener"),
                       f.operatorNumber().has_value()});
    buttons.push_back({FilterButtonId::table,
                       f.tableNumber() ? QStringLiteral("Tisch ") + Projections::formatQuantity(*f.tableNumber())
                                       : QStringLiteral("Tisch"),
                       f.tableNumber().has_value()});
    if (p.showRoomFilter()) {
        buttons.push_back({FilterButtonId::room, tableFilterLabel(QStringLiteral("Raum"), f.roomNumber(), p.rooms()),
                           f.roomNumber().has_value()});
    }
    if (p.showTableGroupFilter()) {
        buttons.push_back({FilterButtonId::tableGroup,
                           tableFilterLabel(QStringLiteral("Tischgruppe"), f.tableGroupNumber(), p.tableGroups()),
                           f.tableGroupNumber().has_value()});
    }
    buttons.push_back({FilterButtonId::pickup, QStringLiteral("Abholung / Lieferung"), f.pickupOnly()});
    if (p.showAlaCarteMenuFilters()) {
        buttons.push_back({FilterButtonId::alaCarte, QStringLiteral("A la carte"), f.alaCarteOnly()});
        buttons.push_back({FilterButtonId::menu, QStringLiteral("Menübestellung"), f.menuOnly()});
    }
    if (p.showCourseCallFilter()) {
        buttons.push_back({FilterButtonId::course, QStringLiteral("Gangabruf"), f.courseCalledOnly()});
    }
    if (p.showBusBonFilter()) {
        buttons.push_back({FilterButtonId::bus, QStringLiteral("Busbon"), f.busBonOnly()});
    }
    return buttons;
}

std::optional<QString> quickFilterKey(FilterButtonId id)
{
    switch (id) {
    case FilterButtonId::pickup:
        return QStringLiteral("pickup");
    case FilterButtonId::alaCarte:
        return QStringLiteral("alacarte");
    case FilterButtonId::menu:
        return QStringLiteral("menu");
    case FilterButtonId::course:
        return QStringLiteral("course");
    case FilterButtonId::bus:
        return QStringLiteral("bus");
    // Covers the article, operator, table, room and table-group buttons. A newly added id also
    // lands here without a compiler warning, so a new quick button needs its own case.
    default:
        return std::nullopt;
    }
}

// Two columns share the width, so the limit lies at 168: 167 gives cells of 79.5 and is compact,
// 168 gives 80 and is not.
bool filterGridCompact(double width) { return (width - filterGridGap) / 2.0 < 80.0; }

QString tableFilterLabel(const QString &title, std::optional<std::int64_t> number,
                         const std::vector<TableFilterOption> &options)
{
    if (!number) {
        return title;
    }
    QString description;
    // Only the first option with the number counts. If its description is blank, the label falls
    // back to the number, as in "Raum 3", and no later duplicate is consulted.
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const TableFilterOption &o) { return o.number() == *number; });
    if (option != options.end()) {
        description = option->description().trimmed();
    }
    if (!description.isEmpty()) {
        return title + QStringLiteral(": ") + description;
    }
    return title + u' ' + QString::number(*number);
}

std::vector<PickerEntry> operatorPickerEntries(const BonRefs &operators)
{
    std::vector<PickerEntry> entries{{PickerEntry::Kind::title, QStringLiteral("Bediener auswählen"), std::nullopt}};
    if (operators.empty()) {
        entries.push_back({PickerEntry::Kind::notice, QStringLiteral("Keine Bons vorhanden."), std::nullopt});
    }
    // Makes one entry per bon without removing duplicates, so the caller passes one bon for each
    // operator. The pointers are dereferenced unchecked and must not be null.
    for (const Bon *bon : operators) {
        QString label = QString::number(bon->operatorNumber());
        const QString name = bon->operatorName().value_or(QString()).trimmed();
        if (!name.isEmpty()) {
            label += QStringLiteral(" · ") + name;
        }
        entries.push_back({PickerEntry::Kind::choice, label, bon->operatorNumber()});
    }
    return entries;
}

// Unlike the operator picker, this list has no title entry. The title still matters: exactly
// "Raum" selects the notice about rooms, any other title the one about table groups, and it stands
// in for a blank description, as in "3 · Raum".
std::vector<PickerEntry> tableFilterPickerEntries(const QString &title, const std::vector<TableFilterOption> &options)
{
    std::vector<PickerEntry> entries;
    if (options.empty()) {
        entries.push_back({PickerEntry::Kind::notice,
                           QStringLiteral("Keine ") +
                               (title == u"Raum" ? QStringLiteral("Räume") : QStringLiteral("Tischgruppen")) +
                               QStringLiteral(" vorhanden"),
                           std::nullopt});
    }
    for (const TableFilterOption &option : options) {
        const QString description = option.description().trimmed();
        entries.push_back({PickerEntry::Kind::choice,
                           QString::number(option.number()) + QStringLiteral(" · ") +
                               (description.isEmpty() ? title : description),
                           option.number()});
    }
    return entries;
}

double menuNumberColumnWidth(double width)
{
    // Written as a negated comparison so that a width that is no number also gives 0. The cap of
    // 60 takes hold from a width of 240.
    if (!(width > 0.0)) {
        return 0.0;
    }
    return std::min(width / 4.0, 60.0);
}

QString averagePreparationText(std::int64_t seconds)
{
    const std::int64_t minutes = seconds / 60;
    // In C++ the remainder takes the sign of the dividend, so adding 60 and reducing again keeps
    // it within 0 to 59. 125 seconds give 2 and 5, shown as "2:05".
    const std::int64_t rest = ((seconds % 60) + 60) % 60;
    return QStringLiteral("Ø Zeit Menüartikel: %1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

std::array<double, 4> sortChipWidths(double width)
{
    // An infinite width or one that is no number counts as 0. The shares add up to 1, so chips and
    // gaps fill the row: a width of 412 leaves 400, split into 76, 68, 136 and 120.
    const double x = std::max(0.0, std::isfinite(width) ? width - 3 * sortChipGap : 0.0);
    return {0.19 * x, 0.17 * x, 0.34 * x, 0.30 * x};
}

bool sortChipActive(SortChipKind chip, CumulativeSort sort)
{
    switch (chip) {
    case SortChipKind::course:
        // No sort order belongs to the course chip, so it never carries an arrow.
        return false;
    case SortChipKind::quantity:
        return sort == CumulativeSort::quantityAsc || sort == CumulativeSort::quantityDesc;
    case SortChipKind::description:
        return sort == CumulativeSort::descriptionAsc || sort == CumulativeSort::descriptionDesc;
    case SortChipKind::selected:
        return sort == CumulativeSort::selectedAsc || sort == CumulativeSort::selectedDesc;
    }
    return false;
}

// Only the chip's own ascending order leads to descending; its descending order and the orders of
// other chips all lead to ascending. Repeated taps thus alternate between the two.
std::optional<CumulativeSort> sortChipTap(SortChipKind chip, CumulativeSort sort)
{
    switch (chip) {
    case SortChipKind::course:
        return std::nullopt;
    case SortChipKind::quantity:
        return sort == CumulativeSort::quantityAsc ? CumulativeSort::quantityDesc : CumulativeSort::quantityAsc;
    case SortChipKind::description:
        return sort == CumulativeSort::descriptionAsc ? CumulativeSort::descriptionDesc
                                                      : CumulativeSort::descriptionAsc;
    case SortChipKind::selected:
        return sort == CumulativeSort::selectedAsc ? CumulativeSort::selectedDesc : CumulativeSort::selectedAsc;
    }
    return std::nullopt;
}

QString sortChipLabel(SortChipKind chip, CumulativeSort sort, bool byArticleNumber)
{
    QString label;
    switch (chip) {
    case SortChipKind::course:
        label = QStringLiteral("Gang");
        break;
    case SortChipKind::quantity:
        label = QStringLiteral("Menge");
        break;
    case SortChipKind::description:
        label = byArticleNumber ? QStringLiteral("Artikelnr") : QStringLiteral("Bezeichnung");
        break;
    case SortChipKind::selected:
        label = QStringLiteral("Markiert");
        break;
    }
    // The active test is needed because isDescending looks at the sort alone; without it, chips
    // that do not set the order would show an arrow too.
    if (sortChipActive(chip, sort)) {
        label += isDescending(sort) ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
    }
    return label;
}

QString courseCaptionText(std::int64_t course)
{
    return course < 1 ? QStringLiteral("Ohne Gang") : QStringLiteral("Gang %1").arg(course);
}

// Looks only at the entry directly before, so a course gets a single caption only if its entries
// stand together. An index past the end gives none.
std::optional<QString> courseCaptionAt(const std::vector<ArticleSummary> &entries, std::size_t i)
{
    if (i >= entries.size()) {
        return std::nullopt;
    }
    const std::int64_t course = entries[i].key().course().value_or(0);
    if (i == 0 || entries[i - 1].key().course().value_or(0) != course) {
        return courseCaptionText(course);
    }
    return std::nullopt;
}

QColor articleGroupColor(std::int64_t group)
{
    static const QRgb colors[] = {0xFFEFEF37, 0xFF88DAAC, 0xFF19A053, 0xFF92C0E0, 0xFFFFA679,
                                  0xFFFF7070, 0xFF00FFFF, 0xFFCD853F, 0xFFFF69B4};
    // The bounds guard the table access and must change together with the number of colours.
    if (group >= 1 && group <= 9) {
        return QColor::fromRgba(colors[group - 1]);
    }
    return QColor(Qt::white);
}

double cumulativeFontSize(const Presentation &presentation)
{
    const double size = presentation.cumulativeListFontSize();
    return std::isfinite(size) && size > 0.0 ? size : 16.0;
}

bool anySelected(const std::vector<ArticleSummary> &entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const ArticleSummary &e) { return e.selected() > 0.0; });
}

// Every input of the projection in get must be compared here; one left out would let a stale list
// be returned. The bons count as unchanged when sameAs holds, or when origin and revision both
// match and the origin is not 0. The header is compared by pointer first, and by the content of
// its presentation only when the pointers differ.
bool CumulativeListMemo::matches(const BoardData &board, const UiState &state) const
{
    if (!key_) {
        return false;
    }
    const Key &k = *key_;
    const bool sameBons = board.bons().sameAs(k.bons) ||
                          (k.origin != 0 && board.bons().origin() == k.origin && board.bonsRevision() == k.bonsRevision);
    const bool samePresentation =
        board.sharedHeader() == k.header || (k.header && board.presentation() == k.header->presentation());
    return sameBons && samePresentation && board.sideDishesSeparate() == k.sideDishesSeparate &&
           state.filters() == k.filters && state.collapsedCourseHeaders() == k.collapsed &&
           state.groupByCourse() == k.groupByCourse && state.cumulativeSort() == k.sort;
}

// The returned reference points into the memo, and the next call that recomputes overwrites it. A
// copy of the Result keeps its list alive through the shared pointer. Calls change the memo
// without a lock, so they must not overlap.
const CumulativeListMemo::Result &CumulativeListMemo::get(const BoardData &board, const UiState &state)
{
    if (matches(board, state)) {
        // Keep the newest records: the bons are the same, the board is not.
        key_->bons = board.bons();
        // Taking the new header lets the next call match by pointer and drops the memo's hold on
        // the old one. It is sound because matches has just found the presentations equal.
        key_->header = board.sharedHeader();
        return result_;
    }
    const Presentation &presentation = board.presentation();
    // A kitchen pass ignores the filters of the view state and lists everything as if none were
    // set.
    const FilterState &filters = presentation.isKitchenPass() ? FilterState::empty() : state.filters();
    auto entries = std::make_shared<const std::vector<ArticleSummary>>(
        Projections::cumulative(board.bons(), presentation, state.collapsedCourseHeaders(), filters,
                                state.groupByCourse(), board.sideDishesSeparate(), state.cumulativeSort()));
    ++computations_;
    result_ = Result{entries, side_panel::anySelected(*entries)};
    // The values follow the field order of Key, so a new field needs its place here as well as a
    // comparison in matches. The key is replaced only after the projection, so if that throws, the
    // old key and the old result still belong together.
    key_ = Key{board.bons().origin(), board.bonsRevision(), board.bons(), board.sharedHeader(), board.sideDishesSeparate(),
               state.filters(), state.collapsedCourseHeaders(), state.groupByCourse(), state.cumulativeSort()};
    return result_;
}

} // namespace orvento::side_panel
