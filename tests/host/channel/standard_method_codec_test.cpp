/*
 * Pins down the byte format of the codec from three sides: values that must survive encoding and
 * decoding, the exact bytes of some of them, and bytes the decoder must refuse with
 * CodecException. The first and the last are tables run by one parameterised test each, so a new
 * case is a new row. Encoder and decoder have to agree on the nesting limit, so it is tried on
 * both, with nested values for the one and hand-made bytes for the other.
 */
#include "channel/channel_errors.h"
#include "channel/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvento::channel {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a slip in a literal gives other
// bytes and no error.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Wraps the number 7 in depth lists: 0 gives 7 itself, 2 gives [[7]].
ChannelValue nestedLists(int depth)
{
    ChannelValue v = 7;
    for (int i = 0; i < depth; ++i) {
        v = ChannelList{v};
    }
    return v;
}

// The type is written out beside the value because a number picks its type by its size, and
// equality alone would not show which one was picked.
struct RoundTrip {
    const char *name;
    ChannelValue value;
    ChannelValue::Type type;
};

class StandardMethodCodecRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(StandardMethodCodecRoundTripTest, ValueComesBackWithItsType)
{
    const StandardMethodCodec codec;
    const RoundTrip &c = GetParam();
    // Checks the row itself before the codec is involved, so a wrongly typed value is not blamed
    // on the encoding.
    EXPECT_EQ(c.value.type(), c.type);
    const ChannelValue back = codec.decodeValue(codec.encodeValue(c.value));
    EXPECT_EQ(back.type(), c.type);
    // The "nan" row needs ChannelValue's comparison to count NaN as equal to itself, which plain
    // doubles do not.
    EXPECT_TRUE(back == c.value) << debugText(back).toStdString();

    // The same value as a call's argument and as a success answer.
    const MethodCall call = codec.decodeMethodCall(codec.encodeMethodCall({QStringLiteral("m"), c.value}));
    EXPECT_EQ(call.method, QStringLiteral("m"));
    EXPECT_TRUE(call.arguments == c.value);
    // Calls and success envelopes put a kind byte before the value, so the value is read from
    // another offset here than above.
    const MethodReply reply = codec.decodeReply(codec.encodeSuccessEnvelope(c.value));
    EXPECT_EQ(reply.kind, MethodReply::Kind::Success);
    EXPECT_TRUE(reply.value == c.value);
}

// Kept in 64 bits so that int32Max + 1 is 2147483648 and not an overflow.
const std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
const std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();

// The integer rows come in pairs around the limits: 2147483647 is still Int32, one more is Int64.
// The long strings test the length prefix, which holds seven bits per byte: 800 takes two bytes
// and 70000 takes three. "deepestNesting" sits exactly on the limit and must pass; one level more
// is refused in the tests further down.
INSTANTIATE_TEST_SUITE_P(
    Values, StandardMethodCodecRoundTripTest,
    ::testing::Values(
        RoundTrip{"null", ChannelValue(), ChannelValue::Type::Null},
        RoundTrip{"false", false, ChannelValue::Type::Bool},
        RoundTrip{"true", true, ChannelValue::Type::Bool},
        RoundTrip{"zero", 0, ChannelValue::Type::Int32},
        RoundTrip{"int32Max", int32Max, ChannelValue::Type::Int32},
        RoundTrip{"int32MaxPlusOne", int32Max + 1, ChannelValue::Type::Int64},
        RoundTrip{"int32Min", int32Min, ChannelValue::Type::Int32},
        RoundTrip{"int32MinMinusOne", int32Min - 1, ChannelValue::Type::Int64},
        RoundTrip{"int64Max", std::numeric_limits<std::int64_t>::max(), ChannelValue::Type::Int64},
        RoundTrip{"int64Min", std::numeric_limits<std::int64_t>::min(), ChannelValue::Type::Int64},
        RoundTrip{"real", 3.25, ChannelValue::Type::Real},
        RoundTrip{"negativeZero", -0.0, ChannelValue::Type::Real},
        RoundTrip{"nan", std::nan(""), ChannelValue::Type::Real},
        RoundTrip{"infinity", std::numeric_limits<double>::infinity(), ChannelValue::Type::Real},
        RoundTrip{"emptyString", QString(), ChannelValue::Type::String},
        RoundTrip{"umlauts", QStringLiteral("Statusprüfung nicht möglich"), ChannelValue::Type::String},
        RoundTrip{"outsideBmp", QString::fromUtf8("\xF0\x9F\x8D\x95 Pizza"), ChannelValue::Type::String},
        RoundTrip{"byteOrderMarkKept", QString::fromUtf8("\xEF\xBB\xBFx"), ChannelValue::Type::String},
        RoundTrip{"string800", QString(800, QLatin1Char('n')), ChannelValue::Type::String},
        RoundTrip{"longString", QString(70000, QLatin1Char('x')), ChannelValue::Type::String},
        RoundTrip{"emptyBytes", ChannelValue::bytes(QByteArray()), ChannelValue::Type::Bytes},
        RoundTrip{"bytes", ChannelValue::bytes(QByteArray("\x00\xFF\x80", 3)), ChannelValue::Type::Bytes},
        RoundTrip{"emptyList", ChannelList{}, ChannelValue::Type::List},
        RoundTrip{"mixedList", ChannelList{1, "zwei", 3.0, ChannelValue(), ChannelList{true}}, ChannelValue::Type::List},
        RoundTrip{"emptyMap", ChannelMap{}, ChannelValue::Type::Map},
        RoundTrip{"mapWithValueKeys",
                  ChannelMap{{"name", "Bar"}, {7, ChannelList{1, 2}}, {ChannelValue(), ChannelMap{{"a", false}}}},
                  ChannelValue::Type::Map},
        RoundTrip{"deepestNesting", nestedLists(StandardMethodCodec::maxDepth), ChannelValue::Type::List}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StandardMethodCodecTest, IntegersTakeTheNarrowestType)
{
    // The value decides the type, not the C++ type it came in: a 64-bit 5 is stored as Int32.
    EXPECT_EQ(ChannelValue(std::int64_t{5}).type(), ChannelValue::Type::Int32);
    EXPECT_EQ(ChannelValue(qint64(int32Max)).type(), ChannelValue::Type::Int32);
    EXPECT_EQ(ChannelValue(qint64(int32Max + 1)).type(), ChannelValue::Type::Int64);
    EXPECT_EQ(ChannelValue(5u).type(), ChannelValue::Type::Int32);
    // 4294967295 does not fit a signed 32-bit number, so it has to widen and must not wrap round
    // to -1.
    EXPECT_EQ(ChannelValue(4294967295u).type(), ChannelValue::Type::Int64);
}

TEST(StandardMethodCodecTest, ByteFormOfTheBasicValues)
{
    const StandardMethodCodec codec;
    EXPECT_EQ(codec.encodeValue(ChannelValue()), hex("00"));
    // Tag 03, then four bytes with the lowest first: -2 is fffffffe and is written fe ff ff ff.
    EXPECT_EQ(codec.encodeValue(-2), hex("03feffffff"));
    // Tag 04 with eight bytes, lowest first: 2147483648 is 80000000 in hex, so the 80 comes
    // fourth.
    EXPECT_EQ(codec.encodeValue(int32Max + 1), hex("040000008000000000"));
    // The length counts UTF-8 bytes, not characters: "ä" is one character but has length 02.
    EXPECT_EQ(codec.encodeValue("ä"), hex("0602c3a4"));
    // 200 is 1 * 128 + 72. The low seven bits go first with the top bit set as a sign that more
    // follows, 72 + 128 = c8, and then comes 01.
    EXPECT_EQ(codec.encodeValue(QString(200, QLatin1Char('a'))).left(3), hex("06c801"));
    // Read in order: c1 for a call, 02 61 62 for the name, 09 01 for a map with one entry, 06 01
    // 6b for the key "k" and 03 01000000 for the value 1. The method name has a length but no 06
    // tag, as it can only be text.
    EXPECT_EQ(codec.encodeMethodCall({QStringLiteral("ab"), ChannelMap{{"k", 1}}}), hex("c102616209010601" "6b0301000000"));
    // "Not implemented" is the reply with no bytes at all, which is why the messenger's empty
    // reply reads as a missing handler.
    EXPECT_TRUE(codec.encodeReply(MethodReply::notImplemented()).isEmpty());
    // a2 for an error, then code and message with their lengths, then 00, because details left out
    // are still written as null.
    EXPECT_EQ(codec.encodeErrorEnvelope(QStringLiteral("c"), QStringLiteral("m")), hex("a2016301" "6d00"));
}

TEST(StandardMethodCodecTest, ErrorEnvelopeKeepsCodeMessageAndDetails)
{
    const StandardMethodCodec codec;
    const MethodReply reply = codec.decodeReply(
        codec.encodeErrorEnvelope(QStringLiteral("busy"), QStringLiteral("Statuspruefung laeuft bereits"), ChannelList{1}));
    EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply.code, QStringLiteral("busy"));
    EXPECT_EQ(reply.message, QStringLiteral("Statuspruefung laeuft bereits"));
    EXPECT_TRUE(reply.details == ChannelValue(ChannelList{1}));
    // Empty bytes are a valid reply but not a valid value or call; the malformed rows below list
    // those two.
    EXPECT_EQ(codec.decodeReply(QByteArray()).kind, MethodReply::Kind::NotImplemented);
}

TEST(StandardMethodCodecTest, EncodingRefusesNestingTheDecoderWouldRefuse)
{
    const StandardMethodCodec codec;
    EXPECT_THROW(codec.encodeValue(nestedLists(StandardMethodCodec::maxDepth + 1)), CodecException);
    // The map counts as a level too: lists at the full limit are fine alone but one too deep
    // inside it.
    EXPECT_THROW(codec.encodeMethodCall({QStringLiteral("m"), ChannelMap{{"a", nestedLists(StandardMethodCodec::maxDepth)}}}),
                 CodecException);
}

TEST(StandardMethodCodecTest, MapLookupIsExactAndTakesTheFirstEntry)
{
    // A map keeps its entries in order and does not merge equal keys; both "name" entries are
    // there to be found.
    const ChannelValue map = ChannelMap{{"Name", 1}, {"name", 2}, {"name", 3}, {4, 5}};
    ASSERT_NE(map.find(QStringLiteral("name")), nullptr);
    // The first match wins, so this is 2 and not 3.
    EXPECT_EQ(*map.find(QStringLiteral("name"))->asInt32(), 2);
    EXPECT_EQ(map.find(QStringLiteral("NAME")), nullptr);
    // The key here is the number 4, and a search by text does not match it.
    EXPECT_EQ(map.find(QStringLiteral("4")), nullptr);
    // On a value that is not a map, find() returns null like a failed search and does not throw.
    EXPECT_EQ(ChannelValue(ChannelList{"name"}).find(QStringLiteral("name")), nullptr);
}

// ---- malformed input ----

enum class Form { Value, Call, Reply };

// Bytes and the decoder they go to. The form matters: c1016d00 is a proper call of "m" with null,
// yet it is malformed as a reply.
struct Malformed {
    const char *name;
    Form form;
    QByteArray bytes;
};

// Writes the nesting as bytes, since the encoder refuses to produce it: 0801 is a list with one
// item, and the closing 00 is the null inside. A depth of 2 gives 08 01 08 01 00.
QByteArray deepList(int depth)
{
    QByteArray b;
    for (int i = 0; i < depth; ++i) {
        b += hex("0801");
    }
    b += hex("00");
    return b;
}

class StandardMethodCodecMalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(StandardMethodCodecMalformedTest, IsADecodeError)
{
    const StandardMethodCodec codec;
    const Malformed &c = GetParam();
    // Only CodecException passes, so another exception type fails the row as surely as a decoded
    // result does.
    switch (c.form) {
    case Form::Value:
        EXPECT_THROW(codec.decodeValue(c.bytes), CodecException);
        break;
    case Form::Call:
        EXPECT_THROW(codec.decodeMethodCall(c.bytes), CodecException);
        break;
    case Form::Reply:
        EXPECT_THROW(codec.decodeReply(c.bytes), CodecException);
        break;
    }
}

// Some rows are readable but not in the one permitted form: 5 written as an Int64, or the length 0
// written in two bytes as 80 00. 8080808008 stands for 8 * 2^28 = 2147483648, one more than 31
// bits hold. c0843d is 64 + 4 * 128 + 61 * 16384 = 1000000, a count that the bytes after it cannot
// fill. The row with 100000 levels must end in the same exception and not exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Bytes, StandardMethodCodecMalformedTest,
    ::testing::Values(
        Malformed{"emptyValue", Form::Value, QByteArray()},
        Malformed{"unknownTag", Form::Value, hex("0a")},
        Malformed{"highTag", Form::Value, hex("ff")},
        Malformed{"truncatedInt32", Form::Value, hex("03010203")},
        Malformed{"truncatedInt64", Form::Value, hex("04010203040506")},
        Malformed{"truncatedReal", Form::Value, hex("05000000")},
        Malformed{"int64InsideInt32Range", Form::Value, hex("040500000000000000")},
        Malformed{"int64OfInt32Min", Form::Value, hex("0400000080ffffffff")},
        Malformed{"stringPastTheEnd", Form::Value, hex("0605616263")},
        Malformed{"bytesPastTheEnd", Form::Value, hex("07ff7f00")},
        Malformed{"lengthMissing", Form::Value, hex("06")},
        Malformed{"lengthUnterminated", Form::Value, hex("068080")},
        Malformed{"lengthOverlong", Form::Value, hex("068000")},
        Malformed{"lengthSixBytes", Form::Value, hex("0681808080800100")},
        Malformed{"lengthAbove31Bits", Form::Value, hex("0680808080080000")},
        Malformed{"millionEntryMapInFourBytes", Form::Value, hex("09c0843d")},
        Malformed{"millionEntryListInFourBytes", Form::Value, hex("08c0843d")},
        Malformed{"mapMissingValue", Form::Value, hex("090100")},
        Malformed{"listShortOfItems", Form::Value, hex("08030000")},
        Malformed{"trailingByte", Form::Value, hex("0000")},
        Malformed{"invalidUtf8", Form::Value, hex("0601ff")},
        Malformed{"truncatedUtf8", Form::Value, hex("0601c3")},
        Malformed{"overlongUtf8", Form::Value, hex("0602c0af")},
        Malformed{"overlongThreeByteUtf8", Form::Value, hex("0603e080af")},
        Malformed{"surrogateInUtf8", Form::Value, hex("0603eda080")},
        Malformed{"aboveUnicodeUtf8", Form::Value, hex("0604f4908080")},
        Malformed{"stray continuation", Form::Value, hex("060180")},
        Malformed{"nesting65", Form::Value, deepList(StandardMethodCodec::maxDepth + 1)},
        Malformed{"nestingFarTooDeep", Form::Value, deepList(100000)},
        Malformed{"emptyCall", Form::Call, QByteArray()},
        Malformed{"callWithoutArgument", Form::Call, hex("c1026d31")},
        Malformed{"callWithWrongKind", Form::Call, hex("a100")},
        Malformed{"callNameNotUtf8", Form::Call, hex("c101ff00")},
        Malformed{"callTrailingBytes", Form::Call, hex("c1016d0000")},
        Malformed{"callNamePastTheEnd", Form::Call, hex("c1096d00")},
        Malformed{"replyUnknownKind", Form::Reply, hex("a300")},
        Malformed{"successWithoutValue", Form::Reply, hex("a1")},
        Malformed{"successTrailingBytes", Form::Reply, hex("a10000")},
        Malformed{"errorWithoutDetails", Form::Reply, hex("a2016301" "6d")},
        Malformed{"errorCodeNotUtf8", Form::Reply, hex("a201ff01" "6d00")},
        Malformed{"callAsReply", Form::Reply, hex("c1016d00")}),
    [](const auto &info) {
        // GoogleTest does not accept spaces in test names, and "stray continuation" has one. Names
        // must still differ from each other once the spaces are gone.
        std::string n = info.param.name;
        std::erase(n, ' ');
        return n;
    });

} // namespace
} // namespace orvento::channel
