/*
 * Carries requests from an MQTT topic to the scripted handlers of FakeZrkServer and their replies
 * back. connect() sets up the client and waits for the subscription; from then on each message
 * goes through onRequest, which unpacks the envelope, calls the server and publishes the result on
 * the topic the request named. The publish methods send without a request, and serveChunks only
 * registers a handler on the server. The server is held by reference and must outlive this object.
 */
#include "support/fake_zrk_mqtt.h"

#include "data/transport/mosquitto_client.h"
#include "support/gzip.h"
#include "support/mosquitto_broker.h"
#include "support/wait.h"

#include <QRandomGenerator>
#include <QTimer>

namespace orvento::test {

// The slash is stored with the prefix, so "t1" gives the request topic "t1/ZRK" and an empty
// prefix gives "ZRK" without a leading slash.
FakeZrkMqtt::FakeZrkMqtt(FakeZrkServer &server, QString topicPrefix)
    : server_(server), prefix_(topicPrefix.isEmpty() ? QString() : topicPrefix + QStringLiteral("/"))
{
}

// Delayed replies hold a copy of this flag. A timer that fires after destruction finds it false
// and leaves the members alone.
FakeZrkMqtt::~FakeZrkMqtt() { *alive_ = false; }

QString FakeZrkMqtt::requestTopic() const { return prefix_ + QStringLiteral("ZRK"); }

QString FakeZrkMqtt::changesTopic() const
{
    return prefix_ + QStringLiteral("ZRK/ORVENTO/") + QString::number(server_.workstationId()) + QStringLiteral("/CHANGES");
}

bool FakeZrkMqtt::connect(const QString &host, int port, bool tls)
{
    MosquittoOptions o;
    o.clientId = QStringLiteral("fake-zrk-") + QString::number(QRandomGenerator::global()->generate());
    o.autoReconnect = true;
    o.reconnectDelay = Millis(50);
    o.maxReconnectDelay = Millis(200);
    o.tls = tls;
    if (tls) {
        o.caFile = TestCertificates::get().caFile;
    }
    client_ = std::make_unique<MosquittoClient>(o);
    MosquittoClient::Handlers h;
    // The subscription is made in the handler, not after connectTo(), so it is made again each
    // time the client reports a connection.
    h.connected = [this](bool) { client_->subscribe(requestTopic(), 1); };
    h.disconnected = [this](const MosquittoFailure &) { subscribed_ = false; };
    h.subscribed = [this](const QString &, bool granted) { subscribed_ = granted; };
    h.message = [this](const MosquittoClient::Message &m) { onRequest(m.payload); };
    client_->setHandlers(std::move(h));
    client_->connectTo(host, port);
    // A refused subscription leaves subscribed_ false, so it ends like a broker that does not
    // answer.
    return waitUntil([this] { return subscribed_; }, 5000);
}

void FakeZrkMqtt::onRequest(const QByteArray &payload)
{
    // Exceptions are turned off: bad JSON gives a discarded value, which is not an object and is
    // dropped below without a reply.
    Json envelope = Json::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
    if (!envelope.is_object()) {
        return;
    }
    JsonReader env(envelope);
    FakeZrkRequest request;
    request.wire = QStringLiteral("mqtt");
    request.method = env.string("method").toUpper();
    request.path = env.string("route");
    request.route = FakeZrkServer::interfaceRoute(request.path);
    if (auto p = env.optMap("parameter")) {
        request.parameters = *p;
    }
    if (auto id = env.optString("requestId")) {
        // The id moves from the envelope into the headers, under a lower-case name, for the
        // handlers shared with HTTP.
        request.headers["requestid"] = id->toUtf8();
    }
    if (env.has("body")) {
        request.body = QByteArray::fromStdString(envelope["body"].dump());
    }
    const QString replyTo = env.string("replyTo");
    const std::string correlationId = env.string("correlationId").toStdString();
    // The handler runs before the reply is looked at, so a silent reply still has the handler's
    // effects.
    const FakeZrkReply reply = server_.handle(request);
    if (reply.silent || reply.closeWithoutReply || replyTo.isEmpty()) {
        return;
    }
    bool replayed = false;
    // The envelope has no headers, so the replay header becomes a boolean member of it.
    for (const auto &[name, value] : reply.headers) {
        replayed = replayed || (name.toLower() == "idempotency-replayed" && value.toLower() == "true");
    }
    Json content;
    if (!reply.contentJson) {
        // Raw text travels as a JSON string, and an empty one as null.
        content = reply.raw ? Json(reply.raw->toStdString()) : reply.content;
        if (reply.raw && reply.raw->isEmpty()) {
            content = nullptr;
        }
    }
    const Json out = {{"correlationId", correlationId},
                      {"statusCode", reply.status},
                      {"success", reply.status >= 200 && reply.status <= 299},
                      {"content", content},
                      {"idempotencyReplayed", replayed}};
    QByteArray bytes;
    if (reply.contentJson) {
        Json head = out;
        head.erase("content");
        bytes = QByteArray::fromStdString(head.dump());
        // Splices the scripted text in unparsed, so its exact spelling reaches the client.
        // {"success":true} loses its closing brace, then ,"content":[1] and a new brace follow:
        // {"success":true,"content":[1]}.
        bytes.chop(1);
        bytes += ",\"content\":" + *reply.contentJson + "}";
    } else {
        bytes = QByteArray::fromStdString(out.dump());
    }
    if (gzipReplies) {
        bytes = gzip(bytes);
    }
    if (reply.delayMs > 0) {
        auto alive = alive_;
        // Topic and bytes are captured by value, since the request is long gone when the timer
        // fires.
        QTimer::singleShot(reply.delayMs, [this, alive, replyTo, bytes]() {
            if (*alive && client_) {
                client_->publish(replyTo, bytes, 1);
            }
        });
        return;
    }
    client_->publish(replyTo, bytes, 1);
}

void FakeZrkMqtt::publishBatch(const Json &batch, bool compress)
{
    const QByteArray bytes = QByteArray::fromStdString(batch.dump());
    // Either the argument or gzipReplies is enough to compress the batch.
    publishRaw(changesTopic(), compress || gzipReplies ? gzip(bytes) : bytes);
}

void FakeZrkMqtt::publishPrintNotice()
{
    // Sent as plain JSON, whatever gzipReplies says.
    publishRaw(changesTopic(), QByteArray("{\"Kind\":\"print_available\"}"));
}

void FakeZrkMqtt::publishRaw(const QString &topic, const QByteArray &payload)
{
    if (client_) {
        client_->publish(topic, payload, 1);
    }
}

void FakeZrkMqtt::serveChunks(const QString &chunkRoute, QByteArray file, QString version)
{
    // The handler keeps its own copies of file and version, so it does not depend on this object.
    server_.on(QStringLiteral("GET"), chunkRoute, [file, version](const FakeZrkRequest &request) {
        const qint64 offset = request.parameter("offset").value_or("0").toLongLong();
        const qint64 count = request.parameter("count").value_or("65536").toLongLong();
        // mid() cuts the last chunk short: with 100000 bytes, offset 65536 and the default count,
        // Data holds the remaining 34464. An offset at the end gives empty Data.
        return FakeZrkReply::json(200, Json{{"Offset", offset},
                                            {"TotalLength", file.size()},
                                            {"Version", version.toStdString()},
                                            {"Data", file.mid(offset, count).toBase64().toStdString()}});
    });
}

} // namespace orvento::test
