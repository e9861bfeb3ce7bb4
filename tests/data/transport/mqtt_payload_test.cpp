/*
 * Checks the steps that turn MQTT payloads into usable data. decodeText inflates what carries a
 * gzip signature and insists on bounded, valid UTF-8; readChangeMessage sorts JSON into kinds. For
 * files, planCloudDownload maps a cloud route to the route that serves its chunks or refuses it,
 * and CloudChunkAssembler joins the chunks that come back. The assembler carries state from one
 * call to the next, so its chunks must be fed in order and each file needs its own instance.
 */
#include "data/transport/mqtt_payload.h"

#include "support/gzip.h"

#include <gtest/gtest.h>

using namespace orvento;
using namespace orvento::mqttpayload;
using orvento::test::gzip;

TEST(MqttPayloadTest, StrictUtf8)
{
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    // C0 AF and E0 80 AF both spell U+002F in too many bytes, ED A0 80 is U+D800 and F4 90 80 80
    // is U+110000: the bit patterns look regular, the values are forbidden. One literal is split
    // before "e" because \x9F would take it as another hex digit. The last row passes a length,
    // since its zero byte would otherwise end the string.
    const std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8D\x95", true},
        {"\xC3\x28", false},         // bad continuation
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // truncated at the end
        {"\xFF", false},
        {QByteArray("a\0b", 3), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
    }
}

TEST(MqttPayloadTest, GzipIsRecognisedBySignatureAndInflated)
{
    const QByteArray text = QByteArray("{\"Kind\":\"print_available\"}").repeated(50);
    EXPECT_EQ(decodeText(gzip(text)), text);
    // Two members one after the other.
    EXPECT_EQ(decodeText(gzip("ab") + gzip("cd")), "abcd");
    EXPECT_EQ(decodeText(text), text);
    // Half a signature is not gzip, and 0x1F alone is a valid UTF-8 control character, so it comes
    // back unchanged.
    EXPECT_EQ(decodeText(QByteArray("\x1F")), QByteArray("\x1F"));
    EXPECT_FALSE(hasGzipSignature(QByteArray("\x1F")));

    QByteArray truncated = gzip(text);
    // A gzip member ends in eight bytes of checksum and length, so cutting ten also takes two
    // bytes of compressed data.
    truncated.chop(10);
    EXPECT_THROW(decodeText(truncated), GzipFormatError);
    // The two signature bytes commit the payload to gzip; failed inflation does not fall back to
    // plain text.
    EXPECT_THROW(decodeText(QByteArray("\x1F\x8B garbage")), GzipFormatError);
    // More than the limit once inflated.
    EXPECT_THROW(gunzip(gzip(QByteArray(100000, 'a')), 1000), GzipFormatError);
    // Plain payloads have the same bound as inflated ones.
    EXPECT_EQ(decodeText(QByteArray(1000, 'a'), 1000), QByteArray(1000, 'a'));
    EXPECT_THROW(decodeText(QByteArray(1001, 'a'), 1000), FormatError);
    EXPECT_THROW(decodeText(QByteArray(1001, 'a'), 1000), FormatError);
    EXPECT_EQ(decodeText(gzip(QByteArray(1000, 'a')), 1000), QByteArray(1000, 'a'));
    // The gzip itself is sound, so this shows that UTF-8 is checked on the inflated bytes, with an
    // exception type of its own.
    EXPECT_THROW(decodeText(gzip("\xC3\x28")), Utf8FormatError);
}

TEST(MqttPayloadTest, ChangeMessages)
{
    using K = ChangeMessage::Kind;
    // Key and value must match exactly: a lower-case key or a trailing space makes the object a
    // batch. JSON that is not an object is ignored, and broken JSON throws.
    EXPECT_EQ(readChangeMessage("{\"Kind\":\"print_available\"}").kind, K::printAvailable);
    EXPECT_EQ(readChangeMessage("{\"kind\":\"print_available\"}").kind, K::batch);
    EXPECT_EQ(readChangeMessage("{\"Kind\":\"print_available \"}").kind, K::batch);
    EXPECT_EQ(readChangeMessage("[1]").kind, K::ignored);
    EXPECT_EQ(readChangeMessage("\"text\"").kind, K::ignored);
    EXPECT_THROW(readChangeMessage("{"), FormatError);
    const auto m = readChangeMessage("{\"StreamId\":\"s\",\"FromSequence\":3,\"ToSequence\":4,\"Changes\":[]}");
    ASSERT_EQ(m.kind, K::batch);
    EXPECT_EQ(m.batch->streamId(), "s");
    EXPECT_EQ(m.batch->fromSequence(), 3);
}

TEST(MqttPayloadTest, CloudDownloadRoutes)
{
    const QString doc = QString(32, 'a');
    const QString pic = "0123abcd-0000-4000-8000-00000000ABCD";
    struct Case {
        QString route;
        QString chunkRoute; // empty: refused
        std::int64_t limit;
        int status;
        QString message;
    };
    // This text answers a route that is malformed or brings its own scheme, host, query or
    // fragment; the next one answers a proper path to something that is not released.
    const QString bad = "Ungültiger Cloud-Downloadpfad.";
    const QString no = "Dieser Cloud-Download ist nicht zugelassen.";
    // With id 7, zrk/files/Gong.WAV becomes zrk/orvento/7/sounds/Gong.WAV/chunks: the number comes
    // from the argument, and the extension may be upper case. %20 stays encoded, while %3A, %2F
    // and %5C, an encoded colon, slash and backslash, are refused. 007 is refused although its
    // value is 7, so the segment must be written exactly like the id.
    const std::vector<Case> cases = {
        {"zrk/v1/orvento/7/documents/" + doc, "zrk/orvento/7/documents/" + doc + "/chunks", documentLimit, 0, ""},
        {"/zrk/v1/orvento/7/documents/" + doc, "zrk/orvento/7/documents/" + doc + "/chunks", documentLimit, 0, ""},
        {"zrk/v1/orvento/7/side-dish-images/" + pic, "zrk/orvento/7/side-dish-images/" + pic + "/chunks", smallFileLimit, 0, ""},
        {"zrk/files/Gong.WAV", "zrk/orvento/7/sounds/Gong.WAV/chunks", smallFileLimit, 0, ""},
        {"zrk/files/Neue%20Bestellung.wav", "zrk/orvento/7/sounds/Neue%20Bestellung.wav/chunks", smallFileLimit, 0, ""},
        {"zrk/files/a%3Ab.wav", "", 0, 400, no},
        {"zrk/files/a%2Fb.wav", "", 0, 400, no},
        {"zrk/files/a%5Cb.wav", "", 0, 400, no},
        {"zrk/files/sound.mp3", "", 0, 400, no},
        {"zrk/v1/orvento/7/documents/" + QString(31, 'a'), "", 0, 400, no},
        {"zrk/v1/orvento/7/documents/" + QString(32, 'g'), "", 0, 400, no},
        {"zrk/v1/orvento/8/documents/" + doc, "", 0, 400, no},
        {"zrk/v1/orvento/007/documents/" + doc, "", 0, 400, no},
        {"zrk/v1/orvento/7/side-dish-images/" + doc, "", 0, 400, no},
        {"zrk/v1/orvento/7/archive/" + doc, "", 0, 400, no},
        {"zrk/v1/orvento/7/documents/" + doc + "?x=1", "", 0, 400, bad},
        {"zrk/v1/orvento/7/documents/" + doc + "#top", "", 0, 400, bad},
        {"http://127.0.0.1/zrk/files/a.wav", "", 0, 400, bad},
        {"//host/zrk/files/a.wav", "", 0, 400, bad},
        {"zrk/files/a%zz.wav", "", 0, 400, bad},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route.toStdString());
        const auto plan = planCloudDownload(c.route, 7);
        if (c.chunkRoute.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<DownloadRefusal>(plan));
            EXPECT_EQ(std::get<DownloadRefusal>(plan).status, c.status);
            EXPECT_EQ(std::get<DownloadRefusal>(plan).message, c.message);
        } else {
            ASSERT_TRUE(std::holds_alternative<CloudDownloadTarget>(plan));
            EXPECT_EQ(std::get<CloudDownloadTarget>(plan).chunkRoute, c.chunkRoute);
            EXPECT_EQ(std::get<CloudDownloadTarget>(plan).sizeLimit, c.limit);
        }
    }
}

TEST(MqttPayloadTest, CloudDownloadIdsMustBeTheWholeSegment)
{
    // Each id is the allowed one with one change; only the first two rows
    // of each kind are allowed.
    const QString doc = QString(32, 'a');
    const QString pic = "0123abcd-0000-4000-8000-00000000abcd";
    const QString docs = "zrk/v1/orvento/7/documents/";
    const QString pics = "zrk/v1/orvento/7/side-dish-images/";
    struct Case {
        QString route;
        bool allowed;
    };
    // The encoded line feed matters because $ in many regular expressions also matches before a
    // final newline, so such a pattern would accept id + %0A. Lengths 31 and 33 surround the 32
    // hex digits, 35 and 37 the 36 characters of a GUID.
    const std::vector<Case> cases = {
        {docs + doc, true},
        {docs + doc.toUpper(), true},
        {docs + doc + "%0A", false},
        {docs + doc + "%0D", false},
        {docs + doc + "%00", false},
        {docs + doc + "%20", false},
        {docs + "%0A" + doc, false},
        {docs + QString(31, 'a'), false},
        {docs + QString(33, 'a'), false},
        {pics + pic, true},
        {pics + pic.toUpper(), true},
        {pics + pic + "%0A", false},
        {pics + pic + "%0D", false},
        {pics + pic + "%00", false},
        {pics + pic + "%20", false},
        {pics + pic.left(35), false},
        {pics + pic + "a", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route.toStdString());
        const auto plan = planCloudDownload(c.route, 7);
        EXPECT_EQ(std::holds_alternative<CloudDownloadTarget>(plan), c.allowed);
        if (const auto *target = std::get_if<CloudDownloadTarget>(&plan)) {
            EXPECT_FALSE(target->chunkRoute.contains(QChar('\n')));
            EXPECT_TRUE(target->chunkRoute.endsWith("/chunks"));
        }
    }
}

namespace {

// total and offset count decoded bytes, not Base64 characters.
JsonReader chunk(std::int64_t total, const QByteArray &data, const char *version, std::int64_t offset)
{
    return JsonReader(Json{{"TotalLength", total},
                           {"Data", data.toBase64().toStdString()},
                           {"Version", version},
                           {"Offset", offset}});
}

} // namespace

TEST(MqttPayloadTest, ChunkAssemblerChecksEveryChunk)
{
    using O = CloudChunkAssembler::Outcome;
    {
        CloudChunkAssembler a(smallFileLimit);
        const QByteArray first(65536, 'a');
        EXPECT_EQ(a.accept(chunk(65540, first, "v1", 0)), O::more);
        // 65536 + 4 reaches the announced 65540, which turns more into done.
        EXPECT_EQ(a.accept(chunk(65540, "bcde", "v1", 65536)), O::done);
        EXPECT_EQ(a.takeBytes(), first + "bcde");
    }
    const QString changed = "Cloud-Datei ungültig oder während des Downloads geändert.";
    struct Case {
        const char *name;
        JsonReader second;
        O outcome;
        int status;
    };
    // Each row follows "abc" with total 10, so the one fitting offset is 3, and "defghijklm" would
    // make 3 + 10 = 13 bytes. A chunk of 65536 bytes takes 21846 groups of four, 87384 characters;
    // 87388 is one group more. That row would overrun the total as well, which gives 400, so its
    // 409 shows that the text's length is checked earlier.
    const std::vector<Case> cases = {
        {"version changes", chunk(10, "def", "v2", 3), O::refused, 409},
        {"total changes", chunk(11, "def", "v1", 3), O::refused, 409},
        {"offset is not what arrived", chunk(10, "def", "v1", 2), O::refused, 409},
        {"no version", chunk(10, "def", "", 3), O::refused, 409},
        {"would overrun the total", chunk(10, "defghijklm", "v1", 3), O::refused, 400},
        {"empty chunk", chunk(10, "", "v1", 3), O::refused, 400},
        {"not Base64", JsonReader(Json{{"TotalLength", 10}, {"Data", "!!!!"}, {"Version", "v1"}, {"Offset", 3}}),
         O::badBase64, 0},
        {"Base64 longer than a chunk", JsonReader(Json{{"TotalLength", 10}, {"Data", std::string(87388, 'A')},
                                                       {"Version", "v1"}, {"Offset", 3}}),
         O::refused, 409},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new assembler, because version, total and arrived bytes carry over
        // between chunks.
        CloudChunkAssembler a(smallFileLimit);
        ASSERT_EQ(a.accept(chunk(10, "abc", "v1", 0)), O::more);
        EXPECT_EQ(a.accept(c.second), c.outcome);
        if (c.outcome == O::refused) {
            EXPECT_EQ(a.refusal().status, c.status);
            EXPECT_EQ(a.refusal().message, c.status == 409 ? changed : QString("Ungültiger Dateiblock."));
        }
    }
    // The total is checked against the kind's limit, and a missing reply
    // content reads as nothing valid.
    CloudChunkAssembler small(8);
    // The single byte would fit, but the announced 9 exceeds 8, so the first chunk is refused
    // already.
    EXPECT_EQ(small.accept(chunk(9, "a", "v", 0)), O::refused);
    EXPECT_EQ(small.refusal().status, 409);
    CloudChunkAssembler empty(8);
    EXPECT_EQ(empty.accept(JsonReader()), O::refused);
    // The second argument is a further bound with its own outcome: the total of 10 and the five
    // bytes both exceed 4, though smallFileLimit allows them, and the result is overLimit instead
    // of refused.
    CloudChunkAssembler capped(smallFileLimit, 4);
    EXPECT_EQ(capped.accept(chunk(10, "abcde", "v", 0)), O::overLimit);
}
