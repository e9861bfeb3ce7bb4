/*
 * Sends commands to the server and turns each reply into a result or an exception with a text for
 * the user. send is the common path: it checks the gates, fills in the expected sequence, repeats
 * after timeouts and asks for a resync on a conflict or when no answer comes. completeBon builds
 * on it; with an article filter it first loads a fresh snapshot, adjusts the selections line by
 * line and then completes, passing the sequence from each reply to the next command.
 */
#include "domain/command_service.h"

#include "core/diagnostics/bounded_text.h"
#include "core/diagnostics/client_log.h"
#include "data/api/orvento_api.h"
#include "data/models/snapshot.h"
#include "data/transport/orvento_transport.h"

#include <QUuid>

namespace orvento {

namespace {

const QString updateRequiredText = QStringLiteral("Client-Update erforderlich. Bitte Installation abschließen.");
const QString notLiveText =
    QStringLiteral("Nicht verbunden oder Anzeige wird synchronisiert. Bitte kurz warten.");
const QString noAnswerText = QStringLiteral("Keine Antwort vom Server. Anzeige wird neu geladen.");
const QString conflictText = QStringLiteral("Der Bon hat sich inzwischen geaendert. Anzeige wird aktualisiert.");
const QString refusedText = QStringLiteral("Aktion fehlgeschlagen");
const QString bonMissingText = QStringLiteral("Der Bon ist nicht mehr vorhanden.");
const QString noFilterLinesText = QStringLiteral("Keine offenen Artikel fuer den aktiven Artikelfilter vorhanden.");
const QString selectionFailedText = QStringLiteral("Die Markierung konnte nicht synchronisiert werden.");

QString prefix(const CommandRequest &request) { return QStringLiteral("Command ") + request.commandType() + QStringLiteral(": "); }

// A line the completion under an article filter takes into account.
bool isOpenForFilter(const BonLine &line, bool sideDishesSeparate)
{
    // Side dishes count as lines of their own only when sideDishesSeparate is set; otherwise the
    // completion neither selects nor clears them.
    return line.status() == LineStatus::offen && line.isVisible() && !line.isCourseHeader() && !line.isInfoLine() &&
           !line.isCombo() && (sideDishesSeparate || !line.isSideDish());
}

} // namespace

CommandService::CommandService(OrventoApi &api, Settings settings) : api_(&api), settings_(std::move(settings)) {}

CommandService::~CommandService() = default;

QString CommandService::newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Call after a co_await and before touching a member: the service may have gone while the
// coroutine was suspended. Only the caller's weak handle is read here, no member.
void CommandService::ensureAlive(const std::weak_ptr<Life> &life)
{
    if (life.expired()) {
        throw StateError(QStringLiteral("Vorgang abgebrochen"));
    }
}

void CommandService::ensureCanSend() const
{
    if (updateRequired_) {
        throw CommandException(updateRequiredText);
    }
    // An unset gate lets commands pass.
    if (settings_.liveGate && !settings_.liveGate()) {
        throw CommandException(notLiveText);
    }
}

Task<CommandResult> CommandService::send(CommandRequest request)
{
    ensureCanSend();
    // A sequence set by the caller is kept, which completeBon relies on for its chain of commands.
    if (request.isSynchronized() && !request.expectedSequence() && settings_.currentCursor) {
        if (const auto cursor = settings_.currentCursor()) {
            request = request.withExpectedSequence(cursor->sequence());
        }
    }
    // One id for the whole loop: a repeat after a timeout must be recognisable as the same
    // command, so that the server can replay its first answer.
    const QString requestId = newRequestId();
    const std::weak_ptr<Life> life = life_;
    auto &log = ClientLog::instance();

    int timeouts = 0;
    std::optional<CommandResult> reply;
    while (!reply) {
        std::optional<QString> timeoutMessage;
        try {
            auto sending = api_->sendCommand(request, requestId);
            reply = co_await std::move(sending);
        } catch (const TimeoutError &error) {
            timeoutMessage = error.message();
        } catch (const ApiException &error) {
            throw CommandException(error.message(), error.code());
        }
        ensureAlive(life);
        if (timeoutMessage) {
            ++timeouts;
            log.warn(prefix(request) + *timeoutMessage + QStringLiteral(" (Versuch %1)").arg(timeouts));
            // The limit counts retries, not attempts: with a limit of 2, the first two timeouts
            // lead to another try and the third gives up.
            if (timeouts > settings_.maxTimeoutRetries) {
                if (settings_.onResync) {
                    settings_.onResync(QStringLiteral("Zeitueberschreitung bei ") + request.commandType());
                }
                throw CommandException(noAnswerText);
            }
        }
    }

    const CommandResult &result = *reply;
    if (result.idempotencyReplayed()) {
        log.info(prefix(request) + QStringLiteral("Antwort aus Idempotenz-Cache"));
    }
    // Tested before success, so that a conflict always ends in an exception, whatever succeededFor
    // would say.
    if (result.isSequenceConflict()) {
        if (settings_.onResync) {
            settings_.onResync(QStringLiteral("sequence_conflict"));
        }
        throw CommandException(conflictText, result.errorCode(), result, true);
    }
    // A reply can count for this workstation while success() is false. It is then logged and
    // returned, so callers that need full success must test success() themselves.
    if (result.succeededFor(settings_.workstationId)) {
        if (!result.success()) {
            log.warn(prefix(request) + QStringLiteral("Synchronisationsziel fehlgeschlagen (") +
                     result.errorCode().value_or(QString()) + QStringLiteral(")"));
        }
        co_return result;
    }
    // The server's text reaches the screen: bounded and without control
    // characters.
    QString text = refusedText;
    if (result.message() && !result.message()->isEmpty()) {
        text = boundedServerText(*result.message());
    } else if (result.errorCode() && !result.errorCode()->isEmpty()) {
        text = boundedServerText(*result.errorCode());
    }
    log.warn(prefix(request) + text);
    throw CommandException(text, result.errorCode(), result);
}

Task<CommandResult> CommandService::completeBon(QString bonId, std::optional<ArticleKey> articleFilter,
                                                std::optional<QString> printMode, bool printOnly,
                                                std::optional<bool> suppressPrint)
{
    const CommandRequest complete = CommandRequest::completeBon(bonId, std::move(printMode), printOnly, suppressPrint);
    // Checked before the snapshot is loaded; send checks again for each command, so the chain can
    // still stop halfway.
    ensureCanSend();
    if (!articleFilter) {
        auto sending = send(complete);
        co_return co_await std::move(sending);
    }

    const std::weak_ptr<Life> life = life_;
    // Only read: the bon store is not touched by it.
    auto loading = api_->getSnapshot();
    const Snapshot snapshot = co_await std::move(loading);
    ensureAlive(life);

    const Bon *bon = nullptr;
    for (const auto &candidate : snapshot.bons()) {
        if (candidate.id() == bonId) {
            bon = &candidate;
            break;
        }
    }
    if (!bon) {
        throw CommandException(bonMissingText);
    }
    const bool sideDishesSeparate = snapshot.sideDishesSeparate();
    const auto filterIds = Projections::articleFilterLineIds(*bon, *articleFilter, sideDishesSeparate);

    std::vector<BonLine> open;
    for (const auto &line : bon->lines()) {
        if (isOpenForFilter(line, sideDishesSeparate)) {
            open.push_back(line);
        }
    }
    bool anyFilterLine = false;
    bool alreadySelected = false;
    bool othersOpen = false;
    for (const auto &line : open) {
        if (filterIds.contains(line.id())) {
            anyFilterLine = true;
            alreadySelected = alreadySelected || line.selectedQuantity() != 0;
        } else {
            othersOpen = true;
        }
    }
    if (!anyFilterLine) {
        throw CommandException(noFilterLinesText);
    }

    std::int64_t sequence = snapshot.sequence();
    for (const auto &line : open) {
        double wanted = 0;
        if (filterIds.contains(line.id())) {
            // Say line A with quantity 2 is in the filter, line B is open outside it, and no
            // filter line is selected: A is set to 2. If A already has 1 selected, that 1 is kept.
            // With no open line outside, filter lines stay as they are. Lines outside the filter
            // go to 0.
            wanted = othersOpen && !alreadySelected ? line.quantity() : line.selectedQuantity();
        }
        if (wanted == line.selectedQuantity()) {
            continue;
        }
        auto selecting =
            send(CommandRequest::setLineSelection(bonId, line.id(), wanted).withExpectedSequence(sequence));
        const CommandResult result = co_await std::move(selecting);
        ensureAlive(life);
        // send can return a reply whose success() is false; stopping here keeps the bon from being
        // completed on a selection that did not go through.
        if (!result.success()) {
            const QString text =
                result.message() && !result.message()->isEmpty() ? boundedServerText(*result.message()) : selectionFailedText;
            throw CommandException(text, std::nullopt, result);
        }
        // The next command expects the sequence this reply reports, not the snapshot's number,
        // which a selection may have left behind.
        sequence = result.sequence();
    }
    auto sending = send(complete.withExpectedSequence(sequence));
    co_return co_await std::move(sending);
}

} // namespace orvento
