#pragma once

#include <QString>

namespace orvento {

// Every route and topic name of the Zrk interface for one workstation. The
// workstation number is written in decimal without leading zeros. Values
// that come from the server and go into a path (a bon id, a file name) are
// percent-encoded as one path segment, so they cannot change the route.
class OrventoRoutes {
public:
    OrventoRoutes() = delete;

    // "zrk/orvento/" + ws
    static QString snapshot(int ws);
    static QString overview(int ws);
    static QString changes(int ws);
    static QString commands(int ws);
    static QString archiveBons(int ws);
    static QString archiveBonDocument(int ws, const QString &bonId);
    static QString statistics(int ws);
    static QString menuOrders(int ws);
    static QString menuOrdersDocument(int ws);
    static QString messaging(int ws);
    static QString articles(int ws);
    static QString cloud(int ws);
    static QString heartbeat(int ws);
    static QString release(int ws);
    static QString setupWorkstations();
    // "zrk/update/orventoWindows": the client update check.
    static QString update();
    // "zrk/update/orventoWindows/" + version (one segment): the package of
    // that build on the local server.
    static QString updatePackage(const QString &version);
    // Print jobs: "zrk/orvento/" + ws + "/printing", and one job under it as
    // printing(ws) + "/jobs/" + the id as one percent-encoded segment.
    static QString printing(int ws);
    static QString printingJob(int ws, const QString &jobId);
    // "zrk/v1/orvento/" + ws: the form of the local HTTP interface's files.
    static QString httpSnapshot(int ws);
    static QString documentsPrefix(int ws);
    static QString sideDishImage(int ws, const QString &id);
    // "zrk/files/" + the name as one percent-encoded segment.
    static QString file(const QString &name);
    static QString changesTopic(int ws);
    static QString replyTopic(const QString &clientId);

    // The text as one percent-encoded path segment (everything but letters,
    // digits and "-._~" escaped).
    static QString segment(const QString &text);
};

} // namespace orvento
