/*
 * Stands in for the network in the domain tests. request() records what it gets, then either
 * answers at once from handlers or parks the caller in held_ until release() or cancelRequests()
 * settles it. Tests steer it through the public maps and flags and feed the two streams with
 * setState() and push(). Nothing here locks, so all calls belong on one thread.
 */
#pragma once

#include "core/async/broadcast_stream.h"
#include "core/async/completer.h"
#include "data/transport/orvento_transport.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvento::test {

// A transport for the domain tests: every request goes to a handler chosen by
// the route's suffix after "zrk/orvento/<workstation>" ("" for the snapshot,
// "/changes", "/client/heartbeat" ...). A suffix can be held: its requests
// then wait until the test answers them.
class FakeTransport final : public OrventoTransport {
public:
    struct Request {
        QString method;
        QString route;
        QString suffix;
        RequestOptions options;
    };
    // Answers a request or throws (ApiException, TimeoutError ...).
    using Handler = std::function<TransportResponse(const Request &)>;

    explicit FakeTransport(QString name = QStringLiteral("http"), int workstation = 3)
        : name_(std::move(name)), prefix_(QStringLiteral("zrk/orvento/") + QString::number(workstation))
    {
    }
    ~FakeTransport() override
    {
        // Whatever still waits fails, so no coroutine is left hanging.
        for (auto &[suffix, queue] : held_) {
            for (auto &[request, completer] : queue) {
                completer->completeError(std::make_exception_ptr(TimeoutError(QStringLiteral("Transport beendet"))));
            }
        }
    }

    QString name() const override { return name_; }
    TransportState state() const override { return state_; }
    Stream<TransportState> stateChanges() const override { return states_.stream(); }
    Stream<DeltaEvent> deltas() const override { return deltas_.stream(); }

    Task<void> start() override
    {
        // Counted before a failure is thrown, so failed attempts show up in starts too.
        ++starts;
        if (startFailure) {
            std::rethrow_exception(startFailure);
        }
        if (connectOnStart) {
            setState(TransportState::connected);
        }
        co_return;
    }
    Task<void> stop() override
    {
        ++stops;
        setState(TransportState::disconnected);
        co_return;
    }

    Task<TransportResponse> request(QString method, QString route, RequestOptions options = {}) override
    {
        // With workstation 3, "zrk/orvento/3/changes" gives the suffix "/changes"; a route without
        // the prefix is kept whole as its own suffix.
        Request r{method, route, route.startsWith(prefix_) ? route.mid(prefix_.size()) : route, options};
        // Recorded before the outcome is known, so count() includes requests that are still held
        // or end in a 404.
        requests.push_back(r);
        if (holding.count(r.suffix) && holding[r.suffix]) {
            // Shared between the queue and this waiting coroutine, so the queue entry can go away
            // before the wait ends.
            auto completer = std::make_shared<Completer<TransportResponse>>();
            held_[r.suffix].emplace_back(r, completer);
            co_return co_await completer->future();
        }
        auto it = handlers.find(r.suffix);
        if (it == handlers.end()) {
            co_return TransportResponse(404, Json{{"Message", "unbekannte Route"}});
        }
        co_return it->second(r);
    }
    Task<QByteArray> downloadBytes(QString, std::optional<std::int64_t> = std::nullopt) override
    {
        throw ApiException(404, QStringLiteral("nicht vorhanden"));
        // Never reached, but it makes this a coroutine; without it the exception would leave the
        // call itself instead of going through the task.
        co_return QByteArray();
    }
    QString httpUrl(const QString &route) const override { return QStringLiteral("http://127.0.0.1/") + route; }
    void setBackground(bool background) override { backgroundCalls.push_back(background); }
    void updateCursor(std::optional<QString> streamId, std::int64_t afterSequence) override
    {
        cursors.emplace_back(std::move(streamId), afterSequence);
    }
    // Fails every held request, as the real transports do.
    void cancelRequests() override
    {
        ++cancels;
        // The queue is emptied before any waiter fails, so a request issued in reaction to the
        // failure lands in the fresh map and not in the one being walked.
        auto held = std::exchange(held_, {});
        for (auto &[suffix, queue] : held) {
            for (auto &[request, completer] : queue) {
                completer->completeError(std::make_exception_ptr(TimeoutError(QStringLiteral("Anfrage abgebrochen"))));
            }
        }
    }

    // Test side.
    void setState(TransportState state)
    {
        // A repeated state sends no event; stop() on a disconnected transport is silent.
        if (state == state_) {
            return;
        }
        // Stored before the event goes out, so a listener that calls state() sees the new value.
        state_ = state;
        states_.add(state);
    }
    void push(DeltaEvent event) { deltas_.add(std::move(event)); }

    std::size_t heldCount(const QString &suffix) { return held_[suffix].size(); }
    // Answers the oldest held request of suffix with the handler's answer
    // (or its failure).
    void release(const QString &suffix)
    {
        auto &queue = held_[suffix];
        if (queue.empty()) {
            return;
        }
        // Copied out and popped first, so the request no longer counts as held while its handler
        // or its waiter runs.
        auto [request, completer] = queue.front();
        queue.pop_front();
        try {
            // The handler is looked up now and not when the request arrived, so a test can set or
            // replace it while the request waits.
            auto it = handlers.find(suffix);
            if (it == handlers.end()) {
                completer->complete(TransportResponse(404, Json::object()));
            } else {
                completer->complete(it->second(request));
            }
        } catch (...) {
            completer->completeError(std::current_exception());
        }
    }

    int count(const QString &suffix) const
    {
        int n = 0;
        for (const auto &r : requests) {
            n += r.suffix == suffix ? 1 : 0;
        }
        return n;
    }

    std::map<QString, Handler> handlers;
    // Setting a suffix to false lets later requests through but does not answer those already
    // waiting; release() in turn leaves the hold on.
    std::map<QString, bool> holding;
    std::vector<Request> requests;
    std::vector<std::pair<std::optional<QString>, std::int64_t>> cursors;
    std::vector<bool> backgroundCalls;
    // Every start() throws this while it is set, and the state stays as it was.
    std::exception_ptr startFailure;
    // When false, start() succeeds without connecting, and the test moves the state itself with
    // setState().
    bool connectOnStart = true;
    int starts = 0;
    int stops = 0;
    int cancels = 0;

private:
    QString name_;
    QString prefix_;
    TransportState state_ = TransportState::disconnected;
    StreamController<TransportState> states_;
    StreamController<DeltaEvent> deltas_;
    std::map<QString, std::deque<std::pair<Request, std::shared_ptr<Completer<TransportResponse>>>>> held_;
};

} // namespace orvento::test
