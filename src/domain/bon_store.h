#pragma once

#include "data/models/bon.h"
#include "data/models/presentation.h"
#include "domain/ordered_bons.h"
#include "data/models/snapshot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <vector>

namespace orvento {

// The position in the server's change stream: the stream and the sequence of
// the last change the board holds.
class Cursor {
public:
    Cursor(QString streamId, std::int64_t sequence) : streamId_(std::move(streamId)), sequence_(sequence) {}

    const QString &streamId() const { return streamId_; }
    std::int64_t sequence() const { return sequence_; }

    // "stream@sequence"
    QString toString() const;

    bool operator==(const Cursor &other) const = default;

private:
    QString streamId_;
    std::int64_t sequence_ = 0;
};

enum class ApplyOutcome { applied, ignored, resyncRequired };

QString applyOutcomeName(ApplyOutcome outcome);

// The verdict on one change batch.
class ApplyResult {
public:
    ApplyResult(ApplyOutcome outcome, std::optional<QString> reason, QStringList changedBonIds = {})
        : outcome_(outcome), reason_(std::move(reason)), changedBonIds_(std::move(changedBonIds))
    {
    }

    ApplyOutcome outcome() const { return outcome_; }
    // German reason for ignored and resyncRequired; none for applied.
    const std::optional<QString> &reason() const { return reason_; }
    // Ids of the bons the batch upserted or removed, each once, in the order
    // of their first change; empty unless applied.
    const QStringList &changedBonIds() const { return changedBonIds_; }

private:
    ApplyOutcome outcome_;
    std::optional<QString> reason_;
    QStringList changedBonIds_;
};

// The published board state: a fresh value on every read of BonStore::data.
class BoardData {
public:
    BoardData(std::vector<Bon> bons, Presentation presentation, Overview overview, std::optional<Cursor> cursor,
              std::optional<QString> workstationName, std::optional<DateTime> cashDate, bool sideDishesSeparate,
              std::int64_t workstationId, std::int64_t revision)
        : bons_(std::move(bons)), presentation_(std::move(presentation)), overview_(std::move(overview)),
          cursor_(std::move(cursor)), workstationName_(std::move(workstationName)), cashDate_(std::move(cashDate)),
          sideDishesSeparate_(sideDishesSeparate), workstationId_(workstationId), revision_(revision)
    {
    }

    // The bons in board order.
    const std::vector<Bon> &bons() const { return bons_; }
    const Presentation &presentation() const { return presentation_; }
    const Overview &overview() const { return overview_; }
    const std::optional<Cursor> &cursor() const { return cursor_; }
    const std::optional<QString> &workstationName() const { return workstationName_; }
    const std::optional<DateTime> &cashDate() const { return cashDate_; }
    bool sideDishesSeparate() const { return sideDishesSeparate_; }
    std::int64_t workstationId() const { return workstationId_; }
    std::int64_t revision() const { return revision_; }

private:
    std::vector<Bon> bons_;
    Presentation presentation_;
    Overview overview_;
    std::optional<Cursor> cursor_;
    std::optional<QString> workstationName_;
    std::optional<DateTime> cashDate_;
    bool sideDishesSeparate_ = false;
    std::int64_t workstationId_ = 0;
    std::int64_t revision_ = 0;
};

// The board of one session: bons by id, display settings, overview and the
// position in the change stream. Filled from a snapshot, advanced by batches
// that continue the cursor, edited locally for optimistic selections. Plain
// state on the UI thread; it raises nothing.
class BonStore {
public:
    BonStore();

    BoardData data() const;
    const std::optional<Cursor> &cursor() const { return cursor_; }
    const Presentation &presentation() const { return presentation_; }
    const Overview &overview() const { return overview_; }
    std::int64_t revision() const { return revision_; }
    std::size_t size() const { return bons_.size(); }
    // The bon stored under id, or nullptr.
    const Bon *find(const QString &id) const;

    void replaceWith(const Snapshot &snapshot);
    ApplyResult apply(const DeltaBatch &batch);
    void updateOverview(Overview overview);

    // Sets the selected quantity of one line, or of a whole course when the
    // line is a course header.
    void applyLocalSelection(const QString &bonId, const QString &lineId, double quantity);

    // Changes the selected quantities of every line that passes match; mode is
    // "increment", "decrement", "clear", "additional" or "total".
    void applyLocalArticleSelection(const std::function<bool(const BonLine &)> &match, const QString &mode,
                                    std::optional<double> amount);

    // True for an information line (article 9999 in course 0).
    static bool isInfoLine(const BonLine &line);

private:

    // Stores bon under its id: an existing entry keeps its place, a new one
    // goes to the end.
    void put(const Bon &bon);
    void remove(const QString &id);
    void clear();
    std::vector<const Bon *> boardOrder() const;

    OrderedBons bons_;
    Presentation presentation_;
    Overview overview_;
    std::optional<Cursor> cursor_;
    std::optional<QString> workstationName_;
    std::optional<DateTime> cashDate_;
    bool sideDishesSeparate_ = false;
    std::int64_t workstationId_ = 0;
    std::int64_t revision_ = 0;
};

} // namespace orvento
