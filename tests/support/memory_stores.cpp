/*
 * Keeps preferences and secrets in maps and can be told to fail. Preference calls finish at once
 * and report a failed write as false; secure-store calls first yield to the event loop and report
 * failure by throwing. Writes and removals enter the journal before anything changes, failed ones
 * included, so stores given the same journal show their order relative to each other.
 */
#include "support/memory_stores.h"

#include "core/async/post.h"
#include "core/errors.h"

namespace orvento::test {
namespace {

// Resumes on the event loop, so callers meet the same suspension points as
// with the real stores.
Task<void> nextTurn()
{
    auto completer = std::make_shared<Completer<void>>();
    auto future = completer->future();
    // The callback holds the completer alive until it runs. A task waiting here goes no further
    // until the event loop turns, so a test has to run or drain it to see a result.
    post([completer]() { completer->complete(); });
    co_await future;
}

} // namespace

void MemoryPreferenceStore::note(const QString &what) const
{
    if (journal_) {
        journal_->append(what);
    }
}

std::optional<QString> MemoryPreferenceStore::getString(const QString &key) const
{
    const auto it = values_.constFind(key);
    return it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<bool> MemoryPreferenceStore::getBool(const QString &key) const
{
    // Booleans are stored as text, and only the exact words count: a missing key, "1" or "TRUE"
    // gives no value.
    const auto value = getString(key);
    if (value == QStringLiteral("true")) {
        return true;
    }
    if (value == QStringLiteral("false")) {
        return false;
    }
    return std::nullopt;
}

bool MemoryPreferenceStore::setString(const QString &key, const QString &value)
{
    note(QStringLiteral("prefs.set ") + key + (failWrites ? QStringLiteral(" (failed)") : QString()));
    if (failWrites) {
        return false;
    }
    values_.insert(key, value);
    return true;
}

bool MemoryPreferenceStore::setBool(const QString &key, bool value)
{
    // Passing through setString() gives booleans the same journal entry and failure switch.
    return setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool MemoryPreferenceStore::remove(const QString &key)
{
    note(QStringLiteral("prefs.remove ") + key + (failWrites ? QStringLiteral(" (failed)") : QString()));
    if (failWrites) {
        return false;
    }
    values_.remove(key);
    return true;
}

void MemorySecureStore::note(const QString &what) const
{
    if (journal_) {
        journal_->append(what);
    }
}

// The key is taken by value because the coroutine still needs it after the suspension, when a
// caller's reference might be gone.
Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    co_await nextTurn();
    // A failing read is noted without the "(failed)" suffix that writes and removals get.
    note(QStringLiteral("secure.read ") + key);
    if (failReads) {
        throw StateError(QStringLiteral("Sicherer Speicher nicht erreichbar"));
    }
    const auto it = values_.constFind(key);
    co_return it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

Task<void> MemorySecureStore::write(QString key, QString value)
{
    co_await nextTurn();
    note(QStringLiteral("secure.write ") + key + (failWrites ? QStringLiteral(" (failed)") : QString()));
    // Checked after the suspension, so a test can still flip the switch while the write is
    // waiting.
    if (failWrites) {
        throw StateError(QStringLiteral("Sicherer Speicher nicht erreichbar"));
    }
    values_.insert(key, value);
}

Task<void> MemorySecureStore::remove(QString key)
{
    co_await nextTurn();
    note(QStringLiteral("secure.remove ") + key + (failRemoves ? QStringLiteral(" (failed)") : QString()));
    // Removal has its own switch, so a store can accept writes yet refuse to give up a key; the
    // value then stays.
    if (failRemoves) {
        throw StateError(QStringLiteral("Sicherer Speicher nicht erreichbar"));
    }
    values_.remove(key);
}

} // namespace orvento::test
