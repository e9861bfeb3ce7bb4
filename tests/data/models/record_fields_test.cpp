/*
 * Checks how values are taken out of a JSON object by key, as an int, a text or a list of texts,
 * and how repeated texts are shared. The field tests run tables of small documents through
 * JsonReader, where an empty optional stands for a missing or unusable value. The cache test keeps
 * one TextCache through its whole loop, so later lookups meet what earlier sizes left behind.
 */
#include "data/models/record_fields.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(RecordFieldsTest, Int32TakesOnlyWhatFitsIntoInt)
{
    struct Case {
        const char *json;
        std::optional<int> expected;
    };
    // The limits are those of a 32-bit int. 2147483647.4 still gives the largest int, while
    // 2147483647.5 is already too large and reads as missing.
    const Case cases[] = {
        {R"({"v":2147483647})", 2147483647},
        {R"({"v":-2147483648})", -2147483647 - 1},
        {R"({"v":2147483648})", std::nullopt},
        {R"({"v":-2147483649})", std::nullopt},
        {R"({"v":"2147483647.4"})", 2147483647},
        {R"({"v":2147483647.5})", std::nullopt},
        {R"({"v":" 12 "})", 12},
        {R"({"v":true})", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto r = JsonReader::parse(c.json);
        EXPECT_EQ(record::optInt32(r, "v"), c.expected) << c.json;
        // No row expects -7, so the fallback cannot pass for a value that was read.
        EXPECT_EQ(record::int32(r, "v", -7), c.expected.value_or(-7)) << c.json;
    }
}

TEST(RecordFieldsTest, TextsComeOnlyFromScalars)
{
    struct Case {
        const char *json;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {R"({"v":" a "})", QStringLiteral(" a ")}, {R"({"v":12})", QStringLiteral("12")},
        {R"({"v":1.5})", QStringLiteral("1.5")},   {R"({"v":false})", QStringLiteral("false")},
        {R"({"v":null})", std::nullopt},           {R"({"v":["a"]})", std::nullopt},
        {R"({"v":{"a":"b"}})", std::nullopt},      {R"({})", std::nullopt},
    };
    for (const auto &c : cases) {
        // The key is asked for as V though the texts spell it v, so these rows need the caseless
        // lookup too.
        EXPECT_EQ(record::optText(JsonReader::parse(c.json), "V"), c.expected) << c.json;
    }
    const auto list = JsonReader::parse(R"({"v":["a",[],1,null,{},true],"w":"a"})");
    EXPECT_EQ(record::texts(list, "v"), (QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("true")}));
    EXPECT_TRUE(record::texts(list, "w").isEmpty());
}

// Each text converts as QString::fromUtf8 does, equal texts share one
// string, and texts that differ in any one byte stay apart.
TEST(TextCacheTest, SharesEqualTextsAndKeepsDifferentOnesApart)
{
    record::TextCache cache;
    for (std::size_t size = 0; size <= 45; ++size) {
        SCOPED_TRACE(size);
        const std::string text(size, 'k');
        const QString first = cache.text(text);
        EXPECT_EQ(first, QString::fromStdString(text));
        EXPECT_EQ(first.isNull(), QString::fromUtf8(text.data(), static_cast<qsizetype>(size)).isNull());
        // A newly built string has its own address, so only equal content can lead to the shared
        // data.
        const QString again = cache.text(std::string(size, 'k'));
        EXPECT_EQ(again, first);
        if (size > 0 && size < 40) {
            // Short texts are kept: the second one shares the first's data.
            EXPECT_EQ(again.constData(), first.constData());
        }
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = text;
            other[at] = 'q';
            EXPECT_EQ(cache.text(other), QString::fromStdString(other)) << at;
            // Asked again after its neighbour, since looking that one up must not spoil the answer
            // for this text.
            EXPECT_EQ(cache.text(text), first) << at;
        }
    }
    EXPECT_EQ(cache.text("M\xc3\xbcller"), QStringLiteral("Müller"));
}

} // namespace
} // namespace orvento
