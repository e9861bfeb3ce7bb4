/*
 * Fetches print jobs from the server, sends them to the local printers and reports what became of
 * each. PrintJobProtocol turns each server operation into one request; ServerPrintWorker calls it
 * in cycles that load the configuration, post the printer bindings, list the jobs, then claim,
 * download, check and output them. Cycles go through running_, and again_ asks for another pass. A
 * receipt in the preference store, written before output begins, keeps a claim from being printed
 * twice. Coroutines hold a copy of alive_ and check it after waiting, because the worker may be
 * destroyed while they are suspended.
 */
#include "core/printing/print_worker.h"

#include "core/diagnostics/client_log.h"
#include "data/api/orvento_routes.h"
#include "data/transport/failure_type_name.h"

#include <QCryptographicHash>

namespace orvento {

namespace {

Json jsonText(const QString &text) { return Json(text.toStdString()); }

// A successful response whose content is no map also reaches the throw, so callers either get a
// map or an ApiException with the status code. The transport is held by reference and must outlive
// the request; the other arguments live in the coroutine frame.
Task<Json> requestOn(OrventoTransport &transport, QString method, QString route, RequestOptions options)
{
    const TransportResponse response = co_await transport.request(std::move(method), std::move(route), std::move(options));
    if (response.isSuccess()) {
        if (auto map = response.contentMap()) {
            co_return std::move(*map);
        }
    }
    throw ApiException(response.statusCode(),
                       response.errorMessage().value_or(QStringLiteral("Druckzustellung nicht verfügbar.")));
}

} // namespace

// A reply without a "Jobs" array gives an empty list, and entries that are not objects are
// skipped, so one odd entry does not hide the other jobs.
std::vector<Json> printJobsOf(const Json &reply)
{
    std::vector<Json> jobs;
    const JsonReader reader(reply);
    const auto list = reader.lookup("Jobs");
    if (!list || !list->isArray()) {
        return jobs;
    }
    for (const auto &item : list->items()) {
        if (item.isObject()) {
            jobs.push_back(item.toJson());
        }
    }
    return jobs;
}

PrintJobInfo PrintJobInfo::read(const Json &job)
{
    const JsonReader r(job);
    PrintJobInfo info;
    info.id = r.string("Id");
    info.state = r.string("State");
    info.ownedByClient = r.optBool("OwnedByClient");
    info.target = r.string("Target");
    // Falls back to the current target, so a job without this field compares as not rerouted in
    // runCycle().
    info.originalTarget = r.string("OriginalTarget", info.target);
    info.copies = r.integer("Copies");
    info.outcome = r.string("Outcome");
    info.needsPrinter = r.boolean("NeedsPrinter");
    return info;
}

// Looks up the entry under "PrinterRouting" by target name. An entry without "TimeoutSeconds" gets
// 60 for the readiness check.
PrinterRouting PrintingConfigurationReader::routing(const Json &configuration, const QString &target)
{
    const JsonReader routes = JsonReader(configuration).child("PrinterRouting");
    const JsonReader entry = routes.child(target.toStdString());
    PrinterRouting routing;
    routing.replacement = entry.string("Replacement");
    routing.check = entry.boolean("Check");
    routing.ip = entry.string("IP");
    routing.timeoutSeconds = entry.integer("TimeoutSeconds", 60);
    return routing;
}

bool PrintingConfigurationReader::showFallbackMessage(const Json &configuration)
{
    return JsonReader(configuration).boolean("ShowFallbackMessage");
}

bool PrintingConfigurationReader::displayOutput(const Json &configuration)
{
    return JsonReader(configuration).boolean("DisplayOutput");
}

Task<Json> PrintJobProtocol::request(QString method, QString route, RequestOptions options)
{
    // The transport is taken now; the task needs nothing of this object later.
    return requestOn(api_.transport(), std::move(method), std::move(route), std::move(options));
}

// Refuses the empty id and exactly the two dot segments: ".." is refused, "..." passes. jobRoute()
// relies on this before it builds any route.
bool PrintJobProtocol::isRoutableJobId(const QString &jobId)
{
    return !jobId.isEmpty() && jobId != QLatin1String(".") && jobId != QLatin1String("..");
}

QString PrintJobProtocol::jobRoute(const QString &jobId) const
{
    if (!isRoutableJobId(jobId)) {
        // "." and ".." survive percent-encoding and would turn the route into
        // the printing route itself or its parent.
        throw FormatError(QStringLiteral("Ungültige Auftragskennung: \"") + jobId + QLatin1Char('"'));
    }
    return OrventoRoutes::printingJob(api_.workstationId(), jobId);
}

Task<Json> PrintJobProtocol::configuration()
{
    return request(QStringLiteral("GET"), OrventoRoutes::printing(api_.workstationId()));
}

Task<void> PrintJobProtocol::postBindings(const std::vector<PrinterBinding> &bindings)
{
    // The whole list goes out as one array; without bindings an empty array is posted, not
    // nothing.
    Json body = Json::array();
    for (const auto &binding : bindings) {
        body.push_back(binding.serverJson());
    }
    RequestOptions options;
    options.body = std::move(body);
    co_await request(QStringLiteral("POST"), OrventoRoutes::printing(api_.workstationId()) + QStringLiteral("/bindings"),
                     std::move(options));
}

Task<Json> PrintJobProtocol::jobs()
{
    return request(QStringLiteral("GET"), OrventoRoutes::printing(api_.workstationId()) + QStringLiteral("/jobs"));
}

Task<Json> PrintJobProtocol::claim(const QString &jobId, std::optional<QString> target,
                                   std::optional<QString> previousToken)
{
    // Absent values are left out of the parameters rather than sent as null. runCycle() passes a
    // previous token when it tries a job again on the replacement printer.
    Json parameter = Json::object();
    if (target) {
        parameter["target"] = jsonText(*target);
    }
    if (previousToken) {
        parameter["previousToken"] = jsonText(*previousToken);
    }
    RequestOptions options;
    options.parameter = std::move(parameter);
    co_return co_await request(QStringLiteral("POST"), jobRoute(jobId) + QStringLiteral("/claim"), std::move(options));
}

// The offset is the number of bytes already received, and the token is the one the claim returned.
// A block may be shorter than chunkSize; print() goes on asking until it has the full length.
Task<Json> PrintJobProtocol::chunk(const QString &jobId, const QString &token, std::int64_t offset)
{
    RequestOptions options;
    options.parameter = Json{{"token", token.toStdString()}, {"offset", offset}, {"count", chunkSize}};
    co_return co_await request(QStringLiteral("GET"), jobRoute(jobId) + QStringLiteral("/chunks"), std::move(options));
}

Task<void> PrintJobProtocol::finish(const QString &jobId, const QString &token, const QString &outcome)
{
    RequestOptions options;
    options.parameter = Json{{"token", token.toStdString()}, {"outcome", outcome.toStdString()}};
    co_await request(QStringLiteral("POST"), jobRoute(jobId) + QStringLiteral("/finish"), std::move(options));
}

Task<void> PrintJobProtocol::deleteJob(const QString &jobId, const QString &expectedState)
{
    RequestOptions options;
    options.parameter = Json{{"expectedState", expectedState.toStdString()}};
    co_await request(QStringLiteral("DELETE"), jobRoute(jobId), std::move(options));
}

Task<void> PrintJobProtocol::resolve(const QString &jobId, bool reprint)
{
    RequestOptions options;
    options.parameter = Json{{"reprint", reprint}};
    co_await request(QStringLiteral("POST"), jobRoute(jobId) + QStringLiteral("/resolve"), std::move(options));
}

} // namespace orvento

// ---- the worker ----

namespace orvento {

namespace {

// Target names match whatever their case: "Kasse" and "KASSE" are one target.
bool sameText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// With duplicate targets the first binding wins. The pointer leads into the given vector, so it
// holds only while that vector is unchanged; runCycle() copies the binding at once.
const PrinterBinding *firstFor(const std::vector<PrinterBinding> &bindings, const QString &target)
{
    for (const auto &binding : bindings) {
        if (sameText(binding.target, target)) {
            return &binding;
        }
    }
    return nullptr;
}

bool isOutcomeWord(const QString &word)
{
    return word == printOutcome::printed || word == printOutcome::notSent || word == printOutcome::uncertain;
}

// Strict RFC 4648 Base64 of ASCII text; none when it does not decode.
std::optional<QByteArray> decodeChunkData(const QString &data)
{
    // toLatin1() has no defined result for characters outside Latin-1, so text beyond ASCII is
    // refused before the conversion instead of being decoded in altered form.
    for (QChar ch : data) {
        if (ch.unicode() >= 0x80) {
            return std::nullopt;
        }
    }
    auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(*decoded);
}

// A claim or chunk that fails its checks: the job ends "not_sent".
class InvalidJob : public FormatError {
public:
    using FormatError::FormatError;
};

} // namespace

// The returned functions hold plain pointers to the service, the channel and the scheduler, so all
// three must outlive the worker that uses them. With isWindows set, the worker also lists the
// installed printers and may run the readiness check.
ServerPrintWorker::Operations ServerPrintWorker::operationsFor(PrinterAccess access, Scheduler &scheduler)
{
    PrintingService *service = access.service;
    const channel::MethodChannel *channel = access.channel;
    Scheduler *clock = &scheduler;
    Operations operations;
    operations.isWindows = true;
    operations.sendBytes = [service](PrinterBinding binding, QByteArray bytes, std::int64_t copies) {
        return sendPrinterBytes(*service, std::move(binding), std::move(bytes), copies);
    };
    operations.checkReady = [channel, clock](PrinterBinding binding, QString ip, std::int64_t timeout) {
        return checkPrinterReady(*channel, *clock, std::move(binding), std::move(ip), timeout);
    };
    operations.listPrinters = [service]() { return service->listPrinters(); };
    return operations;
}

ServerPrintWorker::ServerPrintWorker(OrventoApi &api, PrinterBindingStore store, Operations operations,
                                     Scheduler &scheduler)
    : api_(api), store_(std::move(store)), operations_(std::move(operations)), scheduler_(scheduler), protocol_(api)
{
}

// Coroutines may still be suspended when the worker goes. They share ownership of this flag, so
// they can read it after the worker's own memory is released.
ServerPrintWorker::~ServerPrintWorker() { *alive_ = false; }

// Call this after every co_await, before the next use of a member. Gone unwinds the coroutine
// without touching the worker, and drain() ends it quietly.
void ServerPrintWorker::stillHere(const std::shared_ptr<bool> &alive)
{
    if (!*alive) {
        throw Gone{};
    }
}

// The job id is percent-encoded, so "a/b" becomes "a%2Fb" at the end of the key. The scope keeps
// equal job ids of different scopes apart.
QString ServerPrintWorker::receiptKey(const QString &scope, const QString &jobId)
{
    return QString::fromLatin1(receiptPrefix) + scope + QLatin1Char('.') +
           QString::fromLatin1(jobId.toUtf8().toPercentEncoding("!*'()"));
}

QString ServerPrintWorker::windowsPrinterName(const QString &target) const
{
    return orvento::windowsPrinterName(configuration_, target);
}

// The local list is returned unchanged when isWindows is off. Otherwise it is combined with the
// configuration and the printers present now; if listing them fails, the cycle ends before any
// bindings are posted.
Task<std::vector<PrinterBinding>> ServerPrintWorker::effectiveBindings(std::vector<PrinterBinding> local)
{
    if (!operations_.isWindows) {
        co_return local;
    }
    auto alive = alive_;
    const std::vector<PrinterInfo> printers = co_await operations_.listPrinters();
    stillHere(alive);
    co_return orvento::effectiveBindings(local, configuration_, true, printers);
}

void ServerPrintWorker::publish(PrintWorkerStatus status)
{
    // The status is kept even when the stream is closed, because change() reads its busy flag and
    // later cycles carry its jobs and notice over.
    status_ = status;
    if (!statusClosed_) {
        statusController_.add(std::move(status));
    }
}

// Looks for jobs at once, on each print event and on every timer tick. Both callbacks hold this
// object, so dispose() must cancel them; after pause() or dispose() nothing is started.
void ServerPrintWorker::start()
{
    if (disposed_ || paused_) {
        return;
    }
    deltaSubscription_ = api_.transport().deltas().listen([this](const DeltaEvent &event) { onDelta(event); });
    refreshTimer_ = scheduler_.periodic(refreshInterval, [this]() { spawn(refresh(), QStringLiteral("Bondruck")); });
    spawn(refresh(), QStringLiteral("Bondruck"));
}

void ServerPrintWorker::onDelta(const DeltaEvent &event)
{
    if (!std::holds_alternative<PrintAvailableEvent>(event)) {
        return;
    }
    configLoaded_ = false;
    // A running cycle may have read its job list before this event came, so drain() is asked for
    // another pass; otherwise the new job would wait for the timer.
    if (running_.isRunning()) {
        again_ = true;
    }
    spawn(refresh(), QStringLiteral("Bondruck"));
}

Task<void> ServerPrintWorker::refresh(bool reloadConfiguration)
{
    if (reloadConfiguration) {
        configLoaded_ = false;
        if (running_.isRunning()) {
            again_ = true;
        }
    }
    if (isHalted()) {
        co_return;
    }
    Future<void> run = running_.run([this]() { return drain(); });
    try {
        // Nothing of the worker is touched after this wait, so no alive check is needed here.
        co_await run;
    } catch (...) {
        // A cycle reports its own failures; a refresh never fails.
    }
}

Task<void> ServerPrintWorker::drain()
{
    auto alive = alive_;
    try {
        do {
            // Cleared before the cycle, not after it, so a request that arrives while the cycle
            // runs is kept. Two events during one cycle still cause a single extra pass.
            again_ = false;
            co_await refreshCycle();
            stillHere(alive);
        } while (again_ && !isHalted());
    } catch (const Gone &) {
        // The worker went meanwhile; nothing of it is touched any more.
    }
}

// Turns every failure of a cycle except Gone into a log line and a published notice, so drain()
// can carry on with a further pass.
Task<void> ServerPrintWorker::refreshCycle()
{
    if (api_.transport().state() != TransportState::connected) {
        // The configuration may change while the connection is down, so the first cycle after
        // reconnecting loads it again.
        configLoaded_ = false;
        co_return;
    }
    auto alive = alive_;
    std::exception_ptr failure;
    try {
        co_await runCycle(alive);
        co_return;
    } catch (const Gone &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Users see this general text unless the failure is an ApiException, whose own message is
    // shown. Details of other failures go to the log alone.
    QString message = cycleFailed;
    QString logged;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        // After either status the next cycle reads the configuration afresh instead of going on
        // with the copy it holds.
        if (e.statusCode() == 404 || e.statusCode() == 503) {
            configLoaded_ = false;
        }
        message = e.message();
        logged = e.message();
    } catch (const OrventoError &e) {
        logged = e.message();
    } catch (...) {
        logged = failureTypeName(failure);
    }
    ClientLog::instance().warn(QStringLiteral("Bondruck: ") + logged);
    // Keeps the last known job list on display and clears busy, which would otherwise go on
    // blocking change().
    publish(PrintWorkerStatus{status_.jobs, message, false});
}

Task<void> ServerPrintWorker::runCycle(std::shared_ptr<bool> alive)
{
    if (!configLoaded_) {
        Json configuration = co_await protocol_.configuration();
        stillHere(alive);
        configuration_ = std::move(configuration);
        auto local = co_await store_.load();
        stillHere(alive);
        bindings_ = std::move(local);
    }
    // Worked out and posted in each cycle, even without a reload, because printers can come and go
    // between cycles.
    const std::vector<PrinterBinding> effective = co_await effectiveBindings(bindings_);
    stillHere(alive);
    co_await protocol_.postBindings(effective);
    stillHere(alive);
    // Set only after the bindings were posted. If a step before this fails, a cycle that began
    // with a load leaves the flag false and the next one loads again.
    configLoaded_ = true;

    const Json firstReply = co_await protocol_.jobs();
    stillHere(alive);
    const std::vector<Json> jobs = printJobsOf(firstReply);
    // The previous notice stays up until the end of the cycle, when the new one is known.
    publish(PrintWorkerStatus{jobs, status_.notice, false});

    const bool showFallback = PrintingConfigurationReader::showFallbackMessage(configuration_);
    std::optional<QString> notice;
    for (const Json &map : jobs) {
        if (isHalted()) {
            break;
        }
        const PrintJobInfo job = PrintJobInfo::read(map);
        // A claimed job with a receipt was interrupted between the start of output and the end of
        // reporting. It goes back to print(), which can report it from the receipt; a claimed job
        // without a receipt is left alone.
        const bool ownClaim = job.state == QLatin1String("claimed") && job.isOwnedByClient() &&
                              store_.preferences()->getString(receiptKey(job.id)).has_value();
        if (job.state != QLatin1String("pending") && !ownClaim) {
            continue;
        }
        const PrinterBinding *found = firstFor(effective, job.target);
        std::optional<PrinterBinding> binding = found ? std::optional<PrinterBinding>(*found) : std::nullopt;
        const QString &original = job.originalTarget;
        const QString replacement = PrintingConfigurationReader::routing(configuration_, original).replacement;
        std::optional<PrinterBinding> replacementBinding;
        if (!replacement.isEmpty()) {
            for (const auto &candidate : effective) {
                // A replacement counts only if it has a binding and is not the original target
                // itself, else a failed job would be tried again on the same printer.
                if (sameText(candidate.target, replacement) && !sameText(candidate.target, original)) {
                    replacementBinding = candidate;
                    break;
                }
            }
        }
        // Already true when the server lists the job under another target: with original "A" and
        // target "B" this attempt is the replacement, so no second one follows.
        bool rerouted = !sameText(job.target, original);
        // An own claim keeps its missing binding, since reporting from the receipt needs no
        // printer and must not move the job to another target.
        if (!binding && !ownClaim && replacementBinding) {
            binding = replacementBinding;
            rerouted = true;
        }
        if (binding || ownClaim) {
            publish(PrintWorkerStatus{jobs, status_.notice, true});
            std::optional<QString> claimTarget;
            if (rerouted && binding) {
                claimTarget = binding->target;
            }
            // A failed claim or finish request leaves the loop through the exception; the
            // remaining jobs wait for a later cycle.
            const JobResult first = co_await print(job.id, binding, claimTarget, std::nullopt);
            stillHere(alive);
            bool printedOnReplacement = rerouted && first.outcome == printOutcome::printed;
            // Only "not sent" allows a second attempt. After an uncertain outcome paper may
            // already have come out, and the replacement could print the job twice.
            if (first.outcome == printOutcome::notSent && !rerouted && replacementBinding && !disposed_ && !paused_) {
                const JobResult second =
                    co_await print(job.id, replacementBinding, replacementBinding->target, first.token);
                stillHere(alive);
                printedOnReplacement = second.outcome == printOutcome::printed;
            }
            if (printedOnReplacement && showFallback) {
                // When the job was rerouted, the printer used is the one of the binding; after a
                // second attempt it is the configured replacement.
                const QString name = rerouted ? (binding ? binding->target : job.target) : replacement;
                notice = QStringLiteral("Drucker „") + original + QStringLiteral("“ nicht bereit. Ausgabe auf Ersatzdrucker „") +
                         name + QStringLiteral("“.");
            }
        } else if (operations_.isWindows && !notice) {
            // The first job without a printer sets this notice, and it does not displace a
            // fallback notice. A later fallback notice does replace it.
            const QString name = windowsPrinterName(job.target);
            if (!name.isEmpty()) {
                notice = QStringLiteral("Windows-Drucker „") + name + QStringLiteral("“ für Druckziel „") + job.target +
                         QStringLiteral("“ ist nicht installiert oder nicht verfügbar. Auftrag bleibt offen.");
            } else {
                notice = QStringLiteral("Für Druckziel „") + job.target +
                         QStringLiteral("“ ist in den WS-Stammdaten kein Windows-Drucker zugeordnet.");
            }
        }
    }

    // Read again because the loop has changed job states. The server's notice is used only when
    // the cycle has none of its own; if both are missing, the old notice disappears.
    const Json lastReply = co_await protocol_.jobs();
    stillHere(alive);
    if (!notice) {
        notice = JsonReader(lastReply).optString("Notice");
    }
    publish(PrintWorkerStatus{printJobsOf(lastReply), notice, false});
}

// Overwrites any receipt of the same job. False means it was not stored, and print() must then not
// rely on it.
bool ServerPrintWorker::writeReceipt(const QString &jobId, const QString &token, const QString &outcome)
{
    Json entry = Json::object();
    entry["token"] = token.toStdString();
    entry["outcome"] = outcome.toStdString();
    return store_.preferences()->setString(receiptKey(jobId), QString::fromStdString(entry.dump()));
}

Task<void> ServerPrintWorker::finishJob(const QString &jobId, const QString &token, const QString &outcome)
{
    // Only the three words ever reach the server.
    co_await protocol_.finish(jobId, token, isOutcomeWord(outcome) ? outcome : printOutcome::uncertain);
}

// Claims the job, reports it if a receipt matches, else checks, downloads and outputs it. The
// receipt goes from "started" to the outcome and is removed once the server has taken the report.
// Arguments are taken by value because they must last across the waits.
Task<ServerPrintWorker::JobResult> ServerPrintWorker::print(QString jobId, std::optional<PrinterBinding> binding,
                                                            std::optional<QString> target,
                                                            std::optional<QString> previousToken)
{
    auto alive = alive_;
    const std::shared_ptr<PreferenceStore> preferences = store_.preferences();
    const QString key = receiptKey(jobId);

    // Outside the try block on purpose of order: without a claim there is no token, so a failure
    // goes to the cycle and nothing is reported for the job.
    const Json claimReply = co_await protocol_.claim(jobId, target, previousToken);
    stillHere(alive);
    const JsonReader claim(claimReply);
    const QString token = claim.string("ClaimToken");

    // A job handled under this claim before is reported, never printed again.
    if (const auto stored = preferences->getString(key)) {
        JsonError error{};
        const QByteArray text = stored->toUtf8();
        const auto document = JsonDocument::parse(text, &error);
        // An unreadable receipt may stand for a job already printed, so the job is stopped here
        // instead of being output again.
        if (!document || !document->root().isObject()) {
            throw FormatError(QStringLiteral("Druckbeleg von Auftrag ") + jobId + QStringLiteral(" ist unlesbar."));
        }
        const JsonReader entry(document);
        // A receipt with another token belongs to an earlier claim and does not block this one; it
        // is overwritten when output starts or removed at the end.
        if (entry.string("token") == token) {
            const QString word = entry.string("outcome");
            // A receipt still at "started" means that output began but its end was not recorded,
            // so it is reported as uncertain.
            const QString outcome =
                (word == printOutcome::printed || word == printOutcome::notSent) ? word : printOutcome::uncertain;
            co_await finishJob(jobId, token, outcome);
            stillHere(alive);
            if (!preferences->remove(key)) {
                throw StateError(QStringLiteral("Druckbeleg konnte nicht entfernt werden."));
            }
            co_return JobResult{outcome, token};
        }
    }

    QString outcome = printOutcome::notSent;
    bool outputStarted = false;
    try {
        if (!binding) {
            throw InvalidJob(QStringLiteral("Kein Drucker für den Auftrag."));
        }
        // A claim that names no target counts as meant for the binding's target and passes the
        // comparison below.
        const QString claimTarget = claim.string("Target", binding->target);
        const std::int64_t length = claim.integer("Length");
        const QString profileId = claim.string("ProfileId");
        const std::int64_t copies = claim.integer("Copies");
        if (!sameText(claimTarget, binding->target) || token.isEmpty() || length < 1 || length > maxLength ||
            profileId != binding->profileId || copies < 1 || copies > maxCopies) {
            throw InvalidJob(QStringLiteral("Ungültiger Druckauftrag."));
        }

        const PrinterRouting routing = PrintingConfigurationReader::routing(configuration_, binding->target);
        // The check runs when the routing asks for it, and also whenever a target was passed, that
        // is, for a replacement printer. A problem ends the job as not sent, which lets runCycle()
        // try the replacement.
        if (operations_.isWindows && binding->connection == QLatin1String(PrinterBinding::windowsConnection) &&
            (routing.check || target)) {
            const std::optional<QString> problem =
                co_await operations_.checkReady(*binding, routing.ip, routing.timeoutSeconds);
            stillHere(alive);
            if (problem) {
                ClientLog::instance().warn(QStringLiteral("Bondruck: Druckerprüfung – ") + *problem);
                co_await finishJob(jobId, token, printOutcome::notSent);
                stillHere(alive);
                co_return JobResult{printOutcome::notSent, token};
            }
        }

        QByteArray bytes;
        // The length was limited to maxLength above, so the reply cannot make this reserve more
        // than that.
        bytes.reserve(static_cast<qsizetype>(length));
        while (bytes.size() < length) {
            const Json reply = co_await protocol_.chunk(jobId, token, bytes.size());
            stillHere(alive);
            const JsonReader chunk(reply);
            const QString data = chunk.string("Data");
            // Each block must repeat the requested offset, the claimed length and the token, so
            // blocks of another claim or position are not mixed in. The text size is limited
            // before decoding.
            if (chunk.integer("Offset") != bytes.size() || chunk.integer("TotalLength") != length ||
                chunk.string("Version") != token || data.size() > maxChunkBase64Chars) {
                throw InvalidJob(QStringLiteral("Ungültiger Datenblock."));
            }
            const std::optional<QByteArray> decoded = decodeChunkData(data);
            if (!decoded) {
                throw InvalidJob(QStringLiteral("Datenblock ist kein Base64."));
            }
            // An empty block would keep the loop from advancing. With length 10 and 4 bytes
            // received, a block of 7 is refused because 4 + 7 exceeds 10.
            if (decoded->isEmpty() || decoded->size() > PrintJobProtocol::chunkSize ||
                bytes.size() + decoded->size() > length) {
                throw InvalidJob(QStringLiteral("Ungültige Blocklänge."));
            }
            bytes.append(*decoded);
        }

        // toHex() gives lower-case digits and the comparison is exact, so the claim's checksum
        // must be lower case too.
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        if (QString::fromLatin1(digest) != claim.string("Sha256")) {
            throw InvalidJob(QStringLiteral("Prüfsumme stimmt nicht."));
        }

        // Last point at which pause() or dispose() can still stop the job; once output starts it
        // runs to its end.
        if (disposed_ || paused_) {
            co_await finishJob(jobId, token, printOutcome::notSent);
            stillHere(alive);
            co_return JobResult{printOutcome::notSent, token};
        }

        // Must be stored before the first byte goes out. If the program ends during output, the
        // receipt is what shows that the job may have printed. If it cannot be stored, nothing is
        // sent.
        if (!writeReceipt(jobId, token, QStringLiteral("started"))) {
            throw StateError(QStringLiteral("Druckbeleg konnte nicht gespeichert werden."));
        }
        outputStarted = true;
        const QString result = co_await operations_.sendBytes(*binding, std::move(bytes), copies);
        stillHere(alive);
        ClientLog::instance().info(QStringLiteral("Bondruck: Auftrag ") + jobId + QStringLiteral(" – ") + result);
        outcome = isOutcomeWord(result) ? result : printOutcome::uncertain;
        // If this write fails, the stored receipt still says "started", which reads as uncertain;
        // the report is made to agree with it.
        if (!writeReceipt(jobId, token, outcome)) {
            outcome = printOutcome::uncertain;
        }
    } catch (const Gone &) {
        // No report is sent, since the protocol object went with the worker. A receipt already
        // written stays for a later worker.
        throw;
    } catch (...) {
        outcome = outputStarted ? printOutcome::uncertain : printOutcome::notSent;
    }

    co_await finishJob(jobId, token, outcome);
    stillHere(alive);
    // Removed after the report, not before: if the finish request fails, the receipt remains and
    // the outcome can be reported in a later cycle.
    if (preferences->getString(key) && !preferences->remove(key)) {
        throw StateError(QStringLiteral("Druckbeleg konnte nicht entfernt werden."));
    }
    co_return JobResult{outcome, token};
}

Task<void> ServerPrintWorker::waitForRun()
{
    Future<void> run = running_.current();
    if (!run.isValid()) {
        co_return;
    }
    try {
        co_await run;
    } catch (...) {
        // The run reported its own failure.
    }
}

Task<void> ServerPrintWorker::change(std::function<Task<void>()> action)
{
    // busy is set from the first print of a cycle until that cycle ends, and changes are refused
    // then. A cycle that is only fetching is waited for instead.
    if (status_.busy || changing_ || paused_ || disposed_) {
        throw StateError(refusal);
    }
    auto alive = alive_;
    // Set before the wait, so a second change that arrives meanwhile is refused.
    changing_ = true;
    co_await waitForRun();
    stillHere(alive);
    try {
        co_await action();
    } catch (const Gone &) {
        throw;
    } catch (...) {
        // The action may have failed after the worker was destroyed, so the flag is reset only
        // while the worker exists.
        if (*alive) {
            changing_ = false;
        }
        throw;
    }
    stillHere(alive);
    changing_ = false;
    co_await refresh();
}

Task<void> ServerPrintWorker::saveBindings(std::vector<PrinterBinding> list)
{
    auto alive = alive_;
    return change([this, alive, list = std::move(list)]() -> Task<void> {
        // This inner closure is a temporary that is gone once the outer lambda returns, so it
        // captures nothing; its parameters live in the coroutine frame instead.
        return [](ServerPrintWorker *self, std::shared_ptr<bool> alive, std::vector<PrinterBinding> list) -> Task<void> {
            const std::vector<PrinterBinding> effective = co_await self->effectiveBindings(list);
            stillHere(alive);
            co_await self->protocol_.postBindings(effective);
            stillHere(alive);
            // Reset before saving: if the save fails, the next cycle loads the stored list again
            // and posts bindings made from it. The list as given is stored, not the effective one.
            self->configLoaded_ = false;
            co_await self->store_.save(list);
            stillHere(alive);
            self->bindings_ = list;
        }(this, alive, list);
    });
}

Task<void> ServerPrintWorker::deleteJob(QString jobId, QString expectedState)
{
    auto alive = alive_;
    return change([this, alive, jobId, expectedState]() -> Task<void> {
        return [](ServerPrintWorker *self, std::shared_ptr<bool> alive, QString id, QString state) -> Task<void> {
            co_await self->protocol_.deleteJob(id, state);
            stillHere(alive);
            const std::shared_ptr<PreferenceStore> preferences = self->store_.preferences();
            const QString key = self->receiptKey(id);
            // Runs after the server has deleted the job; if it refuses, the receipt is kept.
            if (preferences->getString(key) && !preferences->remove(key)) {
                throw StateError(QStringLiteral("Druckbeleg konnte nicht entfernt werden."));
            }
        }(this, alive, jobId, expectedState);
    });
}

Task<void> ServerPrintWorker::resolve(QString jobId, bool reprint)
{
    // The protocol takes the id by reference. It stays valid because change() holds this action in
    // its own frame until the request is done.
    return change([this, jobId, reprint]() -> Task<void> { return protocol_.resolve(jobId, reprint); });
}

Task<void> ServerPrintWorker::pause()
{
    // Set before the wait so that the running cycle sees it between jobs and before output.
    // start() and change() refuse from then on.
    paused_ = true;
    co_await waitForRun();
}

Task<void> ServerPrintWorker::dispose()
{
    // New runs are cut off first, then the current one is awaited. The stream closes last, so the
    // final statuses of that run still go out.
    disposed_ = true;
    refreshTimer_.cancel();
    deltaSubscription_.cancel();
    auto alive = alive_;
    co_await waitForRun();
    if (*alive) {
        statusClosed_ = true;
    }
}

PrintWorkerFactory makeServerPrintWorkerFactory(std::shared_ptr<PreferenceStore> preferences, PrinterAccess access,
                                                Scheduler &scheduler)
{
    // Checked when the factory is made, so a missing part shows up here and not when the first
    // worker is created.
    if (!preferences || !access.service || !access.channel) {
        throw StateError(QStringLiteral("Druckzustellung ohne Einstellungen, Druckdienst oder Druckerkanal."));
    }
    Scheduler *clock = &scheduler;
    // The preferences are shared by all workers made here, each with its own scope from the client
    // configuration. The scheduler, service and channel are held by pointer and must outlive the
    // factory and its workers.
    return [preferences = std::move(preferences), access, clock](OrventoApi &api,
                                                                 const ClientConfig &config) -> std::unique_ptr<PrintWorker> {
        return std::make_unique<ServerPrintWorker>(api, PrinterBindingStore(preferences, printerScope(config)),
                                                   ServerPrintWorker::operationsFor(access, *clock), *clock);
    };
}

} // namespace orvento
