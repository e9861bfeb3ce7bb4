#include "presentation/state/app_config_notifier.h"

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
        next = AppConfigState::error(errorText(e));
    }
    if (life.expired() || generation != generation_) {
        co_return;
    }
    state_.set(std::move(next));
}

Task<void> AppConfigNotifier::apply(ClientConfig config)
{
    std::weak_ptr<int> life = life_;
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
