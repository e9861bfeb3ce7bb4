#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace orvento::test {

// Publishes one message (QoS 1) to a plain loopback broker from a process of
// its own: a fork of this one that builds the payload itself, connects with
// a blocking libmosquitto client and ends once the broker acknowledged it.
// None of the sender's copies of a huge payload ever count towards this
// process's resident memory, so a memory bound taken here measures the
// receiving side alone, whatever order the two sides ran in.
class ChildPublisher {
public:
    ChildPublisher(const QString &host, int port, const QString &topic, const std::function<QByteArray()> &payload);
    ~ChildPublisher(); // kills and reaps a sender still running
    ChildPublisher(const ChildPublisher &) = delete;
    ChildPublisher &operator=(const ChildPublisher &) = delete;

    bool started() const { return pid_ > 0; }
    // Whether the sender has ended (reaps it); never blocks.
    bool finished();
    // Whether it ended having published (exit status 0).
    bool succeeded() const { return finished_ && status_ == 0; }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool finished_ = false;
    int status_ = -1;
};

} // namespace orvento::test
