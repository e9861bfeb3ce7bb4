/*
 * Relays TCP connections to a port on 127.0.0.1. Each accepted client gets a peer socket of its
 * own, and lambdas joined to the sockets' signals carry the bytes across. Client data that comes
 * before the peer is connected is kept in a buffer the lambdas share.
 */
#include "support/tcp_relay.h"

#include <QPointer>
#include <QTcpSocket>

namespace orvento::test {

TcpRelay::TcpRelay(QObject *parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &TcpRelay::onNewConnection);
}

TcpRelay::~TcpRelay() { server_.close(); }

bool TcpRelay::listen(const QHostAddress &address, quint16 port, quint16 targetPort)
{
    targetPort_ = targetPort;
    return server_.listen(address, port);
}

void TcpRelay::onNewConnection()
{
    // One newConnection signal can stand for several waiting clients, so the queue is emptied
    // here.
    while (QTcpSocket *client = server_.nextPendingConnection()) {
        ++accepted_;
        // Both sockets belong to the relay; each goes once its side closed.
        client->setParent(this);
        auto *peer = new QTcpSocket(this);
        QPointer<QTcpSocket> c(client);
        QPointer<QTcpSocket> p(peer);
        // What the client sends before the peer is connected waits here.
        auto pending = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, this, [c, p, pending]() {
            if (!c) {
                return;
            }
            const QByteArray data = c->readAll();
            if (p && p->state() == QAbstractSocket::ConnectedState) {
                p->write(data);
            } else {
                pending->append(data);
            }
        });
        connect(peer, &QTcpSocket::connected, this, [p, pending]() {
            if (p && !pending->isEmpty()) {
                p->write(*pending);
                pending->clear();
            }
        });
        connect(peer, &QTcpSocket::readyRead, this, [c, p]() {
            if (c && p) {
                c->write(p->readAll());
            }
        });
        // Closing one side makes the other report its end too, so this can run more than once for
        // a pair; the QPointers turn null once a socket is deleted.
        auto closeBoth = [c, p]() {
            for (const QPointer<QTcpSocket> &s : {c, p}) {
                if (s) {
                    s->disconnectFromHost();
                    s->deleteLater();
                }
            }
        };
        connect(client, &QTcpSocket::disconnected, this, closeBoth);
        connect(peer, &QTcpSocket::disconnected, this, closeBoth);
        // A peer that never connects raises no disconnected signal, so a refused target port ends
        // the client through this one.
        connect(peer, &QTcpSocket::errorOccurred, this, closeBoth);
        peer->connectToHost(QHostAddress::LocalHost, targetPort_);
    }
}

} // namespace orvento::test
