/*
 * Plays an HTTP server on the loopback address for tests. Bytes from a socket gather in a buffer
 * per connection until a whole request is there, which is then parsed, recorded and matched to a
 * queued reply, a handler or a default. The reply is written at once, after a delay, in timed
 * pieces, or not at all. A flag on each connection holds back further requests while a reply is
 * pending or once the connection must not be used again. Everything runs from socket and timer
 * signals, so the thread of the server needs a running event loop.
 */
#include "support/fake_zrk_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace orvento::test {

std::optional<QByteArray> FakeZrkRequest::header(const QByteArray &name) const
{
    // The HTTP parser stores names in lower case, so lowering the name asked for is enough to
    // ignore case.
    auto it = headers.find(name.toLower());
    if (it == headers.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<QString> FakeZrkRequest::parameter(const std::string &name) const
{
    auto it = parameters.find(name);
    if (it == parameters.end()) {
        return std::nullopt;
    }
    return JsonValue::toText(*it);
}

Json FakeZrkRequest::json() const
{
    if (body.isEmpty()) {
        return Json();
    }
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, which
    // becomes null below.
    Json decoded = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    return decoded.is_discarded() ? Json() : decoded;
}

FakeZrkReply FakeZrkReply::json(int status, Json content)
{
    FakeZrkReply reply;
    reply.status = status;
    reply.content = std::move(content);
    return reply;
}

FakeZrkReply FakeZrkReply::text(int status, QByteArray body, QByteArray contentType)
{
    FakeZrkReply reply;
    reply.status = status;
    reply.raw = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

FakeZrkReply FakeZrkReply::empty(int status)
{
    // Sets raw to an empty body. Without it write() would send the default content, "{}".
    FakeZrkReply reply = text(status, QByteArray());
    reply.contentType.clear();
    return reply;
}

FakeZrkReply FakeZrkReply::bytes(QByteArray body, QByteArray contentType)
{
    return text(200, std::move(body), std::move(contentType));
}

FakeZrkReply FakeZrkReply::silence()
{
    FakeZrkReply reply;
    reply.silent = true;
    return reply;
}

// State of one client connection. The server's list owns it and callbacks hold weak pointers. The
// socket pointer turns null by itself when Qt deletes the socket, so check it before use.
struct FakeZrkServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answering = false;
};

FakeZrkServer::FakeZrkServer(int workstationId, QObject *parent)
    : QObject(parent), workstationId_(workstationId), server_(new QTcpServer(this))
{
    snapshot_ = Json{{"StreamId", "stream-1"}, {"Sequence", 0}, {"WorkstationId", workstationId},
                     {"WorkstationName", "Küche"}, {"Bons", Json::array()}};
    commandReply_ = FakeZrkReply::json(200, Json{{"Success", true}, {"Sequence", 1}});
    connect(server_, &QTcpServer::newConnection, this, &FakeZrkServer::onNewConnection);
}

// Sockets go here, while the members still exist. Left to the QObject base, they would be deleted
// after the connection list and the other members are gone, and a late signal could reach them.
// Pump timers are children of their socket and go with it.
FakeZrkServer::~FakeZrkServer()
{
    for (const auto &connection : connections_) {
        if (connection->socket) {
            connection->socket->abort();
            delete connection->socket;
        }
    }
}

// Port 0 lets the system choose a free port; httpPort() and baseUrl() give the real one after this
// has succeeded.
bool FakeZrkServer::listen() { return server_->listen(QHostAddress::LocalHost, 0); }

bool FakeZrkServer::listen(quint16 port) { return server_->listen(QHostAddress::LocalHost, port); }

quint16 FakeZrkServer::httpPort() const { return server_->serverPort(); }

QString FakeZrkServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(httpPort()) + QLatin1Char('/');
}

QString FakeZrkServer::route(const QString &suffix) const
{
    return QStringLiteral("zrk/orvento/") + QString::number(workstationId_) + suffix;
}

void FakeZrkServer::on(const QString &method, const QString &route, FakeZrkHandler handler)
{
    // A second handler for the same method and route replaces the first. The method is stored in
    // upper case, the form the parser gives to requests.
    handlers_[{method.toUpper(), route}] = std::move(handler);
}

void FakeZrkServer::reply(const QString &method, const QString &route, FakeZrkReply reply)
{
    // The handler keeps the reply and returns a copy each time, so it serves any number of
    // requests, unlike a queued reply, which is used once.
    on(method, route, [reply = std::move(reply)](const FakeZrkRequest &) { return reply; });
}

void FakeZrkServer::enqueue(const QString &method, const QString &route, FakeZrkReply reply)
{
    queued_[{method.toUpper(), route}].push_back(std::move(reply));
}

// Also drops handlers installed by helpers such as FakeZrkPrinting. The snapshot, batches, command
// reply and recorded requests stay.
void FakeZrkServer::clearScripts()
{
    handlers_.clear();
    queued_.clear();
}

QString FakeZrkServer::interfaceRoute(const QString &path)
{
    QString route = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    static const QString v1 = QStringLiteral("zrk/v1/orvento/");
    // Just this prefix is rewritten; a path with another start keeps its form, apart from the
    // leading slash.
    if (route.startsWith(v1)) {
        route = QStringLiteral("zrk/orvento/") + route.mid(v1.size());
    }
    return route;
}

FakeZrkReply FakeZrkServer::handle(const FakeZrkRequest &request)
{
    // Recorded before a reply is chosen, so requests that end in 404 or silence count as well.
    requests_.push_back(request);
    const std::pair<QString, QString> key{request.method, request.route};
    // A used-up queue stays in the map as an empty one, hence the second test; the request then
    // falls through to the handler.
    if (auto it = queued_.find(key); it != queued_.end() && !it->second.empty()) {
        FakeZrkReply reply = std::move(it->second.front());
        it->second.pop_front();
        return reply;
    }
    if (auto it = handlers_.find(key); it != handlers_.end()) {
        return it->second(request);
    }
    if (request.method == QLatin1String("GET") && request.route == route()) {
        return FakeZrkReply::json(200, snapshot_);
    }
    if (request.method == QLatin1String("GET") && request.route == route(QStringLiteral("/changes"))) {
        // Each poll takes one batch, oldest first. Two pushed batches give 200, 200 and then 204.
        if (batches_.empty()) {
            return FakeZrkReply::empty(204);
        }
        Json batch = std::move(batches_.front());
        batches_.pop_front();
        return FakeZrkReply::json(200, std::move(batch));
    }
    if (request.method == QLatin1String("POST")) {
        if (request.route == route(QStringLiteral("/commands"))) {
            return commandReply_;
        }
        if (request.route == route(QStringLiteral("/client/heartbeat")) ||
            request.route == route(QStringLiteral("/client/release"))) {
            return FakeZrkReply::json(200, Json::object());
        }
    }
    return FakeZrkReply::json(404, Json{{"Message", "Unbekannte Route: " + request.route.toStdString()}});
}

std::vector<FakeZrkRequest> FakeZrkServer::requestsTo(const QString &method, const QString &route) const
{
    std::vector<FakeZrkRequest> found;
    for (const auto &request : requests_) {
        // The method may be in any case, but the route must be the exact interface form, without
        // the query.
        if (request.method == method.toUpper() && request.route == route) {
            found.push_back(request);
        }
    }
    return found;
}

int FakeZrkServer::countOf(const QString &method, const QString &route) const
{
    return static_cast<int>(requestsTo(method, route).size());
}

int FakeZrkServer::openConnections() const
{
    int open = 0;
    for (const auto &connection : connections_) {
        // The list can still hold entries whose socket is closing or gone, so its size would count
        // too many.
        if (connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState) {
            ++open;
        }
    }
    return open;
}

void FakeZrkServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // Entries of deleted sockets are cleared out here, when the next client connects.
        std::erase_if(connections_, [](const auto &c) { return !c->socket; });
        connections_.push_back(connection);
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak]() {
            if (auto c = weak.lock()) {
                onReadyRead(c);
            }
        });
        // Deleted later and not at once, because the socket is still inside its own signal at this
        // point.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Handles the requests in the buffer one after another. It returns when a request is incomplete
// and resumes on the next data, or when respond() calls it again after a delay.
void FakeZrkServer::onReadyRead(const std::shared_ptr<Connection> &connection)
{
    if (!connection->socket) {
        return;
    }
    // Runs even while a reply is pending, so requests that arrive early wait in the buffer.
    connection->buffer += connection->socket->readAll();
    while (!connection->answering) {
        const auto headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
        FakeZrkRequest request;
        request.wire = QStringLiteral("http");
        // value() gives an empty item where one is missing, so a malformed request line leads to
        // an empty method or path and not to an index out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = QString::fromLatin1(requestLine.value(0)).toUpper();
        const QByteArray target = requestLine.value(1);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // When a header is repeated, the last value stays.
            request.headers[name] = value;
            if (name == "content-length") {
                length = value.toLongLong();
            }
        }
        // The 4 is the blank line after the head. With headerEnd at 100 and a length of 20, 124
        // bytes are needed; with fewer, nothing is removed and the head is parsed again when more
        // data comes.
        if (connection->buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = connection->buffer.mid(headerEnd + 4, length);
        // Removes exactly this request, so the next one starts at the front of the buffer.
        connection->buffer.remove(0, headerEnd + 4 + length);

        QByteArray pathPart = target;
        QByteArray query;
        if (const auto mark = target.indexOf('?'); mark >= 0) {
            pathPart = target.left(mark);
            query = target.mid(mark + 1);
        }
        request.path = QString::fromUtf8(pathPart.startsWith('/') ? pathPart.mid(1) : pathPart);
        request.route = interfaceRoute(request.path);
        // Split before decoding, so an escaped "&" or "=" stays part of its value. An item without
        // "=" gets an empty text, a repeated name keeps its last value, and "+" is not turned into
        // a space.
        for (const QByteArray &item : query.split('&')) {
            if (item.isEmpty()) {
                continue;
            }
            const auto eq = item.indexOf('=');
            const QByteArray k = eq >= 0 ? item.left(eq) : item;
            const QByteArray v = eq >= 0 ? item.mid(eq + 1) : QByteArray();
            request.parameters[QUrl::fromPercentEncoding(k).toStdString()] = QUrl::fromPercentEncoding(v).toStdString();
        }
        respond(connection, request);
    }
}

void FakeZrkServer::respond(const std::shared_ptr<Connection> &connection, const FakeZrkRequest &request)
{
    FakeZrkReply reply = handle(request);
    if (reply.silent) {
        connection->answering = true; // nothing more is read on this connection
        return;
    }
    if (reply.delayMs > 0) {
        connection->answering = true;
        std::weak_ptr<Connection> weak = connection;
        // The socket is the context of the timer, so the callback is dropped if the socket is
        // deleted during the delay.
        QTimer::singleShot(reply.delayMs, connection->socket, [this, weak, reply]() {
            auto c = weak.lock();
            if (!c || !c->socket) {
                return;
            }
            // Cleared before write(), which may set it again for a reply that ends or blocks the
            // connection.
            c->answering = false;
            write(c, reply);
            // Requests that arrived during the delay are already in the buffer and raise no new
            // signal, so they are picked up here.
            onReadyRead(c);
        });
        return;
    }
    write(connection, reply);
}

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // A code not listed still gets a well-formed status line.
        return "Status";
    }
}
} // namespace

// The special forms are tried in a fixed order: close without reply, raw response, pump, then the
// normal reply. The first one set wins and the rest are ignored.
void FakeZrkServer::write(const std::shared_ptr<Connection> &connection, const FakeZrkReply &reply)
{
    QTcpSocket *socket = connection->socket;
    if (!socket) {
        return;
    }
    if (reply.closeWithoutReply) {
        // Keeps requests still in the buffer from being answered on a connection that is closing.
        connection->answering = true;
        socket->disconnectFromHost();
        return;
    }
    if (reply.rawResponse) {
        connection->answering = true;
        socket->write(*reply.rawResponse);
        // Closes after the pending bytes are written, so the response is not cut off.
        socket->disconnectFromHost();
        return;
    }
    if (reply.pump) {
        startPump(connection, reply);
        return;
    }
    QByteArray body;
    if (reply.raw) {
        body = *reply.raw;
    } else {
        const std::string text = reply.content.dump();
        body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    // A limit at or above the body size is no stall. For a body of 100 bytes, 40 sends 40 and
    // stops, while 100 sends the reply as usual.
    const bool stall = reply.stallAfter >= 0 && reply.stallAfter < body.size();
    // Without a declared length, a stalled body has no Content-Length. With 100 declared and 40
    // sent, the client knows that 60 are missing. omitLength wins over a declared length.
    const bool delimitedByClose = reply.omitLength || (stall && !reply.declaredLength);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) {
        head += "Content-Type: " + reply.contentType + "\r\n";
    }
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (delimitedByClose) {
        head += "Connection: close\r\n";
    } else {
        head += "Content-Length: " + QByteArray::number(reply.declaredLength.value_or(body.size())) + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    // These statuses carry no body in HTTP; bytes after the head would be read as the start of the
    // next reply.
    if (reply.status == 204 || reply.status == 304) {
        return;
    }
    const QByteArray sent = stall ? body.left(reply.stallAfter) : body;
    socket->write(sent);
    bodyBytesWritten_ += sent.size();
    if (stall) {
        // The socket stays open without further output, and later requests on it are not parsed.
        connection->answering = true;
        return;
    }
    if (delimitedByClose) {
        connection->answering = true;
        socket->disconnectFromHost();
    }
}

void FakeZrkServer::startPump(const std::shared_ptr<Connection> &connection, const FakeZrkReply &reply)
{
    QTcpSocket *socket = connection->socket;
    connection->answering = true; // the connection serves this body only
    // A declared length goes out as Content-Length, and the pieces then follow without chunk
    // framing.
    const bool chunked = !reply.declaredLength;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) {
        head += "Content-Type: " + reply.contentType + "\r\n";
    }
    for (const auto &[name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + QByteArray::number(*reply.declaredLength) + "\r\n";
    head += "\r\n";
    socket->write(head);

    struct Pump {
        std::function<QByteArray(qint64)> source;
        qint64 offset = 0;
        bool chunked = true;
    };
    // Shared, because the callback has to keep its offset from one tick to the next.
    auto pump = std::make_shared<Pump>(Pump{reply.pump, 0, chunked});
    // A child of the socket, so it ends with the connection at the latest.
    auto *timer = new QTimer(socket);
    timer->setInterval(reply.pumpIntervalMs);
    std::weak_ptr<Connection> weak = connection;
    QObject::connect(timer, &QTimer::timeout, socket, [this, weak, pump, timer]() {
        auto c = weak.lock();
        if (!c || !c->socket || c->socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // Only as much as the client takes: nothing piles up here.
        if (c->socket->bytesToWrite() > 256 * 1024) {
            // Skips this tick and leaves the offset alone, so the same piece is asked for at a
            // later one.
            return;
        }
        // The source gets the number of bytes sent so far: after pieces of 1000 and 500 bytes it
        // is called with 1500.
        const QByteArray piece = pump->source(pump->offset);
        if (piece.isEmpty()) {
            timer->stop();
            if (pump->chunked) {
                // The zero-size chunk marks the end of a chunked body. With a declared length the
                // byte count does that, so nothing is written.
                c->socket->write("0\r\n\r\n");
            }
            return;
        }
        pump->offset += piece.size();
        // Counts body bytes alone, without the chunk sizes and line ends.
        bodyBytesWritten_ += piece.size();
        if (pump->chunked) {
            // Chunk sizes are hexadecimal: a piece of 300 bytes is announced as "12c".
            c->socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        } else {
            c->socket->write(piece);
        }
    });
    // The head is already written; the first piece follows on the first timeout, even with an
    // interval of 0.
    timer->start();
}

} // namespace orvento::test
