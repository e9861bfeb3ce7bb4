/*
 * Checks how a printer binding is written to JSON and read back, how a list of bindings is kept in
 * preferences, how the scope string is derived from a client configuration, and how stored
 * bindings are merged with ones worked out from the server's configuration. Expected values are
 * spelled out as literal text, so a change to a key name, key order, separator or digest input
 * shows up as a failure. The store tests start each load or save through startTask and check that
 * it is done before they read its value or error in most places. Preferences live in memory, and
 * the tables of cases feed parameterised tests that turn their UTF-8 text into QString or Json on
 * use.
 */
#include "core/printing/printer_binding.h"

#include "core/config/cloud_connection.h"
#include "core/errors.h"
#include "support/memory_stores.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace orvento {
namespace {

using test::MemoryPreferenceStore;
using test::startTask;

// Leaves port, vendorId and productId untouched, so these bindings carry the type's own defaults:
// 9100 and no ids, as the stored form below shows. The profile and connection are the same ones
// the automatic bindings get.
PrinterBinding windowsBinding(QString target, QString address)
{
    PrinterBinding b;
    b.target = std::move(target);
    b.profileId = QStringLiteral("windows-pdf-v1");
    b.connection = QStringLiteral("windows");
    b.address = std::move(address);
    return b;
}

Json parsed(const char *text) { return Json::parse(text); }

// ---- the stored form ----

TEST(PrinterBindingTest, StoredFormKeepsItsKeyOrderAndReadsBack)
{
    PrinterBinding usb;
    usb.target = QStringLiteral("Küche");
    usb.profileId = QStringLiteral("epson-thermal-80-v1");
    usb.connection = QStringLiteral("usb");
    usb.address = QString();
    // Differs from the default 9100, so the round trip fails if the port is not read back from the
    // JSON.
    usb.port = 9101;
    usb.vendorId = 1208;
    usb.productId = 514;
    // Comparing the dumped text rather than the Json value pins the key order too. The empty
    // address is still written as "" and not left out.
    EXPECT_EQ(usb.toJson().dump(), R"({"target":"Küche","profileId":"epson-thermal-80-v1","connection":"usb",)"
                                   R"("address":"","port":9101,"vendorId":1208,"productId":514})");
    EXPECT_EQ(PrinterBinding::fromJson(usb.toJson()), usb);

    const PrinterBinding windows = windowsBinding(QStringLiteral("Bar"), QStringLiteral("Bar-Drucker"));
    // Ids that are not set are written as null instead of being dropped, so a stored binding has
    // the same seven keys whatever its connection.
    EXPECT_EQ(windows.toJson().dump(), R"({"target":"Bar","profileId":"windows-pdf-v1","connection":"windows",)"
                                       R"("address":"Bar-Drucker","port":9100,"vendorId":null,"productId":null})");
    EXPECT_EQ(PrinterBinding::fromJson(windows.toJson()), windows);
    // The server form has capitalised keys and carries just the target and profile; connection,
    // address, port and ids stay out of it.
    EXPECT_EQ(windows.serverJson().dump(), R"({"Target":"Bar","ProfileId":"windows-pdf-v1"})");
}

struct StoredCase {
    // Becomes part of the gtest name, so it has to be unique within the suite and made of letters,
    // digits or underscores.
    const char *name;
    const char *json;
    bool valid;
    // Expected port of a valid case. It defaults to 9100 because that is what a missing or null
    // port must read as; invalid cases return before it is compared.
    int port = 9100;
};

class PrinterBindingFromJsonTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(PrinterBindingFromJsonTest, ReadsStrictly)
{
    const StoredCase &c = GetParam();
    if (!c.valid) {
        // The case texts are well-formed JSON, so the FormatError has to come from fromJson and
        // not from parsing.
        EXPECT_THROW(PrinterBinding::fromJson(parsed(c.json)), FormatError);
        return;
    }
    const PrinterBinding b = PrinterBinding::fromJson(parsed(c.json));
    EXPECT_EQ(b.port, c.port);
    EXPECT_EQ(b.target, QStringLiteral("T"));
}

// The four required texts without the enclosing braces, so that a case can append more keys before
// closing the object. It is a macro because only literals join up at compile time: "{" TEXTS "}"
// is one string.
#define TEXTS R"("target":"T","profileId":"p","connection":"tcp","address":"a")"

// Optional numbers may be missing or null, but a value of another type is refused rather than
// converted: "9100", 9100.0 and true all fail as a port. 4294967296 is 2 to the power of 32, which
// would wrap to 0 if it were cut down to 32 bits. Required texts must be present and be strings,
// and "Target" does not stand in for "target".
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterBindingFromJsonTest,
    ::testing::Values(StoredCase{"portMissing", "{" TEXTS "}", true},
                      StoredCase{"portNull", "{" TEXTS R"(,"port":null})", true},
                      StoredCase{"portGiven", "{" TEXTS R"(,"port":515})", true, 515},
                      StoredCase{"idsNullOrMissing", "{" TEXTS R"(,"vendorId":null})", true},
                      StoredCase{"portAsText", "{" TEXTS R"(,"port":"9100"})", false},
                      StoredCase{"portAsReal", "{" TEXTS R"(,"port":9100.0})", false},
                      StoredCase{"portAsBool", "{" TEXTS R"(,"port":true})", false},
                      StoredCase{"portBeyondInt", "{" TEXTS R"(,"port":4294967296})", false},
                      StoredCase{"vendorIdAsText", "{" TEXTS R"(,"vendorId":"1208"})", false},
                      StoredCase{"productIdAsReal", "{" TEXTS R"(,"productId":5.5})", false},
                      StoredCase{"targetMissing", R"({"profileId":"p","connection":"tcp","address":"a"})", false},
                      StoredCase{"addressMissing", R"({"target":"T","profileId":"p","connection":"tcp"})", false},
                      StoredCase{"connectionNull", R"({"target":"T","profileId":"p","connection":null,"address":"a"})",
                                 false},
                      StoredCase{"profileIdNumber", R"({"target":"T","profileId":1,"connection":"tcp","address":"a"})",
                                 false},
                      StoredCase{"keysMatchExactly", R"({"Target":"T","profileId":"p","connection":"tcp","address":"a"})",
                                 false},
                      StoredCase{"notAnObject", R"(["T","p","tcp","a"])", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the store ----

class PrinterBindingStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryPreferenceStore> prefs = std::make_shared<MemoryPreferenceStore>();
    // Declared after prefs because members are initialised in declaration order and this one
    // copies that pointer.
    PrinterBindingStore store{prefs, QStringLiteral("abc")};

    std::shared_ptr<test::TaskOutcome<std::vector<PrinterBinding>>> load() { return startTask(store.load()); }
};

TEST_F(PrinterBindingStoreTest, SavedListLoadsBackInOrderUnderTheScopesKey)
{
    EXPECT_EQ(store.scope(), QStringLiteral("abc"));
    EXPECT_EQ(store.preferences(), prefs);
    auto nothing = load();
    ASSERT_TRUE(nothing->done);
    // A scope that was never saved to loads as an empty list, not as an error.
    EXPECT_TRUE(nothing->value->empty());

    const std::vector<PrinterBinding> list{windowsBinding(QStringLiteral("Küche"), QStringLiteral("K1")),
                                           windowsBinding(QStringLiteral("Bar"), QStringLiteral("B1"))};
    auto saved = startTask(store.save(list));
    ASSERT_TRUE(saved->done);
    ASSERT_FALSE(saved->error) << saved->errorMessage().toStdString();
    // The key is the fixed prefix followed by the scope, here "abc", which is what keeps scopes
    // apart in one preference store.
    ASSERT_TRUE(prefs->values_.contains(QStringLiteral("orvento.printers.abc")));
    // The stored value is one compact JSON array with the bindings in list order, each in its
    // toJson form.
    EXPECT_EQ(prefs->values_.value(QStringLiteral("orvento.printers.abc")),
              QString::fromStdString(Json::array({list[0].toJson(), list[1].toJson()}).dump()));
    auto loaded = load();
    ASSERT_TRUE(loaded->done);
    EXPECT_EQ(*loaded->value, list);

    // Another scope has bindings of its own.
    auto other = startTask(PrinterBindingStore(prefs, QStringLiteral("def")).load());
    EXPECT_TRUE(other->value->empty());
}

TEST_F(PrinterBindingStoreTest, RefusedWriteFailsAndKeepsTheStoredList)
{
    const std::vector<PrinterBinding> first{windowsBinding(QStringLiteral("Bar"), QStringLiteral("B1"))};
    ASSERT_FALSE(startTask(store.save(first))->error);
    // From here the memory store refuses writes, so the save of B2 below must end in an error
    // while B1 stays stored.
    prefs->failWrites = true;
    auto refused = startTask(store.save({windowsBinding(QStringLiteral("Bar"), QStringLiteral("B2"))}));
    ASSERT_TRUE(refused->done);
    // Yields nothing for an error of another type, so the assertion below checks the type before
    // the message is read.
    const auto error = refused->errorAs<StateError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("Druckerzuordnung konnte nicht gespeichert werden."));
    prefs->failWrites = false;
    // Address B1 must come back; B2 here would mean that the refused save had still replaced the
    // list.
    EXPECT_EQ(*load()->value, first);
}

class PrinterBindingStoreBadTextTest : public ::testing::TestWithParam<const char *> {};

TEST_P(PrinterBindingStoreBadTextTest, LoadFails)
{
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    // Written under the literal key, bypassing save. It must match the key the store builds for
    // scope "s", otherwise load would find nothing and give an empty list instead of an error.
    prefs->values_[QStringLiteral("orvento.printers.s")] = QString::fromUtf8(GetParam());
    auto loaded = startTask(PrinterBindingStore(prefs, QStringLiteral("s")).load());
    ASSERT_TRUE(loaded->done);
    EXPECT_TRUE(loaded->errorAs<FormatError>());
}

// Covers text that does not parse, JSON that is not an array, array elements that are not objects,
// and objects that fromJson refuses. One bad element fails the load instead of being skipped.
INSTANTIATE_TEST_SUITE_P(Texts, PrinterBindingStoreBadTextTest,
                         ::testing::Values("", "kein json", "{}", "null", "[1]", "[[]]",
                                           R"([{"target":"T","profileId":"p","connection":"tcp"}])",
                                           R"([{"target":"T","profileId":"p","connection":"tcp","address":"a","port":"1"}])"));

// ---- the scope ----

ClientConfig localConfig(const QString &instance, int workstation)
{
    // Name, address and ports are the same for each local configuration, so two of them differ in
    // nothing but the instance and the workstation.
    const ZrkServerEndpoint endpoint(instance, QStringLiteral("Kasse"), std::nullopt, QStringLiteral("10.0.0.5"),
                                     QStringList{QStringLiteral("10.0.0.5")}, std::nullopt, 20040, 20030, std::nullopt,
                                     false);
    return ClientConfig(endpoint, workstation, QStringLiteral("client-1"), TransportMode::http);
}

ClientConfig cloudConfig(const QString &token, std::optional<std::int64_t> profile, int workstation)
{
    // The endpoint is taken from the cloud connection itself, and the connection is handed over as
    // well, so token and profile reach the configuration.
    const CloudConnection cloud(token, profile);
    return ClientConfig(cloud.endpoint(), workstation, QStringLiteral("client-1"), TransportMode::mqtt, std::nullopt,
                        cloud);
}

// The literal digests fix the exact hashed text: identity, "|", workstation. For a cloud
// connection the identity is the token, with "-" and the profile added if there is one. Another
// separator or order would give another scope, and a list saved under a key with the old scope
// would no longer be found.
TEST(PrinterScopeTest, DigestOfTheConnectionsIdentityAndTheWorkstation)
{
    // sha256("inst-a|4"), sha256("Tok3n-7|12"), sha256("Tok3n|12")
    EXPECT_EQ(printerScope(localConfig(QStringLiteral("inst-a"), 4)),
              "e3d797716b0721e85c29618e66648b9c2bc8f4232feebb52eef6d7c0dcf36b35");
    EXPECT_EQ(printerScope(cloudConfig(QStringLiteral("Tok3n"), 7, 12)),
              "6b8ea273cdcca8de58f5ab2181fd35eb1deb51dcdcf6341a6876355443d4c527");
    EXPECT_EQ(printerScope(cloudConfig(QStringLiteral("Tok3n"), std::nullopt, 12)),
              "260884f17210cdef48e157b6a9f9126b99957038887d8ce4f92883508020c6ea");
}

TEST(PrinterScopeTest, EveryPartOfTheIdentityChangesTheScope)
{
    // Neighbouring entries vary one part at a time: workstation 4 or 5, instance a or b, profile
    // 7, 8 or none, and token Tok3n or Tok4n.
    const QStringList scopes{
        printerScope(localConfig(QStringLiteral("inst-a"), 4)),
        printerScope(localConfig(QStringLiteral("inst-a"), 5)),
        printerScope(localConfig(QStringLiteral("inst-b"), 4)),
        printerScope(cloudConfig(QStringLiteral("Tok3n"), 7, 4)),
        printerScope(cloudConfig(QStringLiteral("Tok3n"), 8, 4)),
        printerScope(cloudConfig(QStringLiteral("Tok4n"), 7, 4)),
        printerScope(cloudConfig(QStringLiteral("Tok3n"), std::nullopt, 4)),
    };
    for (qsizetype i = 0; i < scopes.size(); ++i) {
        // A SHA-256 digest has 32 bytes, written as two hex digits each.
        EXPECT_EQ(scopes[i].size(), 64);
        EXPECT_EQ(scopes[i], scopes[i].toLower());
        EXPECT_FALSE(scopes[i].contains(QStringLiteral("Tok")));
        // Starting at i + 1 compares each of the 21 pairs once and never an entry with itself.
        for (qsizetype j = i + 1; j < scopes.size(); ++j) {
            EXPECT_NE(scopes[i], scopes[j]) << i << " " << j;
        }
    }
    // A second configuration built from equal values gives the same scope, so it does not depend
    // on the object or the moment.
    EXPECT_EQ(printerScope(localConfig(QStringLiteral("inst-a"), 4)), scopes[0]);
}

// ---- Windows printer names and effective bindings ----

struct NameCase {
    const char *name;
    const char *configuration;
    const char *target;
    // An empty text means that the target has no Windows printer, which differs from falling back
    // to the target's own name.
    const char *expected;
};

class WindowsPrinterNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsPrinterNameTest, FromTheMasterDataOrTheTargetItself)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(windowsPrinterName(parsed(c.configuration), QString::fromUtf8(c.target)), QString::fromUtf8(c.expected));
}

// An entry is trimmed, so "  Bar HP  " gives "Bar HP". An exact key beats one that differs in
// case, even when the other is listed first. A missing or null entry falls back to the trimmed
// target, while a blank entry gives an empty name, which is how a target is switched off.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPrinterNameTest,
    ::testing::Values(NameCase{"named", R"({"WindowsPrinters":{"Bar":"  Bar HP  "}})", "Bar", "Bar HP"},
                      NameCase{"keyIgnoringCase", R"({"windowsprinters":{"bar":"HP"}})", "BAR", "HP"},
                      NameCase{"exactKeyFirst", R"({"WindowsPrinters":{"bar":"klein","Bar":"gross"}})", "Bar", "gross"},
                      NameCase{"missingEntryUsesTheTarget", R"({"WindowsPrinters":{"Bar":"HP"}})", " Küche ", "Küche"},
                      NameCase{"blankEntryMeansNone", R"({"WindowsPrinters":{"Bar":"   "}})", "Bar", ""},
                      NameCase{"numberInTextForm", R"({"WindowsPrinters":{"Bar":42}})", "Bar", "42"},
                      NameCase{"nullEntryUsesTheTarget", R"({"WindowsPrinters":{"Bar":null}})", "Bar", "Bar"},
                      NameCase{"noObjectReadsAsEmpty", R"({"WindowsPrinters":["Bar"]})", "Bar", "Bar"},
                      NameCase{"noKey", R"({})", "Bar", "Bar"}),
    [](const auto &info) { return std::string(info.param.name); });

PrinterInfo installed(const char *id, const char *name, bool available = true)
{
    return PrinterInfo{QString::fromUtf8(id), QString::fromUtf8(name), false, available};
}

struct EffectiveCase {
    const char *name;
    std::vector<PrinterBinding> local;
    const char *configuration;
    // The order matters, since the first available printer with a matching name is taken.
    std::vector<PrinterInfo> printers;
    // (target, address) of every effective binding, in order.
    std::vector<std::pair<const char *, const char *>> expected;
    // Off Windows no automatic bindings are added, even if a printer matches.
    bool isWindows = true;
};

class EffectiveBindingsTest : public ::testing::TestWithParam<EffectiveCase> {};

TEST_P(EffectiveBindingsTest, LocalFirstThenAutomaticForInstalledPrinters)
{
    const EffectiveCase &c = GetParam();
    const auto result = effectiveBindings(c.local, parsed(c.configuration), c.isWindows, c.printers);
    std::vector<std::pair<QString, QString>> seen;
    for (const auto &b : result) {
        seen.emplace_back(b.target, b.address);
    }
    std::vector<std::pair<QString, QString>> expected;
    for (const auto &[t, a] : c.expected) {
        expected.emplace_back(QString::fromUtf8(t), QString::fromUtf8(a));
    }
    // Compares whole lists, so a surplus or missing binding fails as well as a wrong order or
    // address.
    EXPECT_EQ(seen, expected);
    // Local bindings come first, so whatever follows index local.size() was added automatically
    // and must have the fixed profile, connection and defaults.
    for (std::size_t i = c.local.size(); i < result.size(); ++i) { // the automatic ones
        EXPECT_EQ(result[i].profileId, QStringLiteral("windows-pdf-v1"));
        EXPECT_EQ(result[i].connection, QStringLiteral("windows"));
        EXPECT_EQ(result[i].port, 9100);
        EXPECT_FALSE(result[i].vendorId);
        EXPECT_FALSE(result[i].productId);
    }
}

// An automatic binding's address is the printer's id, not its name. Names match after trimming and
// without regard to case, so "  küche " serves "Küche". A local binding covers its target even
// when its printer is not installed, as "fehlt" shows. With local Z and A and the targets Bar and
// A, the result is Z, A, Bar: A is already covered, so only Bar is added.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectiveBindingsTest,
    ::testing::Values(
        EffectiveCase{"automaticForANamedInstalledPrinter", {}, R"({"Targets":["Bar"],"WindowsPrinters":{"Bar":"HP 1"}})",
                      {installed("id-hp", "HP 1")}, {{"Bar", "id-hp"}}},
        EffectiveCase{"localOverrideCoversTheTargetWhateverItsCase",
                      {windowsBinding(QStringLiteral("bar"), QStringLiteral("fehlt"))},
                      R"({"Targets":["BAR"],"WindowsPrinters":{"BAR":"HP 1"}})",
                      {installed("id-hp", "HP 1")}, {{"bar", "fehlt"}}},
        EffectiveCase{"targetWithoutEntryMatchesAPrinterOfItsName", {}, R"({"Targets":["Küche"]})",
                      {installed("id-k", "  küche ")}, {{"Küche", "id-k"}}},
        EffectiveCase{"blankEntryGetsNoBinding", {}, R"({"Targets":["Bar"],"WindowsPrinters":{"Bar":" "}})",
                      {installed("id-bar", "Bar")}, {}},
        EffectiveCase{"unavailablePrinterGetsNoBinding", {}, R"({"Targets":["Bar"]})",
                      {installed("id-bar", "Bar", false)}, {}},
        EffectiveCase{"firstAvailableMatchWins", {}, R"({"Targets":["Bar"]})",
                      {installed("id-off", "Bar", false), installed("id-1", "BAR"), installed("id-2", "bar")},
                      {{"Bar", "id-1"}}},
        EffectiveCase{"targetsDifferingInCaseGiveOneBindingForTheFirst", {}, R"({"Targets":["Bar","BAR"]})",
                      {installed("id-bar", "Bar")}, {{"Bar", "id-bar"}}},
        EffectiveCase{"numbersInTextFormNullsSkipped", {}, R"({"Targets":[null,7,"Bar"]})",
                      {installed("id-7", "7"), installed("id-bar", "Bar")}, {{"7", "id-7"}, {"Bar", "id-bar"}}},
        EffectiveCase{"targetsNoArrayGivesNone", {}, R"({"Targets":"Bar"})", {installed("id-bar", "Bar")}, {}},
        EffectiveCase{"printerNotInstalled", {}, R"({"Targets":["Bar"]})", {installed("id-x", "Kueche")}, {}},
        EffectiveCase{"localBindingsKeepTheirOrderAhead",
                      {windowsBinding(QStringLiteral("Z"), QStringLiteral("z1")),
                       windowsBinding(QStringLiteral("A"), QStringLiteral("a1"))},
                      R"({"Targets":["Bar","A"]})", {installed("id-bar", "Bar"), installed("id-a", "A")},
                      {{"Z", "z1"}, {"A", "a1"}, {"Bar", "id-bar"}}},
        EffectiveCase{"offWindowsTheLocalBindingsAlone", {windowsBinding(QStringLiteral("Z"), QStringLiteral("z1"))},
                      R"({"Targets":["Bar"]})", {installed("id-bar", "Bar")}, {{"Z", "z1"}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace orvento
