/*
 * Turns actions on the board into commands for the server and, for quantity selections, into an
 * immediate change of the local store. Actions that need a session take it from the scope once, at
 * their start, and hold it across their awaits. Plain commands run through send(); the two
 * selection actions change the store, publish the board, then send, and on a CommandException have
 * a resync replace their guess. The helpers at the top work out which lines to flash and which
 * lines a collapsed course hides.
 */
#include "presentation/state/board_actions.h"

#include "domain/command_service.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_session.h"
#include "presentation/state/ui_state.h"

#include <map>

namespace orvento {
namespace {

// The lines whose selected quantity differs between two boards of one
// store, as (bon id, line id). A bon the store did not replace is the same
// shared record on both boards and is passed over.
std::vector<FlashKey> changedSelections(const BoardBons &before, const BoardBons &after)
{
    // The result follows the order of the new board; lines that exist only on the old board are
    // not reported.
    std::vector<FlashKey> changed;
    QHash<QString, const Bon *> beforeById;
    // Equal size is only a hint that positions still match. If one of five bons left and another
    // arrived, both sizes are 5, so previousOf also compares the ids before it trusts a position.
    const bool sameOrder = before.size() == after.size();
    auto previousOf = [&](std::size_t i, const Bon &bon) -> const Bon * {
        if (sameOrder && before[i].id() == bon.id()) {
            return &before[i];
        }
        // The hash is built at the first position that does not match, so boards in unchanged
        // order never pay for it. Its pointers lead into before and are valid only while that
        // board lives.
        if (beforeById.isEmpty()) {
            for (const Bon &b : before) {
                beforeById.insert(b.id(), &b);
            }
        }
        return beforeById.value(bon.id(), nullptr);
    };
    for (std::size_t i = 0; i < after.size(); ++i) {
        // With three bons on both boards and only the second replaced, the first and third are the
        // same records and their lines are not compared.
        if (sameOrder && &before.record(i) == &after.record(i)) {
            continue;
        }
        const Bon &bon = after[i];
        const Bon *previous = previousOf(i, bon);
        QHash<QString, double> selected;
        if (previous) {
            for (const auto &line : previous->lines()) {
                selected.insert(line.id(), line.selectedQuantity());
            }
        }
        for (const auto &line : bon.lines()) {
            const auto it = selected.constFind(line.id());
            // A line without a counterpart counts as changed whatever its quantity, so a bon that
            // is new on the board contributes all its lines.
            if (it == selected.cend() || *it != line.selectedQuantity()) {
                changed.emplace_back(bon.id(), line.id());
            }
        }
    }
    return changed;
}

// The course header that a line belongs to, by the rule of the cumulative
// list: its CourseHeaderLineId when set, else the header of the same course
// (above 0) in the same bon.
bool isUnderCollapsedCourse(const Bon &bon, const BonLine &line, const QSet<QString> &collapsed)
{
    for (const auto &header : bon.lines()) {
        if (!header.isCourseHeader() || !collapsed.contains(header.id())) {
            continue;
        }
        // A set header id decides alone: a line of course 2 that names header A is not hidden by a
        // collapsed header B of course 2. A line with neither a header id nor a course above 0
        // belongs to no header.
        const auto &headerId = line.courseHeaderLineId();
        if (headerId && !headerId->isEmpty()) {
            if (header.id() == *headerId) {
                return true;
            }
        } else if (line.course() > 0 && header.course() == line.course()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns a shared pointer by value, so an action keeps its session alive while it is suspended,
// even if the scope moves on to another one.
std::shared_ptr<BoardSession> BoardActions::session() const { return scope_.session().get(); }

// The request is taken by value because the coroutine may still need it after the caller's own
// object is gone.
Task<std::optional<CommandResult>> BoardActions::send(CommandRequest request, bool refreshAfter)
{
    auto s = session();
    if (!s) {
        co_return std::nullopt;
    }
    CommandResult result = co_await s->commands().send(std::move(request));
    // An exception from the command leaves before this point, so a failed send is not followed by
    // a refresh.
    if (refreshAfter) {
        co_await s->coordinator().refresh();
    }
    co_return result;
}

Task<void> BoardActions::sendThenResync(CommandRequest request) { co_await send(std::move(request), true); }

Task<void> BoardActions::setLineSelection(QString bonId, QString lineId, double quantity)
{
    auto s = session();
    if (!s) {
        co_return;
    }
    // Must come before the store is touched: if it throws, the action ends here with no optimistic
    // change to take back.
    s->commands().ensureCanSend();
    s->store().applyLocalSelection(bonId, lineId, quantity);
    s->coordinator().publishLocalChange();
    // The exception is kept and handled below because C++ does not allow co_await inside a catch
    // handler.
    std::exception_ptr failure;
    try {
        co_await s->commands().send(CommandRequest::setLineSelection(bonId, lineId, quantity));
    } catch (const CommandException &) {
        failure = std::current_exception();
    }
    if (failure) {
        // The server's state replaces the optimistic change.
        co_await s->coordinator().resync(true);
        // Rethrown only after the resync has finished, so the caller hears of the failure when the
        // store no longer depends on the guess.
        std::rethrow_exception(failure);
    }
}

Task<void> BoardActions::adjustArticleSelection(bool groupByCourse, ArticleKey key, QString mode,
                                                std::optional<double> quantity)
{
    auto s = session();
    if (!s) {
        co_return;
    }
    s->commands().ensureCanSend();
    // This copy is the state before the local change. It serves to build the restriction and later
    // as the old side of the flash comparison, so it must be taken before the store is altered.
    const BoardData data = s->store().data();
    const Presentation &presentation = data.presentation();
    const UiState ui = scope_.uiState().state();

    // The article filter is dropped because the key already names the article; the other filters
    // stay in force. On the kitchen pass the view's filters do not count at all.
    FilterState filter = presentation.isKitchenPass()
                             ? FilterState::empty()
                             : ui.filters().copyWith(FilterState::Changes{.clearArticle = true});
    const bool onlyExpanded = presentation.artikelKumuliertNurGangExpanded();
    // None means no restriction, while an empty list means that no line qualifies. The two must
    // not be merged, or a filter without hits would select on every bon.
    std::optional<QStringList> restriction;
    if (onlyExpanded || filter.hasBonFilter()) {
        QStringList ids;
        for (const auto &bon : data.bons()) {
            if (!Projections::matchesFilter(bon, filter, presentation)) {
                continue;
            }
            for (const auto &line : bon.lines()) {
                if (onlyExpanded && isUnderCollapsedCourse(bon, line, ui.collapsedCourseHeaders())) {
                    continue;
                }
                ids.append(line.id());
            }
        }
        restriction = ids;
    }

    // A set for the lookups in match, which runs per line; the command itself carries the list.
    const QSet<QString> restrictionSet =
        restriction ? QSet<QString>(restriction->begin(), restriction->end()) : QSet<QString>();
    // Only open lines that are neither combo nor course header can match. A key without a course
    // matches the article in all courses; a key with course 2 leaves the same article in course 3
    // alone.
    auto match = [&](const BonLine &line) {
        return (!restriction || restrictionSet.contains(line.id())) && line.status() == LineStatus::offen &&
               !line.isCombo() && !line.isCourseHeader() && line.articleNumber() == key.articleNumber() &&
               line.isSideDish() == key.isSideDish() && line.displayDescription() == key.description() &&
               (!key.course() || *key.course() == line.course());
    };
    s->store().applyLocalArticleSelection(match, mode, quantity);

    // Compares the copy from before the change with the store as it is now, so only lines whose
    // quantity really moved flash.
    const std::vector<FlashKey> changed = changedSelections(data.bons(), s->store().data().bons());
    scope_.flashes().pulse(changed);
    s->coordinator().publishLocalChange();

    std::exception_ptr failure;
    try {
        co_await s->commands().send(CommandRequest::adjustArticleSelection(
            key.description(), key.articleNumber(), key.course(), groupByCourse, key.isSideDish(), quantity,
            restriction, mode));
    } catch (const CommandException &) {
        failure = std::current_exception();
    }
    // As in setLineSelection, the resync comes first and the caller gets the original failure
    // afterwards.
    if (failure) {
        co_await s->coordinator().resync(true);
        std::rethrow_exception(failure);
    }
}

Task<void> BoardActions::completeBon(QString bonId, std::optional<bool> suppressPrint, std::optional<QString> printMode,
                                     bool printOnly)
{
    auto s = session();
    if (!s) {
        co_return;
    }
    // Read once before the send: the same value goes into the command and decides on the resync,
    // even if the filter changes meanwhile.
    std::optional<ArticleKey> article;
    if (s->store().data().presentation().articleFilterExact()) {
        article = scope_.uiState().state().filters().article();
    }
    std::exception_ptr failure;
    try {
        // Every exception is caught here, not just CommandException, so that the resync below runs
        // after any outcome.
        co_await s->commands().completeBon(bonId, article, printMode, printOnly, suppressPrint);
    } catch (...) {
        failure = std::current_exception();
    }
    // With an article sent along, the board is loaded anew on success and on failure alike;
    // without one, nothing more is fetched.
    if (article) {
        co_await s->coordinator().resync(true);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Task<void> BoardActions::completeLine(QString bonId, QString lineId)
{
    co_await send(CommandRequest::completeLine(bonId, lineId));
}

Task<void> BoardActions::hideLine(QString bonId, QString lineId) { co_await send(CommandRequest::hideLine(bonId, lineId)); }

Task<void> BoardActions::setLinePreparation(QString bonId, QString lineId, bool value)
{
    co_await send(CommandRequest::setLinePreparation(bonId, lineId, value));
}

Task<void> BoardActions::acknowledgeHighlight(QString bonId)
{
    scope_.uiState().acknowledgeHighlight(bonId);
    co_await send(CommandRequest::acknowledgeBonHighlight(bonId));
}

Task<void> BoardActions::undo() { co_await send(CommandRequest::undo()); }

Task<void> BoardActions::setPaginateBons(bool value) { co_await sendThenResync(CommandRequest::setPaginateBons(value)); }

Task<void> BoardActions::setKitchenStop(bool value) { co_await sendThenResync(CommandRequest::setKitchenStop(value)); }

Task<void> BoardActions::setDalvoStatus(bool value) { co_await sendThenResync(CommandRequest::setDalvoStatus(value)); }

Task<void> BoardActions::toggleColorScheme()
{
    // The new value is the opposite of the published board's: a dark board sends false. Without a
    // session the empty board is read and send() then does nothing.
    const bool dark = scope_.board().get().presentation().isDarkMode();
    co_await sendThenResync(CommandRequest::setColorScheme(!dark));
}

Task<void> BoardActions::refresh()
{
    auto s = session();
    if (!s) {
        co_return;
    }
    co_await s->coordinator().refresh();
}

Task<void> BoardActions::openDalvoDashboard()
{
    // A returned text means the launch failed; none means it worked. Without an injected ProcessIo
    // the system's is used.
    const std::optional<QString> problem =
        co_await launchDalvoDashboard(processes_ ? *processes_ : ProcessIo::system());
    if (problem) {
        throw CommandException(*problem);
    }
}

std::optional<bool> BoardActions::unlockAudio()
{
    auto s = session();
    if (!s) {
        return std::nullopt;
    }
    return s->sound().unlock();
}

} // namespace orvento
