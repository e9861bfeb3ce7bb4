#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/config/client_config.h"
#include "core/config/preference_store.h"
#include "core/config/secure_store.h"

#include <memory>
#include <optional>

namespace orvento {

namespace detail {
struct KnownConfigText;
}

// Persists the client configuration: the record as JSON text in the
// preference store, the cloud token apart from it in secure storage under a
// key that changes with every save. Also keeps the client instance id, the
// view state and the menu-overview flag per server and workstation.
//
// Each operation works on its own references to the stores, so it may
// outlive the ConfigStore that started it.
class ConfigStore {
public:
    static constexpr const char *configKey = "orvento.client_config";
    static constexpr const char *instanceIdKey = "orvento.client_instance_id";
    static constexpr const char *uiStateKey = "orvento.ui_state";
    static constexpr const char *menuHiddenPrefix = "orvento.menuHidden.";
    static constexpr const char *cloudKeyPrefix = "orvento.cloud.";

    ConfigStore(std::shared_ptr<PreferenceStore> preferences, std::shared_ptr<SecureStore> secure,
                Scheduler &scheduler = Scheduler::system());

    // The store of the installation (INI preference file, system keychain).
    static std::unique_ptr<ConfigStore> createDefault();

    // The preference store it keeps its records in, for the other records of
    // the installation (printer bindings, print receipts).
    const std::shared_ptr<PreferenceStore> &preferences() const { return preferences_; }

    Task<std::optional<ClientConfig>> load();
    Task<void> save(ClientConfig config);
    Task<void> clear();
    Task<QString> clientInstanceId();
    Task<void> saveUiState(Json map);
    // The stored view state: a reader over the stored object, read straight
    // from the stored text (an empty one when none is stored or it is no
    // JSON object).
    Task<JsonReader> readUiState();
    // The same as a value built in code.
    Task<Json> loadUiState();
    Task<void> saveMenuOverviewHidden(bool hidden);
    Task<bool> loadMenuOverviewHidden();

    // The secure-storage key named by a stored configuration text, when it
    // is one of ours.
    static std::optional<QString> secretKey(const std::optional<QString> &storedText);
    // The preference key of the menu-overview flag for a stored text; a
    // FormatError when the text is no object or its endpoint no object.
    static QString menuVisibilityKey(const std::optional<QString> &storedText);

private:
    JsonReader storedUiState() const;

    std::shared_ptr<PreferenceStore> preferences_;
    std::shared_ptr<SecureStore> secure_;
    Scheduler *scheduler_;
    std::shared_ptr<detail::KnownConfigText> known_;
};

} // namespace orvento
