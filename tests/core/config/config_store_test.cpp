/*
 * Checks that the connection, its cloud token and small interface settings survive saving, loading
 * and clearing, also when a store fails halfway. The configuration text lies in a preference store
 * and the token in a secure store, under a key which that text names, so the order of the writes
 * decides what is left after a failure. The fixture runs ConfigStore on memory stores that share
 * one journal, which makes the order across both visible. The IniPreferenceStoreTest cases work on
 * real files in temporary folders, some with a ConfigStore on top.
 */
#include "core/config/config_store.h"
#include "core/errors.h"
#include "support/file_contents.h"
#include "support/log_lines.h"
#include "support/manual_scheduler.h"
#include "support/memory_stores.h"
#include "task_runner.h"

#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace orvento;
using orvento::test::runToEnd;

namespace {

// The whole configuration is one text under this preference key; the tests read and plant it there
// directly.
const QString configKey = QStringLiteral("orvento.client_config");

ClientConfig localConfig(int workstation = 4)
{
    return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("10.0.0.5")), workstation, QStringLiteral("inst0001"),
                        TransportMode::http);
}

// Repeated calls give the same token and profile, so a key that differs between two saves comes
// from the save and not from the data.
ClientConfig cloudConfig(const QString &token = QStringLiteral("Tok3n"), std::optional<std::int64_t> profile = 7)
{
    const CloudConnection cloud(token, profile);
    return ClientConfig(cloud.endpoint(), 12, QStringLiteral("inst0001"), TransportMode::mqtt, std::nullopt, cloud);
}

// Wires a ConfigStore to two memory stores and a hand-driven clock. The stores stay reachable, so
// a test can plant values, switch failures on and read the journal.
class ConfigStoreTest : public ::testing::Test {
protected:
    // The clock stands at noon, the time the checks of "savedAt" expect.
    ConfigStoreTest()
        : journal(std::make_shared<QStringList>()),
          prefs(std::make_shared<test::MemoryPreferenceStore>(journal)),
          secure(std::make_shared<test::MemorySecureStore>(journal)),
          scheduler(DateTime::local(2024, 3, 15, 12, 0, 0)),
          store(prefs, secure, scheduler)
    {
    }

    // Reads the map of the memory store directly, so looking for keys adds no line to the journal.
    QStringList cloudKeys() const
    {
        QStringList keys;
        for (const auto &k : secure->values_.keys()) {
            if (k.startsWith(QStringLiteral("orvento.cloud."))) {
                keys.append(k);
            }
        }
        return keys;
    }
    // Runs the task to its end and hands on its result; an exception of the task comes out here,
    // which the EXPECT_THROW checks need.
    std::optional<ClientConfig> load() { return runToEnd(store.load()); }
    void save(const ClientConfig &config) { runToEnd(store.save(config)); }
    // Goes past the ConfigStore and the journal, the way another writer of the preferences would.
    void storeText(const QString &text) { prefs->values_.insert(configKey, text); }
    QString storedText() const { return prefs->values_.value(configKey); }
    QString journalText() const { return journal->join(QStringLiteral(" | ")); }

    // Members are built in this order: the journal has to exist before the two stores that take
    // it, and those and the clock before the ConfigStore.
    std::shared_ptr<QStringList> journal;
    std::shared_ptr<test::MemoryPreferenceStore> prefs;
    std::shared_ptr<test::MemorySecureStore> secure;
    test::ManualScheduler scheduler;
    ConfigStore store;
};

} // namespace

TEST_F(ConfigStoreTest, NothingStoredLoadsAsNone)
{
    EXPECT_FALSE(load());
    // An entry with an empty text counts as nothing stored, too.
    storeText(QString());
    EXPECT_FALSE(load());
}

TEST_F(ConfigStoreTest, LocalConfigurationRoundTrip)
{
    // localConfig() sets no saved time, so the time in the text is put there by save() from the
    // clock.
    save(localConfig());
    const auto json = Json::parse(storedText().toStdString());
    EXPECT_EQ(json["savedAt"], "2024-03-15T12:00:00.000");
    EXPECT_FALSE(json.contains("cloudSecretKey"));
    // A local configuration leaves nothing behind in the secure store.
    EXPECT_TRUE(secure->values_.isEmpty());

    const auto loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->workstationId(), 4);
    EXPECT_EQ(loaded->transportMode(), TransportMode::http);
    EXPECT_EQ(loaded->endpoint().host(), "10.0.0.5");
    EXPECT_EQ(loaded->savedAt(), DateTime::local(2024, 3, 15, 12, 0, 0));
    EXPECT_FALSE(loaded->cloud());
}

TEST_F(ConfigStoreTest, CloudTokenLivesOnlyInSecureStorage)
{
    save(cloudConfig());
    const QStringList keys = cloudKeys();
    ASSERT_EQ(keys.size(), 1);
    // The key is a fixed prefix and a random UUID of version 4: the third group starts with 4, the
    // fourth with 8, 9, a or b.
    static const QRegularExpression form(
        QStringLiteral("^orvento\\.cloud\\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(form.match(keys.first()).hasMatch()) << keys.first().toStdString();
    EXPECT_EQ(secure->values_.value(keys.first()), "Tok3n");
    // The preference text may hold the name of the key but not the token itself.
    EXPECT_FALSE(storedText().contains(QStringLiteral("Tok3n")));
    EXPECT_EQ(Json::parse(storedText().toStdString())["cloudSecretKey"], keys.first().toStdString());

    const auto loaded = load();
    ASSERT_TRUE(loaded && loaded->cloud());
    EXPECT_EQ(loaded->cloud()->token(), "Tok3n");
    EXPECT_EQ(loaded->cloud()->profileId(), 7);
    EXPECT_EQ(loaded->workstationId(), 12);
}

TEST_F(ConfigStoreTest, EverySaveMovesTheTokenToANewKeyAfterStoring)
{
    save(cloudConfig());
    const QString first = cloudKeys().value(0);
    // Drops the lines of the first save, so the journal below shows the steps of the second one
    // only.
    journal->clear();
    // The same data is saved again and still gets a new key. With the order checked below, the
    // stored text names an existing token between any two steps: the old one until the text is
    // replaced, the new one from then on.
    save(cloudConfig());
    const QStringList keys = cloudKeys();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_NE(keys.first(), first);
    // New token first, then the configuration naming it, then the old token.
    EXPECT_EQ(*journal, (QStringList{QStringLiteral("secure.write ") + keys.first(),
                                     QStringLiteral("prefs.set orvento.client_config"),
                                     QStringLiteral("secure.remove ") + first}));

    // A local configuration over a cloud one removes the token.
    save(localConfig());
    EXPECT_TRUE(cloudKeys().isEmpty());
}

// The store remembers the text it read or wrote; a text another writer put
// in the preferences since is read for what it names, not the remembered one.
TEST_F(ConfigStoreTest, SaveAndClearRemoveTheTokenTheStoredTextNamesNow)
{
    // Two ConfigStores on the same memory stores play two writers; neither is told what the other
    // does.
    ConfigStore other(prefs, secure, scheduler);
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clear" : "save");
        save(cloudConfig());
        // Loading makes sure this store has the text in memory. The save by the other store then
        // replaces both the text and the token key behind its back.
        ASSERT_TRUE(load());
        runToEnd(other.save(cloudConfig(QStringLiteral("Andere"))));
        // The other store has removed the token of this one, so the single key left is its own.
        ASSERT_EQ(cloudKeys().size(), 1);
        const QString current = cloudKeys().first();
        if (clear) {
            runToEnd(store.clear());
            EXPECT_TRUE(cloudKeys().isEmpty());
        } else {
            save(localConfig());
            EXPECT_TRUE(cloudKeys().isEmpty()) << "left behind: " << cloudKeys().join(u' ').toStdString();
        }
        // This key was written by the other store and not read by this one; it can only be found
        // by looking at the stored text again.
        EXPECT_FALSE(secure->values_.contains(current));
        // And the other way round: what this store did, the other one sees.
        save(cloudConfig());
        // The roles are swapped: the other store still remembers its own text and must remove the
        // token that was saved here.
        const QString mine = cloudKeys().value(0);
        runToEnd(other.clear());
        EXPECT_FALSE(secure->values_.contains(mine));
    }
}

TEST_F(ConfigStoreTest, RefusedPreferenceWriteKeepsTheOldConfigurationAndToken)
{
    save(cloudConfig(QStringLiteral("AltToken")));
    const QString before = storedText();
    const QString oldKey = cloudKeys().value(0);
    journal->clear();
    // From here on the preference store refuses writes while the secure store still works, so the
    // save fails in its middle step.
    prefs->failWrites = true;
    try {
        save(cloudConfig(QStringLiteral("NeuToken")));
        FAIL() << "save reported success";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Verbindung konnte nicht gespeichert werden."));
    }
    EXPECT_EQ(storedText(), before);
    // The old key must be the only one left: the new token is taken back, and the old one may go
    // only after the new text is in place.
    EXPECT_EQ(cloudKeys(), QStringList{oldKey});
    EXPECT_EQ(secure->values_.value(oldKey), "AltToken");
    ASSERT_EQ(journal->size(), 3) << journalText().toStdString();
    EXPECT_TRUE(journal->at(0).startsWith("secure.write orvento.cloud."));
    EXPECT_EQ(journal->at(1), "prefs.set orvento.client_config (failed)");
    // The removal has to name the key that was just written, so the expected line is made from the
    // first one by swapping the verb.
    EXPECT_EQ(journal->at(2), QString(journal->at(0)).replace("secure.write", "secure.remove"));

    prefs->failWrites = false;
    const auto loaded = load();
    ASSERT_TRUE(loaded && loaded->cloud());
    EXPECT_EQ(loaded->cloud()->token(), "AltToken");
}

TEST_F(ConfigStoreTest, FailedSecretWriteChangesNothing)
{
    save(localConfig(4));
    const QString before = storedText();
    journal->clear();
    // The token is written first, so this failure comes before the preferences are touched; the
    // journal must show no attempt to set them.
    secure->failWrites = true;
    EXPECT_THROW(save(cloudConfig()), StateError);
    EXPECT_EQ(storedText(), before);
    EXPECT_TRUE(secure->values_.isEmpty());
    EXPECT_FALSE(journalText().contains("prefs.set")) << journalText().toStdString();
}

TEST_F(ConfigStoreTest, FailedRemovalOfTheOldTokenStillSaves)
{
    save(cloudConfig(QStringLiteral("Eins")));
    // The old token cannot be removed, but by then the new text and token are in place. The save
    // therefore succeeds, and loading gives the new token.
    secure->failRemoves = true;
    save(cloudConfig(QStringLiteral("Zwei")));
    const auto loaded = load();
    ASSERT_TRUE(loaded && loaded->cloud());
    EXPECT_EQ(loaded->cloud()->token(), "Zwei");
}

TEST_F(ConfigStoreTest, StoredTextsLoadAsTheyShould)
{
    // One usable token, one that breaks the token rule, and one that is usable but lies outside
    // the prefix for cloud keys.
    secure->values_.insert(QStringLiteral("orvento.cloud.k1"), QStringLiteral("Tok"));
    secure->values_.insert(QStringLiteral("orvento.cloud.bad"), QStringLiteral("not a token!"));
    secure->values_.insert(QStringLiteral("other.k1"), QStringLiteral("Tok"));
    // Has no braces of its own, so a row can add cloud members before it closes the object.
    const QString ep = QStringLiteral(R"("endpoint": {"host": "h"}, "workstationId": 3)");
    // Rows that differ in one point only show which rule decides: "other.k1" holds the same token
    // as "orvento.cloud.k1", so nothing but its prefix can refuse it.
    const struct {
        const char *why;
        QString text;
        bool loads;
    } cases[] = {
        {"not JSON", QStringLiteral("{kaputt"), false},
        {"half-written", QStringLiteral(R"({"endpoint": {"host": "h"}, "workstationId)"), false},
        {"a list", QStringLiteral("[1, 2]"), false},
        {"a text", QStringLiteral(R"("x")"), false},
        {"workstation 1000", QStringLiteral(R"({"endpoint": {}, "workstationId": 1000})"), false},
        {"workstation -1", QStringLiteral(R"({"endpoint": {}, "workstationId": -1})"), false},
        {"local", "{" + ep + "}", true},
        {"cloud with its token", "{" + ep + R"(, "cloud": {}, "cloudSecretKey": "orvento.cloud.k1"})", true},
        {"cloud whose token is gone", "{" + ep + R"(, "cloud": {}, "cloudSecretKey": "orvento.cloud.gone"})", false},
        {"cloud without key", "{" + ep + R"(, "cloud": {}})", false},
        {"cloud with broken token", "{" + ep + R"(, "cloud": {}, "cloudSecretKey": "orvento.cloud.bad"})", false},
        {"foreign key not read", "{" + ep + R"(, "cloud": {}, "cloudSecretKey": "other.k1"})", false},
        {"key not a text", "{" + ep + R"(, "cloud": {}, "cloudSecretKey": 5})", false},
        {"negative profile", "{" + ep + R"(, "cloud": {"profileId": -1}, "cloudSecretKey": "orvento.cloud.k1"})",
         false},
        {"cloud not an object", "{" + ep + R"(, "cloud": 1, "cloudSecretKey": "orvento.cloud.k1"})", false},
    };
    for (const auto &c : cases) {
        storeText(c.text);
        // Cleared for each row, because the checks below ask what this one load did.
        journal->clear();
        std::optional<ClientConfig> loaded;
        EXPECT_NO_THROW(loaded = load()) << c.why;
        EXPECT_EQ(loaded.has_value(), c.loads) << c.why;
        // A foreign key must not even be looked up, which the result alone would not show.
        EXPECT_FALSE(journalText().contains("other.k1")) << c.why;
        // Loading leaves both stores as they are, also when the text is of no use.
        EXPECT_FALSE(journalText().contains("write") || journalText().contains("remove")) << c.why;
    }
}

TEST_F(ConfigStoreTest, StoredKeysAreReadExactlyAndARepeatedKeyByItsLastValue)
{
    secure->values_.insert(QStringLiteral("orvento.cloud.k1"), QStringLiteral("Tok"));
    // With repeated keys only the last value counts, for the range check as well: 1000 then 3
    // loads as 3, while 3 then 1000 loads as none. Numbers beyond 64 bits must not wrap around
    // into the valid range.
    const struct {
        const char *why;
        QString text;
        int workstation; // -1: loads as none
        QString host;
        // 0 stands for the default MQTT port, which the comparison below puts in.
        int mqttPort = 0;
    } cases[] = {
        {"later workstation wins", QStringLiteral(R"({"endpoint": {"host": "h"}, "workstationId": 1000, "workstationId": 3})"), 3,
         QStringLiteral("h")},
        {"later invalid workstation wins", QStringLiteral(R"({"endpoint": {"host": "h"}, "workstationId": 3, "workstationId": 1000})"), -1},
        {"later endpoint wins", QStringLiteral(R"({"endpoint": 5, "endpoint": {"host": "b", "mqttPort": 1884}, "workstationId": 2})"), 2,
         QStringLiteral("b"), 1884},
        {"later host wins", QStringLiteral(R"({"endpoint": {"host": "a", "host": "b"}, "workstationId": 2})"), 2, QStringLiteral("b")},
        {"other letter case is another key", QStringLiteral(R"({"Endpoint": {"host": "h"}, "WorkstationId": 3})"), -1},
        {"real workstation cut toward zero", QStringLiteral(R"({"endpoint": {}, "workstationId": 7.9})"), 7, QString()},
        {"workstation beyond 64 bits", QStringLiteral(R"({"endpoint": {}, "workstationId": 18446744073709551615})"), -1},
        {"workstation beyond signed 64 bits", QStringLiteral(R"({"endpoint": {}, "workstationId": 9223372036854775808})"), -1},
        {"profile beyond signed 64 bits",
         QStringLiteral(R"({"endpoint": {}, "workstationId": 1, "cloud": {"profileId": 9223372036854775808}, "cloudSecretKey": "orvento.cloud.k1"})"),
         -1},
        {"repeated key names the token",
         QStringLiteral(R"({"endpoint": {}, "workstationId": 1, "cloud": {}, "cloudSecretKey": "orvento.cloud.gone", "cloudSecretKey": "orvento.cloud.k1"})"),
         1, QString()},
    };
    for (const auto &c : cases) {
        storeText(c.text);
        std::optional<ClientConfig> loaded;
        EXPECT_NO_THROW(loaded = load()) << c.why;
        // Stops here on a mismatch, so the checks below do not read an empty optional.
        ASSERT_EQ(loaded.has_value(), c.workstation >= 0) << c.why;
        if (!loaded) {
            continue;
        }
        EXPECT_EQ(loaded->workstationId(), c.workstation) << c.why;
        EXPECT_EQ(loaded->endpoint().host(), c.host) << c.why;
        EXPECT_EQ(loaded->endpoint().mqttPort(), c.mqttPort ? c.mqttPort : ZrkServerEndpoint::defaultMqttPort) << c.why;
    }
    // An oversized port is treated differently from an oversized workstation number: it throws a
    // TypeError and does not load as none.
    storeText(QStringLiteral(R"({"endpoint": {"mqttPort": 18446744073709551615}, "workstationId": 1})"));
    EXPECT_THROW(load(), TypeError);
    // The menu key is built from the stored text by a function of its own, which must follow the
    // same rule: the last instance id "b" and the last workstation 2.
    EXPECT_EQ(ConfigStore::menuVisibilityKey(QStringLiteral(
                  R"({"endpoint": {"instanceId": "a", "instanceId": "b"}, "workstationId": 1, "workstationId": 2})")),
              QStringLiteral("orvento.menuHidden.b.2"));
}

TEST_F(ConfigStoreTest, WrongTypesAndStoreFailuresReachTheCaller)
{
    // The number is stored as a text. Unlike broken JSON, a value of the wrong kind is not taken
    // for "nothing stored".
    storeText(QStringLiteral(R"({"endpoint": {}, "workstationId": "7"})"));
    EXPECT_THROW(load(), TypeError);
    storeText(QStringLiteral(R"({"endpoint": {"hostCandidates": {}}, "workstationId": 7})"));
    EXPECT_THROW(load(), TypeError);
    storeText(QStringLiteral(R"({"endpoint": {}, "workstationId": 7, "cloud": {}, "cloudSecretKey": "orvento.cloud.x"})"));
    // The text is valid and only the secure store fails. That must reach the caller, whereas a
    // token that is merely absent loads as none.
    secure->failReads = true;
    EXPECT_THROW(load(), StateError);
}

TEST_F(ConfigStoreTest, ClearRemovesConfigurationAndTokenOnly)
{
    // The instance id, the interface state and the menu flag are stored before clear() so that the
    // checks after it can show that they stay.
    const QString instance = runToEnd(store.clientInstanceId());
    runToEnd(store.saveUiState(Json::parse(R"({"sort": 2})")));
    save(cloudConfig());
    runToEnd(store.saveMenuOverviewHidden(true));
    runToEnd(store.clear());
    EXPECT_FALSE(prefs->values_.contains(configKey));
    EXPECT_TRUE(cloudKeys().isEmpty());
    EXPECT_EQ(runToEnd(store.clientInstanceId()), instance);
    EXPECT_EQ(runToEnd(store.loadUiState()), Json::parse(R"({"sort": 2})"));
    // The flag stays although the token key it is named after has been removed.
    EXPECT_EQ(prefs->keys().filter(QStringLiteral("orvento.menuHidden.")).size(), 1);
}

TEST_F(ConfigStoreTest, ClearOfABrokenTextTouchesNoSecret)
{
    secure->values_.insert(QStringLiteral("orvento.cloud.k"), QStringLiteral("Tok"));
    // The closing brace is missing, so the text does not parse. The key name in it is readable by
    // eye, but clear() must not act on it: the text goes and the secret stays.
    storeText(QStringLiteral(R"({"cloudSecretKey": "orvento.cloud.k")"));
    journal->clear();
    runToEnd(store.clear());
    EXPECT_FALSE(prefs->values_.contains(configKey));
    EXPECT_FALSE(journalText().contains("secure")) << journalText().toStdString();
    EXPECT_TRUE(secure->values_.contains(QStringLiteral("orvento.cloud.k")));
}

TEST_F(ConfigStoreTest, ClearThatCannotRemoveKeepsTheToken)
{
    save(cloudConfig());
    // The memory store refuses the removal as well. The token may go only after the text is gone,
    // otherwise the text left behind would name a missing token and load as none.
    prefs->failWrites = true;
    EXPECT_THROW(runToEnd(store.clear()), StateError);
    prefs->failWrites = false;
    ASSERT_TRUE(load());
    EXPECT_EQ(cloudKeys().size(), 1);
}

TEST_F(ConfigStoreTest, ClientInstanceIdIsMadeOnce)
{
    const QString id = runToEnd(store.clientInstanceId());
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}$"));
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    // The first call has stored the id, and the second call below must return that same one.
    EXPECT_EQ(prefs->values_.value(QStringLiteral("orvento.client_instance_id")), id);
    EXPECT_EQ(runToEnd(store.clientInstanceId()), id);

    // An empty stored id counts as none. As the new one cannot be saved either, the caller still
    // gets a fresh id and no exception.
    prefs->values_.insert(QStringLiteral("orvento.client_instance_id"), QString());
    prefs->failWrites = true;
    const QString unsaved = runToEnd(store.clientInstanceId());
    EXPECT_EQ(unsaved.size(), 8);
    EXPECT_NE(unsaved, id);
}

TEST_F(ConfigStoreTest, UiStateReadsStraightFromTheStoredText)
{
    // Without a stored state the reader is empty; the caller needs no special case.
    EXPECT_TRUE(runToEnd(store.readUiState()).isEmpty());
    prefs->values_.insert(QStringLiteral("orvento.ui_state"), QStringLiteral(R"({"bonSortMode": 2, "x": [1]})"));
    const JsonReader stored = runToEnd(store.readUiState());
    EXPECT_EQ(stored.optInt("bonSortMode"), 2);
    EXPECT_EQ(stored.json(), Json::parse(R"({"bonSortMode": 2, "x": [1]})"));
    // Broken JSON, a list, a number and an empty text all read as an empty state, so damaged
    // interface settings do not stop anything.
    for (const char *bad : {"{kaputt", "[1]", "3", ""}) {
        prefs->values_.insert(QStringLiteral("orvento.ui_state"), QString::fromLatin1(bad));
        EXPECT_TRUE(runToEnd(store.readUiState()).isEmpty()) << bad;
    }
}

TEST_F(ConfigStoreTest, UiState)
{
    EXPECT_EQ(runToEnd(store.loadUiState()), Json::object());
    runToEnd(store.saveUiState(Json::parse(R"({"a": [1, "x"], "b": {"c": true}})")));
    EXPECT_EQ(runToEnd(store.loadUiState()), Json::parse(R"({"a": [1, "x"], "b": {"c": true}})"));
    for (const char *bad : {"{kaputt", "[1]", "3"}) {
        prefs->values_.insert(QStringLiteral("orvento.ui_state"), QString::fromLatin1(bad));
        EXPECT_EQ(runToEnd(store.loadUiState()), Json::object()) << bad;
    }
    prefs->failWrites = true;
    // Reading is lenient, but a state that could not be saved is reported.
    EXPECT_THROW(runToEnd(store.saveUiState(Json::object())), StateError);
}

TEST_F(ConfigStoreTest, MenuOverviewKeys)
{
    // A key is the prefix, the percent-encoded instance id and the workstation number. "Küche 1/a"
    // at workstation 3 ends in "K%C3%BCche%201%2Fa.3", as the umlaut is two bytes in UTF-8. A
    // stored secret key takes the place of the instance id, and without an instance id host and
    // port are used. Missing parts are written as "null".
    const struct {
        const char *why;
        QString text;
        QString key;
    } cases[] = {
        {"discovered", QStringLiteral(R"({"endpoint": {"instanceId": "Küche 1/a"}, "workstationId": 3})"),
         QStringLiteral("orvento.menuHidden.K%C3%BCche%201%2Fa.3")},
        {"manual", QStringLiteral(R"({"endpoint": {"instanceId": "manual:10.0.0.5:20040"}, "workstationId": 12})"),
         QStringLiteral("orvento.menuHidden.manual%3A10.0.0.5%3A20040.12")},
        {"kept characters", QStringLiteral(R"({"endpoint": {"instanceId": "a-_.!~*'()b"}, "workstationId": 1})"),
         QStringLiteral("orvento.menuHidden.a-_.!~*'()b.1")},
        {"cloud", QStringLiteral(R"({"endpoint": {"instanceId": "cloud"}, "workstationId": 1, "cloudSecretKey": "orvento.cloud.k"})"),
         QStringLiteral("orvento.menuHidden.orvento.cloud.k.1")},
        {"host and port", QStringLiteral(R"({"endpoint": {"host": "h", "mqttPort": 1883}})"),
         QStringLiteral("orvento.menuHidden.h%3A1883.null")},
        {"nothing stored", QString(), QStringLiteral("orvento.menuHidden.null%3Anull.null")},
    };
    for (const auto &c : cases) {
        // The null text of the last row is passed as an empty optional, meaning nothing stored at
        // all.
        EXPECT_EQ(ConfigStore::menuVisibilityKey(c.text.isNull() ? std::nullopt : std::optional<QString>(c.text)),
                  c.key)
            << c.why;
    }
    // Where load() returns none for a broken text or a list, the key cannot be built, and this
    // throws.
    EXPECT_THROW(ConfigStore::menuVisibilityKey(QStringLiteral("{kaputt")), FormatError);
    EXPECT_THROW(ConfigStore::menuVisibilityKey(QStringLiteral("[]")), FormatError);
    EXPECT_THROW(ConfigStore::menuVisibilityKey(QStringLiteral(R"({"endpoint": 5})")), FormatError);
}

TEST_F(ConfigStoreTest, MenuOverviewFlagFollowsTheSavedConfiguration)
{
    EXPECT_FALSE(runToEnd(store.loadMenuOverviewHidden()));
    save(localConfig());
    // The key of the flag comes from the configuration stored at this moment, so the save has to
    // come first.
    runToEnd(store.saveMenuOverviewHidden(true));
    EXPECT_TRUE(runToEnd(store.loadMenuOverviewHidden()));
    EXPECT_TRUE(prefs->values_.contains(QStringLiteral("orvento.menuHidden.manual%3A10.0.0.5%3A20040.4")));

    // Each save of a cloud configuration has a new token key, so the
    // overview starts shown again.
    save(cloudConfig());
    runToEnd(store.saveMenuOverviewHidden(true));
    EXPECT_TRUE(runToEnd(store.loadMenuOverviewHidden()));
    // Same token and workstation, but a new secret key and so another menu key: the flag set above
    // is no longer found.
    save(cloudConfig());
    EXPECT_FALSE(runToEnd(store.loadMenuOverviewHidden()));

    storeText(QStringLiteral("{kaputt"));
    EXPECT_THROW(runToEnd(store.loadMenuOverviewHidden()), FormatError);
}

TEST(IniPreferenceStoreTest, StoresTextsAndFlagsInAnIniFile)
{
    QTemporaryDir dir;
    // The subfolder does not exist yet, so the first write has to create it.
    const QString path = dir.filePath(QStringLiteral("kavrel/orvento.ini"));
    {
        // This store is gone at the end of the block, so the second one can know the values only
        // from the file.
        IniPreferenceStore prefs(path);
        EXPECT_FALSE(prefs.getString(QStringLiteral("orvento.client_config")));
        // Semicolon, equals sign, quotes, percent sign and backslash all have a meaning in an INI
        // file, and "ü" tests the encoding; the text must come back unchanged.
        const QString json = QStringLiteral(R"({"a": "x;y=z, \"q\"", "ü": [1, 2], "p": "%3A/\\"})");
        ASSERT_TRUE(prefs.setString(QStringLiteral("orvento.client_config"), json));
        ASSERT_TRUE(prefs.setBool(QStringLiteral("orvento.menuHidden.manual%3Ah%3A1.2"), true));
        EXPECT_EQ(prefs.getString(QStringLiteral("orvento.client_config")), json);
    }
    IniPreferenceStore again(path);
    EXPECT_TRUE(again.getString(QStringLiteral("orvento.client_config"))->contains(QStringLiteral("x;y=z")));
    EXPECT_EQ(again.getBool(QStringLiteral("orvento.menuHidden.manual%3Ah%3A1.2")), true);
    // What the store wrote itself always reads as a whole.
    EXPECT_NO_THROW(again.verifyReadable());
    // A text that is no flag gives no value, which is different from false.
    EXPECT_EQ(again.getBool(QStringLiteral("orvento.client_config")), std::nullopt);
    ASSERT_TRUE(again.remove(QStringLiteral("orvento.client_config")));
    EXPECT_FALSE(again.getString(QStringLiteral("orvento.client_config")));
}

TEST(IniPreferenceStoreTest, DefaultFileIsKavrelOrvento)
{
    // Only the end of the path is compared, because the folder before it depends on the user.
    EXPECT_TRUE(IniPreferenceStore().filePath().endsWith(QStringLiteral("/kavrel/orvento.ini")))
        << IniPreferenceStore().filePath().toStdString();
}

TEST(IniPreferenceStoreTest, AWriteThatDoesNotReachTheFileFailsAndIsNotSeen)
{
    QTemporaryDir dir;
    // The folder of the file is a plain file: nothing can be written there.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IniPreferenceStore prefs(dir.filePath(QStringLiteral("blocker/orvento.ini")));
    EXPECT_FALSE(prefs.setString(QStringLiteral("orvento.client_config"), QStringLiteral("{}")));
    // QSettings keeps a value in memory before it is written; after a failed write the store must
    // not hand that value out.
    EXPECT_FALSE(prefs.getString(QStringLiteral("orvento.client_config")));
    EXPECT_FALSE(prefs.setBool(QStringLiteral("k"), true));
    EXPECT_FALSE(prefs.getBool(QStringLiteral("k")));
}

// A preference file that is there but cannot be read as a whole fails the
// configuration load with the reason, instead of reading as "nothing stored".
TEST(IniPreferenceStoreTest, AFileThatCannotBeReadFailsTheConfigurationLoad)
{
    // The first two mean that load() returns, without or with a configuration. "unreadable" stands
    // for a FileSystemError and "damaged" for a FormatError.
    enum class Expect { nothingStored, stored, unreadable, damaged };
    struct Case {
        const char *what;
        QByteArray content; // written to the file; empty: see makeFolder/noFile
        bool noFile = false;
        bool makeFolder = false;
        Expect expect;
    };
    // The quotes inside the JSON are escaped the INI way; once read, the text is {"endpoint":
    // {"host": "h"}, "workstationId": 3}.
    const QByteArray config =
        R"([General]
orvento.client_config="{\"endpoint\": {\"host\": \"h\"}, \"workstationId\": 3}"
)";
    // An absent, empty or commented file is in order and merely holds no configuration. A line
    // that fits no INI form, a cut-off header or bytes outside UTF-8 make the whole file damaged,
    // even if other entries can still be read.
    const std::vector<Case> cases = {
        {"no file yet", {}, true, false, Expect::nothingStored},
        {"an empty file", {}, false, false, Expect::nothingStored},
        {"a file without the configuration", "[General]\nother=1\n", false, false, Expect::nothingStored},
        {"a stored configuration", config, false, false, Expect::stored},
        {"cut off inside a section header", "[General]\nother=1\n[Gene", false, false, Expect::damaged},
        {"a line that is no entry", "[General]\nthis is no entry\n", false, false, Expect::damaged},
        {"binary bytes", QByteArray("\x00\x01\x02\xff\xfe", 5), false, false, Expect::damaged},
        {"comments and blank lines", "; made by hand\n\n# more\n[General]\nother=1\n", false, false,
         Expect::nothingStored},
        {"a section header without its end", "[General\nother=1\n", false, false, Expect::damaged},
        {"bytes that are no UTF-8", "[General]\nother=\xff\xfe\n", false, false, Expect::damaged},
        {"a folder in the file's place", {}, false, true, Expect::unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvento.ini"));
        // A folder cannot be read as a file by any user, so this row also works for root, unlike
        // taking away the read rights.
        if (c.makeFolder) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else if (!c.noFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        auto prefs = std::make_shared<IniPreferenceStore>(path);
        ConfigStore store(prefs, std::make_shared<test::MemorySecureStore>());
        try {
            const auto loaded = runToEnd(store.load());
            EXPECT_EQ(c.expect == Expect::stored, loaded.has_value());
            // Reaching this line in an "unreadable" or "damaged" row means that the expected
            // exception did not come.
            EXPECT_TRUE(c.expect == Expect::nothingStored || c.expect == Expect::stored) << "loaded without failure";
        } catch (const FileSystemError &e) {
            // The message is for the kitchen; the file's place is in the log.
            EXPECT_EQ(c.expect, Expect::unreadable) << e.message().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("Die Einstellungsdatei ist nicht lesbar."));
            EXPECT_EQ(test::logLines(LogLevel::error).back(),
                      QStringLiteral("Einstellungsdatei „") + path + QStringLiteral("“ ist nicht lesbar."));
        } catch (const FormatError &e) {
            EXPECT_EQ(c.expect, Expect::damaged) << e.message().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("Die Einstellungsdatei ist beschädigt oder unvollständig geschrieben."));
            EXPECT_EQ(test::logLines(LogLevel::error).back(),
                      QStringLiteral("Einstellungsdatei „") + path +
                          QStringLiteral("“ ist beschädigt oder unvollständig geschrieben."));
        }
    }
}

// A damaged file would take no write at all; the next write sets it aside
// for the administrator and keeps what could still be read.
TEST(IniPreferenceStoreTest, AWriteToADamagedFileSetsItAsideAndKeepsWhatWasReadable)
{
    struct Case {
        const char *what;
        QByteArray content;
    };
    const std::vector<Case> cases = {
        {"cut off inside a section header", "[General]\nkept=1\n[Gene"},
        {"a line that is no entry", "[General]\nkept=1\nthis is no entry\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orvento.ini"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        IniPreferenceStore prefs(path);
        // Shows that the file really counts as damaged before the write; otherwise the checks
        // below would prove nothing.
        ASSERT_THROW(prefs.verifyReadable(), FormatError);
        // The key is not in the file, yet the removal counts as a write and sets the damaged file
        // aside.
        ASSERT_TRUE(prefs.remove(QStringLiteral("orvento.client_config")));
        EXPECT_NO_THROW(prefs.verifyReadable());
        // This entry stands before the damage in both rows and must be carried over into the new
        // file.
        EXPECT_EQ(prefs.getString(QStringLiteral("kept")), QStringLiteral("1"));
        QFile aside(path + QStringLiteral(".defekt"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // The file set aside keeps its bytes exactly, including the damaged part.
        EXPECT_EQ(aside.readAll(), c.content);
        ASSERT_TRUE(prefs.setString(QStringLiteral("orvento.client_config"), QStringLiteral("{}")));
        // A new store object reads from the disk, which shows that the write reached the new file.
        EXPECT_EQ(IniPreferenceStore(path).getString(QStringLiteral("orvento.client_config")), QStringLiteral("{}"));
    }
}

// The file is read whole to check it when the store first looks at it and
// when it changed on disk since; the store's own writes do not read it again.
TEST(IniPreferenceStoreTest, WritesReadTheFileAgainOnlyWhenItChangedOnDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvento.ini"));
    test::writeFile(path, "[General]\nkept=1\n");
    IniPreferenceStore prefs(path);
    EXPECT_NO_THROW(prefs.verifyReadable());
    // fileChecks() counts how often the file was read whole; the first look is the one that is
    // allowed.
    EXPECT_EQ(prefs.fileChecks(), 1u);
    // Twenty rounds with three writes and one check each change the file again and again. The
    // store has to recognise these changes as its own, so the count stays at 1.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(prefs.setString(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i)));
        ASSERT_TRUE(prefs.setBool(QStringLiteral("b%1").arg(i), i % 2 == 0));
        ASSERT_TRUE(prefs.remove(QStringLiteral("b%1").arg(i)));
        EXPECT_NO_THROW(prefs.verifyReadable());
    }
    EXPECT_EQ(prefs.fileChecks(), 1u) << "a write read the file again";
    EXPECT_EQ(prefs.getString(QStringLiteral("k19")), QStringLiteral("v19"));

    // Another writer leaves a line QSettings would pass over: the next write
    // notices and sets the file aside first.
    QByteArray damaged;
    {
        QFile file(path);
        // Appends the bad line behind the entries that exist, then opens the file again to keep
        // its full content for the comparison below.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
        file.write("this is no entry\n");
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        damaged = file.readAll();
    }
    // The write finds the file changed, reads it as the second check, sets it aside and only then
    // stores the value. The verifyReadable() call further down adds no third check.
    ASSERT_TRUE(prefs.setString(QStringLiteral("after"), QStringLiteral("1")));
    EXPECT_EQ(prefs.fileChecks(), 2u);
    QFile aside(path + QStringLiteral(".defekt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_NO_THROW(prefs.verifyReadable());
    EXPECT_EQ(prefs.fileChecks(), 2u);
    EXPECT_EQ(IniPreferenceStore(path).getString(QStringLiteral("kept")), QStringLiteral("1"));
    // The entries written in the loop are carried over as well, not only the one from the start.
    EXPECT_EQ(IniPreferenceStore(path).getString(QStringLiteral("k7")), QStringLiteral("v7"));

    // A damaged file of the same size, written beside it and moved over it
    // (as editors and QSettings itself write), is seen as well.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        const qsizetype at = bytes.indexOf("after=");
        ASSERT_GE(at, 0);
        // "after=" has five letters before the equals sign, so this turns "after=1" into "after
        // 1", which is no entry. The length stays the same, so the file size cannot give the
        // change away.
        bytes[at + 5] = ' ';
        QFile beside(path + QStringLiteral(".neu"));
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
        beside.write(bytes);
        beside.close();
        // The POSIX call replaces an existing target in one step; QFile::rename() refuses when the
        // target exists.
        ASSERT_EQ(::rename(QFile::encodeName(beside.fileName()).constData(), QFile::encodeName(path).constData()), 0);
    }
    EXPECT_THROW(prefs.verifyReadable(), FormatError);
    // The replaced file has cost exactly one more read.
    EXPECT_EQ(prefs.fileChecks(), 3u);
}

TEST(IniPreferenceStoreTest, AFileWithoutReadRightsFailsTheConfigurationLoad)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file of mode 000";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvento.ini"));
    {
        // The store writes a valid file and is gone before the rights are taken away, so the
        // failure below can only come from the missing rights.
        IniPreferenceStore prefs(path);
        ASSERT_TRUE(prefs.setString(QStringLiteral("orvento.client_config"), QStringLiteral("{}")));
    }
    // An empty set of permissions is mode 000: the file is still there but cannot be opened.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    ConfigStore store(std::make_shared<IniPreferenceStore>(path), std::make_shared<test::MemorySecureStore>());
    // The file exists, so this must not look like a first start with nothing stored.
    EXPECT_THROW(runToEnd(store.load()), FileSystemError);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
