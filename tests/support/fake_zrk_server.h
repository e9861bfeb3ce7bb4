#pragma once

#include "data/models/json_reader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace orvento::test {

// One request as the fake server received it. The fields do not depend on
// the wire it came over: `route` is always the interface form
// ("zrk/orvento/7/changes"; "zrk/v1/orvento/" is mapped back to
// "zrk/orvento/"), without a leading "/" and with percent-escapes as sent.
struct FakeZrkRequest {
    QString wire;        // "http"
    QString method;      // upper case
    QString path;        // the path as sent on the wire, without the leading "/"
    QString route;       // interface form, used to find the handler
    Json parameters = Json::object(); // query parameters (texts on HTTP)
    std::map<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // The header's value, none when absent (name in any case).
    std::optional<QByteArray> header(const QByteArray &name) const;
    // A parameter as text, none when absent.
    std::optional<QString> parameter(const std::string &name) const;
    // The body decoded as JSON (null when empty or not JSON).
    Json json() const;
};

// The scripted answer to one request.
struct FakeZrkReply {
    int status = 200;
    // Sent as compact JSON unless `raw` is set.
    Json content = Json::object();
    std::optional<QByteArray> raw;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    // Real milliseconds before the answer goes out.
    int delayMs = 0;
    // Never answer; the connection stays open until the server goes.
    bool silent = false;
    // Close the connection without writing anything.
    bool closeWithoutReply = false;
    // HTTP side: bytes written instead of a well-formed reply.
    std::optional<QByteArray> rawResponse;
    // HTTP side: no Content-Length; the body ends when the connection closes.
    bool omitLength = false;
    // HTTP side: write only this many body bytes, then stall (implies
    // omitLength unless a length is declared).
    qint64 stallAfter = -1;
    // HTTP side: a Content-Length to declare in place of the real one.
    std::optional<qint64> declaredLength;
    // HTTP side: the body is written piece by piece from pump(offset) until
    // it gives an empty piece, one piece every pumpIntervalMs real
    // milliseconds (0: as fast as the client takes them). Chunked unless a
    // length is declared. For bodies that trickle, never end, or are too
    // large to hold.
    std::function<QByteArray(qint64 offset)> pump;
    int pumpIntervalMs = 0;

    static FakeZrkReply json(int status, Json content);
    static FakeZrkReply text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static FakeZrkReply empty(int status);
    static FakeZrkReply bytes(QByteArray body, QByteArray contentType = "application/octet-stream");
    static FakeZrkReply silence();
};

using FakeZrkHandler = std::function<FakeZrkReply(const FakeZrkRequest &)>;

// The point-of-sale server's Zrk interface, faked for tests. Its core keeps
// the scripted handlers, the default board and the record of every request;
// a wire side (HTTP here) turns what it receives into a FakeZrkRequest,
// calls handle() and writes the FakeZrkReply back. Listens on 127.0.0.1 only,
// on a free port.
//
// Defaults for workstation ws: GET "zrk/orvento/ws" gives snapshot(), GET
// ".../changes" the next batch of pushBatch() or 204, POST ".../commands"
// commandReply(), POST ".../client/heartbeat" and ".../client/release" an
// empty object; everything else 404 with a "Message".
class FakeZrkServer : public QObject {
    Q_OBJECT
public:
    explicit FakeZrkServer(int workstationId = 7, QObject *parent = nullptr);
    ~FakeZrkServer() override;

    // Starts the HTTP side on 127.0.0.1 and a free port.
    bool listen();
    // Starts the HTTP side on 127.0.0.1 and the given port (a server that
    // comes back where an earlier one was).
    bool listen(quint16 port);
    quint16 httpPort() const;
    // "http://127.0.0.1:" + port + "/"
    QString baseUrl() const;
    int workstationId() const { return workstationId_; }
    // "zrk/orvento/" + ws
    QString route(const QString &suffix = QString()) const;

    // Scripting. Handlers and replies are found by method and route
    // (interface form, exact). Queued replies go first, in order; then the
    // handler; then the defaults.
    void on(const QString &method, const QString &route, FakeZrkHandler handler);
    void reply(const QString &method, const QString &route, FakeZrkReply reply);
    void enqueue(const QString &method, const QString &route, FakeZrkReply reply);
    void clearScripts();

    void setSnapshot(Json snapshot) { snapshot_ = std::move(snapshot); }
    const Json &snapshot() const { return snapshot_; }
    // A batch for the next change poll.
    void pushBatch(Json batch) { batches_.push_back(std::move(batch)); }
    void setCommandReply(FakeZrkReply reply) { commandReply_ = std::move(reply); }

    // The wire-independent core: records the request and gives its reply.
    FakeZrkReply handle(const FakeZrkRequest &request);

    const std::vector<FakeZrkRequest> &requests() const { return requests_; }
    std::vector<FakeZrkRequest> requestsTo(const QString &method, const QString &route) const;
    int countOf(const QString &method, const QString &route) const;
    void clearRequests() { requests_.clear(); }
    // HTTP connections currently open.
    int openConnections() const;
    // Body bytes written to clients so far (HTTP side).
    qint64 bodyBytesWritten() const { return bodyBytesWritten_; }

    // Maps "zrk/v1/orvento/" back to "zrk/orvento/" and drops a leading "/".
    static QString interfaceRoute(const QString &path);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(const std::shared_ptr<Connection> &connection);
    void respond(const std::shared_ptr<Connection> &connection, const FakeZrkRequest &request);
    void write(const std::shared_ptr<Connection> &connection, const FakeZrkReply &reply);
    void startPump(const std::shared_ptr<Connection> &connection, const FakeZrkReply &reply);

    int workstationId_;
    QTcpServer *server_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::map<std::pair<QString, QString>, FakeZrkHandler> handlers_;
    std::map<std::pair<QString, QString>, std::deque<FakeZrkReply>> queued_;
    std::vector<FakeZrkRequest> requests_;
    Json snapshot_;
    std::deque<Json> batches_;
    FakeZrkReply commandReply_;
    qint64 bodyBytesWritten_ = 0;
};

} // namespace orvento::test
