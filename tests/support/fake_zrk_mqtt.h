#pragma once

#include "data/models/json_reader.h"
#include "support/fake_zrk_server.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace orvento {
class MosquittoClient;
}

namespace orvento::test {

// The MQTT side of FakeZrkServer: a client on the test broker that
// subscribes to the request topic, hands every request envelope to the
// server's scripted core (FakeZrkServer::handle, the same handlers as the
// HTTP side, wire "mqtt") and publishes the reply envelope on the request's
// reply topic; it also publishes change batches and the print notice on the
// workstation's changes topic. With a topic prefix it plays a cloud tenant.
class FakeZrkMqtt {
public:
    explicit FakeZrkMqtt(FakeZrkServer &server, QString topicPrefix = QString());
    ~FakeZrkMqtt();

    // Connects to the broker (TLS with the test CA when asked) and waits
    // until the request topic is subscribed.
    bool connect(const QString &host, int port, bool tls = false);

    // Compress replies (and published changes) with gzip.
    bool gzipReplies = false;

    QString requestTopic() const;
    QString changesTopic() const;

    void publishBatch(const Json &batch, bool gzip = false);
    void publishPrintNotice();
    void publishRaw(const QString &topic, const QByteArray &payload);

    // Answers the cloud chunk route of a file with its chunks (Offset,
    // TotalLength, Version, Data), as the server does.
    void serveChunks(const QString &chunkRoute, QByteArray file, QString version = QStringLiteral("v1"));

private:
    void onRequest(const QByteArray &payload);

    FakeZrkServer &server_;
    QString prefix_;
    std::unique_ptr<MosquittoClient> client_;
    bool subscribed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvento::test
