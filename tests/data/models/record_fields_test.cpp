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
        EXPECT_EQ(record::optText(JsonReader::parse(c.json), "V"), c.expected) << c.json;
    }
    const auto list = JsonReader::parse(R"({"v":["a",[],1,null,{},true],"w":"a"})");
    EXPECT_EQ(record::texts(list, "v"), (QStringList{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("true")}));
    EXPECT_TRUE(record::texts(list, "w").isEmpty());
}

} // namespace
} // namespace orvento
