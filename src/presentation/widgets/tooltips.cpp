#include "presentation/widgets/tooltips.h"

#include <QHelpEvent>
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

bool show(QWidget *widget, QHelpEvent *event, const QString &text)
{
    if (text.isEmpty() || !enabledFor(widget)) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, widget);
    return true;
}

} // namespace orvento::tooltips
