/*
 * Reads the cloud connection settings from a JSON deployment file and checks them before a
 * MqttConfig is built. defaultConfig() and tryDefaultConfig() both go through deploymentFile() and
 * fromFile(); they differ in whether a failure is thrown or returned as text. The file is read
 * anew at each call, so a changed file or override path takes effect with the next one. The
 * override path is the only state shared between calls.
 */
#include "quarn_mqtt_config/mqtt_config.h"

#include "core/errors.h"
#include "data/models/json_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvento {
namespace {

QString &overridePath()
{
    static QString path;
    return path;
}

// Gives all failures the same opening and the full path at the end. It never returns, so code
// after a call may rely on the check having passed.
[[noreturn]] void fail(const QString &path, const QString &what)
{
    throw StateError(QStringLiteral("Cloud-Zugang nicht eingerichtet: ") + what + QStringLiteral(" (") +
                     QDir::toNativeSeparators(path) + QStringLiteral(")"));
}

// Tests length and characters, not structure. Colons and brackets let IPv6 addresses such as
// "[::1]" through. The ranges are spelled out because QChar's letter test would also accept
// letters like "ü".
bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253) {
        return false;
    }
    for (const QChar c : host) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('[') ||
                        c == QLatin1Char(']') || c == QLatin1Char('_');
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace

MqttConfig::MqttConfig(QStringList brokers, int port, QString username, QString password)
    : brokers_(std::move(brokers)), port_(port), username_(std::move(username)), password_(std::move(password))
{
}

QString MqttConfig::deploymentFile()
{
    if (!overridePath().isEmpty()) {
        return overridePath();
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(fileName));
}

void MqttConfig::setDeploymentFile(const QString &path) { overridePath() = path; }

MqttConfig MqttConfig::fromFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        fail(path, QStringLiteral("Die Datei %1 fehlt.").arg(QFileInfo(path).fileName()));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(path, QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(QFileInfo(path).fileName()));
    }
    // Reads at most 1 MiB; a JSON object cut off at that point fails to parse and is reported as
    // invalid JSON.
    const QByteArray bytes = file.read(1024 * 1024);
    Json json;
    try {
        json = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception &) {
        fail(path, QStringLiteral("Die Datei %1 ist kein gültiges JSON.").arg(QFileInfo(path).fileName()));
    }
    if (!json.is_object()) {
        fail(path, QStringLiteral("Die Datei %1 enthält kein JSON-Objekt.").arg(QFileInfo(path).fileName()));
    }
    QStringList brokers;
    if (const auto it = json.find("brokers"); it != json.end() && it->is_array()) {
        for (const auto &item : *it) {
            // An entry that is not a string becomes empty, which isHostName refuses. One bad entry
            // therefore fails the whole file rather than being skipped, and the order of the list
            // is kept.
            const QString host = item.is_string() ? QString::fromStdString(item.get<std::string>()).trimmed() : QString();
            if (!isHostName(host)) {
                fail(path, QStringLiteral("Ein Eintrag unter \"brokers\" ist kein Hostname."));
            }
            brokers.append(host);
        }
    }
    // Also reached when "brokers" is missing or no array, as both leave the list empty.
    if (brokers.isEmpty()) {
        fail(path, QStringLiteral("Unter \"brokers\" ist kein Broker eingetragen."));
    }
    // Port and account have the defaults the installation ships; only the
    // host names and the password must be set.
    int port = MqttConfig::defaultPort;
    if (const auto it = json.find("port"); it != json.end() && !it->is_null()) {
        // Anything but an integer becomes 0 and fails the range test, so the text "8883" is
        // refused. The 64-bit read keeps a value like 70000 intact until it is checked; null
        // counts as left out.
        const auto p = it->is_number_integer() ? it->get<std::int64_t>() : 0;
        if (p < 1 || p > 65535) {
            fail(path, QStringLiteral("\"port\" ist keine Portnummer."));
        }
        port = static_cast<int>(p);
    }
    // A missing key and a value of another type both give empty text, so a numeric "username"
    // leads to the default and a numeric "password" to the error.
    auto text = [&](const char *key) {
        const auto it = json.find(key);
        return (it != json.end() && it->is_string()) ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    QString username = text("username").trimmed();
    if (username.isEmpty()) {
        username = QString::fromLatin1(MqttConfig::defaultUsername);
    }
    // Not trimmed, unlike the name, since blanks can be part of a password.
    const QString password = text("password");
    if (password.isEmpty()) {
        fail(path, QStringLiteral("\"password\" fehlt."));
    }
    return MqttConfig(std::move(brokers), port, username, password);
}

MqttConfig MqttConfig::defaultConfig(const QString &topicPrefix)
{
    Q_UNUSED(topicPrefix);
    return fromFile(deploymentFile());
}

// Only OrventoError turns into none; other exceptions pass through. error may be null and is left
// untouched on success.
std::optional<MqttConfig> MqttConfig::tryDefaultConfig(QString *error)
{
    try {
        return fromFile(deploymentFile());
    } catch (const OrventoError &e) {
        if (error) {
            *error = e.message();
        }
        return std::nullopt;
    }
}

} // namespace orvento
