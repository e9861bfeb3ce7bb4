/*
 * Answers multicast DNS questions from a list of configured services and remembers what was asked.
 * Questions arrive once start() has bound the socket and joined the group; readPending() records
 * each one and passes it to answer(), which compares it with every service and sends a separate
 * response per match. Responses go to the whole group, not to the asker. A timer can send unasked
 * PTR answers through the same socket.
 */
#include "support/mdns_responder.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QVariant>

namespace orvento::test {
namespace {

const QHostAddress group(QStringLiteral("224.0.0.251"));
constexpr quint16 mdnsPort = 5353;

dns::Record record(const QString &name, std::uint16_t type)
{
    dns::Record r;
    r.name = name;
    r.type = type;
    r.ttl = 120;
    return r;
}

} // namespace

MdnsResponder::MdnsResponder(QObject *parent) : QObject(parent)
{
    connect(&socket_, &QUdpSocket::readyRead, this, &MdnsResponder::readPending);
    connect(&flood_, &QTimer::timeout, this, [this]() {
        dns::Record ptr = record(floodType_, dns::typePtr);
        // The counter rises with each tick, so the names run Flut-1, Flut-2 and so on, and a
        // listener can't merge them into one instance.
        ptr.target = QStringLiteral("Flut-%1.").arg(++floodCount_) + floodType_;
        send({ptr}, {});
    });
}

MdnsResponder::~MdnsResponder() = default;

bool MdnsResponder::start(QString *error)
{
    // Sharing the address lets this socket and a client's discovery socket hold the same port on
    // one machine. A failure of either step is reported through the socket's error text.
    if (!socket_.bind(QHostAddress::AnyIPv4, mdnsPort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint) ||
        !socket_.joinMulticastGroup(group)) {
        if (error) {
            *error = socket_.errorString();
        }
        return false;
    }
    // Loopback lets listeners on this same machine receive the responses.
    socket_.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    socket_.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    return true;
}

void MdnsResponder::addService(Service service) { services_.append(std::move(service)); }

void MdnsResponder::floodPtr(const QString &serviceType, int intervalMs)
{
    floodType_ = serviceType;
    flood_.start(intervalMs);
}

int MdnsResponder::questionsSeen(std::uint16_t type) const
{
    int n = 0;
    for (const auto &q : seen_) {
        n += q.type == type ? 1 : 0;
    }
    return n;
}

int MdnsResponder::questionsSeen(std::uint16_t type, const QString &name) const
{
    int n = 0;
    for (const auto &q : seen_) {
        n += (q.type == type && dns::sameName(q.name, name)) ? 1 : 0;
    }
    return n;
}

void MdnsResponder::readPending()
{
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const auto message = dns::parseMessage(datagram.data());
        // With loopback on, the responder's own answers come back here. They are skipped, as is
        // anything that doesn't parse, so seen_ holds questions from queries only.
        if (!message || message->isResponse()) {
            continue;
        }
        for (const auto &q : message->questions) {
            seen_.append(q);
            answer(q);
        }
    }
}

QList<dns::Record> MdnsResponder::addressRecords(const Service &service) const
{
    QList<dns::Record> out;
    for (const auto &a : service.addresses) {
        dns::Record r = record(service.target, dns::typeA);
        r.ipv4 = QHostAddress(a).toIPv4Address();
        out.append(r);
    }
    return out;
}

void MdnsResponder::answer(const dns::Question &q)
{
    for (const auto &s : services_) {
        // SRV and TXT are built before the question type is known, because they serve both as
        // direct answers and as additions to a PTR answer.
        dns::Record srv = record(s.instance, dns::typeSrv);
        srv.port = s.port;
        srv.target = s.target;
        dns::Record txt = record(s.instance, dns::typeTxt);
        txt.texts = s.txt;
        if (q.type == dns::typePtr) {
            for (const auto &type : s.serviceTypes) {
                if (dns::sameName(type, q.name)) {
                    // The record repeats the name as the question spelled it, not as the service
                    // lists it.
                    dns::Record ptr = record(q.name, dns::typePtr);
                    ptr.target = s.instance;
                    QList<dns::Record> extra;
                    // Without these extras a client has to ask for SRV, TXT and A itself.
                    // answerSrv and answerTxt silence only those direct questions; the records
                    // added here are sent regardless.
                    if (s.additionals) {
                        extra << srv << txt << addressRecords(s);
                    }
                    send({ptr}, extra);
                }
            }
        } else if (q.type == dns::typeSrv && s.answerSrv && dns::sameName(q.name, s.instance)) {
            send({srv}, {});
        } else if (q.type == dns::typeTxt && s.answerTxt && dns::sameName(q.name, s.instance)) {
            send({txt}, {});
        } else if (q.type == dns::typeA && dns::sameName(q.name, s.target)) {
            // One response per address, as several interfaces would answer.
            for (const auto &r : addressRecords(s)) {
                send({r}, {});
            }
        }
    }
}

void MdnsResponder::send(const QList<dns::Record> &answers, const QList<dns::Record> &additionals)
{
    const QByteArray bytes = dns::buildResponse(answers, additionals);
    // When no message could be built, nothing is sent, rather than an empty datagram.
    if (!bytes.isEmpty()) {
        socket_.writeDatagram(bytes, group, mdnsPort);
    }
}

} // namespace orvento::test
