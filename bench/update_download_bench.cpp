// The update package download: a 256 MiB package from a loopback server
// that streams it from a file, through UpdateInstaller::download (transfer
// into the partial file and verification), against a bare
// QNetworkAccessManager transfer of the same bytes into a file followed by
// one SHA-256 pass over that file. Reports both times, their ratio and the
// growth of the resident memory during each run.

#include "memory_watch.h"
#include "core/update/update_installer.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvento;
using bench::MemoryWatch;

// A whole number of the 1 MiB blocks that Fixture writes, 256 of them, so the file comes out at
// exactly this size.
constexpr qint64 packageSize = 256LL * 1024 * 1024;


// Serves one file to every GET, streamed from disk in 1 MiB pieces.
class FileServer {
public:
    explicit FileServer(QString path) : path_(std::move(path))
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this]() { accept(); });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/zrk/update/orventoWindows/13").arg(server_.serverPort()); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            auto file = std::make_shared<QFile>(path_);
            auto head = std::make_shared<QByteArray>();
            // Sends until 4 MiB are pending in the socket, then returns; bytesWritten calls it
            // again once some have gone. Pending data thus stays below 5 MiB instead of growing to
            // the whole file. After the end, the closed file turns later calls into no-ops.
            auto pump = [socket, file]() {
                while (file->isOpen() && socket->bytesToWrite() < 4 * 1024 * 1024) {
                    const QByteArray piece = file->read(1024 * 1024);
                    if (piece.isEmpty()) {
                        file->close();
                        // Qt closes the connection only after the pending bytes are written, so
                        // the tail is not cut off.
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(piece);
                }
            };
            QObject::connect(socket, &QIODevice::readyRead, socket, [socket, file, head, pump]() {
                *head += socket->readAll();
                // The request head can arrive in pieces, so nothing is sent before the blank line
                // that ends it. An open file means the reply is already under way.
                if (!head->contains("\r\n\r\n") || file->isOpen()) {
                    return;
                }
                file->open(QIODevice::ReadOnly);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                              QByteArray::number(file->size()) + "\r\nConnection: close\r\n\r\n");
                pump();
            });
            QObject::connect(socket, &QIODevice::bytesWritten, socket, pump);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QString path_;
    QTcpServer server_;
};

// The temporary directory takes the source file with it when it goes, so a Fixture has to outlive
// the FileServer that reads it.
struct Fixture {
    QTemporaryDir dir;
    QString source;
    QString sha256;

    Fixture()
    {
        source = dir.filePath(QStringLiteral("source.zip"));
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 written = 0, n = 0; written < packageSize; written += block.size(), ++n) {
            for (qsizetype i = 0; i < block.size(); i += 8) {
                // Multiplication binds tighter than ^, so the block number n is mixed into the
                // upper half of each word and no two blocks are equal. At i = 0 of block 3 the
                // word is 0x300000000.
                const quint64 value = (static_cast<quint64>(n) << 32) ^ static_cast<quint64>(i) * 0x9E3779B97F4A7C15ULL;
                std::memcpy(block.data() + i, &value, 8);
            }
            file.write(block);
            hash.addData(block);
        }
        sha256 = QString::fromLatin1(hash.result().toHex());
    }
};

double runOurs(const Fixture &fixture, const FileServer &server, double *memory)
{
    QTemporaryDir install;
    const QString executable = install.filePath(QStringLiteral("quarn_orvento"));
    UpdateInstaller installer(executable);
    const UpdateInfo info(QStringLiteral("13"), server.url(), fixture.sha256, packageSize);
    MemoryWatch watch{std::chrono::milliseconds(10)};
    QElapsedTimer clock;
    clock.start();
    auto outcome = test::runTask(installer.download(info, {}, false, server.base(), {}), 120000);
    // Taken before the memory reading and the checks, so neither counts as download time.
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    *memory = watch.growthMiB();
    // qFatal ends the program, so a failed transfer never enters the median.
    if (!outcome->done || outcome->error) {
        qFatal("download failed: %s", qPrintable(outcome->errorMessage()));
    }
    return ms;
}

double runBare(const Fixture &fixture, const FileServer &server, double *memory)
{
    QTemporaryDir target;
    QFile file(target.filePath(QStringLiteral("package.zip")));
    // Opened for reading as well, because the same handle is read back for the hash.
    file.open(QIODevice::ReadWrite);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    MemoryWatch watch{std::chrono::milliseconds(10)};
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(server.url())));
    // Caps what the reply buffers; without it, data could pile up in memory and distort the
    // comparison of memory growth.
    reply->setReadBufferSize(1024 * 1024);
    bool done = false;
    QObject::connect(reply, &QIODevice::readyRead, [&]() { file.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, [&]() {
        file.write(reply->readAll());
        done = true;
    });
    test::waitUntil([&] { return done; }, 120000);
    // addData reads from the current position, which is at the end after the writes. The pass
    // belongs to the measured time because the other side verifies its package too.
    file.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    *memory = watch.growthMiB();
    if (QString::fromLatin1(hash.result().toHex()) != fixture.sha256 || file.size() != packageSize) {
        qFatal("bare transfer wrong");
    }
    reply->deleteLater();
    return ms;
}

// Sorts its own copy and expects at least one value. Of 900, 700 and 800 it returns 800; with an
// even count it returns the upper of the middle two.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_UpdateDownload256MiB(benchmark::State &state)
{
    Fixture fixture;
    FileServer server(fixture.source);
    for (auto _ : state) {
        std::vector<double> ours, bare;
        double oursMemory = 0, bareMemory = 0;
        // Both sides take turns, so a slow drift of the machine touches both alike. Times are
        // reported as medians, memory as the largest growth.
        for (int round = 0; round < 3; ++round) {
            double memory = 0;
            ours.push_back(runOurs(fixture, server, &memory));
            oursMemory = std::max(oursMemory, memory);
            bare.push_back(runBare(fixture, server, &memory));
            bareMemory = std::max(bareMemory, memory);
        }
        const double o = median(ours);
        const double b = median(bare);
        state.counters["ours_ms"] = o;
        state.counters["bare_ms"] = b;
        state.counters["ratio"] = b > 0 ? o / b : 0;
        state.counters["ours_memory_growth_mib"] = oursMemory;
        state.counters["bare_memory_growth_mib"] = bareMemory;
    }
}
// One iteration is enough because the body itself repeats each side three times.
BENCHMARK(BM_UpdateDownload256MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt's networking needs the application object, so it exists before the benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
