#pragma once

#include <QString>

namespace orvento {

// The most characters of server text that reach a log entry, a status or an
// error message.
inline constexpr qsizetype serverTextLimit = 500;

// Server text made fit for the screen and the log: control characters
// (line breaks and tabs become a space), unpaired surrogates and
// non-characters replaced by U+FFFD, and the text cut to maxChars with "…"
// at the end. An HTML error page or binary junk then shows as one short line.
QString boundedServerText(const QString &text, qsizetype maxChars = serverTextLimit);

} // namespace orvento
