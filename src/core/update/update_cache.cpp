/*
 * Stores update packages in folders reserved for the current user and checks them against their
 * declared size and SHA-256. openPrivateFolders walks down from a base folder and hands the last
 * descriptor to a CacheFolder, whose file operations name files relative to it, so moving the path
 * does not redirect them. updateDirectory derives a folder path from the checksum, writeAll stores
 * the bytes, and validPackage reads them back. File system errors raise with the path and the
 * system's text, while an unusable package is just false.
 */
#include "core/update/update_cache.h"

#include "core/async/post.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvento::detail {
namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void failFs(const QString &what, const QString &path, int error)
{
    throw FileSystemError(what + QStringLiteral(": ") + QDir::toNativeSeparators(path) + QStringLiteral(" (") +
                          systemText(error) + QLatin1Char(')'));
}

[[noreturn]] void unprotected(const QString &path)
{
    throw FormatError(QStringLiteral("Update-Ordner ist nicht geschützt: ") + QDir::toNativeSeparators(path));
}

QByteArray nameBytes(const QString &name) { return QFile::encodeName(name); }

// Lets the event loop run before going on.
Task<void> nextLoopStep()
{
    auto step = std::make_shared<Completer<void>>();
    auto future = step->future();
    post([step]() { step->complete(); });
    co_await future;
}

constexpr qsizetype readPiece = 1024 * 1024;
// Read between two turns of the event loop.
constexpr qint64 readPerStep = 8 * 1024 * 1024;

} // namespace

FileHandle::~FileHandle()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // The source is left with -1, so just one handle closes the descriptor.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle CacheFolder::openExisting(const QString &name) const
{
    // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK keeps the open from
    // waiting on a pipe without a writer. Failure raises nothing here; the caller must test
    // isOpen().
    return FileHandle(::openat(fd(), nameBytes(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

FileHandle CacheFolder::createNew(const QString &name) const
{
    const QByteArray n = nameBytes(name);
    // A missing old file is fine. Any other failure stops here, because O_EXCL below accepts no
    // existing name.
    if (::unlinkat(fd(), n.constData(), 0) != 0 && errno != ENOENT) {
        failFs(QStringLiteral("Alte Datei kann nicht gelöscht werden"), filePath(name), errno);
    }
    FileHandle file(::openat(fd(), n.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!file.isOpen()) {
        failFs(QStringLiteral("Datei kann nicht angelegt werden"), filePath(name), errno);
    }
    // The mode given to openat is reduced by the process's umask; with 0277 it would end as 0400.
    // This sets exactly 0600.
    if (::fchmod(file.fd(), 0600) != 0) {
        failFs(QStringLiteral("Dateirechte können nicht gesetzt werden"), filePath(name), errno);
    }
    return file;
}

void CacheFolder::rename(const QString &from, const QString &to) const
{
    // Both names lie in the same folder, so the file takes its new name in one step and replaces
    // an existing target.
    if (::renameat(fd(), nameBytes(from).constData(), fd(), nameBytes(to).constData()) != 0) {
        failFs(QStringLiteral("Datei kann nicht umbenannt werden"), filePath(from), errno);
    }
}

void CacheFolder::remove(const QString &name) const
{
    if (::unlinkat(fd(), nameBytes(name).constData(), 0) != 0 && errno != ENOENT) {
        failFs(QStringLiteral("Datei kann nicht gelöscht werden"), filePath(name), errno);
    }
}

// Creates and opens each folder of names inside the previous one. The checks of owner and mode
// apply to these folders, not to base; with no names, base itself is returned.
CacheFolder openPrivateFolders(const QString &base, const QStringList &names)
{
    QString path = QDir::cleanPath(base);
    if (!QDir(path).exists() && !QDir().mkpath(path)) {
        failFs(QStringLiteral("Ordner kann nicht angelegt werden"), path, errno);
    }
    FileHandle parent(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen()) {
        failFs(QStringLiteral("Ordner kann nicht geöffnet werden"), path, errno);
    }
    const uid_t user = ::geteuid();
    for (const QString &name : names) {
        path += QLatin1Char('/') + name;
        const QByteArray n = nameBytes(name);
        // An existing folder is accepted at this point because the checks below run on whatever is
        // then opened.
        if (::mkdirat(parent.fd(), n.constData(), 0700) != 0 && errno != EEXIST) {
            failFs(QStringLiteral("Ordner kann nicht angelegt werden"), path, errno);
        }
        FileHandle folder(::openat(parent.fd(), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen()) {
            // A symbolic link or a plain file in the folder's place ends up here and is reported
            // as unprotected, not as a system error.
            if (errno == ELOOP || errno == ENOTDIR) {
                unprotected(path);
            }
            failFs(QStringLiteral("Ordner kann nicht geöffnet werden"), path, errno);
        }
        struct stat info {};
        // Examines the open descriptor and not the path, so the folder checked is the one used
        // afterwards.
        if (::fstat(folder.fd(), &info) != 0) {
            failFs(QStringLiteral("Ordner kann nicht geprüft werden"), path, errno);
        }
        if (!S_ISDIR(info.st_mode) || info.st_uid != user) {
            unprotected(path);
        }
        // The mask includes the set-id and sticky bits, so 02700 is corrected just like 0755.
        if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.fd(), 0700) != 0) {
            failFs(QStringLiteral("Ordnerrechte können nicht gesetzt werden"), path, errno);
        }
        // Closes the previous folder and makes this one the starting point for the next name.
        parent = std::move(folder);
    }
    return CacheFolder(std::move(parent), path);
}

QString updateDirectory(const QString &cacheDirectory, const UpdateInfo &info)
{
    const QString sha = info.sha256().value_or(QString());
    // The checksum becomes a folder name, so it must be exactly 64 hex digits, which leaves no
    // room for separators or dots. A missing one is empty and fails on its length.
    bool hex = sha.size() == 64;
    for (const QChar c : sha) {
        hex = hex && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
    }
    if (!hex) {
        throw FormatError(QStringLiteral("Update-Prüfsumme fehlt."));
    }
    return QDir::cleanPath(cacheDirectory) + QLatin1Char('/') + sha;
}

// write may take less than asked: if 4096 of 10000 bytes are taken, the next round offers the
// remaining 5904. An interrupted call is repeated.
void writeAll(const FileHandle &file, QByteArrayView data, const QString &path)
{
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(file.fd(), next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failFs(QStringLiteral("Update kann nicht gespeichert werden"), path, errno);
        }
        next += written;
        left -= written;
    }
}

// Gives false for a package that does not match or cannot be read, but raises on cancellation, so
// callers can tell the two apart. The shared handle keeps the descriptor open while the task is
// suspended.
Task<bool> validPackage(std::shared_ptr<const FileHandle> file, UpdateInfo info, CancellationToken token)
{
    if (!file || !file->isOpen() || !info.sizeBytes() || !info.sha256()) {
        co_return false;
    }
    struct stat status {};
    // A wrong size is found without reading a byte.
    if (::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != *info.sizeBytes()) {
        co_return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(static_cast<std::size_t>(readPiece));
    off_t offset = 0;
    qint64 sinceStep = 0;
    for (;;) {
        if (token.isCancelled()) {
            throw FormatError(QStringLiteral("Update abgebrochen."));
        }
        // pread works with its own offset and leaves the descriptor's file position unchanged for
        // other users of the handle.
        const ssize_t got = ::pread(file->fd(), buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            co_return false;
        }
        if (got == 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer.data(), got));
        offset += got;
        sinceStep += got;
        // Full reads are 1 MiB, so the event loop gets a turn after every eighth; 20 MiB pause
        // twice.
        if (sinceStep >= readPerStep) {
            sinceStep = 0;
            co_await nextLoopStep();
        }
    }
    if (token.isCancelled()) {
        throw FormatError(QStringLiteral("Update abgebrochen."));
    }
    // The bytes read are counted again because the file can change length after the fstat above.
    co_return offset == *info.sizeBytes() && QString::fromLatin1(hash.result().toHex()) == *info.sha256();
}

Task<bool> validPackage(QString path, UpdateInfo info, CancellationToken token)
{
    // A failed open is not handled here; the other overload answers false for a handle that is not
    // open.
    auto file = std::make_shared<const FileHandle>(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    co_return co_await validPackage(std::move(file), std::move(info), std::move(token));
}

} // namespace orvento::detail
