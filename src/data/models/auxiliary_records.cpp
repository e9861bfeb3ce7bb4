/*
 * Turns the server's JSON objects into the list records. A single record fills a local Data field
 * by field through the record helpers and is then built from it by one move. The list records hand
 * their array to readItems, which calls fromJson of the item type for each object. No reader here
 * reports an error, so a reply of the wrong shape ends as a record of defaults or an empty list,
 * not as a failure.
 */
#include "data/models/auxiliary_records.h"

#include "data/models/record_fields.h"

namespace orvento {
namespace {

// Item needs a static fromJson that takes one of the objects and returns an Item. The caller has
// to name it, since it cannot be deduced from the arguments.
template <typename Item>
std::vector<Item> readItems(const JsonReader &json, std::string_view key)
{
    std::vector<Item> items;
    const auto objects = json.maps(key);
    // One item is added per object, so this room is exact and the vector does not grow during the
    // loop.
    items.reserve(objects.size());
    for (const auto &object : objects) {
        items.push_back(Item::fromJson(object));
    }
    return items;
}

} // namespace

DocumentInfo DocumentInfo::fromJson(const JsonReader &json)
{
    Data d;
    d.fileName = record::text(json, "FileName");
    d.length = record::int64(json, "Length");
    d.downloadPath = record::text(json, "DownloadPath");
    // d is not used again, so its texts are moved into the record instead of copied.
    return DocumentInfo(std::move(d));
}

ArchiveItem ArchiveItem::fromJson(const JsonReader &json)
{
    Data d;
    d.id = record::text(json, "Id");
    d.number = record::int64(json, "Number");
    d.subIndex = record::int64(json, "SubIndex");
    d.tableNumber = record::real(json, "TableNumber");
    d.operatorNumber = record::int64(json, "OperatorNumber");
    d.operatorName = record::optText(json, "OperatorName");
    d.completedAt = json.optDate("CompletedAt");
    return ArchiveItem(std::move(d));
}

Archive Archive::fromJson(const JsonReader &json)
{
    return Archive(readItems<ArchiveItem>(json, "Items"));
}

StatisticItem StatisticItem::fromJson(const JsonReader &json)
{
    Data d;
    d.description = record::text(json, "Description");
    d.quantity = record::real(json, "Quantity");
    d.averageDurationSeconds = record::int64(json, "AverageDurationSeconds");
    d.isSideDish = record::flag(json, "IsSideDish");
    return StatisticItem(std::move(d));
}

Statistics Statistics::fromJson(const JsonReader &json)
{
    return Statistics(readItems<StatisticItem>(json, "Items"));
}

MessageOperator MessageOperator::fromJson(const JsonReader &json)
{
    Data d;
    d.number = record::int64(json, "Number");
    d.name = record::text(json, "Name");
    d.isActive = record::flag(json, "IsActive");
    d.isSelectedByDefault = record::flag(json, "IsSelectedByDefault");
    return MessageOperator(std::move(d));
}

Messaging Messaging::fromJson(const JsonReader &json)
{
    // The two lists are read independently: a reply without "Templates" still gives its operators,
    // and the other way round.
    return Messaging(readItems<MessageOperator>(json, "Operators"), record::texts(json, "Templates"));
}

MenuOrderItem MenuOrderItem::fromJson(const JsonReader &json)
{
    Data d;
    d.tableNumber = record::real(json, "TableNumber");
    d.sort = record::int64(json, "Sort");
    d.sortDescription = record::text(json, "SortDescription");
    d.description = record::text(json, "Description");
    d.quantity = record::real(json, "Quantity");
    d.isSideDish = record::flag(json, "IsSideDish");
    return MenuOrderItem(std::move(d));
}

MenuOrders MenuOrders::fromJson(const JsonReader &json)
{
    return MenuOrders(readItems<MenuOrderItem>(json, "Items"));
}

OrventoArticle OrventoArticle::fromJson(const JsonReader &json)
{
    Data d;
    d.number = record::int64(json, "Number");
    d.description = record::text(json, "Description");
    d.price = record::real(json, "Price");
    d.lockedUntilClosing = record::flag(json, "LockedUntilClosing");
    d.useRemainingQuantity = record::flag(json, "UseRemainingQuantity");
    d.remainingQuantity = record::int64(json, "RemainingQuantity");
    d.assignedToDisplay = record::flag(json, "AssignedToDisplay");
    return OrventoArticle(std::move(d));
}

ArticleCatalog ArticleCatalog::fromJson(const JsonReader &json)
{
    return ArticleCatalog(readItems<OrventoArticle>(json, "Articles"));
}

WorkstationSuggestion WorkstationSuggestion::fromJson(const JsonReader &json)
{
    Data d;
    // The default is -1, the same as in Data, so a missing number cannot pass for workstation 0.
    // {"Name": "Bar"} gives id -1 and name "Bar".
    d.workstationId = record::int64(json, "WorkstationId", -1);
    d.name = record::text(json, "Name");
    return WorkstationSuggestion(std::move(d));
}

} // namespace orvento
