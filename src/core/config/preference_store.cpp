#include "core/config/preference_store.h"

#include "core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace orvento {
namespace {

QString defaultPath()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kavrel"),
                             QStringLiteral("orvento"));
    return settings.fileName();
}

// Writes one change and syncs; on failure puts the previous value back so
// the shared in-memory copy of the file does not show what was not stored.
bool writeChange(const QString &path, const QString &key, const std::optional<QVariant> &value)
{
    QSettings settings(path, QSettings::IniFormat);
    const QVariant previous = settings.value(key);
    const bool had = settings.contains(key);
    if (value) {
        settings.setValue(key, *value);
    } else {
        settings.remove(key);
    }
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        return true;
    }
    if (had) {
        settings.setValue(key, previous);
    } else {
        settings.remove(key);
    }
    return false;
}

} // namespace

IniPreferenceStore::IniPreferenceStore() : filePath_(defaultPath()) {}

IniPreferenceStore::IniPreferenceStore(QString filePath) : filePath_(std::move(filePath)) {}

std::optional<QString> IniPreferenceStore::getString(const QString &key) const
{
    const QSettings settings(filePath_, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> IniPreferenceStore::getBool(const QString &key) const
{
    const QSettings settings(filePath_, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // The INI file holds text: only "true" and "false" are truth values.
    const QString text = value.toString();
    if (text == QLatin1String("true")) {
        return true;
    }
    if (text == QLatin1String("false")) {
        return false;
    }
    return std::nullopt;
}

bool IniPreferenceStore::setString(const QString &key, const QString &value)
{
    return writeChange(filePath_, key, QVariant(value));
}

bool IniPreferenceStore::setBool(const QString &key, bool value)
{
    return writeChange(filePath_, key, QVariant(value ? QStringLiteral("true") : QStringLiteral("false")));
}

bool IniPreferenceStore::remove(const QString &key) { return writeChange(filePath_, key, std::nullopt); }

void IniPreferenceStore::verifyReadable() const
{
    const QFileInfo file(filePath_);
    if (!file.exists()) {
        return;
    }
    const QString name = QDir::toNativeSeparators(filePath_);
    if (!file.isFile() || !file.isReadable()) {
        throw FileSystemError(QStringLiteral("Einstellungsdatei „") + name + QStringLiteral("“ ist nicht lesbar."));
    }
    const QSettings settings(filePath_, QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw FileSystemError(QStringLiteral("Einstellungsdatei „") + name + QStringLiteral("“ ist nicht lesbar."));
    case QSettings::FormatError:
        throw FormatError(QStringLiteral("Einstellungsdatei „") + name +
                          QStringLiteral("“ ist beschädigt oder unvollständig geschrieben."));
    }
}

QStringList IniPreferenceStore::keys() const
{
    const QSettings settings(filePath_, QSettings::IniFormat);
    return settings.allKeys();
}

} // namespace orvento
