#pragma once

#include "core/async/subscription.h"
#include "core/async/task.h"
#include "presentation/view/side_panel_rules.h"
#include "presentation/widgets/sidebar_services.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace orvento {

class AppScope;
class ChromeButton;
class CourseCheckbox;
class CumulativeList;
class FilterSection;
class MenuOverview;
class ScrollView;
class SidebarHeader;
class SortChip;

// The side panel of the board screen, top to bottom: the brand header, the
// sections area (menu-article overview and filter section, at most panel
// height − 312 high, scrolling by itself), the action area with "Markierte
// Artikel fertig" and the four sort chips, and the cumulative article list.
// It is at least 400 high and scrolls as a whole below that.
//
// What it reads, all from the scope, and follows through listeners:
// - AppScope::board(): bons, presentation, overview, side-dish flag,
//   workstation number and name and cash date;
// - AppScope::uiState(): menuOverviewHidden/Expanded, filtersHidden/
//   Expanded, filters, cumulativeSort, groupByCourse,
//   collapsedCourseHeaders, selectedArticle;
// - AppScope::tick(): the header's clock (Scheduler::now before the first
//   tick). A tick changes nothing but the clock.
// What it raises: UiStateNotifier toggleMenuOverview, toggleFilters,
// setFilters, selectCumulativeArticle, setCumulativeSort,
// toggleGroupByCourse; BoardActions::send with completeSelectedArticles and
// BoardActions::adjustArticleSelection. A CommandException of its own
// actions shows on the window's message line; other failures go on to the
// task root.
//
// The cumulative list is computed only when the bons, the presentation or
// the view state's part of it changed (side_panel::CumulativeListMemo), and
// only the rows on screen have widgets. The panel must live inside a
// WindowFrame for its dialogs, pickers and messages.
class SidebarPanel : public QWidget {
    Q_OBJECT
public:
    SidebarPanel(AppScope &scope, double width, SidebarDialogs dialogs = {}, QWidget *parent = nullptr);
    ~SidebarPanel() override;

    // The width the board screen gives (logical pixels).
    void setPanelWidth(double width);
    double panelWidth() const { return width_; }

    SidebarHeader *header() const;
    // Key "sidebar-sections-scroll".
    ScrollView *sectionsArea() const;
    // None while not shown.
    MenuOverview *menuOverview() const;
    FilterSection *filterSection() const;
    // Key "menu-filter-gap"; none while not shown.
    QWidget *menuFilterGap() const;
    ChromeButton *completeButton() const;
    SortChip *sortChip(side_panel::SortChipKind chip) const;
    CourseCheckbox *courseCheckbox() const;
    ScrollView *listArea() const;
    CumulativeList *list() const;
    // The height the panel is laid out at: at least 400.
    double contentHeight() const;
    const side_panel::CumulativeListMemo &memo() const;

    // Brings the panel up to the scope's board, view state and time; the
    // listeners call it, a benchmark may too.
    void refresh();
    // The clock tick's part: the header's time, the list reused.
    void tick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Body;
    static Task<void> completeSelected(QPointer<SidebarPanel> self, AppScope *scope,
                                       std::function<Task<bool>(QWidget *, QString, QString)> confirm);

    std::unique_ptr<SidebarServices> services_;
    double width_ = 0.0;
    ScrollView *outer_;
    Body *body_;
    Subscription boardSubscription_;
    Subscription uiSubscription_;
    Subscription tickSubscription_;
};

} // namespace orvento
