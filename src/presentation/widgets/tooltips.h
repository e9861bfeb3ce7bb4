#pragma once

#include <QString>
#include <QWidget>

class QHelpEvent;

namespace orvento {

// Tooltips of the display's own widgets: shown from QEvent::ToolTip, and
// switched off for every widget below a widget that says so.
namespace tooltips {
void setEnabledBelow(QWidget *root, bool enabled);
bool enabledFor(const QWidget *widget);
// The text as the tooltip takes it so that it shows as plain text, also
// when it looks like markup.
QString plainTooltip(const QString &text);
// Shows the text for the help event (or hides the tooltip); true when handled.
bool show(QWidget *widget, QHelpEvent *event, const QString &text);
} // namespace tooltips

} // namespace orvento
