#include "presentation/widgets/application_exit.h"

#include "core/platform/desktop_window.h"
#include "presentation/state/app_scope.h"
#include "presentation/widgets/dialogs.h"

#include <QPointer>

#include <memory>

namespace orvento {

Task<void> confirmApplicationExit(QWidget *context, AppScope &scope, DesktopWindow &window)
{
    QPointer<QWidget> caller(context);
    const bool confirmed = co_await confirmDialog(context, QStringLiteral("Beenden"), QStringLiteral("Orvento beenden?"));
    if (!confirmed || !caller || !caller->isVisible()) {
        co_return;
    }
    // Held for the wait: a session replaced meanwhile stays alive until its
    // stop has finished.
    if (const std::shared_ptr<BoardSession> session = scope.session().get()) {
        co_await session->coordinator().stop();
    }
    co_await window.close();
}

} // namespace orvento
