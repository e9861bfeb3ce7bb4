/*
 * Turns session changes, two timers and transport connections into update checks, and runs a found
 * update through to installation. Session changes go to rebuild, which arms the triggers; these
 * call trigger, which spawns check, and check awaits install. The coroutines can outlive their
 * session or the notifier itself, so they compare a copied alive flag and a generation number
 * after awaiting, before they touch members. The pending update sits in value_, where a known
 * update blocks automatic checks and leaves the next step to retry.
 */
#include "presentation/state/update_notifier.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "core/update/update_checker.h"
#include "core/update/update_platform.h"
#include "data/transport/mqtt_transport.h"
#include "data/transport/orvento_transport.h"
#include "presentation/state/board_session.h"

namespace orvento {

namespace {

const QString changedReason = QStringLiteral("Verbindung gewechselt oder Anwendung beendet.");
const QString quitReason = QStringLiteral("Anwendung wird beendet.");
const QString requiredText = QStringLiteral("Update erforderlich");
const QString notPossibleText = QStringLiteral("Update nicht möglich. Verbindung prüfen und erneut versuchen.");
const QString failedText =
    QStringLiteral("Update fehlgeschlagen. Internet/Kassenserver, Installationsberechtigung und freien Speicher prüfen.");

Task<std::optional<UpdateInfo>> checkOverTransport(std::shared_ptr<BoardSession> session, std::int64_t runningBuild,
                                                   Scheduler *scheduler)
{
    // The checker lives in this coroutine's frame, and the session parameter, taken by value,
    // keeps the transport alive until the answer is in.
    UpdateChecker checker(runningBuild, session->transport(), {}, *scheduler);
    co_return co_await checker.check();
}

// Printing first (no further print cycle, the running one ends), then the
// board with a release the server must confirm.
Task<void> handOffSession(std::shared_ptr<BoardSession> session)
{
    co_await session->printing().pause();
    co_await session->coordinator().stop(true);
}

} // namespace

UpdateCheck serverUpdateCheck(Scheduler &scheduler)
{
    // The returned function keeps this pointer, so the scheduler must outlive every copy of the
    // function.
    Scheduler *s = &scheduler;
    return [s](std::shared_ptr<BoardSession> session, std::int64_t runningBuild) {
        return checkOverTransport(std::move(session), runningBuild, s);
    };
}

// Surrounding blanks are dropped and the whole rest must be a number: " 1204 " gives 1204, while
// "1.2", an empty text or a value too large for 64 bits gives 0.
std::int64_t buildNumberOf(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

// Rethrows the stored exception to sort it by type. The pointer must hold an exception, since
// rethrowing a null one is undefined; check and install pass what they have just caught.
bool UpdateNotifier::isOperationFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &) {
        return true;
    } catch (const TimeoutError &) {
        return true;
    } catch (const FormatError &) {
        return true;
    } catch (const DownloadLimitError &) {
        return true;
    } catch (const CancelledError &) {
        return true;
    } catch (const FileSystemError &) {
        return true;
    } catch (const ProcessStartError &) {
        return true;
    } catch (...) {
        return false;
    }
}

UpdateNotifier::UpdateNotifier(Observable<std::shared_ptr<BoardSession>> &sessions, UpdateNotifierDeps deps,
                               std::int64_t runningBuild, Scheduler &scheduler)
    : scheduler_(scheduler), check_(std::move(deps.check)), installer_(std::move(deps.installer)),
      runningBuild_(runningBuild)
{
    // The listener handles later sessions, and the explicit rebuild after it takes up the one that
    // is already there.
    sessionSubscription_ =
        sessions.listen([this](const std::shared_ptr<BoardSession> &session) { rebuild(session); });
    rebuild(sessions.get());
}

// The alive flag goes false before endBuild, because cancelling may resume a waiting coroutine at
// once. That coroutine holds its own copy of the flag and so leaves the members alone.
UpdateNotifier::~UpdateNotifier()
{
    *alive_ = false;
    sessionSubscription_.cancel();
    endBuild();
}

void UpdateNotifier::endBuild()
{
    firstTimer_.cancel();
    periodicTimer_.cancel();
    stateSubscription_.cancel();
    // The member is emptied before the cancel, so code resumed by it finds no token here and a
    // second endBuild cancels nothing twice.
    if (auto token = std::exchange(cancelToken_, std::nullopt)) {
        token->cancel(changedReason);
    }
}

void UpdateNotifier::rebuild(const std::shared_ptr<BoardSession> &session)
{
    // The generation moves first: work of the old build that the cancel
    // below resumes at once is no longer current.
    const int g = ++generation_;
    // The old check no longer clears this flag once the generation has moved, so without the reset
    // the new build could never start a check.
    checking_ = false;
    endBuild();
    session_ = session;
    value_.set(std::nullopt);
    // Without a session, check or installer no trigger is armed; the value has already gone back
    // to none.
    if (!session || !check_ || !installer_) {
        return;
    }
    // Each trigger carries the generation it was armed with: one armed under 3 that still fires
    // under 4 is dropped in trigger.
    firstTimer_ = scheduler_.singleShot(firstCheckDelay, [this, g]() { trigger(g); });
    periodicTimer_ = scheduler_.periodic(checkPeriod, [this, g]() { trigger(g); });
    // The transport reports changes only, so its first connection counts.
    stateSubscription_ = session->transport().stateChanges().listen([this, g](const TransportState &state) {
        if (state == TransportState::connected) {
            trigger(g);
        }
    });
}

void UpdateNotifier::trigger(int generation)
{
    // The notifier holds the session weakly, so a pending trigger does not keep it alive; the lock
    // passes ownership to the check for as long as that runs.
    auto session = session_.lock();
    if (!session || generation != generation_ || checking_) {
        return;
    }
    spawn(check(std::move(session), generation, false), QStringLiteral("Update-Prüfung"));
}

Task<void> UpdateNotifier::retry()
{
    const auto &current = value_.get();
    // A first check still waiting for its answer has no value yet and passes this test; check then
    // turns the retry away through checking_.
    if (current && current->busy()) {
        co_return;
    }
    auto session = session_.lock();
    if (!session || !check_ || !installer_) {
        co_return;
    }
    co_await check(std::move(session), generation_, true);
}

// The token is created in install, so before the first installation of a build there is nothing to
// cancel and the call does nothing.
void UpdateNotifier::cancel()
{
    if (cancelToken_) {
        cancelToken_->cancel(quitReason);
    }
}

Task<void> UpdateNotifier::check(std::shared_ptr<BoardSession> session, int g, bool retry)
{
    // Copied into the frame because after an await the notifier, and alive_ with it, may be gone.
    auto alive = alive_;
    // A known update stops automatic checks here, so the timers and reconnects that keep firing
    // change nothing until a retry or a rebuild.
    if (checking_ || !isCurrent(alive, g) || (value_.get() && !retry)) {
        co_return;
    }
    checking_ = true;
    // Whatever ends the check (a programming error too) clears the flag of
    // its own build; a newer build has its own.
    struct Release {
        UpdateNotifier *self;
        std::shared_ptr<bool> alive;
        int g;
        ~Release()
        {
            // The alive flag is tested first, since self may dangle once it is false.
            if (*alive && self->generation_ == g) {
                self->checking_ = false;
            }
        }
    } release{this, alive, g};

    std::exception_ptr failure;
    try {
        std::optional<UpdateInfo> info;
        // A retry with a known update keeps its info and goes straight to installation.
        if (retry && value_.get()) {
            info = value_.get()->info();
        }
        if (!info) {
            info = co_await check_(session, runningBuild_);
        }
        if (!isCurrent(alive, g) || !info) {
            co_return;
        }
        // Busy is set before the next await, so retry returns early from here on.
        value_.set(ClientUpdate(*info, requiredText, std::nullopt, true));
        // Never cleared: a new session brings a new command service.
        session->commands().setUpdateRequired(true);
        // A failure reported for an earlier attempt stops the automatic path and waits for the
        // user. A retry skips the question, or the same answer could block it again.
        if (!retry) {
            auto previous = co_await installer_->previousFailure(*info);
            if (!isCurrent(alive, g)) {
                co_return;
            }
            if (previous) {
                value_.set(ClientUpdate(*info, *previous, std::nullopt, false));
                co_return;
            }
        }
        co_await install(session, *info, g);
    } catch (...) {
        // Other exceptions leave the coroutine, and Release still clears the flag on the way out.
        if (!isOperationFailure(std::current_exception())) {
            throw;
        }
        failure = std::current_exception();
    }
    if (failure && isCurrent(alive, g)) {
        // While no update is known a failed check changes nothing on screen.
        if (const auto &known = value_.get()) {
            // The constructor takes the info by value, so it is copied before set replaces the
            // update that known refers to.
            value_.set(ClientUpdate(known->info(), notPossibleText, std::nullopt, false));
        }
        ClientLog::instance().warn(QStringLiteral("Update-Prüfung fehlgeschlagen (") + failureTypeName(failure) +
                                   QStringLiteral(")."));
    }
}

Task<void> UpdateNotifier::install(std::shared_ptr<BoardSession> session, UpdateInfo info, int g)
{
    auto alive = alive_;
    CancellationToken token;
    // Stored so that cancel and endBuild can reach the running attempt.
    cancelToken_ = token;
    const bool cloud = session->config().cloud().has_value();
    std::optional<QString> serverAddress;
    if (!cloud) {
        serverAddress = session->config().httpBaseUrl();
    }
    // The closure owns the session, so it can still be stopped in order even if the application
    // has let go of it meanwhile.
    std::function<Task<void>()> handOff = [session]() { return handOffSession(session); };
    // Reports that arrive after a rebuild or the notifier's end are dropped instead of overwriting
    // the new state.
    UpdateProgress progress = [this, alive, g, info](const QString &text, std::optional<double> fraction) {
        if (isCurrent(alive, g)) {
            value_.set(ClientUpdate(info, text, fraction, true));
        }
    };

    std::exception_ptr failure;
    try {
        // Ends the process once the helper has taken over.
        co_await installer_->install(info, std::move(handOff), token, cloud, serverAddress, std::move(progress));
    } catch (...) {
        if (!isOperationFailure(std::current_exception())) {
            throw;
        }
        failure = std::current_exception();
    }
    if (failure && isCurrent(alive, g)) {
        QString text = failedText;
        try {
            std::rethrow_exception(failure);
        } catch (const FormatError &error) {
            // A format error brings its own text for the user; other failures keep the general
            // one.
            text = error.message();
        } catch (...) {
        }
        // Not busy any more, so retry accepts the next attempt.
        value_.set(ClientUpdate(info, text, std::nullopt, false));
        ClientLog::instance().warn(QStringLiteral("Update-Installation fehlgeschlagen (") + failureTypeName(failure) +
                                   QStringLiteral(")."));
    }
}

} // namespace orvento
