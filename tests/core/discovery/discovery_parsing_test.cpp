/*
 * Covers the path from a raw DNS-SD announcement to a usable endpoint. The first tests take the
 * helpers one at a time: port numbers, TXT lines, escaped labels, instance names and host names.
 * The last three feed buildEndpoint addresses, instance name, SRV port, SRV target and TXT text,
 * and check which source wins, what replaces a missing value and when no endpoint is given at all.
 */
#include "core/discovery/zrk_discovery.h"

#include <gtest/gtest.h>

using namespace orvento;

namespace {
const QString instance = QStringLiteral("Kasse._orvento._tcp.local");
}

// Accepts decimal, or hex after 0x in either case, with outer spaces or a plus sign, and just the
// range 1 to 65535: "0x50" gives 80. The twenty-digit number must come back empty and not wrap
// round into a valid port.
TEST(DiscoveryParsingTest, ParsePort)
{
    const struct {
        std::optional<QString> text;
        std::optional<int> port;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("20040"), 20040},
        {QStringLiteral("  1 "), 1},
        {QStringLiteral("+80"), 80},
        {QStringLiteral("65535"), 65535},
        {QStringLiteral("0x50"), 80},
        {QStringLiteral("0XfFfF"), 65535},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("65536"), std::nullopt},
        {QStringLiteral("70000"), std::nullopt},
        {QStringLiteral("-80"), std::nullopt},
        {QStringLiteral("99999999999999999999"), std::nullopt},
        {QStringLiteral("80a"), std::nullopt},
        {QStringLiteral("0x"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("8 0"), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DiscoveryParsing::parsePort(c.text), c.port) << c.text.value_or("<none>").toStdString();
    }
}

// Keys are trimmed and lower-cased, and a line splits at its first equals sign, so
// "Display-Name=a=b" keeps "a=b".
TEST(DiscoveryParsingTest, ParseTxt)
{
    const auto txt = DiscoveryParsing::parseTxt(QStringLiteral(
        "mqtt-port=1883\r\n\r\n HTTP-Port = 8080 \n=nokey\nflag\nDisplay-Name=a=b\nhttp-port=9090"));
    EXPECT_EQ(txt.value("mqtt-port"), "1883");
    EXPECT_EQ(txt.value("http-port"), "9090"); // the later line wins
    EXPECT_EQ(txt.value("display-name"), "a=b");
    EXPECT_FALSE(txt.contains("flag"));
    EXPECT_FALSE(txt.contains(""));
    // Of six non-blank lines, "=nokey" and "flag" are dropped and the two http-port spellings
    // share one key, which leaves three.
    EXPECT_EQ(txt.size(), 3);
    EXPECT_TRUE(DiscoveryParsing::parseTxt(std::nullopt).isEmpty());
}

// A backslash with three digits is a decimal character code, so \032 is a space; with two digits,
// as in \03, just the backslash goes. Labels starting with ZRK-API, in either case, may have lost
// their backslashes: there a bare 032 also becomes a space, unless the label already holds a real
// one.
TEST(DiscoveryParsingTest, DecodeDnsLabel)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"Kasse\\032Eins", "Kasse Eins"},
        {"A\\300B", "A300B"},        // above 255: only the backslash goes
        {"x\\.y\\\\z", "x.yz"},       // other backslashes are dropped
        {"ZRK-API032Kueche032Zwei", "ZRK-API Kueche Zwei"},
        {"zrk-api032k", "zrk-api k"},
        {"ZRK-API032 a032", "ZRK-API032 a032"}, // holds a space: unchanged
        {"Tab\\009", "Tab\t"},
        {"\\03", "03"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DiscoveryParsing::decodeDnsLabel(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

// The service suffix is found regardless of case and cut off with everything after it, then the
// rest is decoded. A name without the suffix comes back whole.
TEST(DiscoveryParsingTest, InstanceLabel)
{
    EXPECT_EQ(DiscoveryParsing::instanceLabel(QStringLiteral("Kasse\\032Eins._orvento._tcp.local")), "Kasse Eins");
    EXPECT_EQ(DiscoveryParsing::instanceLabel(QStringLiteral("Bar._ORVENTO._TCP.local.")), "Bar");
    // The service name at the very start is not cut.
    EXPECT_EQ(DiscoveryParsing::instanceLabel(QStringLiteral("._orvento._tcp.local")), "._orvento._tcp.local");
    EXPECT_EQ(DiscoveryParsing::instanceLabel(QStringLiteral("plain")), "plain");
}

// Sources are tried in order: the announced host name, the last usable parentheses in the display
// name, then the SRV target.
TEST(DiscoveryParsingTest, ResolveHostName)
{
    using R = DiscoveryParsing;
    // The name is trimmed, decoded and loses its final dot: \032 becomes a space and the following
    // 1 stays, giving "kasse 1.lan".
    EXPECT_EQ(R::resolveHostName(QStringLiteral(" kasse\\0321.lan. "), "Name (other)", "t.local."),
              QStringLiteral("kasse 1.lan"));
    // A blank announced name counts as missing, so the parentheses are used.
    EXPECT_EQ(R::resolveHostName(QStringLiteral("  "), "Kasse (pos-01)", "t.local."), QStringLiteral("pos-01"));
    EXPECT_EQ(R::resolveHostName(std::nullopt, "Kasse (a) und ( pos-02 )", "t.local."), QStringLiteral("pos-02"));
    // Parentheses at the very start do not count, nor an empty pair.
    EXPECT_EQ(R::resolveHostName(std::nullopt, "(pos) Kasse", "srv.local."), QStringLiteral("srv"));
    EXPECT_EQ(R::resolveHostName(std::nullopt, "Kasse ()", "srv.local"), QStringLiteral("srv"));
    EXPECT_EQ(R::resolveHostName(std::nullopt, "Kasse", ""), std::nullopt);
    // The .local ending is removed only in lower case; here just the final dot goes.
    EXPECT_EQ(R::resolveHostName(std::nullopt, "Kasse", "srv.LOCAL."), QStringLiteral("srv.LOCAL"));
    EXPECT_EQ(R::resolveHostName(std::nullopt, "Kasse", "srv.example."), QStringLiteral("srv.example"));
}

// With each value announced, the TXT entries win over the SRV record: port 1883 is used and not
// 1234, and "pos-1" and not "pos".
TEST(DiscoveryParsingTest, BuildEndpointFromFullAnnouncement)
{
    const auto e = DiscoveryParsing::buildEndpoint(
        {QStringLiteral(""), QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.3")}, instance, 1234,
        QStringLiteral("pos.local."),
        QStringLiteral("mqtt-port=1883\nhttp-port=8080\napi=orvento-v1\ndisplay-name=K\\252che\n"
                       "instance-id=abc\nhost-name=pos-1\ninstallation=C:\\Kasse"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->instanceId(), "abc");
    // Code 252 is ü, so the display name is decoded like a label.
    EXPECT_EQ(e->displayName(), QString::fromUtf8("Küche"));
    EXPECT_EQ(e->hostName(), QStringLiteral("pos-1"));
    // The empty address is skipped, and the first remaining one becomes the host.
    EXPECT_EQ(e->host(), "10.0.0.2");
    EXPECT_EQ(e->hostCandidates(), (QStringList{"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(e->installationPath(), QStringLiteral("C:\\Kasse")); // taken as given, not decoded
    EXPECT_EQ(e->mqttPort(), 1883);
    EXPECT_EQ(e->httpPort(), 8080);
    EXPECT_EQ(e->api(), QStringLiteral("orvento-v1"));
    EXPECT_FALSE(e->isManual());
}

TEST(DiscoveryParsingTest, BuildEndpointFallbacks)
{
    // No mqtt-port: the SRV port; no addresses: the SRV target; label as name and id.
    const auto e = DiscoveryParsing::buildEndpoint({}, QStringLiteral("Bar\\032Eins._orvento._tcp.local"), 20040,
                                                   QStringLiteral("bar.local."), QStringLiteral("http-port=20030"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->instanceId(), "Bar Eins");
    EXPECT_EQ(e->displayName(), "Bar Eins");
    // The address to connect to keeps .local and loses just the final dot, while hostName below
    // drops both.
    EXPECT_EQ(e->host(), "bar.local");
    EXPECT_EQ(e->hostCandidates(), QStringList{"bar.local"});
    EXPECT_EQ(e->hostName(), QStringLiteral("bar"));
    EXPECT_EQ(e->mqttPort(), 20040);
    EXPECT_FALSE(e->api().has_value());

    // An empty api is accepted and kept.
    const auto emptyApi = DiscoveryParsing::buildEndpoint({QStringLiteral("10.0.0.1")}, instance, 1, "t.local.",
                                                          QStringLiteral("http-port=1\napi="));
    ASSERT_TRUE(emptyApi);
    EXPECT_EQ(emptyApi->api(), QString(""));
}

// The http-port is required and has no fallback; the MQTT port may come from TXT or SRV, but one
// of them must be valid. An api value that is present and not empty must match exactly, including
// case. A target of "." has nothing left once its dot is removed, so it cannot stand in for an
// address.
TEST(DiscoveryParsingTest, BuildEndpointRejects)
{
    const QStringList addr{QStringLiteral("10.0.0.1")};
    const struct {
        const char *why;
        QStringList addresses;
        int srvPort;
        QString target;
        std::optional<QString> txt;
    } cases[] = {
        {"no http-port", addr, 20040, "t.local.", QStringLiteral("mqtt-port=1883")},
        {"http-port 0", addr, 20040, "t.local.", QStringLiteral("http-port=0")},
        {"http-port 70000", addr, 20040, "t.local.", QStringLiteral("http-port=70000")},
        {"no mqtt port at all", addr, 0, "t.local.", QStringLiteral("http-port=8080")},
        {"other api", addr, 20040, "t.local.", QStringLiteral("http-port=8080\napi=orvento-v2")},
        {"api case", addr, 20040, "t.local.", QStringLiteral("http-port=8080\napi=Orvento-V1")},
        {"no address, no target", {}, 20040, "", QStringLiteral("http-port=8080")},
        {"only empty addresses, target a dot", {QString()}, 20040, ".", QStringLiteral("http-port=8080")},
        {"no TXT", addr, 20040, "t.local.", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(DiscoveryParsing::buildEndpoint(c.addresses, instance, c.srvPort, c.target, c.txt)) << c.why;
    }
}
