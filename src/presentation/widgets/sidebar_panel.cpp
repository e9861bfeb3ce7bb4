/*
 * Builds the side panel and keeps it in step with the application scope. A change to the board or
 * the view state goes through refresh() into Body::update(), which creates or retires the optional
 * sections, hands fresh data to the parts that remain, and ends in Body::place(), where the
 * geometry is worked out. A clock tick takes a separate, shorter path straight to the header. Taps
 * on the chips change only the view state, and the panel redraws when that change comes back
 * through its listener. The completion button starts a coroutine that may outlive the panel, so it
 * works on a guarded pointer.
 */
#include "presentation/widgets/sidebar_panel.h"

#include "domain/command_service.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/filter_section.h"
#include "presentation/widgets/menu_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/side_panel_parts.h"
#include "presentation/widgets/summary_row.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace orvento {

using side_panel::SortChipKind;

namespace {

// These pixel sizes feed the vertical sums in Body::place(). The padding also enters the chip
// widths, which update() and place() both compute and which must come out the same.
constexpr int actionPadding = 8;
constexpr int completeHeight = 48;
constexpr int actionGap = 8;
constexpr int chipHeight = 40;

// The menu overview, the gap and the filter section one under the other.
class Sections : public QWidget {
public:
    Sections() = default;
    QSize sizeHint() const override
    {
        int h = 0;
        // Summed over the same parts that place() stacks, so the hint is exactly the height the
        // stack takes up: parts of 120, 2 and 200 give 322.
        for (QWidget *child : parts()) {
            h += child->sizeHint().height();
        }
        return QSize(100, h);
    }
    void place()
    {
        int y = 0;
        for (QWidget *child : parts()) {
            const int h = child->sizeHint().height();
            child->setGeometry(0, y, width(), h);
            y += h;
        }
    }
    // Null entries are allowed and mean that a part is not shown; parts() filters them out. The
    // order of the vector is the order from top to bottom.
    void setParts(std::vector<QWidget *> parts)
    {
        parts_.clear();
        for (QWidget *p : parts) {
            parts_.emplace_back(p);
        }
        updateGeometry();
        // Placing here covers the case where the new parts leave this widget's size unchanged,
        // since no resize event would then arrive to do it.
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    std::vector<QWidget *> parts() const
    {
        std::vector<QWidget *> result;
        for (const auto &p : parts_) {
            if (p) {
                result.push_back(p);
            }
        }
        return result;
    }
    // Guarded pointers, because the parts are deleted elsewhere and a deleted one must read as
    // null here.
    std::vector<QPointer<QWidget>> parts_;
};

// Takes a part out of the panel at once; it is deleted on the next turn, as
// it may be inside one of its own handlers.
void retire(QWidget *part)
{
    part->hide();
    part->setParent(nullptr);
    part->deleteLater();
}

class Gap : public QWidget {
public:
    Gap()
    {
        setObjectName(QStringLiteral("menu-filter-gap"));
    }
    QSize sizeHint() const override { return QSize(10, 2); }
};

} // namespace

// The panel's content at its full height (at least 400).
class SidebarPanel::Body : public QWidget {
public:
    Body(SidebarPanel *panel, SidebarServices &services) : panel_(panel), services_(services)
    {
        header_ = new SidebarHeader(this);
        sectionsArea_ = new ScrollView(Qt::Vertical, this);
        sectionsArea_->setObjectName(QStringLiteral("sidebar-sections-scroll"));
        sections_ = new Sections;
        sectionsArea_->setContent(sections_);

        complete_ = new ChromeButton(this);
        complete_->setLabel(QStringLiteral("Markierte Artikel fertig"));
        complete_->setIcon(Icons::check);
        complete_->setEmphasis(ChromeEmphasis::success);
        complete_->setButtonHeight(completeHeight);
        complete_->setButtonWidth(std::numeric_limits<double>::infinity());
        complete_->setFontSize(14);
        complete_->setMaxLines(2);

        checkbox_ = new CourseCheckbox;
        // The first chip toggles grouping by course and carries the check box. The other three
        // take their array index as their SortChipKind, so the enumerators' values must match the
        // positions in chips_.
        chips_[0] = new SortChip(checkbox_, this);
        for (int i = 1; i < 4; ++i) {
            chips_[i] = new SortChip(nullptr, this);
        }
        UiStateNotifier &ui = services_.scope.uiState();
        chips_[0]->setOnTap([&ui] { ui.toggleGroupByCourse(); });
        for (int i = 1; i < 4; ++i) {
            const SortChipKind chip = SortChipKind(i);
            chips_[i]->setOnTap([&ui, chip] {
                // The sort is read at tap time, not when the handler is made, so the rule sees the
                // current one. An empty result leaves the sort as it is.
                if (const auto next = side_panel::sortChipTap(chip, ui.state().cumulativeSort())) {
                    ui.setCumulativeSort(*next);
                }
            });
        }

        listArea_ = new ScrollView(Qt::Vertical, this);
        list_ = new CumulativeList(services_, listArea_);
    }

    QSize sizeHint() const override { return QSize(int(std::ceil(panel_->width_)), int(side_panel::minimumPanelHeight)); }

    // This hides QWidget::update(), so a repaint request on a Body needs the qualified name.
    // Sections that stay visible keep their widgets from one call to the next and only receive new
    // data.
    void update(const BoardData &board, const UiState &state)
    {
        const Presentation &presentation = board.presentation();
        header_->setBoard(board.workstationId(), board.workstationName(), board.cashDate());

        const bool showOverview = presentation.showMenuArticleOverview() && !state.menuOverviewHidden();
        const bool showFilters = !state.filtersHidden();
        if (showOverview && !overview_) {
            overview_ = new MenuOverview([&ui = services_.scope.uiState()] { ui.toggleMenuOverview(); });
            overview_->setParent(sections_);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            overview_->show();
        } else if (!showOverview && overview_) {
            retire(overview_);
            // The guarded pointer clears itself only on deletion, which comes later, so it is
            // reset by hand. Otherwise the checks below would still find the retired part.
            overview_ = nullptr;
        }
        if (overview_) {
            overview_->setData(board.overview(), presentation, state.menuOverviewExpanded());
        }
        // The gap separates two sections, so it goes away as soon as either of them is hidden.
        const bool showGap = showOverview && showFilters;
        if (showGap && !gap_) {
            gap_ = new Gap;
            gap_->setParent(sections_);
            gap_->show();
        } else if (!showGap && gap_) {
            retire(gap_);
            gap_ = nullptr;
        }
        if (showFilters && !filters_) {
            filters_ = new FilterSection(services_);
            filters_->setParent(sections_);
            // Gives the new section its width before it receives data. The height of 10 is
            // provisional: Sections::place() replaces it with the size hint.
            filters_->setGeometry(0, 0, sections_->width(), 10);
            filters_->show();
        } else if (!showFilters && filters_) {
            retire(filters_);
            filters_ = nullptr;
        }
        if (filters_) {
            filters_->setData(board, state);
        }
        // Comes after the parts have their data, because the stacking reads their size hints.
        sections_->setParts({overview_.data(), gap_.data(), filters_.data()});

        // A reference to the memo's result, used again further down for the list entries, so the
        // memo must not be asked again in between.
        const side_panel::CumulativeListMemo::Result &result = memo_.get(board, state);
        if (result.anySelected) {
            // The handler is set only when the button is not yet actionable, and removed when
            // nothing is selected, so refreshes that change neither leave the button alone.
            if (!complete_->isActionable()) {
                QPointer<SidebarPanel> panel(panel_);
                AppScope *scope = &services_.scope;
                // The panel, the scope and the confirm function are passed on by value, so the
                // coroutine does not depend on this lambda, which a later refresh may replace
                // while the dialog is open.
                complete_->setOnTap([panel, scope, this] {
                    spawn(completeSelected(panel, scope, services_.dialogs.confirm),
                          QStringLiteral("Markierte Artikel fertig"));
                });
            }
        } else if (complete_->isActionable()) {
            complete_->setOnTap(nullptr);
        }

        const std::array<double, 4> widths = side_panel::sortChipWidths(width() - 2 * actionPadding);
        for (int i = 0; i < 4; ++i) {
            const SortChipKind chip = SortChipKind(i);
            chips_[i]->setChip(side_panel::sortChipLabel(chip, state.cumulativeSort(),
                                                         presentation.cumulativeSortByArticleNumber()),
                               side_panel::sortChipActive(chip, state.cumulativeSort()), widths[i]);
        }
        checkbox_->setChecked(state.groupByCourse());

        const OrventoTheme theme = OrventoTheme::fromPresentation(presentation);
        list_->setEntries(result.entries, state.groupByCourse(), state.selectedArticle(),
                          SummaryRowLook{side_panel::cumulativeFontSize(presentation),
                                         presentation.cumulativeListFontBold(), theme.cumulativeRowHeight()});
        place();
    }

    // Stacks header, sections, action area and list downwards. Measured from actionTop_, the first
    // pixel is the border line, the button starts at 9, the chips at 65 (1 + 8 + 48 + 8) and the
    // list at 113 (65 + 40 + 8). It sets only the children's geometry, never the body's own, so
    // calling it from resizeEvent cannot loop.
    void place()
    {
        const int w = width();
        const int h = height();
        const int headerH = header_->sizeHint().height();
        header_->setGeometry(0, 0, w, headerH);
        const double maxSections = side_panel::sectionsMaxHeight(h);
        const int sectionsH = int(std::min<double>(sections_->sizeHint().height(), maxSections));
        sectionsArea_->setGeometry(0, headerH, w, sectionsH);
        // Needed even when the area keeps its size, as a section may have grown or shrunk inside
        // it.
        sections_->place();
        actionTop_ = headerH + sectionsH;
        const int inner = w - 2 * actionPadding;
        complete_->setGeometry(actionPadding, actionTop_ + 1 + actionPadding, inner, completeHeight);
        const std::array<double, 4> widths = side_panel::sortChipWidths(inner);
        // The position is summed in fractions and rounded per chip, so rounding errors do not add
        // up along the row. Widths are rounded up: 70.25 becomes 71.
        double x = actionPadding;
        const int chipTop = actionTop_ + 1 + actionPadding + completeHeight + actionGap;
        for (int i = 0; i < 4; ++i) {
            chips_[i]->setButtonWidth(widths[i]);
            chips_[i]->setGeometry(int(std::lround(x)), chipTop, int(std::ceil(widths[i])), chipHeight);
            x += widths[i] + side_panel::sortChipGap;
        }
        const int listTop = chipTop + chipHeight + actionPadding;
        // When the body is too short for the parts above, the list gets height 0 instead of a
        // negative one.
        listArea_->setGeometry(0, listTop, w, std::max(0, h - listTop));
    }

    SidebarPanel *panel_;
    SidebarServices &services_;
    SidebarHeader *header_;
    ScrollView *sectionsArea_;
    Sections *sections_;
    QPointer<MenuOverview> overview_;
    QPointer<QWidget> gap_;
    QPointer<FilterSection> filters_;
    ChromeButton *complete_;
    CourseCheckbox *checkbox_;
    std::array<SortChip *, 4> chips_{};
    ScrollView *listArea_;
    CumulativeList *list_;
    side_panel::CumulativeListMemo memo_;
    // Written by place() and read by paintEvent() to draw the border line above the action area.
    int actionTop_ = 0;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        place();
        // The refresh runs update(), which sets the chips and the list for the new width and then
        // places everything once more.
        panel_->refresh();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        painter.fillRect(rect(), colors.surface());
        painter.fillRect(QRect(0, actionTop_, width(), 1), colors.border());
    }
};

SidebarPanel::SidebarPanel(AppScope &scope, double width, SidebarDialogs dialogs, QWidget *parent)
    : QWidget(parent), services_(std::make_unique<SidebarServices>(SidebarServices{scope, std::move(dialogs)}))
{
    outer_ = new ScrollView(Qt::Vertical, this);
    // body_ must be set before the body can get a size, because its resize handler calls
    // refresh(), which goes through body_. The services live on the heap, and the body keeps a
    // reference to them.
    body_ = new Body(this, *services_);
    outer_->setContent(body_);
    setPanelWidth(width);
    boardSubscription_ = scope.board().listen([this](const BoardData &) { refresh(); });
    uiSubscription_ = scope.uiState().listen([this](const UiState &) { refresh(); });
    tickSubscription_ = scope.tick().listen([this](const std::optional<DateTime> &) { tick(); });
    // Fills the panel at once instead of waiting for the first change. Both calls are needed,
    // since refresh() does not set the clock.
    refresh();
    tick();
}

// The members go first and the child widgets after them, in QWidget's destructor. By then
// services_ is gone, so no child may use it while being destroyed.
SidebarPanel::~SidebarPanel() = default;

void SidebarPanel::setPanelWidth(double width)
{
    // NaN, infinite and negative widths become 0. The fraction is kept in width_ while the widget
    // gets whole pixels: 319.6 fixes it at 320.
    width_ = std::isfinite(width) ? std::max(width, 0.0) : 0.0;
    setFixedWidth(int(std::lround(width_)));
    body_->updateGeometry();
}

SidebarHeader *SidebarPanel::header() const { return body_->header_; }
ScrollView *SidebarPanel::sectionsArea() const { return body_->sectionsArea_; }
MenuOverview *SidebarPanel::menuOverview() const { return body_->overview_; }
FilterSection *SidebarPanel::filterSection() const { return body_->filters_; }
QWidget *SidebarPanel::menuFilterGap() const { return body_->gap_; }
ChromeButton *SidebarPanel::completeButton() const { return body_->complete_; }
SortChip *SidebarPanel::sortChip(SortChipKind chip) const { return body_->chips_[std::size_t(chip)]; }
CourseCheckbox *SidebarPanel::courseCheckbox() const { return body_->checkbox_; }
ScrollView *SidebarPanel::listArea() const { return body_->listArea_; }
CumulativeList *SidebarPanel::list() const { return body_->list_; }
double SidebarPanel::contentHeight() const { return body_->height(); }
const side_panel::CumulativeListMemo &SidebarPanel::memo() const { return body_->memo_; }

void SidebarPanel::refresh()
{
    AppScope &scope = services_->scope;
    body_->update(scope.board().get(), scope.uiState().state());
}

void SidebarPanel::tick()
{
    AppScope &scope = services_->scope;
    const std::optional<DateTime> &now = scope.tick().get();
    body_->header_->setTime(now ? *now : scope.scheduler().now());
}

void SidebarPanel::resizeEvent(QResizeEvent *) { outer_->setGeometry(rect()); }

// Static and with parameters by value, so the coroutine frame owns what it needs across each wait,
// even if the panel is deleted meanwhile. The scope is a plain pointer and must outlive the task.
Task<void> SidebarPanel::completeSelected(QPointer<SidebarPanel> self, AppScope *scope,
                                          std::function<Task<bool>(QWidget *, QString, QString)> confirm)
{
    const bool yes = co_await confirm(self, QStringLiteral("Markierte Artikel fertig"),
                                      QStringLiteral("Alle markierten Artikel fertigstellen?"));
    // The panel may have gone while the dialog was open; in that case nothing is sent, even after
    // a yes.
    if (!yes || !stillShown(self)) {
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await scope->actions().send(CommandRequest::completeSelectedArticles());
    } catch (const CommandException &e) {
        // The text is copied out because the exception ends with this block. Other exception types
        // are not caught here and leave through the task.
        failure = e.message();
    }
    // Checked again, since sending is a second wait during which the panel can disappear. The
    // failure then goes unshown.
    if (failure && stillShown(self)) {
        showSidebarMessage(self, *failure);
    }
}

} // namespace orvento
