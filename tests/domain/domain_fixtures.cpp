/*
 * Builds change events, batches, snapshots and overviews by filling the Data struct of each model
 * and passing it to the constructor. Fields not set here keep the defaults of that struct.
 */
#include "domain_fixtures.h"

namespace orvento::test {

// Passing bonId lets the id of the change differ from the id of the bon it carries.
BonChange upsert(const Bon &bon, std::optional<QString> bonId)
{
    return BonChange(BonChange::Data{QStringLiteral("bon.upserted"), bonId.value_or(bon.id()), bon});
}

// Has the type of an upsert but carries no bon.
BonChange upsertWithoutBon(const QString &bonId)
{
    return BonChange(BonChange::Data{QStringLiteral("bon.upserted"), bonId, std::nullopt});
}

BonChange removal(const QString &bonId)
{
    return BonChange(BonChange::Data{QStringLiteral("bon.removed"), bonId, std::nullopt});
}

BonChange changeOfType(const QString &type, const Bon &bon)
{
    return BonChange(BonChange::Data{type, bon.id(), bon});
}

// Data takes the overview before the changes, the reverse of the parameter order.
DeltaBatch makeBatch(const QString &stream, std::int64_t from, std::int64_t to, std::vector<BonChange> changes,
                     std::optional<Overview> overview)
{
    return DeltaBatch(DeltaBatch::Data{stream, from, to, std::move(overview), std::move(changes)});
}

Snapshot makeSnapshot(const QString &stream, std::int64_t sequence, std::vector<Bon> bons)
{
    Snapshot::Data d;
    d.streamId = stream;
    d.sequence = sequence;
    d.bons = std::move(bons);
    return Snapshot(std::move(d));
}

Overview makeOverview(std::int64_t averageSeconds, bool kitchenStop)
{
    Overview::Data d;
    d.averageMenuItemPreparationSeconds = averageSeconds;
    d.isKitchenStopActive = kitchenStop;
    return Overview(std::move(d));
}

} // namespace orvento::test
