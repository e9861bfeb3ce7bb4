#include "data/transport/http_transport.h"

#include "core/async/post.h"
#include "core/async/task.h"
#include "core/diagnostics/client_log.h"
#include "data/models/snapshot.h"
#include "data/transport/orvento_client_session.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace orvento {

namespace detail {

// One running HTTP exchange: the reply, its timers and the completer the
// requesting coroutine waits on. Signals of the reply and timers of the
// scheduler only hold weak references to it.
struct HttpExchange {
    QPointer<QNetworkReply> reply;
    Completer<HttpOutcome> completer;
    Timer connectTimer;
    Timer transferTimer;
    Millis limit{0};
    std::optional<std::int64_t> maxBytes;
    HttpOutcome::Failure abortReason = HttpOutcome::Failure::none;
    QString abortDescription;
    QByteArray body;
    bool connected = false;

    void abort(HttpOutcome::Failure reason, QString description)
    {
        if (abortReason == HttpOutcome::Failure::none) {
            abortReason = reason;
            abortDescription = std::move(description);
        }
        if (reply) {
            reply->abort();
        }
    }
};

} // namespace detail

namespace {

using detail::HttpOutcome;

QString seconds(Millis limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" s") : QString::number(ms) + QStringLiteral(" ms");
}

bool isConnectionError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Errors Qt raises for a reply whose status it judges: content (2xx range of
// the enum) and server (4xx range) errors still carry a complete reply, and
// so do the few it files elsewhere (400 and 418 as an invalid operation, 407
// as a proxy error).
bool isStatusError(QNetworkReply::NetworkError error, int status)
{
    const int code = static_cast<int>(error);
    if (error == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499)) {
        return true;
    }
    return (status == 400 || status == 418) ? error == QNetworkReply::ProtocolInvalidOperationError
           : status == 407                  ? error == QNetworkReply::ProxyAuthenticationRequiredError
                                            : false;
}

QString describe(QNetworkReply::NetworkError error, const QString &qtText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Verbindung abgelehnt");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Verbindung vom Server geschlossen");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Server nicht gefunden");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Zeitüberschreitung der Verbindung");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("Netzwerkfehler (") + qtText + QLatin1Char(')');
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("Anfrage abgebrochen");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS-Verbindung fehlgeschlagen");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("Ungültige HTTP-Antwort");
    default:
        return QStringLiteral("Fehler ") + QString::number(static_cast<int>(error)) + QStringLiteral(" (") + qtText +
               QLatin1Char(')');
    }
}

HttpOutcome outcomeOf(QNetworkReply *reply, detail::HttpExchange &ex)
{
    HttpOutcome outcome;
    if (ex.abortReason != HttpOutcome::Failure::none) {
        outcome.failure = ex.abortReason;
        outcome.description = ex.abortDescription;
        return outcome;
    }
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    const bool success = code >= 200 && code <= 299;
    // A failing status is a reply; a successful one whose body Qt could not
    // read in full (cut off, undecodable) is not.
    if (code > 0 && (error == QNetworkReply::NoError || (!success && isStatusError(error, code)))) {
        outcome.status = status.toInt();
        ex.body += reply->readAll();
        outcome.body = std::move(ex.body);
        outcome.contentType = reply->rawHeader("Content-Type");
        outcome.idempotencyReplayed = reply->rawHeader("Idempotency-Replayed");
        return outcome;
    }
    outcome.failure = isConnectionError(error) ? HttpOutcome::Failure::connection : HttpOutcome::Failure::other;
    if (error == QNetworkReply::NoError) {
        // A reply without a status line Qt could read.
        outcome.failure = HttpOutcome::Failure::other;
        outcome.description = QStringLiteral("Antwort ohne HTTP-Status");
    } else {
        outcome.description = describe(error, reply->errorString());
    }
    return outcome;
}

// The reply with its body parsed once; the records are read from that
// document as it is.
TransportResponse responseOf(int status, const QByteArray &body, const QByteArray &contentType, bool replayed)
{
    if (body.isEmpty()) {
        return TransportResponse(status, Json(), replayed);
    }
    const QByteArray type = contentType.toLower();
    if (type.contains("json")) {
        if (auto document = JsonDocument::parse(body)) {
            const JsonNode root = document->root();
            return TransportResponse(status, std::move(document), root, replayed);
        }
        // A body that claims to be JSON but is not (or nests too deep, or is
        // no UTF-8) stays text: the caller's reply check reports it like any
        // other unusable reply.
    }
    return TransportResponse(status, Json(body.toStdString()), replayed);
}

QString queryText(const Json &value)
{
    return JsonValue::toText(value).value_or(QString());
}

} // namespace

HttpTransport::HttpTransport(QString baseUrl, int workstationId, Scheduler &scheduler)
    : baseUrl_(std::move(baseUrl)), workstationId_(workstationId), scheduler_(scheduler),
      network_(new QNetworkAccessManager())
{
    if (!baseUrl_.endsWith(QLatin1Char('/'))) {
        baseUrl_ += QLatin1Char('/');
    }
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The server lives on the local network; never route it through a proxy.
    network_->setProxy(QNetworkProxy::NoProxy);
}

HttpTransport::~HttpTransport()
{
    // Waiting coroutines resume here with a failure and see that the
    // transport is gone before touching it.
    life_.reset();
    started_ = false;
    pollTimer_.cancel();
    auto running = std::move(exchanges_);
    for (const auto &weak : running) {
        if (auto ex = weak.lock()) {
            ex->abort(HttpOutcome::Failure::closed, QStringLiteral("Transport beendet"));
        }
    }
    delete network_;
}

Millis HttpTransport::currentInterval() const
{
    switch (failures_) {
    case 0:
        return background_ ? Millis(5000) : Millis(1000);
    case 1:
        return Millis(2000);
    case 2:
        return Millis(4000);
    case 3:
        return Millis(8000);
    default:
        return Millis(10000);
    }
}

QString HttpTransport::toHttpRoute(const QString &route)
{
    QString path = route.startsWith(QLatin1Char('/')) ? route.mid(1) : route;
    static const QString local = QStringLiteral("zrk/orvento/");
    if (path.startsWith(local)) {
        path = QStringLiteral("zrk/v1/orvento/") + path.mid(local.size());
    }
    return path;
}

QString HttpTransport::httpUrl(const QString &route) const
{
    return baseUrl_ + toHttpRoute(OrventoClientSession::attach(route));
}

void HttpTransport::updateCursor(std::optional<QString> streamId, std::int64_t afterSequence)
{
    hasCursor_ = streamId && !streamId->isEmpty();
    streamId_ = std::move(streamId);
    afterSequence_ = afterSequence;
}

void HttpTransport::setState(TransportState state)
{
    if (state_ == state) {
        return;
    }
    state_ = state;
    stateController_.add(state);
}

QUrl HttpTransport::urlFor(const QString &pathAndQuery, const Json &parameters) const
{
    // The route's own escapes are kept as written; parameters are encoded here.
    QString text = baseUrl_ + pathAndQuery;
    QStringList items;
    if (parameters.is_object()) {
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            if (it->is_null()) {
                continue;
            }
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(it.key()))) +
                         QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(queryText(*it))));
        }
    }
    if (!items.isEmpty()) {
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + items.join(QLatin1Char('&'));
    }
    return QUrl(text, QUrl::TolerantMode);
}

Future<detail::HttpOutcome> HttpTransport::exchange(const QString &method, const QUrl &url, const QByteArray &body,
                                                    const std::optional<QString> &requestId, Millis limit,
                                                    std::optional<std::int64_t> maxBytes)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    if (requestId) {
        request.setRawHeader("RequestId", requestId->toUtf8());
    }
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    auto ex = std::make_shared<detail::HttpExchange>();
    ex->limit = limit;
    ex->maxBytes = maxBytes;
    auto future = ex->completer.future();
    std::erase_if(exchanges_, [](const auto &weak) { return weak.expired(); });
    exchanges_.push_back(ex);

    if (!url.isValid()) {
        HttpOutcome outcome;
        outcome.failure = HttpOutcome::Failure::other;
        outcome.description = QStringLiteral("Ungültige Adresse ") + url.toString();
        ex->completer.complete(std::move(outcome));
        return future;
    }

    // Qt reports a request as sent (which ends the connect limit) only on
    // these paths; a data-less custom request carries an explicit length.
    QNetworkReply *reply = nullptr;
    if (method == QLatin1String("GET") && body.isEmpty()) {
        reply = network_->get(request);
    } else if (body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply = network_->sendCustomRequest(request, method.toLatin1());
    } else if (method == QLatin1String("POST")) {
        reply = network_->post(request, body);
    } else {
        reply = network_->sendCustomRequest(request, method.toLatin1(), body);
    }
    ex->reply = reply;
    std::weak_ptr<detail::HttpExchange> weak = ex;

    Scheduler *scheduler = &scheduler_;
    auto armTransfer = [scheduler, weak]() {
        auto e = weak.lock();
        if (!e) {
            return;
        }
        e->connectTimer.cancel();
        e->connected = true;
        e->transferTimer = scheduler->singleShot(e->limit, [weak]() {
            if (auto t = weak.lock()) {
                t->abort(HttpOutcome::Failure::transferTimeout,
                         QStringLiteral("Zeitüberschreitung: keine Daten innerhalb von ") + seconds(t->limit));
            }
        });
    };
    ex->connectTimer = scheduler_.singleShot(connectTimeout, [weak]() {
        if (auto e = weak.lock()) {
            e->abort(HttpOutcome::Failure::connectTimeout,
                     QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau (") + seconds(connectTimeout) +
                         QLatin1Char(')'));
        }
    });

    QObject::connect(reply, &QNetworkReply::requestSent, reply, armTransfer);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, armTransfer);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [armTransfer](qint64 sent, qint64) {
        if (sent > 0) {
            armTransfer();
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [weak, armTransfer]() {
        auto e = weak.lock();
        if (!e || !e->reply) {
            return;
        }
        e->body += e->reply->readAll();
        if (e->maxBytes && e->body.size() > *e->maxBytes) {
            e->body.clear();
            e->abort(HttpOutcome::Failure::tooLarge,
                     QStringLiteral("mehr als ") + QString::number(*e->maxBytes) + QStringLiteral(" Bytes"));
            return;
        }
        armTransfer();
    });
    // The reply keeps its exchange alive until it is deleted. The waiting
    // coroutine resumes in a later step of the event loop, never inside the
    // reply's own signal, so it may drop the transport (and its replies).
    QObject::connect(reply, &QNetworkReply::finished, reply, [ex]() {
        if (!ex->reply) {
            return;
        }
        QNetworkReply *r = ex->reply;
        ex->connectTimer.cancel();
        ex->transferTimer.cancel();
        auto outcome = std::make_shared<HttpOutcome>(outcomeOf(r, *ex));
        r->deleteLater();
        ex->reply = nullptr;
        post([ex, outcome]() { ex->completer.complete(std::move(*outcome)); });
    });
    return future;
}

Task<TransportResponse> HttpTransport::request(QString method, QString route, RequestOptions options)
{
    const QString verb = method.toUpper();
    std::weak_ptr<Life> life = life_;
    const Json parameters = OrventoClientSession::parameters(route, options.parameter);
    QByteArray body;
    if (options.body) {
        const std::string text = options.body->dump(-1, ' ', false, Json::error_handler_t::replace);
        body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    const Millis limit = options.timeout.value_or(defaultRequestTimeout);
    auto future = exchange(verb, urlFor(toHttpRoute(route), parameters), body, options.requestId, limit, std::nullopt);
    HttpOutcome outcome = co_await future;

    const QString prefix = QStringLiteral("HTTP ") + verb + QLatin1Char(' ') + route + QStringLiteral(": ");
    if (life.expired() || outcome.failure == HttpOutcome::Failure::closed) {
        throw TimeoutError(prefix + QStringLiteral("Transport beendet"));
    }
    if (outcome.failure == HttpOutcome::Failure::none) {
        failures_ = 0;
        setState(TransportState::connected);
        const bool replayed = QString::fromLatin1(outcome.idempotencyReplayed).toLower() == QLatin1String("true");
        co_return responseOf(outcome.status, outcome.body, outcome.contentType, replayed);
    }
    ++failures_;
    if (outcome.failure == HttpOutcome::Failure::other) {
        throw ApiException(0, QStringLiteral("HTTP-Fehler: ") + outcome.description);
    }
    setState(TransportState::disconnected);
    throw TimeoutError(prefix + outcome.description);
}

Task<QByteArray> HttpTransport::downloadBytes(QString route, std::optional<std::int64_t> maxBytes)
{
    auto future = exchange(QStringLiteral("GET"), urlFor(toHttpRoute(OrventoClientSession::attach(route)), Json()),
                           QByteArray(), std::nullopt, defaultRequestTimeout, maxBytes);
    HttpOutcome outcome = co_await future;
    const QString prefix = QStringLiteral("HTTP GET ") + route + QStringLiteral(": ");
    switch (outcome.failure) {
    case HttpOutcome::Failure::none:
        break;
    case HttpOutcome::Failure::tooLarge:
        throw DownloadLimitError(QStringLiteral("Download abgebrochen, ") + outcome.description + QStringLiteral(": ") +
                                     route,
                                 maxBytes.value_or(0));
    case HttpOutcome::Failure::other:
        throw ApiException(0, QStringLiteral("HTTP-Fehler: ") + outcome.description);
    case HttpOutcome::Failure::closed:
        throw TimeoutError(prefix + QStringLiteral("Transport beendet"));
    default:
        throw TimeoutError(prefix + outcome.description);
    }
    if (outcome.status < 200 || outcome.status > 299) {
        throw ApiException(outcome.status, QStringLiteral("Download fehlgeschlagen: ") + route);
    }
    co_return outcome.body;
}

Task<void> HttpTransport::start()
{
    if (!started_) {
        started_ = true;
        setState(TransportState::connecting);
        schedulePoll(Millis(0));
    }
    co_return;
}

Task<void> HttpTransport::stop()
{
    std::weak_ptr<Life> life = life_;
    started_ = false;
    pollTimer_.cancel();
    if (polling_ && pollDone_) {
        auto done = pollDone_->future();
        try {
            co_await done;
        } catch (...) {
            // The completer went away with the transport.
        }
        if (life.expired()) {
            co_return;
        }
    }
    setState(TransportState::disconnected);
}

void HttpTransport::schedulePoll(Millis delay)
{
    if (!started_) {
        return;
    }
    pollTimer_.cancel();
    pollTimer_ = scheduler_.singleShot(delay, [this]() { spawn(poll(), QStringLiteral("Polling")); });
}

RequestOptions HttpTransport::pollOptions() const
{
    // Built outside the coroutine: braced JSON temporaries inside coroutine
    // bodies are not reliably kept alive by the compiler.
    RequestOptions options;
    Json parameters = Json::object();
    parameters["streamId"] = streamId_.value_or(QString()).toStdString();
    parameters["afterSequence"] = afterSequence_;
    options.parameter = std::move(parameters);
    return options;
}

Task<void> HttpTransport::poll()
{
    if (!started_ || polling_) {
        co_return;
    }
    if (!hasCursor_) {
        schedulePoll(Millis(1000));
        co_return;
    }
    std::weak_ptr<Life> life = life_;
    polling_ = true;
    pollDone_ = std::make_shared<Completer<void>>();
    std::exception_ptr unexpected;
    try {
        TransportResponse response = co_await request(
            QStringLiteral("GET"), QStringLiteral("zrk/orvento/") + QString::number(workstationId_) + QStringLiteral("/changes"),
            pollOptions());
        if (life.expired()) {
            co_return;
        }
        const int status = response.statusCode();
        if (status == 409) {
            deltaController_.add(ResyncRequiredEvent(response.errorMessage().value_or(QStringLiteral("Sequenz nicht fortsetzbar"))));
        } else if (status >= 200 && status <= 299) {
            if (const auto map = response.contentObject()) {
                deltaController_.add(DeltaBatchEvent(DeltaBatch::fromJson(*map)));
            }
        } else if (status == 503) {
            deltaController_.add(ResyncRequiredEvent(QStringLiteral("backend_inactive")));
        }
    } catch (const TimeoutError &error) {
        if (!life.expired()) {
            ClientLog::instance().warn(QStringLiteral("Polling: ") + error.message());
        }
    } catch (const ApiException &error) {
        if (!life.expired()) {
            ClientLog::instance().warn(QStringLiteral("Polling: ") + error.toString());
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (life.expired()) {
        co_return;
    }
    polling_ = false;
    schedulePoll(currentInterval());
    // Completing resumes a waiting stop(), whose caller may drop the
    // transport: nothing of it is touched afterwards.
    if (auto done = std::exchange(pollDone_, nullptr)) {
        done->complete();
    }
    if (unexpected) {
        std::rethrow_exception(unexpected);
    }
}

} // namespace orvento
