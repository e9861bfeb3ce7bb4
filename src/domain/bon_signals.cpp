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

void BonSignals::remember(const Bon &bon)
{
    auto it = index_.find(bon.id());
    if (it == index_.end()) {
        index_.insert(bon.id(), order_.insert(order_.end(), bon));
        return;
    }
    auto old = it.value();
    it.value() = order_.insert(old, bon);
    order_.erase(old);
}

void BonSignals::forget(const QString &id)
{
    auto it = index_.find(id);
    if (it != index_.end()) {
        order_.erase(it.value());
        index_.erase(it);
    }
}

void BonSignals::replaceSnapshot(const std::vector<Bon> &bons)
{
    index_.clear();
    order_.clear();
    for (const auto &bon : bons) {
        remember(bon);
    }
}

BonSignal BonSignals::apply(const DeltaBatch &batch)
{
    BonSignal verdict = BonSignal::none;
    for (const auto &change : batch.changes()) {
        if (change.changeType() == QLatin1String("bon.removed")) {
            forget(change.bonId());
            continue;
        }
        if (!change.bon()) {
            continue;
        }
        const Bon &bon = *change.bon();
        std::optional<Bon> previous;
        if (auto it = index_.constFind(bon.id()); it != index_.cend()) {
            previous = *it.value();
        }
        remember(bon);
        if (bon.number() == 0 || bon.isArchiv()) {
            continue;
        }
        const Bon *before = previous ? &*previous : nullptr;
        if (hasNewCancellation(bon, before)) {
            verdict = BonSignal::cancellation;
            continue;
        }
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
