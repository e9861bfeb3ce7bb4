#pragma once

// Shared check for the wire records: a value of the wrong kind under any key
// must read exactly as if the key were missing, and never crash.

#include "data/models/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvento::test {

// What a key holds; decides which values are unusable for it.
enum class Kind { text, integer, real, boolean, date, object, array };

// Values no reader of the given kind can use. Texts take any scalar, so only
// null, arrays and objects are unusable for them.
inline std::vector<std::pair<std::string, Json>> unusableValues(Kind kind)
{
    const std::string huge(1 << 20, 'x');
    std::vector<std::pair<std::string, Json>> values = {{"null", nullptr}};
    if (kind == Kind::text) {
        values.push_back({"object", Json::object({{"a", 1}})});
        values.push_back({"array", Json::array({1, "a"})});
        return values;
    }
    values.push_back({"1 MB text", huge});
    values.push_back({"text NaN", "NaN"});
    if (kind != Kind::object) {
        values.push_back({"object", Json::object({{"a", 1}})});
    }
    if (kind != Kind::array) {
        values.push_back({"array", Json::array({1, "a"})});
    }
    switch (kind) {
    case Kind::integer:
        values.push_back({"word", "zwölf"});
        values.push_back({"truth value", true});
        values.push_back({"huge real", 1e300});
        values.push_back({"huge integer text", "99999999999999999999"});
        values.push_back({"unsigned beyond int64", Json(18446744073709551615ull)});
        values.push_back({"text Infinity", "Infinity"});
        break;
    case Kind::real:
        values.push_back({"word", "zwölf"});
        values.push_back({"truth value", true});
        values.push_back({"text beyond double", "1e999"});
        values.push_back({"text Infinity", "Infinity"});
        break;
    case Kind::boolean:
        values.push_back({"word", "ja"});
        break;
    case Kind::date:
        values.push_back({"number", 20240315});
        values.push_back({"truth value", true});
        values.push_back({"word", "gestern"});
        values.push_back({"month 13", "2024-13-01T00:00:00"});
        break;
    case Kind::object:
    case Kind::array:
        values.push_back({"number", 5});
        values.push_back({"text", "x"});
        values.push_back({"truth value", false});
        break;
    case Kind::text:
        break;
    }
    return values;
}

// For every key of full: full with that key replaced by each unusable value
// reads like full without that key.
template <typename Read>
void expectUnusableValuesReadAsMissing(const Json &full, const std::vector<std::pair<std::string, Kind>> &keys,
                                       Read read)
{
    for (const auto &[key, kind] : keys) {
        ASSERT_TRUE(full.contains(key)) << key;
        Json without = full;
        without.erase(key);
        const auto expected = read(JsonReader(without));
        for (const auto &[label, value] : unusableValues(kind)) {
            Json bad = full;
            bad[key] = value;
            EXPECT_TRUE(read(JsonReader(bad)) == expected) << key << " = " << label;
        }
    }
}

} // namespace orvento::test
