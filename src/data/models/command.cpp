/*
 * Builds the commands sent to the server, writes them as JSON and reads the server's answer. The
 * factories start from small helpers that set the command type and the common ids, add their own
 * fields and move the Data into an immutable request. toJson then writes the optional fields that
 * are set, so what a factory leaves unset is absent from the body. A sequence is added through
 * withExpectedSequence, which gives a copy; isSynchronizedType tells which types take one. In the
 * answer, a failed command can still have succeeded for single workstations, which succeededFor
 * looks up among the targets.
 */
#include "data/models/command.h"

#include "data/models/record_fields.h"

#include <array>

namespace orvento {
namespace {

// Base of all the factories. Fields not touched afterwards keep their defaults: the optionals stay
// empty and leave no key in the body, while printOnly and groupByCourse are sent as false. The
// type must be plain ASCII, as the bytes are read as Latin-1.
CommandRequest::Data ofType(const char *type)
{
    CommandRequest::Data d;
    d.commandType = QString::fromLatin1(type);
    return d;
}

// The id is set even when the text is empty, and toJson then sends an empty BonId; a caller
// without a bon should not come through here.
CommandRequest::Data onBon(const char *type, const QString &bonId)
{
    CommandRequest::Data d = ofType(type);
    d.bonId = bonId;
    return d;
}

// Builds on onBon, so a line is always addressed together with its bon: onLine("line.hide", "b1",
// "l7") sets the type, bonId "b1" and lineId "l7".
CommandRequest::Data onLine(const char *type, const QString &bonId, const QString &lineId)
{
    CommandRequest::Data d = onBon(type, bonId);
    d.lineId = lineId;
    return d;
}

// A false is stored as a set value, not as a missing one, so switching something off does reach
// the body as "Value": false.
CommandRequest::Data withValue(const char *type, bool value)
{
    CommandRequest::Data d = ofType(type);
    d.value = value;
    return d;
}

// QString holds UTF-16; toStdString encodes it as UTF-8, the encoding of JSON text, so umlauts in
// descriptions and messages survive.
std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

// --- factories -------------------------------------------------------------------

CommandRequest CommandRequest::setLineSelection(const QString &bonId, const QString &lineId, double quantity)
{
    // A quantity of 0 is set like any other and sent as 0.0, so it differs from a command without
    // a quantity.
    Data d = onLine("line.selection.set", bonId, lineId);
    d.quantity = quantity;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::hideLine(const QString &bonId, const QString &lineId)
{
    return CommandRequest(onLine("line.hide", bonId, lineId));
}

CommandRequest CommandRequest::completeLine(const QString &bonId, const QString &lineId)
{
    return CommandRequest(onLine("line.complete", bonId, lineId));
}

CommandRequest CommandRequest::setLinePreparation(const QString &bonId, const QString &lineId, bool value)
{
    Data d = onLine("line.preparation.set", bonId, lineId);
    d.value = value;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setBonSelection(const QString &bonId, bool value)
{
    Data d = onBon("bon.selection.set", bonId);
    d.value = value;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::acknowledgeBonHighlight(const QString &bonId)
{
    return CommandRequest(onBon("bon.highlight.acknowledge", bonId));
}

CommandRequest CommandRequest::setDeliveryTime(const QString &bonId, bool immediately, std::optional<DateTime> time)
{
    // Both arguments are stored as given, and the choice between them is made in toJson, where
    // immediately wins. With false and no time the body has no DateTimeValue.
    Data d = onBon("bon.delivery-time.set", bonId);
    d.immediately = immediately;
    d.dateTimeValue = time;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setPickupTime(const QString &bonId, bool immediately, std::optional<DateTime> time)
{
    // Same handling as setDeliveryTime under another type; a change to how the time is passed
    // belongs in both.
    Data d = onBon("bon.pickup-time.set", bonId);
    d.immediately = immediately;
    d.dateTimeValue = time;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setBonDeferred(const QString &bonId, bool value)
{
    Data d = onBon("bon.deferred.set", bonId);
    d.value = value;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setBonVip(const QString &bonId, bool value)
{
    Data d = onBon("bon.vip.set", bonId);
    d.value = value;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::completeBon(const QString &bonId, std::optional<QString> printMode, bool printOnly,
                                           std::optional<bool> suppressPrint)
{
    // printOnly is a plain bool and is always in the body. The other two are sent only when set,
    // so suppressPrint false ("SuppressPrint": false) and no choice (no key) are different
    // messages.
    Data d = onBon("bon.complete", bonId);
    d.printMode = std::move(printMode);
    d.printOnly = printOnly;
    d.suppressPrint = suppressPrint;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::restoreBon(const QString &bonId) { return CommandRequest(onBon("bon.restore", bonId)); }

CommandRequest CommandRequest::sendMessage(const QString &text, std::vector<std::int64_t> operatorNumbers)
{
    Data d = ofType("message.send");
    d.text = text;
    // An empty list is accepted here, but toJson then leaves OperatorNumbers out rather than
    // sending an empty array.
    d.operatorNumbers = std::move(operatorNumbers);
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setArticleRemainingQuantity(std::int64_t articleNumber, bool value,
                                                           std::int64_t quantity)
{
    Data d = withValue("article.remaining-quantity.set", value);
    d.articleNumber = articleNumber;
    // The quantity field is shared with the line and selection commands and so is a double: 5 goes
    // out as 5.0. Whole numbers convert exactly up to 2^53. The quantity is sent whatever value
    // says.
    d.quantity = static_cast<double>(quantity);
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setArticleDailyLock(std::int64_t articleNumber, bool value)
{
    Data d = withValue("article.daily-lock.set", value);
    d.articleNumber = articleNumber;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::completeSelectedArticles() { return CommandRequest(ofType("article.selected.complete")); }

CommandRequest CommandRequest::adjustArticleSelection(const QString &articleDescription, std::int64_t articleNumber,
                                                      std::optional<std::int64_t> course, bool groupByCourse,
                                                      bool isSideDish, std::optional<double> quantity,
                                                      std::optional<QStringList> selectionLineIds,
                                                      const QString &selectionMode)
{
    Data d = ofType("article.selection.adjust");
    d.articleDescription = articleDescription;
    d.articleNumber = articleNumber;
    // Drops a course the caller passed when the selection isn't per course: course 2 with
    // groupByCourse false leaves no Course key, with true it sends 2. Without this the body could
    // name a course while saying that courses don't matter.
    d.course = groupByCourse ? course : std::nullopt;
    d.groupByCourse = groupByCourse;
    d.isSideDish = isSideDish;
    d.quantity = quantity;
    // None and an empty list stay different: none leaves the key out, an empty list is sent as [].
    d.selectionLineIds = std::move(selectionLineIds);
    d.selectionMode = selectionMode;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setLeftColumnWidth(std::int64_t leftColumnWidth)
{
    Data d = ofType("presentation.left-column-width.set");
    d.leftColumnWidth = leftColumnWidth;
    return CommandRequest(std::move(d));
}

CommandRequest CommandRequest::setPaginateBons(bool value)
{
    return CommandRequest(withValue("presentation.paginate-bons.set", value));
}

CommandRequest CommandRequest::setColorScheme(bool value)
{
    return CommandRequest(withValue("presentation.color-scheme.set", value));
}

CommandRequest CommandRequest::setKitchenStop(bool value) { return CommandRequest(withValue("kitchen-stop.set", value)); }

CommandRequest CommandRequest::setDalvoStatus(bool value) { return CommandRequest(withValue("dalvo.status.set", value)); }

const CommandRequest &CommandRequest::deleteAllBons()
{
    // Built on the first call and shared from then on, which works because the command has no
    // fields that vary. The returned reference stays valid after the call, and adding a sequence
    // makes a copy, so the shared request isn't altered.
    static const CommandRequest request(ofType("bons.delete-all"));
    return request;
}

const CommandRequest &CommandRequest::collectTables()
{
    static const CommandRequest request(ofType("bons.collect-tables"));
    return request;
}

const CommandRequest &CommandRequest::undo()
{
    static const CommandRequest request(ofType("interaction.undo"));
    return request;
}

// --- behaviour -------------------------------------------------------------------

bool CommandRequest::isSynchronizedType(const QString &commandType)
{
    // The size has to follow the list. One entry too many doesn't compile, but one too few leaves
    // an empty entry at the end, which would match an empty command type. The texts must equal
    // those passed by the factories, as nothing else links the two places.
    static const std::array<QLatin1String, 15> types = {
        QLatin1String("line.complete"),
        QLatin1String("line.hide"),
        QLatin1String("line.selection.set"),
        QLatin1String("line.preparation.set"),
        QLatin1String("article.selection.adjust"),
        QLatin1String("article.selected.complete"),
        QLatin1String("bon.complete"),
        QLatin1String("bon.selection.set"),
        QLatin1String("bon.vip.set"),
        QLatin1String("bon.pickup-time.set"),
        QLatin1String("bon.delivery-time.set"),
        QLatin1String("bons.collect-tables"),
        QLatin1String("bons.delete-all"),
        QLatin1String("interaction.undo"),
        QLatin1String("bon.restore"),
    };
    // An exact, case-sensitive comparison: "line.hide" is found, "Line.Hide" is not. A type
    // missing from the list gives false without any error.
    for (const auto &type : types) {
        if (commandType == type) {
            return true;
        }
    }
    return false;
}

CommandRequest CommandRequest::withExpectedSequence(std::int64_t sequence) const
{
    // Works on a copy, so the request it is called on, possibly one of the shared ones, stays as
    // it was. An earlier sequence is replaced, and the type is not checked: asking isSynchronized
    // first is up to the caller.
    Data d = d_;
    d.expectedSequence = sequence;
    return CommandRequest(std::move(d));
}

Json CommandRequest::toJson() const
{
    Json j = Json::object();
    // These three keys are in every body because their fields aren't optional; the keys below
    // depend on a field being set.
    j["CommandType"] = utf8(d_.commandType);
    j["PrintOnly"] = d_.printOnly;
    j["GroupByCourse"] = d_.groupByCourse;
    if (d_.bonId) {
        j["BonId"] = utf8(*d_.bonId);
    }
    // Tests whether there is a list, not whether it has entries, so an empty one still gives an
    // empty array.
    if (d_.selectionLineIds) {
        Json ids = Json::array();
        for (const auto &id : *d_.selectionLineIds) {
            ids.push_back(utf8(id));
        }
        j["SelectionLineIds"] = std::move(ids);
    }
    if (d_.lineId) {
        j["LineId"] = utf8(*d_.lineId);
    }
    if (d_.quantity) {
        // A double always: the writer gives 5.0, never 5.
        j["Quantity"] = static_cast<double>(*d_.quantity);
    }
    // Asks whether a value is set, not whether it is true. A set false enters the branch and is
    // sent; testing the bool itself would lose every command that switches something off.
    if (d_.value) {
        j["Value"] = *d_.value;
    }
    // The flag is tested first, so a time stored beside it is ignored. The minimum value is a
    // fixed marker and is written without toLocal, as a shift by the time zone would change it.
    // Both branches fill the same key.
    if (d_.immediately) {
        j["DateTimeValue"] = utf8(formatWallClock(kassenMinValue()));
    } else if (d_.dateTimeValue) {
        // The server reads a local wall-clock time; a time held in UTC is
        // turned into the local one first.
        j["DateTimeValue"] = utf8(formatWallClock(d_.dateTimeValue->toLocal()));
    }
    if (d_.suppressPrint) {
        j["SuppressPrint"] = *d_.suppressPrint;
    }
    if (d_.printMode) {
        j["PrintMode"] = utf8(*d_.printMode);
    }
    if (d_.articleNumber) {
        j["ArticleNumber"] = *d_.articleNumber;
    }
    if (d_.articleDescription) {
        j["ArticleDescription"] = utf8(*d_.articleDescription);
    }
    if (d_.isSideDish) {
        j["IsSideDish"] = *d_.isSideDish;
    }
    if (d_.course) {
        j["Course"] = *d_.course;
    }
    if (d_.selectionMode) {
        j["SelectionMode"] = utf8(*d_.selectionMode);
    }
    if (d_.expectedSequence) {
        j["ExpectedSequence"] = *d_.expectedSequence;
    }
    if (d_.text) {
        j["Text"] = utf8(*d_.text);
    }
    if (d_.leftColumnWidth) {
        j["LeftColumnWidth"] = *d_.leftColumnWidth;
    }
    // Unlike the selection ids, this list isn't optional, so "none given" and "empty" are the same
    // here and neither gets a key.
    if (!d_.operatorNumbers.empty()) {
        j["OperatorNumbers"] = d_.operatorNumbers;
    }
    return j;
}

// --- results ---------------------------------------------------------------------

CommandTargetResult CommandTargetResult::fromJson(const JsonReader &json)
{
    Data d;
    d.workstationId = json.integer("WorkstationId");
    d.success = json.boolean("Success");
    return CommandTargetResult(d);
}

CommandResult CommandResult::fromJson(const JsonReader &json, bool idempotencyReplayed)
{
    Data d;
    d.success = json.boolean("Success");
    d.errorCode = record::optText(json, "ErrorCode");
    d.message = record::optText(json, "Message");
    d.sequence = json.integer("Sequence");
    // The order of the answer is kept, and succeededFor relies on it: with two entries for one
    // workstation the first one decides.
    for (const auto &item : json.maps("Targets")) {
        d.targets.push_back(CommandTargetResult::fromJson(item));
    }
    // Comes from the caller because it describes how the reply was delivered; it is not read from
    // the body.
    d.idempotencyReplayed = idempotencyReplayed;
    return CommandResult(std::move(d));
}

bool CommandResult::succeededFor(std::int64_t workstationId) const
{
    // Overall success settles it before the targets are read, so even a workstation that isn't
    // listed gets true. After a failure with targets 3 (true) and 4 (false), workstation 3 gives
    // true, 4 gives false and 7, which isn't listed, gives false.
    if (d_.success) {
        return true;
    }
    for (const auto &target : d_.targets) {
        if (target.workstationId() == workstationId) {
            return target.success();
        }
    }
    return false;
}

// A missing error code compares unequal to the text, so no separate check is needed. The success
// flag isn't consulted.
bool CommandResult::isSequenceConflict() const { return d_.errorCode == QStringLiteral("sequence_conflict"); }

} // namespace orvento
