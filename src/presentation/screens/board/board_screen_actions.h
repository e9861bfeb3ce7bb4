#pragma once

#include "core/async/task.h"
#include "domain/bon_store.h"
#include "presentation/screens/setup/server_picker_page.h"
#include "data/models/command.h"
#include "presentation/view/bon_menu.h"
#include "presentation/view/function_bar_item.h"
#include "presentation/view/print_choices.h"
#include "presentation/view/quantity_entry.h"
#include "presentation/view/time_editing.h"
#include "presentation/widgets/bon_card.h"
// The card's parts, complete for its QPointer members.
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/dialogs.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class AppScope;
class BoardActions;
class BoardSession;
class DesktopWindow;
class Scheduler;

// Opens an overlay of the board session (menu orders, archive, articles,
// messages, statistics) over the context's window; ends when it closes.
using BoardOverlayOpener = std::function<Task<void>(QWidget *context, std::shared_ptr<BoardSession> session)>;

// The overlays the screen can open. An empty opener is one the display does
// not have yet: its function item is left out.
struct BoardOverlayOpeners {
    BoardOverlayOpener menuOrders;
    BoardOverlayOpener archive;
    BoardOverlayOpener articles;
    BoardOverlayOpener messaging;
    BoardOverlayOpener statistics;
};

// The dialogs the handlers await, defaulting to the real ones (tests pass
// scripted doubles). The view options default to the "Ansicht" dialog of
// view_options_dialog.h, which BoardScreenActions fills in when it is empty.
struct BoardScreenDialogs {
    std::function<Task<bool>(QWidget *context, QString title, QString message)> confirm = confirmDialog;
    std::function<Task<void>(QWidget *context, QString title, QString message)> info = infoDialog;
    std::function<Task<std::optional<QuantityInput>>(QWidget *context, QString title, double max,
                                                     QuantityDialogOptions options)>
        quantity = quantityDialog;
    std::function<Task<std::optional<TimeEditResult>>(QWidget *context, std::optional<DateTime> base, bool immediate,
                                                      std::optional<DateTime> current, bool relativeMode,
                                                      std::function<void(bool relative)> onModeChanged, QString title,
                                                      Scheduler &scheduler)>
        timeEditor;
    std::function<Task<std::optional<BonMenuAction>>(QWidget *context, Bon bon, Presentation presentation,
                                                     QRectF rect, bool showCompleted)>
        bonMenu;
    std::function<Task<std::optional<PrintChoice>>(QWidget *context, Presentation presentation)> printOptions;
    std::function<Task<void>(QWidget *context, AppScope &scope, DesktopWindow &window)> exitConfirmation;

    // The real time editor, bon menu, print options and exit confirmation.
    BoardScreenDialogs();
};

// What the board screen's handlers act on. The board screen fills it in
// once, when it is made, and keeps the BoardScreenActions made from it for
// as long as its cards and function bar live: it hands bonHandlers() to the
// bon area once and functionItems(board, session) to the function bar on
// every build; the backend-inactive cover's "Server wechseln" runs
// changeServer(). A handler that outlives the actions (a dialog still open)
// stops at its next step.
struct BoardScreenContext {
    BoardScreenContext(QWidget *screen, AppScope &scope, BoardActions &actions)
        : screen(screen), scope(&scope), actions(&actions)
    {
    }

    // The screen's widget: dialogs, message lines, the modal layer and the
    // page stack are those of the window frame it lives in.
    QPointer<QWidget> screen;
    AppScope *scope;
    // What every command goes through (the scope's, or one of a test's own).
    BoardActions *actions;
    // Whether the screen is still shown; by default, while its widget lives.
    std::function<bool()> isShown;
    // Whether the function bar is still shown (the deletion asks its second
    // question only then); by default, while the screen is shown.
    std::function<bool()> functionBarShown;
    BoardScreenDialogs dialogs;
    BoardOverlayOpeners openers;
    // Makes the server picker that "Server & Arbeitsstation" pushes.
    PageFactory pages;
    // The window that the exit confirmation closes; none: no exit.
    std::shared_ptr<DesktopWindow> window;
};

// The operations of the board screen that turn what the user does into
// commands and view-state changes. Every handler returns when its action
// has finished; after every awaited dialog, menu or page it stops unless the
// screen is still shown (and this object still lives).
class BoardScreenActions {
public:
    explicit BoardScreenActions(BoardScreenContext context);
    ~BoardScreenActions();
    BoardScreenActions(const BoardScreenActions &) = delete;
    BoardScreenActions &operator=(const BoardScreenActions &) = delete;

    const BoardScreenContext &context() const { return context_; }
    bool isShown() const;

    // Unlocks the sound, awaits the action and shows its failure on the
    // message line: a CommandException with its message, any other
    // std::exception as "Fehler: " and its text. Anything else thrown goes
    // on to the caller (the task root logs it).
    Task<void> run(std::function<Task<void>()> action);
    // Replaces the message line shown now by one with the text.
    void toast(const QString &text);

    // The lines of a card.
    Task<void> onLineTap(Bon bon, BonLine line);
    Task<void> onLineLongPress(Bon bon, BonLine line);
    Task<void> onLineComplete(Bon bon, BonLine line);
    Task<void> onToggleLineSelection(Bon bon, BonLine line);
    Task<void> onDecrementQuantity(Bon bon, BonLine line);
    Task<void> onTogglePreparation(Bon bon, BonLine line);
    void onToggleCourseHeader(const BonLine &line);
    void onToggleComboHeader(const BonLine &line);

    // The header and the bon-level buttons of a card.
    Task<void> onHeaderTap(Bon bon, BoardData board);
    Task<void> onSelectAll(Bon bon);
    Task<void> onCompleteBon(Bon bon, BoardData board);
    Task<void> onCompleteWithoutPrint(Bon bon);
    // The bon menu, anchored at the header's rectangle in window
    // coordinates (as the card reports it).
    Task<void> onBonMenu(Bon bon, BoardData board, QRect headerInWindow);
    void onToggleProduction(const Bon &bon);

    // Every card handler, each spawning its task; the handlers that need the
    // board take the scope's board of the moment they are called.
    BonCardHandlers bonHandlers();

    // The function bar's items for the board.
    std::vector<FunctionBarItem> functionItems(const BoardData &board, std::shared_ptr<BoardSession> session);
    Task<void> toggleKitchenStop(bool active);
    Task<void> deleteAllBons();
    // "Aktualisieren" and the F5 key: a full resync inside run.
    Task<void> refresh();

    Task<void> showViewOptions();
    Task<void> changeServer();
    Task<void> exit();

private:
    enum class TimeKind { pickup, delivery };
    Task<void> setSelection(Bon bon, BonLine line, double target);
    Task<void> send(CommandRequest request);
    Task<void> editTime(Bon bon, BoardData board, TimeKind kind);
    bool functionBarShown() const;
    BoardData currentBoard() const;
    std::function<void()> spawner(std::function<Task<void>()> make, const char *what);

    BoardScreenContext context_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace orvento
