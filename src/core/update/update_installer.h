#pragma once

#include "core/async/cancellation_token.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/update/update_info.h"

#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <optional>

namespace orvento {

class UpdatePlatform;

// A progress report: a status text and, when progress can be measured, the
// fraction done.
using UpdateProgress = std::function<void(const QString &status, std::optional<double> fraction)>;

// The limits of the package transfer, and the TLS settings (tests trust
// their own CA; the program uses the system's trust store).
struct UpdateInstallerSettings {
    Millis connectTimeout{15000};
    // The longest wait for further data.
    Millis receiveTimeout{60000};
    std::optional<QSslConfiguration> tlsConfiguration;
};

// The client's update cache on disk and the download of a package into it.
// install and previousFailure are virtual so that the users of an installer
// can be tested with one that only plays its part. It keeps no state of its own: a package downloaded and verified in an
// earlier run is found again and not downloaded twice.
//
// Layout: the cache folder "Updates/Client" below the installation's base
// folder, one private folder per package digest, the verified package
// "package.zip" in it and, while a transfer runs, "package.zip.part".
class UpdateInstaller {
public:
    // executablePath: the fully resolved path of the running program.
    explicit UpdateInstaller(QString executablePath = runningExecutablePath(), UpdateInstallerSettings settings = {},
                             Scheduler &scheduler = Scheduler::system());
    // The program, its process id and the helper start come from platform.
    explicit UpdateInstaller(UpdatePlatform &platform, UpdateInstallerSettings settings = {},
                             Scheduler &scheduler = Scheduler::system());
    virtual ~UpdateInstaller() = default;
    UpdateInstaller(const UpdateInstaller &) = delete;
    UpdateInstaller &operator=(const UpdateInstaller &) = delete;

    // The cache folder for a program: "Updates/Client" below the program's
    // folder, or below that folder's parent when the folder's path ("\" read
    // as "/") ends with "/orvento/windows" in any letter case.
    static QString windowsCacheDirectory(const QString &executablePath);
    // The running program, links resolved.
    static QString runningExecutablePath();

    const QString &executablePath() const { return executablePath_; }
    QString cacheDirectory() const { return windowsCacheDirectory(executablePath_); }

    // The verified package of info: validated first (validateUpdate, before
    // anything touches the disk), then a valid package of an earlier run
    // reused, or else downloaded into the partial file (only status 200, no
    // redirections, never more than the announced size), verified and only
    // then given its name. The partial file never remains. Failures: the
    // FormatErrors of validation, "Update-Prüfsumme fehlt.", "Download
    // unvollständig oder Prüfsumme falsch. Bitte erneut versuchen." and
    // "Update abgebrochen." (cancelled after the transfer or while a
    // reused package was checked); CancelledError when the token ends the
    // transfer (with the reason "Update ist größer als angekündigt." when
    // more data came than announced); TimeoutError and ApiException of the
    // HTTP client; FileSystemError and the FormatError "Update-Ordner ist
    // nicht geschützt: " + path of the cache.
    Task<QString> download(UpdateInfo info, CancellationToken token, bool cloud, std::optional<QString> serverAddress,
                           UpdateProgress progress = {});

    // Downloads the package, hands the installation over to the update
    // helper "quarn_orvento_update" beside the program and ends this process
    // with exit code 0 once the helper has confirmed it took over. Before
    // that: the helper must be a protected program of ours ("Update-Helfer
    // fehlt oder ist nicht geschützt: " + path), the program must be the
    // installed "quarn_orvento" ("Updates sind nur in der installierten
    // Windows-App möglich."), "request.json" is written, and handOff runs
    // (its failure ends the install, nothing is started). Never completes
    // normally.
    virtual Task<void> install(UpdateInfo info, std::function<Task<void>()> handOff, CancellationToken token, bool cloud,
                       std::optional<QString> serverAddress, UpdateProgress progress = {});

    // "Letzte Installation fehlgeschlagen: " + message when the helper of an
    // earlier attempt left the status "failed" in the update folder of info;
    // none otherwise.
    virtual Task<std::optional<QString>> previousFailure(UpdateInfo info) const;

    // The helper beside a program.
    static QString helperPath(const QString &executablePath);
    // FormatError unless the helper is a regular file (no link), executable,
    // owned by the running user or root and writable by nobody else.
    static void checkHelper(const QString &path);

private:
    UpdatePlatform *platform_;
    QString executablePath_;
    UpdateInstallerSettings settings_;
    Scheduler &scheduler_;
};

} // namespace orvento
