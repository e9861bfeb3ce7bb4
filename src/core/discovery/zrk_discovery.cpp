/*
 * Finds servers by multicast DNS and turns their answers, or a stored JSON form, into endpoints. A
 * search asks for PTR records to learn instance names, follows each name through SRV, TXT and A
 * records, and lets DiscoveryParsing build an endpoint from them or drop the instance. The
 * endpoints are then merged by instance id, their addresses tried by TCP connect, and the list
 * sorted. Each wait is cut to what remains of one search limit, counted from a single start time.
 * The mDNS client has to be started before the first question and is stopped before the TCP probes
 * begin.
 */
#include "core/discovery/zrk_discovery.h"

#include "core/async/post.h"
#include "core/diagnostics/client_log.h"
#include "core/discovery/mdns_client.h"
#include "core/errors.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvento {

// ---------------------------------------------------------------------------
// ZrkServerEndpoint

ZrkServerEndpoint::ZrkServerEndpoint(QString instanceId, QString displayName, std::optional<QString> hostName,
                                     QString host, QStringList hostCandidates,
                                     std::optional<QString> installationPath, int mqttPort, int httpPort,
                                     std::optional<QString> api, bool manual)
    : instanceId_(std::move(instanceId)),
      displayName_(std::move(displayName)),
      hostName_(std::move(hostName)),
      host_(std::move(host)),
      hostCandidates_(std::move(hostCandidates)),
      installationPath_(std::move(installationPath)),
      mqttPort_(mqttPort),
      httpPort_(httpPort),
      api_(std::move(api)),
      manual_(manual)
{
}

// The id is made of host and MQTT port, so manual("till") becomes "manual:till:20040". Two entries
// that differ only in their HTTP port therefore share an id.
ZrkServerEndpoint ZrkServerEndpoint::manual(const QString &host, int httpPort, int mqttPort)
{
    return ZrkServerEndpoint(QStringLiteral("manual:") + host + QLatin1Char(':') + QString::number(mqttPort), host,
                             std::nullopt, host, QStringList{host}, std::nullopt, mqttPort, httpPort, std::nullopt,
                             true);
}

namespace {

std::optional<QString> optText(const JsonNode &map, const char *key)
{
    const auto v = map.find(key);
    return v ? JsonValue::toText(*v) : std::nullopt;
}

// The stored field as the messages name it to the user.
QString fieldName(const char *key)
{
    const QLatin1String k(key);
    if (k == QLatin1String("mqttPort")) {
        return QStringLiteral("Der MQTT-Port");
    }
    if (k == QLatin1String("httpPort")) {
        return QStringLiteral("Der HTTP-Port");
    }
    // Reached by any other key, so a message can still be formed without a name for the field.
    return QStringLiteral("Ein Wert");
}

QString tooLarge(const char *key)
{
    return QStringLiteral("Gespeicherter Server: %1 ist zu groß.").arg(fieldName(key));
}

int portOf(const JsonNode &map, const char *key, int fallback)
{
    const auto v = map.find(key);
    if (!v || v->isNull()) {
        return fallback;
    }
    switch (v->kind()) {
    case JsonNode::Kind::integer: {
        const std::int64_t i = v->intValue();
        // Compared while still 64 bits wide; after the cast a value that is too large could no
        // longer be told from a valid one.
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
            throw TypeError(tooLarge(key));
        }
        return static_cast<int>(i);
    }
    case JsonNode::Kind::unsignedInteger:
        // Only values beyond the signed 64-bit range come as unsigned.
        throw TypeError(tooLarge(key));
    case JsonNode::Kind::real: {
        const double d = std::trunc(v->realValue());
        // Written as a negated range because each comparison with NaN is false: NaN fails the
        // inner test and is thrown out here, before a cast that would be undefined for it.
        if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())) {
            throw TypeError(tooLarge(key));
        }
        return static_cast<int>(d);
    }
    default:
        // Text lands here as well: a port stored as "20040" in quotes is refused, not converted.
        throw TypeError(QStringLiteral("Gespeicherter Server: %1 ist keine Zahl.").arg(fieldName(key)));
    }
}

Json optJson(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

ZrkServerEndpoint ZrkServerEndpoint::fromJson(const JsonNode &map)
{
    QStringList candidates;
    if (const auto list = map.find("hostCandidates"); list && !list->isNull()) {
        if (!list->isArray()) {
            throw TypeError(QStringLiteral("Gespeicherter Server: Die Adressliste ist keine Liste."));
        }
        for (const JsonNode &item : list->items()) {
            // An item that yields no text is kept as the word "null", so the list keeps its length
            // and order.
            candidates.append(JsonValue::toText(item).value_or(QStringLiteral("null")));
        }
    }
    // Only a JSON true counts. A missing field, the text "true" or the number 1 all read as not
    // manual.
    const auto manualValue = map.find("manual");
    return ZrkServerEndpoint(optText(map, "instanceId").value_or(QString()),
                             optText(map, "displayName").value_or(QString()), optText(map, "hostName"),
                             optText(map, "host").value_or(QString()), std::move(candidates),
                             optText(map, "installationPath"), portOf(map, "mqttPort", defaultMqttPort),
                             portOf(map, "httpPort", defaultHttpPort), optText(map, "api"),
                             manualValue && manualValue->isBool() && manualValue->boolValue());
}

ZrkServerEndpoint ZrkServerEndpoint::fromJson(const Json &map)
{
    // The local document owns the nodes, so it has to stay alive until the other overload has read
    // everything from root().
    const auto document = JsonDocument::fromJson(map);
    return fromJson(document->root());
}

Json ZrkServerEndpoint::toJson() const
{
    Json candidates = Json::array();
    for (const auto &c : hostCandidates_) {
        candidates.push_back(c.toStdString());
    }
    // Every key is written, with an explicit null for an optional text that is not set.
    Json out = Json::object();
    out["instanceId"] = instanceId_.toStdString();
    out["displayName"] = displayName_.toStdString();
    out["hostName"] = optJson(hostName_);
    out["host"] = host_.toStdString();
    out["hostCandidates"] = std::move(candidates);
    out["installationPath"] = optJson(installationPath_);
    out["mqttPort"] = mqttPort_;
    out["httpPort"] = httpPort_;
    out["api"] = optJson(api_);
    out["manual"] = manual_;
    return out;
}

QString ZrkServerEndpoint::portDisplay() const
{
    return QStringLiteral("MQTT ") + QString::number(mqttPort_) + QStringLiteral(" · HTTP ") +
           QString::number(httpPort_);
}

ZrkServerEndpoint ZrkServerEndpoint::withHost(QString host) const
{
    // Only the host changes; the candidate list is left as it was, so the other addresses are not
    // lost when one of them is chosen.
    ZrkServerEndpoint copy = *this;
    copy.host_ = std::move(host);
    return copy;
}

ZrkServerEndpoint ZrkServerEndpoint::withHostCandidates(QStringList candidates) const
{
    ZrkServerEndpoint copy = *this;
    copy.hostCandidates_ = std::move(candidates);
    return copy;
}

// ---------------------------------------------------------------------------
// DiscoveryParsing

QMap<QString, QString> DiscoveryParsing::parseTxt(const std::optional<QString> &text)
{
    QMap<QString, QString> entries;
    if (!text) {
        return entries;
    }
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    // Each line is one entry, cut at its first '=', so "display-name=A=B" gives the value "A=B".
    // When a key comes twice, the later line replaces the earlier one, also if the two differ only
    // in case.
    for (const QString &raw : text->split(lineBreaks)) {
        const QString line = raw.trimmed();
        const auto eq = line.indexOf(QLatin1Char('='));
        // -1 means there is no '=' and 0 means the key is empty; both lines are skipped without
        // failing the rest.
        if (eq <= 0) {
            continue;
        }
        entries.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return entries;
}

// Accepts surrounding spaces, one sign and a decimal or 0x number, and returns a value only from 1
// to 65535. "0x4E48" and "+20040" both give 20040, while "-5", "0" and "80a" give nothing.
std::optional<int> DiscoveryParsing::parsePort(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    QString t = text->trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        base = 16;
        t.remove(0, 2);
    }
    // Catches an empty text and also a lone sign or a lone "0x", which would otherwise pass the
    // loop without a single digit.
    if (t.isEmpty()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : t) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = c.unicode() - '0';
        } else if (base == 16 && c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
            digit = c.unicode() - 'a' + 10;
        } else if (base == 16 && c >= QLatin1Char('A') && c <= QLatin1Char('F')) {
            digit = c.unicode() - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        // The value is at most 65536 before this step, so the result stays below 1048592 and
        // cannot overflow, however many digits follow.
        value = value * base + digit;
        if (value > 65535) {
            // Stays out of range whatever follows; keep reading to reject
            // bad characters the same way.
            value = 65536;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Resolves the decimal escapes of DNS names: a backslash followed by 032 becomes character 32, a
// space. Other backslashes are dropped and the character after them stays.
QString DiscoveryParsing::decodeDnsLabel(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Three more characters must exist before they are read; a backslash nearer to the end is
        // treated as an ordinary one.
        if (c == QLatin1Char('\\') && i + 3 < text.size()) {
            const QChar d1 = text[i + 1];
            const QChar d2 = text[i + 2];
            const QChar d3 = text[i + 3];
            auto isDigit = [](QChar d) { return d >= QLatin1Char('0') && d <= QLatin1Char('9'); };
            if (isDigit(d1) && isDigit(d2) && isDigit(d3)) {
                const int code = (d1.unicode() - '0') * 100 + (d2.unicode() - '0') * 10 + (d3.unicode() - '0');
                // A number such as 999 is no character code here. Its digits are then copied as
                // plain text and only the backslash disappears.
                if (code <= 255) {
                    out.append(QChar(code));
                    // Skips the three digits; the loop's own step moves past the backslash.
                    i += 3;
                    continue;
                }
            }
        }
        out.append(c);
    }
    // Runs after decoding, so a backslash that came from the escape 092 is removed too.
    out.remove(QLatin1Char('\\'));
    // Handles names whose escape had already lost its backslash: "ZRK-API032Bar" becomes "ZRK-API
    // Bar". It is limited to this prefix and to names without a space, because 032 may be a
    // genuine number elsewhere. Within such a name every 032 is replaced.
    if (!out.contains(QLatin1Char(' ')) && out.toUpper().startsWith(QLatin1String("ZRK-API032"))) {
        out.replace(QLatin1String("032"), QLatin1String(" "));
    }
    return out;
}

QString DiscoveryParsing::instanceLabel(const QString &name)
{
    // Cuts the service part off, so "Bar._orvento._tcp.local" gives "Bar". A name without that
    // part, or with nothing in front of it, is decoded whole.
    const auto at = name.toLower().indexOf(QLatin1String("._orvento._tcp"));
    return decodeDnsLabel(at > 0 ? name.left(at) : name);
}

// Takes the first source that yields something: the TXT host name, then the last bracketed part of
// the display name, then the SRV target. Gives nothing only if all three fail.
std::optional<QString> DiscoveryParsing::resolveHostName(const std::optional<QString> &txtHostName,
                                                         const QString &displayName, const QString &srvTarget)
{
    if (txtHostName && !txtHostName->trimmed().isEmpty()) {
        QString decoded = decodeDnsLabel(txtHostName->trimmed());
        if (decoded.endsWith(QLatin1Char('.'))) {
            decoded.chop(1);
        }
        return decoded;
    }
    const auto close = displayName.lastIndexOf(QLatin1Char(')'));
    // For "Kasse (PC-1)" the brackets are at 6 and 11, which gives "PC-1". With close at 0 the
    // search start would be -1, which Qt counts from the end of the text, hence the test for more
    // than 0.
    if (close > 0) {
        const auto open = displayName.lastIndexOf(QLatin1Char('('), close - 1);
        // There must be text before the opening bracket and at least one character between the
        // two.
        if (open > 0 && close - open > 1) {
            return displayName.mid(open + 1, close - open - 1).trimmed();
        }
    }
    if (srvTarget.isEmpty()) {
        return std::nullopt;
    }
    QString host = srvTarget;
    if (host.endsWith(QLatin1String(".local."))) {
        // Six characters of the seven in ".local." are removed here and the remaining dot falls to
        // the check below: "pc-1.local." becomes "pc-1." and then "pc-1".
        host.chop(6);
    } else if (host.endsWith(QLatin1String(".local"))) {
        host.chop(6);
    }
    if (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    return host;
}

// Returns nothing when the announcement has no usable MQTT or HTTP port, names a different api, or
// leaves no host to connect to.
std::optional<ZrkServerEndpoint> DiscoveryParsing::buildEndpoint(const QStringList &addresses,
                                                                 const QString &instanceName, int srvPort,
                                                                 const QString &srvTarget,
                                                                 const std::optional<QString> &txtText)
{
    const auto txt = parseTxt(txtText);
    auto value = [&](const char *key) -> std::optional<QString> {
        const auto it = txt.constFind(QLatin1String(key));
        return it == txt.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    // The TXT entry wins over the SRV port. The HTTP port has no such substitute, so a server that
    // does not announce a valid "http-port" is dropped.
    std::optional<int> mqttPort = parsePort(value("mqtt-port"));
    if (!mqttPort && srvPort >= 1 && srvPort <= 65535) {
        mqttPort = srvPort;
    }
    const std::optional<int> httpPort = parsePort(value("http-port"));
    if (!mqttPort || !httpPort) {
        return std::nullopt;
    }
    const auto api = value("api");
    // A missing or empty api is accepted; only a different value rules the server out.
    if (api && !api->isEmpty() && *api != QLatin1String("orvento-v1")) {
        return std::nullopt;
    }
    const QString label = instanceLabel(instanceName);
    const auto displayNameText = value("display-name");
    // The label stands in only when the entry is missing. A "display-name" that is present but
    // empty stays empty.
    const QString displayName = displayNameText ? decodeDnsLabel(*displayNameText) : label;
    QStringList candidates;
    for (const auto &a : addresses) {
        if (!a.isEmpty()) {
            candidates.append(a);
        }
    }
    QString host;
    if (!candidates.isEmpty()) {
        // A provisional choice: runDiscovery replaces it when a probe shows which candidate
        // accepts a connection.
        host = candidates.first();
    } else {
        host = srvTarget;
        if (host.endsWith(QLatin1Char('.'))) {
            host.chop(1);
        }
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    // When no address was found, the host itself becomes the one candidate, so the later probe
    // still has something to try.
    return ZrkServerEndpoint(value("instance-id").value_or(label), displayName,
                             resolveHostName(value("host-name"), displayName, srvTarget), host,
                             candidates.isEmpty() ? QStringList{host} : candidates, value("installation"), *mqttPort,
                             *httpPort, api, false);
}

// ---------------------------------------------------------------------------
// MulticastDnsDiscovery

namespace {

using std::chrono::milliseconds;

// How long is left of a search that began at `began` and may take `limit`.
milliseconds remainingOf(Scheduler &scheduler, const DateTime &began, milliseconds limit)
{
    // Never negative: with a limit of 10000 ms and 12000 ms spent the result is 0, on which gather
    // and probe return at once.
    const auto spent = milliseconds(scheduler.now().microsSince(began) / 1000);
    return std::max(milliseconds(0), limit - spent);
}

enum class GatherMode {
    untilQuiet, // every record starts the wait again
    first,      // the first record ends it
};

// Shared between a waiting gather and its callbacks. gather holds the owning pointer and the
// callbacks hold weak ones, so a timer or record that comes after gather is gone finds nothing and
// does nothing. The finished flag lets only the first ending complete the future.
struct GatherState {
    Completer<void> done;
    Timer wait;
    Timer limit;
    bool finished = false;

    static void finish(const std::weak_ptr<GatherState> &weak)
    {
        // Resume the waiting task from the event loop, not from inside the
        // socket handler or the timer that noticed the end.
        post([weak]() {
            if (auto s = weak.lock()) {
                s->done.complete();
            }
        });
    }
};

// Asks one question and hands each matching record to onRecord until the
// mode's wait is over or the search's time is up.
Task<void> gather(detail::MdnsClient *client, Scheduler &scheduler, QString name, std::uint16_t type,
                  milliseconds wait, GatherMode mode, milliseconds remaining,
                  std::function<void(const dns::Record &)> onRecord)
{
    // Returns without a record, which callers cannot tell from a question nobody answered.
    if (remaining <= milliseconds(0) || !client->isRunning()) {
        co_return;
    }
    auto state = std::make_shared<GatherState>();
    std::weak_ptr<GatherState> weak = state;
    auto end = [weak]() {
        auto s = weak.lock();
        if (!s || s->finished) {
            return;
        }
        // Set before the completion is posted, so records that arrive in between are ignored and
        // cannot reach the caller's variables through onRecord.
        s->finished = true;
        s->wait.cancel();
        s->limit.cancel();
        GatherState::finish(weak);
    };
    // Both timers are armed before the lookup starts, so a record delivered during that call
    // already finds them. The first is the quiet period, the second the hard end of the search.
    state->wait = scheduler.singleShot(wait, end);
    state->limit = scheduler.singleShot(remaining, end);
    auto lookup = client->lookup(name, type, [weak, &scheduler, wait, mode, end, onRecord](const dns::Record &r) {
        auto s = weak.lock();
        if (!s || s->finished) {
            return;
        }
        onRecord(r);
        if (mode == GatherMode::first) {
            end();
        } else {
            // Only the quiet period starts again, never the limit. With a wait of 3000 ms, records
            // at 1 s and 3 s move the end to 6 s, unless the search's time runs out sooner.
            s->wait = scheduler.singleShot(wait, end);
        }
    });
    co_await state->done.future();
}

// Tells whether the host accepts a TCP connection on the port within the limit. No data is sent;
// an error or the timeout counts as no.
Task<bool> probe(Scheduler &scheduler, QString host, int port, milliseconds limit)
{
    if (port < 1 || port > 65535 || limit <= milliseconds(0)) {
        co_return false;
    }
    auto socket = std::make_unique<QTcpSocket>();
    auto result = std::make_shared<Completer<bool>>();
    std::weak_ptr<Completer<bool>> weak = result;
    auto settle = [weak](bool ok) {
        // Posted so that the coroutine does not resume inside a signal of the socket: it goes on
        // to destroy that socket, which must not happen while the signal is still being delivered.
        post([weak, ok]() {
            if (auto c = weak.lock()) {
                c->complete(ok);
            }
        });
    };
    QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [settle]() { settle(true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, socket.get(), [settle]() { settle(false); });
    Timer timer = scheduler.singleShot(limit, [settle]() { settle(false); });
    socket->connectToHost(host, static_cast<quint16>(port));
    const bool ok = co_await result->future();
    timer.cancel();
    // Signals are cut off first, so nothing that abort() sets off can reach settle again.
    socket->disconnect();
    socket->abort();
    co_return ok;
}

struct Instance {
    QString key;  // lower case
    QString name; // as written in the first answer
};

// The questions go one after another because the address question needs the target named by the
// SRV answer. No SRV answer ends the attempt here. A missing TXT answer does not, but
// buildEndpoint then finds no HTTP port and drops the instance. Options and name are taken by
// value since the coroutine outlives the call's arguments.
Task<std::optional<ZrkServerEndpoint>> resolveInstance(detail::MdnsClient *client, Scheduler &scheduler,
                                                       MulticastDnsDiscovery::Options options, DateTime began,
                                                       QString name)
{
    std::optional<dns::Record> srv;
    co_await gather(client, scheduler, name, dns::typeSrv, options.srvWait, GatherMode::first,
                    remainingOf(scheduler, began, options.searchLimit), [&srv](const dns::Record &r) {
                        if (!srv) {
                            srv = r;
                        }
                    });
    if (!srv) {
        co_return std::nullopt;
    }
    std::optional<QString> txt;
    co_await gather(client, scheduler, name, dns::typeTxt, options.txtWait, GatherMode::first,
                    remainingOf(scheduler, began, options.searchLimit), [&txt](const dns::Record &r) {
                        if (!txt) {
                            // Joined by line feeds because parseTxt takes one entry per line.
                            txt = r.texts.join(QLatin1Char('\n'));
                        }
                    });
    QStringList addresses;
    if (!srv->target.isEmpty()) {
        co_await gather(client, scheduler, srv->target, dns::typeA, options.addressIdle, GatherMode::untilQuiet,
                        remainingOf(scheduler, began, options.searchLimit), [&addresses](const dns::Record &r) {
                            const QString text = r.ipv4Text();
                            // The top byte is 127 for loopback addresses, which would lead back to
                            // this machine and not to the server. Zero and repeated addresses are
                            // left out too, so each candidate is probed once per endpoint.
                            const bool loopback = (r.ipv4 >> 24) == 127;
                            if (loopback || r.ipv4 == 0 || addresses.contains(text)) {
                                return;
                            }
                            addresses.append(text);
                        });
    }
    co_return DiscoveryParsing::buildEndpoint(addresses, name, srv->port, srv->target, txt);
}

// Failures of type OrventoError are logged, not passed on; whatever was found before one is still
// probed, sorted and returned.
Task<std::vector<ZrkServerEndpoint>> runDiscovery(MulticastDnsDiscovery::Options options, Scheduler &scheduler)
{
    const DateTime began = scheduler.now();
    std::vector<ZrkServerEndpoint> found;
    auto client = std::make_unique<detail::MdnsClient>(
        detail::MdnsClient::Options{options.group, options.port, options.ttl});
    try {
        QString error;
        if (!client->start(&error)) {
            throw StateError(error);
        }
        // The limit is checked after start() returns and cannot interrupt it. Whole milliseconds
        // are compared, so with the default 3000 is still accepted and 3001 is too late.
        if (remainingOf(scheduler, began, options.searchLimit) <= milliseconds(0) ||
            scheduler.now().microsSince(began) / 1000 > options.startLimit.count()) {
            throw TimeoutError(QStringLiteral("Zeitueberschreitung beim Start"));
        }

        std::vector<Instance> instances;
        auto collect = [&instances](const dns::Record &r) {
            // Both questions feed this one list, and the lower-case key keeps a name that is
            // answered twice, or in different case, from being resolved twice.
            const QString key = r.target.toLower();
            if (r.target.isEmpty()) {
                return;
            }
            for (const auto &i : instances) {
                if (i.key == key) {
                    return;
                }
            }
            instances.push_back(Instance{key, r.target});
        };
        const QStringList services{QStringLiteral("_orvento._tcp"), QStringLiteral("_orvento._tcp.local")};
        std::vector<Task<void>> questions;
        for (const auto &service : services) {
            // Everything comes in as a parameter and nothing is captured: the lambda is a
            // temporary, and captures would be gone once the coroutine resumes after its first
            // wait.
            questions.push_back([](detail::MdnsClient *c, Scheduler &s, MulticastDnsDiscovery::Options o,
                                   DateTime b, QString service, std::function<void(const dns::Record &)> f)
                                    -> Task<void> {
                // Caught for each question, so a failure of one spelling does not end the search
                // through the other.
                try {
                    co_await gather(c, s, service, dns::typePtr, o.ptrIdle, GatherMode::untilQuiet,
                                    remainingOf(s, b, o.searchLimit), std::move(f));
                } catch (const OrventoError &e) {
                    ClientLog::instance().debug(QStringLiteral("mDNS PTR ") + service + QStringLiteral(": ") +
                                                e.toString());
                }
            }(client.get(), scheduler, options, began, service, collect));
        }
        // Both have to end before the names are used, as they may still add to instances. They
        // wait side by side, so this takes as long as the longer one, not the sum.
        for (auto &q : questions) {
            co_await q;
        }

        // Every instance is resolved at the same time: one after another,
        // their waits would add up and the search's limit would cut off the
        // last ones. The results are taken in the order the instances came.
        std::vector<Task<std::optional<ZrkServerEndpoint>>> resolving;
        resolving.reserve(instances.size());
        for (const auto &instance : instances) {
            resolving.push_back(resolveInstance(client.get(), scheduler, options, began, instance.name));
        }
        for (auto &resolution : resolving) {
            auto endpoint = co_await resolution;
            if (!endpoint) {
                continue;
            }
            // One server can turn up under several instance names. The first endpoint keeps its
            // names, ports and host, and a later one with the same id adds only its addresses: A,
            // B and then B, C give A, B, C.
            auto known = std::find_if(found.begin(), found.end(), [&](const ZrkServerEndpoint &e) {
                return e.instanceId() == endpoint->instanceId();
            });
            if (known == found.end()) {
                found.push_back(*endpoint);
            } else {
                QStringList merged = known->hostCandidates();
                for (const auto &c : endpoint->hostCandidates()) {
                    if (!merged.contains(c)) {
                        merged.append(c);
                    }
                }
                *known = known->withHostCandidates(merged);
            }
        }
    } catch (const TimeoutError &) {
        // Has to stand before the general handler, which would also take a TimeoutError because it
        // derives from OrventoError.
        ClientLog::instance().warn(QStringLiteral("mDNS: Zeitueberschreitung beim Start"));
    } catch (const OrventoError &e) {
        ClientLog::instance().warn(QStringLiteral("mDNS: ") + e.message());
    }
    // Reached after success and after a logged failure alike. The probes below use sockets of
    // their own and need no client.
    client->stop();
    client.reset();

    // The candidates of every endpoint are probed at the same time; the
    // first candidate in order that accepts becomes the endpoint's host.
    std::vector<std::vector<Task<bool>>> probes(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto left = remainingOf(scheduler, began, options.searchLimit);
        for (const auto &candidate : found[i].hostCandidates()) {
            // No probe may outlast the search: with 300 ms left the usual 800 ms shrink to 300,
            // and with nothing left the probe fails at once.
            probes[i].push_back(probe(scheduler, candidate, found[i].mqttPort(), std::min(options.probeTime, left)));
        }
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const QStringList candidates = found[i].hostCandidates();
        std::optional<QString> chosen;
        for (std::size_t c = 0; c < probes[i].size(); ++c) {
            // Every probe is awaited even after a choice, so none is still running when the list
            // is destroyed. The order of the candidates decides, not speed: if the second and
            // third accept, the second wins even when the third was faster.
            const bool accepted = co_await probes[i][c];
            if (accepted && !chosen) {
                chosen = candidates[static_cast<qsizetype>(c)];
            }
        }
        // An endpoint none of whose candidates accepts stays in the result with the host it had.
        if (chosen) {
            found[i] = found[i].withHost(*chosen);
        }
    }

    // Sorts by name without regard to case, then by host as text, then by MQTT port; endpoints
    // equal in all three keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const ZrkServerEndpoint &a, const ZrkServerEndpoint &b) {
        const int byName = QString::compare(a.displayName().toLower(), b.displayName().toLower());
        if (byName != 0) {
            return byName < 0;
        }
        const int byHost = QString::compare(a.host(), b.host());
        if (byHost != 0) {
            return byHost < 0;
        }
        return a.mqttPort() < b.mqttPort();
    });
    ClientLog::instance().info(QStringLiteral("mDNS: ") + QString::number(found.size()) +
                               QStringLiteral(" Orvento-Server gefunden"));
    co_return found;
}

} // namespace

MulticastDnsDiscovery::MulticastDnsDiscovery(std::chrono::milliseconds probeTime)
    : scheduler_(&Scheduler::system())
{
    options_.probeTime = probeTime;
}

// Only a pointer to the scheduler is kept, and a running search uses it directly, so it must
// outlive both this object and its searches.
MulticastDnsDiscovery::MulticastDnsDiscovery(Options options, Scheduler &scheduler)
    : options_(std::move(options)), scheduler_(&scheduler)
{
}

Task<std::vector<ZrkServerEndpoint>> MulticastDnsDiscovery::discover()
{
    // The run keeps its own copy of everything, so the discovery object may
    // go away while a search is still under way.
    return runDiscovery(options_, *scheduler_);
}

std::unique_ptr<ZrkDiscovery> createDiscovery()
{
    return std::make_unique<MulticastDnsDiscovery>(std::chrono::milliseconds(800));
}

} // namespace orvento
