/*
 * Provides shared builders so that domain tests state only the values they depend on. The with
 * functions derive a changed copy from an existing line or bon, while the declared functions wrap
 * bons into changes, batches and snapshots.
 */
#pragma once

#include "data/models/bon.h"
#include "data/models/snapshot.h"

#include <QString>

#include <functional>

#include <optional>
#include <vector>

namespace orvento::test {

// Small builders for bons, snapshots and batches in the domain tests.

inline BonLine makeLine(const QString &id, double quantity, double selected = 0.0,
                        LineStatus status = LineStatus::offen, std::int64_t sort = 0)
{
    // Lines share article number 100 and course 1 unless edited through withLine.
    BonLine::Data d;
    d.id = id;
    d.quantity = quantity;
    d.selectedQuantity = selected;
    d.status = status;
    d.sort = sort;
    d.articleNumber = 100;
    d.course = 1;
    return BonLine(d);
}

inline BonLine withLine(const BonLine &line, const std::function<void(BonLine::Data &)> &edit)
{
    // Edits a copy, so the line passed in stays as it was and can be compared with the result.
    BonLine::Data d = line.data();
    edit(d);
    return BonLine(d);
}

inline Bon makeBon(const QString &id, std::int64_t number = 1, std::vector<BonLine> lines = {},
                   std::int64_t sort = 0)
{
    // Bons built with defaults share number 1 and sort 0; set them where order matters.
    Bon::Data d;
    d.id = id;
    d.number = number;
    d.sort = sort;
    d.lines = std::move(lines);
    return Bon(d);
}

inline Bon withBon(const Bon &bon, const std::function<void(Bon::Data &)> &edit)
{
    Bon::Data d = bon.data();
    edit(d);
    return Bon(d);
}

// Default arguments belong in these declarations only; repeating them in the definitions would not
// compile.
BonChange upsert(const Bon &bon, std::optional<QString> bonId = std::nullopt);
BonChange upsertWithoutBon(const QString &bonId);
BonChange removal(const QString &bonId);
BonChange changeOfType(const QString &type, const Bon &bon);

DeltaBatch makeBatch(const QString &stream, std::int64_t from, std::int64_t to, std::vector<BonChange> changes = {},
                     std::optional<Overview> overview = std::nullopt);
Snapshot makeSnapshot(const QString &stream, std::int64_t sequence, std::vector<Bon> bons = {});
Overview makeOverview(std::int64_t averageSeconds, bool kitchenStop = false);

} // namespace orvento::test
