/*
 * Feeds a client fixed bytes as an IPP reply over HTTP. listen() comes first and port() then tells
 * where to connect; after that the signal handlers gather what each connection sends and write the
 * reply. The handlers run in the Qt event loop of the server's thread, so that loop must turn
 * while a client waits.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <utility>
#include <vector>

namespace orvento::test {

// A server on 127.0.0.1 that answers every request with the given bytes as
// its IPP reply.
class BrokenIppServer {
public:
    explicit BrokenIppServer(QByteArray body) : body_(std::move(body))
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
            // One signal may stand for several waiting connections, so the queue is emptied until
            // it gives null.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                    seen_[socket] += socket->readAll();
                    // A request can arrive in pieces, so its bytes are gathered until the blank
                    // line that ends the HTTP headers. The request body is not waited for; when it
                    // comes later, answered_ prevents a second reply.
                    if (seen_[socket].contains("\r\n\r\n") && !answered_.contains(socket)) {
                        answered_.insert(socket);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                                      QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    }
                });
            }
        });
    }
    // Port 0 lets the system pick a free port, so servers running side by side do not collide.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }

    // IPP replies that no reader may trust: empty, cut short, lengths past
    // the end, garbage, no end tag.
    static std::vector<std::pair<const char *, QByteArray>> brokenReplies()
    {
        // The size is given because the bytes contain zeros, where a plain C string would end.
        const QByteArray header("\x02\x00\x00\x00\x00\x00\x00\x01", 8);
        return {
            {"empty", QByteArray()},
            {"headerOnly", header},
            {"truncatedAttribute", header + QByteArray("\x04\x42\x00\x0cprinter-name\x00\xff", 19)},
            {"lengthPastTheEnd", header + QByteArray("\x04\x42\xff\xffprinter", 12)},
            {"garbage", QByteArray(4096, '\xa5')},
            {"noEndTag", header + QByteArray("\x04\x42\x00\x0cprinter-name\x00\x04" "Bar1", 21)},
        };
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QByteArray body_;
    QTcpServer server_;
    std::map<QTcpSocket *, QByteArray> seen_;
    QSet<QTcpSocket *> answered_;
};

} // namespace orvento::test
