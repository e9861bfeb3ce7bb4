/*
 * Asks a CUPS server over IPP for the state of one queue and for its unfinished jobs, and
 * translates both answers into the spooler's status bits. CupsSpooler::open() checks the name,
 * connects, sends the first request and hands the live connection to a CupsPrinter together with
 * the translated status. The printer's jobs() then sends the second request over that same
 * connection. Both requests pass through Connection::request(), which sets their deadline and
 * turns a late or unsuccessful answer into null. Callers see a failed step as a null pointer or an
 * empty optional.
 */
#include "printer_probe/cups_spooler.h"

#include <cups/cups.h>

#include <chrono>
#include <cstring>
#include <optional>

namespace orvento::host {

namespace {

using Clock = std::chrono::steady_clock;

// Writes *base only on a match: "media-empty-error" with "-error" leaves "media-empty" there.
// Without a match *base keeps its value, so the caller has to fill it itself.
bool endsWith(const std::string &text, const char *suffix, std::string *base)
{
    const std::size_t n = std::strlen(suffix);
    if (text.size() >= n && text.compare(text.size() - n, n, suffix) == 0) {
        *base = text.substr(0, text.size() - n);
        return true;
    }
    return false;
}

// A null attribute gives an empty list, so the result of ippFindAttribute can be passed in
// unchecked. The strings are copies and stay valid after the response is deleted.
std::vector<std::string> keywords(ipp_attribute_t *attribute)
{
    std::vector<std::string> values;
    if (!attribute) {
        return values;
    }
    const int count = ippGetCount(attribute);
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char *value = ippGetString(attribute, i, nullptr);
        if (value) {
            values.emplace_back(value);
        }
    }
    return values;
}

// One connection with its limits: connecting by httpConnect2, each request
// by the deadline the time-out callback reads.
class Connection {
public:
    Connection()
    {
        // Each check reads the set-up afresh: libcups keeps the server of a
        // thread once it has read it.
        cupsSetServer(nullptr);
        // AF_UNSPEC admits IPv4 and IPv6 alike. The connect limit goes in as milliseconds, and a
        // failure leaves http_ null, which isOpen() reports.
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             static_cast<int>(CupsSpooler::connectLimit.count()), nullptr);
        if (http_) {
            // libcups calls keepWaiting after half a second without data, so a passed deadline is
            // noticed at the next such call and not at the exact moment.
            httpSetTimeout(http_, 0.5, &Connection::keepWaiting, this);
        }
    }
    ~Connection()
    {
        if (http_) {
            httpClose(http_);
        }
    }
    // libcups holds this object's address for the callback and the destructor closes http_, so a
    // copy would close the connection twice. The connection changes owner by unique_ptr instead,
    // which leaves the address unchanged.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return http_ != nullptr; }

    // The answer when the server gave one with a success status.
    ipp_t *request(ipp_t *request)
    {
        // The limit starts anew with each request; time spent on the first one is not taken from
        // the second.
        deadline_ = Clock::now() + CupsSpooler::requestLimit;
        // cupsDoRequest frees the request whatever the outcome, so neither this method nor its
        // callers may delete it.
        ipp_t *response = cupsDoRequest(http_, request, "/");
        // The deadline is tested again because data that keeps trickling in may never trigger the
        // callback. A refused response is freed here, since the caller gets only null.
        if (response && (cupsLastError() > IPP_STATUS_OK_CONFLICTING || Clock::now() >= deadline_)) {
            ippDelete(response);
            return nullptr;
        }
        return response;
    }

private:
    // Returning 1 lets libcups go on waiting, 0 makes it give up the request.
    static int keepWaiting(http_t *, void *self)
    {
        return Clock::now() < static_cast<Connection *>(self)->deadline_ ? 1 : 0;
    }

    http_t *http_ = nullptr;
    Clock::time_point deadline_ = Clock::now() + CupsSpooler::requestLimit;
};

// The target URI is added before the other operation attributes, where IPP expects it, right after
// the charset and language that ippNewRequest puts in. Callers append their own attributes and
// then give the request away to Connection::request().
ipp_t *newRequest(ipp_op_t operation, const std::string &uri)
{
    ipp_t *request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Owns the connection, which stays open until the printer is destroyed. The status is a snapshot
// taken in open() and does not change afterwards.
class CupsPrinter final : public Spooler::Printer {
public:
    CupsPrinter(std::unique_ptr<Connection> connection, std::string uri, std::optional<std::uint32_t> status)
        : connection_(std::move(connection)), uri_(std::move(uri)), status_(status)
    {
    }

    std::optional<std::uint32_t> status() override { return status_; }
    // CUPS reports no list size.
    std::optional<std::uint64_t> jobListBytes() override { return std::nullopt; }

    std::optional<std::vector<SpoolerJob>> jobs() override
    {
        ipp_t *request = newRequest(IPP_OP_GET_JOBS, uri_);
        // Limits the answer to jobs that still wait or run; finished ones would use up the limit.
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", static_cast<int>(Spooler::maxJobs));
        static const char *const wanted[] = {"job-state", "job-state-reasons", "time-at-creation"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
        ipp_t *response = connection_->request(request);
        if (!response) {
            // No answer differs from an empty list: the check reports "unknown" for the first and
            // can still report "ready" for the second.
            return std::nullopt;
        }
        std::vector<SpoolerJob> jobs;
        // Gathers one job's attributes, whose order does not matter. A job without "job-state"
        // keeps 0, which jobStatusBits treats as unfinished.
        struct Pending {
            int state = 0;
            std::vector<std::string> reasons;
            std::optional<UtcTicks> created;
        };
        std::optional<Pending> job;
        // Does nothing when no job has been started, so it may be called at any boundary. The size
        // test keeps the list within maxJobs even if the server ignores the limit.
        auto flush = [&]() {
            if (job && jobs.size() < Spooler::maxJobs) {
                jobs.push_back(SpoolerJob{CupsSpooler::jobStatusBits(job->state, job->reasons), job->created});
            }
            job.reset();
        };
        for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
            const char *name = ippGetName(a);
            // The response is one flat list in which a nameless separator stands between two jobs.
            // Operation attributes, job A, separator, job B thus gives two entries: the separator
            // stores A, and the call after the loop stores B.
            if (ippGetGroupTag(a) != IPP_TAG_JOB || !name) {
                flush();
                continue;
            }
            if (!job) {
                job.emplace();
            }
            // The value's type is checked along with its name. A creation time sent as "no-value",
            // for example, has another tag and leaves the time empty.
            const ipp_tag_t tag = ippGetValueTag(a);
            if (std::strcmp(name, "job-state") == 0 && tag == IPP_TAG_ENUM) {
                job->state = ippGetInteger(a, 0);
            } else if (std::strcmp(name, "job-state-reasons") == 0 && tag == IPP_TAG_KEYWORD) {
                job->reasons = keywords(a);
            } else if (std::strcmp(name, "time-at-creation") == 0 && tag == IPP_TAG_INTEGER) {
                const int seconds = ippGetInteger(a, 0);
                // Zero or less is no time CUPS gives a job.
                if (seconds > 0) {
                    // 1,700,000,000 Unix seconds become 17,000,000,000,000,000 ticks, and with the
                    // epoch offset 133,444,736,000,000,000.
                    job->created = unixEpochTicks + static_cast<UtcTicks>(seconds) * ticksPerSecond;
                }
            }
        }
        // No separator follows the last job, so without this call it would be lost.
        flush();
        ippDelete(response);
        return jobs;
    }

private:
    std::unique_ptr<Connection> connection_;
    std::string uri_;
    std::optional<std::uint32_t> status_;
};

} // namespace

// Length is counted in bytes, not characters: 64 two-byte letters make 128 bytes and are refused.
bool CupsSpooler::isQueueName(const std::string &name)
{
    if (name.empty() || name.size() > 127) {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the blank test
        // below; as unsigned values they pass.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '/' || c == '#' || c == '\\') {
            return false;
        }
    }
    return true;
}

// The bits add up: a stopped printer with "media-empty-error" that still accepts jobs gives 0x1 |
// 0x10 = 0x11. Each bit set here lies in errorMask, so a single one is enough for the check to
// report a printer error.
std::uint32_t CupsSpooler::statusBits(int printerState, const std::vector<std::string> &reasons, bool accepting)
{
    std::uint32_t bits = 0;
    if (printerState == IPP_PSTATE_STOPPED) {
        bits |= printer_status::paused;
    }
    if (!accepting) {
        bits |= printer_status::notAvailable;
    }
    for (const std::string &reason : reasons) {
        std::string base;
        bool explicitError = false;
        bool lesser = false;
        if (endsWith(reason, "-error", &base)) {
            explicitError = true;
        } else if (endsWith(reason, "-warning", &base) || endsWith(reason, "-report", &base)) {
            lesser = true;
        } else {
            base = reason;
        }
        // A warning or report leaves the printer usable, so "media-jam-warning" sets no bit.
        if (lesser) {
            // Only these two count whatever their severity.
            if (base == "offline") {
                bits |= printer_status::offline;
            } else if (base == "paused") {
                bits |= printer_status::paused;
            }
            continue;
        }
        // From here a reason without a suffix counts the same as one with "-error": "media-jam"
        // and "media-jam-error" both set paperJam.
        if (base == "paused") {
            bits |= printer_status::paused;
        } else if (base == "media-jam") {
            bits |= printer_status::paperJam;
        } else if (base == "media-empty" || base == "media-needed") {
            bits |= printer_status::paperOut;
        } else if (base == "input-tray-missing" || base == "output-tray-missing" || base == "output-area-full") {
            bits |= printer_status::paperProblem;
        } else if (base == "offline" || base == "shutdown") {
            bits |= printer_status::offline;
        } else if (base == "door-open" || base == "cover-open" || base == "interlock-open") {
            bits |= printer_status::doorOpen;
        } else if (explicitError) {
            // An unlisted reason counts only with the explicit suffix: "toner-empty-error" sets
            // the error bit, while "toner-empty" and "none" set nothing.
            bits |= printer_status::error;
        }
    }
    return bits;
}

// A nonzero result here falls within finishedMask, so the check leaves that job out when it looks
// at ages. 0 means the job still counts.
std::uint32_t CupsSpooler::jobStatusBits(int jobState, const std::vector<std::string> &reasons)
{
    switch (jobState) {
    case IPP_JSTATE_PROCESSING:
        for (const std::string &reason : reasons) {
            if (reason == "processing-to-stop-point") {
                return job_status::deleting;
            }
        }
        return 0;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
        return job_status::deleted;
    case IPP_JSTATE_COMPLETED:
        return job_status::complete;
    default:
        // Pending, held, stopped: unfinished.
        return 0;
    }
}

std::unique_ptr<Spooler::Printer> CupsSpooler::open(const std::string &name)
{
    // Tested before connecting, so an impossible name costs no network time.
    if (!isQueueName(name)) {
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    if (!connection->isOpen()) {
        return nullptr;
    }
    char uri[HTTP_MAX_URI];
    // The coding flag percent-encodes the name, so a queue called "50%" ends in "/printers/50%25".
    // A URI that does not fit the buffer fails here.
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                         name.c_str()) < HTTP_URI_STATUS_OK) {
        return nullptr;
    }
    ipp_t *request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
    static const char *const wanted[] = {"printer-name", "printer-state", "printer-state-reasons",
                                         "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    ipp_t *response = connection->request(request);
    if (!response) {
        return nullptr;
    }
    ipp_attribute_t *state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t *accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    std::optional<std::uint32_t> status;
    // Without "printer-state" the status stays empty but the printer still opens. Missing reasons
    // count as none, and a missing accepting flag counts as accepting.
    if (state) {
        status = statusBits(ippGetInteger(state, 0),
                            keywords(ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)),
                            !accepting || ippGetBoolean(accepting, 0));
    }
    // The attribute pointers belong to the response, so they must not be used after this.
    ippDelete(response);
    return std::make_unique<CupsPrinter>(std::move(connection), uri, status);
}

} // namespace orvento::host
