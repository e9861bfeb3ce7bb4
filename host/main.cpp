// quarn_orvento: the program that owns the application object, the window and
// the event loop. It loads the app library from its own folder (never the
// working directory) and hands it the window.

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QWidget>

#include <cstdio>

namespace {
using AppMain = int (*)(QWidget *, int, char **);
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvento"));
    QApplication::setOrganizationName(QStringLiteral("kavrel"));

    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("liborvento_app.so"));
    QLibrary library(path);
    if (!library.load()) {
        std::fprintf(stderr, "Anwendung konnte nicht geladen werden: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto entry = reinterpret_cast<AppMain>(library.resolve("orvento_app_main"));
    if (!entry) {
        std::fprintf(stderr, "Einstiegspunkt der Anwendung fehlt in %s\n", qPrintable(path));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvento"));
    window.move(10, 10);
    window.resize(1280, 720);
    // Arguments after the program's own name go on to the application.
    if (const int rc = entry(&window, argc - 1, argv + 1); rc != 0) {
        return rc;
    }
    return QApplication::exec();
}
