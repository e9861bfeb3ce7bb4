#pragma once

#include "core/async/observable.h"
#include "core/async/subscription.h"
#include "core/async/task.h"
#include "data/models/bon.h"
#include "data/models/json_reader.h"
#include "data/models/presentation.h"
#include "domain/board_bon.h"
#include "domain/projections.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class ClientConfig;
class ConfigStore;

// The display's own view of the board, everything the server does not
// decide: the chosen orders, which parts of the side panel are open, the
// filters, the selected article, the opened production panels and completed
// lines, the collapsed headers, the acknowledged highlights and the lock.
// Immutable: every change is a new value made by copyWith.
class UiState {
public:
    // What copyWith changes: an absent field keeps its value;
    // clearSelectedArticle sets selectedArticle to none and wins over a
    // selectedArticle given with it.
    struct Changes {
        std::optional<bool> sidebarCollapsed;
        std::optional<bool> menuOverviewExpanded;
        std::optional<bool> filtersExpanded;
        std::optional<bool> menuOverviewHidden;
        std::optional<bool> filtersHidden;
        std::optional<bool> sidebarInitialized;
        std::optional<BonSortMode> bonSortMode;
        std::optional<bool> bonSortChangedByUser;
        std::optional<CumulativeSort> cumulativeSort;
        std::optional<bool> groupByCourse;
        std::optional<bool> cumulativeChangedByUser;
        std::optional<bool> groupByCourseChangedByUser;
        std::optional<FilterState> filters;
        std::optional<ArticleKey> selectedArticle;
        std::optional<IdSet> productionBons;
        std::optional<IdSet> showCompletedFor;
        std::optional<IdSet> collapsedCourseHeaders;
        std::optional<IdSet> collapsedComboHeaders;
        std::optional<IdSet> acknowledgedHighlights;
        std::optional<bool> locked;
        std::optional<std::int64_t> presentationRevision;
        bool clearSelectedArticle = false;
    };

    UiState() = default;

    bool sidebarCollapsed() const { return sidebarCollapsed_; }
    bool menuOverviewExpanded() const { return menuOverviewExpanded_; }
    bool filtersExpanded() const { return filtersExpanded_; }
    // Persisted per server and workstation.
    bool menuOverviewHidden() const { return menuOverviewHidden_; }
    bool filtersHidden() const { return filtersHidden_; }
    // The side panel's collapsed state was set once, by the presentation's
    // default or by the user.
    bool sidebarInitialized() const { return sidebarInitialized_; }
    BonSortMode bonSortMode() const { return bonSortMode_; }
    // The user chose bonSortMode; "DefaultBonSort" no longer applies.
    bool bonSortChangedByUser() const { return bonSortChangedByUser_; }
    CumulativeSort cumulativeSort() const { return cumulativeSort_; }
    bool groupByCourse() const { return groupByCourse_; }
    bool cumulativeChangedByUser() const { return cumulativeChangedByUser_; }
    bool groupByCourseChangedByUser() const { return groupByCourseChangedByUser_; }
    const FilterState &filters() const { return filters_; }
    const std::optional<ArticleKey> &selectedArticle() const { return selectedArticle_; }
    const IdSet &productionBons() const { return productionBons_; }
    const IdSet &showCompletedFor() const { return showCompletedFor_; }
    const IdSet &collapsedCourseHeaders() const { return collapsedCourseHeaders_; }
    const IdSet &collapsedComboHeaders() const { return collapsedComboHeaders_; }
    const IdSet &acknowledgedHighlights() const { return acknowledgedHighlights_; }
    bool locked() const { return locked_; }
    // The board revision whose presentation defaults were applied last; -1
    // before the first.
    std::int64_t presentationRevision() const { return presentationRevision_; }

    UiState copyWith(const Changes &changes) const;

    // The stored part: {"bonSortMode": the mode's index once the user chose
    // it, else null}.
    Json toJson() const;
    // A stored object: an integer 0 to 3 under exactly "bonSortMode" gives
    // that mode; any other value gives bonNumber. Any integer counts as the
    // user's choice. Every other field takes its default.
    static UiState fromJson(const JsonReader &stored);
    static UiState fromJson(const Json &map);

    // Fills in the presentation's defaults once per board revision; what the
    // user chose stays.
    UiState applyPresentationDefaults(const Presentation &presentation, std::int64_t revision) const;
    // Opens and closes course headers as their courses are called, finished
    // and reopened between the previous and the current bons.
    UiState applyCourseTransitions(const BoardBons &previousBons, const BoardBons &bons,
                                   const Presentation &presentation) const;

    bool operator==(const UiState &other) const = default;

private:
    bool sidebarCollapsed_ = false;
    bool menuOverviewExpanded_ = true;
    bool filtersExpanded_ = true;
    bool menuOverviewHidden_ = false;
    bool filtersHidden_ = false;
    bool sidebarInitialized_ = false;
    BonSortMode bonSortMode_ = BonSortMode::bonNumber;
    bool bonSortChangedByUser_ = false;
    CumulativeSort cumulativeSort_ = CumulativeSort::quantityAsc;
    bool groupByCourse_ = false;
    bool cumulativeChangedByUser_ = false;
    bool groupByCourseChangedByUser_ = false;
    FilterState filters_;
    std::optional<ArticleKey> selectedArticle_;
    IdSet productionBons_;
    IdSet showCompletedFor_;
    IdSet collapsedCourseHeaders_;
    IdSet collapsedComboHeaders_;
    IdSet acknowledgedHighlights_;
    bool locked_ = false;
    std::int64_t presentationRevision_ = -1;
};

// What the view state takes of one board state: whether a snapshot has
// arrived (a cursor), the bons in board order (shared with the board), the
// presentation, the board revision and the snapshot flag
// "SideDishesSeparate".
struct BoardView {
    bool hasCursor = false;
    BoardBons bons;
    const Presentation &presentation;
    std::int64_t revision = 0;
    bool sideDishesSeparate = false;

    // From any board record with cursor(), bons(), presentation(),
    // revision() and sideDishesSeparate() (the store's BoardData).
    template <typename Board>
    static BoardView of(const Board &data)
    {
        return BoardView{data.cursor().has_value(), data.bons(), data.presentation(), data.revision(),
                         data.sideDishesSeparate()};
    }
};

// Holds the view state on behalf of the board screen, the function bar and
// the side panel; fills in the presentation's defaults, follows course calls
// and completions, stores the bon sort mode and the menu overview's hidden
// flag and restores them whenever another configuration is loaded. Lives on
// the UI thread for the whole run.
//
// A restore reads asynchronously; only the one of the latest reset applies
// its result, and a menu flag or a bon sort mode the user chose while it was
// reading stays.
class UiStateNotifier {
public:
    // The presentation the board currently shows (what setFilters reduces the
    // filters to).
    using PresentationSource = std::function<Presentation()>;

    // Where the stored parts are read and written: the view state under
    // "orvento.ui_state" and the menu overview's hidden flag of the current
    // server and workstation.
    struct Storage {
        std::function<Task<JsonReader>()> loadUiState;
        std::function<Task<void>(Json)> saveUiState;
        std::function<Task<bool>()> loadMenuOverviewHidden;
        std::function<Task<void>(bool)> saveMenuOverviewHidden;

        // The operations of the ConfigStore, which must outlive every call.
        static Storage of(ConfigStore &store);
    };

    // Builds the first state (the defaults) and starts restoring the stored
    // parts. The store must outlive the notifier (the provider scope owns
    // both for the whole run).
    UiStateNotifier(ConfigStore &store, PresentationSource presentation);
    UiStateNotifier(Storage storage, PresentationSource presentation);
    ~UiStateNotifier();
    UiStateNotifier(const UiStateNotifier &) = delete;
    UiStateNotifier &operator=(const UiStateNotifier &) = delete;

    const UiState &state() const { return state_.get(); }
    // Called synchronously with every new state.
    [[nodiscard]] Subscription listen(std::function<void(const UiState &)> fn) { return state_.listen(std::move(fn)); }
    Observable<UiState> &observable() { return state_; }

    // The configuration listener: called by the provider scope with the
    // configuration of the previous and of the next configuration state
    // (nullptr for none). Configurations have no value equality: the same
    // object (the same address) or none keeps the view state, any other
    // resets it to the defaults and restores the stored parts of that
    // configuration. A state that carries the previous configuration on must
    // pass the address of that same object.
    void onConfigChanged(const ClientConfig *previous, const ClientConfig *next);

    void toggleSidebar();
    UiState setLocked(bool value);
    void setFiltersHidden(bool value);
    void setMenuOverviewHidden(bool value);
    void toggleComboHeader(const QString &lineId);
    void toggleCourseHeader(const QString &lineId);
    void toggleShowCompleted(const QString &bonId);
    void toggleProduction(const QString &bonId);
    void acknowledgeHighlight(const QString &bonId);
    void setBonSort(BonSortMode mode);
    void setCumulativeSort(CumulativeSort sort);
    void toggleGroupByCourse();
    UiState toggleMenuOverview();
    UiState toggleFilters();
    UiState setFilters(const FilterState &filters);
    void selectCumulativeArticle(const ArticleKey &key);
    // For every new board state: course transitions, the presentation's
    // defaults once per revision, and an article filter or selected article
    // whose row has vanished from the cumulative list dropped.
    void applyPresentationDefaults(const BoardView &data);
    template <typename Board>
    void applyPresentationDefaults(const Board &data)
    {
        applyPresentationDefaults(BoardView::of(data));
    }

    // Whether the time editor opens in its minutes mode; kept for the whole
    // run, never reset.
    bool timeEditorRelative() const { return timeEditorRelative_; }
    void setTimeEditorRelative(bool value) { timeEditorRelative_ = value; }

    // Counts the resets; only the restore of the current generation applies.
    int restoreGeneration() const { return restoreGeneration_; }
    bool menuOverviewSetByUser() const { return menuOverviewSetByUser_; }
    // The bons of the last board taken, shared with that board.
    const BoardBons &previousBons() const { return previousBons_; }

private:
    void reset();
    Task<void> restore(int generation);
    void persist();
    void setState(UiState next) { state_.set(std::move(next)); }

    Storage storage_;
    PresentationSource presentation_;
    Observable<UiState> state_;
    int restoreGeneration_ = 0;
    bool menuOverviewSetByUser_ = false;
    BoardBons previousBons_;
    bool timeEditorRelative_ = true;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace orvento
