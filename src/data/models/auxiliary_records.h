/*
 * Holds plain value types that carry server data to their users and do no work of their own. An
 * item record wraps one Data struct: fromJson or a caller fills a Data, the constructor moves it
 * in, and from then on only const access is offered. The list records wrap vectors of such items.
 * Equality runs by value through all levels, so a freshly read list can be compared directly with
 * an earlier one.
 */
#pragma once

// The lists the overlays and the setup screen read from the server: archive,
// statistics, messaging, open menu orders, articles, documents and the
// workstations offered at setup. Each record is immutable and read leniently:
// a missing or unusable key gives its default (empty text, 0, 0.0, false or
// none), and every list takes the object items of its array, in order.

#include "core/time/date_time.h"
#include "data/models/json_reader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orvento {

// A document the server has prepared for download.
class DocumentInfo {
public:
    // Open to writing, unlike the record around it: a reader sets the fields it has and leaves the
    // rest at these defaults. To get an altered record, copy data(), change the copy and pass it
    // to the constructor.
    struct Data {
        QString fileName;
        // The size as the server states it; nothing here compares it with the bytes that arrive.
        std::int64_t length = 0;
        // The route to download from; the API only follows paths under the
        // workstation's documents route.
        QString downloadPath;

        // The defaulted comparison of DocumentInfo rests on this one; without it that operator
        // would be deleted. A field added to Data joins the comparison by itself.
        bool operator==(const Data &) const = default;
    };

    DocumentInfo() = default;
    // explicit keeps a Data from turning into a record unnoticed. The argument is taken by value
    // and moved: a caller that passes std::move(data) pays for no copy, one that passes a named
    // Data keeps its own.
    explicit DocumentInfo(Data data) : d_(std::move(data)) {}
    static DocumentInfo fromJson(const JsonReader &json);

    // Refers into this record, like the text accessors below, so the reference must not outlive
    // it.
    const Data &data() const { return d_; }
    const QString &fileName() const { return d_.fileName; }
    std::int64_t length() const { return d_.length; }
    const QString &downloadPath() const { return d_.downloadPath; }

    bool operator==(const DocumentInfo &) const = default;

private:
    Data d_;
};

// One completed bon that can be restored from the archive.
class ArchiveItem {
public:
    struct Data {
        QString id;
        std::int64_t number = 0;
        std::int64_t subIndex = 0;
        // A real number, as in Bon, so that a table such as 12.5 keeps its part after the point.
        double tableNumber = 0.0;
        std::int64_t operatorNumber = 0;
        // None and an empty text are different values here and compare as unequal.
        std::optional<QString> operatorName;
        std::optional<DateTime> completedAt;

        bool operator==(const Data &) const = default;
    };

    ArchiveItem() = default;
    explicit ArchiveItem(Data data) : d_(std::move(data)) {}
    static ArchiveItem fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    const QString &id() const { return d_.id; }
    std::int64_t number() const { return d_.number; }
    std::int64_t subIndex() const { return d_.subIndex; }
    double tableNumber() const { return d_.tableNumber; }
    std::int64_t operatorNumber() const { return d_.operatorNumber; }
    const std::optional<QString> &operatorName() const { return d_.operatorName; }
    const std::optional<DateTime> &completedAt() const { return d_.completedAt; }

    bool operator==(const ArchiveItem &) const = default;

private:
    Data d_;
};

// The archive list as one value. Nothing here looks at the ids, so two items with the same id both
// stay in the list.
class Archive {
public:
    Archive() = default;
    explicit Archive(std::vector<ArchiveItem> items) : items_(std::move(items)) {}
    static Archive fromJson(const JsonReader &json);

    // A reference to the list inside the record. A range-based for over
    // Archive::fromJson(json).items() would, before C++23, walk a list already destroyed; give the
    // Archive a name first.
    const std::vector<ArchiveItem> &items() const { return items_; }

    bool operator==(const Archive &) const = default;

private:
    std::vector<ArchiveItem> items_;
};

// One article of the day's statistics.
class StatisticItem {
public:
    struct Data {
        QString description;
        // operator== compares this exactly: 0.1 + 0.2 and 0.3 count as different, and NaN is
        // unequal even to itself.
        double quantity = 0.0;
        // Whole seconds: 90 is a minute and a half. A missing key gives 0 too, so 0 does not prove
        // a measured time.
        std::int64_t averageDurationSeconds = 0;
        bool isSideDish = false;

        bool operator==(const Data &) const = default;
    };

    StatisticItem() = default;
    explicit StatisticItem(Data data) : d_(std::move(data)) {}
    static StatisticItem fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    const QString &description() const { return d_.description; }
    double quantity() const { return d_.quantity; }
    std::int64_t averageDurationSeconds() const { return d_.averageDurationSeconds; }
    bool isSideDish() const { return d_.isSideDish; }

    bool operator==(const StatisticItem &) const = default;

private:
    Data d_;
};

// The rows stay in the order of the reply. Nothing here sorts them, adds them up or splits off the
// side dishes, which are told apart by isSideDish of each item.
class Statistics {
public:
    Statistics() = default;
    explicit Statistics(std::vector<StatisticItem> items) : items_(std::move(items)) {}
    static Statistics fromJson(const JsonReader &json);

    const std::vector<StatisticItem> &items() const { return items_; }

    bool operator==(const Statistics &) const = default;

private:
    std::vector<StatisticItem> items_;
};

// One possible recipient of a message.
class MessageOperator {
public:
    struct Data {
        std::int64_t number = 0;
        QString name;
        bool isActive = false;
        // Read on its own, without regard to isActive: no rule between the two is kept here, so an
        // operator can be preselected and yet not active.
        bool isSelectedByDefault = false;

        bool operator==(const Data &) const = default;
    };

    MessageOperator() = default;
    explicit MessageOperator(Data data) : d_(std::move(data)) {}
    static MessageOperator fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    std::int64_t number() const { return d_.number; }
    const QString &name() const { return d_.name; }
    bool isActive() const { return d_.isActive; }
    bool isSelectedByDefault() const { return d_.isSelectedByDefault; }

    bool operator==(const MessageOperator &) const = default;

private:
    Data d_;
};

// Recipients and text templates for sending a message.
class Messaging {
public:
    Messaging() = default;
    // Not explicit, so {operators, templates} converts to a Messaging where one is expected.
    Messaging(std::vector<MessageOperator> operators, QStringList templates)
        : operators_(std::move(operators)), templates_(std::move(templates))
    {
    }
    static Messaging fromJson(const JsonReader &json);

    const std::vector<MessageOperator> &operators() const { return operators_; }
    const QStringList &templates() const { return templates_; }

    bool operator==(const Messaging &) const = default;

private:
    std::vector<MessageOperator> operators_;
    QStringList templates_;
};

// One row of the open menu orders.
class MenuOrderItem {
public:
    struct Data {
        double tableNumber = 0.0;
        // Carried along, not applied: the list keeps the order of the reply whatever these numbers
        // say.
        std::int64_t sort = 0;
        QString sortDescription;
        QString description;
        double quantity = 0.0;
        bool isSideDish = false;

        bool operator==(const Data &) const = default;
    };

    MenuOrderItem() = default;
    explicit MenuOrderItem(Data data) : d_(std::move(data)) {}
    static MenuOrderItem fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    double tableNumber() const { return d_.tableNumber; }
    std::int64_t sort() const { return d_.sort; }
    const QString &sortDescription() const { return d_.sortDescription; }
    const QString &description() const { return d_.description; }
    double quantity() const { return d_.quantity; }
    bool isSideDish() const { return d_.isSideDish; }

    bool operator==(const MenuOrderItem &) const = default;

private:
    Data d_;
};

// The rows as one value. The mode and grouping they were asked for with are not part of it, so a
// caller that needs them later must keep them itself.
class MenuOrders {
public:
    MenuOrders() = default;
    explicit MenuOrders(std::vector<MenuOrderItem> items) : items_(std::move(items)) {}
    static MenuOrders fromJson(const JsonReader &json);

    const std::vector<MenuOrderItem> &items() const { return items_; }

    bool operator==(const MenuOrders &) const = default;

private:
    std::vector<MenuOrderItem> items_;
};

// One article with its daily lock and remaining quantity.
class OrventoArticle {
public:
    struct Data {
        std::int64_t number = 0;
        QString description;
        // A binary floating-point number: 0.10 has no exact double, so sums of prices need
        // rounding before they are compared.
        double price = 0.0;
        bool lockedUntilClosing = false;
        bool useRemainingQuantity = false;
        // A bare 0 is ambiguous, as a missing key gives it too. useRemainingQuantity travels
        // beside it as a flag of its own, and neither is derived from the other.
        std::int64_t remainingQuantity = 0;
        bool assignedToDisplay = false;

        bool operator==(const Data &) const = default;
    };

    OrventoArticle() = default;
    explicit OrventoArticle(Data data) : d_(std::move(data)) {}
    static OrventoArticle fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    std::int64_t number() const { return d_.number; }
    const QString &description() const { return d_.description; }
    double price() const { return d_.price; }
    bool lockedUntilClosing() const { return d_.lockedUntilClosing; }
    bool useRemainingQuantity() const { return d_.useRemainingQuantity; }
    std::int64_t remainingQuantity() const { return d_.remainingQuantity; }
    bool assignedToDisplay() const { return d_.assignedToDisplay; }

    bool operator==(const OrventoArticle &) const = default;

private:
    Data d_;
};

// Holds the articles as a plain vector without an index by number: finding one means a walk
// through the list, and a number that occurs twice stays in it twice.
class ArticleCatalog {
public:
    ArticleCatalog() = default;
    explicit ArticleCatalog(std::vector<OrventoArticle> articles) : articles_(std::move(articles)) {}
    static ArticleCatalog fromJson(const JsonReader &json);

    const std::vector<OrventoArticle> &articles() const { return articles_; }

    bool operator==(const ArticleCatalog &) const = default;

private:
    std::vector<OrventoArticle> articles_;
};

// A workstation offered at setup. workstationId is -1 when the server gives
// no readable number.
class WorkstationSuggestion {
public:
    struct Data {
        // Must agree with the default in fromJson, or a default record and one read from an empty
        // object would differ. The id has 64 bits here while OrventoApi takes an int, so its range
        // matters when it is narrowed.
        std::int64_t workstationId = -1;
        QString name;

        bool operator==(const Data &) const = default;
    };

    WorkstationSuggestion() = default;
    explicit WorkstationSuggestion(Data data) : d_(std::move(data)) {}
    static WorkstationSuggestion fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    std::int64_t workstationId() const { return d_.workstationId; }
    const QString &name() const { return d_.name; }

    bool operator==(const WorkstationSuggestion &) const = default;

private:
    Data d_;
};

} // namespace orvento
