/*
 * Brings an update package into the cache on disk and hands its installation to a separate helper
 * process. A download first validates the update, then either reuses a cached package that still
 * passes verification or streams a new one into a partial file that gets its final name only once
 * verified. Installing builds on that: it checks the helper, leaves a request file in the digest's
 * folder, awaits the caller's hand-off and ends the process. The helper's result file is looked up
 * in the update folder by a later run. The coroutines copy members into locals before they
 * suspend, and the program's path determines every folder used.
 */
#include "core/update/update_installer.h"

#include "core/errors.h"
#include "core/update/http_get.h"
#include "core/update/update_cache.h"
#include "core/update/update_checker.h"
#include "core/update/update_helper_launch.h"
#include "core/update/update_platform.h"
#include "data/transport/orvento_transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>

#include <sys/stat.h>
#include <unistd.h>

namespace orvento {
namespace {

const QString packageName = QStringLiteral("package.zip");
const QString partialName = QStringLiteral("package.zip.part");
// Unread data the reply may hold; the rest waits in the socket.
constexpr qint64 readBufferBytes = 1024 * 1024;

// For /opt/orvento/windows/quarn_orvento the folder is /opt/orvento/windows, the suffix matches
// and the result is /opt/orvento. For /opt/app/quarn_orvento nothing matches and the result is
// /opt/app.
QString baseFolder(const QString &executablePath)
{
    QString path = executablePath;
    // On Linux a backslash is an ordinary file name character, so without this step a path written
    // with backslashes would count as one name and the suffix test below could not match.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QString folder = QFileInfo(absolute).absolutePath();
    if (folder.toLower().endsWith(QStringLiteral("/orvento/windows"))) {
        return QFileInfo(folder).absolutePath();
    }
    return folder;
}

QNetworkRequest packageRequest(const QUrl &address, const UpdateInstallerSettings &settings)
{
    QNetworkRequest request(address);
    if (address.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = settings.tlsConfiguration.value_or(QSslConfiguration::defaultConfiguration());
        // Set after the configuration is chosen, so that settings passed in with a weaker verify
        // mode still end up verifying the server.
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    return request;
}

} // namespace

UpdateInstaller::UpdateInstaller(QString executablePath, UpdateInstallerSettings settings, Scheduler &scheduler)
    : platform_(&UpdatePlatform::system()), executablePath_(std::move(executablePath)), settings_(std::move(settings)),
      scheduler_(scheduler)
{
}

// The path is read once here and kept. The platform and the scheduler are held by address only, so
// both must outlive the installer and its running tasks.
UpdateInstaller::UpdateInstaller(UpdatePlatform &platform, UpdateInstallerSettings settings, Scheduler &scheduler)
    : platform_(&platform), executablePath_(platform.executablePath()), settings_(std::move(settings)),
      scheduler_(scheduler)
{
}

QString UpdateInstaller::helperPath(const QString &executablePath)
{
    return QFileInfo(executablePath).absolutePath() + QStringLiteral("/quarn_orvento_update");
}

void UpdateInstaller::checkHelper(const QString &path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test below even
    // when its target would pass.
    const bool present = ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    // The test of present comes first, so the zeroed info is not judged after a failed lstat. A
    // root-owned helper with mode 0755 passes; with 0775 it fails because the group may write.
    const bool safe = present && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0 &&
                      (info.st_uid == ::geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!safe) {
        throw FormatError(QStringLiteral("Update-Helfer fehlt oder ist nicht geschützt: ") + QDir::toNativeSeparators(path));
    }
}

namespace {

// The request for the helper, written in one step with mode 0600.
void writeRequest(const detail::CacheFolder &folder, const Json &request)
{
    // Strict handling throws on text that is not valid UTF-8, and it does so before a file has
    // been created.
    const std::string text = request.dump(-1, ' ', false, Json::error_handler_t::strict);
    const QString temporary = QStringLiteral("request.json.tmp");
    const detail::FileHandle file = folder.createNew(temporary);
    detail::writeAll(file, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), folder.filePath(temporary));
    // The data is flushed before the rename, so the name request.json does not come to stand for
    // contents that are still unwritten.
    if (::fsync(file.fd()) != 0) {
        folder.remove(temporary);
        throw FileSystemError(QStringLiteral("Anfrage kann nicht gespeichert werden: ") + folder.filePath(temporary));
    }
    folder.rename(temporary, QStringLiteral("request.json"));
}

} // namespace

Task<void> UpdateInstaller::install(UpdateInfo info, std::function<Task<void>()> handOff, CancellationToken token,
                                    bool cloud, std::optional<QString> serverAddress, UpdateProgress progress)
{
    UpdatePlatform &platform = *platform_;
    Scheduler &scheduler = scheduler_;
    // Copied because the members are not used again once the coroutine has been suspended.
    const QString executable = executablePath_;
    const QString base = baseFolder(executable);
    const qint64 processId = platform.processId();

    // Awaited for its effect: it throws unless a verified package is in place. The path itself is
    // not passed on; the request names the package by its digest.
    const QString package = co_await download(info, token, cloud, serverAddress, progress);
    if (progress) {
        progress(QStringLiteral("Installation wird vorbereitet …"), std::nullopt);
    }
    const QString helper = helperPath(executable);
    checkHelper(helper);
    if (QFileInfo(executable).fileName().toLower() != QLatin1String("quarn_orvento")) {
        throw FormatError(QStringLiteral("Updates sind nur in der installierten Windows-App möglich."));
    }
    // The digest is present here, since validation in download refuses an update without one.
    const QString sha = *info.sha256();
    const detail::CacheFolder folder =
        detail::openPrivateFolders(base, {QStringLiteral("Updates"), QStringLiteral("Client"), sha});
    Json request = Json::object();
    // This is the program's own folder, not the base folder: for
    // /opt/orvento/windows/quarn_orvento the target is /opt/orvento/windows, while the cache lies
    // below /opt/orvento.
    request["target"] = QFileInfo(executable).absolutePath().toStdString();
    request["processId"] = processId;
    request["sha256"] = sha.toStdString();
    request["build"] = info.version().toStdString();
    writeRequest(folder, request);
    const QString requestFile = folder.filePath(QStringLiteral("request.json"));
    Q_UNUSED(package);

    // Runs after all checks and after the request is written, but before the helper starts. If it
    // throws, this process simply goes on running.
    co_await handOff();
    co_await prepareWindowsUpdateHelper(platform, scheduler, helper, requestFile, token);
    if (progress) {
        progress(QStringLiteral("Orvento wird aktualisiert und neu gestartet …"), std::nullopt);
    }
    // The system platform ends the process with _exit, so no destructors run and no buffers are
    // flushed. Whatever must be saved has to be saved in handOff.
    platform.exitProcess(0);
}

Task<std::optional<QString>> UpdateInstaller::previousFailure(UpdateInfo info) const
{
    if (!info.sha256()) {
        co_return std::nullopt;
    }
    // The folder depends on the digest, so a failure left by a different package is not reported
    // for this one.
    const QString directory = detail::updateDirectory(cacheDirectory(), info);
    QFile file(directory + QStringLiteral("/install-result.json"));
    if (!file.exists()) {
        co_return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("Ergebnis kann nicht gelesen werden: ") + file.fileName() +
                              QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    }
    // One byte more than the limit is requested: a file of 65536 bytes passes, while a longer one
    // yields 65537 and is refused without being read in full.
    const QByteArray bytes = file.read(64 * 1024 + 1);
    if (bytes.size() > 64 * 1024) {
        throw FormatError(QStringLiteral("Ergebnis der letzten Installation ist zu groß."));
    }
    const auto document = JsonDocument::parse(bytes);
    if (!document) {
        throw FormatError(QStringLiteral("Ergebnis der letzten Installation ist kein JSON."));
    }
    const JsonNode result = document->root();
    if (!result.isObject() || resultStatus(result) != QLatin1String("failed")) {
        co_return std::nullopt;
    }
    co_return QStringLiteral("Letzte Installation fehlgeschlagen: ") + resultMessage(result);
}

QString UpdateInstaller::windowsCacheDirectory(const QString &executablePath)
{
    return QDir::cleanPath(baseFolder(executablePath) + QStringLiteral("/Updates/Client"));
}

QString UpdateInstaller::runningExecutablePath()
{
    const QString program = QCoreApplication::applicationFilePath();
    // canonicalFilePath is empty when the file no longer exists, for example after it was replaced
    // while running. The unresolved path then has to do.
    const QString resolved = QFileInfo(program).canonicalFilePath();
    return resolved.isEmpty() ? program : resolved;
}

Task<QString> UpdateInstaller::download(UpdateInfo info, CancellationToken token, bool cloud,
                                        std::optional<QString> serverAddress, UpdateProgress progress)
{
    // Nothing of this object is touched after the first suspension.
    const QUrl address = validateUpdate(info, cloud, serverAddress);
    const UpdateInstallerSettings settings = settings_;
    Scheduler &scheduler = scheduler_;
    const QString base = baseFolder(executablePath_);
    auto report = [progress](const QString &status, std::optional<double> fraction) {
        if (progress) {
            progress(status, fraction);
        }
    };

    const QString directory = detail::updateDirectory(windowsCacheDirectory(executablePath_), info);
    // Only the last part of directory is used. The levels above it are named again so that
    // openPrivateFolders receives each of them, starting from base.
    auto folder = std::make_shared<detail::CacheFolder>(detail::openPrivateFolders(
        base, {QStringLiteral("Updates"), QStringLiteral("Client"), QFileInfo(directory).fileName()}));
    const QString packagePath = folder->filePath(packageName);

    auto existing = std::make_shared<const detail::FileHandle>(folder->openExisting(packageName));
    const bool reuse = existing->isOpen() && co_await detail::validPackage(existing, info, token);
    existing.reset();

    if (!reuse) {
        report(QStringLiteral("Update wird geladen …"), 0.0);
        const QString partialPath = folder->filePath(partialName);
        // The same handle serves the writing and the later verification, so the check covers the
        // file that was written and not whatever the name points to by then.
        auto partial = std::make_shared<const detail::FileHandle>(folder->createNew(partialName));
        auto network = std::make_unique<QNetworkAccessManager>();
        // A redirect is not followed; its 3xx status reaches the headers handler and fails there
        // as not being 200.
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        if (!cloud) {
            network->setProxy(QNetworkProxy::NoProxy);
        }

        // Also the divisor of the progress fraction below, so it has to be above zero.
        const std::int64_t expected = *info.sizeBytes();
        const QString tooLarge = QStringLiteral("Update ist größer als angekündigt.");
        auto received = std::make_shared<std::int64_t>(0);
        detail::HttpGet::Handlers handlers;
        handlers.headers = [token, expected, tooLarge](int status, std::optional<qint64> length) mutable {
            if (status != 200) {
                throw ApiException(status, QStringLiteral("Update-Download fehlgeschlagen: HTTP-Status ") +
                                               QString::number(status));
            }
            // An announced length above the limit cancels before any data is stored. A reply
            // without a length passes and is held to the limit by the data handler.
            if (length && *length > expected) {
                token.cancel(tooLarge);
            }
        };
        handlers.data = [token, expected, tooLarge, received, partial, partialPath,
                         report](QByteArrayView piece) mutable {
            *received += piece.size();
            // Counted before writing: with 1000 bytes expected and 900 received, a piece of 200
            // makes 1100, so the transfer is cancelled and nothing of that piece is stored.
            if (*received > expected) {
                token.cancel(tooLarge);
            } else {
                detail::writeAll(*partial, piece, partialPath);
            }
            report(QStringLiteral("Update wird geladen …"), static_cast<double>(*received) / static_cast<double>(expected));
        };

        std::exception_ptr failure;
        try {
            auto get = detail::HttpGet::start(*network, packageRequest(address, settings),
                                              UpdateHttpLimits{settings.connectTimeout, settings.receiveTimeout}, scheduler,
                                              std::move(handlers), QStringLiteral("Update-Download"), readBufferBytes);
            // The weak reference keeps the cancel handler from prolonging the transfer's life; a
            // cancellation that comes after its end finds nothing to abort.
            std::weak_ptr<detail::HttpGet> weak = get;
            Subscription cancelling = token.onCancel([weak](const QString &reason) {
                if (auto g = weak.lock()) {
                    g->abort(std::make_exception_ptr(CancelledError(reason)));
                }
            });
            co_await get->finished();
            cancelling.cancel();
            // Open connections are dropped at once.
            network.reset();

            report(QStringLiteral("Download wird geprüft …"), std::nullopt);
            if (!co_await detail::validPackage(partial, info, token)) {
                throw FormatError(QStringLiteral("Download unvollständig oder Prüfsumme falsch. Bitte erneut versuchen."));
            }
            // Reached only after verification, which is why a file named package.zip can be
            // offered for reuse by a later run.
            folder->rename(partialName, packageName);
        } catch (...) {
            // Kept instead of rethrown, because the clean-up below has to run on both paths.
            failure = std::current_exception();
        }
        network.reset();
        partial.reset();
        try {
            folder->remove(partialName);
        } catch (const FileSystemError &) {
            // An error of the clean-up counts only when nothing failed before, so the caller sees
            // the first cause.
            if (!failure) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    // Catches a cancellation that arrived while a package was being verified, when no transfer was
    // left to abort. The verified package stays in the cache for the next attempt.
    if (token.isCancelled()) {
        throw FormatError(QStringLiteral("Update abgebrochen."));
    }
    co_return packagePath;
}

} // namespace orvento
