#include "core/config/preference_store.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSettings>
#include <QVariant>

#include <sys/stat.h>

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

QString unreadableText(const QString &filePath)
{
    return QStringLiteral("Einstellungsdatei „") + QDir::toNativeSeparators(filePath) +
           QStringLiteral("“ ist nicht lesbar.");
}

QString damagedText(const QString &filePath)
{
    return QStringLiteral("Einstellungsdatei „") + QDir::toNativeSeparators(filePath) +
           QStringLiteral("“ ist beschädigt oder unvollständig geschrieben.");
}

std::int64_t nanosOf(const struct timespec &time) { return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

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
QSettings::Status writeOnce(const QString &path, const QString &key, const std::optional<QVariant> &value)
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
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError) {
        return status;
    }
    if (had) {
        settings.setValue(key, previous);
    } else {
        settings.remove(key);
    }
    return status;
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
    return writeChange(key, QVariant(value));
}

bool IniPreferenceStore::setBool(const QString &key, bool value)
{
    return writeChange(key, QVariant(value ? QStringLiteral("true") : QStringLiteral("false")));
}

bool IniPreferenceStore::remove(const QString &key) { return writeChange(key, std::nullopt); }

void IniPreferenceStore::verifyReadable() const
{
    switch (check()) {
    case Verdict::unknown:
    case Verdict::sound:
        return;
    // The file's place goes to the log for the administrator; the message
    // is shown to the kitchen as it is.
    case Verdict::unreadable:
        ClientLog::instance().error(unreadableText(filePath_));
        throw FileSystemError(QStringLiteral("Die Einstellungsdatei ist nicht lesbar."));
    case Verdict::damaged:
        ClientLog::instance().error(damagedText(filePath_));
        throw FormatError(QStringLiteral("Die Einstellungsdatei ist beschädigt oder unvollständig geschrieben."));
    }
}

IniPreferenceStore::Stamp IniPreferenceStore::stampOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    return {true,
            std::uint64_t(status.st_dev),
            std::uint64_t(status.st_ino),
            std::int64_t(status.st_size),
            nanosOf(status.st_mtim),
            nanosOf(status.st_ctim)};
}

IniPreferenceStore::Verdict IniPreferenceStore::readVerdict(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return Verdict::sound;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return Verdict::unreadable;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Verdict::unreadable;
    }
    if (!looksLikeIni(bytes)) {
        return Verdict::damaged;
    }
    const QSettings settings(path, QSettings::IniFormat);
    switch (settings.status()) {
    case QSettings::NoError:
        return Verdict::sound;
    case QSettings::AccessError:
        return Verdict::unreadable;
    case QSettings::FormatError:
        return Verdict::damaged;
    }
    return Verdict::damaged;
}

IniPreferenceStore::Verdict IniPreferenceStore::check() const
{
    // The stamp is taken before the file is read: a change while it is read
    // shows as a change at the next look.
    const Stamp now = stampOf(filePath_);
    if (verdict_ != Verdict::unknown && now == checked_) {
        return verdict_;
    }
    ++fileChecks_;
    checked_ = now;
    verdict_ = readVerdict(filePath_);
    return verdict_;
}

void IniPreferenceStore::remember(Verdict verdict) const
{
    checked_ = stampOf(filePath_);
    verdict_ = verdict;
}

bool IniPreferenceStore::writeChange(const QString &key, const std::optional<QVariant> &value)
{
    if (check() == Verdict::damaged && !setAsideDamaged(filePath_)) {
        return false;
    }
    QSettings::Status status = writeOnce(filePath_, key, value);
    if (status == QSettings::FormatError && setAsideDamaged(filePath_)) {
        // The file turned damaged on disk after it was checked.
        status = writeOnce(filePath_, key, value);
    }
    if (status != QSettings::NoError) {
        // Looked at again before the next write.
        verdict_ = Verdict::unknown;
        return false;
    }
    // What QSettings wrote itself reads as a whole.
    remember(Verdict::sound);
    return true;
}

QStringList IniPreferenceStore::keys() const
{
    const QSettings settings(filePath_, QSettings::IniFormat);
    return settings.allKeys();
}

} // namespace orvento
