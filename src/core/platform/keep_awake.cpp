/*
 * Holds and returns one inhibit request at the screen saver service through asynchronous DBus
 * calls. A successful acquire stores the cookie from the reply, and release sends that same cookie
 * back, so the optional cookie alone decides whether either call has work to do. A bus error reply
 * becomes a StateError built from its name and message.
 */
#include "core/platform/keep_awake.h"

#include "core/errors.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace orvento {
namespace {

QString describe(const QDBusMessage &reply)
{
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

ScreenSaverKeepAwake::ScreenSaverKeepAwake(QDBusConnection connection) : connection_(std::move(connection)) {}

Task<void> ScreenSaverKeepAwake::acquire()
{
    if (cookie_) {
        co_return;
    }
    if (!connection_.isConnected()) {
        const QString reason = connection_.lastError().message();
        throw StateError(QStringLiteral("Keine Verbindung zum Sitzungsbus") +
                         (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("Inhibit"));
    call << QStringLiteral("Quarn Orvento") << QStringLiteral("Küchenanzeige bleibt eingeschaltet");
    QDBusPendingCall pending = connection_.asyncCall(call, callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw StateError(describe(reply));
    }
    const QList<QVariant> arguments = reply.arguments();
    bool ok = false;
    // The conversion flag decides, not the number: a cookie of 0 is accepted, while an empty reply
    // or a first argument that is no number fails and leaves nothing held.
    const uint cookie = arguments.isEmpty() ? 0 : arguments.first().toUInt(&ok);
    if (!ok) {
        throw FormatError(QStringLiteral("Bildschirmschoner antwortet ohne Kennung"));
    }
    cookie_ = cookie;
}

Task<void> ScreenSaverKeepAwake::release()
{
    if (!cookie_) {
        co_return;
    }
    const uint cookie = *cookie_;
    // Cleared before the call goes out, so isHeld turns false at once and a failed UnInhibit is
    // not repeated by a later release.
    cookie_.reset();
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusPendingCall pending = connection_.asyncCall(call, callTimeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw StateError(describe(reply));
    }
}

} // namespace orvento
