/*
 * Runs HTTP requests through Qt's network manager and reports each as one outcome value, delivered
 * through a future. A request gets a shared exchange object that its reply's finished handler
 * keeps alive, while the timers and the client's list hold it weakly. Timers, the size limit and
 * the client's shutdown all end a request the same way: they record a reason and abort the reply.
 * The finished handler then builds the outcome and posts the completion. The download coroutine on
 * top turns outcomes into the file's bytes or an exception.
 */
#include "data/transport/http_exchange.h"

#include "core/async/post.h"
#include "data/transport/orvento_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace orvento {

namespace detail {

// One running exchange: the reply, its timers and the completer the waiting
// task resumes from. Signals of the reply and timers of the scheduler only
// hold weak references to it.
struct HttpExchange {
    // Becomes null when Qt deletes the reply, and is set to null once the finished handler has
    // dealt with it; abort then no longer touches a reply.
    QPointer<QNetworkReply> reply;
    Completer<HttpOutcome> completer;
    Timer connectTimer;
    Timer silenceTimer;
    Timer totalTimer;
    HttpLimits limits;
    // Anything but none outranks Qt's own error when the outcome is built.
    HttpOutcome::Failure abortReason = HttpOutcome::Failure::none;
    QString abortDescription;
    // Collects what readyRead delivers; the rest is added when the reply finishes.
    QByteArray body;

    void abort(HttpOutcome::Failure reason, QString description)
    {
        // The first reason wins: a timeout followed by a shutdown is still reported as the
        // timeout. It is stored before the reply is aborted because aborting raises finished,
        // whose handler reads it.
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

namespace http {

// Whole seconds are shown as seconds, anything else as milliseconds: 15000 gives "15 s", 1500
// gives "1500 ms".
QString limitText(Millis limit)
{
    const auto ms = limit.count();
    return ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" s") : QString::number(ms) + QStringLiteral(" ms");
}

// Decides between the outcomes connection and other, and so which exception a failed download
// throws. TLS and protocol errors are not in the list and count as other.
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
    // A 404, for example, arrives as ContentNotFoundError (203) and a 500 as InternalServerError
    // (401); these are enum values of Qt, not HTTP statuses.
    if (error == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499)) {
        return true;
    }
    return (status == 400 || status == 418) ? error == QNetworkReply::ProtocolInvalidOperationError
           : status == 407                  ? error == QNetworkReply::ProxyAuthenticationRequiredError
                                            : false;
}

// German, and without Qt's own (English) wording.
QString describeNetworkError(QNetworkReply::NetworkError error)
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
        // Three errors share this text, so the number is what tells them apart in a message.
        return QStringLiteral("Netzwerkfehler (Code ") + QString::number(static_cast<int>(error)) + QLatin1Char(')');
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("Anfrage abgebrochen");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS-Verbindung fehlgeschlagen");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("Ungültige HTTP-Antwort");
    case QNetworkReply::UnknownContentError:
        // Qt's reading of a compressed body failed (corrupt, or a body that
        // would inflate beyond its bounds).
        return QStringLiteral("Antwort des Servers konnte nicht entpackt werden");
    default:
        return QStringLiteral("Fehler der HTTP-Verbindung (Code ") + QString::number(static_cast<int>(error)) +
               QLatin1Char(')');
    }
}

} // namespace http

namespace {

using http::isConnectionError;
using http::isStatusError;

// Builds the outcome in order of precedence: own abort, complete reply, failed transfer. It takes
// the collected body out of ex, so it can be called only once per exchange, and before the reply
// is given up.
HttpOutcome outcomeOf(QNetworkReply *reply, detail::HttpExchange &ex)
{
    HttpOutcome outcome;
    // Qt reports an aborted reply merely as cancelled; the recorded reason says why. Status and
    // body are left out, even if headers had already arrived.
    if (ex.abortReason != HttpOutcome::Failure::none) {
        outcome.failure = ex.abortReason;
        outcome.description = ex.abortDescription;
        return outcome;
    }
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no status received.
    const int code = status.isValid() ? status.toInt() : 0;
    const bool success = code >= 200 && code <= 299;
    // A failing status is a reply; a successful one whose body Qt could not
    // read in full (cut off, undecodable) is not.
    if (code > 0 && (error == QNetworkReply::NoError || (!success && isStatusError(error, code)))) {
        outcome.status = code;
        // Bytes may still be waiting in the reply at this point, so the size is checked once more.
        // A body of exactly maxBytes is accepted.
        ex.body += reply->readAll();
        if (ex.limits.maxBytes && ex.body.size() > *ex.limits.maxBytes) {
            // Starting afresh drops the status set above, so an oversized reply carries none.
            outcome = HttpOutcome();
            outcome.failure = HttpOutcome::Failure::tooLarge;
            outcome.description = QStringLiteral("mehr als ") + QString::number(*ex.limits.maxBytes) + QStringLiteral(" Bytes");
            return outcome;
        }
        outcome.body = std::move(ex.body);
        outcome.contentType = reply->rawHeader("Content-Type");
        outcome.idempotencyReplayed = reply->rawHeader("Idempotency-Replayed");
        return outcome;
    }
    outcome.failure = isConnectionError(error) ? HttpOutcome::Failure::connection : HttpOutcome::Failure::other;
    // A successful status whose body did not arrive whole.
    outcome.status = success ? code : 0;
    // A 200 that broke off gives status 200 with cutOff set; a broken 500 gives status 0 without
    // it.
    outcome.cutOff = success;
    // NoError gets this far only when code is 0, since any received status without an error has
    // returned above.
    if (error == QNetworkReply::NoError) {
        // A reply without a status line Qt could read.
        outcome.failure = HttpOutcome::Failure::other;
        outcome.description = QStringLiteral("Antwort ohne HTTP-Status");
    } else {
        outcome.description = http::describeNetworkError(error);
    }
    return outcome;
}

} // namespace

HttpClient::HttpClient(Scheduler &scheduler) : scheduler_(scheduler), network_(std::make_unique<QNetworkAccessManager>())
{
    // Redirects are not followed: a 302 comes back to the caller as a reply with that status.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network_->setProxy(QNetworkProxy::NoProxy);
}

HttpClient::~HttpClient()
{
    // Aborting comes first, while the replies still exist, so that waiting tasks get the outcome
    // closed. Destroying the manager then deletes the replies it owns.
    cancelAll(QStringLiteral("Transport beendet"));
    network_.reset();
}

void HttpClient::cancelAll(const QString &description)
{
    // The list is emptied before the loop, so code run by an abort cannot change the vector being
    // walked.
    auto running = std::exchange(exchanges_, {});
    for (const auto &weak : running) {
        if (auto ex = weak.lock()) {
            ex->abort(HttpOutcome::Failure::closed, description);
        }
    }
}

int HttpClient::runningExchanges() const
{
    // An exchange counts until its completer is completed, so one whose reply has finished but
    // whose posted completion is still pending is included. Requests refused for an invalid
    // address are never listed.
    return static_cast<int>(std::count_if(exchanges_.begin(), exchanges_.end(), [](const auto &weak) {
        auto ex = weak.lock();
        return ex && !ex->completer.isCompleted();
    }));
}

// Starts the request at once and returns the future of its outcome. Failures are reported in the
// outcome's failure field.
Future<HttpOutcome> HttpClient::exchange(const HttpRequest &spec, const HttpLimits &limits)
{
    auto ex = std::make_shared<detail::HttpExchange>();
    ex->limits = limits;
    auto future = ex->completer.future();
    // Entries of ended exchanges are dropped here, at the next request, not when they end.
    std::erase_if(exchanges_, [](const auto &weak) { return weak.expired(); });

    if (!spec.url.isValid()) {
        HttpOutcome outcome;
        outcome.failure = HttpOutcome::Failure::other;
        outcome.description = QStringLiteral("Ungültige Adresse ") + spec.url.toString();
        // Completion is posted here too, so a caller meets the same order of events as with a real
        // reply.
        post([ex, outcome]() mutable { ex->completer.complete(std::move(outcome)); });
        return future;
    }
    exchanges_.push_back(ex);

    QNetworkRequest request(spec.url);
    for (const auto &[name, value] : spec.headers) {
        request.setRawHeader(name, value);
    }
    if (!spec.body.isEmpty()) {
        // Set after the caller's headers, so with a body this replaces a Content-Type given there.
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    // Qt reports a request as sent (which ends the connect limit) only on
    // these paths; a data-less custom request carries an explicit length.
    QNetworkReply *reply = nullptr;
    // A GET with a body does not fit get() and goes out through the last branch, as PUT or PATCH
    // do.
    if (spec.method == QLatin1String("GET") && spec.body.isEmpty()) {
        reply = network_->get(request);
    } else if (spec.body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply = network_->sendCustomRequest(request, spec.method.toLatin1());
    } else if (spec.method == QLatin1String("POST")) {
        reply = network_->post(request, spec.body);
    } else {
        reply = network_->sendCustomRequest(request, spec.method.toLatin1(), spec.body);
    }
    ex->reply = reply;
    std::weak_ptr<detail::HttpExchange> weak = ex;

    Scheduler *scheduler = &scheduler_;
    // Called at each sign of progress: it ends the connect limit and starts the silence limit
    // anew. Only weak references are captured, so a pending timer does not prolong the exchange's
    // life.
    auto armSilence = [scheduler, weak]() {
        auto e = weak.lock();
        if (!e) {
            return;
        }
        e->connectTimer.cancel();
        e->silenceTimer = scheduler->singleShot(e->limits.silence, [weak]() {
            if (auto t = weak.lock()) {
                t->abort(HttpOutcome::Failure::transferTimeout,
                         QStringLiteral("Zeitüberschreitung: keine Daten innerhalb von ") + http::limitText(t->limits.silence));
            }
        });
    };
    // Covers the time until the first progress signal, not only the opening of the socket.
    ex->connectTimer = scheduler_.singleShot(limits.connect, [weak]() {
        if (auto e = weak.lock()) {
            e->abort(HttpOutcome::Failure::connectTimeout,
                     QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau (") + http::limitText(e->limits.connect) +
                         QLatin1Char(')'));
        }
    });
    // Bytes that trickle in keep the silence limit away, not this one.
    ex->totalTimer = scheduler_.singleShot(limits.total, [weak]() {
        if (auto e = weak.lock()) {
            e->abort(HttpOutcome::Failure::transferTimeout,
                     QStringLiteral("Zeitüberschreitung: Antwort nicht innerhalb von ") + http::limitText(e->limits.total) +
                         QStringLiteral(" vollständig"));
        }
    });

    QObject::connect(reply, &QNetworkReply::requestSent, reply, armSilence);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, armSilence);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [armSilence](qint64 sent, qint64) {
        // A report of zero bytes sent is no progress and must not end the connect limit.
        if (sent > 0) {
            armSilence();
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [weak, armSilence]() {
        auto e = weak.lock();
        // After an abort, late data is ignored, so it neither refills the body nor starts a timer.
        if (!e || !e->reply || e->abortReason != HttpOutcome::Failure::none) {
            return;
        }
        e->body += e->reply->readAll();
        // Checked on every chunk, so an oversized body is stopped early: with a limit of 1000, 900
        // bytes plus a chunk of 200 abort the transfer.
        if (e->limits.maxBytes && e->body.size() > *e->limits.maxBytes) {
            e->body.clear();
            e->body.squeeze();
            e->abort(HttpOutcome::Failure::tooLarge,
                     QStringLiteral("mehr als ") + QString::number(*e->limits.maxBytes) + QStringLiteral(" Bytes"));
            // Going on to armSilence would start a new timer for an exchange that has just been
            // aborted.
            return;
        }
        armSilence();
    });
    // The reply keeps its exchange alive until it is deleted. The waiting
    // task resumes in a later step of the event loop, never inside the
    // reply's own signal, so it may drop the client (and its replies).
    QObject::connect(reply, &QNetworkReply::finished, reply, [ex]() {
        // A null reply means the outcome is already on its way; the completer must not be
        // completed twice.
        if (!ex->reply) {
            return;
        }
        QNetworkReply *r = ex->reply;
        ex->connectTimer.cancel();
        ex->silenceTimer.cancel();
        ex->totalTimer.cancel();
        // Must run before the body is cleared and the reply is handed to deleteLater, since it
        // reads both.
        auto outcome = std::make_shared<HttpOutcome>(outcomeOf(r, *ex));
        ex->body.clear();
        r->deleteLater();
        // From here on, a cancelAll that still finds this exchange leaves the finished reply
        // alone.
        ex->reply = nullptr;
        post([ex, outcome]() { ex->completer.complete(std::move(*outcome)); });
    });
    return future;
}

// The total limit follows from the silence limit: 30 s of silence allows 120 s in all. A slower
// download is aborted even while data flows, so large files need a longer silence. Without
// maxBytes the size is not limited.
HttpLimits downloadLimits(std::optional<std::int64_t> maxBytes, Millis connect, Millis silence)
{
    HttpLimits limits;
    limits.connect = connect;
    limits.silence = silence;
    limits.total = silence * 4;
    limits.maxBytes = maxBytes;
    return limits;
}

// Returns the body of a 2xx reply and throws otherwise. url, route and limits are taken by value
// because the coroutine outlives the call expression; client is a reference and must live until
// the exchange has started. Messages name route, not the address.
Task<QByteArray> downloadFile(HttpClient &client, QUrl url, QString route, HttpLimits limits)
{
    HttpRequest request;
    request.url = std::move(url);
    const std::optional<std::int64_t> cap = limits.maxBytes;
    auto future = client.exchange(request, limits);
    // Nothing of the client is touched after this: it may be gone.
    HttpOutcome outcome = co_await future;
    const QString prefix = QStringLiteral("HTTP GET ") + route + QStringLiteral(": ");
    switch (outcome.failure) {
    case HttpOutcome::Failure::none:
        break;
    case HttpOutcome::Failure::tooLarge:
        throw DownloadLimitError(QStringLiteral("Download abgebrochen, ") + outcome.description + QStringLiteral(": ") +
                                     route,
                                 cap.value_or(0));
    // Tested before cutOff, so a 200 whose body could not be unpacked ends here, with status 0.
    case HttpOutcome::Failure::other:
        throw ApiException(0, QStringLiteral("Download fehlgeschlagen: ") + route + QStringLiteral(" (") +
                                  outcome.description + QLatin1Char(')'));
    // Takes connection errors, both kinds of timeout and a closed client. Unless the file was cut
    // off, all of them become TimeoutError, so that type does not prove that a time limit ran out.
    default:
        if (outcome.cutOff) {
            // The headers came, the file did not: never a file.
            throw ApiException(outcome.status, QStringLiteral("Download fehlgeschlagen: ") + route +
                                                   QStringLiteral(" (unvollständig: ") + outcome.description +
                                                   QLatin1Char(')'));
        }
        throw TimeoutError(prefix + outcome.description);
    }
    // Failure none only means that a complete reply came; a 404 or an unfollowed 302 is turned
    // into an exception here.
    if (outcome.status < 200 || outcome.status > 299) {
        throw ApiException(outcome.status, QStringLiteral("Download fehlgeschlagen: ") + route);
    }
    co_return outcome.body;
}

} // namespace orvento
