/*
 * Lists printers and prints PDF documents through libcups without blocking the calling thread.
 * Each public call hands a free function to a pool of one thread, awaits its future and lets
 * unwrap turn the WorkerResult into a value or an exception. The worker functions open a
 * Connection of their own per call and restart its deadline before each request. They share no
 * state with the service object, so a call may outlast whoever started it. Small parsers for job
 * names and lpoptions text stand apart in detail.
 */
#include "core/printing/cups/cups_printing_service.h"

#include "core/errors.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cups/cups.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace orvento {

namespace {

// Counted in UTF-8 bytes, not characters; cupsJobName cuts to it.
constexpr qsizetype maxJobNameBytes = 255;
constexpr qsizetype documentChunk = 64 * 1024;

// How a call on the worker thread ended; the UI thread turns it into a value
// or a failure.
enum class Outcome { ok, unreachable, refused };

template <typename T>
struct WorkerResult {
    // The message is filled for the two failure outcomes. A value of false with outcome ok is a
    // regular answer, not a failure.
    Outcome outcome = Outcome::ok;
    T value{};
    QString message;
};

QString cupsMessage()
{
    // libcups keeps the last error per thread, so this must run on the worker thread and before
    // another CUPS call replaces the text.
    const char *text = cupsLastErrorString();
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("unbekannter CUPS-Fehler");
}

// One connection of one call, with its time limits: connecting is bounded
// by httpConnect2, each request by the deadline the time-out callback reads.
class Connection {
public:
    Connection()
    {
        // Each call reads the set-up afresh (CUPS_SERVER, client.conf):
        // libcups keeps the server of a thread once it has read it.
        cupsSetServer(nullptr);
        const char *server = cupsServer();
        server_ = QString::fromUtf8(server ? server : "");
        http_ = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             static_cast<int>(CupsPrintingService::connectLimit.count()), nullptr);
        if (!http_) {
            // errno is saved first, since building the strings below may change it. When it is 0
            // the failure is reported as a time-out.
            const int error = errno;
            message_ = QStringLiteral("CUPS-Server „%1“ nicht erreichbar: %2")
                           .arg(server_, QString::fromLocal8Bit(std::strerror(error ? error : ETIMEDOUT)));
            return;
        }
        // The callback is asked after each second of waiting; it stops the
        // wait once the request's deadline has passed.
        httpSetTimeout(http_, 1.0, &Connection::keepWaiting, this);
    }
    ~Connection()
    {
        // Null when connecting failed, in which case there is nothing to close.
        if (http_) {
            httpClose(http_);
        }
    }
    // The object owns the connection handle, and its address is registered with the time-out
    // callback, so a copy would close the handle twice and a moved object would leave the callback
    // with a stale pointer.
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    http_t *http() const { return http_; }
    const QString &failure() const { return message_; }
    // Starts the time limit of the next request.
    void beginRequest() { deadline_ = QDeadlineTimer(CupsPrintingService::requestLimit); }
    // Looks only at the clock since the last beginRequest. Without a fresh beginRequest, time
    // spent on an earlier request would count against the next one.
    bool timedOut() const { return deadline_.hasExpired(); }

private:
    // libcups goes on waiting on 1 and gives up on 0.
    static int keepWaiting(http_t *, void *self) { return static_cast<Connection *>(self)->timedOut() ? 0 : 1; }

    QString server_;
    QString message_;
    http_t *http_ = nullptr;
    QDeadlineTimer deadline_{CupsPrintingService::requestLimit};
};

// A failure of a request that reached the server: a time-out or a broken
// connection counts as unreachable, everything else as refused.
template <typename T>
WorkerResult<T> requestFailure(const Connection &connection, const QString &what)
{
    WorkerResult<T> result;
    // Reads the thread's last CUPS status, so this must be called before any further request.
    const ipp_status_t status = cupsLastError();
    // The deadline is tested besides the status, because a wait that was broken off need not leave
    // a status that says so. An internal error counts as a lost connection too.
    const bool lost = connection.timedOut() || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
                      status == IPP_STATUS_ERROR_INTERNAL;
    result.outcome = lost ? Outcome::unreachable : Outcome::refused;
    result.message = what + QStringLiteral(": ") +
                     (connection.timedOut() ? QStringLiteral("Zeitlimit überschritten") : cupsMessage());
    return result;
}

QString attributeText(ipp_attribute_t *attribute)
{
    // Only the first value is taken; an attribute without a string gives an empty text.
    const char *text = ippGetString(attribute, 0, nullptr);
    return text ? QString::fromUtf8(text) : QString();
}

bool sameQueue(const QString &a, const QString &b)
{
    // CUPS holds queue names without regard to case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray readLpoptions(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file looks like an empty one, so the search for a default simply
        // goes on.
        return {};
    }
    // An lpoptions file is a few lines; more is no lpoptions file.
    return file.read(1024 * 1024);
}

// The user's default destination as libcups resolves it: LPDEST, PRINTER
// (other than "lp"), the "Default" of the user's lpoptions, then of the
// system's, else the server's default.
QString defaultDestination(Connection &connection)
{
    // The first source that names a destination wins, even if the server has no such queue;
    // listOnWorker then marks no printer as default.
    for (const char *variable : {"LPDEST", "PRINTER"}) {
        const char *value = std::getenv(variable);
        if (value && *value && !(std::strcmp(variable, "PRINTER") == 0 && std::strcmp(value, "lp") == 0)) {
            // A destination may carry an instance after a slash: "office/draft" gives "office",
            // the queue itself.
            return QString::fromUtf8(value).section(QLatin1Char('/'), 0, 0);
        }
    }
    const char *home = std::getenv("HOME");
    if (home && *home) {
        const QByteArray user = detail::lpoptionsDefault(readLpoptions(QDir(QString::fromLocal8Bit(home)).filePath(QStringLiteral(".cups/lpoptions"))));
        if (!user.isEmpty()) {
            return QString::fromUtf8(user);
        }
    }
    const char *serverRoot = std::getenv("CUPS_SERVERROOT");
    const QString systemFile = QDir(QString::fromLocal8Bit(serverRoot && *serverRoot ? serverRoot : "/etc/cups"))
                                   .filePath(QStringLiteral("lpoptions"));
    const QByteArray system = detail::lpoptionsDefault(readLpoptions(systemFile));
    if (!system.isEmpty()) {
        return QString::fromUtf8(system);
    }
    // The server is asked last, so a local setting saves the request. If it fails, the result is
    // empty and the list is still delivered, without a default.
    connection.beginRequest();
    const char *server = cupsGetDefault2(connection.http());
    return server ? QString::fromUtf8(server) : QString();
}

WorkerResult<std::vector<PrinterInfo>> listOnWorker()
{
    Connection connection;
    if (!connection.http()) {
        return {Outcome::unreachable, {}, connection.failure()};
    }
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char *const wanted[] = {"printer-name", "printer-info", "printer-state", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(wanted)), nullptr, wanted);
    connection.beginRequest();
    // cupsDoRequest frees the request whatever the result, so only the response is deleted here.
    ipp_t *response = cupsDoRequest(connection.http(), request, "/");
    // The success codes of IPP end at IPP_STATUS_OK_CONFLICTING; anything above it is an error.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        if (response && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
            // No queue at all.
            ippDelete(response);
            // With a null response the loop below does not run, and the result is an empty list
            // rather than a failure.
            response = nullptr;
        } else {
            ippDelete(response);
            return requestFailure<std::vector<PrinterInfo>>(connection, QStringLiteral("Druckerliste von CUPS"));
        }
    }

    WorkerResult<std::vector<PrinterInfo>> result;
    // Collects one printer's attributes. The start values matter: a queue whose accepting
    // attribute is missing or has another type ends up as not available.
    struct Queue {
        QString name;
        QString info;
        int state = 0;
        bool accepting = false;
    };
    std::optional<Queue> queue;
    // Closes the printer collected so far and is harmless when there is none. A queue without a
    // name is dropped. For example, name "bar" with a blank info, accepting jobs but stopped,
    // becomes a printer shown as "bar" that is not available.
    auto flush = [&]() {
        if (queue && !queue->name.isEmpty()) {
            PrinterInfo printer;
            printer.identifier = queue->name;
            printer.name = queue->info.trimmed().isEmpty() ? queue->name : queue->info;
            printer.isAvailable = queue->accepting && queue->state != IPP_PSTATE_STOPPED;
            result.value.push_back(std::move(printer));
        }
        queue.reset();
    };
    for (ipp_attribute_t *attribute = response ? ippFirstAttribute(response) : nullptr; attribute;
         attribute = ippNextAttribute(response)) {
        // The response is one flat sequence in which an unnamed separator stands between printers.
        // A separator or an attribute of another group therefore ends the current printer.
        if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER || !ippGetName(attribute)) {
            flush();
            continue;
        }
        if (!queue) {
            queue.emplace();
        }
        const char *name = ippGetName(attribute);
        const ipp_tag_t tag = ippGetValueTag(attribute);
        // The value type is checked along with the name, so an attribute of an unexpected type
        // leaves the start value in place.
        if (std::strcmp(name, "printer-name") == 0 && (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG)) {
            queue->name = attributeText(attribute);
        } else if (std::strcmp(name, "printer-info") == 0 && (tag == IPP_TAG_TEXT || tag == IPP_TAG_TEXTLANG)) {
            queue->info = attributeText(attribute);
        } else if (std::strcmp(name, "printer-state") == 0 && tag == IPP_TAG_ENUM) {
            queue->state = ippGetInteger(attribute, 0);
        } else if (std::strcmp(name, "printer-is-accepting-jobs") == 0 && tag == IPP_TAG_BOOLEAN) {
            queue->accepting = ippGetBoolean(attribute, 0) != 0;
        }
    }
    // No separator needs to follow the last printer, so it is closed here.
    flush();
    ippDelete(response);

    // May send a request of its own, which replaces the last CUPS error; the status of the list
    // request has been evaluated by now.
    const QString fallback = defaultDestination(connection);
    if (!fallback.isEmpty()) {
        for (PrinterInfo &printer : result.value) {
            if (sameQueue(printer.identifier, fallback)) {
                printer.isDefault = true;
                break;
            }
        }
    }
    return result;
}

// What CUPS can hold as a queue name; anything else never reaches a request
// path.
bool isQueueName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 127) {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test against
        // 0x20. As unsigned values they pass, so "Küche" is accepted while "a b" and "a/b" are
        // not.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '/' || c == '#' || c == '\\') {
            return false;
        }
    }
    return true;
}

WorkerResult<bool> printOnWorker(const QByteArray &printer, const QByteArray &jobName, const QByteArray &pdf)
{
    // Checked before connecting, because the name goes into the request path and the printer URI
    // below.
    if (!isQueueName(printer)) {
        return {Outcome::refused, false, QStringLiteral("Kein gültiger CUPS-Druckername: „%1“").arg(QString::fromUtf8(printer))};
    }
    Connection connection;
    if (!connection.http()) {
        return {Outcome::unreachable, false, connection.failure()};
    }
    http_t *http = connection.http();
    // Create-Job is written here rather than through cupsCreateJob, which
    // looks the queue up with cupsGetNamedDest and may browse the network
    // for a name the server does not know.
    char uri[HTTP_MAX_URI];
    // The URI only names the queue; the request itself goes to the server that http is connected
    // to.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printer.constData());
    ipp_t *request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!jobName.isEmpty()) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.constData());
    }
    connection.beginRequest();
    ipp_t *response = cupsDoRequest(http, request, "/");
    // Stays 0 when the request fails or the answer has no job-id, so the single test below covers
    // both cases.
    int job = 0;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
            job = ippGetInteger(id, 0);
        }
    }
    ippDelete(response);
    if (job <= 0) {
        return requestFailure<bool>(connection, QStringLiteral("Druckauftrag für „%1“ nicht angelegt")
                                                    .arg(QString::fromUtf8(printer)));
    }

    // From here on the job exists: whatever the server refuses is a copy not
    // printed.
    connection.beginRequest();
    // The final 1 marks this as the last document of the job, which lets the server start on it.
    bool sent = cupsStartDocument(http, printer.constData(), job, jobName.isEmpty() ? nullptr : jobName.constData(),
                                  CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    // Stops at the first chunk that is not taken. A document of 150000 bytes goes out as 65536,
    // 65536 and 18928 bytes.
    for (qsizetype offset = 0; sent && offset < pdf.size(); offset += documentChunk) {
        const qsizetype length = std::min(documentChunk, pdf.size() - offset);
        sent = cupsWriteRequestData(http, pdf.constData() + offset, static_cast<size_t>(length)) ==
               HTTP_STATUS_CONTINUE;
    }
    // Called even when sending broke off, so that the request is brought to an end before the
    // connection is used for the cancellation.
    const ipp_status_t status = cupsFinishDocument(http, printer.constData());
    // An answer that comes after the deadline counts as not printed, even if its status is good,
    // and the job is cancelled.
    const bool printed = sent && status <= IPP_STATUS_OK_CONFLICTING && !connection.timedOut();
    if (!printed) {
        // A job without its document would wait in the queue; it goes.
        connection.beginRequest();
        // The result is ignored, since the caller learns of the failed copy either way.
        cupsCancelJob2(http, printer.constData(), job, 0);
    }
    // The outcome is ok even when printed is false, so unwrap returns false instead of throwing.
    return {Outcome::ok, printed, {}};
}

template <typename T>
T unwrap(WorkerResult<T> result)
{
    // Runs in the awaiting coroutine, not on the worker. An unreachable server becomes a
    // TimeoutError even when it refused the connection at once; a refusal becomes a StateError.
    switch (result.outcome) {
    case Outcome::ok:
        return std::move(result.value);
    case Outcome::unreachable:
        throw TimeoutError(result.message);
    case Outcome::refused:
        break;
    }
    throw StateError(result.message);
}

} // namespace

namespace detail {

QByteArray cupsJobName(const QString &name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Drops the control characters below 0x20, DEL and the range 0x80 to 0x9f. A name made up
        // only of these comes out empty, and printOnWorker then sends no job-name.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            continue;
        }
        clean.append(c);
    }
    QByteArray utf8 = clean.toUtf8();
    if (utf8.size() <= maxJobNameBytes) {
        return utf8;
    }
    qsizetype cut = maxJobNameBytes;
    // Back to the first byte of a character.
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xc0) == 0x80) {
        --cut;
    }
    utf8.truncate(cut);
    return utf8;
}

QByteArray lpoptionsDefault(const QByteArray &text)
{
    QByteArray found;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        qsizetype blank = 0;
        while (blank < line.size() && line.at(blank) != ' ' && line.at(blank) != '\t') {
            ++blank;
        }
        // Skips empty lines, a keyword without a value and other keywords. Since the line is
        // trimmed, a blank found in it always has something after it.
        if (blank == 0 || blank == line.size() || line.left(blank).toLower() != "default") {
            continue;
        }
        QByteArray destination = line.mid(blank + 1).trimmed();
        // Keeps the bare queue name: "Default office/draft media=a4" gives "office".
        for (qsizetype i = 0; i < destination.size(); ++i) {
            const char c = destination.at(i);
            if (c == ' ' || c == '\t' || c == '/') {
                destination.truncate(i);
                break;
            }
        }
        // A later default line replaces an earlier one, but not when nothing is left of its value,
        // as with "Default /draft".
        if (!destination.isEmpty()) {
            found = destination;
        }
    }
    return found;
}

} // namespace detail

CupsPrintingService::CupsPrintingService() : pool_(std::make_unique<QThreadPool>())
{
    // With a single thread the calls run one after another in the order they were made, so a slow
    // server also delays the calls queued behind it.
    pool_->setMaxThreadCount(1);
}

// Blocks until running and queued calls have ended, which the connection and request limits keep
// bounded.
CupsPrintingService::~CupsPrintingService() { pool_->waitForDone(); }

Task<PrintingCapabilities> CupsPrintingService::capabilities() { co_return PrintingCapabilities{true, true}; }

Task<std::vector<PrinterInfo>> CupsPrintingService::listPrinters()
{
    QFuture<WorkerResult<std::vector<PrinterInfo>>> future = QtConcurrent::run(pool_.get(), &listOnWorker);
    // Nothing of this object is used after the wait.
    co_return unwrap(co_await future);
}

Task<bool> CupsPrintingService::printPdf(QString printerIdentifier, QString jobName, QByteArray pdf, PageFormat format)
{
    // The page format is not passed on to the worker; the document goes out as it is.
    Q_UNUSED(format);
    // The lambda owns its data and captures nothing of this object. The names are converted to
    // bytes here, because printOnWorker expects a job name that is already cleaned and cut.
    QFuture<WorkerResult<bool>> future =
        QtConcurrent::run(pool_.get(), [printer = printerIdentifier.toUtf8(), name = detail::cupsJobName(jobName),
                                        pdf = std::move(pdf)]() { return printOnWorker(printer, name, pdf); });
    co_return unwrap(co_await future);
}

} // namespace orvento
