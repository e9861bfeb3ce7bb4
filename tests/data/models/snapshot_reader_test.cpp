/*
 * Holds SnapshotReader, which reads a snapshot straight from JSON bytes in slices of bons, against
 * Snapshot::fromJson, which goes through a parsed JsonReader. Texts the reader takes must give an
 * equal Snapshot whatever the slice size; texts it refuses must leave it failed, done and empty. A
 * reader is driven by calling readBons until it returns true, then asked failed(), and last
 * emptied by take() on an rvalue. Further tests cover the slices themselves, the ends of the
 * buffer and very large inputs.
 */
#include "data/models/snapshot.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <limits>
#include <string>
#include <vector>

namespace orvento {
namespace {

// As a slice size this is more than a text can hold, so one call reads all bons.
constexpr std::size_t everything = std::numeric_limits<std::size_t>::max();

// Reads text straight from its bytes, count bons per call.
SnapshotReader readText(const QByteArray &bytes, std::size_t count = everything)
{
    SnapshotReader reader(bytes);
    std::size_t calls = 0;
    // The body is empty because the condition does the work. The count of calls ends the loop
    // after a million rounds even if the reader does not report its end, so a reader that gets
    // stuck cannot hang the tests here.
    while (!reader.readBons(count) && ++calls < 1000000) {
    }
    return reader;
}

// Gives the expected value for the comparisons: the same text, read by way of the document.
Snapshot throughDocument(const std::string &text) { return Snapshot::fromJson(JsonReader::parse(text)); }

struct SameCase {
    const char *name;
    std::string text;
};

// The members come right after a comma, so they must not be empty. The member "Sort": 2 gives
// {"Bons": [{"Id": "b1", "Sort": 2}]}.
std::string bonWith(const std::string &members) { return R"({"Bons": [{"Id": "b1", )" + members + "}]}"; }

// Texts whose escapes, quotes and brackets inside strings fall on every
// place of the reader's 64-byte steps, and texts of every length around the
// sizes it keeps of repeated texts.
std::vector<SameCase> placedCases()
{
    std::vector<SameCase> cases;
    std::string bons;
    // Behind the x's come an escaped backslash, an escaped quote, four brackets, another escaped
    // backslash and the quote that really closes the text. A reader that looked only one character
    // back would take that last quote for an escaped one. The pads 0 to 129 span two steps of 64
    // and a little more.
    for (std::size_t pad = 0; pad < 130; ++pad) {
        bons += std::string(bons.empty() ? "" : ", ") + R"({"Id": "b)" + std::to_string(pad) + R"(", "GuestName": ")" +
                std::string(pad, 'x') + R"(\\\"}]{[\\", "Lines": [{"Id": "l", "Description": "\\"}]})";
    }
    cases.push_back({"escapes at every place of a step", R"({"Bons": [)" + bons + "]}"});
    std::string lines;
    for (std::size_t size = 0; size <= 45; ++size) {
        // Size 3 gives mmma and mmmb, equal up to the last byte; size 0 gives the empty text both
        // times.
        for (const char last : {'a', 'b'}) {
            const std::string text = std::string(size, 'm') + (size > 0 ? std::string(1, last) : std::string());
            lines += std::string(lines.empty() ? "" : ", ") + R"({"Id": ")" + text + R"(", "Description": "ä)" + text +
                     R"(", "InfoText": ")" + text + R"("})";
        }
    }
    // The same lines stand in two bons, so each text turns up again after the others have been
    // read.
    cases.push_back({"texts of every length, twice and differing in their last byte",
                     R"({"Bons": [{"Id": "b", "Lines": [)" + lines + R"(]}, {"Id": "c", "Lines": [)" + lines + "]}]}"});
    return cases;
}

// Texts the reader takes: it must give exactly what the document reader
// gives, read in one go and a bon at a time.
std::vector<SameCase> sameCases()
{
    std::vector<SameCase> cases = placedCases();
    // No row states its expected values: each is compared with what the document reader makes of
    // the same text, and the name tells which rule it is there for. Line breaks inside the raw
    // strings are white space between JSON tokens.
    std::vector<SameCase> fixed = {
        {"every field", R"({"StreamId": "s-1", "Sequence": 41, "WorkstationId": 3, "WorkstationName": "Küche",
            "CashDate": "2024-03-15T00:00:00", "SideDishesSeparate": true,
            "Presentation": {"FontSize": 18, "BonWidth": 300, "MenuColumns": [{"Sort": 1, "Description": "Menü"}]},
            "Overview": {"MenuArticles": [{"Description": "Suppe", "OpenQuantity": 3}], "IsKitchenStopActive": 1},
            "Bons": [{"Id": "b1", "Number": "12", "TableNumber": "7,5", "CreatedAt": "2024-03-15 10:20",
                      "Lines": [{"Id": "l1", "Status": " Fertig ", "IsVisible": "0", "Quantity": 2.5,
                                 "DescriptionUnicode": "   ", "CompletedAt": "2024-03-15T10:20:30.1234567Z"}]},
                     7, null, [1], {"Id": "b2"}]})"},
        {"empty root", "{}"},
        {"white space everywhere", " \n\t{ \"Bons\" :\r[ { \"Id\" : \"b\" } , { } ] , \"Sequence\" : 3 }\n "},
        {"bons before the header", R"({"Bons": [{"Id": "b"}], "StreamId": "late", "Sequence": 9})"},
        {"keys in another case", R"({"streamid": "s", "SEQUENCE": 4, "bons": [{"id": "b", "lines": [{"ID": "l"}]}]})"},
        {"exact key wins over an earlier caseless one", R"({"sequence": 1, "Sequence": 2, "sequence": 3})"},
        {"a repeated key reads as its last value", R"({"Sequence": 1, "Sequence": 2, "StreamId": "a", "StreamId": "b"})"},
        {"caseless repeats count only in the first spelling", R"({"sequence": 1, "SEQUENCE": 2, "sequence": 3})"},
        {"a later Bons replaces an earlier one", R"({"Bons": [{"Id": "a"}, {"Id": "b"}], "Bons": [{"Id": "c"}]})"},
        {"Bons that are no array give none", R"({"Bons": [{"Id": "a"}], "Bons": {"Id": "b"}})"},
        {"caseless Bons after the exact one are passed by", R"({"Bons": [{"Id": "a"}], "bons": [{"Id": "b"}]})"},
        {"a later Lines replaces an earlier one", bonWith(R"("Lines": [{"Id": "x"}], "Lines": 5)")},
        {"lines that are no objects are skipped", bonWith(R"("Lines": [1, {"Id": "x"}, [], null, "y"])")},
        {"escaped keys and texts", R"({"Str\u0065amId": "\u00fcber \"x\"\n", "Bons": [{"\u0049d": "\ud83d\ude00",
            "Lines": [{"Descr\\iption": 1, "Description": "a\/b"}]}]})"},
        {"numbers at their edges", bonWith(R"("Number": 9223372036854775807, "Sort": -9223372036854775808,
            "SubIndex": 18446744073709551615, "MenuSort": -0, "TableNumber": 1e308, "PagerNumber": 4.5,
            "OperatorNumber": -4.5, "DrinkStatus": 2.5e-3, "WorkstationId": 0.0)")},
        {"values of the wrong kind", bonWith(R"("Number": true, "TableName": [1, 2], "GuestName": {"a": 1},
            "CreatedAt": 5, "IsVip": "ja", "PickupAt": "", "Lines": [{"Status": 3, "Quantity": "x", "Id": null}])")},
        {"nested values under unknown keys", R"({"Extra": {"a": [[[{"b": [1, 2, {"c": null}]}]]]},
            "Bons": [{"Id": "b", "More": [[], {}, [[]]]}]})"},
        {"presentation and overview that are no objects", R"({"Presentation": [1], "Overview": "x"})"},
        {"a presentation replaced by null", R"({"Presentation": {"FontSize": 30}, "Presentation": null})"},
        {"empty arrays and objects", R"({"Bons": [], "Presentation": {}, "Overview": {}})"},
        {"an empty key and keys longer than any known one", R"({"": 1, "StreamIdStreamIdStreamId": 2, "Bons": [{"": 3}]})"},
        {"keys that begin with the one expected next", bonWith(R"("Lines": [{"Idx": "no", "Id": "l", "Sortx": 1,
            "Sort": 2, "CreatedA": "x", "CreatedAt\u0041": "y"}])")},
        {"lines holding objects of their own", bonWith(R"("Lines": [{"Id": "a", "X": {"y": {}, "z": [{}]}},
            {"Id": "b"}, {"Id": "c", "Status": {"offen": 1}}], "Extra": {"a": {}})")},
    };
    cases.insert(cases.end(), fixed.begin(), fixed.end());
    return cases;
}

TEST(SnapshotReaderTest, TextGivesWhatTheDocumentGives)
{
    for (const auto &c : sameCases()) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = QByteArray::fromStdString(c.text);
        const Snapshot expected = throughDocument(c.text);
        // Slices of one bon make the reader stop and resume between bons, so state lost between
        // two calls shows up as a difference from the expected snapshot.
        for (const std::size_t count : {everything, std::size_t{1}}) {
            SnapshotReader reader = readText(bytes, count);
            // Ends the test at once, since a failed reader gives an empty snapshot and the
            // comparisons below would only repeat the failure.
            ASSERT_FALSE(reader.failed());
            const Snapshot read = std::move(reader).take();
            EXPECT_TRUE(read == expected);
            // Puts both counts into the failure output, which the plain comparison above cannot
            // show.
            EXPECT_EQ(read.bons().size(), expected.bons().size());
        }
    }
}

struct RefusedCase {
    const char *name;
    std::string text;
};

// Texts the reader leaves to the document reader; the document reader then
// gives its own answer (an error, or for integers beyond 64 bits a real).
std::vector<RefusedCase> refusedCases()
{
    // The 300 opening brackets are all closed again, so the text is well formed and only its depth
    // makes the reader refuse it.
    std::string deep = R"({"Bons": [{"Id": "b", "Deep": )";
    for (int i = 0; i < 300; ++i) {
        deep += '[';
    }
    for (int i = 0; i < 300; ++i) {
        deep += ']';
    }
    deep += "}]}";
    // Several rows hold a complete bon or a sound Bons member next to the broken part, so the
    // reader has to check members it does not use and drop bons it has already read. In the UTF-8
    // rows, C3 opens a two-byte sequence that 28 cannot continue, and FF does not occur in UTF-8
    // at all.
    return {
        {"empty text", ""},
        {"root that is no object", "[1, 2]"},
        {"text that ends inside a string", R"({"Bons": [{"Id": "b)"},
        {"text that ends inside an escape", R"({"Bons": [{"Id": "b\)"},
        {"text that ends inside a bon", R"({"Bons": [{"Id": "b", )"},
        {"text that ends after the bons", R"({"Bons": [{"Id": "b"}])"},
        {"missing comma between bons", R"({"Bons": [{"Id": "a"} {"Id": "b"}]})"},
        {"trailing comma", R"({"Bons": [{"Id": "a"},]})"},
        {"missing colon", R"({"Sequence" 1})"},
        {"content after the root", R"({"Sequence": 1} {"Sequence": 2})"},
        {"a bracket after the root", R"({"Sequence": 1}])"},
        {"misspelt word in a bon", bonWith(R"("IsVip": tru)")},
        {"misspelt word in an unknown member", R"({"Extra": nul, "Bons": []})"},
        {"bad escape", bonWith(R"("TableName": "a\qb")")},
        {"control character in a text", bonWith("\"TableName\": \"a\tb\"")},
        {"brackets that do not pair", R"({"Extra": [1, 2}, "Bons": []})"},
        {"nesting deeper than the limit", deep},
        {"integer beyond 64 bits", bonWith(R"("Number": 123456789012345678901234567890)")},
        {"text that is no UTF-8", bonWith("\"TableName\": \"\xC3\x28\"")},
        {"key that is no UTF-8", "{\"\xFF\": 1}"},
    };
}

TEST(SnapshotReaderTest, TextItDoesNotTakeIsLeftToTheDocument)
{
    for (const auto &c : refusedCases()) {
        SCOPED_TRACE(c.name);
        for (const std::size_t count : {everything, std::size_t{1}}) {
            SnapshotReader reader = readText(QByteArray::fromStdString(c.text), count);
            EXPECT_TRUE(reader.failed());
            // Failing has to count as the end as well, or a caller that waits for isDone() would
            // go on for ever.
            EXPECT_TRUE(reader.isDone());
            EXPECT_TRUE(std::move(reader).take() == Snapshot()) << "nothing of a refused text is kept";
        }
    }
    // The document reader still reads an integer beyond 64 bits, as a real.
    const Snapshot wide = throughDocument(bonWith(R"("TableNumber": 123456789012345678901234567890)"));
    ASSERT_EQ(wide.bons().size(), 1u);
    EXPECT_DOUBLE_EQ(wide.bons()[0].tableNumber(), 1.2345678901234568e29);
}

// Sequence stands behind the bons, so a reader that stopped at the end of the array would miss it.
// The ids count from zero: manyBons(2) holds b0 and b1.
std::string manyBons(int count)
{
    std::string text = R"({"StreamId": "s", "Bons": [)";
    for (int i = 0; i < count; ++i) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
        // chains of std::string sums in optimised builds.
        text += i ? "," : "";
        text += R"({"Id": "b)";
        text += std::to_string(i);
        text += R"(", "Lines": [{"Id": "l"}]})";
    }
    return text + "], \"Sequence\": 7}";
}

TEST(SnapshotReaderTest, ReadsTheBonsASliceAtATime)
{
    // The byte array is a temporary, so the test relies on the reader keeping the bytes alive
    // between the calls.
    SnapshotReader reader(QByteArray::fromStdString(manyBons(450)));
    // With 450 bons in slices of 200, the first call reaches 200 and the second 400; the third
    // takes the last 50 and reports the end.
    EXPECT_FALSE(reader.readBons(200));
    EXPECT_FALSE(reader.readBons(200));
    EXPECT_TRUE(reader.readBons(200));
    ASSERT_FALSE(reader.failed());
    const Snapshot s = std::move(reader).take();
    ASSERT_EQ(s.bons().size(), 450u);
    EXPECT_EQ(s.bons()[449].id(), "b449");
    EXPECT_EQ(s.sequence(), 7) << "members after the bons are read as well";
    EXPECT_TRUE(s == throughDocument(manyBons(450)));
}

// The parser reads a little beyond each piece; a text that ends at the end
// of its buffer, or lies inside a larger one, is read without reading
// beyond the buffer (the sanitizers watch) and without a difference.
TEST(SnapshotReaderTest, ReadsTextAtTheEndOfItsBufferAndInsideALargerOne)
{
    const std::string text = manyBons(3);
    QByteArray exact = QByteArray::fromStdString(text);
    // Drops spare capacity, so that a read well past the text leaves the allocation instead of
    // landing in unused room.
    exact.squeeze();
    SnapshotReader atEnd = readText(exact);
    ASSERT_FALSE(atEnd.failed());
    EXPECT_TRUE(std::move(atEnd).take() == throughDocument(text));

    // The prefix {"content": is 11 bytes long, which is the offset used below. The view ends
    // before the envelope's own closing brace, which would count as content after the root if the
    // reader looked that far.
    const QByteArray envelope = QByteArray::fromStdString(R"({"content":)" + text + "}");
    SnapshotReader inside(envelope, std::string_view(envelope.constData() + 11, text.size()));
    while (!inside.readBons(1)) {
    }
    ASSERT_FALSE(inside.failed());
    EXPECT_TRUE(std::move(inside).take() == throughDocument(text));

    // Whole texts shorter than one 64-byte step, so the very first step already reaches beyond
    // their end.
    for (const char *bytes : {"{\"Bons\":[{}]}", "{}", "{\"Bons\":[]}"}) {
        QByteArray tight(bytes);
        tight.squeeze();
        EXPECT_FALSE(readText(tight).failed()) << bytes;
    }
}

// Hostile texts end in bounded time: taken or left to the document reader.
TEST(SnapshotReaderTest, HostileTextsEndInBoundedTime)
{
    struct Hostile {
        const char *name;
        std::string text;
        // True if the reader has to read the text itself, false if it has to leave it to the
        // document reader.
        bool taken;
    };
    // Builds one bon with the keys k0 to k99999, each with its own number as value. Comparing each
    // new key with all earlier ones would take about five billion steps.
    std::string keys = R"({"Bons": [{)";
    for (int i = 0; i < 100000; ++i) {
        keys += i ? ",\"k" : "\"k";
        keys += std::to_string(i);
        keys += "\": ";
        keys += std::to_string(i);
    }
    keys += "}]}";
    // The nested arrays are closed properly and fail on depth alone; a reader that recursed
    // without a limit could run out of stack here. The long number fails because 10,000 digits do
    // not fit into 64 bits.
    const std::vector<Hostile> cases = {
        {"a million nested arrays", R"({"Bons": [{"Id": )" + std::string(1000000, '[') + std::string(1000000, ']') + "}]}",
         false},
        {"10 MB of one string", bonWith("\"TableName\": \"" + std::string(10 * 1024 * 1024, 'x') + "\""), true},
        {"a number of 10,000 digits", bonWith("\"Number\": " + std::string(10000, '7')), false},
        {"100,000 keys in one object", keys, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        // Started only now, so the time spent on building megabytes of input does not count.
        clock.start();
        SnapshotReader reader = readText(QByteArray::fromStdString(c.text), 1);
        EXPECT_EQ(reader.failed(), !c.taken);
        if (c.taken) {
            EXPECT_EQ(std::move(reader).take().bons().size(), 1u);
        }
        // elapsed() counts milliseconds, so the limit is 20 seconds a case.
        EXPECT_LT(clock.elapsed(), 20000);
    }
}

} // namespace
} // namespace orvento
