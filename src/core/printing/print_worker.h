#pragma once

// The print worker's published state and the session's view of the worker,
// and the print-job protocol under the workstation's "/printing" route that
// the worker speaks with the server.

#include "core/async/broadcast_stream.h"
#include "core/async/scheduler.h"
#include "core/async/single_flight.h"
#include "core/async/subscription.h"
#include "core/async/task.h"
#include "core/config/client_config.h"
#include "core/printing/printer_binding.h"
#include "core/printing/printer_output_io.h"
#include "data/api/orvento_api.h"
#include "data/models/json_reader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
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
    // refresh and runs a first one; returns at once and never fails. Starts
    // nothing once the worker is disposed or paused.
    virtual void start() = 0;
    // Asks for a print cycle (with the printing configuration and the local
    // bindings loaded again when reloadConfiguration is set); completes when
    // the cycles under way have ended, at once when the worker is disposed,
    // paused or busy with an administrative action. Never fails.
    virtual Task<void> refresh(bool reloadConfiguration = false) = 0;
    // Every later refresh does nothing; timers and subscriptions end; waits
    // for a running print cycle.
    virtual Task<void> dispose() = 0;
    // No print cycle starts any more for the rest of the process; completes
    // when the cycle under way has ended.
    virtual Task<void> pause() = 0;
    virtual Stream<PrintWorkerStatus> states() const = 0;
    virtual const PrintWorkerStatus &status() const = 0;
    // The local bindings as last loaded or saved.
    virtual const std::vector<PrinterBinding> &bindings() const = 0;
    // The printing configuration of the last configuration reply (an empty
    // object before the first).
    virtual const Json &configuration() const = 0;
    // The administrative actions of the printer settings. Each is refused
    // with a StateError while a job prints, while another action runs and
    // after pause or dispose, and fails with the failure of its request or
    // of the preference store.
    virtual Task<void> saveBindings(std::vector<PrinterBinding> bindings) = 0;
    virtual Task<void> deleteJob(QString jobId, QString expectedState) = 0;
    virtual Task<void> resolve(QString jobId, bool reprint) = 0;
};

// Until the display prints, a session's print worker publishes the empty
// status and never touches the server.
class IdlePrintWorker final : public PrintWorker {
public:
    static inline const QString unavailable = QStringLiteral("Druckzustellung nicht verfügbar.");

    void start() override {}
    Task<void> refresh(bool) override { co_return; }
    Task<void> dispose() override { co_return; }
    Task<void> pause() override { co_return; }
    Stream<PrintWorkerStatus> states() const override { return controller_.stream(); }
    const PrintWorkerStatus &status() const override { return status_; }
    const std::vector<PrinterBinding> &bindings() const override { return bindings_; }
    const Json &configuration() const override { return configuration_; }
    Task<void> saveBindings(std::vector<PrinterBinding>) override { throw StateError(unavailable); co_return; }
    Task<void> deleteJob(QString, QString) override { throw StateError(unavailable); co_return; }
    Task<void> resolve(QString, bool) override { throw StateError(unavailable); co_return; }

private:
    StreamController<PrintWorkerStatus> controller_;
    PrintWorkerStatus status_;
    std::vector<PrinterBinding> bindings_;
    Json configuration_ = Json::object();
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

// The print worker that serves the server's kitchen print jobs of one
// workstation on the printers of this display. Every print notice of the
// transport, every 15 s and every administrative action it runs one print
// cycle: load the printing configuration and the local bindings when they
// are not loaded for this connection, post the effective bindings, list the
// jobs, hand each job a printer here can serve to job handling (claim,
// readiness check, chunked download, SHA-256, receipt journal, output,
// finish), and list the jobs again. One cycle run at a time; a print notice
// or a reload during a run asks for exactly one more.
//
// The receipt journal keeps one entry per job whose output is under way or
// whose outcome the server has not yet taken, under receiptKey(): a job that
// comes back under the same claim is reported from it instead of printed a
// second time.
class ServerPrintWorker final : public PrintWorker {
public:
    static constexpr Millis refreshInterval{15000};
    static constexpr std::int64_t maxLength = 20LL * 1024 * 1024;
    static constexpr std::int64_t maxCopies = 9;
    static constexpr qsizetype maxChunkBase64Chars = 87384;
    static constexpr const char *receiptPrefix = "orvento.print_receipt.";
    static inline const QString refusal =
        QStringLiteral("Druck läuft bzw. Anwendung wird beendet; Zuordnung/Auftrag danach prüfen.");
    static inline const QString cycleFailed = QStringLiteral("Druckzustellung fehlgeschlagen.");

    // What the worker does with the printers of this display.
    struct Operations {
        // Output of the bytes on a binding's printer, copies times: an
        // outcome text.
        std::function<Task<QString>(PrinterBinding, QByteArray, std::int64_t)> sendBytes;
        // Readiness of a binding's printer (IP address, time-out in seconds):
        // a problem text, or none when ready.
        std::function<Task<std::optional<QString>>(PrinterBinding, QString, std::int64_t)> checkReady;
        // The installed printers.
        std::function<Task<std::vector<PrinterInfo>>()> listPrinters;
        // Automatic bindings, readiness checks and the printer notices apply.
        bool isWindows = true;
    };

    // The program's operations: output through sendPrinterBytes on the
    // printing service, the readiness check over the printer channel, the
    // service's printer list. The service and the channel must outlive
    // every worker made with them.
    static Operations operationsFor(PrinterAccess access, Scheduler &scheduler);

    ServerPrintWorker(OrventoApi &api, PrinterBindingStore store, Operations operations,
                      Scheduler &scheduler = Scheduler::system());
    ~ServerPrintWorker() override;
    ServerPrintWorker(const ServerPrintWorker &) = delete;
    ServerPrintWorker &operator=(const ServerPrintWorker &) = delete;

    void start() override;
    Task<void> refresh(bool reloadConfiguration = false) override;
    Task<void> dispose() override;
    Task<void> pause() override;
    Stream<PrintWorkerStatus> states() const override { return statusController_.stream(); }
    const PrintWorkerStatus &status() const override { return status_; }
    const std::vector<PrinterBinding> &bindings() const override { return bindings_; }
    const Json &configuration() const override { return configuration_; }
    Task<void> saveBindings(std::vector<PrinterBinding> bindings) override;
    Task<void> deleteJob(QString jobId, QString expectedState) override;
    Task<void> resolve(QString jobId, bool reprint) override;

    // The Windows printer the configuration names for a target.
    QString windowsPrinterName(const QString &target) const;
    // The local bindings followed by the automatic ones.
    Task<std::vector<PrinterBinding>> effectiveBindings(std::vector<PrinterBinding> local);

    // "orvento.print_receipt." + scope + "." + the job id, percent-encoded so
    // that no id makes a group or another key of the store.
    static QString receiptKey(const QString &scope, const QString &jobId);

    // The outcome of one job's handling and the claim token it ran under.
    struct JobResult {
        QString outcome;
        QString token;
    };

private:
    struct Gone {};

    Task<void> drain();
    Task<void> refreshCycle();
    Task<void> runCycle(std::shared_ptr<bool> alive);
    Task<JobResult> print(QString jobId, std::optional<PrinterBinding> binding, std::optional<QString> target,
                          std::optional<QString> previousToken);
    Task<void> finishJob(const QString &jobId, const QString &token, const QString &outcome);
    Task<void> change(std::function<Task<void>()> action);
    Task<void> waitForRun();
    void publish(PrintWorkerStatus status);
    void onDelta(const DeltaEvent &event);
    QString receiptKey(const QString &jobId) const { return receiptKey(store_.scope(), jobId); }
    bool writeReceipt(const QString &jobId, const QString &token, const QString &outcome);
    bool isHalted() const { return disposed_ || paused_ || changing_; }
    static void stillHere(const std::shared_ptr<bool> &alive);

    OrventoApi &api_;
    PrinterBindingStore store_;
    Operations operations_;
    Scheduler &scheduler_;
    PrintJobProtocol protocol_;
    StreamController<PrintWorkerStatus> statusController_;
    bool statusClosed_ = false;
    PrintWorkerStatus status_;
    std::vector<PrinterBinding> bindings_;
    Json configuration_ = Json::object();
    Subscription deltaSubscription_;
    Timer refreshTimer_;
    SingleFlight<void> running_;
    bool disposed_ = false;
    bool configLoaded_ = false;
    bool changing_ = false;
    bool paused_ = false;
    bool again_ = false;
    // Cleared when the worker goes; every task of it looks after each wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How a session makes its print worker.
using PrintWorkerFactory = std::function<std::unique_ptr<PrintWorker>(OrventoApi &, const ClientConfig &)>;

// The program's print worker for each session: a ServerPrintWorker over the
// session's API facade, the bindings and receipts of the session's printer
// scope in the installation's preference store, and the printers of the run.
// Fails with StateError when the preference store, the printing service or
// the printer channel is missing.
PrintWorkerFactory makeServerPrintWorkerFactory(std::shared_ptr<PreferenceStore> preferences, PrinterAccess access,
                                                Scheduler &scheduler = Scheduler::system());

} // namespace orvento
