/*
 * Turns a batch of bon changes into one signal by comparing each incoming bon with the copy held
 * in known_. Snapshots refill known_ without a verdict; apply then works through the changes in
 * order, so a bon occurring twice in a batch is compared with its own earlier occurrence the
 * second time.
 */
#include "domain/bon_signals.h"

namespace orvento {

namespace {

const BonLine *lineById(const Bon &bon, const QString &id)
{
    for (const auto &line : bon.lines()) {
        if (line.id() == id) {
            return &line;
        }
    }
    return nullptr;
}

// A cancelled line without an earlier version counts as new, so an unknown bon arriving with one
// yields cancellation, not newBon.
bool hasNewCancellation(const Bon &bon, const Bon *previous)
{
    for (const auto &line : bon.lines()) {
        if (line.status() != LineStatus::storno) {
            continue;
        }
        const BonLine *before = previous ? lineById(*previous, line.id()) : nullptr;
        if (!before || before->status() != line.status()) {
            return true;
        }
    }
    return false;
}

bool hasNewlyCalledCourse(const Bon &bon, const Bon *previous)
{
    for (const auto &line : bon.lines()) {
        if (!line.isCourseHeader() || !line.isCourseCalled()) {
            continue;
        }
        const BonLine *before = previous ? lineById(*previous, line.id()) : nullptr;
        // A differing call time counts too, so calling a course again signals again.
        if (!before || !before->isCourseCalled() || before->courseCalledAt() != line.courseCalledAt()) {
            return true;
        }
    }
    return false;
}

} // namespace

QString bonSignalName(BonSignal signal)
{
    switch (signal) {
    case BonSignal::none:
        return QStringLiteral("none");
    case BonSignal::newBon:
        return QStringLiteral("newBon");
    case BonSignal::cancellation:
        return QStringLiteral("cancellation");
    }
    return {};
}

void BonSignals::replaceSnapshot(const std::vector<Bon> &bons)
{
    known_.clear();
    for (const auto &bon : bons) {
        known_.put(bon);
    }
}

void BonSignals::replaceSnapshot(const BoardBons &bons)
{
    known_.clear();
    for (const auto &bon : bons) {
        known_.put(bon);
    }
}

BonSignal BonSignals::apply(const DeltaBatch &batch)
{
    BonSignal verdict = BonSignal::none;
    for (const auto &change : batch.changes()) {
        if (change.changeType() == QLatin1String("bon.removed")) {
            known_.remove(change.bonId());
            continue;
        }
        if (!change.bon()) {
            continue;
        }
        const Bon &bon = *change.bon();
        // Copied before put stores the new version, since the comparison needs the old one.
        std::optional<Bon> previous;
        if (const Bon *known = known_.find(bon.id())) {
            previous = *known;
        }
        known_.put(bon);
        // Such bons are already stored, so one that gets its number later is no longer unknown and
        // does not signal for that alone.
        if (bon.number() == 0 || bon.isArchiv()) {
            continue;
        }
        const Bon *before = previous ? &*previous : nullptr;
        if (hasNewCancellation(bon, before)) {
            verdict = BonSignal::cancellation;
            continue;
        }
        // Cancellation outranks newBon for the whole batch, but the loop goes on so that known_
        // takes in the remaining changes.
        if (verdict == BonSignal::cancellation) {
            continue;
        }
        if (!before || hasNewlyCalledCourse(bon, before)) {
            verdict = BonSignal::newBon;
        }
    }
    return verdict;
}

} // namespace orvento
