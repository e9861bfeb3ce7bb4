/*
 * Puts the server's paths and topics together as plain strings, without any state or checks.
 * Longer routes are built by calling the shorter ones, so a change to snapshot() moves every route
 * below it, from overview to release. The files of the HTTP interface hang on httpSnapshot()
 * instead, and the setup, update, file and topic names have roots of their own. Ids, names and
 * versions that go into a path pass through segment() first.
 */
#include "data/api/orvento_routes.h"

#include <QUrl>

namespace orvento {

// toPercentEncoding escapes the UTF-8 bytes and returns ASCII only, so fromLatin1 loses nothing.
// "a/b ä" becomes "a%2Fb%20%C3%A4", one segment with no slash left in it.
QString OrventoRoutes::segment(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString OrventoRoutes::snapshot(int ws) { return QStringLiteral("zrk/orvento/") + QString::number(ws); }
QString OrventoRoutes::overview(int ws) { return snapshot(ws) + QStringLiteral("/overview"); }
QString OrventoRoutes::changes(int ws) { return snapshot(ws) + QStringLiteral("/changes"); }
QString OrventoRoutes::commands(int ws) { return snapshot(ws) + QStringLiteral("/commands"); }
QString OrventoRoutes::archiveBons(int ws) { return snapshot(ws) + QStringLiteral("/archive-bons"); }
QString OrventoRoutes::archiveBonDocument(int ws, const QString &bonId)
{
    return archiveBons(ws) + QLatin1Char('/') + segment(bonId) + QStringLiteral("/document");
}
QString OrventoRoutes::statistics(int ws) { return snapshot(ws) + QStringLiteral("/statistics"); }
QString OrventoRoutes::menuOrders(int ws) { return snapshot(ws) + QStringLiteral("/menu-orders"); }
QString OrventoRoutes::menuOrdersDocument(int ws) { return menuOrders(ws) + QStringLiteral("/document"); }
QString OrventoRoutes::messaging(int ws) { return snapshot(ws) + QStringLiteral("/messaging"); }
QString OrventoRoutes::articles(int ws) { return snapshot(ws) + QStringLiteral("/articles"); }
QString OrventoRoutes::cloud(int ws) { return snapshot(ws) + QStringLiteral("/cloud"); }
QString OrventoRoutes::heartbeat(int ws) { return snapshot(ws) + QStringLiteral("/client/heartbeat"); }
QString OrventoRoutes::printing(int ws) { return snapshot(ws) + QStringLiteral("/printing"); }
QString OrventoRoutes::printingJob(int ws, const QString &jobId)
{
    return printing(ws) + QStringLiteral("/jobs/") + segment(jobId);
}
QString OrventoRoutes::release(int ws) { return snapshot(ws) + QStringLiteral("/client/release"); }
QString OrventoRoutes::setupWorkstations() { return QStringLiteral("zrk/orvento/setup/workstations"); }
QString OrventoRoutes::update() { return QStringLiteral("zrk/update/orventoWindows"); }
QString OrventoRoutes::updatePackage(const QString &version) { return update() + QLatin1Char('/') + segment(version); }
QString OrventoRoutes::httpSnapshot(int ws) { return QStringLiteral("zrk/v1/orvento/") + QString::number(ws); }
// The closing slash belongs to the prefix: what starts with it lies below documents, and a
// neighbour such as "documents2" does not match.
QString OrventoRoutes::documentsPrefix(int ws) { return httpSnapshot(ws) + QStringLiteral("/documents/"); }
QString OrventoRoutes::sideDishImage(int ws, const QString &id)
{
    return httpSnapshot(ws) + QStringLiteral("/side-dish-images/") + segment(id);
}
QString OrventoRoutes::file(const QString &name) { return QStringLiteral("zrk/files/") + segment(name); }
QString OrventoRoutes::changesTopic(int ws)
{
    return QStringLiteral("ZRK/ORVENTO/") + QString::number(ws) + QStringLiteral("/CHANGES");
}
// The client id goes in as it stands, without segment(), so topic and id agree character for
// character.
QString OrventoRoutes::replyTopic(const QString &clientId) { return QStringLiteral("ZRK/ORVENTO/") + clientId; }

} // namespace orvento
