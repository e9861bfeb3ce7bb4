#pragma once

#include <QString>

#include <exception>

namespace orvento {

// A fixed, readable name for a failure's class, as log lines give it when
// the failure's message is not for the log: "ApiException", "TimeoutError",
// "FormatError" (and its gzip and UTF-8 kinds), "StateError",
// "CancelledError", "FileSystemError", "DownloadLimitError", "TypeError",
// "OrventoError", "JsonException", "Exception", or "Unknown". Never a mangled
// type name.
QString failureTypeName(std::exception_ptr error);

} // namespace orvento
