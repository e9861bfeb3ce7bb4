/*
 * Runs one suggestions request as a coroutine that can outlive the loader that started it. Loader
 * and coroutine hold the same Shared block: the coroutine writes state and result there, and the
 * loader's getters read them back. When the loader is destroyed it sets dropped in that block,
 * which the coroutine checks after its waits before it reports anything.
 */
#include "presentation/screens/setup/workstation_suggestions.h"

#include "core/async/task.h"
#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "data/api/orvento_api.h"
#include "presentation/state/app_scope.h"

namespace orvento {
namespace {

// The by-value pointer lives in the coroutine frame. Exceptions from the stop end here as a debug
// line, so load() can await this outside its own try block.
Task<void> stopTransport(std::shared_ptr<OrventoTransport> transport)
{
    try {
        auto stop = transport->stop();
        co_await std::move(stop);
    } catch (...) {
        ClientLog::instance().debug(QStringLiteral("Vorschlagsverbindung nicht beendet: ") +
                                    errorText(std::current_exception()));
    }
}

Task<void> load(std::shared_ptr<WorkstationSuggestionsLoader::Shared> shared, std::shared_ptr<const ClientConfig> key)
{
    std::shared_ptr<OrventoTransport> transport = shared->transport;
    std::vector<WorkstationSuggestion> result;
    std::exception_ptr failure;
    try {
        auto start = transport->start();
        co_await std::move(start);
        // The loader may have been destroyed while the start was awaited; the request is then
        // skipped, but the stop below still runs.
        if (!shared->dropped) {
            OrventoApi api(*transport, key->workstationId());
            auto request = api.getWorkstationSuggestions();
            result = co_await std::move(request);
        }
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the failure is kept and the stop
        // follows the block, after success and failure alike.
        failure = std::current_exception();
    }
    co_await stopTransport(transport);
    if (shared->dropped) {
        co_return;
    }
    if (failure) {
        shared->state = WorkstationSuggestionsLoader::State::failure;
        shared->error = errorText(failure);
        ClientLog::instance().warn(QStringLiteral("Arbeitsstationsvorschläge nicht verfügbar: ") + shared->error);
    } else {
        shared->state = WorkstationSuggestionsLoader::State::data;
        shared->suggestions = std::move(result);
    }
    // Called last, so the listener already finds the final state with its list or error text.
    if (shared->onChange) {
        shared->onChange();
    }
}

} // namespace

WorkstationSuggestionsLoader::WorkstationSuggestionsLoader(AppScope &scope, std::shared_ptr<const ClientConfig> key,
                                                           std::function<void()> onChange)
    : key_(std::move(key)), shared_(std::make_shared<Shared>())
{
    shared_->onChange = std::move(onChange);
    try {
        shared_->transport = std::shared_ptr<OrventoTransport>(scope.makeTransport(*key_));
    } catch (...) {
        // This failure is already in place when the constructor returns, and onChange is not
        // called for it; the owner reads state() after construction.
        shared_->state = State::failure;
        shared_->error = orvento::errorText(std::current_exception());
        return;
    }
    spawn(load(shared_, key_), QStringLiteral("Arbeitsstationsvorschläge"));
}

WorkstationSuggestionsLoader::~WorkstationSuggestionsLoader()
{
    // A load that is still suspended finds the flag when it resumes and leaves without a report.
    // Clearing onChange also frees whatever the callback captured.
    shared_->dropped = true;
    shared_->onChange = nullptr;
    if (shared_->transport) {
        spawn(stopTransport(shared_->transport), QStringLiteral("Vorschlagsverbindung beenden"));
    }
}

} // namespace orvento
