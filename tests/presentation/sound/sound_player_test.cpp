/*
 * Runs a MediaSoundPlayer against a fake HTTP server and an output that records plays instead of
 * making a sound. A Presentation built from JSON fields goes into the player, and the result is
 * read from three places: the recorded plays, the requests the server counted, and the debug and
 * warning lines of the client log. That log is shared by the whole process, so it is cleared
 * around each test and between the cases of a table. Beyond the choice of sound, the tests cover
 * the cache of server files, its limits, failed sounds, and a player that ends while a fetch is
 * still running.
 */
#include "presentation/sound/sound_player.h"

#include "data/api/orvento_api.h"
#include "data/models/presentation.h"

#include "presentation/sound/recording_audio_output.h"

#include "data/transport/http_fixture.h"
#include "support/log_lines.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::RecordingAudioOutput;
using test::wavBytes;

const QString assetFolder = QStringLiteral("/opt/orvento/app_assets");

// The path the output should receive; code "07" gives
// /opt/orvento/app_assets/assets/sounds/07.wav. The recording output only keeps the path, so no
// such file has to exist.
QString packaged(const char *code)
{
    return assetFolder + QStringLiteral("/assets/sounds/") + QString::fromLatin1(code) + QStringLiteral(".wav");
}

// The presentation of one signal: its code and file under the given keys.
Presentation presentation(std::optional<const char *> code, std::optional<const char *> file, bool enabled = true,
                          const char *codeKey = "NewBonSound", const char *fileKey = "NewBonSoundFile")
{
    // A missing code or file leaves its key out of the JSON altogether, which is a different input
    // from an empty string; the tables below use both.
    Json fields{{"AcousticSignalEnabled", enabled}};
    if (code) {
        fields[codeKey] = *code;
    }
    if (file) {
        fields[fileKey] = *file;
    }
    return Presentation::fromJson(JsonReader(fields));
}

QString fileRoute(const QString &name) { return QStringLiteral("zrk/files/") + name; }

// A player on an HTTP transport against the fake server, with an output that
// records what would be heard.
class MediaSoundPlayerTest : public test::HttpFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HttpFixture::SetUp());
        ClientLog::instance().clear();
        api = std::make_unique<OrventoApi>(*transport, 7);
        // The record is fetched before the output moves into the player. Both share it, so it can
        // still be read after the player has released or destroyed the output.
        auto output = std::make_unique<RecordingAudioOutput>();
        record = output->record();
        player = std::make_unique<MediaSoundPlayer>(*api, std::move(output), assetFolder);
    }
    void TearDown() override
    {
        // The player was built on the API and the API on the fixture's transport, so they go in
        // reverse order, and both before the base fixture is torn down.
        player.reset();
        api.reset();
        HttpFixture::TearDown();
        ClientLog::instance().clear();
    }

    void serve(const QString &name, QByteArray bytes)
    {
        server.reply(QStringLiteral("GET"), fileRoute(name), FakeZrkReply::bytes(std::move(bytes)));
    }

    // Runs one signal to its end and insists that no error comes out of it: a sound that cannot be
    // played shows up in the log, not at the caller. The assertions leave only this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void playNewBon(const Presentation &p)
    {
        auto outcome = test::runTask(player->playNewBon(p));
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    }

    // Counts from the last clearRequests(), or from the start of the test if there was none.
    int fetchesOf(const QString &name) const { return server.countOf(QStringLiteral("GET"), fileRoute(name)); }

    std::unique_ptr<OrventoApi> api;
    std::shared_ptr<const RecordingAudioOutput::Record> record;
    std::unique_ptr<MediaSoundPlayer> player;
};

TEST_F(MediaSoundPlayerTest, CodesChooseAPackagedSoundTheServerFileOrNothing)
{
    // Two cases below play this file, yet the test ends with a single request, because the second
    // one is served from the player's cache.
    serve(QStringLiteral("gong.wav"), wavBytes("gong"));
    struct Case {
        std::optional<const char *> code;
        std::optional<const char *> file;
        std::optional<const char *> sound; // packaged sound, "server" for the server's gong, none for silence
        std::optional<const char *> debug; // the debug entry
    };
    // Codes are trimmed and 1 to 11 are padded to two digits, so " 7 " and "07" both give 07.wav.
    // "011" is unknown although its number would be in range. An unknown code is logged as it was
    // written, blanks included, while a blank or missing code is silent without a log line, even
    // with a file named. "wv" in either case takes the server file, and without a usable file name
    // it stays silent too.
    const Case cases[] = {
        {"1", {}, "01", {}},
        {" 7 ", {}, "07", {}},
        {"07", {}, "07", {}},
        {"09", {}, "09", {}},
        {"10", {}, "10", {}},
        {"11", {}, "11", {}},
        {"0", {}, {}, "Sound: unbekannter Code 0"},
        {"00", {}, {}, "Sound: unbekannter Code 00"},
        {"12", {}, {}, "Sound: unbekannter Code 12"},
        {"011", {}, {}, "Sound: unbekannter Code 011"},
        {"-1", {}, {}, "Sound: unbekannter Code -1"},
        {" x ", {}, {}, "Sound: unbekannter Code  x "},
        {"1a", {}, {}, "Sound: unbekannter Code 1a"},
        {"", "gong.wav", {}, {}},
        {"   ", "gong.wav", {}, {}},
        {{}, "gong.wav", {}, {}},
        {"WV", "  gong.wav  ", "server", {}},
        {" wv ", "gong.wav", "server", {}},
        {"wv", "", {}, {}},
        {"wv", "   ", {}, {}},
        {"wv", {}, {}, {}},
    };
    for (const Case &c : cases) {
        const std::string name = std::string("code ") + (c.code ? *c.code : "(none)") + ", file " +
                                 (c.file ? *c.file : "(none)");
        ClientLog::instance().clear();
        // The record grows over all cases, so each one is measured against the count just before
        // it.
        const std::size_t before = record->plays.size();
        ASSERT_NO_FATAL_FAILURE(playNewBon(presentation(c.code, c.file))) << name;
        if (!c.sound) {
            EXPECT_EQ(record->plays.size(), before) << name;
        } else {
            ASSERT_EQ(record->plays.size(), before + 1) << name;
            const auto &play = record->plays.back();
            // A server sound reaches the output as bytes with an empty path, a packaged one as a
            // path, so the two cannot be confused.
            if (std::string(*c.sound) == "server") {
                EXPECT_TRUE(play.file.isEmpty()) << name;
                EXPECT_EQ(play.bytes, wavBytes("gong")) << name;
            } else {
                EXPECT_EQ(play.file, packaged(*c.sound)) << name;
            }
        }
        const auto debug = test::logLines(LogLevel::debug);
        if (c.debug) {
            ASSERT_EQ(debug.size(), 1u) << name;
            EXPECT_EQ(debug[0], QString::fromLatin1(*c.debug)) << name;
        } else {
            EXPECT_TRUE(debug.empty()) << name;
        }
        EXPECT_TRUE(test::logLines(LogLevel::warn).empty()) << name;
    }
    // The blank and empty file names asked the server for nothing.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(MediaSoundPlayerTest, EachSignalReadsItsOwnFieldsAndOnlyWhenSignalsAreOn)
{
    serve(QStringLiteral("storno.wav"), wavBytes("storno"));
    // The two signals differ in code and file, so reading the wrong pair would show. The new bon's
    // "3" needs a packaged sound, so its file neu.wav, which the server was never given, must not
    // matter.
    Json fields{{"AcousticSignalEnabled", true},
                {"NewBonSound", "3"},
                {"NewBonSoundFile", "neu.wav"},
                {"CancellationSound", "wv"},
                {"CancellationSoundFile", "storno.wav"}};
    const Presentation both = Presentation::fromJson(JsonReader(fields));
    ASSERT_NO_FATAL_FAILURE(playNewBon(both));
    ASSERT_FALSE(test::runTask(player->playCancellation(both))->error);
    ASSERT_EQ(record->plays.size(), 2u);
    EXPECT_EQ(record->plays[0].file, packaged("03"));
    EXPECT_EQ(record->plays[1].bytes, wavBytes("storno"));

    // The presentation above was built from the earlier values; only the one built next sees the
    // flag switched off.
    fields["AcousticSignalEnabled"] = false;
    const Presentation off = Presentation::fromJson(JsonReader(fields));
    ASSERT_NO_FATAL_FAILURE(playNewBon(off));
    ASSERT_FALSE(test::runTask(player->playCancellation(off))->error);
    // A presentation that does not name the flag keeps signals off as well.
    ASSERT_NO_FATAL_FAILURE(playNewBon(Presentation::fromJson(JsonReader(Json{{"NewBonSound", "3"}}))));
    // Still the two plays from before: the three signals sent since then added none.
    EXPECT_EQ(record->plays.size(), 2u);
    EXPECT_EQ(fetchesOf(QStringLiteral("storno.wav")), 1);
}

TEST_F(MediaSoundPlayerTest, AServerFileIsFetchedOnceUnderItsTrimmedName)
{
    serve(QStringLiteral("gong.wav"), wavBytes("gong"));
    // All three spellings trim to gong.wav. If the raw name were the cache key, there would be
    // three entries and more than one fetch.
    for (const char *file : {"gong.wav", " gong.wav", "gong.wav  "}) {
        ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", file)));
    }
    EXPECT_EQ(fetchesOf(QStringLiteral("gong.wav")), 1);
    ASSERT_EQ(record->plays.size(), 3u);
    for (const auto &play : record->plays) {
        EXPECT_EQ(play.bytes, wavBytes("gong"));
    }
    EXPECT_EQ(player->cachedFiles(), std::vector<QString>{QStringLiteral("gong.wav")});
}

TEST_F(MediaSoundPlayerTest, ServerFilesAreLimitedTo8MiB)
{
    QByteArray exact = wavBytes("big");
    // The header and tag take 12 + 3 = 15 bytes, so 8388593 bytes of filler bring the file to
    // exactly 8388608, the largest size still accepted.
    exact.append(QByteArray(MediaSoundPlayer::maxFileBytes - exact.size(), 'x'));
    serve(QStringLiteral("exact.wav"), exact);
    // One byte above the limit, which is enough to be refused.
    serve(QStringLiteral("over.wav"), exact + "y");

    ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", "exact.wav")));
    ASSERT_EQ(record->plays.size(), 1u);
    EXPECT_EQ(record->plays[0].bytes.size(), MediaSoundPlayer::maxFileBytes);

    ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", "over.wav")));
    EXPECT_EQ(record->plays.size(), 1u);
    // The refusal is one warning and no error at the caller, and the file accepted earlier stays
    // in the cache.
    EXPECT_EQ(test::logLines(LogLevel::warn),
              std::vector<QString>{QStringLiteral("Sound: ApiException(0): Datei over.wav ist groesser als 8388608 Bytes.")});
    EXPECT_EQ(player->cachedFiles(), std::vector<QString>{QStringLiteral("exact.wav")});
}

TEST_F(MediaSoundPlayerTest, AtMostEightFilesAreKeptTheLeastRecentlyUsedGoesFirst)
{
    auto name = [](int i) { return QStringLiteral("s%1.wav").arg(i); };
    for (int i = 1; i <= 9; ++i) {
        // Each file carries its own name as its tag, so a play can be traced back to the file it
        // came from.
        serve(name(i), wavBytes(name(i).toLatin1()));
    }
    for (int i = 1; i <= 8; ++i) {
        // constData() points into a temporary that lives until the end of the whole expression,
        // long enough for presentation() to put the text into its JSON.
        ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", name(i).toLatin1().constData())));
    }
    // s1 is used again, so s2 is now the least recently used.
    ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", "s1.wav")));
    // The ninth file exceeds the limit of eight. Without the replay of s1 above, s1 would be the
    // one to go; now it is s2.
    ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", "s9.wav")));
    const auto cachedNow = player->cachedFiles();
    EXPECT_EQ(cachedNow.size(), MediaSoundPlayer::maxCachedFiles);
    // cachedFiles() lists the most recently used file first.
    EXPECT_EQ(cachedNow.front(), name(9));
    EXPECT_EQ(std::count(cachedNow.begin(), cachedNow.end(), name(2)), 0);

    // Forgets the nine fetches made so far, so that every request counted from here on means a
    // cache miss.
    server.clearRequests();
    for (int i : {1, 3, 9}) {
        ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", name(i).toLatin1().constData())));
    }
    EXPECT_TRUE(server.requests().empty());
    ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", "s2.wav")));
    // s2 was fetched once before the clearing as well; this one is the second fetch, needed
    // because it had been dropped.
    EXPECT_EQ(fetchesOf(name(2)), 1);
    EXPECT_EQ(record->plays.back().bytes, wavBytes("s2.wav"));
    EXPECT_EQ(player->cachedFiles().size(), MediaSoundPlayer::maxCachedFiles);
}

TEST_F(MediaSoundPlayerTest, FailuresAreLoggedOnceAndNothingIsCached)
{
    // This reply arrives successfully but does not start with RIFF, so it fails only in the
    // output. It must not be cached just because the download worked.
    serve(QStringLiteral("text.wav"), QByteArray("kein Klang"));
    server.reply(QStringLiteral("GET"), fileRoute(QStringLiteral("weg.wav")),
                 FakeZrkReply::json(404, Json{{"Message", "Datei nicht gefunden"}}));
    struct Case {
        const char *file;
        const char *warning;
        int fetches; // requests per play
    };
    // The last two names are refused before any request is sent, hence 0 fetches; the others cost
    // one request per play.
    const Case cases[] = {
        {"text.wav", "Sound: Keine abspielbaren Sounddaten.", 1},
        {"weg.wav", "Sound: ApiException(404): Download fehlgeschlagen: zrk/files/weg.wav", 1},
        {"..", "Sound: ApiException(0): Ungültiger Dateiname: ..", 0},
        {"C:\\Sounds\\.", "Sound: ApiException(0): Ungültiger Dateiname: C:\\Sounds\\.", 0},
    };
    for (const Case &c : cases) {
        ClientLog::instance().clear();
        server.clearRequests();
        // Two identical signals show both that each failure logs exactly one warning and that the
        // failure is not remembered: text.wav is fetched twice, ".." not at all.
        for (int round = 0; round < 2; ++round) {
            ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("wv", c.file))) << c.file;
        }
        const auto warnings = test::logLines(LogLevel::warn);
        ASSERT_EQ(warnings.size(), 2u) << c.file;
        EXPECT_EQ(warnings[0], QString::fromUtf8(c.warning)) << c.file;
        EXPECT_EQ(warnings[1], warnings[0]) << c.file;
        // Nothing was kept, so the second signal asked again.
        EXPECT_EQ(static_cast<int>(server.requests().size()), 2 * c.fetches) << c.file;
    }
    EXPECT_TRUE(record->plays.empty());
    EXPECT_TRUE(player->cachedFiles().empty());
}

TEST_F(MediaSoundPlayerTest, DisposeReleasesTheOutputAndLaterSignalsStaySilent)
{
    // The player counts as unlocked from the start, without a call to unlock().
    EXPECT_TRUE(player->isUnlocked());
    EXPECT_TRUE(player->unlock());
    ASSERT_FALSE(test::runTask(player->dispose())->error);
    EXPECT_EQ(record->releases, 1);
    // The released output throws on every play, which would end as a warning like other failures.
    // The empty warning list at the end therefore shows that the player stops before it reaches
    // the output.
    ASSERT_NO_FATAL_FAILURE(playNewBon(presentation("5", {})));
    ASSERT_FALSE(test::runTask(player->dispose())->error);
    // The second dispose() succeeds but must not release the output again.
    EXPECT_EQ(record->releases, 1);
    EXPECT_TRUE(record->plays.empty());
    EXPECT_TRUE(test::logLines(LogLevel::warn).empty());
}

TEST_F(MediaSoundPlayerTest, ASignalWhoseFetchOutlivesThePlayerEndsQuietly)
{
    FakeZrkReply slow = FakeZrkReply::bytes(wavBytes("spaet"));
    // Holds the reply back long enough for the player to be disposed or destroyed in between.
    slow.delayMs = 200;
    server.reply(QStringLiteral("GET"), fileRoute(QStringLiteral("spaet.wav")), slow);

    auto disposedWhileFetching = test::startTask(player->playNewBon(presentation("wv", "spaet.wav")));
    // Disposing is only meaningful once the request has reached the server; otherwise the signal
    // might end before it fetched anything.
    ASSERT_TRUE(test::waitUntil([&]() { return fetchesOf(QStringLiteral("spaet.wav")) == 1; }));
    ASSERT_FALSE(test::runTask(player->dispose())->error);
    ASSERT_TRUE(test::waitUntil([&]() { return disposedWhileFetching->done; }));
    EXPECT_FALSE(disposedWhileFetching->error);

    // A player dropped while its fetch runs is not touched when it ends.
    auto output = std::make_unique<RecordingAudioOutput>();
    auto second = output->record();
    // The assignment also destroys the first, already disposed player.
    player = std::make_unique<MediaSoundPlayer>(*api, std::move(output), assetFolder);
    auto droppedWhileFetching = test::startTask(player->playNewBon(presentation("wv", "spaet.wav")));
    // The count runs on from the first player's fetch, so the second player's request is number
    // two.
    ASSERT_TRUE(test::waitUntil([&]() { return fetchesOf(QStringLiteral("spaet.wav")) == 2; }));
    player.reset();
    ASSERT_TRUE(test::waitUntil([&]() { return droppedWhileFetching->done; }));
    EXPECT_FALSE(droppedWhileFetching->error);

    EXPECT_TRUE(record->plays.empty());
    EXPECT_TRUE(second->plays.empty());
    // dispose() was never called on this player, so the single release comes from its destruction.
    // The shared record outlives it and can still be read.
    EXPECT_EQ(second->releases, 1);
    EXPECT_TRUE(test::logLines(LogLevel::warn).empty());
}

} // namespace
} // namespace orvento
