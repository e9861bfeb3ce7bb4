#pragma once

#include "printer_probe/printer_check.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvento::host {

// The print spooler on Linux: IPP to the CUPS server that libcups is set up
// for (CUPS_SERVER, client.conf). Connecting may take 5 s and each request
// 5 s; running out counts as the failure of that step. A name that CUPS
// cannot hold as a queue name never reaches a request.
class CupsSpooler final : public Spooler {
public:
    static constexpr std::chrono::milliseconds connectLimit{5000};
    static constexpr std::chrono::milliseconds requestLimit{5000};

    // Get-Printer-Attributes for the queue; its status comes from that one
    // answer, so the printer costs at most two requests.
    std::unique_ptr<Printer> open(const std::string &name) override;

    // Empty, over 127 bytes, control characters, blanks, "/", "#" or "\".
    static bool isQueueName(const std::string &name);
    // "printer-state" (5 stopped), "printer-state-reasons" and
    // "printer-is-accepting-jobs" in the spooler's status bits.
    static std::uint32_t statusBits(int printerState, const std::vector<std::string> &reasons, bool accepting);
    // "job-state" and "job-state-reasons" in the spooler's job status bits.
    static std::uint32_t jobStatusBits(int jobState, const std::vector<std::string> &reasons);
};

} // namespace orvento::host
