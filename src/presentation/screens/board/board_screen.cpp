/*
 * Puts the board screen together from a content row (sidebar, resize handle, bon area), a print
 * bar, a function bar and stacked overlays, and keeps these in step with the application state.
 * Listeners on the stores ask for a rebuild; build() turns the state of that moment into one view,
 * pushes it into the child widgets and ends in relayout(), which sets their geometry. Taps, drags
 * and keys change the shared UI state or small local flags, then rebuild or lay out again. Work
 * that must wait for a frame goes through afterFrame(), and coroutines check a QPointer because
 * the screen can be destroyed while they are suspended.
 */
#include "presentation/screens/board/board_screen.h"

#include "core/async/task.h"
#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "domain/command_service.h"
#include "presentation/screens/board/board_bon_area.h"
#include "presentation/screens/board/board_overlays.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/dialogs.h"
#include "presentation/widgets/function_bar.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/sidebar_panel.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace orvento {

using namespace board_screen;

// --- LifecycleSource

LifecycleSource::LifecycleSource(QObject *parent) : QObject(parent) {}

// Reads the present application and window state first, without emitting a signal for it. Each
// later signal carries only one of the two halves, so its handler passes the remembered value for
// the other: minimizing the window of an active application becomes report(active, true).
LifecycleSource *LifecycleSource::forApplication(QWindow *window, QObject *parent)
{
    auto *source = new LifecycleSource(parent);
    // The cast gives null when there is no application object or only a non-GUI one; then only the
    // window half is followed.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        source->state_ = app->applicationState();
        QObject::connect(app, &QGuiApplication::applicationStateChanged, source,
                         [source](Qt::ApplicationState state) { source->report(state, source->minimized_); });
    }
    if (window) {
        // The stored states are a set of flags, as a window can be minimized and maximized at
        // once, hence testFlag. The signal below delivers one single state, so a plain comparison
        // is enough there.
        source->minimized_ = window->windowStates().testFlag(Qt::WindowMinimized);
        QObject::connect(window, &QWindow::windowStateChanged, source, [source](Qt::WindowState state) {
            source->report(source->state_, state == Qt::WindowMinimized);
        });
    }
    return source;
}

void LifecycleSource::report(Qt::ApplicationState state, bool minimized)
{
    // Both values are kept even when no event results, because the next report from the other side
    // reuses them. They are stored before the signals go out, and a result other than resumed or
    // paused emits nothing.
    state_ = state;
    minimized_ = minimized;
    const auto event = lifecycleEventOf(state, minimized);
    if (event == LifecycleEvent::resumed) {
        emit resumed();
    } else if (event == LifecycleEvent::paused) {
        emit paused();
    }
}

namespace {

// Looked up during each paint instead of being stored, so a repaint is enough to show a changed
// theme.
const OrventoColors &colorsOf(const QWidget *widget) { return ThemeScope::orventoTheme(widget).colors(); }

// The content's background in the theme's canvas colour.
class Canvas final : public QWidget {
public:
    explicit Canvas(QWidget *parent = nullptr) : QWidget(parent)
    {
        // Not marked opaque: the window frame runs its after-frame jobs from
        // its own paint, which Qt skips beneath opaque children.
        setObjectName(QStringLiteral("board-canvas"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colorsOf(this).canvas());
    }
};

// The 16-wide strip between panel and bons: a 2-px line and a 12 × 64 grip
// with the drag indicator 12 above the bottom edge.
class ResizeHandle final : public QWidget {
public:
    explicit ResizeHandle(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebar-resize-handle"));
        setCursor(Qt::SplitHCursor);
    }

    static QRectF gripRect(const QSizeF &size)
    {
        // In a strip of 16 × 600 this gives x = (16 - 12) / 2 = 2 and y = 600 - 12 - 64 = 524, so
        // the grip ends at 588. Below a height of 76 the top turns negative and the widget's edge
        // cuts it off.
        return QRectF((size.width() - 12.0) / 2.0, size.height() - 12.0 - 64.0, 12.0, 64.0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &colors = colorsOf(this);
        painter.fillRect(QRectF((width() - 2.0) / 2.0, 0, 2.0, height()), colors.border());
        const QRectF grip = gripRect(size());
        // Without this the painter would draw an outline around the grip and make it wider than
        // its rectangle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.borderStrong());
        painter.drawRoundedRect(grip, 6, 6);
        paintIcon(painter, QRectF(grip.left(), grip.center().y() - 6, 12, 12), Icons::drag_indicator, 12,
                  colors.muted());
    }
    // Accepting the press keeps it from travelling on to the parent widgets; the drag itself is
    // handled by the callbacks set in the BoardScreen constructor.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// The orange bar under the bons while print jobs need a look.
class PrintCheckBar final : public QWidget {
public:
    explicit PrintCheckBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("print-check-bar"));
        // This promises Qt that each paint covers the whole widget, so nothing is erased
        // beforehand. The fillRect over rect() in paintEvent keeps the promise and must stay.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), printCheckColor);
        const double pad = 16.0;
        const double icon = 20.0;
        const double y = (height() - icon) / 2.0;
        paintIcon(painter, QRectF(pad, y, icon, icon), Icons::print, icon, Qt::white);
        paintIcon(painter, QRectF(width() - pad - icon, y, icon, icon), Icons::chevron_right, icon, Qt::white);
        // The text begins at 16 + 20 + 8 = 44 and stops 44 before the right edge, between the two
        // icons: 312 wide in a bar of 400. Bars narrower than 88 would give a negative width, so
        // it is held at 0.
        const double left = pad + icon + 8.0;
        paintLine(painter, QRectF(left, 0, std::max(0.0, width() - left - pad - icon - 8.0), height()),
                  QStringLiteral("Bondruck prüfen"), TextStyle().withSize(14).withWeight(700).withColor(Qt::white));
    }
};

// The slide-in panel on narrow screens: a scrim that closes it when tapped
// and the panel at the left edge.
class Drawer final : public QWidget {
public:
    Drawer(QWidget *parent, std::function<void()> close) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebar-drawer"));
        GestureArena::ensureInstalled();
        GestureDetector::on(this).onTap = [close = std::move(close)](QPointF) { close(); };
    }
    // Where the panel ends and the scrim begins. relayout() sets it to the rounded width it also
    // gives the sidebar, so the dark area starts exactly at the panel's edge.
    double panelWidth = 280.0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(panelWidth, 0, width() - panelWidth, height()), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// The page of the navigator that holds the widget.
const QWidget *pageOf(const QWidget *widget)
{
    const QWidget *page = widget;
    // Climbs until the parent is a Navigator. Outside a navigator the walk ends at the top-level
    // widget, and a null widget gives null.
    while (page && page->parentWidget() && !qobject_cast<const Navigator *>(page->parentWidget())) {
        page = page->parentWidget();
    }
    return page;
}

// The nearest theme scope above the widget.
ThemeScope *scopeAbove(const QWidget *widget)
{
    // Starts at the parent, so a scope passed in as the widget itself is not its own answer.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *scope = qobject_cast<ThemeScope *>(w)) {
            return scope;
        }
    }
    return nullptr;
}

} // namespace

// --- BoardScreen

BoardScreen::BoardScreen(AppScope &scope, Deps deps, QWidget *parent)
    : QWidget(parent),
      scope_(scope),
      deps_(std::move(deps)),
      scheduler_(deps_.scheduler ? *deps_.scheduler : scope.scheduler()),
      actions_(deps_.actions ? *deps_.actions : scope.actions())
{
    setObjectName(QStringLiteral("board-screen"));
    setFocusPolicy(Qt::StrongFocus);
    if (!deps_.info) {
        deps_.info = infoDialog;
    }
    // Without a window the settings stay null, and build() then leaves out the window placement.
    // They are shared because a placement coroutine keeps its own copy and may outlast the screen.
    if (deps_.window) {
        windowSettings_ = std::make_shared<DesktopWindowSettings>(deps_.window, scheduler_);
    }

    theme_ = new ThemeScope(ThemeScope::appTheme(this), this);
    theme_->setObjectName(QStringLiteral("board-theme"));
    auto *canvas = new Canvas();
    theme_->setContent(canvas);

    row_ = new QWidget(canvas);
    row_->setObjectName(QStringLiteral("board-content-row"));
    region_ = new QWidget(row_);
    region_->setObjectName(QStringLiteral("bon-area-region"));
    handle_ = new ResizeHandle(row_);
    // The drag is measured in global coordinates because the handle moves along with the panel
    // edge it changes; a position relative to the handle would shift under the pointer. The
    // callbacks hold a QPointer, so a late call after the screen is gone does nothing.
    auto &drag = GestureDetector::on(handle_).horizontalDrag;
    QPointer<BoardScreen> self(this);
    drag.onStart = [self](const DragDetails &d) {
        if (self) {
            self->startResize(d.globalPosition.x());
        }
    };
    drag.onUpdate = [self](const DragDetails &d) {
        if (self) {
            self->updateResize(d.globalPosition.x());
        }
    };
    drag.onEnd = [self](const DragDetails &) {
        if (self) {
            self->endResize();
        }
    };
    drag.onCancel = [self] {
        if (self) {
            self->cancelResize();
        }
    };
    GestureArena::ensureInstalled();

    printBar_ = new PrintCheckBar(canvas);
    GestureDetector::on(printBar_).onTap = [self](QPointF) {
        if (!self || !self->deps_.showPrinterSettings) {
            return;
        }
        // The local shared pointer keeps the session alive while the opener is called. With no
        // session the tap has no effect.
        if (const auto session = self->scope_.session().get()) {
            self->deps_.showPrinterSettings(self, session->printing());
        }
    };
    printBar_->hide();

    functionBar_ = new FunctionBar(FunctionBarSources::of(scope_), canvas);
    drawer_ = new Drawer(canvas, [self] {
        if (self) {
            self->closeDrawer();
        }
    });
    drawer_->hide();
    banner_ = new StatusBanner(canvas);
    banner_->hide();

    if (deps_.lifecycle) {
        connect(deps_.lifecycle, &LifecycleSource::resumed, this, [this] { followLifecycle(LifecycleEvent::resumed); });
        connect(deps_.lifecycle, &LifecycleSource::paused, this, [this] { followLifecycle(LifecycleEvent::paused); });
    }

    // Taken before the subscription, so that the first board change already has an earlier state
    // to be compared with in onBoard().
    previousBoard_ = BoardMemory::of(scope_.board().get());
    boardSubscription_ = scope_.board().listen([this](const BoardData &board) { onBoard(board); });
    rebuildSubscriptions_[0] = scope_.syncStatus().listen([this](const SyncStatus &) { rebuild(); });
    rebuildSubscriptions_[1] = scope_.uiState().listen([this](const UiState &) { rebuild(); });
    // The tick goes straight to build(true), which leaves out the dialog, the window placement and
    // the function bar update.
    rebuildSubscriptions_[2] = scope_.tick().listen([this](const std::optional<DateTime> &) { build(true); });
    rebuildSubscriptions_[3] =
        scope_.session().listen([this](const std::shared_ptr<BoardSession> &) { rebuild(); });
    rebuildSubscriptions_[4] =
        scope_.printStatus().listen([this](const std::optional<PrintWorkerStatus> &) { rebuild(); });
    // Must come before the first build, which reads the plug's handlers and fills the bon area
    // created here.
    plugOwnParts();
    build(false);
}

BoardScreen::~BoardScreen()
{
    // dispose: the blink timer ends, the scroll position goes with the area.
    blinkTimer_.cancel();
    // Jobs still waiting from afterFrame() hold a weak reference to this object; once it is gone
    // they return without touching the screen.
    alive_.reset();
}

QWidget *BoardScreen::content() const { return theme_; }

void BoardScreen::setBonArea(std::unique_ptr<BonAreaPort> area)
{
    // The previous area is destroyed by this assignment. Null is allowed: build(), relayout() and
    // reveal() each test for an area before using it.
    bonArea_ = std::move(area);
    if (bonArea_ && bonArea_->widget()) {
        bonArea_->widget()->setParent(region_);
        bonArea_->widget()->setGeometry(region_->rect());
        // Changing a widget's parent hides it, so it has to be shown again.
        bonArea_->widget()->show();
    }
    rebuild();
}

void BoardScreen::setPlug(Plug plug)
{
    plug_ = std::move(plug);
    // The bon area gets the handlers by the address of a member, which stays the same when the
    // plug is exchanged. The raised number is what tells it that the content behind the address is
    // new.
    ++plugGeneration_;
    rebuild();
}

// Creates the screen's own actions and bon area and connects both to the plug, the set of
// functions that build(), run() and the overlays call. setPlug() and setBonArea() can replace
// these parts later.
void BoardScreen::plugOwnParts()
{
    BoardScreenContext context(this, scope_, actions_);
    QPointer<QWidget> bar(functionBar_);
    context.functionBarShown = [bar] { return bar && bar->isVisible(); };
    if (deps_.dialogs) {
        context.dialogs = *deps_.dialogs;
    }
    context.openers = deps_.openers;
    context.pages = deps_.pages;
    context.window = deps_.window;
    // The plug's functions below capture a raw pointer to this object, so it has to exist for as
    // long as they can be called.
    screenActions_ = std::make_unique<BoardScreenActions>(std::move(context));

    BoardScreenActions *actions = screenActions_.get();
    AppScope *scope = &scope_;
    Plug plug;
    plug.bonHandlers = actions->bonHandlers();
    // Reads the board and the session at the time of the call, so each full build gets items for
    // the current state.
    plug.functionItems = [actions, scope] {
        return actions->functionItems(scope->board().get(), scope->session().get());
    };
    // With no window onExit stays empty, and build() passes it to the function bar that way.
    if (deps_.window) {
        plug.onExit = [actions] { spawn(actions->exit(), QStringLiteral("exit")); };
    }
    plug.changeServer = [actions] { return actions->changeServer(); };
    plug.run = [actions](std::function<Task<void>()> action) { return actions->run(std::move(action)); };
    plug_ = std::move(plug);
    ++plugGeneration_;
    // Set directly rather than through setBonArea(), whose rebuild would come ahead of the
    // constructor's first build.
    bonArea_ = std::make_unique<BoardBonArea>(scope_);
    bonArea_->widget()->setParent(region_);
    bonArea_->widget()->show();
}

Task<void> BoardScreen::run(std::function<Task<void>()> action)
{
    // A plugged runner takes precedence and then also decides how errors are handled; defaultRun()
    // is used only if there is none.
    if (plug_.run) {
        return plug_.run(std::move(action));
    }
    return defaultRun(QPointer<BoardScreen>(this), &actions_, std::move(action));
}

// Gets everything it needs as parameters, since these are copied into the coroutine and stay valid
// when it resumes after the screen has gone. The actions pointer must outlive the run. A command's
// message is shown as it is, the other two kinds get the prefix "Fehler: ", and without a screen
// the error ends here silently.
Task<void> BoardScreen::defaultRun(QPointer<BoardScreen> self, BoardActions *actions,
                                   std::function<Task<void>()> action)
{
    actions->unlockAudio();
    try {
        co_await action();
    } catch (const CommandException &e) {
        if (self) {
            self->toast(e.message());
        }
    } catch (const OrventoError &e) {
        if (self) {
            self->toast(QStringLiteral("Fehler: ") + e.message());
        }
    } catch (const std::exception &e) {
        if (self) {
            self->toast(QStringLiteral("Fehler: ") + QString::fromUtf8(e.what()));
        }
    }
}

void BoardScreen::toast(const QString &text)
{
    // Outside a window frame there is no message line, and the text is dropped.
    if (auto *frame = WindowFrame::of(this)) {
        frame->messageLine().show(text);
    }
}

void BoardScreen::afterFrame(std::function<void()> job)
{
    // Every job is wrapped in this check, which is why callers such as scheduleRestoreVisuals()
    // may capture this directly. Without a window frame a zero-delay timer takes the frame's
    // place.
    std::weak_ptr<int> alive = alive_;
    auto guarded = [alive, job = std::move(job)] {
        if (!alive.expired()) {
            job();
        }
    };
    if (auto *frame = WindowFrame::of(this)) {
        frame->afterFrame(std::move(guarded));
    } else {
        QTimer::singleShot(0, this, std::move(guarded));
    }
}

bool BoardScreen::topmost() const
{
    auto *frame = WindowFrame::of(this);
    // A screen that stands outside a window frame counts as topmost.
    return !frame || frame->isTopmost(pageOf(this));
}

void BoardScreen::onBoard(const BoardData &board)
{
    // The comparison needs the old memory, so it comes before previousBoard_ is overwritten. The
    // presentation defaults are applied before the rebuild, which then already reads them.
    restored_.boardChanged(previousBoard_, board);
    previousBoard_ = BoardMemory::of(board);
    scope_.uiState().applyPresentationDefaults(board);
    rebuild();
}

// One pass from state to widgets: gather the inputs, compute view_, schedule follow-up work,
// update the children, lay out. With tickOnly the parts that do not depend on the clock are
// skipped, while overlays, bon area and layout are handled on each pass.
void BoardScreen::build(bool tickOnly)
{
    ++builds_;
    const BoardData &board = scope_.board().get();
    const UiState &ui = scope_.uiState().state();
    const SyncStatus &status = scope_.syncStatus().get();
    const auto session = scope_.session().get();

    // Has to come before localWidth() is read below, so that the model works with a width that
    // already takes the server's value into account.
    resize_.followServer(serverPanelWidth(board.presentation()));

    BoardScreenModel::Inputs in;
    in.board = &board;
    in.uiState = &ui;
    in.syncStatus = &status;
    in.tick = scope_.tick().get();
    in.schedulerNow = scheduler_.now();
    // Null when there is no session. The local session pointer keeps the status object alive for
    // the duration of this build.
    in.printStatus = session ? &session->printing().status() : nullptr;
    in.width = width();
    in.localPanelWidth = resize_.localWidth();
    view_ = model_.build(in);

    if (!tickOnly) {
        // Workstation in use: once per episode, which ends with a live phase.
        if (status.workstationInUse() && !workstationInUseShown_) {
            // Set when the dialog is queued, not when it appears, so further builds before the
            // next frame do not queue a second one.
            workstationInUseShown_ = true;
            QPointer<BoardScreen> self(this);
            afterFrame([self] {
                if (self) {
                    spawn(self->deps_.info(self, inUseTitle, inUseMessage), QStringLiteral("workstation in use"));
                }
            });
        } else if (status.phase() == SyncPhase::live) {
            workstationInUseShown_ = false;
        }
        if (board.cursor()) {
            if (ui.presentationRevision() != board.revision()) {
                // Put off to after the frame because it changes the UI state this build is still
                // reading by reference. The job fetches the board anew, so it applies the latest
                // one.
                afterFrame([this] { scope_.uiState().applyPresentationDefaults(scope_.board().get()); });
            }
            // The placement is started once per screen, in the first full build whose board has a
            // cursor. The job carries its own copy of the presentation and a share of the
            // settings.
            if (!windowPlacementScheduled_ && windowSettings_) {
                windowPlacementScheduled_ = true;
                QPointer<BoardScreen> self(this);
                afterFrame([self, settings = windowSettings_, presentation = board.presentation()] {
                    spawn(placeWindow(self, settings, presentation), QStringLiteral("window placement"));
                });
            }
        }
    }

    // The shown bons change only with a new projection, never on a tick.
    if (view_.bonsGeneration != notedGeneration_) {
        notedGeneration_ = view_.bonsGeneration;
        restored_.noteShown(view_.sortedBons);
    }
    scheduleRestoreVisuals();

    if (!tickOnly) {
        FunctionBar::Config config;
        if (plug_.functionItems) {
            config.items = plug_.functionItems();
        }
        config.bonCount = std::int64_t(view_.sortedBons.size());
        QPointer<BoardScreen> self(this);
        config.onToggleSidebar = [self] {
            if (self) {
                self->toggleSidebar();
            }
        };
        config.sidebarHidden = view_.panel.panelHidden;
        config.onExit = plug_.onExit;
        functionBar_->setConfig(std::move(config));
        printBar_->setVisible(view_.printCheck);
        // Created in the first full build outside the kitchen pass and kept from then on;
        // relayout() merely shows it, hides it or moves it between row and drawer.
        if (!view_.panel.kitchenPass && !sidebar_) {
            sidebar_ = new SidebarPanel(scope_, view_.panel.panelWidth, deps_.sidebarDialogs, row_);
        }
        // Leaving the drawer layout closes the drawer, so it does not reappear by itself when the
        // window becomes narrow again.
        if (!view_.panel.drawer) {
            drawerOpen_ = false;
        }
    }
    if (sidebar_) {
        const double width = view_.panel.drawer ? view_.panel.drawerWidth : view_.panel.panelWidth;
        if (sidebar_->panelWidth() != width) {
            sidebar_->setPanelWidth(width);
        }
    }
    // Runs before relayout(), which gives a cover or lock screen created here its size and its
    // place in the stacking order.
    applyOverlays();
    if (bonArea_) {
        BonAreaInput input;
        input.board = &board;
        input.uiState = &ui;
        input.view = &view_;
        input.restored = &restored_;
        input.handlers = &plug_.bonHandlers;
        input.handlersGeneration = plugGeneration_;
        input.tickOnly = tickOnly;
        bonArea_->show(input);
    }
    relayout();
}

void BoardScreen::applyOverlays()
{
    // The look is set before the banner becomes visible. Once hidden, it keeps the last look it
    // had.
    if (view_.banner) {
        banner_->setLook(*view_.banner);
    }
    banner_->setVisible(view_.banner.has_value());

    // The pointer doubles as the record of whether the cover exists, so the cover is created and
    // removed only when the view changes, not on each build.
    if (view_.cover && !cover_) {
        QPointer<BoardScreen> self(this);
        cover_ = new BackendInactiveCover(
            [self] {
                if (self) {
                    // The coroutine captures the actions pointer instead of the screen, so the
                    // refresh does not depend on the screen once it is under way.
                    BoardActions *actions = &self->actions_;
                    spawn(self->run([actions]() -> Task<void> { co_await actions->refresh(); }),
                          QStringLiteral("retry"));
                }
            },
            [self] {
                if (self && self->plug_.changeServer) {
                    spawn(self->plug_.changeServer(), QStringLiteral("change server"));
                }
            },
            theme_->content());
        cover_->show();
    } else if (!view_.cover && cover_) {
        // Its own tap may have led here: it goes after the handler returned.
        cover_->hide();
        cover_->deleteLater();
        // Cleared at once although the widget is deleted later, so a new cover can be created in
        // the meantime.
        cover_ = nullptr;
    }

    if (view_.locked && !lock_) {
        QPointer<BoardScreen> self(this);
        LockScreen::Actions actions;
        // The armed flag belongs to the screen. The lock screen reports a tap or an expired window
        // through these callbacks, and the rebuild hands the new value back through setArmed()
        // below.
        actions.onArm = [self] {
            if (self) {
                self->unlockArmed_ = true;
                self->rebuild();
            }
        };
        actions.onConfirm = [self] {
            if (self) {
                // Disarmed before unlocking, so the next lock screen begins unarmed.
                self->unlockArmed_ = false;
                self->rebuild();
                self->scope_.uiState().setLocked(false);
            }
        };
        actions.onExpire = [self] {
            if (self) {
                self->unlockArmed_ = false;
                self->rebuild();
            }
        };
        lock_ = new LockScreen(scheduler_, std::move(actions), theme_->content());
        lock_->show();
    } else if (!view_.locked && lock_) {
        // Removing the lock screen cancels its timer; the widget goes after
        // the handler that unlocked has returned.
        lock_->hide();
        lock_->deleteLater();
        lock_ = nullptr;
    }
    if (lock_) {
        lock_->setArmed(unlockArmed_);
    }
}

// Stacks the parts from the bottom up. At a height of 800 with a function bar of 60 and a print
// bar of 40, the row gets 700, the print bar sits at 700 and the function bar at 740. If the bars
// need more than the whole height, the row shrinks to 0.
void BoardScreen::relayout()
{
    const int w = width();
    const int h = height();
    theme_->setGeometry(0, 0, w, h);
    const int barHeight = functionBar_->heightForWidth(w);
    const int printHeight = view_.printCheck ? int(printCheckHeight) : 0;
    const int rowHeight = std::max(0, h - barHeight - printHeight);
    row_->setGeometry(0, 0, w, rowHeight);
    printBar_->setGeometry(0, rowHeight, w, printHeight);
    functionBar_->setGeometry(0, rowHeight + printHeight, w, barHeight);

    int left = 0;
    const PanelLayout &panel = view_.panel;
    if (sidebar_) {
        if (panel.inlinePanel) {
            if (sidebar_->parentWidget() != row_) {
                // Done only when the parent really differs, because the change hides the panel
                // until the show() further down.
                sidebar_->setParent(row_);
            }
            // Rounded once and used for panel, handle and bon area alike, so no gap or overlap
            // appears: 300.6 becomes 301, the handle starts at 301 and, at 16 wide, the bons at
            // 317.
            const int pw = int(std::round(panel.panelWidth));
            sidebar_->setGeometry(0, 0, pw, rowHeight);
            sidebar_->show();
            handle_->setGeometry(pw, 0, int(handleWidth), rowHeight);
            handle_->show();
            left = pw + int(handleWidth);
        } else if (panel.drawer && drawerOpen_) {
            if (sidebar_->parentWidget() != drawer_) {
                sidebar_->setParent(drawer_);
            }
            const int dw = int(std::round(panel.drawerWidth));
            static_cast<Drawer *>(drawer_)->panelWidth = dw;
            // In the drawer the panel takes the full height of the screen, bars included; inline
            // it is only as high as the row.
            sidebar_->setGeometry(0, 0, dw, h);
            sidebar_->show();
            handle_->hide();
        } else {
            // Reached when the panel is hidden or the drawer is closed; left then stays 0 and the
            // bons take the full width.
            sidebar_->hide();
            handle_->hide();
        }
    } else {
        handle_->hide();
    }
    drawer_->setGeometry(0, 0, w, h);
    drawer_->setVisible(panel.drawer && drawerOpen_);
    region_->setGeometry(left, 0, std::max(0, w - left), rowHeight);
    if (bonArea_ && bonArea_->widget()) {
        bonArea_->widget()->setGeometry(region_->rect());
    }
    banner_->setGeometry(0, 0, w, int(StatusBanner::height));
    // The overlays in their order, later ones on top.
    drawer_->raise();
    banner_->raise();
    if (cover_) {
        cover_->setGeometry(0, 0, w, h);
        cover_->raise();
    }
    if (lock_) {
        lock_->setGeometry(0, 0, w, h);
        lock_->raise();
    }
}

void BoardScreen::toggleSidebar()
{
    // The kitchen pass has no sidebar to toggle. On narrow screens the button opens the drawer,
    // which is local to this screen; otherwise it switches the sidebar in the shared UI state.
    if (view_.panel.kitchenPass) {
        return;
    }
    if (view_.panel.narrow) {
        openDrawer();
        return;
    }
    scope_.uiState().toggleSidebar();
}

void BoardScreen::openDrawer()
{
    if (!view_.panel.drawer) {
        return;
    }
    drawerOpen_ = true;
    // A new layout is enough here, since opening the drawer does not alter the computed view.
    relayout();
}

void BoardScreen::closeDrawer()
{
    if (!drawerOpen_) {
        return;
    }
    drawerOpen_ = false;
    relayout();
}

void BoardScreen::startResize(double globalX)
{
    resize_.start(globalX, view_.panel.panelWidth);
}

void BoardScreen::updateResize(double globalX)
{
    // The limit comes from the latest view, so it follows a window that changes its size during
    // the drag. A rebuild happens only if the drag reports a change.
    if (resize_.update(globalX, view_.panel.maxWidth)) {
        rebuild();
    }
}

void BoardScreen::endResize() { saveSidebarWidth(); }

void BoardScreen::cancelResize()
{
    if (resize_.cancel()) {
        rebuild();
    }
}

void BoardScreen::saveSidebarWidth()
{
    // Ends the drag and redraws before anything is sent, so the screen does not wait for the
    // server. An empty result means there is nothing to store.
    const auto save = resize_.end();
    rebuild();
    if (!save) {
        return;
    }
    spawn(sendWidth(QPointer<BoardScreen>(this), &actions_, *save), QStringLiteral("left column width"));
}

Task<void> BoardScreen::sendWidth(QPointer<BoardScreen> self, BoardActions *actions, SidebarResize::Save save)
{
    if (!self) {
        co_return;
    }
    // Made in statements of their own: a temporary inside a co_await
    // expression may be destroyed twice by this compiler.
    std::function<Task<void>()> action = [self, actions, save]() -> Task<void> {
        // A failed save is reported with its generation, which tells resize_ which save it was
        // when several have been started. The error is then thrown again so that run() can handle
        // it; the default runner shows it as a toast.
        try {
            co_await actions->send(CommandRequest::setLeftColumnWidth(save.width));
        } catch (...) {
            if (self) {
                self->resize_.saveFailed(save.generation);
                self->rebuild();
            }
            throw;
        }
    };
    Task<void> running = self->run(std::move(action));
    co_await running;
}

Task<void> BoardScreen::placeWindow(QPointer<BoardScreen> self, std::shared_ptr<DesktopWindowSettings> settings,
                                    Presentation presentation)
{
    if (!self) {
        co_return;
    }
    bool failed = false;
    try {
        co_await settings->apply(presentation);
    } catch (...) {
        failed = true;
    }
    // The screen may have gone while the settings were being applied, so the pointer is checked a
    // second time. A failure turns into a toast and is not passed on to the caller.
    if (failed && self) {
        self->toast(placementFailed);
    }
}

void BoardScreen::scheduleRestoreVisuals()
{
    // At most one job waits at a time, and none is queued while another page covers the screen.
    // The rebuild on topmostChanged calls this again once that page is gone.
    if (!topmost() || restoreVisualsScheduled_) {
        return;
    }
    const QStringList candidates = restored_.candidates(view_.sortedBons);
    if (candidates.isEmpty()) {
        return;
    }
    restoreVisualsScheduled_ = true;
    afterFrame([this, candidates] { reveal(candidates); });
}

void BoardScreen::reveal(const QStringList &candidates)
{
    // Cleared first, so that each of the early returns below leaves the way open for a later
    // attempt.
    restoreVisualsScheduled_ = false;
    if (!topmost()) {
        return;
    }
    QStringList ready;
    std::optional<QRectF> firstRect;
    for (const QString &id : candidates) {
        // The list dates from when the job was queued, so each bon is checked again. One that has
        // no placed rectangle yet is passed over and remains for a later build.
        if (!restored_.isPending(id) || !bonArea_) {
            continue;
        }
        if (const auto rect = bonArea_->placedRect(id)) {
            if (!firstRect) {
                firstRect = rect;
            }
            ready << id;
        }
    }
    if (ready.isEmpty()) {
        return;
    }
    restored_.reveal(ready);
    rebuild();
    if (const auto metrics = bonArea_ ? bonArea_->scrollMetrics() : std::nullopt; metrics && firstRect) {
        const bool horizontal = metrics->axis == Qt::Horizontal;
        const double leading = horizontal ? firstRect->left() : firstRect->top();
        const double trailing = horizontal ? firstRect->right() : firstRect->bottom();
        // Both are scroll offsets: lead puts the bon's leading edge at the start of the view,
        // trail its trailing edge at the end. With offset 200, extent 500 and a bon from 450 to
        // 650 in the view, lead is 650 and trail is 200 + 650 - 500 = 350.
        const double lead = metrics->offset + leading;
        const double trail = metrics->offset + trailing - metrics->extent;
        const bool paginate = scope_.board().get().presentation().paginateBons();
        // An empty result means no scrolling is needed. Only the first ready bon decides the
        // target, even if several are revealed together.
        if (const auto scroll = revealScroll(lead, trail, metrics->offset, metrics->extent, metrics->minOffset,
                                             metrics->maxOffset, paginate)) {
            if (scroll->jump) {
                bonArea_->jumpTo(scroll->target);
            } else {
                bonArea_->animateTo(scroll->target, revealScrollDuration, Curve::easeOut);
            }
        }
    }
    // A timer that is already running is kept, so newly revealed bons join its beat instead of
    // restarting it.
    if (!blinkTimer_.isActive()) {
        blinkTimer_ = scheduler_.periodic(blinkPeriod, [this] { onBlink(); });
    }
}

void BoardScreen::onBlink()
{
    // A false result ends the blinking. The rebuild still follows, so that the final state is
    // drawn.
    if (!restored_.step()) {
        blinkTimer_.cancel();
    }
    rebuild();
}

void BoardScreen::followLifecycle(LifecycleEvent event)
{
    // Lifecycle changes matter only to a running session; without one they are dropped.
    const auto session = scope_.session().get();
    if (!session) {
        return;
    }
    if (event == LifecycleEvent::resumed) {
        session->coordinator().onResumed();
    } else {
        session->coordinator().onPaused();
    }
}

void BoardScreen::adoptTheme()
{
    AppTheme theme = ThemeScope::appTheme(parentWidget());
    theme.orvento = theme.orvento.copyWith();
    theme_->setTheme(std::move(theme));
    // Looked up here rather than in the constructor, because a screen that has not been placed in
    // a window yet may have no frame. Once made, the connection is not repeated.
    if (!topmostConnection_) {
        if (auto *frame = WindowFrame::of(this)) {
            topmostConnection_ = connect(frame, &WindowFrame::topmostChanged, this, [this] { rebuild(); });
        }
    }
}

void BoardScreen::resizeEvent(QResizeEvent *)
{
    // The width is an input of the model and decides between inline panel and drawer, so a new
    // size needs a rebuild and not just a new layout.
    rebuild();
}

void BoardScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With the focus here, F5 and Escape reach keyPressEvent() without a click first.
    setFocus(Qt::OtherFocusReason);
}

bool BoardScreen::event(QEvent *event)
{
    // The nearest theme scope above can change with any ancestor's parent,
    // which the screen is not told of: look again whenever it is shown or
    // the inherited palette changes.
    const auto type = event->type();
    if (type == QEvent::ParentChange || type == QEvent::Polish || type == QEvent::Show ||
        type == QEvent::PaletteChange) {
        if (auto *scope = scopeAbove(this)) {
            // These events can arrive many times for the same scope, and the unique connection
            // prevents duplicates. That works with a member function as the target, not with a
            // lambda.
            connect(scope, &ThemeScope::themeChanged, this, &BoardScreen::adoptTheme, Qt::UniqueConnection);
        }
        adoptTheme();
    }
    return QWidget::event(event);
}

void BoardScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        BoardActions *actions = &actions_;
        spawn(run([actions]() -> Task<void> { co_await actions->refresh(); }), QStringLiteral("refresh"));
        event->accept();
        return;
    }
    // Escape is consumed only while the drawer is open. Otherwise it goes to the base class, which
    // leaves it to the parent widgets.
    if (event->key() == Qt::Key_Escape && drawerOpen_) {
        closeDrawer();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orvento
