/*
 * Copies the text one character or surrogate pair at a time, replacing what cannot be shown, until
 * the limit is reached, then marks a cut.
 */
#include "core/diagnostics/bounded_text.h"

namespace orvento {

QString boundedServerText(const QString &text, qsizetype maxChars)
{
    const qsizetype keep = std::min(text.size(), std::max<qsizetype>(maxChars, 1));
    QString out;
    out.reserve(keep + 1);
    qsizetype i = 0;
    for (; i < text.size() && out.size() < keep; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A pair is kept whole or not at all: two letters and an emoji with maxChars 3 give
            // the two letters and "…".
            if (out.size() + 2 > keep) {
                break;
            }
            out.append(c);
            out.append(text.at(++i));
            continue;
        }
        if (u == u'\n' || u == u'\r' || u == u'\t') {
            out.append(QLatin1Char(' '));
        } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || c.isSurrogate() || u == 0xfffe || u == 0xffff) {
            out.append(QChar(0xfffd));
        } else {
            out.append(c);
        }
    }
    if (i < text.size()) {
        out.append(QChar(0x2026));
    }
    return out;
}

} // namespace orvento
