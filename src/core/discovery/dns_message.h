#pragma once

// DNS message reading and writing for multicast DNS (RFC 1035 wire format,
// RFC 6762 class bits). No sockets and no coroutines here: the parser takes
// untrusted bytes and must never read outside them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace orvento::dns {

enum RecordType : std::uint16_t {
    typeA = 1,
    typePtr = 12,
    typeTxt = 16,
    typeAaaa = 28,
    typeSrv = 33,
    typeAny = 255,
};

constexpr std::uint16_t classIn = 1;
// Top bit of the class: "unicast response" in a question, "cache flush" in a
// record (RFC 6762 5.4, 10.2).
constexpr std::uint16_t classTopBit = 0x8000;

// Longest name on the wire, length octets and final zero included.
constexpr int maxNameOctets = 255;
constexpr int maxLabelOctets = 63;

struct Question {
    // Presentation form: labels joined by ".", a "." or "\" inside a label
    // written with a backslash before it, blanks and control octets as \DDD.
    QString name;
    std::uint16_t type = typeA;
    std::uint16_t qclass = classIn;
};

struct Record {
    QString name;
    std::uint16_t type = typeA;
    std::uint16_t rclass = classIn; // top bit removed
    bool cacheFlush = false;
    std::uint32_t ttl = 0;

    // PTR: the instance name; SRV: the target host.
    QString target;
    // SRV.
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    // TXT: each character string as UTF-8 text.
    QStringList texts;
    // A: the address, host byte order.
    std::uint32_t ipv4 = 0;
    // Record data of other types, as received.
    QByteArray raw;

    QString ipv4Text() const;
};

struct Message {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    QList<Question> questions;
    QList<Record> answers;
    QList<Record> authorities;
    QList<Record> additionals;

    bool isResponse() const { return (flags & 0x8000) != 0; }
};

// The message, or none when it is malformed: a header or section shorter than
// its counts say, a name that loops, points forward or outside the message,
// a label longer than 63 octets or a name longer than 255, a record whose data
// overruns the message. A record of a known type whose data does not have its
// form (an A record that is not 4 octets, a PTR whose name does not end inside
// its data) is left out; the rest of the message is kept.
std::optional<Message> parseMessage(const QByteArray &bytes);

// Name in presentation form from labels (each the raw octets of one label).
QString nameFromLabels(const QList<QByteArray> &labels);
// The raw labels of a presentation-form name; none when a label or the whole
// name is too long or an escape is broken. "" and "." give no labels.
std::optional<QList<QByteArray>> labelsFromName(const QString &name);
// Case-insensitive comparison of two presentation-form names (ASCII letters
// only, as DNS compares), ignoring one final ".".
bool sameName(const QString &a, const QString &b);

// Writers. Names are written without compression; a name that cannot be
// written makes the result empty.
QByteArray buildQuery(std::uint16_t id, const QList<Question> &questions);
QByteArray buildResponse(const QList<Record> &answers, const QList<Record> &additionals);
// A whole message as given (header flags included), for tests and tools.
QByteArray buildMessage(const Message &message);

} // namespace orvento::dns
