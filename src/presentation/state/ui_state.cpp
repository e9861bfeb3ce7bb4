/*
 * Derives new values of the board's view state from the current one and publishes them through one
 * observable. User actions copy the current value with a few fields changed. A new board first
 * moves the collapsed headers along, then fills in presentation defaults, then drops article
 * choices without a row, and is published once at the end. Stored parts come back through a
 * coroutine that may finish after a reset or after the notifier is gone, so it checks a generation
 * number and a lifetime token before it applies anything. The "changed by user" flags decide
 * whether a default or a stored value may still replace a field.
 */
#include "presentation/state/ui_state.h"

#include "core/config/config_store.h"
#include "core/diagnostics/client_log.h"

#include <QHash>

#include <algorithm>

namespace orvento {

namespace {

const QString menuSaveFailed = QStringLiteral("Menüübersicht-Auswahl konnte nicht gespeichert werden.");
const QString menuLoadFailed = QStringLiteral("Menüübersicht-Auswahl konnte nicht geladen werden.");

// An empty optional means "not mentioned", so false or an empty set is a real change: a given
// false overwrites true, while an absent value leaves true in place.
template <typename T>
void take(T &field, const std::optional<T> &value)
{
    if (value) {
        field = *value;
    }
}

// Works on its own copy of the set, so the set inside the current state stays as it is until the
// caller publishes the result.
IdSet toggled(IdSet set, const QString &id)
{
    if (set.contains(id)) {
        set.remove(id);
    } else {
        set.insert(id);
    }
    return set;
}

bool isFinished(const BonLine &line) { return line.status() == LineStatus::fertig; }

} // namespace

// --- UiState

UiState UiState::copyWith(const Changes &c) const
{
    UiState next = *this;
    take(next.sidebarCollapsed_, c.sidebarCollapsed);
    take(next.menuOverviewExpanded_, c.menuOverviewExpanded);
    take(next.filtersExpanded_, c.filtersExpanded);
    take(next.menuOverviewHidden_, c.menuOverviewHidden);
    take(next.filtersHidden_, c.filtersHidden);
    take(next.sidebarInitialized_, c.sidebarInitialized);
    take(next.bonSortMode_, c.bonSortMode);
    take(next.bonSortChangedByUser_, c.bonSortChangedByUser);
    take(next.cumulativeSort_, c.cumulativeSort);
    take(next.groupByCourse_, c.groupByCourse);
    take(next.cumulativeChangedByUser_, c.cumulativeChangedByUser);
    take(next.groupByCourseChangedByUser_, c.groupByCourseChangedByUser);
    take(next.filters_, c.filters);
    // The field is itself optional, so an absent change cannot also stand for "select nothing";
    // the separate flag carries that meaning.
    if (c.clearSelectedArticle) {
        next.selectedArticle_.reset();
    } else if (c.selectedArticle) {
        next.selectedArticle_ = c.selectedArticle;
    }
    take(next.productionBons_, c.productionBons);
    take(next.showCompletedFor_, c.showCompletedFor);
    take(next.collapsedCourseHeaders_, c.collapsedCourseHeaders);
    take(next.collapsedComboHeaders_, c.collapsedComboHeaders);
    take(next.acknowledgedHighlights_, c.acknowledgedHighlights);
    take(next.locked_, c.locked);
    take(next.presentationRevision_, c.presentationRevision);
    return next;
}

Json UiState::toJson() const
{
    Json json = Json::object();
    // The null written for a mode the user did not choose is no integer to fromJson, so after a
    // restart the presentation's default applies again. The cast and bonSortModeAt must agree on
    // the numbering, or a stored choice comes back as another mode.
    if (bonSortChangedByUser_) {
        json["bonSortMode"] = static_cast<int>(bonSortMode_);
    } else {
        json["bonSortMode"] = nullptr;
    }
    return json;
}

UiState UiState::fromJson(const JsonReader &stored)
{
    UiState state;
    // The stored key is matched exactly, not ignoring case.
    const auto value = stored.node().find("bonSortMode");
    if (!value || (value->kind() != JsonNode::Kind::integer && value->kind() != JsonNode::Kind::unsignedInteger)) {
        return state;
    }
    // Any integer is the user's choice; one outside 0 to 3 names no mode.
    state.bonSortChangedByUser_ = true;
    std::optional<BonSortMode> mode;
    if (value->kind() == JsonNode::Kind::unsignedInteger) {
        // The range is tested before the cast to int; 4294967297 cut down to 32 bits first would
        // pass as mode 1.
        const auto index = value->unsignedValue();
        if (index <= 3) {
            mode = bonSortModeAt(static_cast<int>(index));
        }
    } else {
        const auto index = value->intValue();
        if (index >= 0 && index <= 3) {
            mode = bonSortModeAt(static_cast<int>(index));
        }
    }
    // A stored 7 leaves mode empty and gives bonNumber, yet the user flag is already set, so the
    // presentation's default will not replace it.
    state.bonSortMode_ = mode.value_or(BonSortMode::bonNumber);
    return state;
}

UiState UiState::fromJson(const Json &map) { return fromJson(JsonReader(map)); }

UiState UiState::applyPresentationDefaults(const Presentation &presentation, std::int64_t revision) const
{
    if (revision == presentationRevision_) {
        return *this;
    }
    UiState next = *this;
    // A negative revision marks the first application since the start or a reset. This default has
    // no "changed by user" flag, so taking it on later revisions would undo setFiltersHidden.
    if (presentationRevision_ < 0) {
        next.filtersHidden_ = presentation.filtersDefaultHidden();
    }
    if (!bonSortChangedByUser_) {
        next.bonSortMode_ = bonSortModeAt(presentation.defaultBonSort()).value_or(BonSortMode::bonNumber);
    }
    if (!cumulativeChangedByUser_) {
        next.cumulativeSort_ =
            cumulativeSortAt(presentation.cumulativeDefaultSort()).value_or(CumulativeSort::quantityAsc);
    }
    if (!groupByCourseChangedByUser_) {
        next.groupByCourse_ = presentation.cumulativeGroupByCourse();
    }
    // Tests the flag as it was before this call; toggleSidebar sets it too, so a panel the user
    // has already toggled keeps its state.
    if (!sidebarInitialized_) {
        next.sidebarCollapsed_ = presentation.sidebarAutoCollapse();
    }
    // Has to follow the filtersHidden_ default above, because the filters are reduced by the new
    // flag and not by the old one.
    next.filters_ = filters_.withoutHiddenFilters(presentation, next.filtersHidden_);
    next.sidebarInitialized_ = true;
    next.presentationRevision_ = revision;
    return next;
}

// Starts from the current collapsed set, drops ids whose header has left the board, then changes
// entries just for headers that are new or whose course changed. Other headers keep what the user
// set with toggleCourseHeader.
UiState UiState::applyCourseTransitions(const BoardBons &previousBons, const BoardBons &bons,
                                        const Presentation &presentation) const
{
    // Holds pointers into the lines of previousBons, not copies, so those bons must stay unchanged
    // until this method returns.
    QHash<QString, const BonLine *> previousHeaders;
    for (const Bon &bon : previousBons) {
        for (const BonLine &line : bon.lines()) {
            if (line.isCourseHeader()) {
                previousHeaders.insert(line.id(), &line);
            }
        }
    }

    IdSet present;
    for (const Bon &bon : bons) {
        for (const BonLine &line : bon.lines()) {
            if (line.isCourseHeader()) {
                present.insert(line.id());
            }
        }
    }
    IdSet collapsed;
    for (const QString &id : collapsedCourseHeaders_) {
        if (present.contains(id)) {
            collapsed.insert(id);
        }
    }

    const bool collapseCompleted = presentation.collapseCompletedCourses();
    const bool defaultCollapsed = presentation.gangDefaultCollapsed();
    for (const Bon &bon : bons) {
        for (const BonLine &line : bon.lines()) {
            if (!line.isCourseHeader()) {
                continue;
            }
            const bool called = line.isCourseCalled();
            const bool finished = isFinished(line);
            const BonLine *before = previousHeaders.value(line.id(), nullptr);
            // A header the previous board did not have gets its starting state. With
            // defaultCollapsed on and collapseCompleted off, an uncalled, unfinished course starts
            // closed, while a called or finished one starts open. After a reset previousBons_ is
            // empty, so this covers all headers of the next board.
            if (before == nullptr) {
                const bool collapse =
                    (collapseCompleted && finished) || (defaultCollapsed && !called && !finished);
                if (collapse) {
                    collapsed.insert(line.id());
                } else {
                    collapsed.remove(line.id());
                }
                continue;
            }
            const bool wasCalled = before->isCourseCalled();
            const bool wasFinished = isFinished(*before);
            // The order of the branches matters when one update both calls and finishes a course:
            // with collapseCompleted on it closes, with it off the second branch opens it. Without
            // a transition no branch runs.
            if (finished && !wasFinished && collapseCompleted) {
                collapsed.insert(line.id());
            } else if (called && !wasCalled) {
                collapsed.remove(line.id());
            } else if (wasFinished && !finished) {
                collapsed.remove(line.id());
            }
        }
    }

    UiState next = *this;
    next.collapsedCourseHeaders_ = std::move(collapsed);
    return next;
}

// --- UiStateNotifier

UiStateNotifier::Storage UiStateNotifier::Storage::of(ConfigStore &store)
{
    return Storage{
        .loadUiState = [&store] { return store.readUiState(); },
        .saveUiState = [&store](Json map) { return store.saveUiState(std::move(map)); },
        .loadMenuOverviewHidden = [&store] { return store.loadMenuOverviewHidden(); },
        .saveMenuOverviewHidden = [&store](bool hidden) { return store.saveMenuOverviewHidden(hidden); },
    };
}

UiStateNotifier::UiStateNotifier(ConfigStore &store, PresentationSource presentation)
    : UiStateNotifier(Storage::of(store), std::move(presentation))
{
}

UiStateNotifier::UiStateNotifier(Storage storage, PresentationSource presentation)
    : storage_(std::move(storage)), presentation_(std::move(presentation))
{
    previousBons_ = BoardBons();
    menuOverviewSetByUser_ = false;
    restoreGeneration_ += 1;
    spawn(restore(restoreGeneration_), QStringLiteral("Ansichtszustand wiederherstellen"));
}

// Drops the one owning pointer, so the weak pointer in a restore that is still waiting expires and
// the coroutine ends without touching the destroyed object.
UiStateNotifier::~UiStateNotifier() { alive_.reset(); }

void UiStateNotifier::onConfigChanged(const ClientConfig *previous, const ClientConfig *next)
{
    if (next == nullptr || previous == next) {
        return;
    }
    reset();
}

void UiStateNotifier::reset()
{
    previousBons_ = BoardBons();
    menuOverviewSetByUser_ = false;
    setState(UiState());
    // Raised before the new restore takes its number. If the first restore, number 1, is still
    // reading when a reset makes this 2, its result no longer matches and is dropped.
    restoreGeneration_ += 1;
    spawn(restore(restoreGeneration_), QStringLiteral("Ansichtszustand wiederherstellen"));
}

Task<void> UiStateNotifier::restore(int generation)
{
    // Lives in the coroutine's own frame, so it can be asked after a suspension without reading a
    // member. After each co_await it must be checked before any member is used.
    std::weak_ptr<int> alive = alive_;
    // The operations are copied: the notifier may be gone while they run.
    const Storage storage = storage_;
    // An exception here leaves the coroutine before any state has changed; a failed read of the
    // menu flag below just falls back to false.
    const JsonReader stored = co_await storage.loadUiState();
    if (alive.expired()) {
        co_return;
    }
    bool hidden = false;
    try {
        hidden = co_await storage.loadMenuOverviewHidden();
    } catch (...) {
        ClientLog::instance().warn(menuLoadFailed);
        hidden = false;
    }
    // Expiry is tested first, since restoreGeneration_ is a member and may be read only while the
    // notifier exists.
    if (alive.expired() || generation != restoreGeneration_) {
        co_return;
    }
    // Taken after both reads, so changes made while they ran are part of the value that is built
    // on.
    UiState current = state();
    if (!menuOverviewSetByUser_) {
        current = current.copyWith({.menuOverviewHidden = hidden});
    }
    if (!stored.isEmpty()) {
        // Just the sort mode and its flag are carried over. The other fields of restored are plain
        // defaults and would wipe filters, selection and the applied revision.
        const UiState restored = UiState::fromJson(stored);
        UiState::Changes changes;
        // A sort mode the user picked while the restore was reading is newer
        // than the stored one and stays.
        if (!current.bonSortChangedByUser()) {
            changes.bonSortMode = restored.bonSortMode();
            changes.bonSortChangedByUser = restored.bonSortChangedByUser();
        }
        changes.showCompletedFor = IdSet();
        changes.acknowledgedHighlights = IdSet();
        changes.locked = false;
        current = current.copyWith(changes);
    }
    setState(std::move(current));
}

void UiStateNotifier::persist()
{
    // The JSON is built from the state at the time of the call, so callers must set the new state
    // first.
    spawn(storage_.saveUiState(state().toJson()), QStringLiteral("Ansichtszustand speichern"));
}

void UiStateNotifier::toggleSidebar()
{
    // Marking the panel as initialized keeps the next presentation revision from replacing the
    // user's choice with the automatic collapse.
    setState(state().copyWith({.sidebarCollapsed = !state().sidebarCollapsed(), .sidebarInitialized = true}));
    persist();
}

UiState UiStateNotifier::setLocked(bool value)
{
    setState(state().copyWith({.locked = value}));
    return state();
}

void UiStateNotifier::setFiltersHidden(bool value)
{
    // Hiding also empties the filters, in the same state change, so listeners do not see hidden
    // controls with filters still applied. Showing them again does not bring the old filters back.
    UiState::Changes changes{.filtersHidden = value};
    if (value) {
        changes.filters = FilterState::empty();
    }
    setState(state().copyWith(changes));
}

void UiStateNotifier::setMenuOverviewHidden(bool value)
{
    // Set before the save starts, so a restore that is still reading leaves this choice alone. A
    // failed save is logged and changes neither the flag nor the state.
    menuOverviewSetByUser_ = true;
    setState(state().copyWith({.menuOverviewHidden = value}));
    // The save task is passed as a parameter, which moves it into the coroutine's frame; a capture
    // would die with the temporary lambda while the coroutine still waits.
    spawn(
        [](Task<void> save) -> Task<void> {
            try {
                co_await save;
            } catch (...) {
                ClientLog::instance().warn(menuSaveFailed);
            }
        }(storage_.saveMenuOverviewHidden(value)),
        QStringLiteral("Menüübersicht-Auswahl speichern"));
}

void UiStateNotifier::toggleComboHeader(const QString &lineId)
{
    setState(state().copyWith({.collapsedComboHeaders = toggled(state().collapsedComboHeaders(), lineId)}));
}

void UiStateNotifier::toggleCourseHeader(const QString &lineId)
{
    setState(state().copyWith({.collapsedCourseHeaders = toggled(state().collapsedCourseHeaders(), lineId)}));
}

void UiStateNotifier::toggleShowCompleted(const QString &bonId)
{
    setState(state().copyWith({.showCompletedFor = toggled(state().showCompletedFor(), bonId)}));
}

void UiStateNotifier::toggleProduction(const QString &bonId)
{
    setState(state().copyWith({.productionBons = toggled(state().productionBons(), bonId)}));
}

void UiStateNotifier::acknowledgeHighlight(const QString &bonId)
{
    // Repeating the call keeps the highlight acknowledged, unlike the toggles, and publishes no
    // new state.
    if (state().acknowledgedHighlights().contains(bonId)) {
        return;
    }
    IdSet acknowledged = state().acknowledgedHighlights();
    acknowledged.insert(bonId);
    setState(state().copyWith({.acknowledgedHighlights = std::move(acknowledged)}));
}

void UiStateNotifier::setBonSort(BonSortMode mode)
{
    setState(state().copyWith({.bonSortMode = mode, .bonSortChangedByUser = true}));
    persist();
}

void UiStateNotifier::setCumulativeSort(CumulativeSort sort)
{
    // The flag protects the choice from later presentation revisions until a reset; it is not part
    // of the stored JSON.
    setState(state().copyWith({.cumulativeSort = sort, .cumulativeChangedByUser = true}));
}

void UiStateNotifier::toggleGroupByCourse()
{
    setState(state().copyWith({.groupByCourse = !state().groupByCourse(), .groupByCourseChangedByUser = true}));
}

UiState UiStateNotifier::toggleMenuOverview()
{
    setState(state().copyWith({.menuOverviewExpanded = !state().menuOverviewExpanded()}));
    return state();
}

UiState UiStateNotifier::toggleFilters()
{
    setState(state().copyWith({.filtersExpanded = !state().filtersExpanded()}));
    return state();
}

UiState UiStateNotifier::setFilters(const FilterState &filters)
{
    // Without a source the default presentation decides which filters are removed. The result may
    // hold fewer filters than were passed in, so callers should go on with the returned state.
    const Presentation presentation = presentation_ ? presentation_() : Presentation::defaults();
    setState(state().copyWith({.filters = filters.withoutHiddenFilters(presentation, state().filtersHidden())}));
    return state();
}

void UiStateNotifier::selectCumulativeArticle(const ArticleKey &key)
{
    const UiState &current = state();
    // An empty selection equals no key, so the first choice of an article selects it and choosing
    // the same one again deselects it.
    const bool deselect = current.selectedArticle() == key;
    UiState::Changes changes;
    if (deselect) {
        changes.clearSelectedArticle = true;
    } else {
        changes.selectedArticle = key;
    }
    // An article filter that is already set follows the selection, but none is created here. With
    // filter and selection on A, choosing B moves both to B, and choosing B again clears both.
    if (current.filters().article()) {
        changes.filters = deselect ? current.filters().copyWith({.clearArticle = true})
                                   : current.filters().copyWith({.article = key});
    }
    setState(current.copyWith(changes));
}

void UiStateNotifier::applyPresentationDefaults(const BoardView &data)
{
    // Returns before previousBons_ is touched, so the first real snapshot is still compared with
    // the bons remembered before.
    if (!data.hasCursor) {
        return;
    }
    UiState next = state().applyCourseTransitions(previousBons_, data.bons, data.presentation);
    next = next.applyPresentationDefaults(data.presentation, data.revision);
    // Must come after the transitions are worked out; earlier, the new bons would be compared with
    // themselves and no call or completion would be noticed.
    previousBons_ = data.bons;

    // Both are references into next, so they must not be used once next is replaced at the end of
    // the block.
    const auto &article = next.filters().article();
    const auto &selected = next.selectedArticle();
    if (article || selected) {
        const FilterState &filters =
            data.presentation.isKitchenPass() ? FilterState::empty() : next.filters();
        // Uses the headers, grouping and order of next, not of the published state, so the check
        // matches what is about to be shown. It is skipped when there is neither an article filter
        // nor a selection to check.
        const auto rows =
            Projections::cumulative(data.bons, data.presentation, next.collapsedCourseHeaders(), filters,
                                    next.groupByCourse(), data.sideDishesSeparate, next.cumulativeSort());
        const auto hasRow = [&rows](const ArticleKey &key) {
            return std::any_of(rows.begin(), rows.end(), [&key](const ArticleSummary &row) { return row.key() == key; });
        };
        UiState::Changes changes;
        // Filter and selection are checked separately, as they can name different articles and one
        // may lose its row while the other keeps it.
        if (article && !hasRow(*article)) {
            changes.filters = next.filters().copyWith({.clearArticle = true});
        }
        if (selected && !hasRow(*selected)) {
            changes.clearSelectedArticle = true;
        }
        next = next.copyWith(changes);
    }
    setState(std::move(next));
}

} // namespace orvento
