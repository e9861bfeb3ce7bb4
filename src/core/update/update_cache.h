#pragma once

#include "core/async/cancellation_token.h"
#include "core/async/task.h"
#include "core/update/update_info.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvento::detail {

// An open file descriptor, closed when dropped.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    FileHandle(FileHandle &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle &operator=(FileHandle &&other) noexcept;

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// A folder of the update cache, held open, so that what happens inside it
// cannot be sent elsewhere by a link swapped in on its path.
class CacheFolder {
public:
    CacheFolder(FileHandle handle, QString path) : handle_(std::move(handle)), path_(std::move(path)) {}

    int fd() const { return handle_.fd(); }
    const QString &path() const { return path_; }
    QString filePath(const QString &name) const { return path_ + QLatin1Char('/') + name; }

    // The file, opened for reading without following a link; an empty
    // handle when there is none (or it is a link).
    FileHandle openExisting(const QString &name) const;
    // A new file of mode 0600, readable and writable. Whatever had the
    // name before is removed first; the file is created exclusively and
    // never through a link.
    FileHandle createNew(const QString &name) const;
    // Replaces `to` by `from` in one step.
    void rename(const QString &from, const QString &to) const;
    // Removes the file when it exists.
    void remove(const QString &name) const;

private:
    FileHandle handle_;
    QString path_;
};

// Opens (creating what is missing) the folder `base` and below it each of
// `names` in turn as a private folder: made with mode 0700, or, when it
// exists, a real folder (no link) owned by the running user, narrowed to
// 0700 when its rights are wider. Otherwise the FormatError "Update-Ordner
// ist nicht geschützt: " + path. What the system refuses is a
// FileSystemError.
CacheFolder openPrivateFolders(const QString &base, const QStringList &names);

// The update folder of info below the cache folder. A FormatError "Update-
// Prüfsumme fehlt." unless the digest is 64 hexadecimal digits.
QString updateDirectory(const QString &cacheDirectory, const UpdateInfo &info);

// Writes all of data at the file's current position.
void writeAll(const FileHandle &file, QByteArrayView data, const QString &path);

// True when the open file is a regular file of exactly info.sizeBytes bytes
// whose SHA-256, in lower-case hexadecimal, is info.sha256. The file is read
// piece by piece, letting the event loop run in between; a token cancelled
// meanwhile ends the check with the FormatError "Update abgebrochen.".
Task<bool> validPackage(std::shared_ptr<const FileHandle> file, UpdateInfo info, CancellationToken token = {});
// The same for a file by its path (a link counts as no file).
Task<bool> validPackage(QString path, UpdateInfo info, CancellationToken token = {});

} // namespace orvento::detail
