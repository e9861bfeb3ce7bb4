#pragma once

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QObject;

namespace orvento::host {

// The blocking printer check: name (UTF-8), IPv4 address text (may be
// empty: no network test) and the largest allowed age of a waiting job in
// seconds; answers "ready", "unknown" or a problem text. Runs on a worker
// thread of its own.
using PrinterCheck = std::function<std::string(const std::string &name, const std::string &ip, std::int32_t timeout)>;

// Starts fn on a new thread that nobody waits for; throws std::system_error
// when no thread can be started.
using ThreadStarter = std::function<void(std::function<void()> fn)>;

// The window event that hands a finished check back to the window thread.
inline constexpr int kPrinterResultMessage = QEvent::User + 0x53;

inline const QString kPrinterChannelName = QStringLiteral("kavrel.orvento/printer");

// The host's end of the printer channel: checks the arguments of
// "checkPrinter", runs one check at a time on a worker thread and answers on
// the window thread once the worker's result event arrives at the window.
// The window offers every event to HandleWindowMessage() first. Every other
// method is answered as not implemented. It must go before the messenger
// and the window it was given; checks still running then end unanswered.
class PrinterProbeChannel {
public:
    PrinterProbeChannel(channel::BinaryMessenger &messenger, QObject *window, PrinterCheck check,
                        ThreadStarter startThread = {});
    PrinterProbeChannel(const PrinterProbeChannel &) = delete;
    PrinterProbeChannel &operator=(const PrinterProbeChannel &) = delete;
    ~PrinterProbeChannel();

    // True when the event was the result event (consumed, also when nothing
    // was waiting).
    bool HandleWindowMessage(int messageId);

private:
    // Shared by the channel, its call handler and every running check.
    struct State {
        State(QObject *w, PrinterCheck c, ThreadStarter s)
            : window(w), check(std::move(c)), startThread(std::move(s))
        {
        }
        std::mutex mutex;
        QObject *const window;           // set once, before any worker exists
        const PrinterCheck check;        // set once
        const ThreadStarter startThread; // set once
        bool alive = true;
        bool busy = false;
        std::optional<channel::MethodResult> pendingResult;
        std::string pendingStatus;
    };

    struct ProbeTask {
        std::shared_ptr<State> state;
        channel::MethodResult result;
        std::string name;
        std::string ip;
        std::int32_t timeout = 0;
    };

    static void HandleMethodCall(const std::shared_ptr<State> &state, const channel::MethodCall &call,
                                 channel::MethodResult result);
    static void RunProbeTask(ProbeTask task);

    std::shared_ptr<State> state_;
    std::unique_ptr<channel::MethodChannel> channel_;
};

} // namespace orvento::host
