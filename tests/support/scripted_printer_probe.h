#pragma once

#include "channel/binary_messenger.h"
#include "printer_probe/printer_probe_channel.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvento::test {

// The host's printer channel as the app meets it: a messenger with the real
// PrinterProbeChannel on "kavrel.orvento/printer", on a small window object
// that offers its events to the channel first, and a printer check whose
// answers the test scripts per call. A gated answer holds its check on the
// worker thread until the test calls release().
class ScriptedPrinterProbe {
public:
    struct Answer {
        std::string status = "ready";
        bool throws = false; // the check fails with an exception
        bool gated = false;  // waits for release()
        std::chrono::milliseconds delay{0};
    };
    struct Check {
        std::string name;
        std::string ip;
        std::int32_t timeout = 0;
    };

    // With its own messenger, or on one the test owns.
    ScriptedPrinterProbe();
    explicit ScriptedPrinterProbe(channel::BinaryMessenger &messenger);
    // Closes the window, opens every gate and waits for the checks still
    // running, so no worker outlives the test.
    ~ScriptedPrinterProbe();

    channel::BinaryMessenger &messenger() { return *messenger_; }

    // Answers for the next checks, in order; after them every check answers
    // the default.
    void enqueue(Answer answer);
    void setDefault(Answer answer);

    // Checks as the worker threads received them, in order of their start.
    std::vector<Check> checks() const;
    int started() const;
    // Worker threads that have not ended yet.
    int running() const;
    int held() const;

    // The next worker thread cannot be started (std::system_error).
    void failNextThreadStart();

    // Opens the gate for every check held now, or for the one held longest.
    void release();
    void releaseNext();
    // Runs the event loop until n checks have started (or held); false on
    // time-out.
    bool waitForStarted(int n, int timeoutMs = 5000);
    bool waitForHeld(int n, int timeoutMs = 5000);
    // Runs the event loop until no check runs and nothing the channel posted
    // is left.
    bool waitUntilIdle(int timeoutMs = 5000);

    // Result events that reached the window, consumed or not.
    int resultEvents() const { return window_->resultEvents; }
    // Posts a result event to the window as a worker would.
    void postResultEvent();

    // The window closes: the channel goes, as the host window destroys it;
    // the window object stays to count what still arrives.
    void closeWindow();
    bool isOpen() const { return static_cast<bool>(channel_); }

private:
    struct Script {
        mutable std::mutex mutex;
        std::condition_variable gate;
        std::deque<Answer> queue;
        Answer fallback;
        std::vector<Check> checks;
        int threads = 0;
        int held = 0;
        bool failThreadStart = false;
        std::uint64_t ticket = 0;
        std::uint64_t openedUpTo = 0;
    };

    class Window : public QObject {
    public:
        bool event(QEvent *event) override;
        host::PrinterProbeChannel *channel = nullptr;
        int resultEvents = 0;
    };

    static std::string runCheck(const std::shared_ptr<Script> &script, const std::string &name, const std::string &ip,
                                std::int32_t timeout);
    void open();

    std::unique_ptr<channel::BinaryMessenger> ownMessenger_;
    channel::BinaryMessenger *messenger_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::unique_ptr<Window> window_;
    std::unique_ptr<host::PrinterProbeChannel> channel_;
};

} // namespace orvento::test
