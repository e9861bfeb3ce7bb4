/*
 * Joins a tenant's token and optional profile id into the topic prefix for the cloud broker. The
 * constructor checks both once, so topicPrefix can join them unchecked, and mqtt hands the result
 * to the broker defaults.
 */
#include "core/config/cloud_connection.h"

#include "core/errors.h"

#include <QRegularExpression>

namespace orvento {

CloudConnection::CloudConnection(const QString &token, std::optional<std::int64_t> profileId)
    : token_(token.trimmed()), profileId_(profileId)
{
    // A profile id of 0 is accepted; only negative ones are refused.
    if (!isValidToken(token_) || (profileId_ && *profileId_ < 0)) {
        throw FormatError(QStringLiteral("Cloudtoken oder Profil-ID ungültig."));
    }
}

bool CloudConnection::isValidToken(const QString &text)
{
    static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,16}")));
    return rule.match(text.trimmed()).hasMatch();
}

QString CloudConnection::topicPrefix() const
{
    // Token "abc" with profile 7 gives "abc-7", without a profile "abc".
    return profileId_ ? token_ + QLatin1Char('-') + QString::number(*profileId_) : token_;
}

MqttConfig CloudConnection::mqtt() const { return MqttConfig::defaultConfig(topicPrefix()); }

ZrkServerEndpoint CloudConnection::endpoint() const
{
    const auto defaults = MqttConfig::tryDefaultConfig();
    const QStringList brokers = defaults ? defaults->brokers() : QStringList();
    // first() needs a list with an entry, so an empty one gives an empty host instead.
    return ZrkServerEndpoint(QStringLiteral("cloud"), QStringLiteral("Quarn Cloud"), std::nullopt,
                             brokers.isEmpty() ? QString() : brokers.first(), brokers, std::nullopt, 8883, 0,
                             std::nullopt, false);
}

QString CloudConnection::toString() const { return QStringLiteral("Quarn Cloud (Token ausgeblendet)"); }

} // namespace orvento
