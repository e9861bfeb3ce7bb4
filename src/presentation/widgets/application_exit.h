#pragma once

#include "core/async/task.h"

#include <QWidget>

namespace orvento {

class AppScope;
class DesktopWindow;

// "Beenden" of the board and the setup screens: asks "Orvento beenden?";
// on "Ja", while the calling widget is still shown, stops the current
// session's synchronisation (which tells the server once that this display
// leaves and stops the transport), then closes the application window.
// "Nein", a dismissal or a caller gone meanwhile change nothing. A failure of
// the stop or the close is passed on; the window then stays open. scope and
// window must outlive the task.
Task<void> confirmApplicationExit(QWidget *context, AppScope &scope, DesktopWindow &window);

} // namespace orvento
