#pragma once

#include "core/async/subscription.h"
#include "core/time/date_time.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace orvento {

enum class LogLevel { debug, info, warn, error };

QString logLevelName(LogLevel level);

struct LogEntry {
    DateTime time;
    LogLevel level = LogLevel::info;
    QString message;

    // "HH:MM:SS LEVEL message", the level upper case and padded to five.
    QString toString() const;
};

// The display's in-memory diagnostic log: the last 500 entries, oldest first,
// and never more than maxBytes of text (an entry longer than
// maxEntryChars is cut). Nothing is written anywhere else. Listeners are told
// synchronously after every addition.
class ClientLog {
public:
    static constexpr std::size_t capacity = 500;
    static constexpr qsizetype maxEntryChars = 4000;
    static constexpr qsizetype maxBytes = 1024 * 1024;

    static ClientLog &instance();

    void add(LogLevel level, const QString &message);
    void debug(const QString &message) { add(LogLevel::debug, message); }
    void info(const QString &message) { add(LogLevel::info, message); }
    void warn(const QString &message) { add(LogLevel::warn, message); }
    void error(const QString &message) { add(LogLevel::error, message); }

    const std::deque<LogEntry> &entries() const { return entries_; }
    // Bytes of text the entries hold.
    qsizetype textBytes() const { return bytes_; }
    [[nodiscard]] Subscription listen(std::function<void()> listener);

    // For tests: the clock the entries are stamped with, and a way back to
    // an empty log.
    void setClock(std::function<DateTime()> clock);
    void clear()
    {
        entries_.clear();
        bytes_ = 0;
    }

private:
    struct Listener {
        std::function<void()> fn;
        bool active = true;
    };

    std::deque<LogEntry> entries_;
    qsizetype bytes_ = 0;
    std::vector<std::shared_ptr<Listener>> listeners_;
    std::function<DateTime()> clock_;
};

} // namespace orvento
