#pragma once

#include "core/async/completer.h"
#include "core/async/scheduler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvento {

// The time limits of one HTTP exchange. Qt has no connect limit of its own:
// `connect` runs until the request has gone out, `idle` from then on and
// anew with every piece of the reply, so a server that stops sending is
// given up after `idle` however long the whole transfer takes.
struct UpdateHttpLimits {
    Millis connect;
    Millis idle;
};

namespace detail {

// One GET on a QNetworkAccessManager under UpdateHttpLimits. Redirections are not
// followed (a 3xx is a reply like any other) and every status is a reply.
// The body is handed to `data` piece by piece as it arrives and never
// collected here; with a read buffer size the reply holds at most that much
// unread.
//
// The handlers may raise: the exchange is then aborted and fails with what
// they raised. abort() ends it at once with the given failure. The future
// gives the HTTP status, or fails with TimeoutError (no connection, time
// limit, connection lost), ApiException (any other failure of the HTTP
// client) or the failure of a handler or of abort(). It completes in a later
// step of the event loop, never inside a signal of the reply.
class HttpGet : public std::enable_shared_from_this<HttpGet> {
public:
    struct Handlers {
        // Once, when the status line and headers are in: the status and the
        // declared Content-Length.
        std::function<void(int status, std::optional<qint64> length)> headers;
        // Every piece of the body, in order.
        std::function<void(QByteArrayView piece)> data;
    };

    // `what` names the exchange in failure texts ("Update-Download").
    static std::shared_ptr<HttpGet> start(QNetworkAccessManager &network, QNetworkRequest request, UpdateHttpLimits limits,
                                          Scheduler &scheduler, Handlers handlers, QString what,
                                          qint64 readBufferSize = 0);
    ~HttpGet();

    Future<int> finished() const { return completer_.future(); }
    void abort(std::exception_ptr failure);

    HttpGet(const HttpGet &) = delete;
    HttpGet &operator=(const HttpGet &) = delete;

private:
    HttpGet() = default;
    void armIdle();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onDestroyed();
    void deliver(QByteArrayView piece);

    QPointer<QNetworkReply> reply_;
    Completer<int> completer_;
    Scheduler *scheduler_ = nullptr;
    UpdateHttpLimits limits_{};
    // Shared, so a handler that ends the exchange is not destroyed while it
    // runs.
    std::shared_ptr<Handlers> handlers_;
    QString what_;
    Timer connectTimer_;
    Timer idleTimer_;
    bool headersSeen_ = false;
    bool ended_ = false;
    std::exception_ptr failure_;
};

} // namespace detail
} // namespace orvento
