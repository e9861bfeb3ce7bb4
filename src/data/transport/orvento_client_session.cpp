/*
 * Ties requests to this process through one "clientId" value, made once and shared by both forms
 * of sending it. applies() decides from the route alone; parameters() then sets the value in a
 * JSON object, while attach() writes it into the route's query string. For a matching route a
 * value from the caller is replaced; other routes get none added.
 */
#include "data/transport/orvento_client_session.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace orvento {

const QString &OrventoClientSession::id()
{
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together.
    static const QString value = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return value;
}

bool OrventoClientSession::applies(const QString &route)
{
    static const QRegularExpression prefix(QStringLiteral("^/?zrk/(v1/)?orvento/"));
    return prefix.match(route).hasMatch();
}

Json OrventoClientSession::parameters(const QString &route, const std::optional<Json> &parameter)
{
    Json result = Json::object();
    if (parameter && parameter->is_object()) {
        result = *parameter;
    }
    if (applies(route)) {
        result["clientId"] = id().toStdString();
    }
    return result;
}

QString OrventoClientSession::attach(const QString &route)
{
    if (!applies(route)) {
        return route;
    }
    // Split by hand rather than through QUrl, so the path and any escapes in
    // it stay exactly as the caller wrote them.
    QString path = route;
    QString fragment;
    // The fragment is cut off before "?" is looked for, so a question mark behind "#" is not taken
    // for the start of the query.
    const auto hash = path.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = path.mid(hash);
        path.truncate(hash);
    }
    QString query;
    const auto mark = path.indexOf(QLatin1Char('?'));
    if (mark >= 0) {
        query = path.mid(mark + 1);
        path.truncate(mark);
    }
    const QString encodedId = QString::fromLatin1(QUrl::toPercentEncoding(id()));
    QStringList items;
    bool replaced = false;
    if (!query.isEmpty()) {
        for (const QString &item : query.split(QLatin1Char('&'))) {
            const QString key = item.section(QLatin1Char('='), 0, 0);
            // Keys are compared after percent-decoding, so "client%49d=x" matches too. The first
            // match is replaced where it stands and later ones are dropped.
            if (QUrl::fromPercentEncoding(key.toUtf8()) == QLatin1String("clientId")) {
                if (!replaced) {
                    items.append(QStringLiteral("clientId=") + encodedId);
                    replaced = true;
                }
                continue;
            }
            if (!item.isEmpty()) {
                items.append(item);
            }
        }
    }
    if (!replaced) {
        items.append(QStringLiteral("clientId=") + encodedId);
    }
    return path + QLatin1Char('?') + items.join(QLatin1Char('&')) + fragment;
}

} // namespace orvento
