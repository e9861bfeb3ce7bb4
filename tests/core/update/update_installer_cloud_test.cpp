#include "core/update/update_installer.h"

#include "core/errors.h"
#include "data/transport/orvento_transport.h"
#include "support/file_contents.h"
#include "support/mosquitto_broker.h"
#include "support/network_namespace.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include "core/config/test_deployment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvento;
using namespace orvento::test;

namespace {

// The update package server of the test: HTTPS on 127.0.0.1:443 with the
// test server certificate (it names "localhost"). Every request gets the
// reply of its path; an unknown path gets 404.
class PackageServer {
public:
    struct Reply {
        int status = 200;
        QByteArray head; // further header lines, each ending in "\r\n"
        QByteArray body;
    };

    bool listen()
    {
        const auto &certs = TestCertificates::get();
        QFile keyFile(certs.keyFile);
        if (!keyFile.open(QIODevice::ReadOnly)) {
            return false;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(certs.certFile).value(0));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this]() { accept(); });
        return server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 443);
    }

    std::map<QByteArray, Reply> replies;
    std::vector<QByteArray> requested;

private:
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer]() {
                *buffer += socket->readAll();
                const auto end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
                buffer->clear();
                requested.push_back(path);
                const auto it = replies.find(path);
                const Reply reply = it != replies.end() ? it->second : Reply{404, {}, "nicht da"};
                socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n" + reply.head +
                              "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QSslServer server_;
};

UpdateInstallerSettings trusting(const QString &caFile)
{
    UpdateInstallerSettings settings;
    settings.connectTimeout = Millis(2000);
    settings.receiveTimeout = Millis(2000);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    settings.tlsConfiguration = tls;
    return settings;
}

} // namespace

TEST(UpdateInstallerCloudTest, DownloadsFromThePackageServerOverVerifiedHttps)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    TestDeployment deployment(R"({"updatePackageHost": "localhost"})");
    PackageServer server;
    ASSERT_TRUE(server.listen());

    QByteArray package(200 * 1024, 'p');
    for (qsizetype i = 0; i < package.size(); ++i) {
        package[i] = static_cast<char>(i % 251);
    }
    const QByteArray path = "/packages/orvento/windows/v1/13/package.zip";
    server.replies[path] = {200, {}, package};
    server.replies["/packages/orvento/windows/v1/14/package.zip"] = {302, "Location: " + path + "\r\n", {}};
    const QString address = QStringLiteral("https://localhost") + QString::fromLatin1(path);
    const UpdateInfo info(QStringLiteral("13"), address, sha256Of(package), package.size());

    QTemporaryDir root;
    const QString executable = root.filePath(QStringLiteral("Orvento/Windows/quarn_orvento"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(executable).absolutePath()));
    const QString expectedFile = root.filePath(QStringLiteral("Orvento/Updates/Client/")) + sha256Of(package) +
                                 QStringLiteral("/package.zip");
    const auto &certs = TestCertificates::get();

    // A server whose certificate the installer cannot trust is refused.
    {
        UpdateInstaller installer(executable, trusting(certs.otherCaFile));
        auto outcome = runTask(installer.download(info, {}, true, std::nullopt, {}), 10000);
        ASSERT_TRUE(outcome->failed());
        EXPECT_TRUE(outcome->errorAs<ApiException>()) << outcome->errorMessage().toStdString();
        EXPECT_TRUE(outcome->errorMessage().contains(QStringLiteral("TLS-Verbindung fehlgeschlagen")))
            << outcome->errorMessage().toStdString();
        EXPECT_FALSE(QFileInfo::exists(expectedFile));
        EXPECT_FALSE(QFileInfo::exists(expectedFile + QStringLiteral(".part")));
        EXPECT_TRUE(server.requested.empty());
    }

    UpdateInstaller installer(executable, trusting(certs.caFile));
    // A redirection on the package server is not followed.
    {
        const UpdateInfo moved(QStringLiteral("14"), QStringLiteral("https://localhost/packages/orvento/windows/v1/14/package.zip"),
                               sha256Of(package), package.size());
        auto outcome = runTask(installer.download(moved, {}, true, std::nullopt, {}), 10000);
        ASSERT_TRUE(outcome->failed());
        EXPECT_EQ(outcome->errorMessage(), "ApiException(302): Update-Download fehlgeschlagen: HTTP-Status 302");
        EXPECT_EQ(server.requested.size(), 1u);
    }
    // The address by its number is not the package host.
    {
        auto outcome = runTask(
            installer.download(info.withUrl(QStringLiteral("https://127.0.0.1") + QString::fromLatin1(path)), {}, true,
                               std::nullopt, {}),
            10000);
        EXPECT_EQ(outcome->errorMessage(), "FormatException: Cloud-Updates müssen vom KAVREL-Paketserver geladen werden.");
        EXPECT_EQ(server.requested.size(), 1u);
    }

    auto outcome = runTask(installer.download(info, {}, true, std::nullopt, {}), 10000);
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(*outcome->value, expectedFile);
    QFile file(expectedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), package);
    EXPECT_EQ(server.requested.back(), path);
}
