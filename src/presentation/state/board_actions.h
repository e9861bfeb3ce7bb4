#pragma once

#include "core/async/task.h"
#include "core/platform/process_launcher_io.h"
#include "data/models/command.h"
#include "domain/projections.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvento {

class AppScope;
class BoardSession;

// The one facade through which the board screen, the function bar and the
// side panel act on the board. It keeps no state: every action reads the
// current session, view state and board from the scope when it runs, and
// finishes against the objects it started with. Without a session an action
// does nothing (send yields none), except where noted.
class BoardActions {
public:
    explicit BoardActions(AppScope &scope, ProcessIo *processes = nullptr) : scope_(scope), processes_(processes) {}

    // Sends through the command service; with refreshAfter a full resync
    // follows a successful send.
    Task<std::optional<CommandResult>> send(CommandRequest request, bool refreshAfter = false);
    // Optimistic: the store shows the new selection at once; a command
    // failure is answered by a full resync before it is passed on.
    Task<void> setLineSelection(QString bonId, QString lineId, double quantity);
    Task<void> adjustArticleSelection(bool groupByCourse, ArticleKey key, QString mode, std::optional<double> quantity);
    Task<void> completeBon(QString bonId, std::optional<bool> suppressPrint, std::optional<QString> printMode = std::nullopt,
                           bool printOnly = false);
    Task<void> completeLine(QString bonId, QString lineId);
    Task<void> hideLine(QString bonId, QString lineId);
    Task<void> setLinePreparation(QString bonId, QString lineId, bool value);
    // The local mark is set first, also without a session.
    Task<void> acknowledgeHighlight(QString bonId);
    Task<void> undo();
    Task<void> setPaginateBons(bool value);
    Task<void> setKitchenStop(bool value);
    Task<void> setDalvoStatus(bool value);
    Task<void> toggleColorScheme();
    Task<void> refresh();
    // Works without a session; the launcher's text becomes a CommandException.
    Task<void> openDalvoDashboard();
    // True, or none without a session.
    std::optional<bool> unlockAudio();

private:
    std::shared_ptr<BoardSession> session() const;
    Task<void> sendThenResync(CommandRequest request);

    AppScope &scope_;
    ProcessIo *processes_;
};

} // namespace orvento
