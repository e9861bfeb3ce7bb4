#pragma once

// Stand-ins for the update parts of the notifier: the server's answer to a
// check and the installer, both scripted by the test.

#include "core/async/completer.h"
#include "core/errors.h"
#include "core/update/update_installer.h"
#include "presentation/state/update_notifier.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orvento::test {

inline UpdateInfo offer(const QString &version = QStringLiteral("13"))
{
    return UpdateInfo(version, QStringLiteral("http://127.0.0.1:9/zrk/files/update"), QString(64, 'a'), 5000);
}

// The server's side of a check: answers at once with `answer`, or, while
// `hold` is set, waits until the test answers.
class ScriptedCheck {
public:
    std::optional<UpdateInfo> answer;
    std::exception_ptr failure;
    bool hold = false;
    std::vector<std::int64_t> builds;
    std::vector<std::weak_ptr<BoardSession>> sessions;
    std::deque<std::shared_ptr<Completer<std::optional<UpdateInfo>>>> held;

    int calls() const { return int(builds.size()); }

    UpdateCheck function()
    {
        return [this](std::shared_ptr<BoardSession> session, std::int64_t build) { return run(std::move(session), build); };
    }

    void answerHeld(std::optional<UpdateInfo> info)
    {
        auto c = held.front();
        held.pop_front();
        c->complete(std::move(info));
    }
    void failHeld(std::exception_ptr error)
    {
        auto c = held.front();
        held.pop_front();
        c->completeError(std::move(error));
    }

private:
    Task<std::optional<UpdateInfo>> run(std::shared_ptr<BoardSession> session, std::int64_t build)
    {
        builds.push_back(build);
        sessions.push_back(session);
        if (hold) {
            auto c = std::make_shared<Completer<std::optional<UpdateInfo>>>();
            held.push_back(c);
            co_return co_await c->future();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return answer;
    }
};

// Plays the update cache and installer: the download (held while
// holdDownload is set, ended by the token), the hand-off and the helper,
// each of which can be made to fail; the end of the process is only counted.
class ScriptedInstaller final : public UpdateInstaller {
public:
    ScriptedInstaller() : UpdateInstaller(QStringLiteral("/nicht/vorhanden/quarn_orvento")) {}

    std::optional<QString> previous;
    std::exception_ptr previousError;
    mutable int previousAsked = 0;

    bool holdDownload = false;
    std::exception_ptr downloadFailure;
    std::exception_ptr helperFailure;
    std::vector<UpdateInfo> installs;
    std::optional<CancellationToken> token;
    bool cloud = false;
    std::optional<QString> serverAddress;
    UpdateProgress progress;
    std::shared_ptr<Completer<void>> download;
    int handOffsDone = 0;
    int exits = 0;

    Task<std::optional<QString>> previousFailure(UpdateInfo) const override
    {
        ++previousAsked;
        if (previousError) {
            std::rethrow_exception(previousError);
        }
        co_return previous;
    }

    Task<void> install(UpdateInfo info, std::function<Task<void>()> handOff, CancellationToken t, bool c,
                       std::optional<QString> address, UpdateProgress report) override
    {
        installs.push_back(info);
        token = t;
        cloud = c;
        serverAddress = address;
        progress = report;
        report(QStringLiteral("Update wird geladen …"), 0.0);
        if (holdDownload) {
            download = std::make_shared<Completer<void>>();
            auto gate = download;
            Subscription cancelled = t.onCancel([gate](const QString &reason) {
                gate->completeError(std::make_exception_ptr(CancelledError(reason)));
            });
            co_await gate->future();
        }
        if (downloadFailure) {
            std::rethrow_exception(downloadFailure);
        }
        report(QStringLiteral("Update wird geladen …"), 0.5);
        report(QStringLiteral("Installation wird vorbereitet …"), std::nullopt);
        co_await handOff();
        ++handOffsDone;
        if (helperFailure) {
            std::rethrow_exception(helperFailure);
        }
        report(QStringLiteral("Orvento wird aktualisiert und neu gestartet …"), std::nullopt);
        ++exits;
    }
};

} // namespace orvento::test
