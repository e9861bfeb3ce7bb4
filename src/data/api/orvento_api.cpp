/*
 * Turns typed calls into requests to the server and its replies into typed values. Each call takes
 * its route from OrventoRoutes, sends it through the shared transport and decodes the answer. Most
 * JSON replies pass one common check that turns a failed status or a body without an object into
 * an ApiException, whereas command replies are judged by their Success field. Downloads run under
 * a byte limit, and exceeding it is reported as an ApiException too. Document paths that come with
 * a DocumentInfo are normalised and must lie below the workstation's documents prefix before they
 * are requested.
 */
#include "data/api/orvento_api.h"

#include "core/async/post.h"
#include "data/api/orvento_routes.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace orvento {

namespace detail {

// Yields the route for a document, or none when the path leaves the prefix. With a prefix of a/b,
// the path "/a/x/../b/c%20d?v=1#p" loses its slash and fragment, "?v=1" is set aside, and the
// parts resolve to a, b and "c d". These are encoded again and joined, and the query is appended.
std::optional<QString> documentRoute(const QString &downloadPath, int workstationId)
{
    // Only one leading slash is dropped. A second one leaves an empty first part, which cannot
    // equal a prefix part because the prefix is split without empty parts.
    QString path = downloadPath.startsWith(QLatin1Char('/')) ? downloadPath.mid(1) : downloadPath;
    QString query;
    // The fragment goes first, since a question mark behind a hash belongs to the fragment and
    // does not start a query. Both cuts precede the decoding, so an encoded %23 or %3F stays part
    // of a name.
    if (const auto hash = path.indexOf(QLatin1Char('#')); hash >= 0) {
        path.truncate(hash);
    }
    if (const auto mark = path.indexOf(QLatin1Char('?')); mark >= 0) {
        query = path.mid(mark);
        path.truncate(mark);
    }
    // Decoded once and before splitting, so %2e%2e and %2f act as real dots and separators in the
    // steps below. A doubly encoded %252e becomes the plain text %2e and is treated as part of a
    // name.
    QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    decoded.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QChar ch : decoded) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
            return std::nullopt;
        }
    }
    QStringList resolved;
    for (const QString &part : decoded.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            // Climbing above the root is refused instead of ignored: a/../../b ends here, because
            // the list is already empty at the second "..".
            if (resolved.isEmpty()) {
                return std::nullopt;
            }
            resolved.removeLast();
            continue;
        }
        // Empty parts are kept, so a doubled slash inside the prefix shifts the parts and fails
        // the comparison.
        resolved.append(part);
    }
    const QStringList prefix =
        OrventoRoutes::documentsPrefix(workstationId).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The prefix itself is no document; at least one part must follow. This also keeps the index
    // in the loop below within resolved.
    if (resolved.size() <= prefix.size()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        // Compared part by part and case-sensitively, so a prefix of a/b does not accept a/bc.
        if (resolved[i] != prefix[i]) {
            return std::nullopt;
        }
    }
    const QStringList rest = resolved.mid(prefix.size());
    // Refuses a path that adds nothing but slashes to the prefix, such as a/b/ for the prefix a/b.
    if (std::all_of(rest.begin(), rest.end(), [](const QString &s) { return s.isEmpty(); })) {
        return std::nullopt;
    }
    // The route is built from the resolved parts and not from the received text, so the path that
    // was checked is the path that is requested.
    QStringList encoded;
    for (const QString &part : resolved) {
        encoded.append(OrventoRoutes::segment(part));
    }
    return encoded.join(QLatin1Char('/')) + query;
}

} // namespace detail

namespace {

// Request options are built outside the coroutines: braced JSON temporaries
// inside coroutine bodies are not reliably kept alive by the compiler.
RequestOptions withTimeout(Millis limit)
{
    RequestOptions options;
    options.timeout = limit;
    options.maxBytes = OrventoApi::maxSmallReplyBytes;
    return options;
}

RequestOptions smallReply()
{
    RequestOptions options;
    options.maxBytes = OrventoApi::maxSmallReplyBytes;
    return options;
}

// Sets no size limit, unlike the options for small replies, so the default of RequestOptions
// applies to a batch of changes.
RequestOptions changesOptions(const QString &streamId, std::int64_t afterSequence)
{
    Json parameter = Json::object();
    parameter["streamId"] = streamId.toStdString();
    parameter["afterSequence"] = afterSequence;
    RequestOptions options;
    options.parameter = std::move(parameter);
    return options;
}

RequestOptions menuOrderOptions(const QString &mode, bool groupByTable, bool includeSideDishes)
{
    Json parameter = Json::object();
    parameter["mode"] = mode.toStdString();
    parameter["groupByTable"] = groupByTable;
    parameter["includeSideDishes"] = includeSideDishes;
    RequestOptions options;
    options.parameter = std::move(parameter);
    return options;
}

RequestOptions commandOptions(const CommandRequest &request, const QString &requestId)
{
    RequestOptions options;
    options.body = request.toJson();
    // The id comes from the caller, so a repeated send carries the same id when the caller passes
    // it again. Whether the server replayed an earlier answer is read from the reply in
    // commandResultOf.
    options.requestId = requestId;
    options.maxBytes = OrventoApi::maxSmallReplyBytes;
    return options;
}

const QString methodGet = QStringLiteral("GET");
const QString methodPost = QStringLiteral("POST");
constexpr Millis shortLimit{5000};

// The status code does not decide here: a reply with a non-null Success is returned as a result
// even with an error status, so a refused command reaches the caller as a value. A reply without
// Success throws even when its status is 200.
CommandResult commandResultOf(const TransportResponse &response, const QString &commandType)
{
    if (const auto reader = response.contentObject()) {
        const auto success = reader->lookup("Success");
        if (success && !success->isNull()) {
            return CommandResult::fromJson(*reader, response.idempotencyReplayed());
        }
    }
    const QString status = QString::number(response.statusCode());
    throw ApiException(response.statusCode(),
                       response.errorMessage().value_or(QStringLiteral("Command ") + commandType +
                                                        QStringLiteral(" ohne Ergebnis (Status ") + status +
                                                        QLatin1Char(')')),
                       std::nullopt, response.content());
}

void checkCloudSupport(const TransportResponse &response)
{
    // Tested before expectMap, which would otherwise report the 404 itself. Callers get 426, the
    // HTTP status for a required upgrade, both for a missing route and for an unsuitable version.
    if (response.statusCode() == 404) {
        throw ApiException(426, QStringLiteral("Die ZRK-Schnittstelle muss für Orvento-Cloudverbindungen aktualisiert werden."));
    }
    const JsonReader reader = OrventoApi::expectMap(response, QStringLiteral("Cloud-Unterstützung"));
    // Missing fields fall back to 0 and false and therefore count as unsupported. The version must
    // match exactly, so a 2 is refused as well.
    if (reader.integer("Version", 0) == 1 && reader.boolean("Push", false)) {
        return;
    }
    throw ApiException(426, QStringLiteral("Die ZRK-Schnittstelle unterstützt diese Cloudverbindung noch nicht."));
}

std::vector<WorkstationSuggestion> suggestionsOf(const TransportResponse &response)
{
    const JsonReader reader = OrventoApi::expectMap(response, QStringLiteral("Arbeitsstationsvorschläge"));
    std::vector<WorkstationSuggestion> result;
    for (const JsonReader &item : reader.maps("Workstations")) {
        WorkstationSuggestion suggestion = WorkstationSuggestion::fromJson(item);
        // Entries outside 0 to 999 are left out silently, so one unusable entry does not cost the
        // caller the whole list.
        if (suggestion.workstationId() >= 0 && suggestion.workstationId() <= 999) {
            result.push_back(std::move(suggestion));
        }
    }
    return result;
}

QString fileNameOf(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    // Both separators count, so "sounds\bell.wav" and "sounds/bell.wav" give "bell.wav". Splitting
    // an empty path still yields one empty part, so last() has an element, and the test below
    // refuses it, as it does a path ending in a separator.
    const QString name = path.split(separators).last();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        throw ApiException(0, QStringLiteral("Ungültiger Dateiname: ") + path);
    }
    return name;
}

} // namespace

// The status is judged before the body, so an error reply that carries a JSON object still throws,
// with its message and code when it has them. A successful reply without an object throws too.
JsonReader OrventoApi::expectMap(const TransportResponse &response, const QString &what)
{
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
        throw ApiException(status,
                           response.errorMessage().value_or(QStringLiteral("ZRK antwortete mit Status ") +
                                                            QString::number(status)),
                           response.errorCode(), response.content());
    }
    if (auto map = response.contentObject()) {
        return std::move(*map);
    }
    throw ApiException(status, QStringLiteral("ZRK lieferte kein ") + what + QLatin1Char('.'));
}

Task<Snapshot> OrventoApi::getSnapshot()
{
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::snapshot(workstationId_));
    // A large board is read a slice of bons per loop turn, so the display
    // keeps drawing and the link keeps being served meanwhile. Nothing of
    // the facade is touched after the first slice. A reply received as JSON
    // text is read straight from it; a text that way does not take goes the
    // way of the parsed reply, which gives the usual answer for it.
    if (const auto received = response.receivedJson(); received && response.isSuccess()) {
        SnapshotReader fromText(received->bytes, received->json);
        while (!fromText.readBons(snapshotBonsPerTurn)) {
            co_await nextLoopTurn();
        }
        // A text this reader could not take falls through to the parsed reply below, and its
        // partial result is dropped.
        if (!fromText.failed()) {
            co_return std::move(fromText).take();
        }
    }
    // Replies with an error status also arrive here, as the branch above requires success;
    // expectMap then throws for them.
    SnapshotReader reader(expectMap(response, QStringLiteral("Snapshot")));
    while (!reader.readBons(snapshotBonsPerTurn)) {
        co_await nextLoopTurn();
    }
    co_return std::move(reader).take();
}

Task<Overview> OrventoApi::getOverview()
{
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::overview(workstationId_));
    co_return Overview::fromJson(expectMap(response, QStringLiteral("Uebersicht")));
}

Task<void> OrventoApi::verifyCloudSupport()
{
    const TransportResponse response =
        co_await transport_.request(methodGet, OrventoRoutes::cloud(workstationId_), smallReply());
    checkCloudSupport(response);
}

// The parameters are taken by value, so they live in the coroutine frame whatever becomes of the
// caller's own.
Task<DeltaBatch> OrventoApi::getChanges(QString streamId, std::int64_t afterSequence)
{
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::changes(workstationId_),
                                                                   changesOptions(streamId, afterSequence));
    co_return DeltaBatch::fromJson(expectMap(response, QStringLiteral("Delta")));
}

Task<void> OrventoApi::heartbeat()
{
    const TransportResponse response =
        co_await transport_.request(methodPost, OrventoRoutes::heartbeat(workstationId_), withTimeout(shortLimit));
    // Called only for its checks: the contents are ignored, but a failed status or a reply without
    // an object makes the heartbeat fail.
    expectMap(response, QStringLiteral("Lebenszeichen"));
}

Task<void> OrventoApi::releaseClient()
{
    const TransportResponse response =
        co_await transport_.request(methodPost, OrventoRoutes::release(workstationId_), withTimeout(shortLimit));
    expectMap(response, QStringLiteral("Abmeldebestätigung"));
}

Task<CommandResult> OrventoApi::sendCommand(CommandRequest request, QString requestId)
{
    const QString commandType = request.commandType();
    const TransportResponse response = co_await transport_.request(methodPost, OrventoRoutes::commands(workstationId_),
                                                                   commandOptions(request, requestId));
    co_return commandResultOf(response, commandType);
}

Task<QByteArray> OrventoApi::getFile(QString path, std::optional<std::int64_t> maxBytes)
{
    // Only the last part of the path is sent; folders in front of it are dropped, and a path
    // without a usable name throws before any request.
    const QString name = fileNameOf(path);
    const QString route = OrventoRoutes::file(name);
    // Without a limit of the caller's, a file has the size of a sound at most.
    try {
        // Awaited inside the try block on purpose: the limit error is raised when the download
        // resumes here, and handing the task on unawaited would bypass the handler.
        co_return co_await transport_.downloadBytes(route, maxBytes.value_or(maxFileBytes));
    } catch (const DownloadLimitError &error) {
        throw ApiException(0, QStringLiteral("Datei ") + name + QStringLiteral(" ist groesser als ") +
                                  QString::number(error.limit()) + QStringLiteral(" Bytes."));
    }
}

Task<QByteArray> OrventoApi::downloadDocument(DocumentInfo info)
{
    const auto route = detail::documentRoute(info.downloadPath(), workstationId_);
    if (!route) {
        throw ApiException(0, QStringLiteral("Dokumentpfad gehoert nicht zu dieser Arbeitsstation."));
    }
    const QString tooLarge = QStringLiteral("Dokument ist leer oder groesser als 20 MB.");
    // Refuses by the announced length before anything is requested. That length is only a
    // statement about the document, so the download below is held to the same maximum again.
    if (info.length() < 1 || info.length() > maxDocumentBytes) {
        throw ApiException(0, tooLarge);
    }
    try {
        co_return co_await transport_.downloadBytes(*route, maxDocumentBytes);
    } catch (const DownloadLimitError &) {
        throw ApiException(0, tooLarge);
    }
}

// Returns only the description of the new document; its contents are fetched by passing that to
// downloadDocument.
Task<DocumentInfo> OrventoApi::createArchiveBonDocument(QString bonId)
{
    const TransportResponse response =
        co_await transport_.request(methodPost, OrventoRoutes::archiveBonDocument(workstationId_, bonId));
    co_return DocumentInfo::fromJson(expectMap(response, QStringLiteral("Dokument")));
}

Task<std::vector<WorkstationSuggestion>> OrventoApi::getWorkstationSuggestions()
{
    // This route takes no workstation id, unlike those of the other JSON calls here.
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::setupWorkstations());
    co_return suggestionsOf(response);
}

Task<QByteArray> OrventoApi::getGraphicalSideDish(QString id)
{
    const QString invalid = QStringLiteral("Beilagenbild ist leer oder größer als 8 MB.");
    // Declared outside the try block because the size is judged after it.
    QByteArray bytes;
    try {
        bytes = co_await transport_.downloadBytes(OrventoRoutes::sideDishImage(workstationId_, id), maxSideDishBytes);
    } catch (const DownloadLimitError &) {
        throw ApiException(400, invalid);
    }
    // An empty reply does not exceed the download limit, so it has to be caught here; it gets the
    // same message as an oversized image.
    if (bytes.isEmpty() || bytes.size() > maxSideDishBytes) {
        throw ApiException(400, invalid);
    }
    co_return bytes;
}

Task<Archive> OrventoApi::getArchiveBons()
{
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::archiveBons(workstationId_));
    co_return Archive::fromJson(expectMap(response, QStringLiteral("Archiv")));
}

Task<Statistics> OrventoApi::getStatistics()
{
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::statistics(workstationId_));
    co_return Statistics::fromJson(expectMap(response, QStringLiteral("Statistik")));
}

Task<MenuOrders> OrventoApi::getMenuOrders(QString mode, bool groupByTable, bool includeSideDishes)
{
    const TransportResponse response = co_await transport_.request(
        methodGet, OrventoRoutes::menuOrders(workstationId_), menuOrderOptions(mode, groupByTable, includeSideDishes));
    co_return MenuOrders::fromJson(expectMap(response, QStringLiteral("Menuebestellungen")));
}

// Uses the same options builder as getMenuOrders, so the same arguments send the same parameters
// for the list and for its document.
Task<DocumentInfo> OrventoApi::createMenuOrdersDocument(QString mode, bool groupByTable, bool includeSideDishes)
{
    const TransportResponse response =
        co_await transport_.request(methodPost, OrventoRoutes::menuOrdersDocument(workstationId_),
                                    menuOrderOptions(mode, groupByTable, includeSideDishes));
    co_return DocumentInfo::fromJson(expectMap(response, QStringLiteral("Dokument")));
}

Task<Messaging> OrventoApi::getMessaging()
{
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::messaging(workstationId_));
    co_return Messaging::fromJson(expectMap(response, QStringLiteral("Nachrichtendaten")));
}

Task<ArticleCatalog> OrventoApi::getArticles()
{
    // No options are passed, as for the other full listings, so the transport's defaults govern
    // the time and size of the reply.
    const TransportResponse response = co_await transport_.request(methodGet, OrventoRoutes::articles(workstationId_));
    co_return ArticleCatalog::fromJson(expectMap(response, QStringLiteral("Artikel")));
}

} // namespace orvento
