/*
 * Runs one MQTT connection on the Qt event loop, with name lookup, TLS setup, retries and
 * reconnects. Socket notifiers and a timer call service(), which lets libmosquitto read and write;
 * its callbacks merely queue events. dispatch() takes these once the library call has returned,
 * moves phase_ on and calls the handlers, which may therefore close the connection or destroy the
 * client. Events carry the session number of their connection and are dropped when it has changed,
 * and delayed lambdas check the shared alive_ flag. Outgoing packets are only queued by the
 * library, so senders follow up with writePending() and syncNotifiers().
 */
#include "data/transport/mosquitto_client.h"

#include "core/async/post.h"
#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace orvento {

namespace {

void initLibrary()
{
    // mosquitto_lib_init is not thread-safe and is needed once per process, however many clients
    // are created.
    static std::once_flag once;
    std::call_once(once, []() { mosquitto_lib_init(); });
}

// State of the TLS handshake of one connection, reached from OpenSSL's info
// callback through the context's application data.
struct TlsState {
    QByteArray serverName;
    bool started = false; // the TCP connection stood, the handshake began
    // Between started and done, failureFromRc() reports nearly any failure as a TLS failure.
    bool done = false;
    int osError = 0; // a socket error the handshake ran into (consumed by it)
};

void tlsInfoCallback(const SSL *ssl, int where, int ret)
{
    // Saved first and put back at the end: the calls in between may change errno, which the code
    // running the handshake still reads.
    const int error = errno;
    auto *state = static_cast<TlsState *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // The pointer is cleared before a context is released, so a context that outlives its owner's
    // reference finds null here.
    if (!state) {
        return;
    }
    if (where & SSL_CB_HANDSHAKE_START) {
        // libmosquitto names the address it connected to; the server is
        // asked for the certificate of the host name instead.
        if (!state->serverName.isEmpty() && QHostAddress(QString::fromUtf8(state->serverName)).isNull()) {
            SSL_set_tlsext_host_name(const_cast<SSL *>(ssl), state->serverName.constData());
        }
    }
    if (where & SSL_CB_HANDSHAKE_DONE) {
        state->done = true;
    }
    // On a non-blocking socket the excluded codes just mean "try again". What remains is a real
    // error, kept for tcpConnectFailed() in case the socket no longer reports it.
    if ((where & SSL_CB_EXIT) && ret <= 0 && error != 0 && error != EAGAIN && error != EWOULDBLOCK &&
        error != EINPROGRESS && error != EINTR) {
        state->osError = error;
    }
    errno = error;
}

} // namespace

QString mosquittoFailureKindName(MosquittoFailure::Kind kind)
{
    // Without a default case the compiler can warn about an enumerator that is missing here; a
    // value outside the enumeration ends as "unknown".
    switch (kind) {
    case MosquittoFailure::Kind::none: return QStringLiteral("none");
    case MosquittoFailure::Kind::resolve: return QStringLiteral("resolve");
    case MosquittoFailure::Kind::socket: return QStringLiteral("socket");
    case MosquittoFailure::Kind::tls: return QStringLiteral("tls");
    case MosquittoFailure::Kind::refused: return QStringLiteral("refused");
    case MosquittoFailure::Kind::timeout: return QStringLiteral("timeout");
    case MosquittoFailure::Kind::keepAlive: return QStringLiteral("keepAlive");
    case MosquittoFailure::Kind::protocol: return QStringLiteral("protocol");
    case MosquittoFailure::Kind::closed: return QStringLiteral("closed");
    }
    return QStringLiteral("unknown");
}

// One callback result waiting for dispatch(). rc belongs to connect and disconnect, osCode to
// disconnect, mid and granted to subscribe; the session is that of the moment of queuing.
struct MosquittoClient::Event {
    enum class Type { connect, disconnect, subscribe, message };
    Type type = Type::connect;
    quint64 session = 0;
    int rc = 0;
    int osCode = 0;
    int mid = 0;
    bool granted = true;
    Message message;
};

struct MosquittoClient::Impl {
    QObject context; // receiver of host look-ups and notifier signals
    mosquitto *mosq = nullptr;
    SSL_CTX *sslCtx = nullptr;
    TlsState tls;
    // Raised when a handle is created and again when it is closed, so events of an earlier
    // connection cannot match the current one.
    quint64 session = 0;
    int socket = -1;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QTimer miscTimer;
    int lookupId = -1;
    std::deque<Event> queue;
    bool dispatching = false;
    // Subscriptions sent but not yet acknowledged. Message ids mean something only within one
    // connection, so closeSocket() empties this.
    std::map<int, QString> subscriptionsByMid;
    // Topics and QoS asked for so far. They outlive a connection and are sent again after each
    // successful connect.
    std::vector<std::pair<QString, int>> subscriptions;

    void dropNotifiers()
    {
        // This can run inside a notifier's own signal, so the objects are deleted later; disabling
        // and disconnecting them first stops further calls until then.
        for (QSocketNotifier **n : {&readNotifier, &writeNotifier}) {
            if (*n) {
                (*n)->setEnabled(false);
                (*n)->disconnect();
                (*n)->deleteLater();
                *n = nullptr;
            }
        }
        // Forgotten even if the next connection gets the same descriptor number; otherwise
        // syncNotifiers() would see no change and create no notifiers.
        socket = -1;
    }

    // A lost connection of session, told from the event loop.
    void queueDisconnect(quint64 ofSession, int rc, int osCode)
    {
        Event e;
        e.type = Event::Type::disconnect;
        e.session = ofSession;
        e.rc = rc;
        e.osCode = osCode;
        queue.push_back(std::move(e));
    }

    void abortLookup()
    {
        if (lookupId >= 0) {
            QHostInfo::abortHostLookup(lookupId);
            lookupId = -1;
        }
    }

    ~Impl()
    {
        // The notifiers go before the handle, whose destruction closes the socket they watch.
        abortLookup();
        dropNotifiers();
        if (mosq) {
            mosquitto_destroy(mosq);
        }
        if (sslCtx) {
            // The info callback reaches the tls member through this pointer, and that member is
            // about to disappear.
            SSL_CTX_set_app_data(sslCtx, nullptr);
            SSL_CTX_free(sslCtx);
        }
    }
};

MosquittoClient::MosquittoClient(MosquittoOptions options, Scheduler &scheduler)
    : options_(std::move(options)), scheduler_(scheduler), impl_(std::make_unique<Impl>())
{
    initLibrary();
    nextReconnectDelay_ = options_.reconnectDelay;
    impl_->miscTimer.setInterval(500);
    // Twice a second libmosquitto gets its time-based work done, such as keep-alive pings.
    // syncNotifiers() starts the timer once there is a handle.
    QObject::connect(&impl_->miscTimer, &QTimer::timeout, &impl_->context, [this]() { service(2); });
}

MosquittoClient::~MosquittoClient()
{
    *alive_ = false;
    // The flag set above is shared with the pending lambdas, which return without touching the
    // client when they find it false.
    attemptTimer_.cancel();
    reconnectTimer_.cancel();
    if (impl_->mosq && phase_ == Phase::connected) {
        // Tells the broker that this is an orderly end. The packet is merely queued by this call,
        // so it has to be written before the handle is destroyed.
        mosquitto_disconnect(impl_->mosq);
        writePending();
    }
}

void MosquittoClient::connectTo(const QString &host, int port)
{
    // Ignored unless idle, so a call during a running attempt or while waiting to reconnect
    // changes neither host nor port.
    if (phase_ != Phase::idle) {
        return;
    }
    host_ = host;
    port_ = port;
    attempt_ = 0;
    // Marks a first connect: if its attempts fail, connectFailed is called and no reconnect is
    // scheduled.
    reconnect_ = false;
    startAttempt();
}

void MosquittoClient::startAttempt()
{
    phase_ = Phase::resolving;
    auto alive = alive_;
    // One time limit spans the lookup, the TCP connect, the TLS handshake and the broker's answer.
    // Each attempt gets its own.
    attemptTimer_ = scheduler_.singleShot(options_.attemptTimeout, [this, alive]() {
        if (!*alive || !isConnecting()) {
            return;
        }
        // Both are cleaned up before attemptFailed(), which may start the next attempt right away
        // and would otherwise overwrite a live handle.
        impl_->abortLookup();
        closeSocket();
        attemptFailed({MosquittoFailure::Kind::timeout, 0, 0, QStringLiteral("keine Antwort des Brokers")});
    });

    auto connectAddress = [this](const QString &address) {
        phase_ = Phase::connecting;
        // The last argument comes back as self in the static callbacks. The handle must therefore
        // not outlive the client.
        auto *m = mosquitto_new(options_.clientId.toUtf8().constData(), options_.cleanSession, this);
        if (!m) {
            attemptFailed({MosquittoFailure::Kind::protocol, errno, 0, QStringLiteral("mosquitto_new fehlgeschlagen")});
            return;
        }
        impl_->mosq = m;
        impl_->session += 1;
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, options_.tcpNoDelay ? 1 : 0);
        // libmosquitto then only queues what it sends and we write it
        // (writePending): an acknowledgement of a received message goes out
        // after the message was handed on, not in its way.
        mosquitto_threaded_set(m, true);
        if (options_.username) {
            const QByteArray user = options_.username->toUtf8();
            const QByteArray pass = options_.password ? options_.password->toUtf8() : QByteArray();
            // No password and an empty password differ: the first passes null, the second an empty
            // string. A password without a user name is not sent at all.
            mosquitto_username_pw_set(m, user.constData(), options_.password ? pass.constData() : nullptr);
        }
        if (options_.tls) {
            // An own context: the certificate chain is checked against the
            // trust store and the name against the host name we were given,
            // although the socket goes to the resolved address.
            if (impl_->sslCtx) {
                // closeSocket() keeps the context of the previous attempt, so it is released here
                // before a new one takes its place.
                SSL_CTX_set_app_data(impl_->sslCtx, nullptr);
                SSL_CTX_free(impl_->sslCtx);
            }
            SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
            impl_->sslCtx = ctx;
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
            bool caLoaded = options_.caFile.isEmpty()
                                ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                : SSL_CTX_load_verify_locations(ctx, options_.caFile.toLocal8Bit().constData(), nullptr) == 1;
            // Makes the handshake fail when the chain does not lead to a trusted certificate.
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
            X509_VERIFY_PARAM *param = SSL_CTX_get0_param(ctx);
            // A certificate for "*.site.lan" can match a host, one for "mq*.site.lan" cannot.
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            const QByteArray name = host_.toUtf8();
            // Goes by the host as configured, not by the resolved address: an IP address must
            // appear as such in the certificate, a name as a host name.
            if (!QHostAddress(host_).isNull()) {
                X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
            } else {
                X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size()));
            }
            // Fresh flags for each attempt; a leftover done would make a failing handshake look
            // like a plain socket error.
            impl_->tls = TlsState{name};
            SSL_CTX_set_app_data(ctx, &impl_->tls);
            SSL_CTX_set_info_callback(ctx, tlsInfoCallback);
            if (!caLoaded) {
                closeSocket();
                attemptFailed({MosquittoFailure::Kind::tls, 0, 0, QStringLiteral("Zertifikate nicht lesbar")});
                return;
            }
            mosquitto_void_option(m, MOSQ_OPT_SSL_CTX, ctx);
            // Keeps libmosquitto from applying its own default settings to the context prepared
            // above.
            mosquitto_int_option(m, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        }
        mosquitto_connect_callback_set(m, &MosquittoClient::onConnectCb);
        mosquitto_disconnect_callback_set(m, &MosquittoClient::onDisconnectCb);
        mosquitto_subscribe_callback_set(m, &MosquittoClient::onSubscribeCb);
        mosquitto_message_callback_set(m, &MosquittoClient::onMessageCb);
        // Zeroed so that the value read after a failure stems from this call, and copied there
        // before cleaning up can change it.
        errno = 0;
        const int rc = mosquitto_connect_async(m, address.toUtf8().constData(), port_, options_.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            const int os = errno;
            auto failure = failureFromRc(rc, os);
            closeSocket();
            attemptFailed(failure);
            return;
        }
        if (options_.tls) {
            // Called for its effects: it notes that TCP already stands, or queues a failure that
            // dispatch() below handles.
            tcpConnectFailed();
        }
        syncNotifiers();
        dispatch();
    };

    // An address needs no lookup, so the attempt starts at once and connectFailed may be called
    // before connectTo() returns.
    const QHostAddress literal(host_);
    if (!literal.isNull()) {
        connectAddress(literal.toString());
        return;
    }
    impl_->lookupId = QHostInfo::lookupHost(host_, &impl_->context, [this, alive, connectAddress](const QHostInfo &info) {
        if (!*alive) {
            return;
        }
        impl_->lookupId = -1;
        // The attempt was ended while the lookup ran; its result must not open a connection.
        if (phase_ != Phase::resolving) {
            return;
        }
        QHostAddress chosen;
        // The first IPv4 address wins even if IPv6 entries precede it; without one, the first
        // address of the list is taken.
        for (const auto &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = a;
                break;
            }
        }
        if (chosen.isNull() && !info.addresses().isEmpty()) {
            chosen = info.addresses().first();
        }
        if (info.error() != QHostInfo::NoError || chosen.isNull()) {
            attemptFailed({MosquittoFailure::Kind::resolve, 0, 0,
                           QStringLiteral("Name nicht auflösbar: ") + info.errorString()});
            return;
        }
        connectAddress(chosen.toString());
    });
}

void MosquittoClient::closeSocket()
{
    impl_->dropNotifiers();
    impl_->miscTimer.stop();
    if (impl_->mosq) {
        // Not inside a libmosquitto call: events are only dispatched after
        // it returned.
        mosquitto_destroy(impl_->mosq);
        impl_->mosq = nullptr;
    }
    // Makes events still queued for the closed connection stale, including a second report of the
    // same loss.
    impl_->session += 1;
    impl_->subscriptionsByMid.clear();
}

void MosquittoClient::attemptFailed(MosquittoFailure failure)
{
    attemptTimer_.cancel();
    lastFailure_ = failure;
    // A refusal is the broker's answer, so it is not retried. With connectAttempts at 3, the first
    // two failures start again and the third ends the series.
    if (failure.kind != MosquittoFailure::Kind::refused && ++attempt_ < options_.connectAttempts) {
        startAttempt();
        return;
    }
    finishConnect(std::move(failure));
}

void MosquittoClient::finishConnect(MosquittoFailure failure)
{
    attemptTimer_.cancel();
    lastFailure_ = failure;
    // While reconnecting, a failed series leads to the next wait and connectFailed stays silent.
    // After a first connect it ends in idle with the handler called.
    if (reconnect_ && options_.autoReconnect && failure.kind != MosquittoFailure::Kind::closed) {
        phase_ = Phase::waitingToReconnect;
        scheduleReconnect();
        return;
    }
    // Set before the handler runs, so that it may call connectTo() itself.
    phase_ = Phase::idle;
    reconnect_ = false;
    if (handlers_.connectFailed) {
        std::function(handlers_.connectFailed)(failure);
    }
}

void MosquittoClient::connectionLost(MosquittoFailure failure)
{
    lastFailure_ = failure;
    auto alive = alive_;
    if (options_.autoReconnect && failure.kind != MosquittoFailure::Kind::closed) {
        phase_ = Phase::waitingToReconnect;
        // A new loss starts again with the shortest delay. The timer is armed before the handler
        // runs, so a disconnect() from there can cancel it.
        nextReconnectDelay_ = options_.reconnectDelay;
        scheduleReconnect();
    } else {
        phase_ = Phase::idle;
    }
    if (handlers_.disconnected) {
        std::function(handlers_.disconnected)(failure);
    }
}

void MosquittoClient::scheduleReconnect()
{
    auto alive = alive_;
    const Millis delay = nextReconnectDelay_;
    // The delay used now is the one before doubling. Starting at 1 s with a maximum of 5 s, the
    // waits are 1, 2, 4, 5 and 5 s.
    nextReconnectDelay_ = std::min(options_.maxReconnectDelay, nextReconnectDelay_ * 2);
    reconnectTimer_ = scheduler_.singleShot(delay, [this, alive]() {
        if (!*alive || phase_ != Phase::waitingToReconnect) {
            return;
        }
        reconnect_ = true;
        attempt_ = 0;
        // Left waiting before the handler is told, so it sees an attempt in progress. If it
        // disconnects or destroys the client, the check below stops the attempt.
        phase_ = Phase::resolving;
        if (handlers_.reconnecting) {
            std::function(handlers_.reconnecting)();
            if (!*alive || phase_ != Phase::resolving) {
                return;
            }
        }
        startAttempt();
    });
}

void MosquittoClient::disconnect()
{
    // Kept because it decides which handler hears of the end: disconnected for a standing
    // connection, connectFailed for an attempt or a reconnect wait, none when idle.
    const Phase before = phase_;
    attemptTimer_.cancel();
    reconnectTimer_.cancel();
    impl_->abortLookup();
    if (impl_->mosq && before == Phase::connected) {
        mosquitto_disconnect(impl_->mosq);
        // The disconnect packet must go out now, as closeSocket() destroys the handle with
        // whatever it still holds.
        writePending();
    }
    closeSocket();
    impl_->queue.clear();
    // The state is complete before a handler is called, which may connect again at once.
    phase_ = Phase::idle;
    reconnect_ = false;
    MosquittoFailure closed{MosquittoFailure::Kind::closed, 0, 0, QStringLiteral("getrennt")};
    if (before == Phase::connected) {
        lastFailure_ = closed;
        if (handlers_.disconnected) {
            std::function(handlers_.disconnected)(closed);
        }
    } else if (before != Phase::idle) {
        lastFailure_ = closed;
        if (handlers_.connectFailed) {
            std::function(handlers_.connectFailed)(closed);
        }
    }
}

bool MosquittoClient::subscribe(const QString &topic, int qos)
{
    // Remembered even without a connection. The result is then false, yet the topic is subscribed
    // on the next connect; a repeated topic just updates its QoS.
    auto &subs = impl_->subscriptions;
    auto it = std::find_if(subs.begin(), subs.end(), [&](const auto &s) { return s.first == topic; });
    if (it == subs.end()) {
        subs.emplace_back(topic, qos);
    } else {
        it->second = qos;
    }
    if (phase_ != Phase::connected || !impl_->mosq) {
        return false;
    }
    int mid = 0;
    const int rc = mosquitto_subscribe(impl_->mosq, &mid, topic.toUtf8().constData(), qos);
    if (rc != MOSQ_ERR_SUCCESS) {
        return false;
    }
    // True means the request was handed to the library. Whether the broker grants it arrives later
    // under this id, through the subscribed handler.
    impl_->subscriptionsByMid[mid] = topic;
    writePending();
    syncNotifiers();
    return true;
}

bool MosquittoClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    // Nothing is stored for later: a message published without a connection is lost to the caller,
    // who gets false.
    if (phase_ != Phase::connected || !impl_->mosq) {
        return false;
    }
    const int rc = mosquitto_publish(impl_->mosq, nullptr, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                                     payload.constData(), qos, retain);
    // True means accepted by the library and written without an error, not acknowledged by the
    // broker. A remainder the socket did not take goes out through the write notifier.
    const bool written = rc == MOSQ_ERR_SUCCESS && writePending();
    syncNotifiers();
    return written;
}

void MosquittoClient::syncNotifiers()
{
    mosquitto *m = impl_->mosq;
    const int s = m ? mosquitto_socket(m) : -1;
    // libmosquitto opens and closes the socket itself, so the notifiers are rebuilt whenever its
    // descriptor differs from the one being watched.
    if (s != impl_->socket) {
        impl_->dropNotifiers();
        if (s >= 0) {
            impl_->socket = s;
            impl_->readNotifier = new QSocketNotifier(s, QSocketNotifier::Read);
            impl_->writeNotifier = new QSocketNotifier(s, QSocketNotifier::Write);
            QObject::connect(impl_->readNotifier, &QSocketNotifier::activated, &impl_->context,
                             [this]() { service(0); });
            QObject::connect(impl_->writeNotifier, &QSocketNotifier::activated, &impl_->context,
                             [this]() { service(1); });
        }
    }
    if (impl_->writeNotifier) {
        // A socket is writable nearly all the time; left enabled with nothing to send, this
        // notifier would fire without pause.
        impl_->writeNotifier->setEnabled(mosquitto_want_write(m));
    }
    if (m && !impl_->miscTimer.isActive()) {
        impl_->miscTimer.start();
    } else if (!m) {
        impl_->miscTimer.stop();
    }
}

bool MosquittoClient::tcpConnectFailed()
{
    // A failed non-blocking connect: libmosquitto's TLS path keeps waiting
    // for it (and its handshake may already have consumed the socket's
    // error), so the socket decides.
    const int fd = impl_->mosq ? mosquitto_socket(impl_->mosq) : -1;
    if (fd < 0) {
        return false;
    }
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof(peer);
    // getpeername succeeds only once the connection is established, which tells a standing
    // connection from a pending or failed one.
    const bool connected = ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) == 0;
    if (connected) {
        impl_->tls.started = true;
        return false;
    }
    int soError = 0;
    socklen_t len = sizeof(soError);
    // Reading SO_ERROR also clears it, so a handshake may have taken the error first; the info
    // callback's record then steps in.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError == 0) {
        soError = impl_->tls.osError;
    }
    if (soError == 0) {
        return false; // still connecting
    }
    // tls.started is still false here, so a refused TCP connection such as ECONNREFUSED is classed
    // as a socket failure even with TLS configured.
    impl_->queueDisconnect(impl_->session, MOSQ_ERR_ERRNO, soError);
    return true;
}

// Called with 0 when the socket is readable, 1 when it is writable and 2 by the timer.
void MosquittoClient::service(int which)
{
    mosquitto *m = impl_->mosq;
    if (!m) {
        return;
    }
    const quint64 session = impl_->session;
    auto alive = alive_;
    // Still the connection this call started with (a handler may have
    // closed it, and a new one may have the same address).
    auto current = [&]() { return impl_->mosq == m && impl_->session == session; };
    auto loopFailed = [&](int rc) {
        // libmosquitto normally reports this through its disconnect
        // callback; an event of our own covers the paths where it does not.
        impl_->queueDisconnect(session, rc, errno);
    };
    int rc = MOSQ_ERR_SUCCESS;
    // Checked before libmosquitto handles the socket event, so a failed TCP connect ends the
    // attempt now instead of at its time limit.
    if (phase_ == Phase::connecting && which != 2 && tcpConnectFailed()) {
        dispatch();
        return;
    }
    if (which == 0) {
        // Read what is there, a bounded number of packets per wake-up. Each
        // packet is handed on as soon as it is read. The acknowledgements
        // libmosquitto queued meanwhile are not written now but when the
        // write notifier finds the socket writable: on the next turn of the
        // event loop, after Qt has delivered what the handlers posted (a
        // write to the broker costs about as much as decoding a small
        // message).
        for (int i = 0; i < 64; ++i) {
            errno = 0;
            rc = mosquitto_loop_read(m, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                // If the disconnect callback has queued an event as well, the first one closes the
                // connection and the second no longer matches the session.
                loopFailed(rc);
                break;
            }
            dispatch();
            if (!*alive) {
                return; // a handler destroyed the client
            }
            int available = 0;
            // Asks for unread bytes and stops at none. current() comes first because a handler may
            // have destroyed the handle m points to.
            if (!current() || mosquitto_socket(m) < 0 || ::ioctl(mosquitto_socket(m), FIONREAD, &available) != 0 ||
                available <= 0) {
                break;
            }
        }
    } else if (which == 1) {
        errno = 0;
        rc = mosquitto_loop_write(m, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            loopFailed(rc);
        }
    } else {
        errno = 0;
        rc = mosquitto_loop_misc(m);
        // Having no connection is no new loss for the periodic call, so it is not reported.
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            loopFailed(rc);
        }
    }
    if (rc == MOSQ_ERR_SUCCESS && current()) {
        // While connecting, replies are written at once. After reading on a standing connection
        // they wait for the write notifier, which syncNotifiers() enables below.
        if (which != 0 || phase_ != Phase::connected) {
            writePending();
        }
    }
    if (current()) {
        syncNotifiers();
    }
    dispatch();
}

bool MosquittoClient::writePending()
{
    mosquitto *m = impl_->mosq;
    // Having nothing to write counts as success, and so does having no handle.
    if (!m || !mosquitto_want_write(m)) {
        return true;
    }
    errno = 0;
    const int rc = mosquitto_loop_write(m, 1);
    if (rc == MOSQ_ERR_SUCCESS) {
        return true;
    }
    impl_->queueDisconnect(impl_->session, rc, errno);
    // The socket may be gone with its notifiers: the loss is told from the
    // event loop, not from inside the caller (a publish in the middle of a
    // request).
    post([this, alive = alive_]() {
        if (*alive) {
            dispatch();
        }
    });
    return false;
}

MosquittoFailure MosquittoClient::failureFromRc(int rc, int osCode) const
{
    using K = MosquittoFailure::Kind;
    MosquittoFailure f;
    f.osCode = 0;
    // The TCP connection stands but the handshake is not complete.
    const bool tlsPending = options_.tls && impl_->tls.started && !impl_->tls.done;
    switch (rc) {
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        f.kind = K::tls;
        break;
    case MOSQ_ERR_KEEPALIVE:
        f.kind = K::keepAlive;
        break;
    case MOSQ_ERR_ERRNO:
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_UNKNOWN:
        f.kind = K::socket;
        f.osCode = osCode;
        break;
    default:
        f.kind = K::protocol;
        break;
    }
    // A broker that hangs up in mid-handshake yields MOSQ_ERR_CONN_LOST, which is first classed as
    // socket and becomes tls here. A keep-alive failure keeps its kind.
    if (tlsPending && f.kind != K::keepAlive) {
        f.kind = K::tls;
    }
    // Catches protocol errors of the TLS layer after the handshake, which arrive as an ordinary
    // error code.
    if (f.kind == K::socket && osCode == EPROTO && options_.tls) {
        f.kind = K::tls;
    }
    f.text = QString::fromUtf8(mosquitto_strerror(rc));
    if (f.kind == K::socket && osCode != 0) {
        f.text += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(osCode)) + QStringLiteral(")");
    }
    return f;
}

// Handlers are called through a copy: one may replace the handlers (or
// destroy the client) while it runs.
void MosquittoClient::dispatch()
{
    // A handler may call back into the client and end up here again; the outer loop then takes the
    // new events, in order and without nesting.
    if (impl_->dispatching) {
        return;
    }
    impl_->dispatching = true;
    auto alive = alive_;
    using K = MosquittoFailure::Kind;
    while (!impl_->queue.empty()) {
        // Taken off the queue before it is handled, since a handler may clear the queue through
        // disconnect().
        Event e = std::move(impl_->queue.front());
        impl_->queue.pop_front();
        if (e.session != impl_->session) {
            continue;
        }
        try {
            switch (e.type) {
            case Event::Type::connect:
                if (phase_ != Phase::connecting) {
                    break;
                }
                lastConnack_ = e.rc;
                if (e.rc == 0) {
                    // The broker's acceptance ends the attempt; left running, its time limit would
                    // serve no connection.
                    attemptTimer_.cancel();
                    phase_ = Phase::connected;
                    const bool wasReconnect = reconnect_;
                    reconnect_ = false;
                    everConnected_ = true;
                    nextReconnectDelay_ = options_.reconnectDelay;
                    lastFailure_ = {};
                    // Sent before the connected handler runs, all together in the writePending()
                    // below. Each gets a new message id.
                    for (const auto &[topic, qos] : impl_->subscriptions) {
                        int mid = 0;
                        if (mosquitto_subscribe(impl_->mosq, &mid, topic.toUtf8().constData(), qos) == MOSQ_ERR_SUCCESS) {
                            impl_->subscriptionsByMid[mid] = topic;
                        }
                    }
                    writePending();
                    syncNotifiers();
                    if (handlers_.connected) {
                        std::function(handlers_.connected)(wasReconnect);
                    }
                } else {
                    closeSocket();
                    // Skips attemptFailed(), so a refusal is not retried within this series. The
                    // connection is closed first, as a handler may connect anew.
                    finishConnect({K::refused, 0, e.rc, QString::fromUtf8(mosquitto_connack_string(e.rc))});
                }
                break;
            case Event::Type::disconnect: {
                if (phase_ != Phase::connecting && phase_ != Phase::connected) {
                    break;
                }
                MosquittoFailure failure = failureFromRc(e.rc, e.osCode);
                // Noted before closing: a standing connection goes to connectionLost(), an
                // unfinished one counts as a failed attempt.
                const bool wasConnected = phase_ == Phase::connected;
                closeSocket();
                if (wasConnected) {
                    connectionLost(failure);
                } else {
                    attemptFailed(failure);
                }
                break;
            }
            case Event::Type::subscribe: {
                auto it = impl_->subscriptionsByMid.find(e.mid);
                if (it == impl_->subscriptionsByMid.end()) {
                    break;
                }
                // Copied, because erasing the entry would destroy the string the handler is about
                // to get.
                const QString topic = it->second;
                impl_->subscriptionsByMid.erase(it);
                if (handlers_.subscribed) {
                    std::function(handlers_.subscribed)(topic, e.granted);
                }
                break;
            }
            case Event::Type::message:
                if (phase_ == Phase::connected && handlers_.message) {
                    std::function(handlers_.message)(e.message);
                }
                break;
            }
        } catch (...) {
            // An exception from a handler is logged and the remaining events are still handled.
            if (*alive) {
                ClientLog::instance().error(QStringLiteral("MQTT: Fehler in der Ereignisbehandlung: ") +
                                            errorText(std::current_exception()));
            }
        }
        // When the client is gone, impl_ is gone as well, so the function returns without
        // resetting dispatching.
        if (!*alive) {
            return; // a handler destroyed the client
        }
    }
    impl_->dispatching = false;
}

void MosquittoClient::onConnectCb(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MosquittoClient *>(self);
    Event e;
    e.type = Event::Type::connect;
    e.session = client->impl_->session;
    e.rc = rc;
    // Runs inside a libmosquitto call, where the handle must not be destroyed; queuing leaves the
    // reaction to dispatch().
    client->impl_->queue.push_back(std::move(e));
}

void MosquittoClient::onDisconnectCb(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MosquittoClient *>(self);
    // A result of success would read as no error, so it is queued as a lost connection. errno is
    // taken here, before later calls can change it.
    client->impl_->queueDisconnect(client->impl_->session, rc == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : rc, errno);
}

void MosquittoClient::onSubscribeCb(mosquitto *, void *self, int mid, int count, const int *granted)
{
    auto *client = static_cast<MosquittoClient *>(self);
    Event e;
    e.type = Event::Type::subscribe;
    e.session = client->impl_->session;
    e.mid = mid;
    // Each subscribe call names a single topic, so the first entry is its answer; 0x80 is the MQTT
    // code for a rejected subscription.
    e.granted = count > 0 && granted && granted[0] != 0x80;
    client->impl_->queue.push_back(std::move(e));
}

void MosquittoClient::onMessageCb(mosquitto *, void *self, const ::mosquitto_message *message)
{
    auto *client = static_cast<MosquittoClient *>(self);
    Event e;
    e.type = Event::Type::message;
    e.session = client->impl_->session;
    e.message.topic = QString::fromUtf8(message->topic);
    // The one copy of the payload, with room behind it for a reader's
    // padding (see Message::payload).
    const auto length = static_cast<qsizetype>(message->payloadlen);
    if (length > 0) {
        // Reserved before appending, so that one allocation holds both data and spare room. The
        // copy is needed because libmosquitto frees the message after the callback.
        e.message.payload.reserve(length + Message::payloadSpare);
        e.message.payload.append(static_cast<const char *>(message->payload), length);
    }
    e.message.qos = message->qos;
    e.message.retain = message->retain;
    client->impl_->queue.push_back(std::move(e));
}

bool MosquittoClient::socketHasNoDelay() const
{
    // Asks the socket itself rather than the options, so it shows what is in effect. Without an
    // open socket the answer is false.
    const int fd = impl_->mosq ? mosquitto_socket(impl_->mosq) : -1;
    if (fd < 0) {
        return false;
    }
    int flag = 0;
    socklen_t length = sizeof flag;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, &length) == 0 && flag != 0;
}

} // namespace orvento
