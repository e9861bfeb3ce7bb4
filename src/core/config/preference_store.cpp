#include "core/config/preference_store.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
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

namespace {

// Whether the text has the shape QSettings writes: UTF-8 without NUL bytes,
// every line empty, a comment, a section header or a "key=value" entry.
// QSettings itself passes over much of what does not fit.
bool looksLikeIni(const QByteArray &bytes)
{
    if (bytes.contains('\0')) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return false;
    }
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('[')) ? !trimmed.endsWith(QLatin1Char(']'))
                                                  : !trimmed.contains(QLatin1Char('='))) {
            return false;
        }
    }
    return true;
}

} // namespace

void IniPreferenceStore::verifyReadable() const
{
    const QFileInfo info(filePath_);
    if (!info.exists()) {
        return;
    }
    const QString name = QDir::toNativeSeparators(filePath_);
    const QString unreadable = QStringLiteral("Einstellungsdatei „") + name + QStringLiteral("“ ist nicht lesbar.");
    const QString damaged =
        QStringLiteral("Einstellungsdatei „") + name + QStringLiteral("“ ist beschädigt oder unvollständig geschrieben.");
    QFile file(filePath_);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(unreadable);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(unreadable);
    }
    if (!looksLikeIni(bytes)) {
        throw FormatError(damaged);
    }
    const QSettings settings(filePath_, QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw FileSystemError(unreadable);
    case QSettings::FormatError:
        throw FormatError(damaged);
    }
}

QStringList IniPreferenceStore::keys() const
{
    const QSettings settings(filePath_, QSettings::IniFormat);
    return settings.allKeys();
}

} // namespace orvento
