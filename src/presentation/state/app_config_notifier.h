#pragma once

#include "core/async/observable.h"
#include "core/async/task.h"
#include "core/config/client_config.h"
#include "core/config/config_store.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvento {

// The state of the saved configuration: loading, data (a configuration or
// none) or error (the load's failure text).
class AppConfigState {
public:
    enum class Kind { loading, data, error };

    static AppConfigState loading() { return AppConfigState(Kind::loading, std::nullopt, QString()); }
    static AppConfigState data(std::optional<ClientConfig> config)
    {
        return AppConfigState(Kind::data, std::move(config), QString());
    }
    static AppConfigState error(QString text) { return AppConfigState(Kind::error, std::nullopt, std::move(text)); }

    Kind kind() const { return kind_; }
    bool isLoading() const { return kind_ == Kind::loading; }
    bool isError() const { return kind_ == Kind::error; }
    // The configuration of a data state; none while loading or after an error.
    const std::optional<ClientConfig> &config() const { return config_; }
    const QString &errorText() const { return error_; }

private:
    AppConfigState(Kind kind, std::optional<ClientConfig> config, QString error)
        : kind_(kind), config_(std::move(config)), error_(std::move(error))
    {
    }
    Kind kind_;
    std::optional<ClientConfig> config_;
    QString error_;
};

// Holds the configuration state: loads it once when made, replaces it on a
// save, removes it on clear.
class AppConfigNotifier {
public:
    explicit AppConfigNotifier(ConfigStore &store);
    AppConfigNotifier(const AppConfigNotifier &) = delete;
    AppConfigNotifier &operator=(const AppConfigNotifier &) = delete;

    const AppConfigState &state() const { return state_.get(); }
    Observable<AppConfigState> &observable() { return state_; }

    // Stores the configuration first; only then does the state become
    // data(config). A failing save reaches the caller; the state stays.
    Task<void> apply(ClientConfig config);
    // Removes the stored configuration; then data(none).
    Task<void> clear();

private:
    Task<void> load();

    ConfigStore &store_;
    Observable<AppConfigState> state_{AppConfigState::loading()};
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // A load that finishes after a save or clear is dropped.
    int generation_ = 0;
};

} // namespace orvento
