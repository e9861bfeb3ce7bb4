#pragma once

#include "channel/method_channel.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"

#include <QString>

#include <map>

namespace orvento {

// The answer of the built-in printer query: "available" (bool),
// "paperWidth" (integer, millimetres), and whatever else the host names.
using SunmiPrinterInfo = std::map<QString, channel::ChannelValue>;

inline constexpr Millis sunmiInfoLimit{8000};

// Asks the host for its built-in printer ("sunmiInfo" without argument),
// waiting at most 8 s. No value gives the empty map; a map is copied with its
// text keys (the first entry of a key counts, other keys are left out).
// Fails, each with a German text: MissingPluginException "Druckerkanal:
// Methode „sunmiInfo“ nicht verfügbar." when the host does not serve it,
// PlatformException with the host's code for its error answers, TimeoutError
// when no answer comes in time, FormatError for an answer that is no map or
// cannot be read.
Task<SunmiPrinterInfo> sunmiPrinterInfo(const channel::MethodChannel &channel, Scheduler &scheduler);

} // namespace orvento
