/*
 * Pins how text from a server is made fit to show or log: length is capped in UTF-16 units, with
 * an ellipsis added after a cut, and characters that are not text are replaced. A table covers the
 * single rules, and a second test covers the default limit on a very long input.
 */
#include "core/diagnostics/bounded_text.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(BoundedServerTextTest, CutsReplacesAndKeepsWhatIsText)
{
    const QString ellipsis(QChar(0x2026));
    const QString bad(QChar(0xfffd));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8D\x94"); // one character, two UTF-16 units
    struct Case {
        const char *why;
        QString text;
        qsizetype limit;
        QString expected;
    };
    // Carriage return, line feed and tab each become one space, so "\r\n" gives two; other control
    // characters and lone surrogates become U+FFFD. In the split case "ab" plus the emoji is four
    // units; a cut at 3 would leave half a pair, so only "ab" and the ellipsis remain.
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("Bon gesperrt"), 500, QStringLiteral("Bon gesperrt")},
        {"umlauts stay", QStringLiteral("Küche geöffnet"), 500, QStringLiteral("Küche geöffnet")},
        {"exactly the limit", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {"one more is cut", QStringLiteral("abcdef"), 5, QStringLiteral("abcde") + ellipsis},
        {"line breaks and tabs", QStringLiteral("<html>\r\n<body>\tFehler"), 500,
         QStringLiteral("<html>  <body> Fehler")},
        {"control bytes", QString::fromLatin1("a\x01\x1b[31mb\x7f"), 500,
         QStringLiteral("a") + bad + bad + QStringLiteral("[31mb") + bad},
        {"NUL", QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), 500, QStringLiteral("a") + bad + QStringLiteral("b")},
        {"C1 controls", QStringLiteral("a") + QChar(0x85) + QChar(0x9b), 500, QStringLiteral("a") + bad + bad},
        {"lone surrogate", QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b"), 500,
         QStringLiteral("a") + bad + QStringLiteral("b")},
        {"pair kept", QStringLiteral("a") + emoji, 500, QStringLiteral("a") + emoji},
        {"pair never split by the cut", QStringLiteral("ab") + emoji, 3, QStringLiteral("ab") + ellipsis},
        {"undecodable bytes", QString::fromUtf8("ok\xff\xfe"), 500, QStringLiteral("ok") + bad + bad},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(boundedServerText(c.text, c.limit), c.expected) << c.why;
    }
}

TEST(BoundedServerTextTest, TenMegabytesBecomeTheLimit)
{
    const QString huge(10 * 1000 * 1000, QLatin1Char('<'));
    const QString out = boundedServerText(huge);
    // The ellipsis comes on top of the limit, hence one unit more.
    EXPECT_EQ(out.size(), serverTextLimit + 1);
    EXPECT_TRUE(out.endsWith(QChar(0x2026)));
}

} // namespace
} // namespace orvento
