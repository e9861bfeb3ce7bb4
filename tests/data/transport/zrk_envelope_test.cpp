/*
 * Covers the JSON envelope in both directions: requests are built and encoded, replies are decoded
 * from bytes. Requests have a fixed key order and leave out optional members that were not given.
 * Replies are read leniently except for the content key, and anything but a JSON object raises
 * FormatError. Replies of at least largeReplyBytes keep their content as text, so the later tests
 * hold them against a whole parse and check that broken input is still refused.
 */
#include "data/transport/orvento_client_session.h"
#include "data/transport/zrk_envelope.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

// Collects the keys in iteration order. Comparing the lists checks the order of members as well as
// their presence, which looking up single keys would not.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

TEST(ZrkEnvelopeTest, CommandRequestCarriesKeyAndBodyInOrder)
{
    const QString route = QStringLiteral("zrk/orvento/7/commands");
    // The method is given in lower case on purpose; the envelope must carry it in upper case.
    ZrkRequest request(QStringLiteral("c-1"), route, QStringLiteral("post"), OrventoClientSession::parameters(route),
                       QStringLiteral("ZRK/ORVENTO/x"), QStringLiteral("key-1"),
                       Json{{"CommandType", "line.complete"}});
    const Json json = request.toJson();
    // The key passed as "key-1" travels as requestId, after replyTo and before the body.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"correlationId", "route", "method", "parameter", "replyTo",
                                                      "requestId", "body"}));
    EXPECT_EQ(json["method"], "POST");
    EXPECT_EQ(json["route"], "zrk/orvento/7/commands");
    EXPECT_EQ(json["parameter"], (Json{{"clientId", OrventoClientSession::id().toStdString()}}));
    EXPECT_EQ(json["body"]["CommandType"], "line.complete");
    const QByteArray encoded = request.encode();
    // None of the values contains a blank, so a blank found here could only come from formatting
    // between the members.
    EXPECT_FALSE(encoded.contains(' ')) << encoded.toStdString();
    EXPECT_EQ(Json::parse(encoded.toStdString()), json);
}

TEST(ZrkEnvelopeTest, PlainRequestHasNeitherKeyNorBodyAndKeepsParameterTypes)
{
    ZrkRequest snapshot(QStringLiteral("c-2"), QStringLiteral("zrk/files/a.wav"), QStringLiteral("GET"),
                        OrventoClientSession::parameters(QStringLiteral("zrk/files/a.wav")), QStringLiteral("r"));
    const Json json = snapshot.toJson();
    // Key and body are absent altogether, not present as null, while an empty parameter object is
    // still written.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"correlationId", "route", "method", "parameter", "replyTo"}));
    EXPECT_EQ(json["parameter"], Json::object());

    ZrkRequest changes(QStringLiteral("c-3"), QStringLiteral("zrk/orvento/7/changes"), QStringLiteral("GET"),
                       Json{{"streamId", "s"}, {"afterSequence", 12}, {"flag", true}}, QStringLiteral("r"));
    // Numbers and truth values must not turn into strings on their way into the envelope.
    EXPECT_TRUE(changes.toJson()["parameter"]["afterSequence"].is_number_integer());
    EXPECT_TRUE(changes.toJson()["parameter"]["flag"].is_boolean());
}

TEST(ZrkEnvelopeTest, ResponseReadsLenientlyExceptContent)
{
    // Envelope keys match in any letter case, and the texts "200" and "true" are read as number
    // and truth value.
    const auto response = ZrkResponse::decode(QByteArray(
        R"({"CorrelationID":"c-9","STATUSCODE":"200","idempotencyreplayed":"true","content":{"A":1},"success":true})"));
    EXPECT_EQ(response.correlationId(), QStringLiteral("c-9"));
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_TRUE(response.idempotencyReplayed());
    EXPECT_EQ(response.content(), (Json{{"A", 1}}));

    const auto capitalContent = ZrkResponse::decode(QByteArray(R"({"statusCode":200,"Content":{"A":1}})"));
    // "Content" is not taken for "content", so the content is null. The missing correlation id and
    // replay flag fall back to an empty string and false.
    EXPECT_TRUE(capitalContent.content().is_null());
    EXPECT_FALSE(capitalContent.idempotencyReplayed());
    EXPECT_EQ(capitalContent.correlationId(), QString());

    const auto textContent = ZrkResponse::decode(QByteArray(R"({"statusCode":500,"content":"kaputt"})"));
    EXPECT_EQ(textContent.content(), Json("kaputt"));
}

TEST(ZrkEnvelopeTest, DecodeRejectsWhatIsNoObject)
{
    try {
        ZrkResponse::decode(QByteArray("[1,2]"));
        // Leaves the test at once; without it, an accepted list would pass unnoticed, since the
        // check on the message sits in the handler.
        FAIL() << "a list was accepted";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ZRK-Antwort ist kein JSON-Objekt"));
    }
    // Text that breaks off, a bare string and empty input all end in the same exception type, so
    // callers need one handler.
    EXPECT_THROW(ZrkResponse::decode(QByteArray("{\"statusCode\":")), FormatError);
    EXPECT_THROW(ZrkResponse::decode(QByteArray("\"text\"")), FormatError);
    EXPECT_THROW(ZrkResponse::decode(QByteArray("")), FormatError);
}

// A large reply is checked piece by piece and keeps its content as text; it
// must read exactly as the whole parse reads it.
TEST(ZrkEnvelopeTest, LargeReplyReadsLikeAWholeParse)
{
    // As long as the threshold itself, so any reply containing it is large enough whatever
    // surrounds it.
    const std::string filler(ZrkResponse::largeReplyBytes, 'x');
    std::string bons;
    // Each entry takes about 50 bytes, which makes the content roughly 300 kB.
    for (int i = 0; i < 6000; ++i) {
        bons += i ? ",{\"Id\":\"b" : "{\"Id\":\"b";
        bons += std::to_string(i);
        bons += "\",\"Lines\":[{\"Id\":\"l\",\"Quantity\":1.5}]}";
    }
    const std::string big = "{\"Bons\":[" + bons + "]}";
    struct Case {
        const char *name;
        std::string text;
        // Whether contentJson() holds the raw text afterwards. It is false where the reply has no
        // member named exactly "content".
        bool keepsText;
    };
    // The last case has a small content beside a large filler and still keeps text: the size of
    // the whole reply decides, not that of the content.
    const std::vector<Case> cases = {
        {"lenient keys, large content",
         R"({"CorrelationID":"c-9","STATUSCODE":"200","idempotencyreplayed":"true","content":)" + big + "}", true},
        {"repeated content reads as its last value", R"({"content":{"A":1},"statusCode":200,"content":)" + big + "}",
         true},
        {"content under another case is none", R"({"Content":)" + big + R"(,"statusCode":404})", false},
        {"large text content", R"({"statusCode":500,"content":")" + filler + R"("})", true},
        {"large member beside a small content",
         R"({"correlationId":["a",1],"Filler":")" + filler + R"(","content":{"A":[1,2,{"B":null}]}})", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the premise: should the threshold be raised above these texts, the test stops
        // here instead of quietly checking small replies.
        ASSERT_GE(static_cast<qsizetype>(c.text.size()), ZrkResponse::largeReplyBytes);
        // The parsed document is the yardstick, so the odd inputs, such as a list as correlation
        // id, need no expected values written out.
        const ZrkResponse expected = ZrkResponse::fromJson(Json::parse(c.text));
        const ZrkResponse read = ZrkResponse::decode(QByteArray::fromStdString(c.text));
        EXPECT_EQ(read.contentJson().has_value(), c.keepsText);
        EXPECT_EQ(read.correlationId(), expected.correlationId());
        EXPECT_EQ(read.statusCode(), expected.statusCode());
        EXPECT_EQ(read.idempotencyReplayed(), expected.idempotencyReplayed());
        // Content kept as text has to yield the same value as content parsed at once.
        EXPECT_EQ(read.content(), expected.content());
    }
}

TEST(ZrkEnvelopeTest, LargeReplyThatIsNoJsonIsRejected)
{
    std::string bons;
    // Every item after the first adds 11 bytes, so 30000 of them give about 330 kB.
    for (int i = 0; i < 30000; ++i) {
        bons += i ? ",{\"Id\":\"b\"}" : "{\"Id\":\"b\"}";
    }
    // The brackets are balanced, so only the depth can be at fault: 300 levels exceed the limit of
    // 256 even before the surrounding ones are counted.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    struct Case {
        const char *name;
        std::string text;
        const char *message;
    };
    // The faults come after the long run of items, so a check that stopped early would miss them.
    // The list is valid JSON and therefore gets the message about the kind of value, not the one
    // about syntax.
    const std::vector<Case> cases = {
        {"text that ends inside the content", R"({"statusCode":200,"content":{"Bons":[)" + bons,
         "ZRK-Antwort ist kein gültiges JSON: kein gültiges JSON"},
        {"misspelt word deep inside", R"({"statusCode":200,"content":{"Bons":[)" + bons + R"(,{"IsVip":tru}]}})",
         "ZRK-Antwort ist kein gültiges JSON: kein gültiges JSON"},
        {"content after the envelope", R"({"statusCode":200,"content":{"Bons":[)" + bons + "]}} {}",
         "ZRK-Antwort ist kein gültiges JSON: kein gültiges JSON"},
        {"nesting deeper than the limit", R"({"statusCode":200,"content":{"Bons":[)" + bons + "," + deep + "]}}",
         "ZRK-Antwort ist kein gültiges JSON: Verschachtelung tiefer als 256 Ebenen"},
        {"list of many items", "[" + bons + "]", "ZRK-Antwort ist kein JSON-Objekt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(static_cast<qsizetype>(c.text.size()), ZrkResponse::largeReplyBytes);
        try {
            ZrkResponse::decode(QByteArray::fromStdString(c.text));
            // Unlike FAIL, this records the failure and lets the remaining cases run.
            ADD_FAILURE() << "accepted";
        } catch (const FormatError &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
    }
}

} // namespace
} // namespace orvento
