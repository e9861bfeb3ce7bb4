#pragma once

#include "core/async/cancellation_token.h"
#include "core/async/observable.h"
#include "core/async/scheduler.h"
#include "core/async/subscription.h"
#include "core/async/task.h"
#include "core/update/update_info.h"
#include "core/update/update_installer.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvento {

class BoardSession;

// The state of a pending client update as the update gate shows it.
// Immutable: every change is a new value.
class ClientUpdate {
public:
    ClientUpdate(UpdateInfo info, QString message, std::optional<double> progress, bool busy)
        : info_(std::move(info)), message_(std::move(message)), progress_(progress), busy_(busy)
    {
    }

    // The update being installed.
    const UpdateInfo &info() const { return info_; }
    // German status or failure text.
    const QString &message() const { return message_; }
    // Download progress as a fraction; none while it cannot be measured.
    const std::optional<double> &progress() const { return progress_; }
    // True while the update works; false while it waits for "Erneut versuchen".
    bool busy() const { return busy_; }

    bool operator==(const ClientUpdate &) const = default;

private:
    UpdateInfo info_;
    QString message_;
    std::optional<double> progress_;
    bool busy_;
};

// Asks the server of a session whether a build newer than runningBuild is
// offered. The session is held until the answer is in.
using UpdateCheck =
    std::function<Task<std::optional<UpdateInfo>>(std::shared_ptr<BoardSession> session, std::int64_t runningBuild)>;

// The real check: an UpdateChecker over the session's transport.
UpdateCheck serverUpdateCheck(Scheduler &scheduler);

// A build number as the package information writes it, read as a decimal
// integer; 0 when it is none.
std::int64_t buildNumberOf(const QString &text);

// What the notifier is made with. Without a check it never looks for
// updates (the value stays none).
struct UpdateNotifierDeps {
    UpdateCheck check;
    // The update cache and installer for the notifier's whole life; needed
    // once a check is given.
    std::shared_ptr<UpdateInstaller> installer;
    // The running build; none: the program's own build number.
    std::optional<std::int64_t> runningBuild;
};

// Decides when the client looks for an update and runs the whole update of
// one board session: check, download and verification, hand-off to the
// update helper. Its value is the pending update, or none. Once an update
// is found the session's commands are refused for the rest of its life.
//
// Every change of the session rebuilds it: the value goes back to none, the
// triggers of the old session stop, a running installation is cancelled and
// late results of the old session's work are dropped (by the generation).
class UpdateNotifier {
public:
    static constexpr Millis firstCheckDelay{2000};
    static constexpr Millis checkPeriod{1800000};

    UpdateNotifier(Observable<std::shared_ptr<BoardSession>> &sessions, UpdateNotifierDeps deps, std::int64_t runningBuild,
                   Scheduler &scheduler);
    ~UpdateNotifier();
    UpdateNotifier(const UpdateNotifier &) = delete;
    UpdateNotifier &operator=(const UpdateNotifier &) = delete;

    Observable<std::optional<ClientUpdate>> &value() { return value_; }
    std::int64_t runningBuild() const { return runningBuild_; }

    // "Erneut versuchen": while nothing works, checks again for the current
    // session; a known update is installed again without asking the server.
    Task<void> retry();
    // Cancels a running installation attempt ("Anwendung wird beendet.").
    void cancel();

    // For tests: a check or installation is running; the build's number.
    bool isChecking() const { return checking_; }
    int generation() const { return generation_; }

    // Whether a failure is one of a failed operation (transport, HTTP,
    // time-out, file system, format, cancellation), which the update shows
    // and logs; anything else is a programming error and passes on.
    static bool isOperationFailure(std::exception_ptr failure);

private:
    void rebuild(const std::shared_ptr<BoardSession> &session);
    void endBuild();
    void trigger(int generation);
    bool isCurrent(const std::shared_ptr<bool> &alive, int generation) const
    {
        return *alive && generation_ == generation;
    }
    Task<void> check(std::shared_ptr<BoardSession> session, int generation, bool retry);
    Task<void> install(std::shared_ptr<BoardSession> session, UpdateInfo info, int generation);

    Scheduler &scheduler_;
    UpdateCheck check_;
    std::shared_ptr<UpdateInstaller> installer_;
    std::int64_t runningBuild_;
    Observable<std::optional<ClientUpdate>> value_;
    std::weak_ptr<BoardSession> session_;
    int generation_ = 0;
    bool checking_ = false;
    std::optional<CancellationToken> cancelToken_;
    Timer firstTimer_;
    Timer periodicTimer_;
    Subscription stateSubscription_;
    Subscription sessionSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvento
