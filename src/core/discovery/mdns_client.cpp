/*
 * Sends DNS questions to a multicast group and hands incoming records to registered lookups. start
 * must succeed before lookup can register anything; readPending then parses datagrams and handle
 * stores unseen records in known_ before delivering them. A new lookup is first answered from
 * known_, then sends its question. Callers own the Lookup handles, while lookups_ holds plain
 * pointers that the handle's destructor removes through forget.
 */
#include "core/discovery/mdns_client.h"

#include <QNetworkDatagram>
#include <QVariant>

#include <algorithm>

namespace orvento::detail {
namespace {

// More distinct records than any sensible network sends during one search;
// beyond it new ones are not remembered (they still reach running lookups).
constexpr std::size_t maxKnownRecords = 2000;

// Ignores ttl, class, priority and weight, so a repeat that differs only in those counts as
// already known and is not delivered again.
bool sameRecord(const dns::Record &a, const dns::Record &b)
{
    return a.type == b.type && dns::sameName(a.name, b.name) && a.target == b.target && a.port == b.port &&
           a.texts == b.texts && a.ipv4 == b.ipv4 && a.raw == b.raw;
}

} // namespace

MdnsClient::Lookup::~Lookup()
{
    if (owner) {
        owner->forget(this);
    }
}

MdnsClient::MdnsClient(Options options, QObject *parent) : QObject(parent), options_(std::move(options)) {}

MdnsClient::~MdnsClient()
{
    // stop marks lookups inactive only if a socket is open, so the loop below covers the rest.
    // Clearing owner keeps handles that outlive the client from calling forget on it.
    stop();
    for (auto *lookup : lookups_) {
        lookup->owner = nullptr;
        lookup->active = false;
    }
}

bool MdnsClient::start(QString *error)
{
    if (socket_) {
        return true;
    }
    auto *socket = new QUdpSocket(this);
    // Address reuse so a system responder may hold the port as well; Qt sets
    // no port reuse on its own.
    if (!socket->bind(QHostAddress::AnyIPv4, options_.port,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        if (error) {
            *error = socket->errorString();
        }
        delete socket;
        return false;
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(options_.ttl));
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    if (!socket->joinMulticastGroup(options_.group)) {
        if (error) {
            *error = socket->errorString();
        }
        delete socket;
        return false;
    }
    // Set only once bind and join have both worked, so after a failure isRunning stays false and
    // start can be tried again.
    socket_ = socket;
    connect(socket_, &QUdpSocket::readyRead, this, &MdnsClient::readPending);
    return true;
}

void MdnsClient::stop()
{
    if (!socket_) {
        return;
    }
    // Cleared first, so a readPending loop further up the call stack sees the null and ends.
    // Deletion is deferred because a listener may call stop while the socket's own signal is being
    // handled.
    QUdpSocket *socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->leaveMulticastGroup(options_.group);
    socket->close();
    socket->deleteLater();
    for (auto *lookup : lookups_) {
        // Lookups stay inactive after a later start; callers need new ones. known_ is kept.
        lookup->active = false;
    }
}

std::unique_ptr<MdnsClient::Lookup> MdnsClient::lookup(const QString &name, std::uint16_t type,
                                                        std::function<void(const dns::Record &)> onRecord)
{
    std::unique_ptr<Lookup> handle(new Lookup());
    handle->name = name;
    handle->type = type;
    handle->onRecord = std::move(onRecord);
    handle->owner = this;
    handle->active = socket_ != nullptr;
    // Without a socket the caller gets an inactive handle that is not registered and never reports
    // a record.
    if (!socket_) {
        return handle;
    }
    lookups_.push_back(handle.get());
    Lookup *raw = handle.get();
    // What earlier responses already brought (mostly their additional
    // section) answers at once. The list may grow while listeners run.
    const auto known = known_;
    for (const auto &record : known) {
        // A listener may have called stop, which clears active. These calls also happen before the
        // caller has received the handle.
        if (!raw->active) {
            break;
        }
        if (record.type == type && dns::sameName(record.name, name)) {
            raw->onRecord(record);
        }
    }
    // The id just counts up and wraps after 65535; responses are matched by name and type, not by
    // id.
    const QByteArray query = dns::buildQuery(nextId_++, {dns::Question{name, type, dns::classIn}});
    // A name that cannot be encoded gives an empty query. Nothing is sent then, but the lookup
    // stays registered.
    if (!query.isEmpty() && socket_) {
        socket_->writeDatagram(query, options_.group, options_.port);
    }
    return handle;
}

void MdnsClient::forget(Lookup *lookup)
{
    lookups_.erase(std::remove(lookups_.begin(), lookups_.end(), lookup), lookups_.end());
}

void MdnsClient::readPending()
{
    while (socket_ && socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (!datagram.isValid()) {
            continue;
        }
        const auto message = dns::parseMessage(datagram.data());
        // Questions are skipped, including the client's own, which multicast loopback can bring
        // back.
        if (message && message->isResponse()) {
            handle(*message);
        }
    }
}

void MdnsClient::handle(const dns::Message &message)
{
    std::vector<dns::Record> fresh;
    for (const auto *section : {&message.answers, &message.additionals}) {
        for (const auto &record : *section) {
            const bool seen = std::any_of(known_.begin(), known_.end(),
                                          [&](const dns::Record &k) { return sameRecord(k, record); });
            if (seen) {
                continue;
            }
            // Once the list is full, a new record is still delivered, and again at each repeat,
            // since nothing marks it as seen.
            if (known_.size() < maxKnownRecords) {
                known_.push_back(record);
            }
            fresh.push_back(record);
        }
    }
    QPointer<MdnsClient> self(this);
    for (const auto &record : fresh) {
        // Listeners may end lookups or start new ones: walk a copy and
        // check each one is still there.
        const auto current = lookups_;
        for (auto *lookup : current) {
            if (!self) {
                return;
            }
            // The search must come before the active test: a listener may have destroyed this
            // lookup, and then only its pointer value may be used.
            if (std::find(lookups_.begin(), lookups_.end(), lookup) == lookups_.end() || !lookup->active) {
                continue;
            }
            if (lookup->type == record.type && dns::sameName(lookup->name, record.name)) {
                lookup->onRecord(record);
            }
        }
    }
}

} // namespace orvento::detail
