#pragma once

#include "data/models/bon.h"
#include "data/models/snapshot.h"
#include "domain/board_bon.h"
#include "domain/ordered_bons.h"

#include <QHash>
#include <QString>

#include <list>
#include <vector>

namespace orvento {

enum class BonSignal { none, newBon, cancellation };

QString bonSignalName(BonSignal signal);

// Decides, per applied change batch, whether the display sounds the new-bon
// signal, the cancellation signal or nothing. Keeps its own copy of the bons
// it has seen to compare each incoming bon with its previous version.
class BonSignals {
public:
    // Forgets every known bon and remembers the given ones. No signal: bons
    // that arrive with a snapshot never sound.
    void replaceSnapshot(const std::vector<Bon> &bons);
    // The same for the bons of a published board.
    void replaceSnapshot(const BoardBons &bons);

    // Updates the known bons with the batch and returns the verdict.
    BonSignal apply(const DeltaBatch &batch);

    std::size_t knownCount() const { return known_.size(); }
    bool knows(const QString &bonId) const { return known_.contains(bonId); }

private:
    OrderedBons known_;
};

} // namespace orvento
