// Discovery against responders on a private network: every case runs again
// in a network namespace of its own (see support/network_namespace.h).

#include "core/diagnostics/client_log.h"
#include "core/discovery/zrk_discovery.h"
#include "support/manual_scheduler.h"
#include "support/mdns_responder.h"
#include "support/network_namespace.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace orvento;
using namespace std::chrono_literals;
using orvento::test::MdnsResponder;

namespace {

// Shorter waits than the product's so a case takes about a second; the
// order and kind of the waits stay the same.
MulticastDnsDiscovery::Options quickOptions()
{
    MulticastDnsDiscovery::Options o;
    o.ptrIdle = 600ms;
    o.srvWait = 400ms;
    o.txtWait = 400ms;
    o.addressIdle = 300ms;
    o.probeTime = 300ms;
    return o;
}

using Found = std::shared_ptr<std::optional<std::vector<ZrkServerEndpoint>>>;

// Starts a search; the result is filled in when it ends.
Found startDiscovery(MulticastDnsDiscovery &discovery)
{
    auto result = std::make_shared<std::optional<std::vector<ZrkServerEndpoint>>>();
    spawn([](MulticastDnsDiscovery *d, Found out) -> Task<void> { *out = co_await d->discover(); }(&discovery, result),
          QStringLiteral("discovery test"));
    return result;
}

std::optional<std::vector<ZrkServerEndpoint>> runDiscovery(MulticastDnsDiscovery &discovery, int limitMs = 20000)
{
    const Found result = startDiscovery(discovery);
    test::waitUntil([&]() { return result->has_value(); }, limitMs);
    return *result;
}

MdnsResponder::Service service(const QString &label, const QString &target, QStringList addresses,
                               QStringList txt)
{
    MdnsResponder::Service s;
    s.instance = label + QStringLiteral("._orvento._tcp.local");
    s.target = target;
    s.addresses = std::move(addresses);
    s.txt = std::move(txt);
    return s;
}

bool logContains(const QString &text)
{
    for (const auto &e : ClientLog::instance().entries()) {
        if (e.message.contains(text)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(MulticastDnsDiscoveryTest, FindsMergesProbesAndSorts)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ClientLog::instance().clear();

    // 10.77.0.2 answers on the MQTT port, 10.77.0.1 does not.
    QTcpServer mqtt;
    ASSERT_TRUE(mqtt.listen(QHostAddress(QStringLiteral("10.77.0.2")), 21883));

    MdnsResponder responder;
    ASSERT_TRUE(responder.start());
    // Announced under both service names with the same target: resolved once.
    auto bar = service(QStringLiteral("bar\\032eins"), QStringLiteral("bar.local"),
                       {QStringLiteral("10.77.0.1"), QStringLiteral("127.0.0.1"), QStringLiteral("10.77.0.2")},
                       {QStringLiteral("mqtt-port=21883"), QStringLiteral("http-port=21880"),
                        QStringLiteral("instance-id=bar")});
    bar.serviceTypes = {QStringLiteral("_orvento._tcp"), QStringLiteral("_orvento._tcp.local")};
    responder.addService(bar);
    // A second announcement of the same server under another name, with one
    // address more; its records come in the additional section.
    auto barAgain = service(QStringLiteral("bar-zwei"), QStringLiteral("bar2.local"),
                            {QStringLiteral("10.77.0.3"), QStringLiteral("10.77.0.1")},
                            {QStringLiteral("mqtt-port=21883"), QStringLiteral("http-port=21880"),
                             QStringLiteral("instance-id=bar")});
    barAgain.additionals = true;
    responder.addService(barAgain);
    // Sorted by name ignoring case: "Alpha" before "bar eins", "Zulu" last.
    responder.addService(service(QStringLiteral("Zulu"), QStringLiteral("zulu.local"), {QStringLiteral("10.77.0.3")},
                                 {QStringLiteral("http-port=1"), QStringLiteral("display-name=Zulu")}));
    responder.addService(service(QStringLiteral("alpha"), QStringLiteral("alpha.local"),
                                 {QStringLiteral("10.77.0.3")},
                                 {QStringLiteral("http-port=1"), QStringLiteral("display-name=Alpha (pos-a)")}));
    // Left out: another api, no http port, no SRV answer.
    responder.addService(service(QStringLiteral("fremd"), QStringLiteral("f.local"), {QStringLiteral("10.77.0.3")},
                                 {QStringLiteral("http-port=1"), QStringLiteral("api=other")}));
    responder.addService(service(QStringLiteral("ohne-http"), QStringLiteral("o.local"),
                                 {QStringLiteral("10.77.0.3")}, {QStringLiteral("mqtt-port=5")}));
    auto mute = service(QStringLiteral("stumm"), QStringLiteral("s.local"), {QStringLiteral("10.77.0.3")},
                        {QStringLiteral("http-port=1")});
    mute.answerSrv = false;
    responder.addService(mute);

    MulticastDnsDiscovery discovery(quickOptions(), Scheduler::system());
    const auto found = runDiscovery(discovery);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);

    const auto &alpha = (*found)[0];
    EXPECT_EQ(alpha.displayName(), "Alpha (pos-a)");
    EXPECT_EQ(alpha.hostName(), QStringLiteral("pos-a"));
    EXPECT_EQ(alpha.mqttPort(), 20040); // the SRV port stands in
    EXPECT_EQ(alpha.host(), "10.77.0.3"); // nobody answers: the first address stays

    const auto &barFound = (*found)[1];
    EXPECT_EQ(barFound.instanceId(), "bar");
    EXPECT_EQ(barFound.displayName(), "bar eins");
    EXPECT_EQ(barFound.hostName(), QStringLiteral("bar"));
    EXPECT_EQ(barFound.mqttPort(), 21883);
    EXPECT_EQ(barFound.httpPort(), 21880);
    // Loopback skipped; the second announcement's new address appended.
    EXPECT_EQ(barFound.hostCandidates(), (QStringList{"10.77.0.1", "10.77.0.2", "10.77.0.3"}));
    EXPECT_EQ(barFound.host(), "10.77.0.2"); // the one that accepts

    EXPECT_EQ((*found)[2].displayName(), "Zulu");

    // The SRV question of the instance announced twice was asked once.
    EXPECT_EQ(responder.questionsSeen(dns::typeSrv, QStringLiteral("bar\\032eins._orvento._tcp.local")), 1);
    EXPECT_EQ(responder.questionsSeen(dns::typePtr, QStringLiteral("_orvento._tcp")), 1);
    EXPECT_EQ(responder.questionsSeen(dns::typePtr, QStringLiteral("_orvento._tcp.local")), 1);
    EXPECT_TRUE(logContains(QStringLiteral("mDNS: 3 Orvento-Server gefunden")));
}

TEST(MulticastDnsDiscoveryTest, NobodyAnswersGivesAnEmptyList)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    MulticastDnsDiscovery discovery(quickOptions(), Scheduler::system());
    const auto found = runDiscovery(discovery);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
}

TEST(MulticastDnsDiscoveryTest, SixteenServersAreAllFoundWellInsideTheBoundWithTheProductsWaits)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ClientLog::instance().clear();
    MdnsResponder responder;
    ASSERT_TRUE(responder.start());
    for (int i = 0; i < 16; ++i) {
        const QString n = QString::number(i).rightJustified(2, QLatin1Char('0'));
        responder.addService(service(QStringLiteral("kasse-") + n, QStringLiteral("k") + n + QStringLiteral(".local"),
                                     {QStringLiteral("10.77.0.1"), QStringLiteral("10.77.0.2")},
                                     {QStringLiteral("mqtt-port=") + QString::number(21000 + i),
                                      QStringLiteral("http-port=") + QString::number(22000 + i),
                                      QStringLiteral("instance-id=k") + n}));
    }
    MulticastDnsDiscovery discovery(MulticastDnsDiscovery::Options{}, Scheduler::system());
    const auto found = runDiscovery(discovery, 20000);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 16u);
    // The PTR wait (3 s), one instance's SRV, TXT and address waits (at most
    // 4.5 s) and one probe (0.8 s): all resolved side by side, not one after
    // another, so the 10 s bound is never reached. Side by side: every
    // instance's SRV question went out before the first answer was followed
    // up with a TXT question; one after another, each instance's TXT
    // question would come before the next one's SRV question.
    const QList<dns::Question> &asked = responder.questions();
    const auto ofType = [](std::uint16_t type) { return [type](const dns::Question &q) { return q.type == type; }; };
    const auto firstTxt = std::find_if(asked.begin(), asked.end(), ofType(dns::typeTxt));
    ASSERT_NE(firstTxt, asked.end());
    EXPECT_EQ(std::count_if(asked.begin(), firstTxt, ofType(dns::typeSrv)), 16);
    for (std::size_t i = 0; i < found->size(); ++i) {
        EXPECT_EQ((*found)[i].instanceId(), QStringLiteral("k") + QString::number(i).rightJustified(2, QLatin1Char('0')));
    }
    EXPECT_TRUE(logContains(QStringLiteral("mDNS: 16 Orvento-Server gefunden")));
}

// The bound is the last guard of a search: against a network that keeps
// answering (here a flood of PTR answers), not against slow resolution.
TEST(MulticastDnsDiscoveryTest, ASearchEndsAtItsLimitWhateverKeepsAnswering)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    MdnsResponder responder;
    ASSERT_TRUE(responder.start());
    responder.addService(service(QStringLiteral("kasse"), QStringLiteral("k.local"), {QStringLiteral("10.77.0.1")},
                                 {QStringLiteral("http-port=1")}));
    // New PTR answers every 100 ms would keep the PTR question open for ever.
    responder.floodPtr(QStringLiteral("_orvento._tcp.local"), 100);

    auto options = quickOptions();
    options.searchLimit = 2000ms;
    test::ManualScheduler clock;
    MulticastDnsDiscovery discovery(options, clock);
    const Found found = startDiscovery(discovery);
    // Virtual time moves on in steps well inside the PTR wait, each only
    // after another answer has started that wait again: the wait alone
    // would never end the search. From the limit on the clock stands still.
    const auto step = 100ms;
    auto took = 0ms;
    while (!found->has_value()) {
        const std::uint64_t made = clock.timersMade();
        if (took < options.searchLimit) {
            ASSERT_TRUE(test::waitUntil([&] { return found->has_value() || clock.timersMade() > made; }, 10000))
                << "no answer restarted the wait at " << took.count() << " ms";
            if (found->has_value()) {
                break;
            }
            clock.advance(step);
            took += step;
        } else {
            ASSERT_TRUE(test::waitUntil([&] {
                clock.flush();
                return found->has_value();
            }, 10000));
        }
    }
    // Not before the limit: the answers kept the PTR question open until then.
    EXPECT_EQ(took.count(), options.searchLimit.count());
}

TEST(MulticastDnsDiscoveryTest, PortTakenByAnotherSocketIsShared)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    // A responder bound first (as a system daemon would be) does not keep
    // the querier off the port, and the querier still hears it.
    MdnsResponder responder;
    ASSERT_TRUE(responder.start());
    responder.addService(service(QStringLiteral("kasse"), QStringLiteral("k.local"), {QStringLiteral("10.77.0.1")},
                                 {QStringLiteral("http-port=8080"), QStringLiteral("mqtt-port=1883")}));
    MulticastDnsDiscovery discovery(quickOptions(), Scheduler::system());
    const auto found = runDiscovery(discovery);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().host(), "10.77.0.1");
    EXPECT_EQ(found->front().portDisplay(), QStringLiteral("MQTT 1883 · HTTP 8080"));
}

TEST(MulticastDnsDiscoveryTest, FindsAServiceOfAvahi)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    if (!test::privateNetworkIsRoot()) {
        GTEST_SKIP() << "avahi-daemon braucht Root-Rechte im privaten Netz";
    }
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v avahi-daemon")}) !=
            0 ||
        !QDir(QStringLiteral("/etc/avahi/services")).exists()) {
        GTEST_SKIP() << "avahi-daemon ist nicht installiert";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("services"));
    {
        QFile conf(dir.filePath(QStringLiteral("avahi-daemon.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[server]\nhost-name=orvento-avahi\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=no\n"
                   "allow-interfaces=lo\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\n");
        QFile svc(dir.filePath(QStringLiteral("services/orvento.service")));
        ASSERT_TRUE(svc.open(QIODevice::WriteOnly));
        svc.write("<?xml version=\"1.0\" standalone='no'?>\n<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                  "<service-group><name>Avahi Kasse</name><service><type>_orvento._tcp</type><port>20040</port>"
                  "<txt-record>http-port=20030</txt-record><txt-record>instance-id=avahi-1</txt-record>"
                  "<txt-record>api=orvento-v1</txt-record></service></service-group>\n");
    }
    // Private mount namespace: a fresh /run and our own service folder.
    const QString mounts = QStringLiteral("mount -t tmpfs tmpfs /run && mount --bind '%1' /etc/avahi/services")
                               .arg(dir.filePath(QStringLiteral("services")));
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), mounts}) != 0) {
        GTEST_SKIP() << "avahi-daemon: privater Mount nicht moeglich";
    }
    QProcess avahi;
    avahi.setProcessChannelMode(QProcess::MergedChannels);
    avahi.start(QStringLiteral("avahi-daemon"),
                {QStringLiteral("-f"), dir.filePath(QStringLiteral("avahi-daemon.conf")), QStringLiteral("--no-drop-root"),
                 QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits")});
    QByteArray log;
    const bool up = test::waitUntil(
        [&]() {
            log += avahi.readAll();
            return log.contains("successfully established") || avahi.state() == QProcess::NotRunning;
        },
        15000);
    if (!up || !log.contains("successfully established")) {
        avahi.kill();
        avahi.waitForFinished(3000);
        GTEST_SKIP() << "avahi-daemon lief im privaten Netz nicht: " << log.toStdString();
    }

    MulticastDnsDiscovery::Options options; // the product's waits
    MulticastDnsDiscovery discovery(options, Scheduler::system());
    const auto found = runDiscovery(discovery);
    avahi.terminate();
    avahi.waitForFinished(5000);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << log.toStdString();
    const auto &e = found->front();
    EXPECT_EQ(e.instanceId(), "avahi-1");
    EXPECT_EQ(e.displayName(), "Avahi Kasse");
    EXPECT_EQ(e.hostName(), QStringLiteral("orvento-avahi"));
    EXPECT_EQ(e.mqttPort(), 20040);
    EXPECT_EQ(e.httpPort(), 20030);
    EXPECT_EQ(e.api(), QStringLiteral("orvento-v1"));
    EXPECT_FALSE(e.hostCandidates().contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(e.hostCandidates().isEmpty());
}

TEST(MulticastDnsDiscoveryTest, ANetworkWithoutMulticastGivesAnEmptyListAndAWarning)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("route"), QStringLiteral("del"),
                                                       QStringLiteral("224.0.0.0/4"), QStringLiteral("dev"),
                                                       QStringLiteral("lo")}),
              0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                                       QStringLiteral("lo"), QStringLiteral("multicast"),
                                                       QStringLiteral("off")}),
              0);
    ClientLog::instance().clear();
    MulticastDnsDiscovery discovery(quickOptions(), Scheduler::system());
    const auto found = runDiscovery(discovery);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    bool warned = false;
    for (const auto &e : ClientLog::instance().entries()) {
        if (e.level == LogLevel::warn && e.message.startsWith(QStringLiteral("mDNS: "))) {
            warned = true;
            // The exception's own text, not its type's form.
            EXPECT_FALSE(e.message.contains(QStringLiteral("Bad state"))) << e.message.toStdString();
        }
    }
    EXPECT_TRUE(warned);
    EXPECT_TRUE(logContains(QStringLiteral("mDNS: 0 Orvento-Server gefunden")));
}
