#include "core/config/preference_store.h"

#include "core/diagnostics/client_log.h"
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

void verifyIniFile(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (!info.exists()) {
        return;
    }
    const QString name = QDir::toNativeSeparators(filePath);
    const QString unreadable = QStringLiteral("Einstellungsdatei „") + name + QStringLiteral("“ ist nicht lesbar.");
    const QString damaged =
        QStringLiteral("Einstellungsdatei „") + name + QStringLiteral("“ ist beschädigt oder unvollständig geschrieben.");
    QFile file(filePath);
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
    const QSettings settings(filePath, QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw FileSystemError(unreadable);
    case QSettings::FormatError:
        throw FormatError(damaged);
    }
}

// A damaged file takes no writes (QSettings leaves a file it cannot parse
// as it is), so neither "Neu einrichten" nor a new configuration would ever
// reach it. It is set aside as "<file>.defekt" for the administrator, and
// what could still be read goes into a fresh file.
bool setAsideDamaged(const QString &path)
{
    QList<std::pair<QString, QVariant>> readable;
    {
        const QSettings old(path, QSettings::IniFormat);
        for (const QString &key : old.allKeys()) {
            readable.append({key, old.value(key)});
        }
    }
    const QString aside = path + QStringLiteral(".defekt");
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) {
        return false;
    }
    ClientLog::instance().warn(QStringLiteral("Einstellungsdatei beschädigt, beiseitegelegt als ") +
                               QDir::toNativeSeparators(aside));
    QSettings fresh(path, QSettings::IniFormat);
    for (const auto &[key, value] : readable) {
        fresh.setValue(key, value);
    }
    fresh.sync();
    return fresh.status() == QSettings::NoError;
}

// Writes one change and syncs; on failure puts the previous value back so
// the shared in-memory copy of the file does not show what was not stored.
bool writeChange(const QString &path, const QString &key, const std::optional<QVariant> &value)
{
    try {
        verifyIniFile(path);
    } catch (const FormatError &) {
        if (!setAsideDamaged(path)) {
            return false;
        }
    } catch (const FileSystemError &) {
        // The write below fails on its own.
    }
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

void IniPreferenceStore::verifyReadable() const { verifyIniFile(filePath_); }

QStringList IniPreferenceStore::keys() const
{
    const QSettings settings(filePath_, QSettings::IniFormat);
    return settings.allKeys();
}

} // namespace orvento
