/*
 * Chooses the messenger the printer channel runs on: the host's if there is one, else one created
 * and owned here.
 */
#include "app/printer_channel.h"

#include "core/printing/printer_output_io.h"

namespace orvento {
namespace {

channel::BinaryMessenger &messengerOf(channel::BinaryMessenger *host, std::unique_ptr<channel::BinaryMessenger> &own)
{
    if (host) {
        return *host;
    }
    // Filled while channel_ is being initialised, which works because own_ is declared before
    // channel_; in the reverse order own_ would not yet exist.
    own = std::make_unique<channel::BinaryMessenger>();
    return *own;
}

} // namespace

RunPrinterChannel::RunPrinterChannel(channel::BinaryMessenger *hostMessenger)
    : channel_(printerChannelName, channel::StandardMethodCodec(), messengerOf(hostMessenger, own_))
{
}

} // namespace orvento
