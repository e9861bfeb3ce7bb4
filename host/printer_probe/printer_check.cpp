/*
 * Decides whether a printer is ready for work and answers with one fixed text. The checks run in
 * order, from the optional echo through opening the printer and its status to the age of its jobs,
 * and the first one that settles the answer ends the run. The longer RunPrinterCheck works only on
 * the spooler, echo and clock passed to it; the shorter one supplies the real ones.
 */
#include "printer_probe/printer_check.h"

#include "printer_probe/cups_spooler.h"
#include "printer_probe/socket_icmp.h"

#include <chrono>

namespace orvento::host {

using namespace std::chrono_literals;

UtcTicks systemUtcTicks()
{
    const auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
    return unixEpochTicks + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnix).count() / 100;
}

std::optional<std::uint32_t> parseIpv4(const std::string &text)
{
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // Reading stops after four digits, so value cannot exceed 9999 or overflow. The fourth
        // digit is taken only so that the test below can refuse the group.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return std::nullopt;
        }
        // The first number is the lowest byte.
        address |= static_cast<std::uint32_t>(value) << (8 * group);
    }
    // Refuses anything after the fourth group, such as a blank or a fifth number.
    if (pos != text.size()) {
        return std::nullopt;
    }
    return address;
}

bool isValidUtf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        // The lead byte sets the length. 0xc0 and 0xc1 could only begin overlong two-byte forms
        // and are refused at once, which is why the later overlong test covers just three and four
        // bytes.
        const unsigned char c = *p;
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which would otherwise read past the end of a cut-off
        // sequence.
        if (static_cast<std::size_t>(end - p) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (p[i] & 0x3f);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        p += length;
    }
    return true;
}

std::string RunPrinterCheck(const std::string &name, const std::string &ip, std::int32_t timeout, Spooler &spooler,
                            IcmpEcho &icmp, const UtcClock &clock)
{
    // An empty address skips the echo altogether.
    if (!ip.empty()) {
        const auto address = parseIpv4(ip);
        if (!address) {
            return check_result::invalidIp;
        }
        IcmpEcho::Reply reply = IcmpEcho::Reply::failureStatus;
        {
            auto handle = icmp.open();
            if (!handle) {
                return check_result::icmpFailed;
            }
            reply = handle->echo(*address, 500ms);
            // The handle closes here, right after the echo.
        }
        if (reply != IcmpEcho::Reply::success) {
            return check_result::unreachable;
        }
    }

    // Invalid UTF-8 reads as the empty name.
    const std::string printerName = isValidUtf8(name) ? name : std::string();
    if (printerName.empty()) {
        return check_result::printerMissing;
    }
    std::unique_ptr<Spooler::Printer> printer = spooler.open(printerName);
    if (!printer) {
        return check_result::printerMissing;
    }
    // From here on the printer closes on every path with `printer`.
    if (const auto status = printer->status(); status && (*status & printer_status::errorMask) != 0) {
        return check_result::printerError;
    }
    // A spooler that reports no size skips this test. An empty list, or one over 4 MiB, ends the
    // check as ready without reading the jobs.
    const std::optional<std::uint64_t> bytes = printer->jobListBytes();
    if (bytes && (*bytes == 0 || *bytes > Spooler::maxJobListBytes)) {
        return check_result::ready;
    }
    const auto jobs = printer->jobs();
    if (!jobs) {
        return check_result::unknown;
    }
    const std::size_t count = std::min(jobs->size(), Spooler::maxJobs);
    // The records must fit the reported size: three jobs need 288 bytes, so a reported 200 gives
    // "unknown".
    if (bytes && static_cast<std::uint64_t>(count) * Spooler::jobRecordBytes > *bytes) {
        return check_result::unknown;
    }
    // Read once, after the list has arrived, so that all jobs are measured against the same
    // moment.
    const UtcTicks now = clock();
    for (std::size_t i = 0; i < count; ++i) {
        const SpoolerJob &job = (*jobs)[i];
        // Finished jobs and those with a missing, negative or future time are passed over. What
        // remains has 0 <= submitted < now, so the subtraction below cannot overflow or turn
        // negative.
        if ((job.status & job_status::finishedMask) != 0 || !job.submitted || *job.submitted < 0 ||
            *job.submitted >= now) {
            continue;
        }
        // Division drops the fraction: with a timeout of 60, a job aged 60.9 s counts as 60 and
        // passes, and one aged 61 s is too old.
        const std::int64_t age = (now - *job.submitted) / ticksPerSecond;
        if (age > timeout) {
            return check_result::queueTooOld;
        }
    }
    return check_result::ready;
}

std::string RunPrinterCheck(const std::string &name, const std::string &ip, std::int32_t timeout)
{
    // Both objects belong to this call alone and outlive the printer and the echo handle opened
    // from them.
    CupsSpooler spooler;
    SocketIcmp icmp;
    return RunPrinterCheck(name, ip, timeout, spooler, icmp, systemUtcTicks);
}

} // namespace orvento::host
