#pragma once

#include "data/transport/failure_type_name.h"
#include "data/transport/http_exchange.h"
#include "data/transport/mosquitto_client.h"
#include "data/transport/mqtt_payload.h"
#include "data/transport/orvento_transport.h"
#include "data/transport/zrk_envelope.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace orvento {

// Everything MqttTransport is made with. The factory fills it from the saved
// configuration (and, for the cloud, the deployed broker defaults); tests set
// the limits and the CA file.
struct MqttTransportSettings {
    // MQTT client identifier.
    QString clientId;
    // The broker; in cloud mode the first cloud broker.
    QString host;
    // Further cloud brokers, tried in this order after host.
    QStringList fallbackHosts;
    int mqttPort = 1883;
    // The server's local HTTP port (local downloads, httpUrl); 0 in cloud mode.
    int httpPort = 0;
    int workstationId = 0;
    // Broker account (cloud). The password is never logged.
    std::optional<QString> username;
    std::optional<QString> password;
    // Tenant prefix of every topic; set means cloud mode (TLS, account,
    // brokers in turn, chunked downloads over MQTT).
    std::optional<QString> topicPrefix;
    // Cloud TLS: the CA certificates to trust; empty means the system's
    // trust store. The host name is always checked.
    QString caFile;
    // Set when the cloud access could not be set up (the deployment file is
    // missing or incomplete): every start fails with this German text, so
    // the session shows why it cannot connect.
    std::optional<QString> setupError;

    // Limits; the defaults are the product's, tests shorten them where a
    // real socket cannot run in virtual time.
    int localKeepAliveSeconds = 10;
    int cloudKeepAliveSeconds = 15;
    int connectAttempts = 3;
    Millis attemptTimeout{5000};
    // The whole local connect, and one cloud broker's connect.
    Millis connectTimeout{15000};
    // Cloud: both subscriptions confirmed within this time.
    Millis subscribeTimeout{15000};
    // Local mode: the client's own reconnects.
    Millis reconnectDelay{1000};
    Millis maxReconnectDelay{10000};
    // Local downloads over HTTP: connect and receive time-outs.
    Millis httpConnectTimeout{5000};
    Millis httpTimeout{15000};
    std::int64_t maxInflatedBytes = mqttpayload::defaultMaxInflatedBytes;
    // Send without Nagle's delay (off only to measure what it costs).
    bool tcpNoDelay = true;
};

// OrventoTransport over MQTT 3.1.1. Local mode: the server's own broker,
// plain TCP, the client reconnects by itself and restores its subscriptions;
// files come from the server's HTTP interface. Cloud mode: the maker's
// brokers over TLS, tried in turn from the last good one; a lost connection
// is repaired by the owner calling start() again; files come in chunks.
class MqttTransport final : public OrventoTransport {
public:
    explicit MqttTransport(MqttTransportSettings settings, Scheduler &scheduler = Scheduler::system());
    ~MqttTransport() override;

    QString name() const override;
    TransportState state() const override { return state_; }
    Stream<TransportState> stateChanges() const override { return stateController_.stream(); }
    Stream<DeltaEvent> deltas() const override { return deltaController_.stream(); }
    Task<void> start() override;
    Task<void> stop() override;
    Task<TransportResponse> request(QString method, QString route, RequestOptions options = {}) override;
    Task<QByteArray> downloadBytes(QString route, std::optional<std::int64_t> maxBytes = std::nullopt) override;
    QString httpUrl(const QString &route) const override;
    void setBackground(bool) override {}
    void updateCursor(std::optional<QString>, std::int64_t) override {}
    void cancelRequests() override;

    bool isCloud() const { return settings_.topicPrefix.has_value(); }
    const QString &requestTopic() const { return requestTopic_; }
    const QString &replyTopic() const { return replyTopic_; }
    const QString &changesTopic() const { return changesTopic_; }
    // Position of the next cloud broker to try.
    int hostIndex() const { return hostIndex_; }
    int pendingRequests() const { return static_cast<int>(pending_.size()); }
    // Whether the current connection sends small publications at once.
    bool sendsWithoutDelay() const { return client_ && client_->socketHasNoDelay(); }

    // "zrk/orvento/..." rewritten to "zrk/v1/orvento/...", one leading "/"
    // dropped.
    static QString httpPath(const QString &route);

private:
    struct CloudTry;
    using Pending = std::shared_ptr<Completer<ZrkResponse>>;

    void setState(TransportState state);
    std::shared_ptr<MosquittoClient> makeClient(bool cloud);
    void retire(std::shared_ptr<MosquittoClient> client);
    Task<void> startLocal();
    Task<void> connectCloud(int generation);
    void onCloudDisconnected(const std::shared_ptr<CloudTry> &attempt);
    void onDisconnected();
    void failPending(const QString &message);
    void onMessage(const MosquittoClient::Message &message);
    void handleDelta(const QByteArray &text);
    void handleReply(const QByteArray &text);
    Task<QByteArray> downloadLocal(QString route, std::optional<std::int64_t> maxBytes);
    Task<QByteArray> downloadCloud(QString route, std::optional<std::int64_t> maxBytes);

    MqttTransportSettings settings_;
    Scheduler &scheduler_;
    QString requestTopic_;
    QString replyTopic_;
    QString changesTopic_;
    TransportState state_ = TransportState::disconnected;
    StreamController<TransportState> stateController_;
    StreamController<DeltaEvent> deltaController_;
    std::shared_ptr<MosquittoClient> client_;
    std::map<QString, Pending> pending_;
    bool active_ = false;
    int generation_ = 0;
    int hostIndex_ = 0;
    std::optional<Future<void>> connectFuture_;
    std::weak_ptr<CloudTry> currentTry_;
    std::unique_ptr<HttpClient> http_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvento
