/*
 * Pins down the values a transport hands to its callers: state names, the event variant, responses
 * and the API error. A response takes its content as parsed JSON or as text, and text holding an
 * object is read like the object itself, both for the content map and for the error fields. In the
 * error, status and message together decide whether the backend counts as inactive. Texts are
 * compared in full, so a change of wording or letter case fails here.
 */
#include "data/transport/orvento_transport.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(OrventoTransportTest, StateTextNamesTheMember)
{
    EXPECT_EQ(transportStateText(TransportState::disconnected), QStringLiteral("TransportState.disconnected"));
    EXPECT_EQ(transportStateText(TransportState::connecting), QStringLiteral("TransportState.connecting"));
    EXPECT_EQ(transportStateText(TransportState::connected), QStringLiteral("TransportState.connected"));
}

TEST(OrventoTransportTest, DeltaEventKindsKeepTheirOrderAndFields)
{
    DeltaEvent resync = ResyncRequiredEvent(QStringLiteral("backend_inactive"));
    DeltaEvent print = PrintAvailableEvent::instance();
    // The index follows the order in which the variant lists its alternatives, so reordering them
    // breaks these numbers even where std::get by type still works.
    EXPECT_EQ(resync.index(), 0u);
    EXPECT_EQ(print.index(), 1u);
    EXPECT_EQ(std::get<ResyncRequiredEvent>(resync).reason(), QStringLiteral("backend_inactive"));
    // The event carries no data of its own here, and repeated calls must yield the same object,
    // not equal copies.
    EXPECT_EQ(&PrintAvailableEvent::instance(), &PrintAvailableEvent::instance());
    EXPECT_EQ(std::variant_size_v<DeltaEvent>, 4u);
    EXPECT_TRUE((std::is_same_v<std::variant_alternative_t<2, DeltaEvent>, DeltaBatchEvent>));
    // The polling transport's account of stale changes comes last.
    DeltaEvent stale = PollHealthEvent(true, QStringLiteral("alt"));
    EXPECT_EQ(stale.index(), 3u);
    EXPECT_TRUE(std::get<PollHealthEvent>(stale).stale());
    EXPECT_EQ(std::get<PollHealthEvent>(stale).message(), QStringLiteral("alt"));
}

struct ContentMapCase {
    // Shown when a case fails and also turned into the test's name, so it must stay unique once
    // its blanks have become underscores.
    const char *name;
    Json content;
    // Empty when the content cannot be read as an object; that is a normal result, not an
    // exception.
    std::optional<Json> expected;
};

class TransportResponseContentMap : public ::testing::TestWithParam<ContentMapCase> {};

TEST_P(TransportResponseContentMap, DecodesOnlyObjects)
{
    const auto &c = GetParam();
    TransportResponse response(200, c.content);
    EXPECT_EQ(response.contentMap(), c.expected) << c.name;
}

// Leading blanks, line breaks and tabs before the brace do not matter. A list is refused even
// where its text is valid JSON, and object text that breaks off gives no map instead of throwing.
INSTANTIATE_TEST_SUITE_P(
    TransportResponseTest, TransportResponseContentMap,
    ::testing::Values(
        ContentMapCase{"object", Json{{"A", 1}}, Json{{"A", 1}}},
        ContentMapCase{"object text after blanks", Json(" \n\t{\"A\": [1, 2]}"), Json{{"A", Json::array({1, 2})}}},
        ContentMapCase{"list", Json::array({1, 2}), std::nullopt},
        ContentMapCase{"list text", Json("[{\"A\":1}]"), std::nullopt},
        ContentMapCase{"broken object text", Json("{\"A\": 1"), std::nullopt},
        ContentMapCase{"html text", Json("<html><body>Fehler</body></html>"), std::nullopt},
        ContentMapCase{"number", Json(5), std::nullopt},
        ContentMapCase{"truth value", Json(true), std::nullopt},
        ContentMapCase{"none", Json(), std::nullopt}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (auto &ch : name) {
            // GoogleTest accepts only letters, digits and underscores in test names, so "list
            // text" becomes "list_text". The cast is needed because std::isalnum is undefined for
            // negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(TransportResponseTest, ErrorFieldsFollowTheLookupRules)
{
    // Text that is no object serves as the message itself, and there is no code to find in it.
    TransportResponse text(500, Json("Interner Fehler"));
    EXPECT_EQ(text.errorMessage(), QStringLiteral("Interner Fehler"));
    EXPECT_EQ(text.errorCode(), std::nullopt);

    // Field names are found without regard to letter case.
    TransportResponse capitals(409, Json{{"MESSAGE", "Sequenz alt"}, {"errorcode", "sequence_conflict"}});
    EXPECT_EQ(capitals.errorMessage(), QStringLiteral("Sequenz alt"));
    EXPECT_EQ(capitals.errorCode(), QStringLiteral("sequence_conflict"));

    // "message" wins over "Message" whatever the order in the document.
    TransportResponse both(400, Json{{"Message", "gross"}, {"message", "klein"}});
    EXPECT_EQ(both.errorMessage(), QStringLiteral("klein"));

    // A numeric code is handed out as text, so callers compare strings only.
    TransportResponse numberCode(400, Json{{"ErrorCode", 17}});
    EXPECT_EQ(numberCode.errorCode(), QStringLiteral("17"));

    TransportResponse none(500, Json());
    EXPECT_EQ(none.errorMessage(), std::nullopt);
    TransportResponse list(500, Json::array({"x"}));
    EXPECT_EQ(list.errorMessage(), std::nullopt);
    // The object inside the text is looked into first; otherwise the whole JSON text would come
    // out as the message.
    TransportResponse objectText(500, Json("{\"Message\":\"aus Text\"}"));
    EXPECT_EQ(objectText.errorMessage(), QStringLiteral("aus Text"));
}

TEST(ApiExceptionTest, TextFormPutsTheCodeAfterTheStatus)
{
    // Without a code the parentheses hold the status alone, with no trailing blank.
    EXPECT_EQ(ApiException(0, QStringLiteral("kaputt")).toString(), QStringLiteral("ApiException(0): kaputt"));
    EXPECT_EQ(ApiException(409, QStringLiteral("Konflikt"), QStringLiteral("sequence_conflict")).toString(),
              QStringLiteral("ApiException(409 sequence_conflict): Konflikt"));
    const ApiException error(500, QStringLiteral("Server"));
    EXPECT_EQ(errorText(error), QStringLiteral("ApiException(500): Server"));
    EXPECT_EQ(error.message(), QStringLiteral("Server"));
}

TEST(ApiExceptionTest, BackendInactiveOn503OrOn404WithTheNotice)
{
    // 503 is enough whatever the message says. 404 also needs the notice, in any letter case and
    // with either ü or ue, since a plain unknown route answers 404 too. The notice under 500 does
    // not count.
    struct Case {
        int status;
        const char *message;
        bool inactive;
    } cases[] = {
        {503, "irgendwas", true},
        {404, "Arbeitsplatz ist NOCH NICHT VERFÜGBAR", true},
        {404, "Backend noch nicht verfuegbar", true},
        {404, "Route nicht gefunden", false},
        {500, "noch nicht verfügbar", false},
        {0, "", false},
    };
    for (const auto &c : cases) {
        // The literals hold umlauts as UTF-8 bytes, which must be decoded before the notice can
        // match.
        EXPECT_EQ(ApiException(c.status, QString::fromUtf8(c.message)).isBackendInactive(), c.inactive)
            << c.status << " " << c.message;
    }
}

} // namespace
} // namespace orvento
