#pragma once

#include "core/discovery/dns_message.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>

#include <map>

namespace orvento::test {

// A multicast DNS responder for discovery tests. It must only ever run inside
// a private network namespace (see network_namespace.h). It answers PTR
// questions for the service types of its services, and SRV, TXT and A
// questions for their instance and host names.
class MdnsResponder final : public QObject {
    Q_OBJECT
public:
    struct Service {
        QString instance;                                            // "Kasse\\032Eins._orvento._tcp.local"
        QStringList serviceTypes{QStringLiteral("_orvento._tcp.local")}; // PTR names it is announced under
        QString target;                                              // "kasse1.local"
        quint16 port = 20040;
        QStringList txt;
        QStringList addresses;
        bool answerSrv = true;
        bool answerTxt = true;
        // Put SRV, TXT and A into the additional section of PTR answers.
        bool additionals = false;
    };

    explicit MdnsResponder(QObject *parent = nullptr);
    ~MdnsResponder() override;

    bool start(QString *error = nullptr);
    void addService(Service service);
    // Sends an unasked PTR answer for a new instance every interval.
    void floodPtr(const QString &serviceType, int intervalMs);

    // Every question received, in the order they came.
    const QList<dns::Question> &questions() const { return seen_; }
    // Questions received, by type.
    int questionsSeen(std::uint16_t type) const;
    int questionsSeen(std::uint16_t type, const QString &name) const;

private:
    void readPending();
    void answer(const dns::Question &question);
    void send(const QList<dns::Record> &answers, const QList<dns::Record> &additionals);
    QList<dns::Record> addressRecords(const Service &service) const;

    QUdpSocket socket_;
    QList<Service> services_;
    QList<dns::Question> seen_;
    QTimer flood_;
    int floodCount_ = 0;
    QString floodType_;
};

} // namespace orvento::test
