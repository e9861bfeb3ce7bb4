// orvento_demo_server: a point-of-sale server for trying the display. It
// answers the display's HTTP interface on 127.0.0.1 with a generated board
// that changes every few seconds and follows the board's commands, and
// points the display at itself through the preference file under the given
// configuration folder.
//
//   orvento_demo_server --config-home <folder> [--port <port>] [--seconds <n>]

#include "core/config/config_store.h"
#include "core/config/preference_store.h"
#include "core/time/date_time.h"
#include "demo/demo_board.h"

#include "support/fake_zrk_printing.h"
#include "support/fake_zrk_server.h"
#include "support/memory_stores.h"
#include "support/task_outcome.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using namespace orvento;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption home(QStringLiteral("config-home"), QStringLiteral("Konfigurationsordner"),
                                  QStringLiteral("folder"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port"), QStringLiteral("port"),
                                  QStringLiteral("0"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Sekunden je Änderung"),
                                     QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({home, port, seconds});
    parser.process(application);
    if (!parser.isSet(home)) {
        std::fprintf(stderr, "--config-home fehlt\n");
        return 2;
    }

    test::FakeZrkServer server(7);
    const quint16 wanted = quint16(parser.value(port).toUInt());
    if (!(wanted ? server.listen(wanted) : server.listen())) {
        std::fprintf(stderr, "Demo-Server kann nicht lauschen\n");
        return 1;
    }

    // The printing side answers with no jobs, so the display's print worker
    // has nothing to report.
    test::FakeZrkPrinting printing(server);

    demo::DemoBoard board(30, 2024, []() { return DateTime::currentLocal(); });
    const Json presentation = Json::object();
    server.on(QStringLiteral("GET"), server.route(), [&](const test::FakeZrkRequest &) {
        return test::FakeZrkReply::json(200, board.server().snapshot(presentation));
    });
    server.on(QStringLiteral("GET"), server.route(QStringLiteral("/changes")), [&](const test::FakeZrkRequest &r) {
        const std::optional<QString> stream = r.parameter("streamId");
        const qint64 after = r.parameter("afterSequence").value_or(QStringLiteral("-1")).toLongLong();
        const std::optional<Json> changes = board.server().changesAfter(stream, after);
        if (!changes) {
            return test::FakeZrkReply::json(409, Json{{"Message", "Sequenz nicht fortsetzbar"}});
        }
        if ((*changes)["Changes"].empty()) {
            return test::FakeZrkReply::empty(204);
        }
        return test::FakeZrkReply::json(200, *changes);
    });
    server.on(QStringLiteral("POST"), server.route(QStringLiteral("/commands")), [&](const test::FakeZrkRequest &r) {
        return test::FakeZrkReply::json(200, board.apply(r.json()));
    });

    // Point the display at the demo through its preference file.
    const QString file = QDir(parser.value(home)).filePath(QStringLiteral("kavrel/orvento.ini"));
    QDir().mkpath(QFileInfo(file).path());
    ConfigStore store(std::make_shared<IniPreferenceStore>(file), std::make_shared<test::MemorySecureStore>());
    try {
        test::resultOf(store.save(ClientConfig(
            ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), server.httpPort(), 1883), server.workstationId(),
            QStringLiteral("demo"), TransportMode::http)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Konfiguration konnte nicht geschrieben werden: %s\n", e.what());
        return 1;
    }

    QTimer changes;
    QObject::connect(&changes, &QTimer::timeout, [&]() { board.step(); });
    changes.start(std::max(1, parser.value(seconds).toInt()) * 1000);

    std::printf("Demo-Server auf %s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
