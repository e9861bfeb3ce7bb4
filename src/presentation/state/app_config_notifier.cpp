/*
 * Loads the stored configuration once and publishes it, and each later save or clear, through one
 * observable state. The coroutines take a weak reference to life_ before they wait and touch
 * members afterwards only if the notifier still exists.
 */
#include "presentation/state/app_config_notifier.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

namespace orvento {

AppConfigNotifier::AppConfigNotifier(ConfigStore &store) : store_(store)
{
    spawn(load(), QStringLiteral("Konfiguration laden"));
}

Task<void> AppConfigNotifier::load()
{
    std::weak_ptr<int> life = life_;
    const int generation = generation_;
    AppConfigState next = AppConfigState::loading();
    try {
        next = AppConfigState::data(co_await store_.load());
    } catch (const std::exception &e) {
        // The page shows the message meant for the user; the technical form
        // (with the kind of failure) goes to the log.
        ClientLog::instance().error(QStringLiteral("Konfiguration laden: ") + errorText(e));
        const auto *own = dynamic_cast<const OrventoError *>(&e);
        next = AppConfigState::error(own ? own->message()
                                         : QStringLiteral("Die gespeicherten Einstellungen konnten nicht gelesen werden."));
    }
    // life is tested first because generation_ is a member. If the load began at 0 and an apply()
    // finished meanwhile, generation_ is 1 and the older result is discarded.
    if (life.expired() || generation != generation_) {
        co_return;
    }
    state_.set(std::move(next));
}

Task<void> AppConfigNotifier::apply(ClientConfig config)
{
    std::weak_ptr<int> life = life_;
    // A throw here leaves generation_ unchanged, so a load still under way may publish its result.
    co_await store_.save(config);
    if (life.expired()) {
        co_return;
    }
    ++generation_;
    state_.set(AppConfigState::data(std::move(config)));
}

Task<void> AppConfigNotifier::clear()
{
    std::weak_ptr<int> life = life_;
    co_await store_.clear();
    if (life.expired()) {
        co_return;
    }
    ++generation_;
    state_.set(AppConfigState::data(std::nullopt));
}

} // namespace orvento
