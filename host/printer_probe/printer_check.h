#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvento::host {

// Printer status bits of the spooler; those that count as an error.
namespace printer_status {
inline constexpr std::uint32_t paused = 0x1;
inline constexpr std::uint32_t error = 0x2;
inline constexpr std::uint32_t paperJam = 0x8;
inline constexpr std::uint32_t paperOut = 0x10;
inline constexpr std::uint32_t paperProblem = 0x40;
inline constexpr std::uint32_t offline = 0x80;
inline constexpr std::uint32_t notAvailable = 0x1000;
inline constexpr std::uint32_t userIntervention = 0x100000;
inline constexpr std::uint32_t doorOpen = 0x400000;
inline constexpr std::uint32_t errorMask = 0x5010DB;
} // namespace printer_status

// Job status bits that mark a job as finished or going away.
namespace job_status {
inline constexpr std::uint32_t deleting = 0x4;
inline constexpr std::uint32_t printed = 0x80;
inline constexpr std::uint32_t deleted = 0x100;
inline constexpr std::uint32_t complete = 0x1000;
inline constexpr std::uint32_t finishedMask = 0x1184;
} // namespace job_status

// The check's answers, shown to the kitchen as they stand.
namespace check_result {
inline constexpr const char *ready = "ready";
inline constexpr const char *unknown = "unknown";
inline constexpr const char *invalidIp = "Ungueltige Drucker-IP";
inline constexpr const char *icmpFailed = "IP-Pruefung fehlgeschlagen";
inline constexpr const char *unreachable = "Drucker-IP nicht erreichbar";
inline constexpr const char *printerMissing = "Windows-Drucker nicht verfuegbar";
inline constexpr const char *printerError = "Windows meldet einen Druckerfehler";
inline constexpr const char *queueTooOld = "Druckwarteschlange ueberschreitet das eingestellte Timeout";
} // namespace check_result

// Times in UTC as 100-nanosecond units since 1 January 1601.
using UtcTicks = std::int64_t;
inline constexpr UtcTicks ticksPerSecond = 10'000'000;
// 1 January 1970 in those units.
inline constexpr UtcTicks unixEpochTicks = 116'444'736'000'000'000;

struct SpoolerJob {
    std::uint32_t status = 0;
    // None: the submission time cannot be converted.
    std::optional<UtcTicks> submitted;
};

// A print spooler as the check needs it.
class Spooler {
public:
    static constexpr std::size_t maxJobs = 1000;
    // Size of one job record of a spooler that reports its list in bytes.
    static constexpr std::uint64_t jobRecordBytes = 96;
    static constexpr std::uint64_t maxJobListBytes = 4u * 1024 * 1024;

    // An open printer; destroying it closes it.
    class Printer {
    public:
        virtual ~Printer() = default;
        // The status word in the bits above; none when the query fails.
        virtual std::optional<std::uint32_t> status() = 0;
        // Only for spoolers that report one: the size of the list of the
        // first 1000 jobs in bytes. None: not reported.
        virtual std::optional<std::uint64_t> jobListBytes() = 0;
        // The first 1000 jobs, in the spooler's order; none on failure.
        virtual std::optional<std::vector<SpoolerJob>> jobs() = 0;
    };

    virtual ~Spooler() = default;
    // Null when no printer of that name can be opened.
    virtual std::unique_ptr<Printer> open(const std::string &name) = 0;
};

// ICMP echo as the check needs it.
class IcmpEcho {
public:
    enum class Reply { success, noReply, failureStatus };

    // An open ICMP facility; destroying it closes it.
    class Handle {
    public:
        virtual ~Handle() = default;
        // One echo request with a payload of one byte 0 to the address (in
        // network byte order), waiting at most `wait` for its reply.
        virtual Reply echo(std::uint32_t address, std::chrono::milliseconds wait) = 0;
    };

    virtual ~IcmpEcho() = default;
    // Null when the facility cannot be opened.
    virtual std::unique_ptr<Handle> open() = 0;
};

using UtcClock = std::function<UtcTicks()>;

// The current time in those units.
UtcTicks systemUtcTicks();

// "a.b.c.d": four groups of one to three ASCII digits, each at most 255,
// nothing before, between or after; leading zeros stay decimal. The address
// in network byte order (the first number the lowest byte in memory).
std::optional<std::uint32_t> parseIpv4(const std::string &text);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string &text);

// The printer check: an optional echo to `ip`, the printer opened by name,
// its status and the age of its waiting jobs; one of the check_result texts.
std::string RunPrinterCheck(const std::string &name, const std::string &ip, std::int32_t timeout, Spooler &spooler,
                            IcmpEcho &icmp, const UtcClock &clock);

// The same over the CUPS spooler, the ICMP socket and the system clock.
std::string RunPrinterCheck(const std::string &name, const std::string &ip, std::int32_t timeout);

} // namespace orvento::host
