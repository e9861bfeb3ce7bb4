#pragma once

#include "core/async/scheduler.h"
#include "core/async/subscription.h"
#include "core/async/task.h"
#include "core/platform/desktop_window.h"
#include "core/platform/desktop_window_settings.h"
#include "presentation/screens/board/board_overlays.h"
#include "presentation/screens/board/board_screen_actions.h"
#include "presentation/view/board_screen_model.h"
#include "presentation/view/function_bar_item.h"
#include "presentation/widgets/animation_clock.h"
// The card handlers; the card's header needs its parts' types complete.
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/bon_card.h"
#include "presentation/widgets/sidebar_services.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace orvento {

class AppScope;
class BoardActions;
class FunctionBar;
class PrintWorker;
class SidebarPanel;
class ThemeScope;

// Where the application's lifecycle reaches the board: the application's
// state and the window's minimised state, reported as resumed or paused
// (inactive is ignored). Tests drive it through report().
class LifecycleSource : public QObject {
    Q_OBJECT
public:
    explicit LifecycleSource(QObject *parent = nullptr);
    // Follows QGuiApplication::applicationStateChanged and, when a window is
    // given, its minimised state.
    static LifecycleSource *forApplication(QWindow *window, QObject *parent = nullptr);

    void report(Qt::ApplicationState state, bool minimized);

signals:
    void resumed();
    void paused();

private:
    Qt::ApplicationState state_ = Qt::ApplicationActive;
    bool minimized_ = false;
};

// The scroll position of the bon area along its axis.
struct BonScrollMetrics {
    double offset = 0.0;
    double minOffset = 0.0;
    double maxOffset = 0.0;
    // The viewport's extent along the axis.
    double extent = 0.0;
    Qt::Orientation axis = Qt::Horizontal;
};

// What the bon area gets from the board screen on every build and tick.
struct BonAreaInput {
    const BoardData *board = nullptr;
    const UiState *uiState = nullptr;
    const board_screen::BoardScreenView *view = nullptr;
    // The blink counters (a card flashes while its counter is odd).
    const board_screen::RestoredBons *restored = nullptr;
    const BonCardHandlers *handlers = nullptr;
    // Raised whenever the handlers were replaced.
    std::uint64_t handlersGeneration = 0;
    // Only the clock moved since the last input.
    bool tickOnly = false;
};

// The bon area as the board screen sees it: the widget in the region
// between the side panel and the right edge, fed on every build, and what
// the reveal of a restored bon needs of it.
class BonAreaPort {
public:
    virtual ~BonAreaPort() = default;
    virtual QWidget *widget() = 0;
    virtual void show(const BonAreaInput &input) = 0;
    // The card's rectangle in the widget's coordinates, or none while the
    // card is not placed.
    virtual std::optional<QRectF> placedRect(const QString &bonId) const = 0;
    // None while the area has no scroll position.
    virtual std::optional<BonScrollMetrics> scrollMetrics() const = 0;
    virtual void jumpTo(double offset) = 0;
    virtual void animateTo(double offset, Millis duration, Curve curve) = 0;
};

// The main screen while a configuration exists: the side panel (inline or in
// a drawer on narrow screens) with its resize handle, the bon area, the
// print-check bar, the function bar, and over them the status banner, the
// backend-inactive cover and the lock screen. It forwards the application's
// lifecycle to the session's coordinator, runs the one-shot jobs after a
// frame (workstation-in-use notice, presentation defaults, window
// placement), stores a dragged panel width on the server and reveals and
// flashes bons that come back from the archive. F5 refreshes, also while
// locked.
//
// The screen must live in a page of a WindowFrame. It makes its own bon
// area and its own BoardScreenActions (card handlers, function items, the
// action wrapper, the change of server, the exit); tests can plug in others.
class BoardScreen : public QWidget {
    Q_OBJECT
public:
    using Runner = std::function<Task<void>(std::function<Task<void>()>)>;

    struct Deps {
        // The top-level window; none: no window placement.
        std::shared_ptr<DesktopWindow> window;
        // Timers of the screen (blink, lock); default the scope's.
        Scheduler *scheduler = nullptr;
        // None: the lifecycle is not followed.
        LifecycleSource *lifecycle = nullptr;
        // Default the scope's.
        BoardActions *actions = nullptr;
        // Opens the printer settings for the session's print worker; none:
        // the print-check bar's tap does nothing.
        std::function<void(QWidget *context, PrintWorker &worker)> showPrinterSettings;
        std::function<Task<void>(QWidget *context, QString title, QString message)> info;
        SidebarDialogs sidebarDialogs;
        // What the screen's own actions open; an empty opener leaves its
        // function item out, an empty factory leaves "Server wechseln" inert.
        BoardOverlayOpeners openers;
        PageFactory pages;
        // Default: the real dialogs.
        std::optional<BoardScreenDialogs> dialogs;
    };

    // What the board actions give the screen.
    struct Plug {
        BonCardHandlers bonHandlers;
        std::function<std::vector<FunctionBarItem>()> functionItems;
        std::function<void()> onExit;
        std::function<Task<void>()> changeServer;
        // The action wrapper; none: the screen's own (message line).
        Runner run;
    };

    static constexpr Millis blinkPeriod{550};
    static constexpr Millis revealScrollDuration{250};
    static constexpr double printCheckHeight = 44.0;
    static inline const QString placementFailed =
        QStringLiteral("Fensterposition/-größe konnte nicht übernommen werden.");
    static inline const QString inUseTitle = QStringLiteral("Arbeitsstation bereits angemeldet");
    static inline const QString inUseMessage =
        QStringLiteral("Diese Arbeitsstation wird bereits von einem anderen Orvento verwendet. Bitte dort "
                       "beenden oder eine andere Arbeitsstationsnummer wählen.");

    BoardScreen(AppScope &scope, Deps deps, QWidget *parent = nullptr);
    ~BoardScreen() override;

    // The seams: the bon area (owned) and what the actions give.
    void setBonArea(std::unique_ptr<BonAreaPort> area);
    void setPlug(Plug plug);
    BonAreaPort *bonArea() const { return bonArea_.get(); }
    const Plug &plug() const { return plug_; }
    // The screen's own actions (behind the default plug).
    BoardScreenActions *screenActions() const { return screenActions_.get(); }

    // Runs the action through the action wrapper.
    Task<void> run(std::function<Task<void>()> action);
    // Replaces the window's message line.
    void toast(const QString &text);

    // The parts, for tests and the bon area.
    const board_screen::BoardScreenView &view() const { return view_; }
    const board_screen::RestoredBons &restored() const { return restored_; }
    const board_screen::SidebarResize &resize() const { return resize_; }
    bool unlockArmed() const { return unlockArmed_; }
    bool workstationInUseShown() const { return workstationInUseShown_; }
    bool windowPlacementScheduled() const { return windowPlacementScheduled_; }
    bool blinkTimerRunning() const { return blinkTimer_.isActive(); }
    bool drawerOpen() const { return drawerOpen_; }
    int builds() const { return builds_; }
    QWidget *content() const;
    QWidget *contentRow() const { return row_; }
    QWidget *bonRegion() const { return region_; }
    QWidget *resizeHandle() const { return handle_; }
    QWidget *printCheckBar() const { return printBar_; }
    QWidget *drawer() const { return drawer_; }
    FunctionBar *functionBar() const { return functionBar_; }
    SidebarPanel *sidebar() const { return sidebar_; }
    StatusBanner *banner() const { return banner_; }
    BackendInactiveCover *cover() const { return cover_; }
    LockScreen *lockScreen() const { return lock_; }

    // The function bar's panel toggle.
    void toggleSidebar();
    void openDrawer();
    void closeDrawer();

    // The panel drag (the resize handle's gestures).
    void startResize(double globalX);
    void updateResize(double globalX);
    void endResize();
    void cancelResize();

    // Builds again from the scope's values.
    void rebuild() { build(false); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build(bool tickOnly);
    void afterFrame(std::function<void()> job);
    bool topmost() const;
    void onBoard(const BoardData &board);
    void scheduleRestoreVisuals();
    void reveal(const QStringList &candidates);
    void onBlink();
    void saveSidebarWidth();
    void applyOverlays();
    void relayout();
    void followLifecycle(board_screen::LifecycleEvent event);
    void adoptTheme();
    void plugOwnParts();
    static Task<void> placeWindow(QPointer<BoardScreen> self, std::shared_ptr<DesktopWindowSettings> settings,
                                  Presentation presentation);
    static Task<void> sendWidth(QPointer<BoardScreen> self, BoardActions *actions, board_screen::SidebarResize::Save save);
    static Task<void> defaultRun(QPointer<BoardScreen> self, BoardActions *actions,
                                 std::function<Task<void>()> action);

    AppScope &scope_;
    Deps deps_;
    Scheduler &scheduler_;
    BoardActions &actions_;
    // Declared before the area and the plug, so both go first.
    std::unique_ptr<BoardScreenActions> screenActions_;
    Plug plug_;
    std::uint64_t plugGeneration_ = 0;
    std::unique_ptr<BonAreaPort> bonArea_;

    board_screen::BoardScreenModel model_;
    board_screen::BoardScreenView view_;
    board_screen::RestoredBons restored_;
    board_screen::SidebarResize resize_;
    std::optional<board_screen::BoardMemory> previousBoard_;
    // The projection whose bons have their keys noted.
    std::optional<std::uint64_t> notedGeneration_;

    // The state's flags.
    Timer blinkTimer_;
    bool restoreVisualsScheduled_ = false;
    std::shared_ptr<DesktopWindowSettings> windowSettings_;
    bool windowPlacementScheduled_ = false;
    bool unlockArmed_ = false;
    bool workstationInUseShown_ = false;
    bool drawerOpen_ = false;
    int builds_ = 0;

    ThemeScope *theme_;
    QWidget *row_;
    QWidget *region_;
    QWidget *handle_;
    QWidget *printBar_;
    FunctionBar *functionBar_;
    SidebarPanel *sidebar_ = nullptr;
    QWidget *drawer_;
    StatusBanner *banner_;
    QPointer<BackendInactiveCover> cover_;
    QPointer<LockScreen> lock_;

    Subscription boardSubscription_;
    Subscription rebuildSubscriptions_[5];
    QMetaObject::Connection topmostConnection_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace orvento
