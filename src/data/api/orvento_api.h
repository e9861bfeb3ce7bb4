#pragma once

#include "core/async/task.h"
#include "data/models/auxiliary_records.h"
#include "data/models/command.h"
#include "data/models/snapshot.h"
#include "data/transport/orvento_transport.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace orvento {

namespace detail {
// The download route of a document path when, after percent-escapes and dot
// segments are resolved ("\" counting as "/", as browsers read http paths),
// it lies inside the documents route of the workstation; none otherwise.
// The route is rebuilt from the resolved segments, so what was checked is
// what is fetched.
std::optional<QString> documentRoute(const QString &downloadPath, int workstationId);
} // namespace detail

// The facade through which the program talks to the server: one method per
// server operation, each one request through the transport, the reply turned
// into a record or an ApiException with a German text. It never starts or
// stops the transport, which must outlive it; nothing of the facade is
// touched after a request has been sent, so dropping it while a call waits
// is safe.
class OrventoApi {
public:
    static constexpr std::int64_t maxDocumentBytes = 20971520;
    static constexpr std::int64_t maxSideDishBytes = 8388608;
    // Sounds and the other files of the file route.
    static constexpr std::int64_t maxFileBytes = 8388608;
    // Replies whose records are small: heartbeat, release, command result,
    // cloud support.
    static constexpr std::int64_t maxSmallReplyBytes = 1048576;
    // Bons of a snapshot read in one turn of the event loop.
    static constexpr std::size_t snapshotBonsPerTurn = 200;

    OrventoApi(OrventoTransport &transport, int workstationId) : transport_(transport), workstationId_(workstationId) {}

    OrventoTransport &transport() const { return transport_; }
    int workstationId() const { return workstationId_; }

    Task<Snapshot> getSnapshot();
    Task<Overview> getOverview();
    Task<void> verifyCloudSupport();
    Task<DeltaBatch> getChanges(QString streamId, std::int64_t afterSequence);
    Task<void> heartbeat();
    Task<void> releaseClient();
    Task<CommandResult> sendCommand(CommandRequest request, QString requestId);
    // The server file by its name (the last part of path). With maxBytes, a
    // file that grows past it ends the download with an ApiException.
    Task<QByteArray> getFile(QString path, std::optional<std::int64_t> maxBytes = std::nullopt);
    Task<QByteArray> downloadDocument(DocumentInfo info);
    Task<DocumentInfo> createArchiveBonDocument(QString bonId);
    Task<std::vector<WorkstationSuggestion>> getWorkstationSuggestions();
    Task<QByteArray> getGraphicalSideDish(QString id);
    Task<Archive> getArchiveBons();
    Task<Statistics> getStatistics();
    Task<MenuOrders> getMenuOrders(QString mode, bool groupByTable, bool includeSideDishes);
    Task<DocumentInfo> createMenuOrdersDocument(QString mode, bool groupByTable, bool includeSideDishes);
    Task<Messaging> getMessaging();
    Task<ArticleCatalog> getArticles();

    // The reply check of most methods: a status outside 200..299 raises the
    // server's message (or "ZRK antwortete mit Status " + status) with its
    // code; a reply without an object raises "ZRK lieferte kein " + what + ".".
    static JsonReader expectMap(const TransportResponse &response, const QString &what);

private:
    OrventoTransport &transport_;
    int workstationId_;
};

} // namespace orvento
