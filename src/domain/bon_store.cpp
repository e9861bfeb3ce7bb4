/*
 * Holds the bons of one board and hands out boards that stay unchanged while the store moves on.
 * Snapshots, delta batches and local selections end in put, remove or clear, which keep a hash by
 * id and a sorted list of raw pointers in step; commitBons then settles the bons counter. data
 * shares the list, the keeper and the header with the board it returns. After that, the list is
 * copied before it changes and records leaving the hash go to the keeper, since the list's
 * pointers own nothing.
 */
#include "domain/bon_store.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace orvento {

namespace {

const QString kUpserted = QStringLiteral("bon.upserted");
const QString kRemoved = QStringLiteral("bon.removed");

double magnitude(double value) { return std::fabs(value); }

// value with the sign of reference (a negative quantity selects downwards).
double withSignOf(double value, double reference) { return reference < 0 ? -value : value; }

} // namespace

QString Cursor::toString() const { return streamId_ + QLatin1Char('@') + QString::number(sequence_); }

QString applyOutcomeName(ApplyOutcome outcome)
{
    switch (outcome) {
    case ApplyOutcome::applied:
        return QStringLiteral("applied");
    case ApplyOutcome::ignored:
        return QStringLiteral("ignored");
    case ApplyOutcome::resyncRequired:
        return QStringLiteral("resyncRequired");
    }
    return {};
}

BoardHeader::BoardHeader() : BoardHeader(Presentation::defaults(), Overview::empty(), std::nullopt, std::nullopt,
                                          std::nullopt, false, 0)
{
}

BoardHeader::BoardHeader(Presentation presentation, Overview overview, std::optional<Cursor> cursor,
                         std::optional<QString> workstationName, std::optional<DateTime> cashDate,
                         bool sideDishesSeparate, std::int64_t workstationId)
    : presentation_(std::make_shared<const Presentation>(std::move(presentation))),
      overview_(std::make_shared<const Overview>(std::move(overview))), cursor_(std::move(cursor)),
      workstationName_(std::move(workstationName)), cashDate_(std::move(cashDate)),
      sideDishesSeparate_(sideDishesSeparate), workstationId_(workstationId)
{
}

BoardHeader BoardHeader::withOverview(Overview overview) const
{
    BoardHeader next = *this;
    next.overview_ = std::make_shared<const Overview>(std::move(overview));
    return next;
}

BoardHeader BoardHeader::withCursor(std::optional<Cursor> cursor) const
{
    BoardHeader next = *this;
    next.cursor_ = std::move(cursor);
    return next;
}

BoardData::BoardData(std::vector<Bon> bons, Presentation presentation, Overview overview,
                     std::optional<Cursor> cursor, std::optional<QString> workstationName,
                     std::optional<DateTime> cashDate, bool sideDishesSeparate, std::int64_t workstationId,
                     std::int64_t revision)
    : bons_(bons), header_(std::make_shared<const BoardHeader>(std::move(presentation), std::move(overview),
                                                               std::move(cursor), std::move(workstationName),
                                                               std::move(cashDate), sideDishesSeparate,
                                                               workstationId)),
      revision_(revision), bonsRevision_(revision)
{
}

// A null header is replaced by a default one, because the accessors dereference header_ without a
// check.
BoardData::BoardData(BoardBons bons, std::shared_ptr<const BoardHeader> header, std::int64_t revision,
                     std::int64_t bonsRevision)
    : bons_(std::move(bons)), header_(header ? std::move(header) : std::make_shared<const BoardHeader>()),
      revision_(revision), bonsRevision_(bonsRevision)
{
}

BonStore::BonStore() : header_(std::make_shared<const BoardHeader>()) {}

BonStore::~BonStore()
{
    // A count above 1 means the keeper is held outside the store too. Published lists carry only
    // raw pointers, so the remaining records must move to the keeper or they would be freed
    // together with byId_.
    if (keeper_.use_count() > 1) {
        for (auto &record : byId_) {
            keeper_->keep(std::move(record));
        }
    }
}

bool BonStore::isInfoLine(const BonLine &line) { return line.articleNumber() == 9999 && line.course() == 0; }

// The pointer leads into the record byId_ holds. A later put, remove or clear can free it, so look
// the bon up again after a change.
const Bon *BonStore::find(const QString &id) const
{
    auto it = byId_.constFind(id);
    return it == byId_.cend() ? nullptr : &it.value()->bon();
}

BoardBonPtr BonStore::record(const QString &id) const { return byId_.value(id); }

void BonStore::insertOrdered(const BoardBon *record)
{
    // Copy on write: a count above 1 means the list is shared with a board, and inserting in place
    // would change what that board shows. Only the pointers are copied, not the bons.
    if (order_.use_count() > 1) {
        order_ = std::make_shared<BoardBons::List>(*order_);
    }
    const auto at = std::upper_bound(order_->begin(), order_->end(), record,
                                     [](const BoardBon *a, const BoardBon *b) { return boardOrderBefore(*a, *b); });
    order_->insert(at, record);
}

void BonStore::eraseOrdered(const BoardBon *record)
{
    if (order_.use_count() > 1) {
        order_ = std::make_shared<BoardBons::List>(*order_);
    }
    // The search compares through the record, so it must still be alive. That is why callers erase
    // before they retire.
    const auto at = std::lower_bound(order_->begin(), order_->end(), record,
                                     [](const BoardBon *a, const BoardBon *b) { return boardOrderBefore(*a, *b); });
    if (at != order_->end() && *at == record) {
        order_->erase(at);
    }
}

void BonStore::retire(BoardBonPtr record)
{
    if (keeper_.use_count() == 1) {
        // No board can reach the keeper: none shows the record.
        return;
    }
    // Boards read so far hold the current keeper; a chained new one takes the records that leave
    // from now on. The flag stays down until data runs again, so records retired between two reads
    // share one keeper.
    if (keeperPublished_) {
        keeper_ = keeper_->chain();
        keeperPublished_ = false;
    }
    keeper_->keep(std::move(record));
}

void BonStore::put(const Bon &bon)
{
    auto it = byId_.find(bon.id());
    if (it == byId_.end()) {
        auto record = std::make_shared<const BoardBon>(bon, nextArrival_++);
        insertOrdered(record.get());
        byId_.insert(bon.id(), std::move(record));
    } else {
        auto record = std::make_shared<const BoardBon>(bon, it.value()->arrival());
        // The old record is taken out of the list while byId_ still owns it and retired last,
        // because retire can free it at once. The replacement keeps the old arrival number, so a
        // changed bon does not count as newly arrived.
        eraseOrdered(it.value().get());
        insertOrdered(record.get());
        retire(std::exchange(it.value(), std::move(record)));
    }
    bonsDirty_ = true;
}

void BonStore::remove(const QString &id)
{
    auto it = byId_.find(id);
    if (it == byId_.end()) {
        return;
    }
    eraseOrdered(it.value().get());
    retire(std::move(it.value()));
    byId_.erase(it);
    bonsDirty_ = true;
}

void BonStore::clear()
{
    if (byId_.isEmpty()) {
        return;
    }
    for (auto &record : byId_) {
        retire(std::move(record));
    }
    byId_.clear();
    // A fresh list instead of emptying the old one, which boards may still share.
    order_ = std::make_shared<BoardBons::List>();
    bonsDirty_ = true;
}

// Raises the counter by one however many bons changed, so a batch of five upserts is one step.
// Each path that calls put or remove must end here, or its change would be counted with a later
// one.
void BonStore::commitBons(bool presentationChanged)
{
    if (bonsDirty_ || presentationChanged) {
        ++bonsRevision_;
    }
    bonsDirty_ = false;
}

BoardData BonStore::data() const
{
    keeperPublished_ = true;
    return BoardData(BoardBons(order_, keeper_, origin_), header_, revision_, bonsRevision_);
}

void BonStore::replaceWith(const Snapshot &snapshot)
{
    clear();
    for (const auto &bon : snapshot.bons()) {
        put(bon);
    }
    header_ = std::make_shared<const BoardHeader>(snapshot.presentation(), snapshot.overview(),
                                                  Cursor(snapshot.streamId(), snapshot.sequence()),
                                                  snapshot.workstationName(), snapshot.cashDate(),
                                                  snapshot.sideDishesSeparate(), snapshot.workstationId());
    // The snapshot's presentation replaced the old one, so the bons counter must rise even when
    // there are no bons before or after.
    commitBons(true);
    ++revision_;
}

ApplyResult BonStore::apply(const DeltaBatch &batch)
{
    if (!cursor()) {
        return {ApplyOutcome::resyncRequired, QStringLiteral("Kein Snapshot vorhanden")};
    }
    if (batch.streamId() != cursor()->streamId()) {
        return {ApplyOutcome::resyncRequired, QStringLiteral("Fremder Stream ") + batch.streamId() +
                                                  QStringLiteral(" (erwartet ") + cursor()->streamId() +
                                                  QStringLiteral(")")};
    }
    // Tested before the gap check, so that a repeated batch is ignored instead of forcing a
    // resync. With the cursor at 10, a batch from 8 to 10 is ignored, 10 to 12 can be applied, and
    // both 8 to 12 and 11 to 12 ask for a resync.
    if (batch.toSequence() <= cursor()->sequence()) {
        return {ApplyOutcome::ignored, QStringLiteral("Duplikat")};
    }
    if (batch.fromSequence() != cursor()->sequence()) {
        return {ApplyOutcome::resyncRequired, QStringLiteral("Sequenzluecke: ") +
                                                  QString::number(cursor()->sequence()) + QStringLiteral(" -> ") +
                                                  QString::number(batch.fromSequence())};
    }
    if (batch.changes().empty()) {
        return {ApplyOutcome::resyncRequired,
                QStringLiteral("Leerer Batch bis ") + QString::number(batch.toSequence())};
    }

    QStringList changed;
    QSet<QString> seen;
    auto note = [&](const QString &id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            changed.push_back(id);
        }
    };
    for (const auto &change : batch.changes()) {
        if (change.changeType() == kUpserted) {
            if (!change.bon()) {
                // Earlier changes of the batch are already in the store and stay there, so their
                // step of bonsRevision_ is settled before leaving. The cursor and revision_ do not
                // move, and the result lists no changed ids.
                commitBons(false);
                return {ApplyOutcome::resyncRequired, QStringLiteral("Upsert ohne Bon ") + change.bonId()};
            }
            put(*change.bon());
            note(change.bon()->id());
        } else if (change.changeType() == kRemoved) {
            remove(change.bonId());
            note(change.bonId());
        } else {
            commitBons(false);
            return {ApplyOutcome::resyncRequired, QStringLiteral("Aenderungstyp ") + change.changeType()};
        }
    }

    // The cursor moves only after the whole batch went in, to the sequence the next batch must
    // name as its start.
    BoardHeader next = header_->withCursor(Cursor(cursor()->streamId(), batch.toSequence()));
    if (batch.overview()) {
        next = next.withOverview(*batch.overview());
    }
    header_ = std::make_shared<const BoardHeader>(std::move(next));
    commitBons(false);
    ++revision_;
    return {ApplyOutcome::applied, std::nullopt, std::move(changed)};
}

void BonStore::updateOverview(Overview overview)
{
    header_ = std::make_shared<const BoardHeader>(header_->withOverview(std::move(overview)));
    ++revision_;
}

void BonStore::applyLocalSelection(const QString &bonId, const QString &lineId, double quantity)
{
    const Bon *bon = find(bonId);
    if (!bon) {
        return;
    }
    const auto &lines = bon->lines();
    std::optional<std::size_t> targetIndex;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].id() == lineId) {
            targetIndex = i;
        }
    }
    if (!targetIndex || isInfoLine(lines[*targetIndex])) {
        return;
    }
    const BonLine &target = lines[*targetIndex];

    auto belongsToCourse = [&](const BonLine &line) {
        if (isInfoLine(line)) {
            return false;
        }
        // An explicit link to a header decides alone, even when the course numbers match; lines
        // without a link fall back to the course number.
        if (line.courseHeaderLineId()) {
            return *line.courseHeaderLineId() == target.id();
        }
        return line.course() == target.course();
    };

    std::vector<BonLine> mapped;
    mapped.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const BonLine &line = lines[i];
        if (i == *targetIndex) {
            if (line.isCourseHeader()) {
                mapped.push_back(line.copyWith(quantity != 0 ? 1.0 : 0.0));
            } else {
                // The range runs between zero and the line's quantity, on whichever side that
                // lies. For a quantity of 3, a request of 5 becomes 3; for a quantity of -2, a
                // request of -5 becomes -2 and a request of 1 becomes 0.
                const double low = std::min(0.0, line.quantity());
                const double high = std::max(0.0, line.quantity());
                mapped.push_back(line.copyWith(std::clamp(quantity, low, high)));
            }
        } else if (target.isCourseHeader() && !line.isCourseHeader() && line.status() == LineStatus::offen &&
                   !line.isCombo() && belongsToCourse(line)) {
            // All or nothing: only whether the requested quantity is zero matters, not its size.
            mapped.push_back(line.copyWith(quantity != 0 ? line.quantity() : 0.0));
        } else {
            mapped.push_back(line);
        }
    }
    // The new lines are complete before put runs, since put may free the record that bon, lines
    // and target point into.
    put(bon->copyWith(std::move(mapped)));
    commitBons(false);
    ++revision_;
}

void BonStore::applyLocalArticleSelection(const std::function<bool(const BonLine &)> &match, const QString &mode,
                                          std::optional<double> amount)
{
    struct Match {
        const Bon *bon;
        const BonLine *line;
    };
    std::vector<Match> matches;
    // Matches are gathered in board order and, within a bon, in linesBySort order; distribute
    // fills them from the front and decrement takes from the back.
    for (const BoardBon *record : *order_) {
        const Bon *bon = &record->bon();
        for (const BonLine *line : record->linesBySort()) {
            if (match(*line)) {
                matches.push_back({bon, line});
            }
        }
    }
    if (matches.empty()) {
        return;
    }

    // bon id -> line id -> new selected quantity; bons in the order they
    // first received a value.
    QStringList pendingBons;
    QHash<QString, QHash<QString, double>> pending;
    // A value set earlier in this call goes before the stored one. The mode total depends on it:
    // after its clear step, distribute must see 0 and not the old selection.
    auto current = [&](const Match &m) {
        auto bonIt = pending.constFind(m.bon->id());
        if (bonIt != pending.cend()) {
            auto lineIt = bonIt->constFind(m.line->id());
            if (lineIt != bonIt->cend()) {
                return *lineIt;
            }
        }
        return m.line->selectedQuantity();
    };
    auto set = [&](const Match &m, double value) {
        if (!pending.contains(m.bon->id())) {
            pendingBons.push_back(m.bon->id());
        }
        pending[m.bon->id()][m.line->id()] = value;
    };
    // Fills each match up to its quantity, working on magnitudes. With quantities 2 and 3,
    // selections 1 and 0 and an amount of 3, the first goes to 2 and the second gets the remaining
    // 2. For a quantity of -2 and an amount of 1, the value set is -1. An amount that fits nowhere
    // is dropped.
    auto distribute = [&](double amountLeft) {
        for (const auto &m : matches) {
            if (!(amountLeft > 0)) {
                break;
            }
            const double now = magnitude(current(m));
            const double room = magnitude(m.line->quantity()) - now;
            if (room > 0) {
                const double taken = std::min(room, amountLeft);
                set(m, withSignOf(now + taken, m.line->quantity()));
                amountLeft -= taken;
            }
        }
    };

    if (mode == QLatin1String("increment")) {
        distribute(1.0);
    } else if (mode == QLatin1String("decrement")) {
        // Takes one unit off the last match that has a selection and leaves the others alone; a
        // selection below one, such as 0.5, ends at 0.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            const double now = current(*it);
            if (now != 0) {
                set(*it, withSignOf(std::max(magnitude(now) - 1.0, 0.0), it->line->quantity()));
                break;
            }
        }
    } else if (mode == QLatin1String("clear")) {
        for (const auto &m : matches) {
            set(m, 0.0);
        }
    } else if (mode == QLatin1String("additional")) {
        distribute(amount.value_or(0.0));
    } else if (mode == QLatin1String("total")) {
        for (const auto &m : matches) {
            set(m, 0.0);
        }
        distribute(amount.value_or(0.0));
    } else {
        return;
    }

    if (pendingBons.isEmpty()) {
        return;
    }
    // From here on only ids are used: each put may free the record its matches point into, so the
    // bon is looked up afresh.
    for (const auto &bonId : pendingBons) {
        const Bon *bon = find(bonId);
        if (!bon) {
            continue;
        }
        const auto &values = pending[bonId];
        std::vector<BonLine> lines;
        lines.reserve(bon->lines().size());
        for (const auto &line : bon->lines()) {
            auto it = values.constFind(line.id());
            lines.push_back(it == values.cend() ? line : line.copyWith(*it));
        }
        put(bon->copyWith(std::move(lines)));
    }
    commitBons(false);
    ++revision_;
}

} // namespace orvento
