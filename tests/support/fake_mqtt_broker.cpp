/*
 * Plays the broker's side of MQTT over real sockets, so a client under test can be given scripted
 * answers. FakeBrokerServer turns each incoming descriptor into a plain or TLS socket, and the
 * broker's constructor pairs that socket with a Client record. Incoming bytes gather in the
 * client's buffer; onReadable cuts whole packets out of it and handlePacket answers them according
 * to the public settings. A Client lives until its socket reports disconnected or closeAll() drops
 * it, so code that may close a socket must expect the record to be freed.
 */
#include "support/fake_mqtt_broker.h"

#include "support/mosquitto_broker.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

namespace orvento::test {

namespace mqttwire {

// Writes seven bits per byte, lowest group first, with the top bit meaning that more follow. 321
// gives 321 % 128 = 65, sent as 0xC1, then 2, sent as 0x02. The do-while makes a length of 0 still
// produce its one byte.
QByteArray encodeLength(int length)
{
    QByteArray out;
    do {
        quint8 byte = length % 128;
        length /= 128;
        if (length > 0) {
            byte |= 0x80;
        }
        out.append(static_cast<char>(byte));
    } while (length > 0);
    return out;
}

// Puts a two-byte length, high byte first, before the text: "ZRK" becomes 00 03 5A 52 4B. The
// length counts bytes, not characters, and must fit in 16 bits.
QByteArray string(const QByteArray &utf8)
{
    QByteArray out;
    out.append(static_cast<char>((utf8.size() >> 8) & 0xff));
    out.append(static_cast<char>(utf8.size() & 0xff));
    out.append(utf8);
    return out;
}

// The encoded length covers the body only, not the header byte or the length bytes themselves.
QByteArray packet(quint8 header, const QByteArray &body)
{
    return QByteArray(1, static_cast<char>(header)) + encodeLength(static_cast<int>(body.size())) + body;
}

} // namespace mqttwire

namespace {

// Reads a length-prefixed field at pos; false when the body is too short.
bool readField(const QByteArray &body, int &pos, QByteArray &out)
{
    if (pos + 2 > body.size()) {
        return false;
    }
    const int len = (static_cast<quint8>(body[pos]) << 8) | static_cast<quint8>(body[pos + 1]);
    pos += 2;
    // On this failure pos already stands behind the two length bytes, while out keeps what it held
    // before.
    if (pos + len > body.size()) {
        return false;
    }
    out = body.mid(pos, len);
    pos += len;
    return true;
}

} // namespace

void FakeBrokerServer::incomingConnection(qintptr descriptor)
{
    // Without a certificate path the base class makes an ordinary QTcpSocket.
    if (certFile.isEmpty()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QFile cert(certFile);
    QFile key(keyFile);
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    socket->setLocalCertificate(QSslCertificate(cert.readAll()));
    // The key is read as an elliptic-curve key, so the test key file has to be of that kind.
    socket->setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // An override that makes its own socket must queue it here, or nextPendingConnection() would
    // never return it.
    addPendingConnection(socket);
    socket->startServerEncryption();
}

void FakeMqttBroker::useTls()
{
    // Only the paths are stored; the files are read anew for each incoming connection.
    const auto &certs = TestCertificates::get();
    server_.certFile = certs.certFile;
    server_.keyFile = certs.keyFile;
}

FakeMqttBroker::FakeMqttBroker()
{
    connect(&server_, &QTcpServer::newConnection, this, [this]() {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // drained.
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            auto client = std::make_unique<Client>();
            client->socket = socket;
            // The raw pointer stays valid while clients_ grows, because the vector moves the
            // unique_ptrs and not the Client objects.
            Client *raw = client.get();
            clients_.push_back(std::move(client));
            connect(socket, &QTcpSocket::readyRead, this, [this, raw]() { onReadable(raw); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() { remove(socket); });
        }
    });
}

FakeMqttBroker::~FakeMqttBroker()
{
    // abort() can emit disconnected at once, and remove() would then erase from clients_ in the
    // middle of this loop. Cutting the connections to this object first prevents that.
    for (auto &c : clients_) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    clients_.clear();
}

bool FakeMqttBroker::listen(int port) { return server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port)); }

void FakeMqttBroker::remove(QTcpSocket *socket)
{
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if ((*it)->socket == socket) {
            // This runs inside a signal of the same socket, so the socket may only be deleted
            // later, from the event loop.
            socket->deleteLater();
            clients_.erase(it);
            return;
        }
    }
}

void FakeMqttBroker::closeAll()
{
    // The list is emptied before the first socket is aborted, so openConnections() is 0 at once.
    auto clients = std::move(clients_);
    clients_.clear();
    for (auto &c : clients) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
}

void FakeMqttBroker::publish(const QString &topic, const QByteArray &payload)
{
    // Header 0x30 is a PUBLISH with QoS 0, which has no packet id: the payload follows the topic
    // directly.
    const QByteArray packet = mqttwire::packet(0x30, mqttwire::string(topic.toUtf8()) + payload);
    for (auto &c : clients_) {
        // A client that subscribed to the topic twice still gets one copy.
        if (c->connected && std::find(c->topics.begin(), c->topics.end(), topic) != c->topics.end()) {
            c->socket->write(packet);
        }
    }
}

void FakeMqttBroker::onReadable(Client *client)
{
    QTcpSocket *socket = client->socket;
    // TCP keeps no packet borders: a read may bring half a packet or several, so the rest stays in
    // the buffer for the next call.
    client->buffer += socket->readAll();
    while (true) {
        const QByteArray &b = client->buffer;
        if (b.size() < 2) {
            return;
        }
        int length = 0;
        int multiplier = 1;
        int pos = 1;
        bool complete = false;
        // The length field takes at most four bytes, at positions 1 to 4. C1 02 gives 65 + 2 * 128
        // = 321.
        while (pos < b.size() && pos <= 4) {
            const quint8 byte = static_cast<quint8>(b[pos++]);
            length += (byte & 0x7f) * multiplier;
            multiplier *= 128;
            if (!(byte & 0x80)) {
                complete = true;
                break;
            }
        }
        if (!complete || b.size() < pos + length) {
            return;
        }
        const quint8 header = static_cast<quint8>(b[0]);
        const QByteArray body = b.mid(pos, length);
        // b refers to this buffer, so header and body must be copied out before the bytes are
        // removed.
        client->buffer.remove(0, pos + length);
        handlePacket(client, header, body);
        // The client may be gone now.
        bool stillThere = false;
        // disconnectFromHost() in handlePacket can lead to remove() at once, which frees the
        // Client. Only addresses are compared here, so a freed record is not read.
        for (auto &c : clients_) {
            stillThere = stillThere || c.get() == client;
        }
        if (!stillThere) {
            return;
        }
    }
}

void FakeMqttBroker::handlePacket(Client *client, quint8 header, const QByteArray &body)
{
    QTcpSocket *socket = client->socket;
    const int type = header >> 4;
    switch (type) {
    case 1: { // CONNECT
        Connect c;
        int pos = 0;
        QByteArray field;
        readField(body, pos, field);
        c.protocolName = QString::fromUtf8(field);
        if (pos + 4 > body.size()) {
            return;
        }
        c.protocolLevel = static_cast<quint8>(body[pos]);
        const quint8 flags = static_cast<quint8>(body[pos + 1]);
        c.keepAlive = (static_cast<quint8>(body[pos + 2]) << 8) | static_cast<quint8>(body[pos + 3]);
        pos += 4;
        // Flags of 0xC2, for example, mean user name, password and clean session, without a will.
        c.cleanSession = flags & 0x02;
        c.willFlag = flags & 0x04;
        readField(body, pos, field);
        c.clientId = QString::fromUtf8(field);
        // The will's topic and message are read only to move pos on to the user name; their values
        // are dropped.
        if (c.willFlag) {
            readField(body, pos, field);
            readField(body, pos, field);
        }
        if (flags & 0x80) {
            readField(body, pos, field);
            c.username = QString::fromUtf8(field);
        }
        if (flags & 0x40) {
            readField(body, pos, field);
            c.password = field;
        }
        // Recorded before the answer is chosen, so a test also sees a CONNECT that is refused or
        // left unanswered.
        connects_.push_back(c);
        if (closeOnConnect) {
            socket->disconnectFromHost();
            return;
        }
        if (!connackCode) {
            return;
        }
        QByteArray ack;
        // The first CONNACK byte says that no earlier session is present; the return code follows.
        ack.append('\0');
        ack.append(static_cast<char>(*connackCode));
        socket->write(mqttwire::packet(0x20, ack));
        if (*connackCode == 0) {
            client->connected = true;
        } else {
            socket->disconnectFromHost();
        }
        return;
    }
    case 3: { // PUBLISH
        // The QoS sits in bits 1 and 2 of the header: 0x32 gives 1.
        const int qos = (header >> 1) & 0x03;
        int pos = 0;
        QByteArray topic;
        if (!readField(body, pos, topic)) {
            return;
        }
        QByteArray id;
        if (qos > 0) {
            id = body.mid(pos, 2);
            pos += 2;
        }
        published_.push_back({QString::fromUtf8(topic), body.mid(pos), qos});
        if (qos == 1) {
            socket->write(mqttwire::packet(0x40, id));
        }
        // The sender gets its own message back when it is subscribed to the topic, and receivers
        // get it with QoS 0 whatever QoS it came with.
        publish(QString::fromUtf8(topic), body.mid(pos));
        return;
    }
    case 8: { // SUBSCRIBE
        // An unanswered SUBSCRIBE leaves no trace in subscriptions() either.
        if (!answerSubscribe) {
            return;
        }
        const QByteArray id = body.left(2);
        int pos = 2;
        QByteArray codes;
        QByteArray topic;
        while (pos < body.size() && readField(body, pos, topic)) {
            const int requested = pos < body.size() ? static_cast<quint8>(body[pos]) : 0;
            ++pos;
            const QString t = QString::fromUtf8(topic);
            subscriptionLog_.push_back(t);
            auto it = subackCodes.find(t);
            const int code = it == subackCodes.end() ? requested : it->second;
            // 0x80 is the refusal code: such a topic is logged but gets no messages.
            if (code != 0x80) {
                client->topics.push_back(t);
            }
            codes.append(static_cast<char>(code));
        }
        // The packet id comes back first, then one code per topic in the order of the request.
        socket->write(mqttwire::packet(0x90, id + codes));
        return;
    }
    case 10: // UNSUBSCRIBE
        socket->write(mqttwire::packet(0xB0, body.left(2)));
        return;
    case 12: // PINGREQ
        if (answerPings) {
            socket->write(mqttwire::packet(0xD0, {}));
        }
        return;
    case 14: // DISCONNECT
        socket->disconnectFromHost();
        return;
    default:
        return;
    }
}

} // namespace orvento::test
