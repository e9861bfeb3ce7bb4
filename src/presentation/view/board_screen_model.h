#pragma once

#include "core/async/scheduler.h"
#include "core/printing/print_worker.h"
#include "core/time/date_time.h"
#include "domain/board_projection.h"
#include "domain/bon_store.h"
#include "domain/sync_coordinator.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/icons.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvento {

// The values the board screen derives from its sources on every build,
// without widgets: the layout figures, the overlays and the bons it shows.
namespace board_screen {

constexpr double narrowBelow = 900.0;
constexpr double minPanelWidth = 100.0;
constexpr double maxPanelWidth = 999.0;
// What the panel leaves to the bon area at least.
constexpr double reservedForBons = 336.0;
constexpr double minDrawerWidth = 280.0;
constexpr double maxDrawerWidth = 420.0;
constexpr double handleWidth = 16.0;
// The longest server message the banner shows.
constexpr int maxBannerMessage = 300;

inline const QColor alertColor{0xFF, 0x19, 0x19};
inline const QColor noticeColor{0xEF, 0xEF, 0x37};
inline const QColor printCheckColor{0xEC, 0x68, 0x25};
inline const QColor coverColor{0x2A, 0x30, 0x39};
inline const QColor coverText{0xEC, 0xEF, 0xF2};
inline const QColor coverMuted{0xAA, 0xB3, 0xBD};
inline const QColor coverOutline{0x5D, 0x68, 0x76};

inline const QString alertSuffix = QStringLiteral("Aktionen deaktiviert · letzter Stand bleibt sichtbar");

// The server's side-panel width: "LeftColumnWidth" held within 100 to 999.
double serverPanelWidth(const Presentation &presentation);
// The widest panel a screen of the width allows: clamp(W − 336, 100, 999).
double maxPanelWidthFor(double screenWidth);
// The slide-in drawer's width: the server's width held within 280 to 420.
double drawerWidth(const Presentation &presentation);

struct PanelLayout {
    bool narrow = false;
    bool kitchenPass = false;
    // The panel stands beside the bons.
    bool inlinePanel = false;
    // The panel lives in the slide-in drawer.
    bool drawer = false;
    // What the function bar's toggle shows: the panel is not beside the bons.
    bool panelHidden = false;
    double serverWidth = 0.0;
    double maxWidth = 0.0;
    double panelWidth = 0.0;
    double drawerWidth = 0.0;

    bool operator==(const PanelLayout &) const = default;
};

// The panel's place and widths for a screen of the width; localWidth is a
// width chosen by dragging, none for the server's.
PanelLayout panelLayout(double screenWidth, const Presentation &presentation, bool sidebarCollapsed,
                        std::optional<double> localWidth);

struct BannerLook {
    bool alert = false;
    QColor background;
    QColor foreground;
    IconData icon;
    QString text;
    // Only on alert: "Aktionen deaktiviert · ...".
    std::optional<QString> secondary;

    bool operator==(const BannerLook &) const = default;
};

// The banner for a status: none while live or while the backend is
// inactive (the cover shows then). The seconds count from the outage's
// start to the tick time, fractions dropped, never below 0.
std::optional<BannerLook> bannerOf(const SyncStatus &status, const DateTime &tickTime);

// One job of the print worker's list needs a look: its "State" is not
// "pending", or "NeedsPrinter" is true.
bool printJobNeedsAttention(const Json &job);
// The print-check bar's condition; none: no board session.
bool printCheckNeeded(const PrintWorkerStatus *status);

// What one build of the board screen shows.
struct BoardScreenView {
    DateTime tickTime;
    // The board's time: the cash date with the tick's time of day.
    DateTime now;
    FilterState filters;
    // The visible bons in display order (views into the model's board).
    BonRefs sortedBons;
    // Raised whenever sortedBons was computed anew.
    std::uint64_t bonsGeneration = 0;
    PanelLayout panel;
    bool printCheck = false;
    std::optional<BannerLook> banner;
    bool cover = false;
    bool locked = false;
};

// The per-build view model. It keeps the board's projection and computes
// the visible, sorted bons only when the bons, the presentation, the
// filters, showCompletedFor or the sort mode changed; a tick reuses them.
class BoardScreenModel {
public:
    struct Inputs {
        const BoardData *board = nullptr;
        const UiState *uiState = nullptr;
        const SyncStatus *syncStatus = nullptr;
        std::optional<DateTime> tick;
        // The time before the first tick.
        DateTime schedulerNow;
        // The session's print worker status; none without a session.
        const PrintWorkerStatus *printStatus = nullptr;
        double width = 0.0;
        std::optional<double> localPanelWidth;
    };

    BoardScreenView build(const Inputs &inputs);
    // How often the bons were projected anew.
    int projections() const { return projections_; }

private:
    BoardProjection projection_;
    std::optional<std::int64_t> bonsRevision_;
    std::optional<BoardBons> bons_;
    std::optional<ProjectionInputs> inputs_;
    BonRefs sorted_;
    std::uint64_t generation_ = 0;
    int projections_ = 0;
};

// The side-panel resize drag: the dragged width, the server's width last
// seen, the drag's start and its generation.
class SidebarResize {
public:
    // A width the end of a drag sends, with the drag's generation.
    struct Save {
        std::int64_t width = 0;
        int generation = 0;
    };

    std::optional<double> localWidth() const { return localWidth_; }
    std::optional<double> presentationWidth() const { return presentationWidth_; }
    bool dragging() const { return dragStartX_.has_value(); }
    std::optional<double> dragStartX() const { return dragStartX_; }
    double dragStartWidth() const { return dragStartWidth_; }
    int generation() const { return generation_; }

    // A server width replaces a dragged one, but only while no drag runs.
    void followServer(double serverWidth);
    void start(double globalX, double shownWidth);
    // False when no drag runs.
    bool update(double globalX, double maxWidth);
    // Ends the drag; the width to send when its rounded value differs from
    // the rounded start width.
    std::optional<Save> end();
    // Puts the start width back; false when no drag ran.
    bool cancel();
    // A save of the generation failed: the dragged width goes unless a
    // newer drag began since.
    void saveFailed(int generation);

private:
    std::optional<double> localWidth_;
    std::optional<double> presentationWidth_;
    std::optional<double> dragStartX_;
    double dragStartWidth_ = 0.0;
    int generation_ = 0;
};

// What the screen keeps of the previous board to tell restored bons: the
// cursor's stream and which bons had "IsArchiv".
struct BoardMemory {
    bool hasCursor = false;
    QString streamId;
    QSet<QString> archived;
    QSet<QString> ids;

    static BoardMemory of(const BoardData &board);
};

// Bons that come back from the archive: the pending reveals, the blink
// counters (7 down to 1; a card flashes while its counter is odd) and the
// bons that have a card key.
class RestoredBons {
public:
    static constexpr int blinkPhases = 7;

    // A new board; previous is none for the first one.
    void boardChanged(const std::optional<BoardMemory> &previous, const BoardData &next);
    // Makes a key for every shown bon without one.
    void noteShown(const BonRefs &sorted);
    // The pending bons among the shown ones, in display order.
    QStringList candidates(const BonRefs &sorted) const;
    // The ready bons leave the pending set and start blinking.
    void reveal(const QStringList &ready);
    // One blink period: every counter down by one, the ones below 1 gone.
    // False when nothing blinks any more.
    bool step();

    bool hasKey(const QString &id) const { return keys_.contains(id); }
    bool isPending(const QString &id) const { return pending_.contains(id); }
    const QSet<QString> &pending() const { return pending_; }
    const QHash<QString, int> &blinks() const { return blinks_; }
    bool flashing(const QString &id) const { return blinks_.value(id) % 2 == 1; }
    bool blinking() const { return !blinks_.isEmpty(); }
    void clearBlinks() { blinks_.clear(); }

private:
    QSet<QString> keys_;
    QSet<QString> pending_;
    QHash<QString, int> blinks_;
};

// Where the bon area scrolls to show a card.
struct RevealScroll {
    double target = 0.0;
    // Jump (paged) or animate over 250 ms, ease-out.
    bool jump = false;
};

// lead: the offset that puts the card's leading edge at the viewport's;
// trail: the one that puts its trailing edge at the viewport's trailing
// edge; none when the card is in view already (within 0.5).
std::optional<RevealScroll> revealScroll(double lead, double trail, double current, double extent,
                                         double minOffset, double maxOffset, bool paginate);

// The lifecycle events the board forwards to the sync coordinator.
enum class LifecycleEvent { resumed, paused };
// active: resumed; hidden, suspended or minimised: paused; inactive: none.
std::optional<LifecycleEvent> lifecycleEventOf(Qt::ApplicationState state, bool minimized);

} // namespace board_screen
} // namespace orvento
