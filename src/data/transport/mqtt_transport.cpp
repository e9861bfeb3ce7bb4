/*
 * Sends requests to the ZRK over MQTT and turns incoming messages into replies and change events,
 * through a single local broker or several cloud brokers tried in turn. request() parks a
 * completer in pending_ under a correlation id and publishes; onMessage() decodes what arrives and
 * either resolves that completer or feeds the delta stream. Downloads go over HTTP in local mode
 * and as a series of such requests in cloud mode. Coroutines may be overtaken while they wait:
 * each keeps a copy of alive_ to learn whether the object still exists, and the connects compare
 * generation_ to learn whether stop() or a newer start() took over.
 */
#include "data/transport/mqtt_transport.h"

#include "core/async/post.h"
#include "core/diagnostics/client_log.h"
#include "data/transport/orvento_client_session.h"

#include <QUrl>
#include <QUuid>

#include <set>

namespace orvento {

// Received change batches are read where they lie.
static_assert(MosquittoClient::Message::payloadSpare >= mqttpayload::parserPadding);

namespace {

// A connect that ended without the broker's acceptance, with the client's
// account of why.
class MqttConnectError : public TimeoutError {
public:
    // Being a TimeoutError, it also matches handlers for that class, so a catch for this type has
    // to stand before the one for TimeoutError.
    MqttConnectError(QString message, MosquittoFailure failure)
        : TimeoutError(std::move(message)), failure_(std::move(failure))
    {
    }
    const MosquittoFailure &failure() const { return failure_; }

private:
    MosquittoFailure failure_;
};

std::exception_ptr timeoutError(const QString &message)
{
    return std::make_exception_ptr(TimeoutError(message));
}

QString hostPort(const QString &host, int port) { return host + QStringLiteral(":") + QString::number(port); }

} // namespace

// One cloud broker's try: what its subscriptions and login came to.
struct MqttTransport::CloudTry {
    // The value of generation_ this try belongs to; a disconnect notice from an older try is
    // recognised by the difference.
    int generation = 0;
    // Kept here so that onCloudDisconnected() can move hostIndex_ on without the broker list,
    // which lives only in connectCloud().
    int brokerCount = 1;
    // Granted topics as a set, so a topic confirmed twice does not pass for both.
    std::set<QString> confirmed;
    bool rejected = false;
    // Set once the broker accepted the login; from then on a failure is reported as a subscription
    // problem, not a connection problem.
    bool loggedIn = false;
    // True once both topics are granted, false on a refused topic or a disconnect. More than one
    // handler may complete it: a connection lost after success still reports false.
    std::shared_ptr<Completer<bool>> done = std::make_shared<Completer<bool>>();
    std::shared_ptr<Completer<void>> connected = std::make_shared<Completer<void>>();
};

MqttTransport::MqttTransport(MqttTransportSettings settings, Scheduler &scheduler)
    : settings_(std::move(settings)), scheduler_(scheduler)
{
    // With prefix "t1", client "c7" and workstation 3 the topics are "t1/ZRK/ORVENTO/c7",
    // "t1/ZRK/ORVENTO/3/CHANGES" and "t1/ZRK"; without a prefix the leading "t1/" is missing.
    const QString p = settings_.topicPrefix ? *settings_.topicPrefix + QStringLiteral("/") : QString();
    replyTopic_ = p + QStringLiteral("ZRK/ORVENTO/") + settings_.clientId;
    changesTopic_ = p + QStringLiteral("ZRK/ORVENTO/") + QString::number(settings_.workstationId) + QStringLiteral("/CHANGES");
    requestTopic_ = p + QStringLiteral("ZRK");
    http_ = std::make_unique<HttpClient>(scheduler_);
}

// The flag is cleared before anything is completed, because a coroutine resumed by a failure reads
// it to decide whether it may still touch members. The coroutines share ownership of the flag, so
// it outlives this object.
MqttTransport::~MqttTransport()
{
    *alive_ = false;
    generation_ += 1;
    if (client_) {
        retire(std::exchange(client_, nullptr));
    }
    // A cloud connect waiting on its broker ends now.
    if (auto attempt = currentTry_.lock()) {
        // The connect waits on one of these two futures, depending on how far it got, so both are
        // failed.
        attempt->connected->completeError(timeoutError(QStringLiteral("Transport gestoppt")));
        attempt->done->completeError(timeoutError(QStringLiteral("Transport gestoppt")));
    }
    // Waiting downloads and requests end now, with a failure.
    http_.reset();
    failPending(QStringLiteral("Transport gestoppt"));
}

QString MqttTransport::name() const { return isCloud() ? QStringLiteral("mqtt-cloud") : QStringLiteral("mqtt"); }

void MqttTransport::setState(TransportState state)
{
    // Listeners hear of changes only; setting the same state again sends nothing.
    if (state_ == state) {
        return;
    }
    // Stored before the event goes out, so a listener that asks state() gets the new value.
    state_ = state;
    stateController_.add(state);
}

// The modes differ in who repairs a lost connection. The local client reconnects by itself with
// growing room up to maxReconnectDelay; a cloud client must not, because the next try should go to
// another broker.
std::shared_ptr<MosquittoClient> MqttTransport::makeClient(bool cloud)
{
    MosquittoOptions o;
    o.clientId = settings_.clientId;
    // The broker keeps neither subscriptions nor undelivered messages of a clean session, so every
    // new connection has to subscribe again.
    o.cleanSession = true;
    o.connectAttempts = settings_.connectAttempts;
    o.attemptTimeout = settings_.attemptTimeout;
    o.tcpNoDelay = settings_.tcpNoDelay;
    if (cloud) {
        o.keepAliveSeconds = settings_.cloudKeepAliveSeconds;
        o.username = settings_.username;
        o.password = settings_.password;
        o.tls = true;
        o.caFile = settings_.caFile;
        o.autoReconnect = false;
    } else {
        o.keepAliveSeconds = settings_.localKeepAliveSeconds;
        o.autoReconnect = true;
        o.reconnectDelay = settings_.reconnectDelay;
        o.maxReconnectDelay = settings_.maxReconnectDelay;
    }
    return std::make_shared<MosquittoClient>(std::move(o), scheduler_);
}

void MqttTransport::retire(std::shared_ptr<MosquittoClient> client)
{
    // Callers pass the result of std::exchange(client_, nullptr) unchecked, so null is normal
    // here.
    if (!client) {
        return;
    }
    // Handlers go first, so the disconnect below reports nothing back to this object. Whoever
    // needs that notice, as stop() does, has to disconnect before calling retire().
    client->setHandlers({});
    client->setAutoReconnect(false);
    client->disconnect();
    // Possibly called from inside one of the client's own handlers: it is
    // destroyed later, from the event loop.
    post([client = std::move(client)]() mutable { client.reset(); });
}

Task<void> MqttTransport::start()
{
    if (settings_.setupError) {
        setState(TransportState::disconnected);
        throw OrventoError(*settings_.setupError);
    }
    if (!isCloud()) {
        co_await startLocal();
        co_return;
    }
    if (state_ == TransportState::connected) {
        co_return;
    }
    if (connectFuture_ && !connectFuture_->isDone()) {
        // A copy, because the start() that owns the connect, or stop(), may reset connectFuture_
        // while this caller is suspended.
        auto running = *connectFuture_;
        co_await running;
        co_return;
    }
    generation_ += 1;
    const int g = generation_;
    auto completer = std::make_shared<Completer<void>>();
    auto future = completer->future();
    // Stored before the connect is launched, so a start() called in the meantime joins this
    // attempt instead of opening a second one.
    connectFuture_ = future;
    auto alive = alive_;
    completeFrom(connectCloud(g), completer);
    std::exception_ptr failure;
    try {
        co_await future;
    } catch (...) {
        // Held back rather than thrown on, so that connectFuture_ is cleared after success and
        // failure alike.
        failure = std::current_exception();
    }
    // alive comes first, since the other two are members. The generation check keeps this caller
    // from clearing the future of a newer start().
    if (*alive && connectFuture_ && generation_ == g) {
        connectFuture_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Task<void> MqttTransport::startLocal()
{
    // active_ stays true while the client reconnects by itself, so start() during an outage or a
    // running connect returns at once and does not wait for the connection.
    if (active_) {
        co_return;
    }
    active_ = true;
    generation_ += 1;
    const int g = generation_;
    setState(TransportState::connecting);
    auto client = makeClient(false);
    client_ = client;
    // Shared with the handlers, which can still fire after this coroutine has given up waiting.
    auto connected = std::make_shared<Completer<void>>();
    MosquittoClient::Handlers h;
    h.connected = [this, connected](bool reconnected) {
        // Only the first connection goes through the completer, since the subscriptions below must
        // follow it; later ones just restore the state.
        if (reconnected) {
            setState(TransportState::connected);
        } else {
            connected->complete();
        }
    };
    h.connectFailed = [this, connected](const MosquittoFailure &f) {
        connected->completeError(std::make_exception_ptr(MqttConnectError(f.text, f)));
    };
    h.reconnecting = [this]() { setState(TransportState::connecting); };
    h.disconnected = [this](const MosquittoFailure &) { onDisconnected(); };
    h.message = [this](const MosquittoClient::Message &m) { onMessage(m); };
    // Installed before connectTo(), so no outcome of the connect can be missed.
    client->setHandlers(std::move(h));
    const QString target = hostPort(settings_.host, settings_.mqttPort);
    client->connectTo(settings_.host, settings_.mqttPort);

    auto alive = alive_;
    std::exception_ptr failure;
    try {
        // Named locals: GCC 12 mishandles temporaries inside co_await.
        std::function<std::exception_ptr()> makeError = [target]() {
            return timeoutError(QStringLiteral("MQTT-Verbindung zu ") + target +
                                QStringLiteral(": keine Antwort innerhalb von 15 s"));
        };
        // The limit spans all attempts together: with the defaults, 3 attempts of 5 s each fill
        // exactly the 15 s of connectTimeout.
        auto wait = scheduler_.withTimeout(awaitFuture(connected->future()), settings_.connectTimeout, makeError);
        co_await wait;
    } catch (const MqttConnectError &e) {
        using K = MosquittoFailure::Kind;
        const auto kind = e.failure().kind;
        // These kinds mean that no usable answer came from the host, so the user gets the network
        // and firewall hint; other kinds carry the client's own text.
        if (kind == K::refused || kind == K::socket || kind == K::timeout) {
            failure = timeoutError(QStringLiteral("MQTT-Server ") + target +
                                   QStringLiteral(" ist nicht erreichbar. Netzwerk und Firewall pruefen."));
        } else {
            failure = timeoutError(QStringLiteral("MQTT-Verbindung zu ") + target + QStringLiteral(" fehlgeschlagen: ") +
                                   e.message());
        }
    } catch (const TimeoutError &) {
        // Raised by the limit above, whose text already names the broker; it is passed on
        // unchanged.
        failure = std::current_exception();
    } catch (const OrventoError &e) {
        failure = timeoutError(QStringLiteral("MQTT-Verbindung zu ") + target + QStringLiteral(" fehlgeschlagen: ") +
                               e.message());
    }
    // Has to precede the next check, which reads members.
    if (!*alive) {
        throw TimeoutError(QStringLiteral("Transport gestoppt"));
    }
    if (generation_ != g || client_ != client) {
        // stop() (and perhaps a new start) took over meanwhile.
        throw TimeoutError(QStringLiteral("Transport gestoppt"));
    }
    if (failure) {
        // Without this the next start() would take the early return above and never try again.
        active_ = false;
        retire(std::exchange(client_, nullptr));
        setState(TransportState::disconnected);
        std::rethrow_exception(failure);
    }
    // Unlike the cloud connect, this one reports connected without waiting for the broker to
    // confirm the subscriptions.
    client->subscribe(replyTopic_, 1);
    client->subscribe(changesTopic_, 1);
    setState(TransportState::connected);
}

Task<void> MqttTransport::connectCloud(int g)
{
    auto alive = alive_;
    active_ = true;
    setState(TransportState::connecting);
    // Each call tries every broker at most once, beginning at hostIndex_. With three brokers and
    // hostIndex_ 2 the order is 2, 0, 1, and after three failures hostIndex_ is 2 again.
    QStringList brokers{settings_.host};
    brokers += settings_.fallbackHosts;
    const int n = static_cast<int>(brokers.size());
    QStringList reasons;

    for (int i = 0; i < n; ++i) {
        if (!active_ || generation_ != g) {
            co_return;
        }
        const QString broker = brokers[hostIndex_ % n];
        // After a lost connection client_ still holds the old client, because
        // onCloudDisconnected() leaves it there.
        retire(std::exchange(client_, nullptr));
        auto client = makeClient(true);
        client_ = client;
        auto attempt = std::make_shared<CloudTry>();
        attempt->generation = g;
        attempt->brokerCount = n;
        // A weak reference, through which the destructor can fail the waits of this try without
        // keeping it alive.
        currentTry_ = attempt;
        std::weak_ptr<CloudTry> weakTry = attempt;

        MosquittoClient::Handlers h;
        h.connected = [c = attempt->connected](bool) { c->complete(); };
        h.connectFailed = [c = attempt->connected](const MosquittoFailure &f) {
            c->completeError(std::make_exception_ptr(MqttConnectError(QStringLiteral("Cloudbroker nicht erreichbar."), f)));
        };
        h.subscribed = [this, weakTry](const QString &topic, bool granted) {
            auto t = weakTry.lock();
            if (!t) {
                return;
            }
            // One refused topic decides the try at once. A topic that is merely never answered
            // ends it through subscribeTimeout.
            if (!granted) {
                t->rejected = true;
                t->done->complete(false);
                return;
            }
            t->confirmed.insert(topic);
            if (t->confirmed.count(replyTopic_) && t->confirmed.count(changesTopic_)) {
                t->done->complete(true);
            }
        };
        // Owns the try, so generation and brokerCount can still be read when the connection drops
        // long after this coroutine has returned. retire() releases it by clearing the handlers.
        h.disconnected = [this, attempt](const MosquittoFailure &) { onCloudDisconnected(attempt); };
        h.message = [this](const MosquittoClient::Message &m) { onMessage(m); };
        client->setHandlers(std::move(h));
        client->connectTo(broker, settings_.mqttPort);

        // After each wait: a stopped transport fails the try; a stop() or a
        // newer connect since ends it quietly.
        auto overtaken = [&]() {
            // Checked through the local copy before active_ and generation_, which are gone if the
            // transport is.
            if (!*alive) {
                throw TimeoutError(QStringLiteral("Transport gestoppt"));
            }
            if (active_ && generation_ == g) {
                return false;
            }
            // A newer connect may have put its own client here already; that one must stay.
            if (client_ == client) {
                retire(std::exchange(client_, nullptr));
            }
            return true;
        };
        std::exception_ptr failure;
        bool succeeded = false;
        try {
            std::function<std::exception_ptr()> connectError = []() {
                return timeoutError(QStringLiteral("Cloudbroker nicht erreichbar."));
            };
            auto connectWait =
                scheduler_.withTimeout(awaitFuture(attempt->connected->future()), settings_.connectTimeout, connectError);
            co_await connectWait;
            if (overtaken()) {
                co_return;
            }
            attempt->loggedIn = true;
            for (const QString &topic : {replyTopic_, changesTopic_}) {
                // Asked before each topic, because the connection can drop right after the login;
                // the throw leads to the common failure path below.
                if (!client->isConnected()) {
                    throw TimeoutError(QStringLiteral("MQTT nicht verbunden"));
                }
                client->subscribe(topic, 1);
            }
            std::function<std::exception_ptr()> subscribeError = []() {
                return timeoutError(QStringLiteral("Cloud-Abonnement: keine Bestätigung"));
            };
            auto subscribeWait =
                scheduler_.withTimeout(awaitFuture(attempt->done->future()), settings_.subscribeTimeout, subscribeError);
            const bool confirmed = co_await subscribeWait;
            if (overtaken()) {
                co_return;
            }
            // The connection can be lost between the second confirmation and the moment this
            // coroutine resumes, so confirmed alone is not enough.
            if (confirmed && client->isConnected()) {
                ClientLog::instance().info(QStringLiteral("Cloud-MQTT verbunden: ") + broker + QStringLiteral(" (TLS)"));
                setState(TransportState::connected);
                succeeded = true;
            } else {
                throw TimeoutError(QStringLiteral("Cloud-Abonnement nicht bestätigt."));
            }
        } catch (const OrventoError &) {
            // Also receives the exception overtaken() throws for a stopped transport, which is why
            // alive is asked again below before any member is used.
            failure = std::current_exception();
        }
        if (succeeded) {
            co_return;
        }
        if (!*alive) {
            throw TimeoutError(QStringLiteral("Transport gestoppt"));
        }
        // A try ended by stop() or a newer connect is reported like any
        // other; the generation check below then ends the connect quietly.
        // Why this broker failed, first matching rule.
        QString reason;
        const MosquittoFailure *f = nullptr;
        std::optional<MosquittoFailure> copy;
        try {
            std::rethrow_exception(failure);
        } catch (const MqttConnectError &e) {
            // Copied so that kind and OS code stay available after the catch block; f points into
            // the copy and stays null for other failures.
            copy = e.failure();
            f = &*copy;
        } catch (...) {
        }
        using K = MosquittoFailure::Kind;
        // Also true for MqttConnectError, which derives from TimeoutError. The test therefore
        // comes late in the chain: a connect failure of kind refused with code 5 is reported as a
        // denied login, not as a time-out.
        const bool isTimeout = [&]() {
            try {
                std::rethrow_exception(failure);
            } catch (const TimeoutError &) {
                return true;
            } catch (...) {
                return false;
            }
        }();
        // Return code of the broker's CONNACK; MQTT 3.1.1 uses 1 to 5 for its refusals. Read
        // before the client is retired.
        const int code = client->lastConnackCode();
        if (attempt->rejected) {
            reason = QStringLiteral("Broker hat das Topic-Abonnement abgelehnt");
        } else if (attempt->loggedIn) {
            reason = QStringLiteral("MQTT-Anmeldung OK, Abonnementbestätigung fehlt");
        } else if (f && f->kind == K::tls) {
            reason = QStringLiteral("TLS-Verbindung fehlgeschlagen (Zertifikat/Gerätedatum prüfen)");
        } else if (f && (f->kind == K::socket || f->kind == K::resolve)) {
            reason = QStringLiteral("Netzwerk/DNS-Verbindung fehlgeschlagen (OS-Code ") +
                     (f->osCode != 0 ? QString::number(f->osCode) : QStringLiteral("-")) + QStringLiteral(")");
        } else if (code == 4) {
            reason = QStringLiteral("Broker lehnt Benutzername/Passwort ab");
        } else if (code == 5) {
            reason = QStringLiteral("Broker verweigert die Anmeldung");
        } else if (code == 2) {
            reason = QStringLiteral("Broker lehnt die Client-ID ab");
        } else if (code == 1) {
            reason = QStringLiteral("Broker lehnt die MQTT-Version ab");
        } else if (code == 3) {
            reason = QStringLiteral("Broker meldet sich nicht verfügbar");
        } else if (isTimeout) {
            reason = QStringLiteral("Zeitüberschreitung beim MQTT-Verbindungsaufbau");
        } else {
            reason = QStringLiteral("MQTT-Verbindungsaufbau fehlgeschlagen (") + failureTypeName(failure) +
                     QStringLiteral(")");
        }
        const QString entry = hostPort(broker, settings_.mqttPort) + QStringLiteral(": ") + reason;
        reasons.append(entry);
        ClientLog::instance().warn(QStringLiteral("Cloud-MQTT: ") + entry);
        // client_ is emptied only if it still holds the client of this try; either way that client
        // is retired.
        if (client_ == client) {
            retire(std::exchange(client_, nullptr));
        } else {
            retire(client);
        }
        if (generation_ != g || !active_) {
            co_return;
        }
        // Moved on after each failure, so the next pass, or a later start(), begins with the
        // following broker. A try that was overtaken leaves the position alone.
        hostIndex_ = (hostIndex_ + 1) % n;
    }
    active_ = false;
    client_.reset();
    setState(TransportState::disconnected);
    // One line per broker tried, in the order of the tries, below the general message.
    throw TimeoutError(QStringLiteral("Keine Cloudverbindung.\n") + reasons.join(QStringLiteral("\n")));
}

void MqttTransport::onCloudDisconnected(const std::shared_ptr<CloudTry> &attempt)
{
    // Ends a subscription wait still in progress, which then fails without sitting out its time
    // limit.
    attempt->done->complete(false);
    // During a connect the loop in connectCloud() deals with the loss and advances hostIndex_
    // itself; going on here would skip a broker. Only the loss of an established, current
    // connection passes.
    if (attempt->generation != generation_ || state_ != TransportState::connected) {
        return;
    }
    active_ = false;
    // Of three brokers, a loss on index 2 leads to index 0. This and active_ are settled before
    // onDisconnected() announces the state, so a start() made in answer finds the next broker
    // already chosen.
    hostIndex_ = (hostIndex_ + 1) % std::max(1, attempt->brokerCount);
    onDisconnected();
}

void MqttTransport::onDisconnected()
{
    // Requests are not sent again after a reconnect; their callers get a TimeoutError and have to
    // repeat them.
    failPending(QStringLiteral("MQTT-Verbindung getrennt"));
    setState(TransportState::disconnected);
}

void MqttTransport::cancelRequests()
{
    // The connection and its subscriptions stay. A reply that still arrives finds no entry in
    // pending_ and is dropped. Cloud downloads end here too, as they wait inside request().
    failPending(QStringLiteral("Anfrage abgebrochen"));
    http_->cancelAll(QStringLiteral("Anfrage abgebrochen"));
}

void MqttTransport::failPending(const QString &message)
{
    // Moved out before anything is completed: a resumed request erases its id from pending_ or may
    // add a new one, which would disturb a loop over the member itself.
    auto pending = std::exchange(pending_, {});
    for (auto &[id, completer] : pending) {
        completer->completeError(timeoutError(message));
    }
}

Task<void> MqttTransport::stop()
{
    // Raised first, so that a connect still waiting, and the cloud disconnect handler called
    // below, recognise that they are out of date.
    generation_ += 1;
    connectFuture_.reset();
    active_ = false;
    if (auto client = std::exchange(client_, nullptr)) {
        client->setAutoReconnect(false);
        // Local mode: the disconnected notice fails the waiting requests
        // with "MQTT-Verbindung getrennt"; cloud mode: the handler sees the
        // new generation.
        client->disconnect();
        retire(std::move(client));
    }
    // Fails what the disconnect did not, above all in cloud mode, where the handler returns early
    // because of the new generation.
    failPending(QStringLiteral("Transport gestoppt"));
    setState(TransportState::disconnected);
    // The body awaits nothing; this statement is what makes it a coroutine.
    co_return;
}

Task<TransportResponse> MqttTransport::request(QString method, QString route, RequestOptions options)
{
    // In cloud mode the client is connected before its subscriptions are confirmed, and a reply
    // could get lost in between, so the state has to be connected as well.
    if (!((!isCloud() || state_ == TransportState::connected) && client_ && client_->isConnected())) {
        throw TimeoutError(QStringLiteral("MQTT nicht verbunden"));
    }
    const QString correlationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const ZrkRequest envelope(correlationId, route, method.toUpper(), OrventoClientSession::parameters(route, options.parameter),
                              replyTopic_, options.requestId, options.body);
    auto completer = std::make_shared<Completer<ZrkResponse>>();
    // Registered before publishing, so even an immediate reply finds its entry.
    pending_[correlationId] = completer;
    if (!client_->publish(requestTopic_, envelope.encode(), 1, false)) {
        pending_.erase(correlationId);
        throw TimeoutError(QStringLiteral("MQTT: Anfrage konnte nicht gesendet werden"));
    }
    const Millis limit = options.timeout.value_or(defaultRequestTimeout);
    std::weak_ptr<Completer<ZrkResponse>> weak = completer;
    // Holds neither this object nor the completer: if the timer fires after the reply was
    // delivered or the transport is gone, lock() gives nothing or completes an unused result.
    Timer timer = scheduler_.singleShot(limit, [weak, method, route]() {
        if (auto c = weak.lock()) {
            c->completeError(timeoutError(QStringLiteral("Keine Antwort vom ZRK auf ") + method + QStringLiteral(" ") + route));
        }
    });
    auto future = completer->future();
    completer.reset(); // pending_ holds it; a stopped transport fails it
    auto alive = alive_;
    std::exception_ptr failure;
    std::optional<ZrkResponse> reply;
    try {
        reply = co_await future;
    } catch (...) {
        failure = std::current_exception();
    }
    timer.cancel();
    // Needed after a time-out, where the entry is still in the map. After a reply or failPending()
    // it is gone already and the erase does nothing.
    if (*alive) {
        pending_.erase(correlationId);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (const auto json = reply->contentJson()) {
        // A large content goes on as text, read straight into the records.
        co_return TransportResponse(reply->statusCode(), reply->bytes(), *json, reply->idempotencyReplayed());
    }
    co_return TransportResponse(reply->statusCode(), reply->document(), reply->contentNode(), reply->idempotencyReplayed());
}

void MqttTransport::onMessage(const MosquittoClient::Message &message)
{
    QByteArray text;
    try {
        // Both topics share this step. A damaged message is logged by the type of its error,
        // without its content, and dropped, so no exception reaches the client's callback.
        text = mqttpayload::decodeText(message.payload, settings_.maxInflatedBytes);
    } catch (...) {
        ClientLog::instance().warn(QStringLiteral("MQTT: Nachricht nicht lesbar (") +
                                   failureTypeName(std::current_exception()) + QStringLiteral(")"));
        return;
    }
    if (message.topic == changesTopic_) {
        handleDelta(text);
    } else if (message.topic == replyTopic_) {
        handleReply(text);
    }
}

void MqttTransport::handleDelta(const QByteArray &text)
{
    try {
        auto change = mqttpayload::readChangeMessage(text);
        switch (change.kind) {
        case mqttpayload::ChangeMessage::Kind::ignored:
            return;
        case mqttpayload::ChangeMessage::Kind::printAvailable:
            deltaController_.add(PrintAvailableEvent::instance());
            return;
        case mqttpayload::ChangeMessage::Kind::batch:
            // The batch is moved into one shared, immutable object that the listeners can hold
            // together. This relies on readChangeMessage() filling batch for this kind.
            deltaController_.add(DeltaBatchEvent(std::make_shared<const DeltaBatch>(std::move(*change.batch))));
            return;
        }
    } catch (...) {
        ClientLog::instance().warn(QStringLiteral("MQTT: Delta nicht lesbar (") + failureTypeName(std::current_exception()) +
                                   QStringLiteral(")"));
    }
}

void MqttTransport::handleReply(const QByteArray &text)
{
    ZrkResponse reply;
    try {
        reply = ZrkResponse::decode(text);
    } catch (...) {
        ClientLog::instance().warn(QStringLiteral("MQTT: Antwort nicht lesbar (") +
                                   failureTypeName(std::current_exception()) + QStringLiteral(")"));
        return;
    }
    auto it = pending_.find(reply.correlationId());
    if (it == pending_.end()) {
        return; // nobody waits for it (any more)
    }
    // Taken out of the map before completing, so a second reply with the same id finds nobody and
    // the resumed request is free to change pending_.
    auto completer = std::move(it->second);
    pending_.erase(it);
    // Resumes the request; nothing of this object is touched afterwards.
    completer->complete(std::move(reply));
}

QString MqttTransport::httpPath(const QString &route)
{
    // "/zrk/orvento/7/x" loses its slash and becomes "zrk/v1/orvento/7/x"; 12 is the length of
    // "zrk/orvento/". A route that already has "v1" does not match the prefix and stays as it is.
    QString r = route.startsWith(QChar('/')) ? route.mid(1) : route;
    if (r.startsWith(QStringLiteral("zrk/orvento/"))) {
        r = QStringLiteral("zrk/v1/orvento/") + r.mid(12);
    }
    return r;
}

QString MqttTransport::httpUrl(const QString &route) const
{
    if (isCloud()) {
        throw StateError(QStringLiteral("Im Cloudmodus ist kein lokaler HTTP-Zugriff möglich."));
    }
    return QStringLiteral("http://") + hostPort(settings_.host, settings_.httpPort) + QStringLiteral("/") +
           httpPath(OrventoClientSession::attach(route));
}

Task<QByteArray> MqttTransport::downloadBytes(QString route, std::optional<std::int64_t> maxBytes)
{
    if (isCloud()) {
        co_return co_await downloadCloud(std::move(route), maxBytes);
    }
    co_return co_await downloadLocal(std::move(route), maxBytes);
}

Task<QByteArray> MqttTransport::downloadLocal(QString route, std::optional<std::int64_t> maxBytes)
{
    // The same exchange, limits and checks as the HTTP transport's downloads.
    const QUrl url(httpUrl(route), QUrl::TolerantMode);
    // route and url live in this coroutine's frame, so they remain valid until the download has
    // ended.
    co_return co_await downloadFile(*http_, url, route,
                                    downloadLimits(maxBytes, settings_.httpConnectTimeout, settings_.httpTimeout));
}

Task<QByteArray> MqttTransport::downloadCloud(QString route, std::optional<std::int64_t> maxBytes)
{
    auto plan = mqttpayload::planCloudDownload(route, settings_.workstationId);
    // Refused by the client's own rules before anything is sent, but thrown as ApiException like
    // an error status from the server.
    if (auto *refusal = std::get_if<mqttpayload::DownloadRefusal>(&plan)) {
        throw ApiException(refusal->status, refusal->message);
    }
    const auto target = std::get<mqttpayload::CloudDownloadTarget>(plan);
    mqttpayload::CloudChunkAssembler assembler(target.sizeLimit, maxBytes);
    auto alive = alive_;
    while (true) {
        RequestOptions options;
        // The next offset is the number of bytes collected so far, so chunks are fetched strictly
        // one after another. With full chunks, 150,000 bytes take offsets 0, 65,536 and 131,072,
        // the last bringing 18,928. The options set no timeout, so the default request limit
        // applies to each chunk, not to the whole download.
        options.parameter = Json{{"offset", assembler.received()}, {"count", mqttpayload::chunkBytes}};
        const TransportResponse reply = co_await request(QStringLiteral("GET"), target.chunkRoute, options);
        // The next round would call request() on this object, so its existence is checked after
        // each wait.
        if (!*alive) {
            throw TimeoutError(QStringLiteral("Transport gestoppt"));
        }
        if (!reply.isSuccess()) {
            throw ApiException(reply.statusCode(), QStringLiteral("Cloud-Download fehlgeschlagen."));
        }
        const auto content = reply.contentObject();
        // A reply without a content object is passed on as an empty reader, leaving the verdict to
        // the assembler.
        switch (assembler.accept(content ? *content : JsonReader())) {
        case mqttpayload::CloudChunkAssembler::Outcome::more:
            continue;
        case mqttpayload::CloudChunkAssembler::Outcome::done:
            co_return assembler.takeBytes();
        case mqttpayload::CloudChunkAssembler::Outcome::refused:
            throw ApiException(assembler.refusal().status, assembler.refusal().message);
        case mqttpayload::CloudChunkAssembler::Outcome::badBase64:
            throw FormatError(QStringLiteral("Dateiblock ist kein gültiges Base64"));
        case mqttpayload::CloudChunkAssembler::Outcome::overLimit:
            // Dereferencing maxBytes relies on the assembler reporting overLimit only when the
            // caller gave a limit.
            throw DownloadLimitError(QStringLiteral("Download zu groß: ") + route, *maxBytes);
        }
    }
}

} // namespace orvento
