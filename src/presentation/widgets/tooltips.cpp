#include "presentation/widgets/tooltips.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

namespace orvento::tooltips {

namespace {
constexpr const char *offProperty = "orventoTooltipsOff";
}

void setEnabledBelow(QWidget *root, bool enabled)
{
    if (root) {
        root->setProperty(offProperty, !enabled);
    }
}

bool enabledFor(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(offProperty).toBool()) {
            return false;
        }
    }
    return true;
}

QString plainTooltip(const QString &text)
{
    // A tooltip that looks like markup would be drawn as rich text; server
    // text must show as it stands, so such a text goes in escaped.
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool show(QWidget *widget, QHelpEvent *event, const QString &text)
{
    if (text.isEmpty() || !enabledFor(widget)) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainTooltip(text), widget);
    return true;
}

} // namespace orvento::tooltips
