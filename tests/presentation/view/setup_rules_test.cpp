/*
 * Checks the rules behind a server setup view without any widget: merging found and typed-in
 * servers, judging a cloud token, a port and a workstation number, and wording suggestions and
 * probe outcomes. Much of it is table driven: a struct holds one input with its expected outcome,
 * a parameterised fixture runs each row, and the row's name becomes part of the test name. The
 * merge functions return a list together with a choice, and a later merge takes the earlier choice
 * as an argument, so list and choice are checked side by side. The German texts are compared word
 * for word, so a change of wording has to be made here too.
 */
#include "presentation/view/setup_rules.h"

#include "core/errors.h"
#include "data/transport/orvento_transport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvento {
namespace {

// A discovered server: id, host and MQTT port are what tells records apart.
ZrkServerEndpoint found(const QString &id, const QString &host = QStringLiteral("10.0.0.1"), int mqtt = 20040)
{
    return ZrkServerEndpoint(id, QStringLiteral("Kasse ") + id, std::nullopt, host, {host}, std::nullopt, mqtt, 20030,
                             std::nullopt, false);
}

// Reduces a list to its ids in list order, so one comparison covers content, order and length. A
// refreshed record with the same id looks no different here, which is why the host of the chosen
// one is checked separately.
QStringList ids(const std::vector<ZrkServerEndpoint> &endpoints)
{
    QStringList out;
    for (const auto &e : endpoints) {
        out << e.instanceId();
    }
    return out;
}

// One call of mergeSearchResults: results, initial and selected are the arguments, the remaining
// fields are what must come back. Without a selectedId no server may be chosen, and selectedHost
// is then not looked at.
struct MergeCase {
    const char *name;
    std::vector<ZrkServerEndpoint> results;
    std::optional<ZrkServerEndpoint> initial;
    std::optional<ZrkServerEndpoint> selected;
    QStringList listed;
    std::optional<QString> selectedId;
    // Host of the chosen record, to tell a refreshed one from the old.
    QString selectedHost;
};

class MergeSearchResultsTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeSearchResultsTest, ListAndSelection)
{
    const MergeCase &c = GetParam();
    const ServerChoice choice = mergeSearchResults(c.results, c.initial, c.selected);
    EXPECT_EQ(ids(choice.endpoints), c.listed);
    // An assertion that ends the test, because the lines below dereference the optional and must
    // not run when only one side has a value.
    ASSERT_EQ(choice.selected.has_value(), c.selectedId.has_value());
    if (c.selectedId) {
        EXPECT_EQ(choice.selected->instanceId(), *c.selectedId);
        EXPECT_EQ(choice.selected->host(), c.selectedHost);
    }
}

// The rows fix an order of precedence. A choice made earlier stays, even when the list no longer
// holds it; only without one does a list of exactly one server choose that server. Servers are
// counted after merging duplicates, so two records of "a" still choose "a". A duplicate keeps its
// first place but takes the last data: a at .1, b, a at .9 gives a, b with a at .9. An initial
// server that the search missed is appended; one found again takes the new host and keeps its
// place among the results.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSearchResultsTest,
    ::testing::Values(
        MergeCase{"nothing_found", {}, std::nullopt, std::nullopt, {}, std::nullopt, {}},
        MergeCase{"one_found_is_chosen", {found("a")}, std::nullopt, std::nullopt, {"a"}, QStringLiteral("a"),
                  "10.0.0.1"},
        MergeCase{"two_found_choose_none", {found("a"), found("b")}, std::nullopt, std::nullopt, {"a", "b"},
                  std::nullopt, {}},
        MergeCase{"duplicate_keeps_first_place_takes_last_record",
                  {found("a", "10.0.0.1"), found("b"), found("a", "10.0.0.9")}, std::nullopt, found("a"),
                  {"a", "b"}, QStringLiteral("a"), "10.0.0.9"},
        MergeCase{"duplicates_of_one_server_count_as_one", {found("a"), found("a", "10.0.0.2")}, std::nullopt,
                  std::nullopt, {"a"}, QStringLiteral("a"), "10.0.0.2"},
        MergeCase{"initial_missed_goes_last_and_stays_chosen", {found("b"), found("c")}, found("a", "10.0.0.5"),
                  found("a", "10.0.0.5"), {"b", "c", "a"}, QStringLiteral("a"), "10.0.0.5"},
        MergeCase{"initial_found_anew_is_refreshed", {found("b"), found("a", "10.0.0.7", 20050)},
                  found("a", "10.0.0.5"), found("a", "10.0.0.5"), {"b", "a"}, QStringLiteral("a"), "10.0.0.7"},
        MergeCase{"initial_alone_is_chosen_when_nothing_is", {}, found("a", "10.0.0.5"), std::nullopt, {"a"},
                  QStringLiteral("a"), "10.0.0.5"},
        MergeCase{"unlisted_choice_is_kept", {found("b"), found("c")}, std::nullopt, found("m", "10.9.9.9"),
                  {"b", "c"}, QStringLiteral("m"), "10.9.9.9"},
        MergeCase{"unlisted_choice_wins_over_single_result", {found("b")}, std::nullopt, found("m", "10.9.9.9"),
                  {"b"}, QStringLiteral("m"), "10.9.9.9"}),
    [](const auto &info) { return std::string(info.param.name); });

// This may share its suite name with the TEST_P above, because googletest registers that one under
// the prefix "Cases/".
TEST(MergeSearchResultsTest, HundredsOfServersKeepTheirOrder)
{
    std::vector<ZrkServerEndpoint> results;
    for (int i = 0; i < 600; ++i) {
        // Each id turns up twice: records 0 and 300 are both "0", records 299 and 599 both "299".
        // The second half must therefore add nothing to the list. The order is that of first
        // sight, since sorting as text would put "99" last instead of "299".
        results.push_back(found(QString::number(i % 300)));
    }
    const ServerChoice choice = mergeSearchResults(results, std::nullopt, std::nullopt);
    // Has to stop the test on a wrong size, as front() and back() are undefined on an empty
    // vector.
    ASSERT_EQ(choice.endpoints.size(), 300u);
    EXPECT_EQ(choice.endpoints.front().instanceId(), "0");
    EXPECT_EQ(choice.endpoints.back().instanceId(), "299");
    EXPECT_FALSE(choice.selected);
}

TEST(MergeManualEndpointTest, SameHostAndMqttPortReplacesTheEarlierEntry)
{
    // The id is made of host and MQTT port, here "manual:kasse:20040". The HTTP port, the second
    // argument, is not part of it.
    const ZrkServerEndpoint first = ZrkServerEndpoint::manual(QStringLiteral("kasse"), 20030, 20040);
    // A typed-in server is appended and chosen at once, even though the list now holds three; a
    // search with three results would leave the choice open.
    ServerChoice choice = mergeManualEndpoint({found("a"), found("b")}, first);
    EXPECT_EQ(ids(choice.endpoints), (QStringList{"a", "b", "manual:kasse:20040"}));
    ASSERT_TRUE(choice.selected);
    EXPECT_EQ(choice.selected->instanceId(), "manual:kasse:20040");

    // The same server again, another HTTP port: one entry, at the end, the new record.
    const ZrkServerEndpoint again = ZrkServerEndpoint::manual(QStringLiteral("kasse"), 8080, 20040);
    choice = mergeManualEndpoint({first, found("a")}, again);
    EXPECT_EQ(ids(choice.endpoints), (QStringList{"a", "manual:kasse:20040"}));
    EXPECT_EQ(choice.endpoints.back().httpPort(), 8080);

    // Another MQTT port is another server.
    choice = mergeManualEndpoint({first}, ZrkServerEndpoint::manual(QStringLiteral("kasse"), 20030, 1883));
    EXPECT_EQ(ids(choice.endpoints), (QStringList{"manual:kasse:20040", "manual:kasse:1883"}));
}

// A search builds its list from its own results, so an entry typed in before it is not carried
// over. The choice survives only because it is passed back in as the selected argument.
TEST(MergeManualEndpointTest, TypedInServerLeavesTheListWithTheNextSearchButStaysChosen)
{
    ServerChoice choice = mergeSearchResults({found("a"), found("b")}, std::nullopt, std::nullopt);
    // With only a host given, manual() fills in the ports itself; the id checked at the end shows
    // 20040 for MQTT.
    choice = mergeManualEndpoint(choice.endpoints, ZrkServerEndpoint::manual(QStringLiteral("10.1.1.1")));
    choice = mergeSearchResults({found("a"), found("b")}, std::nullopt, choice.selected);
    EXPECT_EQ(ids(choice.endpoints), (QStringList{"a", "b"}));
    ASSERT_TRUE(choice.selected);
    EXPECT_EQ(choice.selected->instanceId(), "manual:10.1.1.1:20040");
}

struct CloudCase {
    const char *name;
    QString token;
    QString profile;
    // Not the opposite of valid: an empty token shows no error yet is not valid, and a bad profile
    // makes the entry invalid without any token error.
    bool error;
    bool valid;
    // For a valid entry, no value means that no profile was given. This differs from profile 0,
    // which is a real number.
    std::optional<std::int64_t> profileId;
};

class CloudEntryTest : public ::testing::TestWithParam<CloudCase> {};

TEST_P(CloudEntryTest, ErrorTextValidityAndConnection)
{
    const CloudCase &c = GetParam();
    const auto error = cloudEntry::tokenErrorText(c.token);
    EXPECT_EQ(error.has_value(), c.error);
    if (error) {
        // One text serves every refused token in the table, the umlaut included. QString reads the
        // literal as UTF-8, so the file has to stay in that encoding.
        EXPECT_EQ(*error, "Keine Leerzeichen, Schrägstriche oder MQTT-Platzhalter erlaubt.");
    }
    EXPECT_EQ(cloudEntry::isValid(c.token, c.profile), c.valid);
    const auto connection = cloudEntry::connection(c.token, c.profile);
    // A connection must exist exactly when the entry is valid, so a caller may rely on either
    // answer.
    ASSERT_EQ(connection.has_value(), c.valid);
    if (connection) {
        EXPECT_EQ(connection->token(), c.token.trimmed());
        EXPECT_EQ(connection->profileId(), c.profileId);
    }
}

// Spaces around a token are trimmed, but a token of nothing except spaces is an error, while an
// empty one is merely incomplete. The profile is trimmed as well and read as a number: "007" gives
// 7, " 0 " gives 0, and blank text means no profile. "-1" and "12a" prevent a connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudEntryTest,
    ::testing::Values(CloudCase{"plain", "Abc_12-x", "", false, true, std::nullopt},
                      CloudCase{"empty_token_no_error_not_valid", "", "", false, false, std::nullopt},
                      CloudCase{"only_spaces", "   ", "", true, false, std::nullopt},
                      CloudCase{"inner_space", "ab cd", "", true, false, std::nullopt},
                      CloudCase{"slash", "ab/cd", "", true, false, std::nullopt},
                      CloudCase{"plus", "ab+cd", "", true, false, std::nullopt},
                      CloudCase{"hash", "ab#cd", "", true, false, std::nullopt},
                      CloudCase{"surrounding_spaces_trimmed", "  tok1  ", "", false, true, std::nullopt},
                      CloudCase{"sixteen_characters", "abcdefghijklmnop", "", false, true, std::nullopt},
                      CloudCase{"umlaut", "küche", "", true, false, std::nullopt},
                      CloudCase{"profile_007", "tok", "007", false, true, 7},
                      CloudCase{"profile_zero", "tok", " 0 ", false, true, 0},
                      CloudCase{"profile_minus_one", "tok", "-1", false, false, std::nullopt},
                      CloudCase{"profile_not_a_number", "tok", "12a", false, false, std::nullopt},
                      CloudCase{"profile_only_spaces_is_empty", "tok", "   ", false, true, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct PortCase {
    const char *name;
    QString text;
    // Wider than a port needs, so that a large input is not wrapped into range: 4294969336 is 2^32
    // + 2040 and would turn into the acceptable port 2040 in 32 bits.
    std::int64_t value;
    bool error;
};

class PortEntryTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortEntryTest, ValueAndError)
{
    const PortCase &c = GetParam();
    // The second argument is the default for text that is no number; "abc" and the empty text both
    // give 20040.
    EXPECT_EQ(portEntry::value(c.text, 20040), c.value);
    EXPECT_EQ(portEntry::error(c.text).has_value(), c.error);
}

// A number comes back as typed even when it is out of range, such as 0, -5 or 65536, and only
// error() refuses it. A caller therefore has to ask error() before using the value. Text that is
// no number is no error, because the default takes its place.
INSTANTIATE_TEST_SUITE_P(Cases, PortEntryTest,
                         ::testing::Values(PortCase{"ordinary", "1883", 1883, false},
                                           PortCase{"spaces", " 8080 ", 8080, false},
                                           PortCase{"lowest", "1", 1, false},
                                           PortCase{"highest", "65535", 65535, false},
                                           PortCase{"zero", "0", 0, true},
                                           PortCase{"negative", "-5", -5, true},
                                           PortCase{"above", "65536", 65536, true},
                                           PortCase{"far_above", "4294969336", 4294969336LL, true},
                                           PortCase{"no_number_gives_default", "abc", 20040, false},
                                           PortCase{"empty_gives_default", "", 20040, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NumberCase {
    const char *name;
    std::optional<int> initial;
    QString keys; // digits, "<" backspace, "C" clear
    QString digits;
    bool replaceSelection;
    std::optional<int> id;
};

class WorkstationNumberEntryTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WorkstationNumberEntryTest, Keys)
{
    const NumberCase &c = GetParam();
    WorkstationNumberEntry entry(c.initial);
    // Each result is assigned back so that the next key builds on it: "99C4" runs through 9, 99,
    // empty and 4.
    for (const QChar key : c.keys) {
        if (key == u'<') {
            entry = entry.backspace();
        } else if (key == u'C') {
            entry = entry.cleared();
        } else {
            entry = entry.typed(key);
        }
    }
    EXPECT_EQ(entry.digits(), c.digits);
    EXPECT_EQ(entry.replaceSelection(), c.replaceSelection);
    EXPECT_EQ(entry.workstationId(), c.id);
    // An empty entry shows a dash, so the display is never blank.
    EXPECT_EQ(entry.displayText(), c.digits.isEmpty() ? QStringLiteral("–") : c.digits);
}

// A prefilled number counts as selected: with 12 the key 5 gives 5, and only the next 5 appends to
// 55. Backspace on a selection removes all of it, not just the last digit. A lone 0 gives way to
// the next digit, so "07" is 7, and a fourth digit is dropped. Number 0 is a valid id and must not
// be mixed up with an empty entry, which has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkstationNumberEntryTest,
    ::testing::Values(NumberCase{"prefilled_is_selected", 12, "", "12", true, 12},
                      NumberCase{"prefilled_replaced", 12, "5", "5", false, 5},
                      NumberCase{"then_appended", 12, "55", "55", false, 55},
                      NumberCase{"leading_zero_replaced", std::nullopt, "07", "7", false, 7},
                      NumberCase{"zero_alone", std::nullopt, "0", "0", false, 0},
                      NumberCase{"hundred", std::nullopt, "100", "100", false, 100},
                      NumberCase{"fourth_digit_ignored", std::nullopt, "1234", "123", false, 123},
                      NumberCase{"backspace_on_selection_empties", 12, "<", "", false, std::nullopt},
                      NumberCase{"backspace_drops_last", std::nullopt, "12<", "1", false, 1},
                      NumberCase{"backspace_on_empty", std::nullopt, "<<", "", false, std::nullopt},
                      NumberCase{"clear", 12, "C", "", false, std::nullopt},
                      NumberCase{"clear_then_type", std::nullopt, "99C4", "4", false, 4},
                      NumberCase{"empty", std::nullopt, "", "", false, std::nullopt},
                      NumberCase{"prefilled_zero", 0, "", "0", true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A picked suggestion behaves like a prefilled number: typing 3 after 12 gives 3, not 123.
TEST(WorkstationNumberEntryTest, ChosenSuggestionIsSelectedAndReplacedByTheNextDigit)
{
    WorkstationNumberEntry entry = WorkstationNumberEntry::chosen(12);
    EXPECT_EQ(entry.digits(), "12");
    EXPECT_TRUE(entry.replaceSelection());
    entry = entry.typed(u'3');
    EXPECT_EQ(entry.digits(), "3");
}

WorkstationSuggestion suggestion(std::int64_t id, const QString &name)
{
    return WorkstationSuggestion(WorkstationSuggestion::Data{id, name});
}

TEST(SuggestionLabelTest, NumberAndName)
{
    EXPECT_EQ(suggestionLabel(suggestion(12, QStringLiteral("Küche"))), "WS 12 · Küche");
    // Without a name the separator goes too, leaving just the number.
    EXPECT_EQ(suggestionLabel(suggestion(0, QString())), "WS 0");
    // Number 12 is listed twice, and the index found is that of the first, 1. An unlisted number
    // and a missing one both give no index.
    const std::vector<WorkstationSuggestion> list{suggestion(3, "a"), suggestion(12, "b"), suggestion(12, "c")};
    EXPECT_EQ(suggestionIndex(list, 12), 1);
    EXPECT_EQ(suggestionIndex(list, 4), std::nullopt);
    EXPECT_EQ(suggestionIndex(list, std::nullopt), std::nullopt);
}

// The workstation number is fixed at 12, which the title falls back on when there is no name.
Snapshot snapshot(std::optional<QString> name, int bons, std::int64_t sequence, std::optional<DateTime> cashDate)
{
    Snapshot::Data data;
    data.workstationId = 12;
    data.workstationName = std::move(name);
    data.sequence = sequence;
    data.cashDate = cashDate;
    for (int i = 0; i < bons; ++i) {
        // Default-built bons will do, because the summary checks only how many there are.
        data.bons.push_back(Bon());
    }
    return Snapshot(std::move(data));
}

TEST(ProbeResultTest, TitleSummaryAndHint)
{
    const Snapshot named = snapshot(QStringLiteral("Küche"), 3, 42, DateTime::local(2025, 3, 5));
    EXPECT_EQ(probeResult::title(named), "Küche");
    EXPECT_TRUE(probeResult::hasName(named));
    EXPECT_EQ(probeResult::summary(named), "3 Bons · Sequenz 42 · Kassendatum 5.3.2025");

    // A missing name and a present but empty one must be treated alike. With no cash date, its
    // separator is left out of the summary as well.
    for (const std::optional<QString> &name : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const Snapshot unnamed = snapshot(name, 0, 7, std::nullopt);
        EXPECT_EQ(probeResult::title(unnamed), "Arbeitsstation 12");
        EXPECT_FALSE(probeResult::hasName(unnamed));
        EXPECT_EQ(probeResult::summary(unnamed), "0 Bons · Sequenz 7");
    }
    EXPECT_EQ(probeResult::summary(snapshot(std::nullopt, 1, 1, DateTime::local(2024, 12, 31))),
              "1 Bons · Sequenz 1 · Kassendatum 31.12.2024");
}

// The text depends on the type held by the exception pointer. A 503 gives the inactive text
// whatever its message says, whereas a 404 does so for the message "Noch nicht verfügbar" and
// otherwise shows its own message. Format and state errors get a prefix in front of theirs.
TEST(ProbeErrorTextTest, TextByKindOfFailure)
{
    const QString inactive = QString::fromUtf8(backendInactiveText);
    EXPECT_EQ(probeErrorText(std::make_exception_ptr(TimeoutError(QStringLiteral("Keine Antwort")))), "Keine Antwort");
    EXPECT_EQ(probeErrorText(std::make_exception_ptr(ApiException(503, QStringLiteral("weg")))), inactive);
    EXPECT_EQ(probeErrorText(std::make_exception_ptr(ApiException(404, QStringLiteral("Noch nicht verfügbar")))),
              inactive);
    EXPECT_EQ(probeErrorText(std::make_exception_ptr(ApiException(404, QStringLiteral("Unbekannt")))), "Unbekannt");
    EXPECT_EQ(probeErrorText(std::make_exception_ptr(FormatError(QStringLiteral("kaputt")))),
              "FormatException: kaputt");
    EXPECT_EQ(probeErrorText(std::make_exception_ptr(StateError(QStringLiteral("nein")))), "Bad state: nein");
}

} // namespace
} // namespace orvento
