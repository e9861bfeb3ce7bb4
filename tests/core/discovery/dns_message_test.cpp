/*
 * Checks the DNS message code in both directions: messages from buildResponse and buildQuery must
 * read back through parseMessage, and hand-built octets show what the parser accepts. The helpers
 * join header, labels and raw record fields, so a test can damage a chosen spot. A broken message
 * structure makes the whole parse fail, whereas unusable data inside a record costs just that
 * record. The last test covers the escaped text form of names.
 */
#include "core/discovery/dns_message.h"

#include <gtest/gtest.h>

using namespace orvento;
using namespace orvento::dns;

namespace {

// Writes twelve octets, high byte first, so the first question or record starts at offset 12,
// which the pointer tests count on. The default flags 0x8400 mark an authoritative response.
// Counts are not checked, so a test can claim more than it appends.
QByteArray header(int qd, int an, int ns, int ar, std::uint16_t flags = 0x8400)
{
    QByteArray h;
    auto u16 = [&h](int v) {
        h.append(char((v >> 8) & 0xFF));
        h.append(char(v & 0xFF));
    };
    u16(0);
    u16(flags);
    u16(qd);
    u16(an);
    u16(ns);
    u16(ar);
    return h;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        out.append(char(v));
    }
    return out;
}

// Puts the length octet in front but adds no closing zero; the caller ends the name with
// bytes({0}) or a pointer.
QByteArray label(const QByteArray &text) { return char(text.size()) + text; }

} // namespace

TEST(DnsMessageTest, RecordsRoundTrip)
{
    Record ptr;
    ptr.name = QStringLiteral("_orvento._tcp.local");
    ptr.type = typePtr;
    ptr.ttl = 4500;
    // \032 is a space in decimal and \. a dot inside a label, so the first label reads "Kasse
    // Eins.x".
    ptr.target = QStringLiteral("Kasse\\032Eins\\.x._orvento._tcp.local");
    Record srv;
    srv.name = ptr.target;
    srv.type = typeSrv;
    srv.cacheFlush = true;
    srv.port = 20040;
    srv.priority = 1;
    srv.weight = 2;
    srv.target = QStringLiteral("kasse.local");
    Record txt;
    txt.name = ptr.target;
    txt.type = typeTxt;
    txt.texts = {QStringLiteral("http-port=20030"), QString::fromUtf8("display-name=Küche")};
    Record a;
    a.name = QStringLiteral("kasse.local");
    a.type = typeA;
    a.ipv4 = 0x0A4D0001;

    const auto parsed = parseMessage(buildResponse({ptr, srv}, {txt, a}));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isResponse());
    ASSERT_EQ(parsed->answers.size(), 2);
    ASSERT_EQ(parsed->additionals.size(), 2);
    EXPECT_EQ(parsed->answers[0].target, ptr.target);
    EXPECT_EQ(parsed->answers[0].ttl, 4500u);
    EXPECT_EQ(parsed->answers[1].port, 20040);
    EXPECT_EQ(parsed->answers[1].priority, 1);
    EXPECT_EQ(parsed->answers[1].weight, 2);
    EXPECT_TRUE(parsed->answers[1].cacheFlush);
    // On the wire the cache-flush flag is the top bit of the class field, so the parser has to
    // take it off before the class can equal classIn.
    EXPECT_EQ(parsed->answers[1].rclass, classIn);
    EXPECT_EQ(parsed->answers[1].target, "kasse.local");
    EXPECT_EQ(parsed->additionals[0].texts, txt.texts);
    EXPECT_EQ(parsed->additionals[1].ipv4Text(), "10.77.0.1");

    const auto query = parseMessage(buildQuery(7, {Question{QStringLiteral("_orvento._tcp"), typePtr, classIn}}));
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->isResponse());
    EXPECT_EQ(query->id, 7);
    ASSERT_EQ(query->questions.size(), 1);
    EXPECT_EQ(query->questions[0].name, "_orvento._tcp");
    EXPECT_EQ(query->questions[0].type, typePtr);
}

TEST(DnsMessageTest, FollowsBackwardCompressionPointers)
{
    // Answer 1: "local" PTR -> "a" + pointer to "local" at offset 12.
    QByteArray m = header(0, 1, 0, 0);
    m += label("local") + bytes({0});                     // offset 12..18
    m += bytes({0, 12, 0, 1, 0, 0, 0, 10, 0, 4});         // type PTR, class IN, ttl 10, rdlength 4
    // The data length of 4 is two octets for "a" and two for the pointer, whose low 14 bits give
    // offset 12.
    m += label("a") + bytes({0xC0, 12});                  // "a.local"
    const auto parsed = parseMessage(m);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->answers.size(), 1);
    EXPECT_EQ(parsed->answers[0].name, "local");
    EXPECT_EQ(parsed->answers[0].target, "a.local");
}

TEST(DnsMessageTest, MalformedMessagesAreDropped)
{
    QByteArray longName;
    for (int i = 0; i < 5; ++i) {
        longName += label(QByteArray(60, 'x')); // 5 * 61 = 305 octets
    }
    longName += bytes({0});

    // In "pointer loop" the pointer sits at offset 14, behind the label, and names 14 again. The
    // forward pointer names offset 20, a readable zero octet, so only its direction is wrong. 0xC3
    // 0xFF points to offset 1023, and 0x40 has the top bits 01, neither length nor pointer.
    const struct {
        const char *why;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"short header", header(0, 0, 0, 0).left(11)},
        {"pointer to itself", header(1, 0, 0, 0) + bytes({0xC0, 12, 0, 1, 0, 1})},
        {"pointer loop", header(1, 0, 0, 0) + label("a") + bytes({0xC0, 14}) + bytes({0, 1, 0, 1})},
        {"forward pointer", header(1, 0, 0, 0) + bytes({0xC0, 20, 0, 1, 0, 1}) + label("a") + bytes({0})},
        {"pointer outside", header(1, 0, 0, 0) + bytes({0xC3, 0xFF, 0, 1, 0, 1})},
        {"name over 255 octets", header(1, 0, 0, 0) + longName + bytes({0, 1, 0, 1})},
        {"label runs past the end", header(1, 0, 0, 0) + bytes({10, 'a', 'b'})},
        {"reserved label type", header(1, 0, 0, 0) + bytes({0x40, 0, 0, 1, 0, 1})},
        {"question count overruns", header(3, 0, 0, 0) + label("a") + bytes({0, 0, 1, 0, 1})},
        {"answer count overruns", header(0, 2, 0, 0) + label("a") + bytes({0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4})},
        {"record data past the end", header(0, 1, 0, 0) + label("a") + bytes({0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1, 2})},
        {"record header cut", header(0, 1, 0, 0) + label("a") + bytes({0, 0, 1, 0})},
        {"additional count overruns", header(0, 0, 0, 65535)},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(parseMessage(c.data)) << c.why;
    }
}

TEST(DnsMessageTest, BadRecordDataDropsOnlyThatRecord)
{
    // The bad records state data lengths that lie within the message, so the parser can still step
    // to the next record. The TXT string, for example, asks for 5 octets where 2 are left, yet its
    // record ends after 3.
    QByteArray m = header(0, 4, 0, 0);
    // A with 3 octets of data.
    m += label("a") + bytes({0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 3, 1, 2, 3});
    // PTR whose name runs past its data length.
    m += label("b") + bytes({0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 2, 'z'});
    // TXT whose string length overruns the record.
    m += label("c") + bytes({0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 3, 5, 'a', 'b'});
    // A good A record.
    m += label("d") + bytes({0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 4, 10, 0, 0, 9});
    const auto parsed = parseMessage(m);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->answers.size(), 1);
    EXPECT_EQ(parsed->answers[0].name, "d");
    EXPECT_EQ(parsed->answers[0].ipv4Text(), "10.0.0.9");
}

TEST(DnsMessageTest, NamesInPresentationForm)
{
    const QList<QByteArray> labels{QByteArray("Kasse Eins.\\"), QByteArray("_orvento"), QByteArray("local")};
    const QString name = nameFromLabels(labels);
    EXPECT_EQ(name, "Kasse\\032Eins\\.\\\\._orvento.local");
    EXPECT_EQ(labelsFromName(name), labels);
    EXPECT_EQ(labelsFromName(QStringLiteral("a.b.")), (QList<QByteArray>{"a", "b"}));
    // The root name has no labels: a valid empty list, unlike the failure that "a..b" gives.
    EXPECT_EQ(labelsFromName(QStringLiteral(".")), QList<QByteArray>{});

    EXPECT_FALSE(labelsFromName(QStringLiteral("a..b")));
    EXPECT_FALSE(labelsFromName(QStringLiteral("a\\")));
    // An escape by number needs three digits and a value that fits an octet, so \25 and \256 both
    // fail.
    EXPECT_FALSE(labelsFromName(QStringLiteral("a\\25")));
    EXPECT_FALSE(labelsFromName(QStringLiteral("a\\256")));
    EXPECT_FALSE(labelsFromName(QString(64, QLatin1Char('x'))));
    EXPECT_TRUE(labelsFromName(QString(63, QLatin1Char('x'))));
    QString tooLong;
    for (int i = 0; i < 5; ++i) {
        tooLong += QString(60, QLatin1Char('y')) + QLatin1Char('.');
    }
    // Five labels of 60 need 5 * 61 + 1 = 306 octets, over the limit of 255. buildQuery then
    // returns an empty array, not a cut message.
    EXPECT_FALSE(labelsFromName(tooLong));
    EXPECT_TRUE(buildQuery(1, {Question{tooLong, typeA, classIn}}).isEmpty());

    EXPECT_TRUE(sameName(QStringLiteral("Kasse.LOCAL."), QStringLiteral("kasse.local")));
    EXPECT_FALSE(sameName(QStringLiteral("kasse.local"), QStringLiteral("kasse.loca")));
    // This final dot is escaped and belongs to the label, so it must not be dropped like the one
    // in "Kasse.LOCAL.".
    EXPECT_FALSE(sameName(QStringLiteral("a\\."), QStringLiteral("a")));
}
