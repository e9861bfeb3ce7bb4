// Arbitrary bytes through the JSON parse-and-read path: every getter on every
// key of every nested object.

#include "data/models/json_reader.h"

#include <cstddef>
#include <cstdint>

namespace {

void exercise(const orvento::JsonReader &reader, int depth)
{
    if (depth > 8) {
        return;
    }
    for (const auto &[key, value] : reader.node().members()) {
        (void)reader.optString(key);
        (void)reader.optInt(key);
        (void)reader.optDouble(key);
        (void)reader.optBool(key);
        (void)reader.optDate(key);
        (void)reader.optCalendarDate(key);
        (void)reader.strings(key);
        (void)reader.has(key);
        // The case-insensitive path.
        std::string upper(key);
        for (char &c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        (void)reader.optString(upper);
        exercise(reader.child(key), depth + 1);
        for (const auto &item : reader.maps(key)) {
            exercise(item, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto reader = orvento::JsonReader::parse(text);
    exercise(reader, 0);
    // The copy into a value built in code, and its text form.
    (void)reader.json().dump();
    (void)orvento::parseDateTime(text);
    return 0;
}
