// The application's entry: the host owns the application object, the window
// and the event loop, loads this library from its own folder and calls
// orvento_app_main once with its top-level window.

#include "core/diagnostics/client_log.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT int orvento_app_main(QWidget *window, int argc, char **argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    if (!window) {
        return 1;
    }
    orvento::ClientLog::instance().info(QStringLiteral("Anwendung gestartet"));
    window->resize(1600, 1000);
    window->setMinimumSize(1000, 650);
    auto *layout = new QVBoxLayout(window);
    auto *splash = new QLabel(QStringLiteral("Orvento"), window);
    splash->setAlignment(Qt::AlignCenter);
    splash->setTextFormat(Qt::PlainText);
    layout->addWidget(splash);
    window->show();
    return 0;
}
