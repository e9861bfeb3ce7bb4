/*
 * Holds an order ticket and its lines as value records. Both classes wrap a plain Data struct:
 * code fills a Data and the constructor moves it in, or fromJson reads the record from JSON, and
 * the accessors then hand out values or references from it. A local edit works from the inside
 * out: a line's copyWith gives a changed line, and the bon's copyWith takes the new vector of
 * lines. Equality covers the whole Data, so one changed selected quantity makes two bons differ.
 */
#pragma once

#include "core/time/date_time.h"
#include "data/models/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvento {

// State of a line as the server writes it ("offen", "fertig", "storno").
enum class LineStatus { offen, fertig, storno, unknown };

// The text trimmed and lower-cased; "offen", "fertig" and "storno" give their
// member, none and every other text give unknown.
LineStatus parseLineStatus(const std::optional<QString> &text);

// One line of a bon. Immutable; the only local change is the selected
// quantity, made through copyWith.
class BonLine {
public:
    // The fields in wire order, named after their JSON keys. Used to build a
    // line in code (tests, local edits); the record itself only reads them.
    struct Data {
        QString id;
        std::int64_t sort = 0;
        std::optional<DateTime> createdAt;
        double quantity = 0.0;
        // The one field that copyWith can change. A changed value makes the line, and the bon
        // holding it, unequal to the earlier copy.
        double selectedQuantity = 0.0;
        std::int64_t articleNumber = 0;
        QString description;
        // Text here wins over description in displayDescription, unless it is blank; code that
        // shows a line should ask that method rather than pick a field itself.
        std::optional<QString> descriptionUnicode;
        double price = 0.0;
        bool isSideDish = false;
        std::int64_t course = 0;
        std::int64_t articleGroup = 0;
        // The only flag that starts as true: a line built in code is visible unless the builder
        // says otherwise.
        bool isVisible = true;
        bool isCombo = false;
        bool isMenuItem = false;
        bool isCourseHeader = false;
        bool isCourseCalled = false;
        bool isInPreparation = false;
        bool isHiddenButPrintable = false;
        bool hasGraphicalSideDish = false;
        bool hasCustomColors = false;
        bool isProductionAttribute = false;
        // None and a present value stay apart in these four fields: a sort of 0 is a real position
        // and does not equal a missing one.
        std::optional<QString> productionSideDishGroupId;
        std::optional<QString> productionSideDishGroupName;
        std::optional<std::int64_t> productionSideDishGroupSort;
        std::optional<std::int64_t> productionSideDishSort;
        // Links are kept as text ids, not pointers, so lines can be copied and put into a new
        // vector without mending them. Nothing in this record checks that a line with such an id
        // exists.
        std::optional<QString> parentLineId;
        std::optional<QString> courseHeaderLineId;
        // The same value that parseLineStatus gives for a missing text, so a line built without a
        // status matches one parsed without it. Unrecognized text ends here too, and the two cases
        // can't be told apart afterwards.
        LineStatus status = LineStatus::unknown;
        std::optional<QString> infoText;
        std::optional<QString> background;
        std::optional<QString> foreground;
        std::optional<DateTime> courseCalledAt;
        std::optional<DateTime> completedAt;

        // Compares the members in the order of declaration. The doubles are compared exactly,
        // without tolerance, so quantities that differ only by rounding count as different, and a
        // NaN makes a line unequal even to itself.
        bool operator==(const Data &) const = default;
    };

    BonLine() = default;
    // Takes the struct by value and moves it in, so a caller that passes std::move(data) copies no
    // fields. The values are taken as they are, with no check.
    explicit BonLine(Data data) : d_(std::move(data)) {}

    static BonLine fromJson(const JsonReader &json);

    // The way to change a field that copyWith doesn't cover: copy this struct, alter the copy and
    // build a new line from it. The reference lives only as long as the line.
    const Data &data() const { return d_; }

    const QString &id() const { return d_.id; }
    std::int64_t sort() const { return d_.sort; }
    const std::optional<DateTime> &createdAt() const { return d_.createdAt; }
    double quantity() const { return d_.quantity; }
    double selectedQuantity() const { return d_.selectedQuantity; }
    std::int64_t articleNumber() const { return d_.articleNumber; }
    const QString &description() const { return d_.description; }
    const std::optional<QString> &descriptionUnicode() const { return d_.descriptionUnicode; }
    double price() const { return d_.price; }
    bool isSideDish() const { return d_.isSideDish; }
    std::int64_t course() const { return d_.course; }
    std::int64_t articleGroup() const { return d_.articleGroup; }
    bool isVisible() const { return d_.isVisible; }
    bool isCombo() const { return d_.isCombo; }
    bool isMenuItem() const { return d_.isMenuItem; }
    bool isCourseHeader() const { return d_.isCourseHeader; }
    bool isCourseCalled() const { return d_.isCourseCalled; }
    bool isInPreparation() const { return d_.isInPreparation; }
    bool isHiddenButPrintable() const { return d_.isHiddenButPrintable; }
    bool hasGraphicalSideDish() const { return d_.hasGraphicalSideDish; }
    bool hasCustomColors() const { return d_.hasCustomColors; }
    bool isProductionAttribute() const { return d_.isProductionAttribute; }
    const std::optional<QString> &productionSideDishGroupId() const { return d_.productionSideDishGroupId; }
    const std::optional<QString> &productionSideDishGroupName() const { return d_.productionSideDishGroupName; }
    const std::optional<std::int64_t> &productionSideDishGroupSort() const { return d_.productionSideDishGroupSort; }
    const std::optional<std::int64_t> &productionSideDishSort() const { return d_.productionSideDishSort; }
    const std::optional<QString> &parentLineId() const { return d_.parentLineId; }
    const std::optional<QString> &courseHeaderLineId() const { return d_.courseHeaderLineId; }
    LineStatus status() const { return d_.status; }
    const std::optional<QString> &infoText() const { return d_.infoText; }
    const std::optional<QString> &background() const { return d_.background; }
    const std::optional<QString> &foreground() const { return d_.foreground; }
    const std::optional<DateTime> &courseCalledAt() const { return d_.courseCalledAt; }
    const std::optional<DateTime> &completedAt() const { return d_.completedAt; }

    // A copy with the given selected quantity; without one the quantity stays.
    BonLine copyWith(std::optional<double> selectedQuantity = std::nullopt) const;

    // descriptionUnicode when it has non-blank text (returned untrimmed),
    // else description.
    const QString &displayDescription() const;

    // Article 9999 in course 0: a line that carries text only.
    bool isInfoLine() const { return d_.articleNumber == 9999 && d_.course == 0; }

    bool operator==(const BonLine &other) const { return d_ == other.d_; }

private:
    // Not const, so that a line can still be assigned, for example to replace an element in a
    // copied vector of lines; there is no setter for single fields.
    Data d_;
};

// One order ticket: header fields and its ordered lines. Immutable; a local
// edit makes a new bon through copyWith.
class Bon {
public:
    struct Data {
        QString id;
        std::int64_t workstationId = 0;
        std::int64_t senderWorkstationId = 0;
        std::int64_t number = 0;
        std::int64_t subIndex = 0;
        std::int64_t sort = 0;
        std::int64_t menuSort = 0;
        // A double because a table number can have a fractional part; tableDisplay turns 12.5 into
        // "12,5".
        double tableNumber = 0.0;
        std::optional<QString> tableName;
        std::optional<QString> tableGroup;
        std::int64_t operatorNumber = 0;
        std::optional<QString> operatorName;
        std::optional<DateTime> createdAt;
        std::optional<QString> guestName;
        std::int64_t pagerNumber = 0;
        std::optional<QString> pickupNumber;
        std::optional<DateTime> pickupAt;
        std::optional<DateTime> deliveryAt;
        // Stored beside pickupAt, and nothing in this record ties the two together: a bon built in
        // code can hold both the flag and a time, so a reader has to look at both. The same goes
        // for the delivery pair.
        bool pickupImmediately = false;
        bool deliveryImmediately = false;
        bool isVip = false;
        bool isDeferred = false;
        bool isSpecialSender = false;
        bool isHighlightNewCancel = false;
        bool isArchiv = false;
        bool isReorder = false;
        std::int64_t reorderNumber = 0;
        std::int64_t reorderSubIndex = 0;
        std::optional<QString> electronicCardId;
        std::optional<QString> busIdentifier;
        std::int64_t drinkStatus = 0;
        // Held by value, so copying a bon copies the vector too. The order counts: the same lines
        // in another order make an unequal bon.
        std::vector<BonLine> lines;

        // The lines are declared last and so compared last: two bons with different header fields
        // are told apart without looking at a line. Moving the vector up would keep the result but
        // lose that early exit.
        bool operator==(const Data &) const = default;
    };

    Bon() = default;
    explicit Bon(Data data) : d_(std::move(data)) {}

    // readBon in bon_text.h reads a bon by the same rules from simdjson input, so a change to a
    // field or its fallback has to be made in both readers.
    static Bon fromJson(const JsonReader &json);

    const Data &data() const { return d_; }

    const QString &id() const { return d_.id; }
    std::int64_t workstationId() const { return d_.workstationId; }
    std::int64_t senderWorkstationId() const { return d_.senderWorkstationId; }
    std::int64_t number() const { return d_.number; }
    std::int64_t subIndex() const { return d_.subIndex; }
    std::int64_t sort() const { return d_.sort; }
    std::int64_t menuSort() const { return d_.menuSort; }
    double tableNumber() const { return d_.tableNumber; }
    const std::optional<QString> &tableName() const { return d_.tableName; }
    const std::optional<QString> &tableGroup() const { return d_.tableGroup; }
    std::int64_t operatorNumber() const { return d_.operatorNumber; }
    const std::optional<QString> &operatorName() const { return d_.operatorName; }
    const std::optional<DateTime> &createdAt() const { return d_.createdAt; }
    const std::optional<QString> &guestName() const { return d_.guestName; }
    std::int64_t pagerNumber() const { return d_.pagerNumber; }
    const std::optional<QString> &pickupNumber() const { return d_.pickupNumber; }
    const std::optional<DateTime> &pickupAt() const { return d_.pickupAt; }
    const std::optional<DateTime> &deliveryAt() const { return d_.deliveryAt; }
    bool pickupImmediately() const { return d_.pickupImmediately; }
    bool deliveryImmediately() const { return d_.deliveryImmediately; }
    bool isVip() const { return d_.isVip; }
    bool isDeferred() const { return d_.isDeferred; }
    bool isSpecialSender() const { return d_.isSpecialSender; }
    bool isHighlightNewCancel() const { return d_.isHighlightNewCancel; }
    bool isArchiv() const { return d_.isArchiv; }
    bool isReorder() const { return d_.isReorder; }
    std::int64_t reorderNumber() const { return d_.reorderNumber; }
    std::int64_t reorderSubIndex() const { return d_.reorderSubIndex; }
    const std::optional<QString> &electronicCardId() const { return d_.electronicCardId; }
    const std::optional<QString> &busIdentifier() const { return d_.busIdentifier; }
    std::int64_t drinkStatus() const { return d_.drinkStatus; }
    // Refers into this bon, so don't loop over the lines of a temporary bon. To edit a line, copy
    // the vector, replace the element with its copyWith(2.0), for example, and pass the vector to
    // the bon's copyWith.
    const std::vector<BonLine> &lines() const { return d_.lines; }

    // A copy with every field of this bon and the given lines.
    Bon copyWith(std::vector<BonLine> lines) const;

    // The table number as text: 12.0 gives "12", 12.5 gives "12,5".
    QString tableDisplay() const;

    // At least one line is open, no course header and no information line.
    bool hasOpenLines() const;

    bool operator==(const Bon &other) const { return d_ == other.d_; }

private:
    Data d_;
};

} // namespace orvento
