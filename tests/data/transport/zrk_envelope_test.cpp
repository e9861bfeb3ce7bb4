#include "data/transport/orvento_client_session.h"
#include "data/transport/zrk_envelope.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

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
    ZrkRequest request(QStringLiteral("c-1"), route, QStringLiteral("post"), OrventoClientSession::parameters(route),
                       QStringLiteral("ZRK/ORVENTO/x"), QStringLiteral("key-1"),
                       Json{{"CommandType", "line.complete"}});
    const Json json = request.toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"correlationId", "route", "method", "parameter", "replyTo",
                                                      "requestId", "body"}));
    EXPECT_EQ(json["method"], "POST");
    EXPECT_EQ(json["route"], "zrk/orvento/7/commands");
    EXPECT_EQ(json["parameter"], (Json{{"clientId", OrventoClientSession::id().toStdString()}}));
    EXPECT_EQ(json["body"]["CommandType"], "line.complete");
    const QByteArray encoded = request.encode();
    EXPECT_FALSE(encoded.contains(' ')) << encoded.toStdString();
    EXPECT_EQ(Json::parse(encoded.toStdString()), json);
}

TEST(ZrkEnvelopeTest, PlainRequestHasNeitherKeyNorBodyAndKeepsParameterTypes)
{
    ZrkRequest snapshot(QStringLiteral("c-2"), QStringLiteral("zrk/files/a.wav"), QStringLiteral("GET"),
                        OrventoClientSession::parameters(QStringLiteral("zrk/files/a.wav")), QStringLiteral("r"));
    const Json json = snapshot.toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"correlationId", "route", "method", "parameter", "replyTo"}));
    EXPECT_EQ(json["parameter"], Json::object());

    ZrkRequest changes(QStringLiteral("c-3"), QStringLiteral("zrk/orvento/7/changes"), QStringLiteral("GET"),
                       Json{{"streamId", "s"}, {"afterSequence", 12}, {"flag", true}}, QStringLiteral("r"));
    EXPECT_TRUE(changes.toJson()["parameter"]["afterSequence"].is_number_integer());
    EXPECT_TRUE(changes.toJson()["parameter"]["flag"].is_boolean());
}

TEST(ZrkEnvelopeTest, ResponseReadsLenientlyExceptContent)
{
    const auto response = ZrkResponse::decode(QByteArray(
        R"({"CorrelationID":"c-9","STATUSCODE":"200","idempotencyreplayed":"true","content":{"A":1},"success":true})"));
    EXPECT_EQ(response.correlationId(), QStringLiteral("c-9"));
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_TRUE(response.idempotencyReplayed());
    EXPECT_EQ(response.content(), (Json{{"A", 1}}));

    const auto capitalContent = ZrkResponse::decode(QByteArray(R"({"statusCode":200,"Content":{"A":1}})"));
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
        FAIL() << "a list was accepted";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ZRK-Antwort ist kein JSON-Objekt"));
    }
    EXPECT_THROW(ZrkResponse::decode(QByteArray("{\"statusCode\":")), FormatError);
    EXPECT_THROW(ZrkResponse::decode(QByteArray("\"text\"")), FormatError);
    EXPECT_THROW(ZrkResponse::decode(QByteArray("")), FormatError);
}

} // namespace
} // namespace orvento
