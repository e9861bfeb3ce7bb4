#pragma once

#include "channel/binary_messenger.h"
#include "channel/method_channel.h"

#include <memory>

namespace orvento {

// The app's end of the printer channel for the run: on the host's messenger
// when the host offers one; otherwise on a messenger of its own without a
// handler, which answers every call as not implemented, so a readiness check
// reads "Statusprüfung nicht möglich" and printing goes on without it. The
// print worker's readiness check (checkPrinterReady) goes over channel().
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

} // namespace orvento
