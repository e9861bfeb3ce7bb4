#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace orvento {

// SIGTERM and SIGINT, turned into a callback on the event loop. The signal
// handler only writes a byte to a pipe; a notifier on the loop reads it and
// runs the callback there. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject *parent = nullptr);
    // Puts the previous signal handling back.
    ~TerminationSignals() override;

    bool isActive() const { return notifier_ != nullptr; }

private:
    void drain();

    std::function<void()> onSignal_;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace orvento
