#pragma once

#include "core/diagnostics/client_log.h"

#include <QString>

#include <vector>

namespace orvento::test {

// The messages in the client log at the level, oldest first.
inline std::vector<QString> logLines(LogLevel level)
{
    std::vector<QString> lines;
    for (const auto &entry : ClientLog::instance().entries()) {
        if (entry.level == level) {
            lines.push_back(entry.message);
        }
    }
    return lines;
}

// Whether the client log holds a message at the level that starts with text.
inline bool loggedStartingWith(LogLevel level, const QString &text)
{
    for (const auto &entry : ClientLog::instance().entries()) {
        if (entry.level == level && entry.message.startsWith(text)) {
            return true;
        }
    }
    return false;
}

} // namespace orvento::test
