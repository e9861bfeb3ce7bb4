#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "data/models/json_reader.h"

#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// One point-of-sale server: found on the network, typed in by hand, or the
// built-in cloud endpoint. Immutable; there is no value equality.
class ZrkServerEndpoint {
public:
    static constexpr int defaultMqttPort = 20040;
    static constexpr int defaultHttpPort = 20030;

    ZrkServerEndpoint(QString instanceId, QString displayName, std::optional<QString> hostName, QString host,
                      QStringList hostCandidates, std::optional<QString> installationPath, int mqttPort,
                      int httpPort, std::optional<QString> api, bool manual);

    // A server typed in by hand.
    static ZrkServerEndpoint manual(const QString &host, int httpPort = defaultHttpPort,
                                    int mqttPort = defaultMqttPort);

    // Reads the stored form. Missing texts read as "" or none, missing ports
    // as the defaults; a "hostCandidates" that is not a list or a port that
    // is neither a number nor null is a TypeError.
    // Read from the parsed document; map is valid only during the call.
    static ZrkServerEndpoint fromJson(const JsonNode &map);
    // The same on a value built in code.
    static ZrkServerEndpoint fromJson(const Json &map);
    Json toJson() const;

    const QString &instanceId() const { return instanceId_; }
    const QString &displayName() const { return displayName_; }
    const std::optional<QString> &hostName() const { return hostName_; }
    const QString &host() const { return host_; }
    const QStringList &hostCandidates() const { return hostCandidates_; }
    const std::optional<QString> &installationPath() const { return installationPath_; }
    int mqttPort() const { return mqttPort_; }
    int httpPort() const { return httpPort_; }
    const std::optional<QString> &api() const { return api_; }
    bool isManual() const { return manual_; }

    // "MQTT 20040 · HTTP 20030".
    QString portDisplay() const;

    ZrkServerEndpoint withHost(QString host) const;
    ZrkServerEndpoint withHostCandidates(QStringList candidates) const;

private:
    QString instanceId_;
    QString displayName_;
    std::optional<QString> hostName_;
    QString host_;
    QStringList hostCandidates_;
    std::optional<QString> installationPath_;
    int mqttPort_;
    int httpPort_;
    std::optional<QString> api_;
    bool manual_;
};

// How the announcement of a server becomes an endpoint.
class DiscoveryParsing {
public:
    DiscoveryParsing() = delete;

    static std::optional<ZrkServerEndpoint> buildEndpoint(const QStringList &addresses, const QString &instanceName,
                                                          int srvPort, const QString &srvTarget,
                                                          const std::optional<QString> &txtText);
    static std::optional<QString> resolveHostName(const std::optional<QString> &txtHostName,
                                                  const QString &displayName, const QString &srvTarget);
    static QString decodeDnsLabel(const QString &text);
    static QString instanceLabel(const QString &name);
    static std::optional<int> parsePort(const std::optional<QString> &text);
    // Key (lower case) to value.
    static QMap<QString, QString> parseTxt(const std::optional<QString> &text);
};

// Finds the servers of the local network.
class ZrkDiscovery {
public:
    virtual ~ZrkDiscovery() = default;
    // Never fails because of the network; an empty list means nobody answered.
    virtual Task<std::vector<ZrkServerEndpoint>> discover() = 0;
};

// Discovery by multicast DNS with a querier of its own on the mDNS port,
// shared with a system responder if one runs.
class MulticastDnsDiscovery final : public ZrkDiscovery {
public:
    struct Options {
        std::chrono::milliseconds probeTime{800};
        std::chrono::milliseconds startLimit{3000};
        std::chrono::milliseconds ptrIdle{3000};
        std::chrono::milliseconds srvWait{1500};
        std::chrono::milliseconds txtWait{1500};
        std::chrono::milliseconds addressIdle{1500};
        // A whole search ends after this, whoever keeps answering.
        std::chrono::milliseconds searchLimit{10000};
        QHostAddress group{QStringLiteral("224.0.0.251")};
        quint16 port = 5353;
        int ttl = 255;
    };

    explicit MulticastDnsDiscovery(std::chrono::milliseconds probeTime = std::chrono::milliseconds(800));
    MulticastDnsDiscovery(Options options, Scheduler &scheduler);

    Task<std::vector<ZrkServerEndpoint>> discover() override;

    const Options &options() const { return options_; }

private:
    Options options_;
    Scheduler *scheduler_;
};

std::unique_ptr<ZrkDiscovery> createDiscovery();

} // namespace orvento
