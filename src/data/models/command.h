#pragma once

#include "core/time/date_time.h"
#include "data/models/json_reader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvento {

// One command for the server: a dotted type and the few fields it needs.
// Immutable; built by the factories below.
class CommandRequest {
public:
    struct Data {
        QString commandType;
        std::optional<QString> bonId;
        std::optional<QString> lineId;
        std::optional<double> quantity;
        std::optional<bool> value;
        std::optional<DateTime> dateTimeValue;
        bool immediately = false;
        std::optional<bool> suppressPrint;
        std::optional<QString> printMode;
        bool printOnly = false;
        std::optional<std::int64_t> articleNumber;
        std::optional<QString> articleDescription;
        std::optional<bool> isSideDish;
        std::optional<std::int64_t> course;
        bool groupByCourse = false;
        std::optional<QString> selectionMode;
        std::optional<QStringList> selectionLineIds;
        std::optional<std::int64_t> expectedSequence;
        std::optional<QString> text;
        std::optional<std::int64_t> leftColumnWidth;
        std::vector<std::int64_t> operatorNumbers;

        bool operator==(const Data &) const = default;
    };

    explicit CommandRequest(Data data) : d_(std::move(data)) {}

    // --- factories ---
    static CommandRequest setLineSelection(const QString &bonId, const QString &lineId, double quantity);
    static CommandRequest hideLine(const QString &bonId, const QString &lineId);
    static CommandRequest completeLine(const QString &bonId, const QString &lineId);
    static CommandRequest setLinePreparation(const QString &bonId, const QString &lineId, bool value);
    static CommandRequest setBonSelection(const QString &bonId, bool value);
    static CommandRequest acknowledgeBonHighlight(const QString &bonId);
    // immediately: "as soon as possible", sent as the minimum time whatever
    // time is given; neither gives no time at all, which clears it.
    static CommandRequest setDeliveryTime(const QString &bonId, bool immediately, std::optional<DateTime> time);
    static CommandRequest setPickupTime(const QString &bonId, bool immediately, std::optional<DateTime> time);
    static CommandRequest setBonDeferred(const QString &bonId, bool value);
    static CommandRequest setBonVip(const QString &bonId, bool value);
    // suppressPrint: the print choice, or none when nobody made one (the
    // key is then left out).
    static CommandRequest completeBon(const QString &bonId, std::optional<QString> printMode, bool printOnly,
                                      std::optional<bool> suppressPrint);
    static CommandRequest restoreBon(const QString &bonId);
    static CommandRequest sendMessage(const QString &text, std::vector<std::int64_t> operatorNumbers);
    static CommandRequest setArticleRemainingQuantity(std::int64_t articleNumber, bool value, std::int64_t quantity);
    static CommandRequest setArticleDailyLock(std::int64_t articleNumber, bool value);
    static CommandRequest completeSelectedArticles();
    // The course is kept only when the selection is per course.
    static CommandRequest adjustArticleSelection(const QString &articleDescription, std::int64_t articleNumber,
                                                 std::optional<std::int64_t> course, bool groupByCourse,
                                                 bool isSideDish, std::optional<double> quantity,
                                                 std::optional<QStringList> selectionLineIds,
                                                 const QString &selectionMode);
    static CommandRequest setLeftColumnWidth(std::int64_t leftColumnWidth);
    static CommandRequest setPaginateBons(bool value);
    static CommandRequest setColorScheme(bool value);
    static CommandRequest setKitchenStop(bool value);
    static CommandRequest setDalvoStatus(bool value);

    // The commands without fields: "bons.delete-all", "bons.collect-tables",
    // "interaction.undo".
    static const CommandRequest &deleteAllBons();
    static const CommandRequest &collectTables();
    static const CommandRequest &undo();

    const Data &data() const { return d_; }
    const QString &commandType() const { return d_.commandType; }
    const std::optional<QString> &bonId() const { return d_.bonId; }
    const std::optional<QString> &lineId() const { return d_.lineId; }
    const std::optional<double> &quantity() const { return d_.quantity; }
    const std::optional<bool> &value() const { return d_.value; }
    const std::optional<DateTime> &dateTimeValue() const { return d_.dateTimeValue; }
    bool immediately() const { return d_.immediately; }
    const std::optional<bool> &suppressPrint() const { return d_.suppressPrint; }
    const std::optional<QString> &printMode() const { return d_.printMode; }
    bool printOnly() const { return d_.printOnly; }
    const std::optional<std::int64_t> &articleNumber() const { return d_.articleNumber; }
    const std::optional<QString> &articleDescription() const { return d_.articleDescription; }
    const std::optional<bool> &isSideDish() const { return d_.isSideDish; }
    const std::optional<std::int64_t> &course() const { return d_.course; }
    bool groupByCourse() const { return d_.groupByCourse; }
    const std::optional<QString> &selectionMode() const { return d_.selectionMode; }
    const std::optional<QStringList> &selectionLineIds() const { return d_.selectionLineIds; }
    const std::optional<std::int64_t> &expectedSequence() const { return d_.expectedSequence; }
    const std::optional<QString> &text() const { return d_.text; }
    const std::optional<std::int64_t> &leftColumnWidth() const { return d_.leftColumnWidth; }
    const std::vector<std::int64_t> &operatorNumbers() const { return d_.operatorNumbers; }

    // Whether the command carries the board's sequence as its expected
    // sequence (the commands that change bons, lines or the selection).
    bool isSynchronized() const { return isSynchronizedType(d_.commandType); }
    static bool isSynchronizedType(const QString &commandType);

    CommandRequest withExpectedSequence(std::int64_t sequence) const;

    // The body on the wire, keys in their fixed order.
    Json toJson() const;

    bool operator==(const CommandRequest &other) const { return d_ == other.d_; }

private:
    Data d_;
};

// The outcome of a command on one further workstation it reached.
class CommandTargetResult {
public:
    struct Data {
        std::int64_t workstationId = 0;
        bool success = false;

        bool operator==(const Data &) const = default;
    };

    CommandTargetResult() = default;
    explicit CommandTargetResult(Data data) : d_(data) {}
    static CommandTargetResult fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    std::int64_t workstationId() const { return d_.workstationId; }
    bool success() const { return d_.success; }

    bool operator==(const CommandTargetResult &other) const { return d_ == other.d_; }

private:
    Data d_;
};

// The server's verdict on a command.
class CommandResult {
public:
    struct Data {
        bool success = false;
        std::optional<QString> errorCode;
        std::optional<QString> message;
        std::int64_t sequence = 0;
        std::vector<CommandTargetResult> targets;
        // Given by the transport: the reply came from the idempotency cache.
        bool idempotencyReplayed = false;

        bool operator==(const Data &) const = default;
    };

    CommandResult() = default;
    explicit CommandResult(Data data) : d_(std::move(data)) {}
    static CommandResult fromJson(const JsonReader &json, bool idempotencyReplayed);

    const Data &data() const { return d_; }
    bool success() const { return d_.success; }
    const std::optional<QString> &errorCode() const { return d_.errorCode; }
    const std::optional<QString> &message() const { return d_.message; }
    std::int64_t sequence() const { return d_.sequence; }
    const std::vector<CommandTargetResult> &targets() const { return d_.targets; }
    bool idempotencyReplayed() const { return d_.idempotencyReplayed; }

    // True on success; otherwise the success of the first target of that
    // workstation, false when there is none.
    bool succeededFor(std::int64_t workstationId) const;
    // The server refused the command because the board has changed since.
    bool isSequenceConflict() const;

    bool operator==(const CommandResult &other) const { return d_ == other.d_; }

private:
    Data d_;
};

} // namespace orvento
