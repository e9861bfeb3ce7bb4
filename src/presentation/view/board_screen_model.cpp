/*
 * Derives what the board screen shows from the board, the UI state and the sync status, without
 * widgets. BoardScreenModel::build() runs for each build and reuses its sorted bons while their
 * inputs are unchanged. SidebarResize carries a panel drag from start() through update() to end()
 * or cancel(), and its local width feeds panelLayout(). RestoredBons takes each new board, then
 * passes bons from pending through candidates() and reveal() to blinking, which step() counts
 * down.
 */
#include "presentation/view/board_screen_model.h"

#include "data/models/json_reader.h"
#include "domain/projections.h"

#include <algorithm>
#include <cmath>

namespace orvento::board_screen {

namespace {

// NaN and both infinities give the low bound. A high bound below the low one is raised to it,
// because std::clamp requires ordered bounds.
double clampTo(double value, double low, double high)
{
    if (!std::isfinite(value)) {
        return low;
    }
    return std::clamp(value, low, std::max(low, high));
}

} // namespace

double serverPanelWidth(const Presentation &presentation)
{
    return clampTo(double(presentation.leftColumnWidth()), minPanelWidth, maxPanelWidth);
}

double maxPanelWidthFor(double screenWidth)
{
    // A width of 1200 leaves 864; 1400 would leave 1064 and is held at 999, and 400 would leave 64
    // and is raised to 100.
    return clampTo(screenWidth - reservedForBons, minPanelWidth, maxPanelWidth);
}

double drawerWidth(const Presentation &presentation)
{
    return clampTo(serverPanelWidth(presentation), minDrawerWidth, maxDrawerWidth);
}

PanelLayout panelLayout(double screenWidth, const Presentation &presentation, bool sidebarCollapsed,
                        std::optional<double> localWidth)
{
    PanelLayout layout;
    layout.narrow = screenWidth < narrowBelow;
    layout.kitchenPass = presentation.isKitchenPass();
    // A kitchen pass gets neither an inline panel nor a drawer. A collapsed sidebar on a wide
    // screen is hidden without a drawer, and on a narrow screen collapsing makes no difference.
    layout.inlinePanel = !layout.kitchenPass && !layout.narrow && !sidebarCollapsed;
    layout.drawer = layout.narrow && !layout.kitchenPass;
    layout.panelHidden = layout.kitchenPass || layout.narrow || sidebarCollapsed;
    layout.serverWidth = serverPanelWidth(presentation);
    layout.maxWidth = maxPanelWidthFor(screenWidth);
    // The local width is limited again for the present screen: 900 on a screen of 1000 gives 664.
    layout.panelWidth = clampTo(localWidth.value_or(layout.serverWidth), minPanelWidth, layout.maxWidth);
    layout.drawerWidth = drawerWidth(presentation);
    return layout;
}

std::optional<BannerLook> bannerOf(const SyncStatus &status, const DateTime &tickTime)
{
    const SyncPhase phase = status.phase();
    if (phase == SyncPhase::live || phase == SyncPhase::backendInactive) {
        return std::nullopt;
    }
    BannerLook look;
    look.alert = phase == SyncPhase::disconnected || phase == SyncPhase::degraded;
    look.background = look.alert ? alertColor : noticeColor;
    look.foreground = look.alert ? QColor(Qt::white) : QColor(0, 0, 0, qRound(0.87 * 255));
    look.icon = look.alert ? Icons::cloud_off : Icons::sync;
    QString message = status.message();
    // The ellipsis counts towards the limit: 301 characters become 299 plus the ellipsis.
    if (message.size() > maxBannerMessage) {
        message = message.left(maxBannerMessage - 1) + QStringLiteral("…");
    }
    look.text = message;
    if (const auto &since = status.disconnectedSince()) {
        // The tick can be older than the outage's start, which would give negative seconds; 12.9
        // seconds show as 12.
        const std::int64_t seconds = std::max<std::int64_t>(0, tickTime.microsSince(*since) / 1000000);
        look.text += QStringLiteral(" · seit ") + QString::number(seconds) + QStringLiteral(" s");
    }
    if (look.alert) {
        look.secondary = alertSuffix;
    }
    return look;
}

bool printJobNeedsAttention(const Json &job)
{
    const JsonReader reader(job);
    if (reader.string("State") != QStringLiteral("pending")) {
        return true;
    }
    return reader.boolean("NeedsPrinter");
}

bool printCheckNeeded(const PrintWorkerStatus *status)
{
    if (!status) {
        return false;
    }
    // The order matters: a notice counts even while the worker is busy, whereas a busy worker's
    // job list is not examined.
    if (status->notice) {
        return true;
    }
    if (status->busy) {
        return false;
    }
    return std::any_of(status->jobs.begin(), status->jobs.end(), printJobNeedsAttention);
}

// The board, UI state and sync status must be set, as they are dereferenced unchecked; the print
// status may be null.
BoardScreenView BoardScreenModel::build(const Inputs &in)
{
    const BoardData &board = *in.board;
    const UiState &ui = *in.uiState;
    const Presentation &presentation = board.presentation();

    BoardScreenView view;
    view.tickTime = in.tick.value_or(in.schedulerNow);
    view.now = Projections::cashDateTime(board.cashDate(), view.tickTime);
    // A kitchen pass ignores the filters chosen in the UI and uses default ones.
    view.filters = presentation.isKitchenPass() ? FilterState() : ui.filters();

    ProjectionInputs inputs;
    inputs.filters = view.filters;
    inputs.showCompletedFor = ui.showCompletedFor();
    inputs.bonSortMode = ui.bonSortMode();
    // The kept bons must match in both content holder and revision. The time is not compared, so a
    // tick alone does not project anew, and view.now reaches the projection only when something
    // else changed.
    const bool sameBons = bons_ && bons_->sameAs(board.bons()) && bonsRevision_ == board.bonsRevision();
    if (!sameBons || !inputs_ || !(*inputs_ == inputs)) {
        projection_.update(board, inputs, view.now);
        sorted_ = projection_.shownBons();
        bons_ = board.bons();
        bonsRevision_ = board.bonsRevision();
        inputs_ = std::move(inputs);
        ++generation_;
        ++projections_;
    }
    view.sortedBons = sorted_;
    view.bonsGeneration = generation_;

    view.panel = panelLayout(in.width, presentation, ui.sidebarCollapsed(), in.localPanelWidth);
    view.printCheck = printCheckNeeded(in.printStatus);
    view.banner = bannerOf(*in.syncStatus, view.tickTime);
    view.cover = in.syncStatus->phase() == SyncPhase::backendInactive;
    view.locked = ui.locked();
    return view;
}

// A width arriving during a drag is not recorded, so it still differs at the first call after the
// drag and then replaces the dragged width.
void SidebarResize::followServer(double serverWidth)
{
    if (presentationWidth_ != serverWidth && !dragging()) {
        presentationWidth_ = serverWidth;
        localWidth_.reset();
    }
}

void SidebarResize::start(double globalX, double shownWidth)
{
    // The new number makes a save from an earlier drag stale, so its failure cannot undo this one.
    ++generation_;
    dragStartX_ = globalX;
    dragStartWidth_ = shownWidth;
}

bool SidebarResize::update(double globalX, double maxWidth)
{
    if (!dragStartX_) {
        return false;
    }
    // Measured from the drag's start, not from the last move, so limits and rounding do not add
    // up: start 500 at width 300, pointer at 560, gives 360.
    localWidth_ = clampTo(dragStartWidth_ + globalX - *dragStartX_, minPanelWidth, maxWidth);
    return true;
}

std::optional<SidebarResize::Save> SidebarResize::end()
{
    if (!dragStartX_) {
        return std::nullopt;
    }
    dragStartX_.reset();
    if (!localWidth_) {
        return std::nullopt;
    }
    const auto width = std::int64_t(std::llround(*localWidth_));
    // A drag from 300 to 300.4 rounds to the same width and sends nothing. The local width stays
    // set either way.
    if (width == std::llround(dragStartWidth_)) {
        return std::nullopt;
    }
    return Save{width, generation_};
}

bool SidebarResize::cancel()
{
    if (!dragStartX_) {
        return false;
    }
    dragStartX_.reset();
    localWidth_ = dragStartWidth_;
    return true;
}

void SidebarResize::saveFailed(int generation)
{
    // If save 3 fails after drag 4 began, the width of drag 4 stays.
    if (generation == generation_) {
        localWidth_.reset();
    }
}

// Copies ids instead of pointers, so the memory stays valid when the board is replaced.
BoardMemory BoardMemory::of(const BoardData &board)
{
    BoardMemory memory;
    if (const auto &cursor = board.cursor()) {
        memory.hasCursor = true;
        memory.streamId = cursor->streamId();
    }
    for (const Bon &bon : board.bons()) {
        if (bon.isArchiv()) {
            memory.archived.insert(bon.id());
        }
    }
    return memory;
}

void RestoredBons::boardChanged(const std::optional<BoardMemory> &previous, const BoardData &next)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(next.bons().size()));
    for (const Bon &bon : next.bons()) {
        ids.insert(bon.id());
    }
    // Bons that left the board lose their state first, on any stream. Keys of the remaining bons
    // survive a stream change, while pending reveals and blinks do not.
    keys_.intersect(ids);
    pending_.intersect(ids);
    for (auto it = blinks_.begin(); it != blinks_.end();) {
        it = ids.contains(it.key()) ? std::next(it) : blinks_.erase(it);
    }
    const auto &cursor = next.cursor();
    // Two boards without a cursor count as the same stream; gaining or losing one counts as a
    // change, as does the first board.
    const bool sameStream = previous && previous->hasCursor == cursor.has_value() &&
                            (!cursor || previous->streamId == cursor->streamId());
    if (!sameStream) {
        pending_.clear();
        blinks_.clear();
        return;
    }
    for (const Bon &bon : next.bons()) {
        // A bon the previous board did not hold also counts when its flag is set.
        if (bon.isArchiv() && !previous->archived.contains(bon.id())) {
            pending_.insert(bon.id());
        }
    }
}

void RestoredBons::noteShown(const BonRefs &sorted)
{
    for (const Bon *bon : sorted) {
        keys_.insert(bon->id());
    }
}

QStringList RestoredBons::candidates(const BonRefs &sorted) const
{
    QStringList ids;
    if (pending_.isEmpty()) {
        return ids;
    }
    // Walks the shown bons because the pending set has no order of its own.
    for (const Bon *bon : sorted) {
        if (pending_.contains(bon->id())) {
            ids << bon->id();
        }
    }
    return ids;
}

void RestoredBons::reveal(const QStringList &ready)
{
    for (const QString &id : ready) {
        pending_.remove(id);
        // A bon that is already blinking starts again at 7.
        blinks_.insert(id, blinkPhases);
    }
}

// From 7 the card flashes at 7, 5, 3 and 1; the seventh step removes the counter.
bool RestoredBons::step()
{
    for (auto it = blinks_.begin(); it != blinks_.end();) {
        it.value() -= 1;
        it = it.value() < 1 ? blinks_.erase(it) : std::next(it);
    }
    return !blinks_.isEmpty();
}

std::optional<RevealScroll> revealScroll(double lead, double trail, double current, double extent,
                                         double minOffset, double maxOffset, bool paginate)
{
    double target = current;
    if (paginate) {
        // Paging goes to the start of the page holding the leading edge: lead 1700 with extent 800
        // gives 1600. An extent of 0 would divide by zero, so lead is used directly.
        target = extent > 0 ? std::floor(lead / extent) * extent : lead;
    } else if (lead < current) {
        // Otherwise the shortest move is taken: from 500, a lead of 300 scrolls back to 300, while
        // lead 1200 with trail 700 scrolls on to 700.
        target = lead;
    } else if (trail > current) {
        target = trail;
    }
    if (std::abs(target - current) <= 0.5) {
        return std::nullopt;
    }
    return RevealScroll{std::clamp(target, minOffset, std::max(minOffset, maxOffset)), paginate};
}

std::optional<LifecycleEvent> lifecycleEventOf(Qt::ApplicationState state, bool minimized)
{
    // Tested first, so a minimised window pauses even if the application still reports itself
    // active.
    if (minimized) {
        return LifecycleEvent::paused;
    }
    switch (state) {
    case Qt::ApplicationActive:
        return LifecycleEvent::resumed;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return LifecycleEvent::paused;
    case Qt::ApplicationInactive:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvento::board_screen
