/*
 * Drives one GET from the signals of its QNetworkReply. start() wires the signals; each sign of
 * progress renews the idle timer, and headers and body pieces go to the handlers through
 * onMetaData and deliver. The first failure is kept in failure_ and stops further delivery. The
 * exchange ends in onFinished, or in onDestroyed if the reply is deleted early, and ended_ keeps
 * the second from acting after the first. Both post the result, so the future completes outside
 * the reply's signals.
 */
#include "core/update/http_get.h"

#include "core/async/post.h"
#include "core/errors.h"
#include "data/transport/http_exchange.h"
#include "data/transport/orvento_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace orvento::detail {
namespace {

using http::isConnectionError;
using http::isStatusError;

QString seconds(Millis limit) { return http::limitText(limit); }
QString describe(QNetworkReply::NetworkError error) { return http::describeNetworkError(error); }

} // namespace

std::shared_ptr<HttpGet> HttpGet::start(QNetworkAccessManager &network, QNetworkRequest request, UpdateHttpLimits limits,
                                        Scheduler &scheduler, Handlers handlers, QString what, qint64 readBufferSize)
{
    std::shared_ptr<HttpGet> get(new HttpGet());
    get->scheduler_ = &scheduler;
    get->limits_ = limits;
    get->handlers_ = std::make_shared<Handlers>(std::move(handlers));
    get->what_ = std::move(what);

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = network.get(request);
    // Zero leaves Qt's default, an unlimited buffer. With a limit, Qt stops taking data from the
    // network until onReadyRead has made room.
    if (readBufferSize > 0) {
        reply->setReadBufferSize(readBufferSize);
    }
    get->reply_ = reply;

    // Timers and most signals hold the exchange weakly, so they do nothing once it is gone. Only
    // the finished connection holds it strongly.
    std::weak_ptr<HttpGet> weak = get;
    get->connectTimer_ = scheduler.singleShot(limits.connect, [weak]() {
        if (auto g = weak.lock()) {
            g->abort(std::make_exception_ptr(TimeoutError(g->what_ + QStringLiteral(": Zeitüberschreitung beim Verbindungsaufbau (") +
                                                          seconds(g->limits_.connect) + QLatin1Char(')'))));
        }
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak]() {
        if (auto g = weak.lock()) {
            g->armIdle();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak]() {
        if (auto g = weak.lock()) {
            g->armIdle();
            g->onMetaData();
        }
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [weak]() {
        if (auto g = weak.lock()) {
            g->armIdle();
            g->onReadyRead();
        }
    });
    // The reply keeps its exchange alive until it has finished.
    QObject::connect(reply, &QNetworkReply::finished, reply, [get]() { get->onFinished(); });
    // A reply deleted unfinished (its client went away) ends the exchange too.
    QObject::connect(reply, &QObject::destroyed, [weak]() {
        // The finished connection still exists while destroyed is emitted, so the lock succeeds
        // and onDestroyed can take a reference of its own.
        if (auto g = weak.lock()) {
            g->onDestroyed();
        }
    });
    return get;
}

HttpGet::~HttpGet()
{
    // abort() emits finished at once. Clearing reply_ and cutting the signals first keeps any
    // handler from running during destruction.
    if (reply_) {
        QNetworkReply *reply = reply_;
        reply_ = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

void HttpGet::armIdle()
{
    if (!reply_) {
        return;
    }
    // Request sent, headers and data all lead here, so whichever comes first ends the connect
    // limit.
    connectTimer_.cancel();
    std::weak_ptr<HttpGet> weak = weak_from_this();
    idleTimer_ = scheduler_->singleShot(limits_.idle, [weak]() {
        if (auto g = weak.lock()) {
            g->abort(std::make_exception_ptr(TimeoutError(g->what_ + QStringLiteral(": Zeitüberschreitung, keine Daten innerhalb von ") +
                                                          seconds(g->limits_.idle))));
        }
    });
}

// The failure must be stored before the reply is aborted: Qt emits finished inside that call, and
// onFinished reads failure_ there. A later failure does not replace the first, and once the reply
// has been let go the call no longer affects the result.
void HttpGet::abort(std::exception_ptr failure)
{
    if (!failure_) {
        failure_ = std::move(failure);
    }
    if (reply_) {
        reply_->abort();
    }
}

void HttpGet::onMetaData()
{
    if (headersSeen_ || !reply_ || failure_) {
        return;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status headersSeen_ stays false, so a later signal or the first body piece tries
    // again.
    if (!status.isValid()) {
        return;
    }
    headersSeen_ = true;
    std::optional<qint64> length;
    const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid()) {
        length = declared.toLongLong();
    }
    if (auto handlers = handlers_; handlers && handlers->headers) {
        try {
            handlers->headers(status.toInt(), length);
        } catch (...) {
            // Aborting inside this signal collides with Qt's own handling
            // of a failing status; the reply is aborted right after it.
            failure_ = std::current_exception();
            // The reply may finish before the posted step runs, hence the weak reference and the
            // second look at reply_. Until then failure_ keeps further pieces from the handlers.
            std::weak_ptr<HttpGet> weak = weak_from_this();
            post([weak]() {
                if (auto g = weak.lock(); g && g->reply_) {
                    g->reply_->abort();
                }
            });
        }
    }
}

void HttpGet::deliver(QByteArrayView piece)
{
    if (piece.isEmpty() || failure_) {
        return;
    }
    // Gives the headers handler its turn before the first piece of the body; if it raises, that
    // piece is dropped.
    if (!headersSeen_) {
        onMetaData();
        if (failure_) {
            return;
        }
    }
    if (auto handlers = handlers_; handlers && handlers->data) {
        try {
            handlers->data(piece);
        } catch (...) {
            abort(std::current_exception());
        }
    }
}

void HttpGet::onReadyRead()
{
    // A handler may abort the reply, which finishes it at once.
    while (reply_ && !failure_ && reply_->bytesAvailable() > 0) {
        // Reads at most 256 KiB at a time: 600 KiB waiting are delivered as 256, 256 and 88.
        const QByteArray piece = reply_->read(256 * 1024);
        if (piece.isEmpty()) {
            break;
        }
        deliver(piece);
    }
}

void HttpGet::onDestroyed()
{
    // After a normal end the reply is deleted as well and this runs again; the result is already
    // on its way and must not be completed twice.
    if (ended_) {
        return;
    }
    ended_ = true;
    reply_ = nullptr;
    connectTimer_.cancel();
    idleTimer_.cancel();
    handlers_.reset();
    std::exception_ptr failure =
        failure_ ? failure_ : std::make_exception_ptr(TimeoutError(what_ + QStringLiteral(": HTTP-Client beendet")));
    auto self = shared_from_this();
    post([self, failure]() { self->completer_.completeError(failure); });
}

// Settles the outcome: a failure stored earlier wins, otherwise the status and Qt's error decide
// between a reply and a failure. The order matters, since the remaining body is read while reply_
// is still set.
void HttpGet::onFinished()
{
    QNetworkReply *reply = reply_;
    if (!reply) {
        return;
    }
    connectTimer_.cancel();
    idleTimer_.cancel();
    // Delivers what is still buffered. A handler that raises here sets failure_, which is read
    // only afterwards, so the exchange still fails.
    if (!failure_) {
        onReadyRead();
    }
    reply_ = nullptr;
    ended_ = true;
    reply->deleteLater();

    std::exception_ptr failure = failure_;
    int status = 0;
    if (!failure) {
        const auto error = reply->error();
        const QVariant attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        status = attribute.isValid() ? attribute.toInt() : 0;
        const bool success = status >= 200 && status <= 299;
        // A failing status is a reply; a successful one whose body did not
        // arrive in full is not.
        const bool isReply = status > 0 && (error == QNetworkReply::NoError || (!success && isStatusError(error, status)));
        // A 200 cut off by a lost connection carries an error and is no reply; a 404 is one when
        // isStatusError ties the error to that status.
        if (!isReply) {
            // Without an error, only a missing status can lead here.
            if (error == QNetworkReply::NoError) {
                failure = std::make_exception_ptr(ApiException(0, QStringLiteral("HTTP-Fehler: ") + what_ +
                                                                      QStringLiteral(": Antwort ohne HTTP-Status")));
            } else if (isConnectionError(error)) {
                failure = std::make_exception_ptr(
                    TimeoutError(what_ + QStringLiteral(": ") + describe(error)));
            } else {
                failure = std::make_exception_ptr(ApiException(
                    0, QStringLiteral("HTTP-Fehler: ") + what_ + QStringLiteral(": ") + describe(error)));
            }
        }
    }
    // Nothing of the caller is reached from here on.
    handlers_.reset();
    auto self = shared_from_this();
    // The closure keeps the exchange alive until it has run, and its copies of failure and status
    // cannot be changed by a late abort().
    post([self, failure, status]() {
        if (failure) {
            self->completer_.completeError(failure);
        } else {
            self->completer_.complete(status);
        }
    });
}

} // namespace orvento::detail
