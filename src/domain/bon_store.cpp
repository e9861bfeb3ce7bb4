#include "domain/bon_store.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace orvento {

namespace {

const QString kUpserted = QStringLiteral("bon.upserted");
const QString kRemoved = QStringLiteral("bon.removed");

double magnitude(double value) { return std::fabs(value); }

// value with the sign of reference (a negative quantity selects downwards).
double withSignOf(double value, double reference) { return reference < 0 ? -value : value; }

// Board order: by sort; equal sorts by creation time when both bons have one.
// Bons without a creation time go after those with one inside the same sort,
// which keeps the order a strict weak ordering.
bool boardBefore(const Bon *a, const Bon *b)
{
    if (a->sort() != b->sort()) {
        return a->sort() < b->sort();
    }
    const auto &ca = a->createdAt();
    const auto &cb = b->createdAt();
    if (ca && cb) {
        return ca->isBefore(*cb);
    }
    return ca.has_value() && !cb.has_value();
}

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

BonStore::BonStore() : presentation_(Presentation::defaults()), overview_(Overview::empty()) {}

bool BonStore::isInfoLine(const BonLine &line) { return line.articleNumber() == 9999 && line.course() == 0; }

const Bon *BonStore::find(const QString &id) const { return bons_.find(id); }

void BonStore::put(const Bon &bon) { bons_.put(bon); }

void BonStore::remove(const QString &id) { bons_.remove(id); }

void BonStore::clear() { bons_.clear(); }

std::vector<const Bon *> BonStore::boardOrder() const
{
    std::vector<const Bon *> sorted;
    sorted.reserve(bons_.size());
    for (const auto &bon : bons_) {
        sorted.push_back(&bon);
    }
    std::stable_sort(sorted.begin(), sorted.end(), boardBefore);
    return sorted;
}

BoardData BonStore::data() const
{
    std::vector<Bon> bons;
    bons.reserve(bons_.size());
    for (const Bon *bon : boardOrder()) {
        bons.push_back(*bon);
    }
    return BoardData(std::move(bons), presentation_, overview_, cursor_, workstationName_, cashDate_,
                     sideDishesSeparate_, workstationId_, revision_);
}

void BonStore::replaceWith(const Snapshot &snapshot)
{
    clear();
    for (const auto &bon : snapshot.bons()) {
        put(bon);
    }
    presentation_ = snapshot.presentation();
    overview_ = snapshot.overview();
    workstationName_ = snapshot.workstationName();
    cashDate_ = snapshot.cashDate();
    sideDishesSeparate_ = snapshot.sideDishesSeparate();
    workstationId_ = snapshot.workstationId();
    cursor_ = Cursor(snapshot.streamId(), snapshot.sequence());
    ++revision_;
}

ApplyResult BonStore::apply(const DeltaBatch &batch)
{
    if (!cursor_) {
        return {ApplyOutcome::resyncRequired, QStringLiteral("Kein Snapshot vorhanden")};
    }
    if (batch.streamId() != cursor_->streamId()) {
        return {ApplyOutcome::resyncRequired, QStringLiteral("Fremder Stream ") + batch.streamId() +
                                                  QStringLiteral(" (erwartet ") + cursor_->streamId() +
                                                  QStringLiteral(")")};
    }
    if (batch.toSequence() <= cursor_->sequence()) {
        return {ApplyOutcome::ignored, QStringLiteral("Duplikat")};
    }
    if (batch.fromSequence() != cursor_->sequence()) {
        return {ApplyOutcome::resyncRequired, QStringLiteral("Sequenzluecke: ") +
                                                  QString::number(cursor_->sequence()) + QStringLiteral(" -> ") +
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
                return {ApplyOutcome::resyncRequired, QStringLiteral("Upsert ohne Bon ") + change.bonId()};
            }
            put(*change.bon());
            note(change.bon()->id());
        } else if (change.changeType() == kRemoved) {
            remove(change.bonId());
            note(change.bonId());
        } else {
            return {ApplyOutcome::resyncRequired, QStringLiteral("Aenderungstyp ") + change.changeType()};
        }
    }

    if (batch.overview()) {
        overview_ = *batch.overview();
    }
    cursor_ = Cursor(cursor_->streamId(), batch.toSequence());
    ++revision_;
    return {ApplyOutcome::applied, std::nullopt, std::move(changed)};
}

void BonStore::updateOverview(Overview overview)
{
    overview_ = std::move(overview);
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
                const double low = std::min(0.0, line.quantity());
                const double high = std::max(0.0, line.quantity());
                mapped.push_back(line.copyWith(std::clamp(quantity, low, high)));
            }
        } else if (target.isCourseHeader() && !line.isCourseHeader() && line.status() == LineStatus::offen &&
                   !line.isCombo() && belongsToCourse(line)) {
            mapped.push_back(line.copyWith(quantity != 0 ? line.quantity() : 0.0));
        } else {
            mapped.push_back(line);
        }
    }
    put(bon->copyWith(std::move(mapped)));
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
    for (const Bon *bon : boardOrder()) {
        std::vector<const BonLine *> lines;
        lines.reserve(bon->lines().size());
        for (const auto &line : bon->lines()) {
            lines.push_back(&line);
        }
        std::stable_sort(lines.begin(), lines.end(),
                         [](const BonLine *a, const BonLine *b) { return a->sort() < b->sort(); });
        for (const BonLine *line : lines) {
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
    ++revision_;
}

} // namespace orvento
