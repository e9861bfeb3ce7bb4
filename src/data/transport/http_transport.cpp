/*
 * Sends requests as HTTP exchanges and stands in for server push by polling a changes route. Each
 * poll timer starts poll(), which goes through request(), turns the reply into events and arms the
 * next timer with currentInterval(). request() keeps failures_ and state_ for callers and polls
 * alike, so a caller's failed request also slows polling. Polls send nothing until updateCursor()
 * has supplied a non-empty stream id. Coroutines take a weak reference to life_ before they wait
 * and test it on resuming, since the transport may be destroyed meanwhile.
 */
#include "data/transport/http_transport.h"

#include "core/async/post.h"
#include "core/async/task.h"
#include "core/diagnostics/client_log.h"
#include "data/models/snapshot.h"
#include "data/transport/orvento_client_session.h"


namespace orvento {

namespace {

// The reply with its body parsed once; the records are read from that
// document as it is.
TransportResponse responseOf(int status, const QByteArray &body, const QByteArray &contentType, bool replayed)
{
    // An empty body becomes JSON null, the content poll() takes as "nothing new" when the status
    // is a success.
    if (body.isEmpty()) {
        return TransportResponse(status, Json(), replayed);
    }
    // Lower-cased and searched, not compared, so "Application/JSON; charset=utf-8" and
    // "application/problem+json" both count as JSON.
    const QByteArray type = contentType.toLower();
    if (type.contains("json")) {
        // Parsed when first asked for, or read straight into the records by
        // the reader of a large reply. A body that claims to be JSON but is
        // not (or nests too deep, or is no UTF-8) stays text: the caller's
        // reply check reports it like any other unusable reply.
        return TransportResponse(status, body, std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                 replayed);
    }
    return TransportResponse(status, Json(body.toStdString()), replayed);
}

// A value without a text form becomes an empty string, so its parameter goes out as "key=" instead
// of being dropped.
QString queryText(const Json &value)
{
    return JsonValue::toText(value).value_or(QString());
}

} // namespace

HttpTransport::HttpTransport(QString baseUrl, int workstationId, Scheduler &scheduler)
    : baseUrl_(std::move(baseUrl)), workstationId_(workstationId), scheduler_(scheduler),
      http_(std::make_unique<HttpClient>(scheduler))
{
    // toHttpRoute() removes a route's leading slash and the parts are joined as they are, so the
    // separator has to come from here.
    if (!baseUrl_.endsWith(QLatin1Char('/'))) {
        baseUrl_ += QLatin1Char('/');
    }
}

HttpTransport::~HttpTransport()
{
    // Waiting coroutines resume later with a failure and see that the
    // transport is gone before touching it.
    life_.reset();
    started_ = false;
    pollTimer_.cancel();
    staleTimer_.cancel();
    // Ends the running exchanges with Failure::closed. Their coroutines resume from the event
    // loop, by when life_ is already gone and request() throws without touching a member.
    http_.reset();
}

void HttpTransport::cancelRequests()
{
    // request() turns the resulting Failure::closed into a TimeoutError but leaves failures_ and
    // state_ alone, so cancelling does not slow polling. A poll under way is cancelled too and
    // then schedules its successor.
    http_->cancelAll(QStringLiteral("Anfrage abgebrochen"));
}

Millis HttpTransport::currentInterval() const
{
    switch (failures_) {
    case 0:
        // The background setting counts only while there are no failures: after one failure the
        // delay is 2 s even in the background, where it is otherwise 5 s.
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
    // "/zrk/orvento/7/changes" becomes "zrk/v1/orvento/7/changes". A route that already has the
    // "v1" part does not match the prefix and passes unchanged.
    if (path.startsWith(local)) {
        path = QStringLiteral("zrk/v1/orvento/") + path.mid(local.size());
    }
    return path;
}

QString HttpTransport::httpUrl(const QString &route) const
{
    // The session is attached to the route as the caller wrote it, before the prefix is rewritten;
    // request() and downloadBytes() keep the same order.
    return baseUrl_ + toHttpRoute(OrventoClientSession::attach(route));
}

void HttpTransport::updateCursor(std::optional<QString> streamId, std::int64_t afterSequence)
{
    // Read before streamId is moved from. A missing or empty id leaves poll() idling on its timer
    // without sending requests.
    hasCursor_ = streamId && !streamId->isEmpty();
    streamId_ = std::move(streamId);
    afterSequence_ = afterSequence;
}

void HttpTransport::setState(TransportState state)
{
    if (state_ == state) {
        return;
    }
    // Stored before the event is added, so a listener that asks state() sees the new value.
    // Repeated states are filtered out above.
    state_ = state;
    stateController_.add(state);
}

QUrl HttpTransport::urlFor(const QString &pathAndQuery, const Json &parameters) const
{
    // The route's own escapes are kept as written; parameters are encoded here.
    QString text = baseUrl_ + pathAndQuery;
    QStringList items;
    // Anything but an object adds no query, such as the null that downloadBytes() passes. {"a":
    // null, "b": "x y"} yields "b=x%20y", as null members are left out.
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
        // A route may bring its own query, in which case the parameters are appended to it with
        // "&".
        text += (text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + items.join(QLatin1Char('&'));
    }
    return QUrl(text, QUrl::TolerantMode);
}

Task<TransportResponse> HttpTransport::request(QString method, QString route, RequestOptions options)
{
    const QString verb = method.toUpper();
    std::weak_ptr<Life> life = life_;
    const Json parameters = OrventoClientSession::parameters(route, options.parameter);
    QByteArray body;
    if (options.body) {
        // Invalid UTF-8 in a string is replaced by the replacement character; the default handler
        // would throw here.
        const std::string text = options.body->dump(-1, ' ', false, Json::error_handler_t::replace);
        body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    HttpRequest spec;
    spec.method = verb;
    spec.url = urlFor(toHttpRoute(route), parameters);
    spec.body = body;
    spec.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    if (options.requestId) {
        spec.headers.append({QByteArrayLiteral("RequestId"), options.requestId->toUtf8()});
    }
    HttpLimits limits;
    limits.connect = connectTimeout;
    limits.silence = options.timeout.value_or(defaultRequestTimeout);
    // The whole exchange gets no more time than a single silence may last, so a trickling reply
    // cannot stretch it. A request timeout of 60 s sets both to 60 s, while connecting keeps its 5
    // s.
    limits.total = limits.silence;
    limits.maxBytes = options.maxBytes.value_or(defaultMaxReplyBytes);
    auto future = http_->exchange(spec, limits);
    HttpOutcome outcome = co_await future;

    const QString prefix = QStringLiteral("HTTP ") + verb + QLatin1Char(' ') + route + QStringLiteral(": ");
    // Has to come before any member is used. The prefix is built from the coroutine's own copies,
    // so it is still usable when the transport is gone.
    if (life.expired()) {
        throw TimeoutError(prefix + QStringLiteral("Transport beendet"));
    }
    if (outcome.failure == HttpOutcome::Failure::closed) {
        throw TimeoutError(prefix + outcome.description);
    }
    if (outcome.failure == HttpOutcome::Failure::none) {
        // Any complete reply, a 404 or 500 included, shows that the server is reachable: it ends
        // the run of failures and the back-off.
        failures_ = 0;
        setState(TransportState::connected);
        const bool replayed = QString::fromLatin1(outcome.idempotencyReplayed).toLower() == QLatin1String("true");
        co_return responseOf(outcome.status, outcome.body, outcome.contentType, replayed);
    }
    // Every failure from here on lengthens the polling delay, but the two kinds handled next leave
    // state_ as it was. Connection losses and time-outs fall through and set it to disconnected.
    ++failures_;
    if (outcome.failure == HttpOutcome::Failure::other) {
        throw ApiException(0, QStringLiteral("HTTP-Fehler: ") + outcome.description);
    }
    if (outcome.failure == HttpOutcome::Failure::tooLarge) {
        throw ApiException(0, QStringLiteral("Antwort des Servers zu groß (") + outcome.description +
                                  QStringLiteral("): ") + route);
    }
    setState(TransportState::disconnected);
    throw TimeoutError(prefix + outcome.description);
}

Task<QByteArray> HttpTransport::downloadBytes(QString route, std::optional<std::int64_t> maxBytes)
{
    // Downloads do not go through request(), so they change neither failures_ nor state_. The
    // plain route is passed along for the error texts.
    const QUrl url = urlFor(toHttpRoute(OrventoClientSession::attach(route)), Json());
    co_return co_await downloadFile(*http_, url, route, downloadLimits(maxBytes, connectTimeout, defaultRequestTimeout));
}

Task<void> HttpTransport::start()
{
    if (!started_) {
        started_ = true;
        stale_ = false;
        loggedPollFailure_.clear();
        setState(TransportState::connecting);
        // Armed before the first poll, so a server that does not answer at all is reported as
        // stale too.
        armStaleTimer();
        schedulePoll(Millis(0));
    }
    co_return;
}

Task<void> HttpTransport::stop()
{
    std::weak_ptr<Life> life = life_;
    // Cleared before waiting: the running poll still ends with schedulePoll(), which does nothing
    // once this is false.
    started_ = false;
    pollTimer_.cancel();
    staleTimer_.cancel();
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
    // Set after the wait, because the request of the running poll may have reported connected in
    // the meantime.
    setState(TransportState::disconnected);
}

void HttpTransport::armStaleTimer()
{
    staleTimer_.cancel();
    staleTimer_ = scheduler_.singleShot(staleAfter, [this]() {
        if (!started_ || stale_) {
            return;
        }
        // Allows one stale event per outage; pollSucceeded() clears the flag and reports the
        // recovery.
        stale_ = true;
        deltaController_.add(PollHealthEvent(
            true, QStringLiteral("Keine Aktualisierung seit 30 s · Anzeige ist möglicherweise nicht aktuell")));
    });
}

void HttpTransport::pollSucceeded()
{
    loggedPollFailure_.clear();
    // Each success restarts the 30 s. poll() calls this before adding its own event, so listeners
    // hear of the recovery before the batch or resync.
    armStaleTimer();
    if (std::exchange(stale_, false)) {
        deltaController_.add(PollHealthEvent(false, QString()));
    }
}

void HttpTransport::pollFailed(const QString &kind, const QString &text)
{
    // Once per run of failures of one kind, not once per poll.
    if (kind == loggedPollFailure_) {
        return;
    }
    // Replies of 500, 500 and 404 log two warnings. A success clears the kind, so the next 500 is
    // logged again.
    loggedPollFailure_ = kind;
    ClientLog::instance().warn(QStringLiteral("Polling: ") + text);
}

void HttpTransport::schedulePoll(Millis delay)
{
    if (!started_) {
        return;
    }
    // Keeps at most one poll pending, whoever schedules it.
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
    // Without a cursor the timer keeps running at 1 s, so polling begins soon after updateCursor()
    // without a further start().
    if (!hasCursor_) {
        schedulePoll(Millis(1000));
        co_return;
    }
    std::weak_ptr<Life> life = life_;
    polling_ = true;
    // A fresh completer for each poll; stop() waits on it until this poll has finished.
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
        // An answer that demands a resync still counts as a working poll, so it resets the stale
        // timer; the same goes for 503 below.
        if (status == 409) {
            pollSucceeded();
            deltaController_.add(ResyncRequiredEvent(response.errorMessage().value_or(QStringLiteral("Sequenz nicht fortsetzbar"))));
        } else if (status >= 200 && status <= 299) {
            if (const auto map = response.contentObject()) {
                pollSucceeded();
                // The cursor is not advanced here. The next poll repeats the same afterSequence
                // until updateCursor() is called.
                deltaController_.add(DeltaBatchEvent(DeltaBatch::fromJson(*map)));
            } else if (response.contentNode().node.isNull()) {
                pollSucceeded(); // nothing new
            } else {
                pollFailed(QStringLiteral("content"), QStringLiteral("Antwort ist kein JSON-Objekt (Status ") +
                                                          QString::number(status) + QLatin1Char(')'));
            }
        } else if (status == 503) {
            pollSucceeded();
            deltaController_.add(ResyncRequiredEvent(QStringLiteral("backend_inactive")));
        } else {
            // The server did reply, so failures_ is 0 and the next poll comes at the normal
            // interval. The stale timer is not restarted, though.
            const auto message = response.errorMessage();
            pollFailed(QStringLiteral("status ") + QString::number(status),
                       QStringLiteral("Status ") + QString::number(status) +
                           (message ? QStringLiteral(": ") + *message : QString()));
        }
    } catch (const TimeoutError &error) {
        if (!life.expired()) {
            pollFailed(QStringLiteral("timeout ") + error.message(), error.message());
        }
    } catch (const ApiException &error) {
        if (!life.expired()) {
            pollFailed(QStringLiteral("api ") + error.toString(), error.toString());
        }
    } catch (...) {
        // Held back until the polling state is reset below. Thrown at once, it would leave
        // polling_ set, and later polls would return at the guard on top.
        unexpected = std::current_exception();
    }
    if (life.expired()) {
        co_return;
    }
    polling_ = false;
    // Uses the failure count that request() has just updated: a third failure in a row gives 8 s.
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
