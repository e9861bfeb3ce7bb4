/*
 * Keeps a grid of filter buttons in step with the board and the UI state, and turns taps on them
 * into new filter values. setData decides which buttons exist, labels them and stores the board
 * for a later tap. A tap either toggles a quick filter at once or starts a coroutine that may wait
 * for a dialog or popup before it calls setFilters. Those coroutines are static and hold QPointers
 * and copies, because the section and its buttons can be deleted while they wait. A picker is a
 * scrolled list whose buttons close the popup with the number chosen.
 */
#include "presentation/widgets/filter_section.h"

#include "presentation/state/app_scope.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/side_panel_parts.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvento {

using side_panel::FilterButtonId;
using side_panel::PickerEntry;

namespace detail {

namespace {

// The size hint, the layout and the painting of PickerList all add up these heights, so the three
// agree on where a row starts. In the tables look a title and two choices take 34 + 54 + 54 = 142
// px, and the second choice starts at 88.
int entryHeight(const PickerEntry &entry, FilterPicker::Look look)
{
    switch (entry.kind) {
    case PickerEntry::Kind::title:
        return 34;
    case PickerEntry::Kind::notice:
        return 48;
    case PickerEntry::Kind::choice:
        return look == FilterPicker::Look::operators ? 48 : 54;
    }
    // Reached only by a kind that has no case above.
    return 48;
}

// Serves tablePickerWidth, which is static and has no widget to look up a theme from, so a default
// theme is used. The colour plays no part in measuring.
TextStyle pickerButtonStyle(double size)
{
    return chromeCaptionStyle(OrventoTheme(), Qt::black, size);
}

// The entries one under the other: headings and notices painted, choices as
// outline buttons.
class PickerList : public QWidget {
public:
    PickerList(std::vector<PickerEntry> entries, FilterPicker::Look look, std::function<void(std::int64_t)> choose)
        : entries_(std::move(entries)), look_(look)
    {
        // buttons_ runs parallel to entries_: a row without a button gets a null placeholder, so
        // one index serves both vectors in resizeEvent.
        for (const PickerEntry &entry : entries_) {
            // A choice without a value gets no button, and paintEvent draws no text for it either,
            // so its row stays blank but keeps its height.
            if (entry.kind != PickerEntry::Kind::choice || !entry.value) {
                buttons_.push_back(nullptr);
                continue;
            }
            const std::int64_t value = *entry.value;
            auto *button = new ChromeButton(entry.label, [choose, value] { choose(value); }, this);
            button->setEmphasis(ChromeEmphasis::outline);
            button->setButtonHeight(48);
            button->setButtonWidth(std::numeric_limits<double>::infinity());
            button->setFontSize(look == FilterPicker::Look::operators ? 15 : 16);
            button->setMaxLines(look == FilterPicker::Look::operators ? 1 : 2);
            buttons_.push_back(button);
        }
    }
    QSize sizeHint() const override
    {
        // The height is exact, since FilterPicker::sizeHint builds on it. The width of 100 is
        // nominal: the buttons take whatever width the list is given.
        int h = 0;
        for (const PickerEntry &entry : entries_) {
            h += entryHeight(entry, look_);
        }
        return QSize(100, h);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        int y = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const int h = entryHeight(entries_[i], look_);
            if (buttons_[i]) {
                // Centres the 48 px button in its row. A 54 px row leaves 3 px above and below, so
                // neighbouring choices stand 6 px apart; in the operators look the rows are 48 px
                // and the buttons touch.
                buttons_[i]->setGeometry(0, y + (h - 48) / 2, width(), 48);
            }
            y += h;
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const OrventoTheme &theme = ThemeScope::orventoTheme(this);
        const TextStyle base = TextStyle().withFamilies({theme.fontFamily()});
        int y = 0;
        // Choices are child widgets and paint themselves; here they only move y on, so that later
        // titles and notices land in their own rows.
        for (const PickerEntry &entry : entries_) {
            const int h = entryHeight(entry, look_);
            if (entry.kind == PickerEntry::Kind::title) {
                paintLine(painter, QRectF(0, y, width(), h), entry.label,
                          base.withSize(15).withWeight(700).withColor(theme.colors().heading()));
            } else if (entry.kind == PickerEntry::Kind::notice) {
                paintLine(painter, QRectF(0, y, width(), h), entry.label,
                          base.withSize(15).withColor(theme.colors().muted()));
            }
            y += h;
        }
    }

private:
    std::vector<PickerEntry> entries_;
    FilterPicker::Look look_;
    std::vector<ChromeButton *> buttons_;
};

} // namespace

// The caller fixes the width, while the height follows from the list. The choose callback is
// copied into every choice button of the list.
FilterPicker::FilterPicker(std::vector<PickerEntry> entries, Look look, int width,
                           std::function<void(std::int64_t)> choose, QWidget *parent)
    : QWidget(parent), width_(width), scroll_(new ScrollView(Qt::Vertical, this))
{
    if (look == Look::operators) {
        setAccessibleName(QStringLiteral("Bediener auswählen"));
    }
    scroll_->setContent(new PickerList(std::move(entries), look, std::move(choose)));
}

// Measures titles and notices as well as choices, all in the button style at size 16. The fixed
// parts add 24 + 24 + 2 = 50 px, so a widest label of 200.4 px gives 251. Labels up to 190 px end
// at the lower bound of 240, those from 310 px at the upper bound of 360.
int FilterPicker::tablePickerWidth(const std::vector<PickerEntry> &entries)
{
    double widest = 0.0;
    for (const PickerEntry &entry : entries) {
        widest = std::max(widest, measureLine(entry.label, pickerButtonStyle(16)).width());
    }
    // The button's margins, the popup's margins and its border.
    return std::clamp(int(std::ceil(widest + 24 + 2 * margin + 2)), 240, 360);
}

QSize FilterPicker::sizeHint() const
{
    // The popup grows with its list until the list passes 446 px (470 less the two margins);
    // beyond that the list scrolls. A list of 196 px gives a popup of 220.
    const int content = scroll_->content() ? scroll_->content()->sizeHint().height() : 0;
    return QSize(width_, std::min(maxHeight, content + 2 * margin));
}

void FilterPicker::resizeEvent(QResizeEvent *)
{
    scroll_->setGeometry(rect().adjusted(margin, margin, -margin, -margin));
}

void FilterPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    paintShadows(painter, rect(), 8, {BoxShadow{withOpacity(Qt::black, 0.22), QPointF(0, 4), 8}});
    paintDecoration(painter, rect(), BoxDecoration{colors.surface(), colors.borderStrong(), 1, 8});
}

} // namespace detail

// FilterSection ---------------------------------------------------------------

FilterSection::FilterSection(SidebarServices &services, QWidget *parent)
    : QWidget(parent), services_(services),
      header_(new SectionHeader(QStringLiteral("Filter"), [this] { services_.scope.uiState().toggleFilters(); }, this)),
      board_(AppScope::emptyBoard())
{
}

// Brings the widgets in line with the new state: first removes buttons, then creates or updates
// the offered ones, then compares with the last layout. The board is copied, because a picker may
// be opened long after this call.
void FilterSection::setData(const BoardData &board, const UiState &state)
{
    board_ = board;
    const bool expanded = state.filtersExpanded();
    const std::vector<side_panel::FilterButtonSpec> specs =
        side_panel::filterButtons(state.filters(), board.presentation());
    std::vector<FilterButtonId> order;
    for (const auto &spec : specs) {
        order.push_back(spec.id);
    }
    // Buttons no longer offered go; the others keep their widgets.
    for (auto it = buttons_.begin(); it != buttons_.end();) {
        // An entry goes when its widget was destroyed elsewhere, when its filter is not offered
        // any more, or when the section is collapsed. Collapsing thus deletes all buttons, and a
        // picker still open finds its QPointer null.
        if (!it->second || std::find(order.begin(), order.end(), it->first) == order.end() || !expanded) {
            delete it->second;
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            it = buttons_.erase(it);
        } else {
            ++it;
        }
    }
    if (expanded) {
        const bool compact = side_panel::filterGridCompact(std::max(0, width() - 2 * padding));
        for (const auto &spec : specs) {
            // Looking up a new id inserts a null pointer, which the next test takes as the sign to
            // create the widget.
            QPointer<FilterButton> &button = buttons_[spec.id];
            if (!button) {
                const FilterButtonId id = spec.id;
                button = new FilterButton(id, this);
                button->setOnTap([this, id] { onTap(id); });
                // A child added to a parent that is already visible stays hidden until it is shown
                // explicitly.
                button->show();
            }
            button->setSpec(spec.label, spec.active, compact);
        }
    }
    // Has to be worked out before order_ and expanded_ are overwritten below. Labels and active
    // marks are left out, since sizeHint depends only on the number of buttons and on whether the
    // section is expanded.
    const bool layoutChanged = order != order_ || expanded != expanded_;
    order_ = std::move(order);
    expanded_ = expanded;
    header_->setExpanded(expanded);
    if (layoutChanged) {
        updateGeometry();
    }
    // Needed even when the size hint is unchanged: a newly made button has no place yet, and no
    // resize event need follow.
    layoutButtons();
}

// Null both for an id without an entry and for an entry whose widget has been destroyed.
FilterButton *FilterSection::button(FilterButtonId id) const
{
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second.data();
}

// Follows the order in which the filters are offered, not the key order of the map. While
// collapsed, order_ still lists the ids but no widgets exist, so the result is empty.
std::vector<FilterButton *> FilterSection::buttons() const
{
    std::vector<FilterButton *> result;
    for (FilterButtonId id : order_) {
        if (FilterButton *b = button(id)) {
            result.push_back(b);
        }
    }
    return result;
}

// Negative when the section is narrower than its padding and gap; layoutButtons clamps the value
// before using it.
double FilterSection::cellWidth() const { return (width() - 2.0 * padding - side_panel::filterGridGap) / 2.0; }

QSize FilterSection::sizeHint() const
{
    int h = SectionHeader::bandHeight;
    if (expanded_ && !order_.empty()) {
        // An odd last button takes a row of its own: five buttons give (5 + 1) / 2 = 3 rows with
        // two gaps between them.
        const int rows = int((order_.size() + 1) / 2);
        h += 2 * padding + rows * int(side_panel::filterCellHeight) + (rows - 1) * int(side_panel::filterGridGap);
    }
    return QSize(200, h);
}

void FilterSection::resizeEvent(QResizeEvent *)
{
    header_->setGeometry(0, 0, width(), SectionHeader::bandHeight);
    // setData chose the compact form for the width it found, so a new width has to be tested
    // again. A button that changes form is given its own text and selection back.
    const bool compact = side_panel::filterGridCompact(std::max(0, width() - 2 * padding));
    for (FilterButton *b : buttons()) {
        if (b->compact() != compact) {
            b->setSpec(b->text(), b->selected(), compact);
        }
    }
    layoutButtons();
}

// Fills the grid row by row: index 3 lands in row 1, column 1. Positions are worked out in doubles
// and rounded only at the end, so rounding does not add up across cells.
void FilterSection::layoutButtons()
{
    const double cell = std::max(0.0, cellWidth());
    int index = 0;
    for (FilterButton *b : buttons()) {
        const int row = index / 2;
        const int column = index % 2;
        const double x = padding + column * (cell + side_panel::filterGridGap);
        const double y = SectionHeader::bandHeight + padding + row * (side_panel::filterCellHeight + side_panel::filterGridGap);
        b->setGeometry(QRectF(x, y, cell, side_panel::filterCellHeight).toRect());
        ++index;
    }
}

void FilterSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeScope::orventoTheme(this).colors().surface());
}

// Sorts the tap into three ways: quick filters flip at once, the article filter uses the current
// selection, and the rest may open a picker. The coroutines receive what they need as arguments
// and do not touch this section after a wait.
void FilterSection::onTap(FilterButtonId id)
{
    UiStateNotifier &ui = services_.scope.uiState();
    if (const auto key = side_panel::quickFilterKey(id)) {
        ui.setFilters(ui.state().filters().toggleQuick(*key));
        return;
    }
    if (id == FilterButtonId::article) {
        spawn(tapArticle(QPointer<FilterSection>(this), &services_), QStringLiteral("Artikelfilter"));
        return;
    }
    spawn(tapPicker(QPointer<FilterButton>(button(id)), id, &services_, board_), QStringLiteral("Filterauswahl"));
}

// Acts as a toggle: a set article is cleared, otherwise the selected article becomes the filter.
// Only when there is neither does it wait for a message, and nothing is written after that wait,
// so the filters read at the start are still current when used.
Task<void> FilterSection::tapArticle(QPointer<FilterSection> self, SidebarServices *services)
{
    UiStateNotifier &ui = services->scope.uiState();
    const FilterState filters = ui.state().filters();
    if (filters.article()) {
        FilterState::Changes changes;
        changes.clearArticle = true;
        ui.setFilters(filters.copyWith(changes));
        co_return;
    }
    if (const auto selected = ui.state().selectedArticle()) {
        FilterState::Changes changes;
        changes.article = *selected;
        ui.setFilters(filters.copyWith(changes));
        co_return;
    }
    co_await services->dialogs.info(self, QStringLiteral("Artikelfilter"),
                                    QStringLiteral("Bitte zuerst einen Artikel in der kumulierten Liste auswählen."));
}

// A tap on a filter that is set clears it without opening anything; only an unset one leads to a
// picker. All parameters are pointers or values kept in the coroutine frame, so they survive the
// waits.
Task<void> FilterSection::tapPicker(QPointer<FilterButton> button, FilterButtonId id, SidebarServices *services,
                                    BoardData board)
{
    UiStateNotifier &ui = services->scope.uiState();
    const FilterState filters = ui.state().filters();
    FilterState::Changes clear;
    bool isSet = false;
    switch (id) {
    case FilterButtonId::operatorFilter:
        isSet = filters.operatorNumber().has_value();
        clear.clearOperator = true;
        break;
    case FilterButtonId::table:
        isSet = filters.tableNumber().has_value();
        clear.clearTable = true;
        break;
    case FilterButtonId::room:
        isSet = filters.roomNumber().has_value();
        clear.clearRoom = true;
        break;
    case FilterButtonId::tableGroup:
        isSet = filters.tableGroupNumber().has_value();
        clear.clearTableGroup = true;
        break;
    // Ids that onTap handles itself have no picker and end here.
    default:
        co_return;
    }
    if (isSet) {
        ui.setFilters(filters.copyWith(clear));
        co_return;
    }
    if (!button) {
        co_return;
    }

    FilterState::Changes changes;
    if (id == FilterButtonId::table) {
        const std::optional<double> table = co_await services->dialogs.tableNumber(button);
        // While the dialog was open, setData may have deleted the button or the button may have
        // gone off screen. The answer is then dropped instead of changing a filter the user no
        // longer sees.
        if (!table || !stillShown(button)) {
            co_return;
        }
        // A positive number sets the filter. Zero or less means no table: the filter was unset
        // when the dialog opened, so there is something to clear only if a table was set
        // meanwhile.
        if (*table > 0.0) {
            changes.tableNumber = *table;
        } else if (ui.state().filters().tableNumber()) {
            changes.clearTable = true;
        } else {
            co_return;
        }
    } else {
        std::optional<std::int64_t> value;
        if (id == FilterButtonId::operatorFilter) {
            // Moving the board is fine here, because the other branches that read it are not taken
            // in this case.
            value = co_await pickOperator(button, std::move(board));
        } else if (id == FilterButtonId::room) {
            value = co_await pickTableFilter(button, QStringLiteral("Raum"), board.presentation().rooms());
        } else {
            value = co_await pickTableFilter(button, QStringLiteral("Tischgruppe"), board.presentation().tableGroups());
        }
        if (!value || !stillShown(button)) {
            co_return;
        }
        if (id == FilterButtonId::operatorFilter) {
            changes.operatorNumber = *value;
        } else if (id == FilterButtonId::room) {
            changes.roomNumber = *value;
        } else {
            changes.tableGroupNumber = *value;
        }
    }
    // Merged into the filters as they are now, not as they were when the picker opened.
    ui.setFilters(ui.state().filters().copyWith(changes));
}

Task<std::optional<std::int64_t>> FilterSection::pickOperator(QWidget *button, BoardData board)
{
    WindowFrame *frame = WindowFrame::of(button);
    if (!frame) {
        co_return std::nullopt;
    }
    // BonRefs holds addresses, so the board must outlive it. As a by-value parameter the board
    // lives in the coroutine frame until the end.
    BonRefs bons;
    bons.reserve(board.bons().size());
    for (const Bon &bon : board.bons()) {
        bons.push_back(&bon);
    }
    std::vector<PickerEntry> entries = side_panel::operatorPickerEntries(Projections::operatorsOf(bons));
    // Named, not a temporary of the awaited expression: the builder must
    // outlive the call that takes it.
    ModalBuilder<std::int64_t> build = [entries](ModalClose<std::int64_t> close) -> QWidget * {
        // The operator list has a fixed width of 330, unlike the table pickers, which measure
        // their labels.
        return new detail::FilterPicker(entries, detail::FilterPicker::Look::operators, 330,
                                        [close](std::int64_t value) { close(value); });
    };
    const std::optional<std::int64_t> chosen =
        co_await frame->modals().showPopup<std::int64_t>(nullptr, PopupAnchor::below(button, 4), std::move(build));
    co_return chosen;
}

Task<std::optional<std::int64_t>> FilterSection::pickTableFilter(QWidget *button, QString title,
                                                                 std::vector<TableFilterOption> options)
{
    WindowFrame *frame = WindowFrame::of(button);
    if (!frame) {
        co_return std::nullopt;
    }
    ModalLayer &layer = frame->modals();
    std::vector<PickerEntry> entries = side_panel::tableFilterPickerEntries(title, options);
    // Needed before the popup exists, because the shift to the left depends on it.
    const int width = detail::FilterPicker::tablePickerWidth(entries);
    // Measured once: the popup opens over the button and stays there. It is
    // moved left as far as it must to end inside the filter section, when the
    // section is wide enough for it, rather than spill over the board.
    const QPoint layerOrigin = layer.mapTo(layer.window(), QPoint(0, 0));
    // Going through window coordinates turns the button's corner into a position relative to the
    // modal layer.
    QPoint topLeft = button->mapTo(button->window(), QPoint(0, 0)) - layerOrigin;
    QWidget *section = button->parentWidget();
    // The button may sit at any depth below the section; without a section above it the popup
    // simply keeps the button's x.
    while (section && !qobject_cast<FilterSection *>(section)) {
        section = section->parentWidget();
    }
    if (section) {
        const int left = section->mapTo(section->window(), QPoint(0, 0)).x() - layerOrigin.x();
        const int right = left + section->width();
        // With a section from 0 to 300, a button at 150 and a picker 240 wide, x becomes min(150,
        // 60) = 60. A picker of 360 would give -60, so the left edge wins and x is 0.
        topLeft.setX(std::max(left, std::min(topLeft.x(), right - width)));
    }
    // The anchor has no height and lies on the button's top edge, so the popup covers the button,
    // whereas pickOperator anchors below it.
    const PopupAnchor anchor(QRectF(topLeft.x(), topLeft.y(), button->width(), 0));
    ModalBuilder<std::int64_t> build = [entries, width](ModalClose<std::int64_t> close) -> QWidget * {
        return new detail::FilterPicker(entries, detail::FilterPicker::Look::tables, width,
                                        [close](std::int64_t value) { close(value); });
    };
    const std::optional<std::int64_t> chosen = co_await layer.showPopup<std::int64_t>(nullptr, anchor, std::move(build));
    co_return chosen;
}

} // namespace orvento
