#pragma once

#include "core/async/task.h"
#include "domain/bon_store.h"
#include "presentation/view/side_panel_rules.h"
#include "presentation/widgets/sidebar_services.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvento {

class FilterButton;
class ScrollView;
class SectionHeader;
class UiState;

namespace detail {

// The list of a filter picker: a framed popup (surface, radius 8, strong
// border, 12 px inside) whose entries scroll when they are higher than
// the popup may be (470 px).
class FilterPicker : public QWidget {
    Q_OBJECT
public:
    enum class Look { operators, tables };
    static constexpr int margin = 12;
    static constexpr int maxHeight = 470;

    FilterPicker(std::vector<side_panel::PickerEntry> entries, Look look, int width,
                 std::function<void(std::int64_t)> choose, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    ScrollView *scroll() const { return scroll_; }
    // The width a table picker takes for its entries: 240 to 360.
    static int tablePickerWidth(const std::vector<side_panel::PickerEntry> &entries);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int width_;
    ScrollView *scroll_;
};

} // namespace detail

// The filter section of the side panel: the caption "Filter" and, while
// expanded, the two-column grid of filter buttons. Every change of the
// filters goes through UiStateNotifier::setFilters. A button keeps its
// widget while it stays offered, so that a picker opened from it can tell
// whether it is still on screen when it closes.
class FilterSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 8;

    FilterSection(SidebarServices &services, QWidget *parent = nullptr);

    void setData(const BoardData &board, const UiState &state);

    SectionHeader *header() const { return header_; }
    bool expanded() const { return expanded_; }
    // The shown button of the filter, if offered.
    FilterButton *button(side_panel::FilterButtonId id) const;
    std::vector<FilterButton *> buttons() const;
    // The width of one grid cell at the current width.
    double cellWidth() const;

    QSize sizeHint() const override;

    // The operator picker under the button: the operators of all bons of
    // the board; the number chosen, none when dismissed.
    static Task<std::optional<std::int64_t>> pickOperator(QWidget *button, BoardData board);
    // The room or table-group picker over the button; the number chosen, none
    // when dismissed or when there is nothing to choose.
    static Task<std::optional<std::int64_t>> pickTableFilter(QWidget *button, QString title,
                                                             std::vector<TableFilterOption> options);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutButtons();
    void onTap(side_panel::FilterButtonId id);
    static Task<void> tapArticle(QPointer<FilterSection> self, SidebarServices *services);
    static Task<void> tapPicker(QPointer<FilterButton> button, side_panel::FilterButtonId id, SidebarServices *services,
                                BoardData board);

    SidebarServices &services_;
    SectionHeader *header_;
    std::map<side_panel::FilterButtonId, QPointer<FilterButton>> buttons_;
    std::vector<side_panel::FilterButtonId> order_;
    BoardData board_;
    bool expanded_ = true;
};

} // namespace orvento
