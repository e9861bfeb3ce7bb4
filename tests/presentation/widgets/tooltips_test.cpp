/*
 * Checks that plainTooltip turns text that looks like markup into something Qt renders back to the
 * same characters, and returns other text unchanged.
 */
#include "presentation/widgets/tooltips.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(TooltipsTest, MarkupInATooltipShowsAsItStands)
{
    for (const QString &text : {QStringLiteral("<b>Küche</b>"), QStringLiteral("WS 3 · <i>x</i>\nSequenz: 5"),
                                QStringLiteral("<img src=\"http://127.0.0.1/x.png\">")}) {
        const QString shown = tooltips::plainTooltip(text);
        // If Qt did not take the result for rich text, a tooltip would show its escapes literally.
        ASSERT_TRUE(Qt::mightBeRichText(shown)) << text.toStdString();
        QTextDocument document;
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText(), text) << text.toStdString();
    }
    // Plain text goes as it is.
    EXPECT_EQ(tooltips::plainTooltip(QStringLiteral("Orvento beenden")), QStringLiteral("Orvento beenden"));
    EXPECT_EQ(tooltips::plainTooltip(QStringLiteral("a < b\nc")), QStringLiteral("a < b\nc"));
}

} // namespace
} // namespace orvento
