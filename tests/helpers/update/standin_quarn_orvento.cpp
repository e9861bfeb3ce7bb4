// A stand-in for the installed display program: it runs the update flow of
// the display (download from the server, hand-over to the real update
// helper beside it, end with 0 once the helper is ready) for the update the
// test names on its command line:
//     quarn_orvento SERVER_BASE_URL PACKAGE_URL SHA256 SIZE BUILD

#include "core/async/task.h"
#include "core/errors.h"
#include "core/update/update_installer.h"
#include "core/update/update_platform.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace orvento;

namespace {

Task<void> update(UpdateInstaller &installer, UpdateInfo info, QString server)
{
    try {
        co_await installer.install(
            std::move(info), []() -> Task<void> { co_return; }, CancellationToken(), false, server,
            [](const QString &status, std::optional<double>) {
                std::printf("%s\n", status.toUtf8().constData());
                std::fflush(stdout);
            });
    } catch (...) {
        std::fprintf(stderr, "%s\n", errorText(std::current_exception()).toUtf8().constData());
        std::fflush(stderr);
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        return 2;
    }
    UpdateInstaller installer(UpdatePlatform::system());
    const UpdateInfo info(QString::fromUtf8(argv[5]), QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                          QByteArray(argv[4]).toLongLong());
    const QString server = QString::fromUtf8(argv[1]);
    QTimer::singleShot(0, [&]() { spawn(update(installer, info, server), QStringLiteral("Update")); });
    return app.exec();
}
