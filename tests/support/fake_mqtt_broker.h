#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace orvento::test {
// Accepts connections and, when told to, wraps them in server-side TLS.
class FakeBrokerServer : public QTcpServer {
    Q_OBJECT
public:
    QString certFile;
    QString keyFile;

protected:
    void incomingConnection(qintptr descriptor) override;
};
} // namespace orvento::test

namespace orvento::test {

// A small MQTT 3.1.1 broker on 127.0.0.1 for the answers a stock broker does
// not give: a CONNACK with a refusal code, a SUBACK of 0x80, no CONNACK at
// all, no PINGRESP, a connection closed on purpose. It routes PUBLISH
// messages to clients subscribed to exactly that topic (no wildcards).
class FakeMqttBroker : public QObject {
    Q_OBJECT
public:
    struct Connect {
        QString clientId;
        int protocolLevel = 0;
        QString protocolName;
        bool cleanSession = false;
        int keepAlive = 0;
        bool willFlag = false;
        std::optional<QString> username;
        std::optional<QByteArray> password;
    };
    struct Published {
        QString topic;
        QByteArray payload;
        int qos = 0;
    };

    FakeMqttBroker();
    ~FakeMqttBroker() override;

    bool listen(int port = 0);
    // Speak TLS with the test certificates (call before listen).
    void useTls();
    int port() const { return server_.serverPort(); }

    // The CONNACK return code; none: never answer the CONNECT.
    std::optional<int> connackCode = 0;
    // Close the connection as soon as a CONNECT arrives.
    bool closeOnConnect = false;
    // SUBACK return code per topic; topics not listed are granted with the
    // requested QoS.
    std::map<QString, int> subackCodes;
    // Answer SUBSCRIBE at all.
    bool answerSubscribe = true;
    // Answer PINGREQ with PINGRESP.
    bool answerPings = true;

    const std::vector<Connect> &connects() const { return connects_; }
    const std::vector<QString> &subscriptions() const { return subscriptionLog_; }
    const std::vector<Published> &published() const { return published_; }
    int openConnections() const { return static_cast<int>(clients_.size()); }

    // Sends a PUBLISH (QoS 0) to every client subscribed to topic.
    void publish(const QString &topic, const QByteArray &payload);
    // Closes every client connection.
    void closeAll();

private:
    struct Client {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        std::vector<QString> topics;
        bool connected = false;
    };
    void onReadable(Client *client);
    void handlePacket(Client *client, quint8 header, const QByteArray &body);
    void remove(QTcpSocket *socket);

    FakeBrokerServer server_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<Connect> connects_;
    std::vector<QString> subscriptionLog_;
    std::vector<Published> published_;
};

// MQTT wire helpers shared by the fake peers.
namespace mqttwire {
QByteArray encodeLength(int length);
QByteArray string(const QByteArray &utf8);
QByteArray packet(quint8 header, const QByteArray &body);
} // namespace mqttwire

} // namespace orvento::test
