/*
 * Turns gestures on bon cards and taps on the function bar into dialogs, commands and changes of
 * the UI state. bonHandlers() and functionItems() hand out callables that start coroutine tasks;
 * work that goes to BoardActions passes through run(), which unlocks audio, awaits the action and
 * puts a failure on the window's message line. Methods that ask first await a dialog and, before
 * they send a command, test a weak copy of alive_ and then whether the screen is still shown,
 * because either may have changed meanwhile. Bons, lines and boards enter the tasks by value, so a
 * suspended task keeps working on the snapshot it started with.
 */
#include "presentation/screens/board/board_screen_actions.h"

#include "core/errors.h"
#include "domain/command_service.h"
#include "domain/projections.h"
#include "presentation/screens/board/view_options_dialog.h"
#include "presentation/state/app_config_notifier.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/board_function_items.h"
#include "presentation/view/line_selection.h"
#include "presentation/widgets/application_exit.h"
#include "presentation/widgets/bon_menu_sheet.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/print_options_dialog.h"
#include "presentation/widgets/time_editor_dialog.h"
#include "presentation/widgets/window_frame.h"

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// NaN would pass through std::clamp unchanged and an infinite quantity would give an endless
// range, so both become 0 before any bounds are computed.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// Adapts a send that yields a result to the Task<void> that run() expects; exceptions still reach
// the caller. The request is a value because it has to live in the coroutine's frame while the
// send is suspended, whereas the BoardActions behind the reference must outlive the task.
Task<void> sendIgnoringResult(BoardActions &actions, CommandRequest request)
{
    co_await actions.send(std::move(request));
}

// Compares by id, not by object, since the caller's bon is an older copy whose other values may
// have changed on the board.
bool holdsBon(const BoardData &board, const QString &bonId)
{
    return std::any_of(board.bons().begin(), board.bons().end(), [&](const Bon &bon) { return bon.id() == bonId; });
}

} // namespace

// Presets these four openers with the real dialogs; they are plain callables, so a caller can
// replace any of them before handing the set over.
BoardScreenDialogs::BoardScreenDialogs()
    : timeEditor(timeEditorDialog), bonMenu(bonMenuSheet), printOptions(printOptionsDialog),
      exitConfirmation(confirmApplicationExit)
{
}

// The context must carry actions and scope, which are dereferenced without a check. The screen,
// the window, the two visibility callbacks and the server picker may be empty; the methods test
// those before use.
BoardScreenActions::BoardScreenActions(BoardScreenContext context) : context_(std::move(context)) {}

// Destruction releases alive_, and from then on the weak copies in handed-out callables and
// suspended tasks report expired.
BoardScreenActions::~BoardScreenActions() = default;

// A missing screen counts as not shown without asking the callback. With a screen but no callback
// the answer is true, so visibility only restricts when someone supplies it.
bool BoardScreenActions::isShown() const
{
    if (!context_.screen) {
        return false;
    }
    return context_.isShown ? context_.isShown() : true;
}

// Stricter than isShown(): the screen must be shown and the bar as well. Used where an action must
// not go on once the bar it was started from has disappeared.
bool BoardScreenActions::functionBarShown() const
{
    if (!isShown()) {
        return false;
    }
    return context_.functionBarShown ? context_.functionBarShown() : true;
}

// --- the action wrapper

Task<void> BoardScreenActions::run(std::function<Task<void>()> action)
{
    // Taken before the await, because afterwards this object may be gone and alive_ could no
    // longer be read.
    const std::weak_ptr<int> alive = alive_;
    // Happens before the action is even created, so audio is unlocked also when the action then
    // fails.
    context_.actions->unlockAudio();
    // Holds the text until the handlers are left, so success and both kinds of failure meet at the
    // one check below.
    std::optional<QString> failure;
    try {
        co_await action();
    } catch (const CommandException &error) {
        // A command's own message is shown as it is; other standard exceptions get the "Fehler: "
        // prefix below. Anything not derived from std::exception passes on to whoever awaits
        // run().
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QStringLiteral("Fehler: ") + errorText(error);
    }
    // The failure is dropped silently when the object has died, since toast() needs the context.
    // The awaiting caller sees a normal completion either way and cannot tell that the action
    // failed.
    if (failure && !alive.expired()) {
        toast(*failure);
    }
}

// Without a screen, or with a screen outside a WindowFrame, the text is discarded.
void BoardScreenActions::toast(const QString &text)
{
    WindowFrame *frame = context_.screen ? WindowFrame::of(context_.screen) : nullptr;
    if (frame) {
        frame->messageLine().show(text);
    }
}

Task<void> BoardScreenActions::send(CommandRequest request)
{
    // The pointer is copied out so that the action does not capture this and stays usable if the
    // object dies while the command is under way.
    BoardActions *actions = context_.actions;
    // The closure owns the request and passes a fresh copy on each call, so nothing refers back to
    // the parameter that was moved from.
    std::function<Task<void>()> action = [actions, request = std::move(request)] {
        return sendIgnoringResult(*actions, request);
    };
    co_await run(std::move(action));
}

// --- lines

Task<void> BoardScreenActions::setSelection(Bon bon, BonLine line, double target)
{
    // The target is an absolute quantity, not a step. Only the two ids go into the closure, not
    // the whole bon and line.
    BoardActions *actions = context_.actions;
    std::function<Task<void>()> action = [actions, bonId = bon.id(), lineId = line.id(), target] {
        return actions->setLineSelection(bonId, lineId, target);
    };
    co_await run(std::move(action));
}

Task<void> BoardScreenActions::onLineTap(Bon bon, BonLine line)
{
    // Computed before the call below, which moves the line away. Tap, toggle and decrement differ
    // only in the step they pass; lineSelectionTarget() holds the rule for the resulting quantity.
    const double target =
        lineSelectionTarget(LineSelectionStep::tap, line.selectedQuantity(), line.quantity(), line.isCourseHeader());
    co_await setSelection(std::move(bon), std::move(line), target);
}

Task<void> BoardScreenActions::onToggleLineSelection(Bon bon, BonLine line)
{
    const double target = lineSelectionTarget(LineSelectionStep::toggle, line.selectedQuantity(), line.quantity(),
                                              line.isCourseHeader());
    co_await setSelection(std::move(bon), std::move(line), target);
}

Task<void> BoardScreenActions::onDecrementQuantity(Bon bon, BonLine line)
{
    const double target = lineSelectionTarget(LineSelectionStep::decrement, line.selectedQuantity(), line.quantity(),
                                              line.isCourseHeader());
    co_await setSelection(std::move(bon), std::move(line), target);
}

Task<void> BoardScreenActions::onLineLongPress(Bon bon, BonLine line)
{
    const std::weak_ptr<int> alive = alive_;
    if (!isShown()) {
        co_return;
    }
    // Keeps its sign: a line with a negative quantity is edited between that quantity and 0, while
    // the limit below is the bare magnitude.
    const double max = finiteOrZero(line.quantity());
    // The dialog starts inside its bounds: a selection beyond the quantity,
    // or against its sign, starts at the nearest bound.
    const double limit = std::abs(max);
    // The magnitude is clamped first and then takes the sign of the line's quantity. Quantity -3
    // with selection -5: 5 is cut to 3 and becomes -3. A quantity of 0 gives limit 0, so the start
    // is 0 too.
    const double initial = std::clamp(std::abs(finiteOrZero(line.selectedQuantity())), 0.0, limit) *
                           (max < 0.0 ? -1.0 : 1.0);
    QuantityDialogOptions options;
    // Adding 0.0 turns a negative zero into a plain one: quantity -3 with nothing selected gives 0
    // * -1 = -0.0, which could otherwise be displayed with a minus sign.
    options.initialQuantity = initial + 0.0;
    // A copy in this coroutine's frame, so the callable survives even if the object and its
    // context are destroyed while the dialog is open. The other dialog calls do the same.
    auto dialog = context_.dialogs.quantity;
    const std::optional<QuantityInput> input =
        co_await dialog(context_.screen, line.displayDescription(), max, std::move(options));
    // The order matters: isShown() reads members, so it may only be asked once the object is known
    // to live. No input means the dialog ended without a choice, and the selection stays as it
    // was.
    if (!input || alive.expired() || !isShown()) {
        co_return;
    }
    // The dialog's answer is not relied on to be in range; it goes through the same clamping as
    // the start value. With quantity 2, an answer of 7 is sent as 2.
    const double chosen = finiteOrZero(input->quantity);
    // Never more than the line holds, never against its sign.
    const double target = std::clamp(std::abs(chosen), 0.0, limit) * (max < 0.0 ? -1.0 : 1.0) + 0.0;
    co_await setSelection(std::move(bon), std::move(line), target);
}

Task<void> BoardScreenActions::onLineComplete(Bon bon, BonLine line)
{
    BoardActions *actions = context_.actions;
    // Decided from the line as it was when tapped: an open line is completed, and a line in any
    // other status is hidden.
    const bool open = line.status() == LineStatus::offen;
    std::function<Task<void>()> action = [actions, open, bonId = bon.id(), lineId = line.id()] {
        return open ? actions->completeLine(bonId, lineId) : actions->hideLine(bonId, lineId);
    };
    co_await run(std::move(action));
}

Task<void> BoardScreenActions::onTogglePreparation(Bon bon, BonLine line)
{
    BoardActions *actions = context_.actions;
    // Sends the opposite of the state that was tapped as a fixed value, so a change arriving in
    // the meantime does not invert the meaning of the tap.
    std::function<Task<void>()> action = [actions, bonId = bon.id(), lineId = line.id(),
                                          value = !line.isInPreparation()] {
        return actions->setLinePreparation(bonId, lineId, value);
    };
    co_await run(std::move(action));
}

void BoardScreenActions::onToggleCourseHeader(const BonLine &line) { context_.scope->uiState().toggleCourseHeader(line.id()); }

void BoardScreenActions::onToggleComboHeader(const BonLine &line) { context_.scope->uiState().toggleComboHeader(line.id()); }

void BoardScreenActions::onToggleProduction(const Bon &bon) { context_.scope->uiState().toggleProduction(bon.id()); }

// --- the header and the bon-level buttons

Task<void> BoardScreenActions::onHeaderTap(Bon bon, BoardData board)
{
    // Taken from the scope's scheduler rather than the system clock, so the check follows whatever
    // time the scheduler supplies.
    const DateTime now = context_.scope->scheduler().now();
    // A bon that is not highlighted at this moment, acknowledged ones being passed in as well,
    // makes the tap do nothing; no command goes out and audio is not unlocked.
    if (!Projections::isHighlighted(bon, board.presentation(), now,
                                    context_.scope->uiState().state().acknowledgedHighlights())) {
        co_return;
    }
    BoardActions *actions = context_.actions;
    std::function<Task<void>()> action = [actions, bonId = bon.id()] { return actions->acknowledgeHighlight(bonId); };
    co_await run(std::move(action));
}

Task<void> BoardScreenActions::onSelectAll(Bon bon)
{
    CommandRequest request = CommandRequest::setBonSelection(bon.id(), true);
    co_await send(std::move(request));
}

Task<void> BoardScreenActions::onCompleteBon(Bon bon, BoardData board)
{
    const std::weak_ptr<int> alive = alive_;
    const Presentation presentation = board.presentation();
    // Stays empty when no dialog was needed. Past the block below, empty therefore means "not
    // asked", because a cancelled dialog has already returned.
    std::optional<PrintChoice> choice;
    // The question comes only if the display is not a kitchen pass, the presentation asks for
    // print options and the bon still has open lines. Otherwise the bon is completed at once with
    // the defaults.
    if (!presentation.isKitchenPass() && presentation.showPrintOptions() && bon.hasOpenLines()) {
        if (!isShown()) {
            co_return;
        }
        auto dialog = context_.dialogs.printOptions;
        choice = co_await dialog(context_.screen, presentation);
        if (!choice || alive.expired() || !isShown()) {
            co_return;
        }
    }
    // "bon.complete" always carries "SuppressPrint": false where no choice
    // suppresses the print (no dialog, or a choice that prints).
    const bool suppressPrint = choice && choice->noPrint.value_or(false);
    // Without a choice the call becomes completeBon(id, false, nullopt, false): nothing
    // suppressed, no mode named, not print-only.
    const std::optional<QString> printMode = choice ? choice->mode : std::nullopt;
    // Keeping the bon is passed as print-only, the last argument of completeBon().
    const bool printOnly = choice ? choice->keepBon : false;
    BoardActions *actions = context_.actions;
    std::function<Task<void>()> action = [actions, bonId = bon.id(), suppressPrint, printMode, printOnly] {
        return actions->completeBon(bonId, suppressPrint, printMode, printOnly);
    };
    co_await run(std::move(action));
}

Task<void> BoardScreenActions::onCompleteWithoutPrint(Bon bon)
{
    // Skips the print question on purpose of the button itself: suppression is fixed to true, so
    // there is no mode to choose.
    BoardActions *actions = context_.actions;
    std::function<Task<void>()> action = [actions, bonId = bon.id()] {
        return actions->completeBon(bonId, true, std::nullopt, false);
    };
    co_await run(std::move(action));
}

// --- the bon menu

Task<void> BoardScreenActions::onBonMenu(Bon bon, BoardData board, QRect headerInWindow)
{
    const std::weak_ptr<int> alive = alive_;
    // The frame supplies the modal layer that the anchor is measured in, so without one there is
    // no place to open the menu.
    WindowFrame *frame = context_.screen ? WindowFrame::of(context_.screen) : nullptr;
    if (!frame || !isShown()) {
        co_return;
    }
    const bool showCompleted = context_.scope->uiState().state().showCompletedFor().contains(bon.id());
    // The card reports its header in the coordinates of its window; the menu
    // opens in those of the modal layer.
    QWidget *layer = &frame->modals();
    // If the layer starts 32 pixels below the window's top, a header at (100, 82) in the window
    // becomes (100, 50) in the layer; the size is unchanged.
    const QRectF anchor(layer->mapFrom(layer->window(), headerInWindow.topLeft()), headerInWindow.size());
    auto menu = context_.dialogs.bonMenu;
    const std::optional<BonMenuAction> chosen =
        co_await menu(context_.screen, bon, board.presentation(), anchor, showCompleted);
    if (!chosen || alive.expired() || !isShown()) {
        co_return;
    }
    // A bon that left the board while the menu was open gets no command.
    if (*chosen != BonMenuAction::toggleCompleted && !holdsBon(context_.scope->board().get(), bon.id())) {
        co_return;
    }
    std::optional<CommandRequest> request;
    switch (*chosen) {
    case BonMenuAction::toggleVip:
        // Negates the value the menu was opened with, not the live one, so the command matches
        // what the user saw when choosing. The deferred flag below works alike.
        request = CommandRequest::setBonVip(bon.id(), !bon.isVip());
        break;
    case BonMenuAction::toggleDeferred:
        request = CommandRequest::setBonDeferred(bon.id(), !bon.isDeferred());
        break;
    case BonMenuAction::selectAll:
        request = CommandRequest::setBonSelection(bon.id(), true);
        break;
    case BonMenuAction::deselectAll:
        request = CommandRequest::setBonSelection(bon.id(), false);
        break;
    case BonMenuAction::toggleCompleted:
        // Purely local UI state, with no command sent. That is why the board check above lets this
        // choice through even for a bon that has left.
        context_.scope->uiState().toggleShowCompleted(bon.id());
        co_return;
    // Both leave the request empty, which is the signal below to open the time editor instead of
    // sending.
    case BonMenuAction::pickupTime:
    case BonMenuAction::deliveryTime:
        break;
    }
    if (request) {
        co_await send(std::move(*request));
    } else {
        // Only the two time choices get here, so whatever is not pickup is delivery. A new menu
        // action that sets no request would also land here as delivery.
        const TimeKind kind = *chosen == BonMenuAction::pickupTime ? TimeKind::pickup : TimeKind::delivery;
        co_await editTime(std::move(bon), std::move(board), kind);
    }
}

Task<void> BoardScreenActions::editTime(Bon bon, BoardData board, TimeKind kind)
{
    const std::weak_ptr<int> alive = alive_;
    const bool pickup = kind == TimeKind::pickup;
    // The board's cash date comes first as the editor's base; the bon's creation time stands in
    // when the board has none.
    const std::optional<DateTime> base = board.cashDate() ? board.cashDate() : bon.createdAt();
    const bool immediate = pickup ? bon.pickupImmediately() : bon.deliveryImmediately();
    const std::optional<DateTime> current = pickup ? bon.pickupAt() : bon.deliveryAt();
    // True when the opposite kind has a time or is marked immediate. It decides whether the user
    // must confirm that the other entry gets lost.
    const bool otherSet = pickup ? (bon.deliveryAt().has_value() || bon.deliveryImmediately())
                                 : (bon.pickupAt().has_value() || bon.pickupImmediately());
    // The callback holds the notifier instead of this, so it does not depend on this object's
    // lifetime. It remembers the relative or absolute mode for the next time the editor opens.
    UiStateNotifier *ui = &context_.scope->uiState();
    std::function<void(bool)> onModeChanged = [ui](bool relative) { ui->setTimeEditorRelative(relative); };
    auto editor = context_.dialogs.timeEditor;
    // Texts named first: a temporary of a conditional inside a co_await
    // expression is destroyed twice by this compiler.
    const QString title = pickup ? QStringLiteral("Abholzeit") : QStringLiteral("Lieferzeit");
    const std::optional<TimeEditResult> result =
        co_await editor(context_.screen, base, immediate, current, ui->timeEditorRelative(), std::move(onModeChanged),
                        title, context_.scope->scheduler());
    if (!result || alive.expired() || !isShown()) {
        co_return;
    }
    // Clearing needs no confirmation, since the warning is about a new time displacing the other
    // kind.
    if (!result->clear && otherSet) {
        auto confirm = context_.dialogs.confirm;
        const QString question = pickup ? QStringLiteral("Abholzeit übernehmen?") : QStringLiteral("Lieferzeit übernehmen?");
        const QString consequence = pickup ? QStringLiteral("Die eingetragene Lieferzeit wird dadurch gelöscht.")
                                           : QStringLiteral("Die eingetragene Abholzeit wird dadurch gelöscht.");
        const bool yes = co_await confirm(context_.screen, question, consequence);
        if (!yes || alive.expired() || !isShown()) {
            co_return;
        }
    }
    // Clear wins over anything else in the result: clearing a pickup time sends setPickupTime(id,
    // false, nullopt), even if the result also carries a time.
    const std::optional<DateTime> time = result->clear ? std::nullopt : result->time;
    const bool immediately = !result->clear && result->immediate;
    // Named first: a temporary of a conditional inside a co_await
    // expression is destroyed twice by this compiler.
    CommandRequest request = pickup ? CommandRequest::setPickupTime(bon.id(), immediately, time)
                                    : CommandRequest::setDeliveryTime(bon.id(), immediately, time);
    co_await send(std::move(request));
}

// --- handing the handlers out

std::function<void()> BoardScreenActions::spawner(std::function<Task<void>()> make, const char *what)
{
    // Builds a callable for use as an event handler. The task is created on each call, not here,
    // and not at all once the object is gone. The label is kept as a bare pointer, so it must
    // outlive the callable; the callers pass string literals.
    const std::weak_ptr<int> alive = alive_;
    return [alive, make = std::move(make), what] {
        if (!alive.expired()) {
            spawn(make(), QString::fromUtf8(what));
        }
    };
}

// Handlers call this at the moment of the gesture, so a task gets the board as it is then and not
// as it was when the handlers were made.
BoardData BoardScreenActions::currentBoard() const { return context_.scope->board().get(); }

BonCardHandlers BoardScreenActions::bonHandlers()
{
    const std::weak_ptr<int> alive = alive_;
    // Every handler starts its task only while this object lives.
    BonCardHandlers h;
    // Wraps a member coroutine for a line gesture. The card's references are copied into the
    // coroutine's value parameters on the call, so the card may be rebuilt while the task is
    // suspended.
    const auto lineHandler = [this, alive](Task<void> (BoardScreenActions::*op)(Bon, BonLine), const char *what) {
        return [this, alive, op, what](const Bon &bon, const BonLine &line) {
            if (!alive.expired()) {
                spawn((this->*op)(bon, line), QString::fromUtf8(what));
            }
        };
    };
    h.onLineTap = lineHandler(&BoardScreenActions::onLineTap, "line tap");
    h.onLineLongPress = lineHandler(&BoardScreenActions::onLineLongPress, "line long press");
    h.onDecrementQuantity = lineHandler(&BoardScreenActions::onDecrementQuantity, "line decrement");
    h.onLineComplete = lineHandler(&BoardScreenActions::onLineComplete, "line complete");
    h.onTogglePreparation = lineHandler(&BoardScreenActions::onTogglePreparation, "line preparation");
    h.onToggleLineSelection = lineHandler(&BoardScreenActions::onToggleLineSelection, "line selection");
    // These three toggles change UI state directly and finish at once, so they start no task and
    // need no error handling through run().
    h.onToggleCourseHeader = [this, alive](const Bon &, const BonLine &line) {
        if (!alive.expired()) {
            onToggleCourseHeader(line);
        }
    };
    h.onToggleComboHeader = [this, alive](const Bon &, const BonLine &line) {
        if (!alive.expired()) {
            onToggleComboHeader(line);
        }
    };
    h.onToggleProduction = [this, alive](const Bon &bon) {
        if (!alive.expired()) {
            onToggleProduction(bon);
        }
    };
    h.onHeaderTap = [this, alive](const Bon &bon) {
        if (!alive.expired()) {
            spawn(onHeaderTap(bon, currentBoard()), QStringLiteral("bon header tap"));
        }
    };
    h.onSelectAll = [this, alive](const Bon &bon) {
        if (!alive.expired()) {
            spawn(onSelectAll(bon), QStringLiteral("bon select all"));
        }
    };
    h.onCompleteBon = [this, alive](const Bon &bon) {
        if (!alive.expired()) {
            spawn(onCompleteBon(bon, currentBoard()), QStringLiteral("bon complete"));
        }
    };
    h.onCompleteWithoutPrint = [this, alive](const Bon &bon) {
        if (!alive.expired()) {
            spawn(onCompleteWithoutPrint(bon), QStringLiteral("bon complete without print"));
        }
    };
    // The widget argument goes unused; the header rectangle is in window coordinates, as
    // onBonMenu() expects.
    h.onBonMenu = [this, alive](const Bon &bon, QWidget *, const QRect &headerRect) {
        if (!alive.expired()) {
            spawn(onBonMenu(bon, currentBoard(), headerRect), QStringLiteral("bon menu"));
        }
    };
    return h;
}

// --- the function bar

Task<void> BoardScreenActions::refresh()
{
    // Does not ask isShown(), unlike the methods that open a dialog, because nothing is put over
    // the screen.
    BoardActions *actions = context_.actions;
    std::function<Task<void>()> action = [actions] { return actions->refresh(); };
    co_await run(std::move(action));
}

Task<void> BoardScreenActions::toggleKitchenStop(bool active)
{
    const std::weak_ptr<int> alive = alive_;
    if (!isShown()) {
        co_return;
    }
    auto confirm = context_.dialogs.confirm;
    // The parameter is the current state, so the question and the value sent are its opposite:
    // active true asks "aufheben?" and then sends false.
    const QString question = active ? QStringLiteral("Küchenstopp aufheben?") : QStringLiteral("Küchenstopp aktivieren?");
    const bool yes = co_await confirm(context_.screen, QStringLiteral("Küchenstopp"), question);
    if (!yes || alive.expired() || !isShown()) {
        co_return;
    }
    BoardActions *actions = context_.actions;
    std::function<Task<void>()> action = [actions, value = !active] { return actions->setKitchenStop(value); };
    co_await run(std::move(action));
}

Task<void> BoardScreenActions::deleteAllBons()
{
    const std::weak_ptr<int> alive = alive_;
    // Asked again after each of the two confirmations, so the deletion is abandoned as soon as the
    // bar vanishes between the steps.
    if (!functionBarShown()) {
        co_return;
    }
    auto confirm = context_.dialogs.confirm;
    const bool first = co_await confirm(
        context_.screen, QStringLiteral("Bons löschen"),
        QStringLiteral("Alle aktiven Bons dieses Displays und seiner konfigurierten Synchronisationsziele "
                       "UNWIDERRUFLICH löschen? Die Rückgängig-Historie wird ebenfalls gelöscht."));
    if (!first || alive.expired() || !functionBarShown()) {
        co_return;
    }
    // Both answers must be yes; declining either one ends the task before a request is even built.
    const bool second = co_await confirm(context_.screen, QStringLiteral("Bons jetzt löschen?"),
                                         QStringLiteral("Die Löschung kann nicht rückgängig gemacht werden."));
    if (!second || alive.expired() || !functionBarShown()) {
        co_return;
    }
    CommandRequest request = CommandRequest::deleteAllBons();
    co_await send(std::move(request));
}

std::vector<FunctionBarItem> BoardScreenActions::functionItems(const BoardData &board,
                                                               std::shared_ptr<BoardSession> session)
{
    BoardActions *actions = context_.actions;
    BoardFunctionActions a;
    // Gives an empty function when the opener or the session is missing. Otherwise the callable
    // shares ownership of the session, which keeps it alive for as long as the item exists.
    const auto opener = [this, session](const BoardOverlayOpener &open, const char *what) -> std::function<void()> {
        if (!open || !session) {
            return {};
        }
        return spawner([this, open, session]() { return open(context_.screen, session); }, what);
    };
    a.menuOrders = opener(context_.openers.menuOrders, "menu orders");
    a.archive = opener(context_.openers.archive, "archive");
    a.articles = opener(context_.openers.articles, "articles");
    a.messaging = opener(context_.openers.messaging, "messaging");
    a.statistics = opener(context_.openers.statistics, "statistics");
    // For actions without a dialog of their own: the spawner guards the lifetime and run() reports
    // the failure. The overlay openers above do not pass through run().
    const auto inRun = [this](std::function<Task<void>()> action, const char *what) {
        return spawner([this, action = std::move(action)]() { return run(action); }, what);
    };
    a.undo = inRun([actions] { return actions->undo(); }, "undo");
    const std::weak_ptr<int> alive = alive_;
    // Written out by hand because spawner() makes callables without arguments, and this one has to
    // hand on the current state.
    a.kitchenStop = [this, alive](bool active) {
        if (!alive.expired()) {
            spawn(toggleKitchenStop(active), QStringLiteral("kitchen stop"));
        }
    };
    a.dalvoStatus = [this, alive, actions](bool value) {
        if (!alive.expired()) {
            spawn(run([actions, value] { return actions->setDalvoStatus(value); }), QStringLiteral("dalvo status"));
        }
    };
    a.dalvoDashboard = inRun([actions] { return actions->openDalvoDashboard(); }, "dalvo dashboard");
    a.collectTables = inRun([actions] { return sendIgnoringResult(*actions, CommandRequest::collectTables()); },
                            "collect tables");
    // Not put through inRun: refresh and the deletion reach run() themselves, and a second wrapper
    // around them would only unlock audio twice.
    a.refresh = spawner([this] { return refresh(); }, "refresh");
    a.viewOptions = spawner([this] { return showViewOptions(); }, "view options");
    a.changeServer = spawner([this] { return changeServer(); }, "change server");
    a.deleteBons = spawner([this] { return deleteAllBons(); }, "delete all bons");
    UiStateNotifier *ui = &context_.scope->uiState();
    // Takes effect immediately in the UI state and holds only the notifier, so it needs no
    // liveness check on this object.
    a.lock = [ui] { ui->setLocked(true); };
    return boardFunctionItems(board, session != nullptr, a);
}

// --- view options, server, exit

Task<void> BoardScreenActions::showViewOptions()
{
    const std::weak_ptr<int> alive = alive_;
    if (!isShown()) {
        co_return;
    }
    // Called while the dialog is still open, so a change of pagination is sent at once as its own
    // task and does not wait for the dialog to close.
    std::function<void(bool)> onPaginate = [this, alive](bool value) {
        if (alive.expired()) {
            return;
        }
        BoardActions *actions = context_.actions;
        spawn(run([actions, value] { return actions->setPaginateBons(value); }), QStringLiteral("paginate bons"));
    };
    const std::optional<bool> filtersHidden =
        co_await viewOptionsDialog(context_.screen, *context_.scope, std::move(onPaginate));
    // The notice follows only when the dialog reports that the filters were hidden. Both no result
    // and false end here.
    if (!filtersHidden || !*filtersHidden || alive.expired() || !isShown()) {
        co_return;
    }
    auto info = context_.dialogs.info;
    co_await info(context_.screen, QStringLiteral("Filter ausgeblendet"),
                  QStringLiteral("Alle Filter wurden aufgehoben. Filter können unter Mehr → Ansicht wieder "
                                 "eingeblendet werden."));
}

Task<void> BoardScreenActions::changeServer()
{
    WindowFrame *frame = context_.screen ? WindowFrame::of(context_.screen) : nullptr;
    if (!frame || !isShown() || !context_.pages.serverPicker) {
        co_return;
    }
    ServerPickerOptions options;
    const AppConfigState &state = context_.scope->appConfig().state();
    // The picker is prefilled only from a configuration that is fully loaded; while loading, after
    // an error or without one it starts with default options.
    if (!state.isLoading() && !state.isError() && state.config()) {
        const ClientConfig &config = *state.config();
        options.initialEndpoint = config.endpoint();
        options.initialWorkstationId = config.workstationId();
        options.initialCloud = config.cloud();
    }
    QWidget *page = context_.pages.serverPicker(options);
    // A factory may decline by returning null, in which case nothing is pushed.
    if (!page) {
        co_return;
    }
    QPointer<Navigator> navigator(&frame->navigator());
    co_await navigator->push(page);
}

Task<void> BoardScreenActions::exit()
{
    // Without a window to act on, or without a confirmation dialog, the request to exit does
    // nothing.
    if (!isShown() || !context_.window || !context_.dialogs.exitConfirmation) {
        co_return;
    }
    auto confirmExit = context_.dialogs.exitConfirmation;
    // This shared copy keeps the window object alive for the dialog, which receives only a
    // reference, even if this object is destroyed while the question is open.
    std::shared_ptr<DesktopWindow> window = context_.window;
    co_await confirmExit(context_.screen, *context_.scope, *window);
}

} // namespace orvento
