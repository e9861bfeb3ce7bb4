#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvento::test {

// Test certificates made once per test process with the openssl command: a
// CA and a server certificate signed by it. The server certificate names
// "localhost" only (no address), so a client that checks the name against
// the address it connected to fails.
struct TestCertificates {
    QString caFile;
    QString certFile;
    QString keyFile;
    // A second CA that signed nothing here: a client trusting only it must
    // refuse the server.
    QString otherCaFile;

    static const TestCertificates &get();
};

// A real mosquitto broker on 127.0.0.1 and a free port, with a generated
// configuration (anonymous access, no persistence). Plain TCP or TLS with the
// test certificates. Stop and start again keep the port, so a client can
// reconnect to the same address.
class MosquittoBroker {
public:
    enum class Mode { plain, tls };

    explicit MosquittoBroker(Mode mode = Mode::plain);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts the broker and waits until it accepts connections. Returns
    // false (with the broker's output in lastOutput()) when it does not.
    bool start();
    void stop();
    bool restart()
    {
        stop();
        return start();
    }
    bool isRunning() const;
    // The broker's own sockets without Nagle's delay (its default: with);
    // takes effect at the next start.
    void setTcpNoDelay(bool on) { tcpNoDelay_ = on; }

    int port() const { return port_; }
    const QString &host() const { return host_; }
    QString lastOutput() const { return output_; }

    static bool available();

private:
    bool startAttempt(int attempt);
    Mode mode_;
    bool tcpNoDelay_ = false;
    QString host_ = QStringLiteral("127.0.0.1");
    int port_ = 0;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString output_;
};

// A free TCP port on 127.0.0.1 (bound and released again).
int freeLoopbackPort();

} // namespace orvento::test
