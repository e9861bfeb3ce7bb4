#pragma once

#include "support/wait.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace orvento::test {

// A listener on 127.0.0.1 that accepts nobody, with its queue already full:
// the kernel leaves further connection attempts unanswered, so a client's
// connect neither succeeds nor fails.
class UnansweringListener {
public:
    bool listen()
    {
        server_.setListenBacklogSize(1);
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        server_.pauseAccepting();
        for (int i = 0; i < 4; ++i) {
            fillers_.push_back(std::make_unique<QTcpSocket>());
            fillers_.back()->connectToHost(QHostAddress::LocalHost, server_.serverPort());
        }
        spin(50);
        return true;
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
};

} // namespace orvento::test
