#pragma once

#include "data/models/bon.h"
#include "data/models/presentation.h"
#include "domain/board_bon.h"
#include "data/models/snapshot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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

// The values every published board repeats besides its bons: the display
// settings, the overview, the position in the change stream and the
// snapshot's facts. One shared record, replaced when one of them changes.
class BoardHeader {
public:
    BoardHeader();
    BoardHeader(Presentation presentation, Overview overview, std::optional<Cursor> cursor,
                std::optional<QString> workstationName, std::optional<DateTime> cashDate, bool sideDishesSeparate,
                std::int64_t workstationId);

    const Presentation &presentation() const { return *presentation_; }
    const Overview &overview() const { return *overview_; }
    const std::optional<Cursor> &cursor() const { return cursor_; }
    const std::optional<QString> &workstationName() const { return workstationName_; }
    const std::optional<DateTime> &cashDate() const { return cashDate_; }
    bool sideDishesSeparate() const { return sideDishesSeparate_; }
    std::int64_t workstationId() const { return workstationId_; }

    // Copies that differ in one value; the others stay shared.
    BoardHeader withOverview(Overview overview) const;
    BoardHeader withCursor(std::optional<Cursor> cursor) const;

private:
    // Shared on their own: a new cursor or overview leaves the settings
    // where they are.
    std::shared_ptr<const Presentation> presentation_;
    std::shared_ptr<const Overview> overview_;
    std::optional<Cursor> cursor_;
    std::optional<QString> workstationName_;
    std::optional<DateTime> cashDate_;
    bool sideDishesSeparate_ = false;
    std::int64_t workstationId_ = 0;
};

// The published board state: the bons in board order and the header values
// at one revision of the store. Immutable and cheap to copy: it shares its
// bons and its header with the store and with every other board that holds
// the same ones, and keeps them alive and unchanged for as long as it lives.
//
// Two boards are equal when they share the same bons and header and carry
// the same revisions; an equal board tells its listeners nothing new.
class BoardData {
public:
    // A board of its own from loose values (tests, the empty board): the bons
    // are copied into new shared records.
    BoardData(std::vector<Bon> bons, Presentation presentation, Overview overview, std::optional<Cursor> cursor,
              std::optional<QString> workstationName, std::optional<DateTime> cashDate, bool sideDishesSeparate,
              std::int64_t workstationId, std::int64_t revision);
    BoardData(BoardBons bons, std::shared_ptr<const BoardHeader> header, std::int64_t revision,
              std::int64_t bonsRevision);

    // The bons in board order; reads as a list of Bon. bons().shared() gives
    // the shared records with what the views derive from each bon.
    const BoardBons &bons() const { return bons_; }
    const BoardHeader &header() const { return *header_; }
    const std::shared_ptr<const BoardHeader> &sharedHeader() const { return header_; }
    const Presentation &presentation() const { return header_->presentation(); }
    const Overview &overview() const { return header_->overview(); }
    const std::optional<Cursor> &cursor() const { return header_->cursor(); }
    const std::optional<QString> &workstationName() const { return header_->workstationName(); }
    const std::optional<DateTime> &cashDate() const { return header_->cashDate(); }
    bool sideDishesSeparate() const { return header_->sideDishesSeparate(); }
    std::int64_t workstationId() const { return header_->workstationId(); }
    // The store's change counter when the board was read.
    std::int64_t revision() const { return revision_; }
    // Raised only when the bons or the presentation changed: a board whose
    // bonsRevision equals an earlier one's shows the same bons with the same
    // settings (only the overview or the cursor moved).
    std::int64_t bonsRevision() const { return bonsRevision_; }

    bool operator==(const BoardData &other) const
    {
        return bons_.sameAs(other.bons_) && header_ == other.header_ && revision_ == other.revision_ &&
               bonsRevision_ == other.bonsRevision_;
    }

private:
    BoardBons bons_;
    std::shared_ptr<const BoardHeader> header_;
    std::int64_t revision_ = 0;
    std::int64_t bonsRevision_ = 0;
};

// The board of one session: bons by id, display settings, overview and the
// position in the change stream. Filled from a snapshot, advanced by batches
// that continue the cursor, edited locally for optimistic selections. Plain
// state on the UI thread; it raises nothing.
//
// Each bon is kept as a shared BoardBon, made once when the bon comes in.
// The board order is kept up to date as bons come and go (a binary search
// and a move of pointers per change), so a batch of k changes costs O(k log
// n) comparisons plus at most one copy of the list of pointers, and nothing
// per line; data() itself copies nothing and touches no bon.
class BonStore {
public:
    BonStore();
    // Boards read from the store outlive it with what they show.
    ~BonStore();
    BonStore(const BonStore &) = delete;
    BonStore &operator=(const BonStore &) = delete;

    BoardData data() const;
    const std::optional<Cursor> &cursor() const { return header_->cursor(); }
    const Presentation &presentation() const { return header_->presentation(); }
    const Overview &overview() const { return header_->overview(); }
    std::int64_t revision() const { return revision_; }
    std::int64_t bonsRevision() const { return bonsRevision_; }
    std::size_t size() const { return byId_.size(); }
    // The bon stored under id, or nullptr.
    const Bon *find(const QString &id) const;
    // The shared record stored under id, or none.
    BoardBonPtr record(const QString &id) const;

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
    void insertOrdered(const BoardBon *record);
    void eraseOrdered(const BoardBon *record);
    // Hands a record the store lets go to the boards that may still show it.
    void retire(BoardBonPtr record);
    // Ends a change of the bons: raises bonsRevision when the bons or the
    // presentation changed and drops the published list.
    void commitBons(bool presentationChanged);

    QHash<QString, BoardBonPtr> byId_;
    // The records in board order; shared with the boards published since
    // its last change and copied before the next one.
    std::shared_ptr<BoardBons::List> order_ = std::make_shared<BoardBons::List>();
    std::shared_ptr<BonKeeper> keeper_ = std::make_shared<BonKeeper>();
    // A board holds keeper_: the next record let go starts a new keeper.
    mutable bool keeperPublished_ = false;
    std::uint64_t nextArrival_ = 0;
    std::uint64_t origin_ = BoardBons::newOrigin();
    std::shared_ptr<const BoardHeader> header_;
    std::int64_t revision_ = 0;
    std::int64_t bonsRevision_ = 0;
    bool bonsDirty_ = false;
};

} // namespace orvento
