#pragma once

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/printing/printer_binding.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvento {

// The app's end of the printer channel for the run: on the host's messenger
// when the host offers one; otherwise on a messenger of its own without a
// handler, which answers every call as not implemented, so a readiness check
// reads "Statusprüfung nicht möglich" and printing goes on without it.
class RunPrinterChannel {
public:
    explicit RunPrinterChannel(channel::BinaryMessenger *hostMessenger);
    RunPrinterChannel(const RunPrinterChannel &) = delete;
    RunPrinterChannel &operator=(const RunPrinterChannel &) = delete;

    const channel::MethodChannel &channel() const { return channel_; }
    bool isOnHost() const { return !own_; }

private:
    std::unique_ptr<channel::BinaryMessenger> own_;
    channel::MethodChannel channel_;
};

// The print worker's readiness check: none when the printer of the binding
// is ready (or the binding is not "windows"), else the problem text.
using PrinterReadyCheck =
    std::function<Task<std::optional<QString>>(PrinterBinding binding, QString ip, std::int64_t timeout)>;

// checkPrinterReady over the channel, on the scheduler's clock. The channel
// must outlive every check made with the result.
PrinterReadyCheck printerReadyCheck(const channel::MethodChannel &channel, Scheduler &scheduler);

} // namespace orvento
