#include "data/models/snapshot.h"

#include "data/models/record_fields.h"

#include <limits>

namespace orvento {
namespace {

// A reader over the object under key, or none when the key holds no object.
std::optional<JsonReader> objectAt(const JsonReader &json, std::string_view key) { return json.optChild(key); }

template <typename Record>
std::vector<Record> readAll(const JsonReader &json, std::string_view key)
{
    const auto items = json.maps(key);
    std::vector<Record> records;
    records.reserve(items.size());
    for (const auto &item : items) {
        records.push_back(Record::fromJson(item));
    }
    return records;
}

} // namespace

MenuArticleOverview MenuArticleOverview::fromJson(const JsonReader &json)
{
    Data d;
    d.description = record::text(json, "Description");
    d.openQuantity = json.dbl("OpenQuantity");
    d.calledQuantity = json.dbl("CalledQuantity");
    return MenuArticleOverview(std::move(d));
}

Overview Overview::fromJson(const JsonReader &json)
{
    Data d;
    d.menuArticles = readAll<MenuArticleOverview>(json, "MenuArticles");
    d.averageMenuItemPreparationSeconds = json.integer("AverageMenuItemPreparationSeconds");
    d.isKitchenStopActive = json.boolean("IsKitchenStopActive");
    return Overview(std::move(d));
}

Overview Overview::fromJson(const std::optional<JsonReader> &json) { return json ? fromJson(*json) : empty(); }

const Overview &Overview::empty()
{
    static const Overview overview;
    return overview;
}

Snapshot Snapshot::fromJson(const JsonReader &json)
{
    SnapshotReader reader(json);
    reader.readBons(std::numeric_limits<std::size_t>::max());
    return std::move(reader).take();
}

SnapshotReader::SnapshotReader(const JsonReader &json)
{
    Snapshot::Data &d = data_;
    d.streamId = record::text(json, "StreamId");
    d.sequence = json.integer("Sequence");
    d.workstationId = json.integer("WorkstationId");
    d.workstationName = record::optText(json, "WorkstationName");
    d.cashDate = json.optCalendarDate("CashDate");
    d.sideDishesSeparate = json.boolean("SideDishesSeparate");
    if (const auto presentation = objectAt(json, "Presentation")) {
        d.presentation = Presentation::fromJson(*presentation);
    } else {
        d.presentation = Presentation::defaults();
    }
    d.overview = Overview::fromJson(objectAt(json, "Overview"));
    items_ = json.maps("Bons");
    d.bons.reserve(items_.size());
}

bool SnapshotReader::readBons(std::size_t count)
{
    const std::size_t end = items_.size() - next_ > count ? next_ + count : items_.size();
    for (; next_ < end; ++next_) {
        data_.bons.push_back(Bon::fromJson(items_[next_]));
        // The bon's reader is done with: its member list goes back for the next.
        items_[next_] = JsonReader();
    }
    return isDone();
}

Snapshot SnapshotReader::take() &&
{
    items_.clear();
    next_ = 0;
    return Snapshot(std::move(data_));
}

BonChange BonChange::fromJson(const JsonReader &json)
{
    Data d;
    d.changeType = record::text(json, "ChangeType");
    d.bonId = record::text(json, "BonId");
    if (const auto bon = objectAt(json, "Bon")) {
        d.bon = Bon::fromJson(*bon);
    }
    return BonChange(std::move(d));
}

DeltaBatch DeltaBatch::fromJson(const JsonReader &json)
{
    Data d;
    d.streamId = record::text(json, "StreamId");
    d.fromSequence = json.integer("FromSequence");
    d.toSequence = json.integer("ToSequence");
    if (const auto overview = objectAt(json, "Overview")) {
        d.overview = Overview::fromJson(*overview);
    }
    d.changes = readAll<BonChange>(json, "Changes");
    return DeltaBatch(std::move(d));
}

} // namespace orvento
