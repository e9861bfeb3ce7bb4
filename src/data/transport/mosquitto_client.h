#pragma once

#include "core/async/scheduler.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace orvento {

// Settings of one MQTT 3.1.1 connection.
struct MosquittoOptions {
    QString clientId;
    bool cleanSession = true;
    int keepAliveSeconds = 10;
    // Account; no user name means none is sent.
    std::optional<QString> username;
    std::optional<QString> password;

    // TLS: the certificate is checked against the trusted certificates and
    // against the host name given to connectTo (never against the resolved
    // address). An empty caFile means the system's trust store.
    bool tls = false;
    QString caFile;

    // One connect is made of up to this many attempts, each failing after
    // attemptTimeout when the broker has not answered. A refusal by the
    // broker (CONNACK with a code) ends the connect at once.
    int connectAttempts = 3;
    Millis attemptTimeout{5000};

    // After a lost connection: connect again by itself (with the same
    // subscriptions) after reconnectDelay, doubling up to maxReconnectDelay.
    bool autoReconnect = false;
    Millis reconnectDelay{1000};
    Millis maxReconnectDelay{10000};

    // Small publications go out at once instead of waiting for the
    // acknowledgement of the previous segment (Nagle's algorithm).
    bool tcpNoDelay = true;
};

// Why a connect attempt or a connection failed.
struct MosquittoFailure {
    enum class Kind {
        none,
        resolve,   // the host name could not be resolved
        socket,    // connect refused, reset, unreachable ...
        tls,       // the TLS handshake failed (certificate, protocol)
        refused,   // the broker answered CONNACK with a code other than 0
        timeout,   // no CONNACK within the attempt's time-out
        keepAlive, // the broker stopped answering pings
        protocol,  // anything else libmosquitto reports
        closed,    // disconnected on request
    };
    Kind kind = Kind::none;
    int osCode = 0;      // errno of a socket failure, 0 when unknown
    int connackCode = 0; // the broker's return code for refused
    QString text;        // a short English/German description for logs
};

QString mosquittoFailureKindName(MosquittoFailure::Kind kind);

// A libmosquitto client on the Qt event loop of the calling thread: socket
// notifiers that follow the client's socket (it changes on every connect), a
// timer for libmosquitto's housekeeping (keep-alive pings), no thread of its
// own. Name resolution is asynchronous (QHostInfo); the client then connects
// to the resolved address.
//
// Events are handed to the handlers only after libmosquitto has returned, so
// a handler may do anything, including destroying the client.
class MosquittoClient {
public:
    struct Message {
        QString topic;
        // A received payload keeps at least payloadSpare bytes of spare
        // capacity behind its end (as long as it is not modified), so a
        // parser that reads a little beyond the text needs no copy of it.
        static constexpr qsizetype payloadSpare = 64;
        QByteArray payload;
        int qos = 0;
        bool retain = false;
    };

    struct Handlers {
        // The broker accepted the connection (CONNACK 0); reconnected is
        // true for a reconnect made by the client itself.
        std::function<void(bool reconnected)> connected;
        // A connect (all its attempts) failed; the client is idle (or, with
        // autoReconnect after an earlier connection, will try again).
        std::function<void(const MosquittoFailure &)> connectFailed;
        // An established connection ended. With autoReconnect (and not on
        // request) a reconnect follows: reconnecting is called when it starts.
        std::function<void(const MosquittoFailure &)> disconnected;
        std::function<void()> reconnecting;
        // The broker's answer to a subscription: granted false for 0x80.
        std::function<void(const QString &topic, bool granted)> subscribed;
        std::function<void(const Message &)> message;
    };

    explicit MosquittoClient(MosquittoOptions options, Scheduler &scheduler = Scheduler::system());
    ~MosquittoClient();
    MosquittoClient(const MosquittoClient &) = delete;
    MosquittoClient &operator=(const MosquittoClient &) = delete;

    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Starts connecting (resolution, then the attempts). Does nothing while
    // connecting or connected.
    void connectTo(const QString &host, int port);
    // Ends the connection and every connect or reconnect in progress; the
    // disconnected (or connectFailed) handler runs with kind closed.
    void disconnect();
    void setAutoReconnect(bool on) { options_.autoReconnect = on; }

    bool isConnected() const { return phase_ == Phase::connected; }
    bool isConnecting() const { return phase_ == Phase::resolving || phase_ == Phase::connecting; }
    // The broker's return code of the last CONNACK, -1 before any.
    int lastConnackCode() const { return lastConnack_; }
    // Whether the connection's socket sends without Nagle's delay (false
    // without a socket).
    bool socketHasNoDelay() const;
    const MosquittoFailure &lastFailure() const { return lastFailure_; }
    const MosquittoOptions &options() const { return options_; }

    // Subscribes now when connected; the subscription is kept and renewed on
    // every reconnect made by the client itself. Returns false when not
    // connected (the subscription is still kept for reconnects).
    bool subscribe(const QString &topic, int qos);
    // Publishes; false when libmosquitto refused (not connected, too large).
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain = false);

private:
    enum class Phase { idle, resolving, connecting, connected, waitingToReconnect };
    struct Event;
    struct Impl;

    void startAttempt();
    void attemptFailed(MosquittoFailure failure);
    void connectionLost(MosquittoFailure failure);
    void finishConnect(MosquittoFailure failure);
    void scheduleReconnect();
    void syncNotifiers();
    // Writes what libmosquitto has queued, as far as the socket takes it (it
    // never writes by itself); false when the write failed.
    bool writePending();
    bool tcpConnectFailed();
    void service(int which);
    void dispatch();
    void closeSocket();
    MosquittoFailure failureFromRc(int rc, int osCode) const;

    static void onConnectCb(mosquitto *, void *self, int rc);
    static void onDisconnectCb(mosquitto *, void *self, int rc);
    static void onSubscribeCb(mosquitto *, void *self, int mid, int count, const int *granted);
    static void onMessageCb(mosquitto *, void *self, const ::mosquitto_message *message);

    MosquittoOptions options_;
    Scheduler &scheduler_;
    Handlers handlers_;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Phase phase_ = Phase::idle;
    QString host_;
    int port_ = 0;
    int attempt_ = 0;
    bool reconnect_ = false;   // the running connect is a reconnect
    bool everConnected_ = false;
    Millis nextReconnectDelay_{0};
    int lastConnack_ = -1;
    MosquittoFailure lastFailure_;
    Timer attemptTimer_;
    Timer reconnectTimer_;
};

} // namespace orvento
