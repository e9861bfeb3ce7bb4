#pragma once

#include "core/async/completer.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace orvento {

// The limits of one HTTP exchange, all run on the client's scheduler.
struct HttpLimits {
    // The connection must open (the request go out) within this time.
    Millis connect{5000};
    // After that, at most this long without any byte going out or coming in.
    Millis silence{15000};
    // The whole exchange, however many bytes trickle in.
    Millis total{15000};
    // Bytes of the body (as received, after any content decoding); past it
    // the exchange is aborted. None: no cap.
    std::optional<std::int64_t> maxBytes;
};

// One request to send.
struct HttpRequest {
    QString method = QStringLiteral("GET");
    QUrl url;
    QByteArray body;
    // Extra headers; a body is always sent as application/json.
    QList<QPair<QByteArray, QByteArray>> headers;
};

namespace http {
// How the HTTP client's own errors read, shared by every GET and exchange of
// the program, so that they classify and word a failure alike.
// "5 s" or "250 ms".
QString limitText(Millis limit);
// Refused, closed, unreachable, network down: the peer is not there.
bool isConnectionError(QNetworkReply::NetworkError error);
// An error Qt raises for a reply whose status it judged: the reply is whole.
bool isStatusError(QNetworkReply::NetworkError error, int status);
// German, and without Qt's own (English) wording.
QString describeNetworkError(QNetworkReply::NetworkError error);
} // namespace http

// What one HTTP exchange ended with: a complete reply (any status) or a
// failure of the HTTP client, classified for the callers' rules.
struct HttpOutcome {
    enum class Failure {
        none,
        connection,      // refused, closed, cut off, unreachable, network down
        connectTimeout,  // no connection within the connect limit
        transferTimeout, // silent too long, or not done within the whole limit
        tooLarge,        // the body passed its byte limit
        closed,          // the client went away or its exchanges were cancelled
        other,           // protocol error, undecodable body, TLS, anything else
    };
    Failure failure = Failure::none;
    QString description; // German text of the failure
    // The status of a reply, or of a failure whose successful status had
    // arrived before the body broke off (cutOff).
    int status = 0;
    bool cutOff = false;
    QByteArray body;
    QByteArray contentType;
    QByteArray idempotencyReplayed;
};

namespace detail {
struct HttpExchange;
}

// The HTTP client both transports share: redirects are not followed (every
// status is a reply), no proxy is used (the server lives on the local
// network), and every exchange runs under its HttpLimits. The waiting task
// always resumes from the event loop, never inside a signal of Qt's reply,
// so it may destroy the client.
class HttpClient {
public:
    explicit HttpClient(Scheduler &scheduler = Scheduler::system());
    // Running exchanges end with Failure::closed.
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    Future<HttpOutcome> exchange(const HttpRequest &request, const HttpLimits &limits);
    // Ends every running exchange with Failure::closed and the description.
    void cancelAll(const QString &description);
    int runningExchanges() const;

private:
    Scheduler &scheduler_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::vector<std::weak_ptr<detail::HttpExchange>> exchanges_;
};

// The limits of a file download: the request's connect and silence limits,
// a longer whole duration (files are larger than replies) and the caller's
// byte cap.
HttpLimits downloadLimits(std::optional<std::int64_t> maxBytes, Millis connect = Millis(5000),
                          Millis silence = Millis(15000));

// GETs a whole file. Only a complete body with a status of 200..299 is a
// file: a status outside is an ApiException "Download fehlgeschlagen: " +
// route; a body cut off or not decodable, a time-out or a lost connection
// fails as TimeoutError or ApiException ("HTTP GET " + route + ": " ...);
// more than the cap is a DownloadLimitError.
Task<QByteArray> downloadFile(HttpClient &client, QUrl url, QString route, HttpLimits limits);

} // namespace orvento
