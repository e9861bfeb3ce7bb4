#pragma once

#include "core/async/completer.h"
#include "data/transport/http_exchange.h"
#include "data/transport/orvento_transport.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

namespace orvento {

// The transport over the server's local HTTP interface. HTTP cannot push, so
// the workstation's changes route is polled on a timer and the replies turned
// into change events; the connection state is the outcome of the last
// request.
//
// Every request has its own limits, run on the injected scheduler: 5 s to
// connect, then at most the request's time limit (15 s by default) without
// any byte going out or coming in, and the same limit on the whole exchange;
// a reply's body is capped (RequestOptions::maxBytes, 20 MiB by default).
// Redirects are not followed; every status is a reply.
class HttpTransport final : public OrventoTransport {
public:
    static constexpr Millis connectTimeout{5000};
    // Without a successful poll for this long (two heartbeat periods), the
    // transport reports its changes as stale.
    static constexpr Millis staleAfter{30000};

    // baseUrl "http://host:port/" (a final "/" is added when missing).
    HttpTransport(QString baseUrl, int workstationId, Scheduler &scheduler = Scheduler::system());
    ~HttpTransport() override;
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    QString name() const override { return QStringLiteral("http"); }
    TransportState state() const override { return state_; }
    Stream<TransportState> stateChanges() const override { return stateController_.stream(); }
    Stream<DeltaEvent> deltas() const override { return deltaController_.stream(); }
    Task<void> start() override;
    Task<void> stop() override;
    Task<TransportResponse> request(QString method, QString route, RequestOptions options = {}) override;
    Task<QByteArray> downloadBytes(QString route, std::optional<std::int64_t> maxBytes = std::nullopt) override;
    QString httpUrl(const QString &route) const override;
    void setBackground(bool background) override { background_ = background; }
    void updateCursor(std::optional<QString> streamId, std::int64_t afterSequence) override;
    void cancelRequests() override;

    const QString &baseUrl() const { return baseUrl_; }
    int workstationId() const { return workstationId_; }
    // Consecutive requests that failed in the HTTP client.
    int failures() const { return failures_; }
    bool isStarted() const { return started_; }
    bool isPolling() const { return polling_; }
    // The delay to the next poll: 1 s (5 s in the background), and after f
    // consecutive failures 2^f s, at most 10 s.
    Millis currentInterval() const;

    // Drops one leading "/" and rewrites "zrk/orvento/" to "zrk/v1/orvento/".
    static QString toHttpRoute(const QString &route);

private:
    struct Life {};

    QUrl urlFor(const QString &pathAndQuery, const Json &parameters) const;
    void setState(TransportState state);
    void schedulePoll(Millis delay);
    RequestOptions pollOptions() const;
    Task<void> poll();
    void pollSucceeded();
    void pollFailed(const QString &kind, const QString &text);
    void armStaleTimer();

    QString baseUrl_;
    int workstationId_;
    Scheduler &scheduler_;
    std::unique_ptr<HttpClient> http_;
    TransportState state_ = TransportState::disconnected;
    StreamController<TransportState> stateController_;
    StreamController<DeltaEvent> deltaController_;
    bool started_ = false;
    Timer pollTimer_;
    bool polling_ = false;
    std::shared_ptr<Completer<void>> pollDone_;
    bool background_ = false;
    int failures_ = 0;
    Timer staleTimer_;
    bool stale_ = false;
    // The kind of failure the current run of failed polls has logged.
    QString loggedPollFailure_;
    std::optional<QString> streamId_;
    std::int64_t afterSequence_ = 0;
    bool hasCursor_ = false;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
};

} // namespace orvento
