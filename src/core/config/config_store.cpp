/*
 * Keeps the configuration record in the preference store and its cloud token in secure storage,
 * joined only by the key name the record carries as "cloudSecretKey". Saving writes the new token
 * first, then the record, and removes the previous token last; clearing removes the record before
 * the token. Loading, saving, clearing and the menu flag share one KnownConfigText, which spares
 * them a parse while the stored text stays the same. The work with both stores is done in free
 * coroutines, while the simpler records are handled in the methods themselves.
 */
#include "core/config/config_store.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <QUuid>

namespace orvento {

// What was last read from or written to the stored configuration text and
// what it names, so that the next operation on the same text does not parse
// it again. Another writer of the preferences shows as another text.
struct detail::KnownConfigText {
    // None means that no configuration is stored. The initial state is therefore already
    // consistent: without a stored text the comparison matches and the secret key is none.
    std::optional<QString> text;
    std::optional<QString> secretKey;
    std::optional<QString> menuKey;

    // The three fields must belong to the same text. The menu key is dropped here because it was
    // derived from the old text, and is worked out again only when asked for.
    void set(std::optional<QString> stored, std::optional<QString> key)
    {
        text = std::move(stored);
        secretKey = std::move(key);
        menuKey.reset();
    }

    // The secret key of the stored text, parsed only when it is new.
    std::optional<QString> secretKeyOf(const std::optional<QString> &stored)
    {
        if (stored != text) {
            set(stored, ConfigStore::secretKey(stored));
        }
        return secretKey;
    }

    QString menuVisibilityKeyOf(const std::optional<QString> &stored)
    {
        if (stored != text) {
            set(stored, ConfigStore::secretKey(stored));
        }
        // Deriving the key throws a FormatError for an unreadable text. The field then stays
        // empty, so the next call tries again instead of returning a stale key.
        if (!menuKey) {
            menuKey = ConfigStore::menuVisibilityKey(stored);
        }
        return *menuKey;
    }
};

namespace {

using Known = std::shared_ptr<detail::KnownConfigText>;

const QString configKeyText = QString::fromLatin1(ConfigStore::configKey);

// The parsed stored text, or none when it is no JSON.
std::shared_ptr<const JsonDocument> decode(const QString &text) { return JsonDocument::parse(text.toUtf8()); }

// The secure-storage key a stored configuration names, when it is one of ours.
std::optional<QString> secretKeyOf(const JsonNode &stored)
{
    const auto key = stored.find("cloudSecretKey");
    if (!key || !key->isString()) {
        return std::nullopt;
    }
    QString text = QString::fromUtf8(key->stringView().data(), static_cast<qsizetype>(key->stringView().size()));
    // A name without the prefix counts as none, so a record that names some other entry never
    // makes this store read or remove it.
    if (!text.startsWith(QLatin1String(ConfigStore::cloudKeyPrefix))) {
        return std::nullopt;
    }
    return text;
}

// The stores are taken by value because a coroutine copies its parameters into its frame; they
// stay alive across the wait even if the ConfigStore is gone by then.
Task<std::optional<ClientConfig>> loadConfig(std::shared_ptr<PreferenceStore> prefs,
                                             std::shared_ptr<SecureStore> secure, Known known)
{
    // A preference file that cannot be read is a failure, not "nothing stored".
    prefs->verifyReadable();
    const auto text = prefs->getString(configKeyText);
    if (!text || text->isEmpty()) {
        co_return std::nullopt;
    }
    const auto document = decode(*text);
    if (!document) {
        co_return std::nullopt;
    }
    const auto key = secretKeyOf(document->root());
    // Recorded before the token is read and the record is interpreted, so a later save or clear
    // knows the key of this text even when loading fails further down.
    known->set(text, key);
    if (!document->root().isObject()) {
        co_return std::nullopt;
    }
    std::optional<QString> token;
    // A failing secure store throws past the try below and reaches the caller, while a missing
    // entry only leaves the token empty. Only a FormatError from fromJson is turned into "no
    // configuration".
    if (key) {
        token = co_await secure->read(*key);
    }
    try {
        co_return ClientConfig::fromJson(document->root(), token);
    } catch (const FormatError &) {
        co_return std::nullopt;
    }
}

Task<void> saveConfig(std::shared_ptr<PreferenceStore> prefs, std::shared_ptr<SecureStore> secure, Known known,
                      ClientConfig config, DateTime now)
{
    // Must come before the record is replaced, since the old text is the only place that names the
    // old token.
    const auto oldKey = known->secretKeyOf(prefs->getString(configKeyText));
    Json json = config.copyWith(now).toJson();
    std::optional<QString> newKey;
    if (config.cloud()) {
        // A fresh key for each save leaves the old token untouched while the old record still
        // names it. Without a cloud part newKey stays none, and the old token is still removed at
        // the end.
        const QString key = QString::fromLatin1(ConfigStore::cloudKeyPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A failure here changes nothing yet and goes to the caller.
        co_await secure->write(key, config.cloud()->token());
        newKey = key;
        json["cloudSecretKey"] = key.toStdString();
    }

    // The failure is kept in a variable because C++ allows no co_await inside a catch handler, and
    // undoing the token write has to wait for the secure store.
    std::exception_ptr failure;
    try {
        const QString text = QString::fromStdString(json.dump());
        if (!prefs->setString(configKeyText, text)) {
            throw StateError(QStringLiteral("Verbindung konnte nicht gespeichert werden."));
        }
        // Reached only after the write succeeded, so a failed save leaves the remembered text and
        // key as they were.
        known->set(text, newKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The old configuration and its token stay; the new token goes.
        if (newKey) {
            // A failure of this removal is only logged, so that the caller gets the original
            // reason for the failed save.
            try {
                co_await secure->remove(*newKey);
            } catch (const std::exception &e) {
                ClientLog::instance().warn(QStringLiteral("Neuer Cloudtoken konnte nicht entfernt werden: ") +
                                           errorText(e));
            }
        }
        std::rethrow_exception(failure);
    }

    // Only now does no stored record name the old token. The new configuration is already in
    // place, so a failed removal is logged and the save still succeeds.
    if (oldKey && oldKey != newKey) {
        try {
            co_await secure->remove(*oldKey);
        } catch (const std::exception &e) {
            ClientLog::instance().warn(QStringLiteral("Alter Cloudtoken konnte nicht entfernt werden: ") +
                                       errorText(e));
        }
    }
}

Task<void> clearConfig(std::shared_ptr<PreferenceStore> prefs, std::shared_ptr<SecureStore> secure, Known known)
{
    const auto key = known->secretKeyOf(prefs->getString(configKeyText));
    if (!prefs->remove(configKeyText)) {
        // The configuration is still there and still names its token.
        throw StateError(QStringLiteral("Verbindung konnte nicht gelöscht werden."));
    }
    // The record is gone from here on, whatever happens to the token. Unlike in save, a failed
    // removal of the token goes to the caller.
    known->set(std::nullopt, std::nullopt);
    if (key) {
        co_await secure->remove(*key);
    }
}

} // namespace

ConfigStore::ConfigStore(std::shared_ptr<PreferenceStore> preferences, std::shared_ptr<SecureStore> secure,
                         Scheduler &scheduler)
    : preferences_(std::move(preferences)), secure_(std::move(secure)), scheduler_(&scheduler),
      known_(std::make_shared<detail::KnownConfigText>())
{
}

std::unique_ptr<ConfigStore> ConfigStore::createDefault()
{
    return std::make_unique<ConfigStore>(std::make_shared<IniPreferenceStore>(),
                                         std::make_shared<KeychainSecureStore>());
}

std::optional<QString> ConfigStore::secretKey(const std::optional<QString> &storedText)
{
    if (!storedText) {
        return std::nullopt;
    }
    const auto document = decode(*storedText);
    return document ? secretKeyOf(document->root()) : std::nullopt;
}

QString ConfigStore::menuVisibilityKey(const std::optional<QString> &storedText)
{
    // No stored text reads as "{}" and gives the key "orvento.menuHidden.null%3Anull.null".
    const auto document = decode(storedText.value_or(QStringLiteral("{}")));
    if (!document || !document->root().isObject()) {
        throw FormatError(QStringLiteral("Gespeicherte Verbindung ist unlesbar."));
    }
    const JsonNode stored = document->root();
    // A missing or null endpoint reads as an empty one.
    JsonNode endpoint;
    if (const auto value = stored.find("endpoint"); value && !value->isNull()) {
        if (!value->isObject()) {
            throw FormatError(QStringLiteral("Gespeicherte Verbindung ist unlesbar."));
        }
        endpoint = *value;
    }
    auto textOf = [](const JsonNode &map, const char *key) -> std::optional<QString> {
        const auto value = map.find(key);
        return value ? JsonValue::toText(*value) : std::nullopt;
    };
    QString serverId;
    // The first name found wins: secret key, then instance id, then host and port. Host "kasse"
    // with port text "1883" gives "kasse:1883".
    if (auto secret = textOf(stored, "cloudSecretKey")) {
        serverId = *secret;
    } else if (auto instance = textOf(endpoint, "instanceId")) {
        serverId = *instance;
    } else {
        serverId = textOf(endpoint, "host").value_or(QStringLiteral("null")) + QLatin1Char(':') +
                   textOf(endpoint, "mqttPort").value_or(QStringLiteral("null"));
    }
    // Encoding turns ":" into "%3A" and "/" into "%2F"; QSettings would take a plain "/" as a
    // group separator. The result is pure ASCII, so fromLatin1 loses nothing.
    const QByteArray encoded = serverId.toUtf8().toPercentEncoding("!*'()");
    return QString::fromLatin1(menuHiddenPrefix) + QString::fromLatin1(encoded) + QLatin1Char('.') +
           textOf(stored, "workstationId").value_or(QStringLiteral("null"));
}

Task<std::optional<ClientConfig>> ConfigStore::load() { return loadConfig(preferences_, secure_, known_); }

Task<void> ConfigStore::save(ClientConfig config)
{
    // The time is taken when save is called and passed on as a value, so the running task does not
    // need the scheduler.
    return saveConfig(preferences_, secure_, known_, std::move(config), scheduler_->now());
}

Task<void> ConfigStore::clear() { return clearConfig(preferences_, secure_, known_); }

Task<QString> ConfigStore::clientInstanceId()
{
    const auto stored = preferences_->getString(QString::fromLatin1(instanceIdKey));
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    // The first 8 characters of a UUID are its first block of hex digits. If storing fails, the
    // caller still gets the id, but the next call makes another.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    if (!preferences_->setString(QString::fromLatin1(instanceIdKey), id)) {
        ClientLog::instance().warn(QStringLiteral("Client-ID konnte nicht gespeichert werden."));
    }
    co_return id;
}

Task<void> ConfigStore::saveUiState(Json map)
{
    if (!preferences_->setString(QString::fromLatin1(uiStateKey), QString::fromStdString(map.dump()))) {
        throw StateError(QStringLiteral("Anzeigeeinstellungen konnten nicht gespeichert werden."));
    }
    co_return;
}

JsonReader ConfigStore::storedUiState() const
{
    const auto text = preferences_->getString(QString::fromLatin1(uiStateKey));
    if (!text) {
        return JsonReader();
    }
    // A reader over anything but an object is the empty one.
    return JsonReader(decode(*text));
}

Task<JsonReader> ConfigStore::readUiState() { co_return storedUiState(); }

Task<Json> ConfigStore::loadUiState() { co_return storedUiState().json(); }

Task<void> ConfigStore::saveMenuOverviewHidden(bool hidden)
{
    const QString key = known_->menuVisibilityKeyOf(preferences_->getString(configKeyText));
    if (!preferences_->setBool(key, hidden)) {
        throw StateError(QStringLiteral("Menüübersicht-Auswahl konnte nicht gespeichert werden."));
    }
    co_return;
}

Task<bool> ConfigStore::loadMenuOverviewHidden()
{
    const QString key = known_->menuVisibilityKeyOf(preferences_->getString(configKeyText));
    // A flag that is missing or is no truth value reads as not hidden.
    co_return preferences_->getBool(key).value_or(false);
}

} // namespace orvento
