#pragma once

// The print worker's published state and the session's view of the worker,
// and the print-job protocol under the workstation's "/printing" route that
// the worker speaks with the server.

#include "core/async/broadcast_stream.h"
#include "core/async/task.h"
#include "core/printing/printer_binding.h"
#include "data/api/orvento_api.h"
#include "data/models/json_reader.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvento {

// The print worker's published state. A published record is never changed;
// readers get copies.
struct PrintWorkerStatus {
    // The raw job maps of the server's job list ("State", "NeedsPrinter", ...).
    std::vector<Json> jobs;
    // A German notice for the staff, or none.
    std::optional<QString> notice;
    // True while a job is printed.
    bool busy = false;

    bool operator==(const PrintWorkerStatus &) const = default;
};

// The job maps of a job-list reply: the objects of its "Jobs" (key found
// whatever its case), in the server's order; other elements are dropped, and
// a missing "Jobs" or one that is no array gives none.
std::vector<Json> printJobsOf(const Json &reply);

class PrintWorker {
public:
    virtual ~PrintWorker() = default;
    // Subscribes to the transport's print notices, starts the periodic
    // refresh and runs a first one; returns at once and never fails.
    virtual void start() = 0;
    // Every later refresh does nothing; timers and subscriptions end; waits
    // for a running print cycle.
    virtual Task<void> dispose() = 0;
    // No print cycle starts any more for the rest of the process; completes
    // when the cycle under way has ended.
    virtual Task<void> pause() = 0;
    virtual Stream<PrintWorkerStatus> states() const = 0;
    virtual const PrintWorkerStatus &status() const = 0;
};

// Until the display prints, a session's print worker publishes the empty
// status and never touches the server.
class IdlePrintWorker final : public PrintWorker {
public:
    void start() override {}
    Task<void> dispose() override { co_return; }
    Task<void> pause() override { co_return; }
    Stream<PrintWorkerStatus> states() const override { return controller_.stream(); }
    const PrintWorkerStatus &status() const override { return status_; }

private:
    StreamController<PrintWorkerStatus> controller_;
    PrintWorkerStatus status_;
};

// One job map as every reader sees it (keys exact, then ignoring case).
struct PrintJobInfo {
    QString id;
    QString state;                      // "pending", "claimed", or another
    std::optional<bool> ownedByClient;  // none: not owned
    QString target;
    QString originalTarget;             // the job's "Target" when missing
    std::int64_t copies = 0;
    QString outcome;
    bool needsPrinter = false;

    bool isOwnedByClient() const { return ownedByClient.value_or(false); }
    static PrintJobInfo read(const Json &job);
};

// The routing the printing configuration gives a target.
struct PrinterRouting {
    QString replacement;
    bool check = false;
    QString ip;
    std::int64_t timeoutSeconds = 60;

    bool operator==(const PrinterRouting &) const = default;
};

// The printing configuration's keys (the reply of the configuration call).
// "WindowsPrinters" and "Targets" are read by windowsPrinterName and
// effectiveBindings.
struct PrintingConfigurationReader {
    // "PrinterRouting" → target (exact, then ignoring case); defaults when
    // there is none.
    static PrinterRouting routing(const Json &configuration, const QString &target);
    static bool showFallbackMessage(const Json &configuration);
    static bool displayOutput(const Json &configuration);
};

// The calls of the print-job protocol. Each succeeds only for a 2xx reply
// whose content is a JSON object (and gives that object); otherwise it fails
// with ApiException (the reply's status, its error message or
// "Druckzustellung nicht verfügbar."). Failures of the transport pass
// through unchanged. Job ids go into the routes as one percent-encoded
// segment; an id that would still change the route (empty, "." or "..")
// sends nothing and fails with FormatError.
class PrintJobProtocol {
public:
    static constexpr int chunkSize = 65536;

    // Whether the id names a route of its own below "/jobs/".
    static bool isRoutableJobId(const QString &jobId);

    explicit PrintJobProtocol(OrventoApi &api) : api_(api) {}

    // GET on the printing route itself: the whole configuration object.
    Task<Json> configuration();
    // POST "/bindings" with the server forms, in order.
    Task<void> postBindings(const std::vector<PrinterBinding> &bindings);
    // GET "/jobs": the reply object ("Jobs", "Notice").
    Task<Json> jobs();
    // POST "/jobs/" + id + "/claim"; "target" only for a replacement target,
    // "previousToken" only on a second attempt.
    Task<Json> claim(const QString &jobId, std::optional<QString> target = std::nullopt,
                     std::optional<QString> previousToken = std::nullopt);
    // GET "/jobs/" + id + "/chunks" with "token", "offset" and "count" 65536.
    Task<Json> chunk(const QString &jobId, const QString &token, std::int64_t offset);
    // POST "/jobs/" + id + "/finish" with "token" and "outcome".
    Task<void> finish(const QString &jobId, const QString &token, const QString &outcome);
    // DELETE "/jobs/" + id with "expectedState".
    Task<void> deleteJob(const QString &jobId, const QString &expectedState);
    // POST "/jobs/" + id + "/resolve" with "reprint".
    Task<void> resolve(const QString &jobId, bool reprint);

private:
    Task<Json> request(QString method, QString route, RequestOptions options = {});
    QString jobRoute(const QString &jobId) const;

    OrventoApi &api_;
};

} // namespace orvento
