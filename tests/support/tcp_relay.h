#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace orvento::test {

// Passes every TCP connection it accepts on its own address on to a peer on
// 127.0.0.1, byte for byte in both directions, and closes each side when the
// other closes. It lets a test server that listens on 127.0.0.1 only be
// reached under one of the private network's loopback addresses (10.77.0.x,
// see network_namespace.h), the address an mDNS answer names. Only for
// addresses on loopback.
class TcpRelay final : public QObject {
    Q_OBJECT
public:
    explicit TcpRelay(QObject *parent = nullptr);
    ~TcpRelay() override;

    // Listens on address:port (port 0: a free one) and relays to
    // 127.0.0.1:targetPort.
    bool listen(const QHostAddress &address, quint16 port, quint16 targetPort);
    quint16 port() const { return server_.serverPort(); }
    // Connections accepted so far.
    int accepted() const { return accepted_; }

private:
    void onNewConnection();

    QTcpServer server_;
    quint16 targetPort_ = 0;
    int accepted_ = 0;
};

} // namespace orvento::test
