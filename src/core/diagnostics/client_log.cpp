/*
 * Keeps log entries in a queue bounded by count and by text size. Each add stamps an entry, drops
 * the oldest ones over either limit, then calls the listeners, so they see the trimmed log.
 */
#include "core/diagnostics/client_log.h"

namespace orvento {

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warn:
        return QStringLiteral("warn");
    case LogLevel::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

QString LogEntry::toString() const
{
    const auto f = time.fields();
    return QString::asprintf("%02d:%02d:%02d ", f.hour, f.minute, f.second) +
           logLevelName(level).toUpper().leftJustified(5, QLatin1Char(' ')) + QLatin1Char(' ') + message;
}

ClientLog &ClientLog::instance()
{
    static ClientLog log;
    return log;
}

void ClientLog::setClock(std::function<DateTime()> clock) { clock_ = std::move(clock); }

namespace {

qsizetype bytesOf(const LogEntry &entry) { return entry.message.size() * qsizetype(sizeof(QChar)); }

} // namespace

void ClientLog::add(LogLevel level, const QString &message)
{
    QString text = message;
    if (text.size() > maxEntryChars) {
        text.truncate(maxEntryChars);
        // The cut may fall inside a surrogate pair; its lone first half is dropped before the "…".
        if (text.back().isHighSurrogate()) {
            text.chop(1);
        }
        text.append(QChar(0x2026));
    }
    entries_.push_back(LogEntry{clock_ ? clock_() : DateTime::currentLocal(), level, std::move(text)});
    bytes_ += bytesOf(entries_.back());
    // Full-length entries take 4001 * 2 = 8002 bytes, so about 131 of them reach maxBytes long
    // before capacity. The newest entry stays in any case.
    while (entries_.size() > capacity || (bytes_ > maxBytes && entries_.size() > 1)) {
        bytes_ -= bytesOf(entries_.front());
        entries_.pop_front();
    }
    // Listeners may subscribe or unsubscribe while running, so a copy is walked; active skips
    // those removed meanwhile.
    auto targets = listeners_;
    for (const auto &listener : targets) {
        if (listener->active) {
            listener->fn();
        }
    }
}

Subscription ClientLog::listen(std::function<void()> listener)
{
    auto entry = std::make_shared<Listener>(Listener{std::move(listener), true});
    listeners_.push_back(entry);
    return Subscription([this, entry]() {
        entry->active = false;
        std::erase(listeners_, entry);
    });
}

} // namespace orvento
