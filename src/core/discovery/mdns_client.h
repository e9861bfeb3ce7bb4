#pragma once

#include "core/discovery/dns_message.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace orvento::detail {

// A small multicast DNS querier: one IPv4 socket on the mDNS port (shared
// with other responders on the machine), questions sent to the group, every
// record of every response (answers and additional section) kept for the
// life of the client and handed to the lookups that match it.
class MdnsClient final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress group{QStringLiteral("224.0.0.251")};
        quint16 port = 5353;
        int ttl = 255;
    };

    class Lookup {
    public:
        ~Lookup();
        Lookup(const Lookup &) = delete;
        Lookup &operator=(const Lookup &) = delete;

    private:
        friend class MdnsClient;
        Lookup() = default;
        QString name;
        std::uint16_t type = 0;
        std::function<void(const dns::Record &)> onRecord;
        bool active = true;
        QPointer<MdnsClient> owner;
    };

    explicit MdnsClient(Options options, QObject *parent = nullptr);
    ~MdnsClient() override;

    // Binds the port and joins the group; false with a reason in error.
    bool start(QString *error);
    void stop();
    bool isRunning() const { return socket_ != nullptr; }

    // Asks name/type once and reports every matching record, those already
    // known first (synchronously), until the returned handle is dropped.
    [[nodiscard]] std::unique_ptr<Lookup> lookup(const QString &name, std::uint16_t type,
                                                 std::function<void(const dns::Record &)> onRecord);

private:
    void readPending();
    void handle(const dns::Message &message);
    void forget(Lookup *lookup);

    Options options_;
    QUdpSocket *socket_ = nullptr;
    std::vector<dns::Record> known_;
    std::vector<Lookup *> lookups_;
    std::uint16_t nextId_ = 0;
};

} // namespace orvento::detail
