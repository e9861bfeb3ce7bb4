/*
 * Plays sounds through the real audio stack and checks that they can be heard. A private
 * PulseAudio server offers a null sink; while a sound plays, parecord writes the sink's monitor to
 * a raw file, and the loudest sample in it tells sound from silence. The server is started by the
 * first test that needs it, shared by the later ones and stopped after the suite, and those tests
 * are skipped when it cannot run. The packaged sound files are checked separately by parsing them,
 * which needs no audio server.
 */
#include "presentation/sound/media_audio_output.h"

#include "core/diagnostics/client_log.h"
#include "data/api/orvento_api.h"
#include "data/models/presentation.h"
#include "data/transport/http_transport.h"
#include "presentation/sound/sound_player.h"
#include "presentation/view/assets.h"

#include "support/fake_zrk_server.h"
#include "support/log_lines.h"

#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <cmath>
#include <set>

namespace orvento {
namespace {

// ORVENTO_TEST_BINARY_DIR must be set by whoever starts the tests; without it the path begins at
// /bin and no sound is found.
QString soundFolder()
{
    return qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets/assets/sounds");
}

// valid stays false until the whole file has passed, and seconds and peak are filled only then.
// The other fields may already hold values from the header of a rejected file.
struct WaveInfo {
    bool valid = false;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    double seconds = 0;
    int peak = 0;
};

// Reads a plain PCM WAVE file with its "fmt " and "data" chunks.
WaveInfo readWave(const QByteArray &bytes)
{
    WaveInfo info;
    // 44 bytes is the smallest complete header: 12 for RIFF and WAVE, 24 for the format chunk and
    // 8 for the head of the data chunk.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return info;
    }
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    int at = 12;
    int dataAt = -1;
    quint32 dataSize = 0;
    // Walks the chunks in whatever order they come and passes over unknown ones. Each turn needs
    // the 8 bytes of a chunk's id and size.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        // Format tag 1 is PCM. A format chunk with another tag is passed over, which leaves bits
        // at 0 and so makes the file invalid.
        if (id == "fmt " && size >= 16 && u16(at + 8) == 1) {
            info.channels = u16(at + 10);
            info.rate = static_cast<int>(u32(at + 12));
            info.bits = u16(at + 22);
        } else if (id == "data") {
            dataAt = at + 8;
            dataSize = size;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + static_cast<int>(size) + static_cast<int>(size % 2);
    }
    // The sum is made in 64 bits, so a huge size in the header cannot wrap around and pass as
    // fitting the file.
    if (dataAt < 0 || info.bits != 16 || info.channels < 1 || info.rate < 1 ||
        dataAt + static_cast<qint64>(dataSize) > bytes.size()) {
        return info;
    }
    info.valid = true;
    // Two bytes per sample and channel: 32000 bytes of mono at 16000 Hz last one second.
    info.seconds = static_cast<double>(dataSize) / (2.0 * info.channels * info.rate);
    for (quint32 i = 0; i + 1 < dataSize; i += 2) {
        info.peak = std::max(info.peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(bytes.constData() + dataAt + i))));
    }
    return info;
}

// The loudest sample of raw signed 16-bit audio.
int peakOf(const QByteArray &raw)
{
    // An empty recording gives 0, so it fails the loudness checks just as silence does.
    int peak = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(raw.constData() + i))));
    }
    return peak;
}

// A tone of the given length as a mono 16-bit WAVE held in memory.
QByteArray toneWave(double frequency, double seconds)
{
    // At this rate 0.4 seconds are 6400 samples or 12800 bytes. The amplitude of 12000 lies well
    // above the 2000 that the tests ask of a recording.
    const int rate = 16000;
    const int count = static_cast<int>(seconds * rate);
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        const auto sample = static_cast<qint16>(std::lround(12000 * std::sin(2 * M_PI * frequency * i / rate)));
        char le[2];
        qToLittleEndian(sample, le);
        data.append(le, 2);
    }
    QByteArray out("RIFF");
    char word[4];
    // Both helpers share the word buffer and append just the bytes they wrote, in little-endian
    // order as WAVE requires.
    const auto put32 = [&](quint32 v) { qToLittleEndian(v, word); out.append(word, 4); };
    const auto put16 = [&](quint16 v) { qToLittleEndian(v, word); out.append(word, 2); };
    // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for
    // the data head and the samples. A 0.4 second tone gives 12836.
    put32(36 + data.size());
    out.append("WAVEfmt ");
    put32(16);
    // The two ones are the PCM format tag and the single channel. After the rate come the bytes
    // per second, the bytes per sample frame and the bits per sample.
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.append("data");
    put32(data.size());
    return out + data;
}

TEST(MediaSoundPlayerAssetsTest, ElevenShortAudibleAndDistinctSoundsArePackaged)
{
    std::set<QByteArray> seen;
    for (int code = 1; code <= 11; ++code) {
        // The code is padded to two digits, so the names run from 01.wav to 11.wav.
        const QString path = soundFolder() + QStringLiteral("/%1.wav").arg(code, 2, 10, QLatin1Char('0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        const WaveInfo info = readWave(bytes);
        EXPECT_TRUE(info.valid) << path.toStdString();
        EXPECT_GT(info.seconds, 0.1) << path.toStdString();
        EXPECT_LT(info.seconds, 1.5) << path.toStdString();
        EXPECT_GT(info.peak, 8000) << path.toStdString();
        // Whole files are collected in a set, so two codes with identical content make it smaller
        // than eleven.
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 11u);
    // The generator's source stays out of the program's assets.
    EXPECT_FALSE(QFileInfo::exists(soundFolder() + QStringLiteral("/make_sounds.cpp")));
}

// A PulseAudio server of the tests' own, in a runtime folder of its own,
// whose only sink is a null sink; a recording of the sink's monitor shows
// what was played. The audio stack keeps its connection for the life of the
// process, so one server serves every test of the program and is stopped by
// its process id after the last one.
// A child that ends with the test program, also when the program dies before
// it could stop it.
void endWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

// start() must have returned an empty text before a recording is begun, since it sets the socket
// path and the program that the recorder uses. One recording runs at a time, and the destructor
// ends both child processes.
class PrivateAudioServer {
public:
    // Empty when the server runs, else why it does not.
    QString start()
    {
        // Missing programs give a reason and not a failure, so the tests are skipped on machines
        // without them.
        pulseaudio_ = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        parecord_ = QStandardPaths::findExecutable(QStringLiteral("parecord"));
        if (pulseaudio_.isEmpty() || parecord_.isEmpty()) {
            return QStringLiteral("pulseaudio and parecord (Debian: pulseaudio, pulseaudio-utils) are not installed, "
                                  "so the real audio output is not tested");
        }
        if (!runtime_.isValid()) {
            return QStringLiteral("no runtime folder for the audio server");
        }
        socket_ = runtime_.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With its home and configuration folders moved, the server neither reads the user's
        // PulseAudio settings nor writes among them.
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            env.insert(QString::fromLatin1(name), runtime_.path());
        }
        env.remove(QStringLiteral("PULSE_SERVER"));
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setChildProcessModifier(endWithParent);
        // -n skips the default startup script, so the two modules given here are what gets loaded.
        // Staying in the foreground keeps the server a direct child, so its process id can be
        // signalled, and the idle time of -1 keeps it alive between tests without clients.
        server_.start(pulseaudio_, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                                    QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=orvento_null"),
                                    QStringLiteral("-L"),
                                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket_});
        // The socket's appearance is the sign that the server can be reached. The wait also ends
        // when the process dies early, so the socket is checked once more to tell the two apart.
        if (!server_.waitForStarted(5000) ||
            !test::waitUntil([&]() { return QFileInfo::exists(socket_) || server_.state() == QProcess::NotRunning; },
                             10000) ||
            !QFileInfo::exists(socket_)) {
            return QStringLiteral("the private PulseAudio server did not start: ") +
                   QString::fromLocal8Bit(server_.readAll());
        }
        // These apply to the test program itself and must be set before its first audio output,
        // because the audio stack reads them when it is first used.
        qputenv("PULSE_SERVER", ("unix:" + socket_).toLocal8Bit());
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
        return {};
    }

    ~PrivateAudioServer()
    {
        // The recorder is a client of the server, so it is stopped first. The server gets five
        // seconds to end by itself before it is killed.
        stopRecording();
        if (server_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
            if (!server_.waitForFinished(5000)) {
                ::kill(static_cast<pid_t>(server_.processId()), SIGKILL);
                server_.waitForFinished(5000);
            }
        }
        qunsetenv("PULSE_SERVER");
    }

    void startRecording()
    {
        // Each recording gets a new file, monitor-1.raw, monitor-2.raw and so on, so an earlier
        // one cannot be mistaken for the current one.
        recordingFile_ = runtime_.filePath(QStringLiteral("monitor-%1.raw").arg(++recordings_));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket_);
        env.insert(QStringLiteral("HOME"), runtime_.path());
        recorder_.setProcessEnvironment(env);
        recorder_.setChildProcessModifier(endWithParent);
        // A short recording latency keeps the null sink's latency short as
        // well (it follows its streams, up to two seconds).
        recorder_.start(parecord_, {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=orvento_null.monitor"),
                                    QStringLiteral("--raw"),
                                    QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                    QStringLiteral("--rate=16000"), recordingFile_});
        EXPECT_TRUE(recorder_.waitForStarted(5000));
        // The recording stream needs a moment before the sound starts.
        test::spin(300);
    }

    // The recorded audio.
    QByteArray stopRecording()
    {
        // Makes the call harmless when nothing is being recorded, which TearDown and the
        // destructor rely on.
        if (recorder_.state() == QProcess::NotRunning) {
            return {};
        }
        ::kill(static_cast<pid_t>(recorder_.processId()), SIGINT);
        if (!recorder_.waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(recorder_.processId()), SIGKILL);
            recorder_.waitForFinished(5000);
        }
        // Read after the recorder has ended, so that it is no longer writing to the file.
        QFile file(recordingFile_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Declared before the processes and therefore destroyed after them, so the folder outlives the
    // programs that use it.
    QTemporaryDir runtime_;
    QString pulseaudio_;
    QString parecord_;
    QString socket_;
    QProcess server_;
    QProcess recorder_;
    QString recordingFile_;
    int recordings_ = 0;
};

class MediaAudioOutputTest : public ::testing::Test {
protected:
    // Forgetting the reason as well lets a repeated run of the suite start a new server.
    static void TearDownTestSuite()
    {
        audio.reset();
        whyNoAudio.reset();
    }

    void SetUp() override
    {
        // The start is tried once per suite. A failure is remembered too, so the later tests skip
        // at once instead of waiting for it again.
        if (!whyNoAudio) {
            audio = std::make_unique<PrivateAudioServer>();
            whyNoAudio = audio->start();
        }
        if (!whyNoAudio->isEmpty()) {
            GTEST_SKIP() << whyNoAudio->toStdString();
        }
    }

    void TearDown() override
    {
        // This also runs after a skipped test, when the object may exist without a running server;
        // stopRecording() then does nothing.
        if (audio) {
            audio->stopRecording();
        }
        output.reset();
        test::drainPosted();
    }

    void startRecording() { audio->startRecording(); }
    QByteArray stopRecording() { return audio->stopRecording(); }

    // Plays one sound while the monitor records; gives the recording.
    QByteArray playRecorded(Task<void> play)
    {
        startRecording();
        auto outcome = test::runTask(std::move(play), 10000);
        EXPECT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error) << outcome->errorMessage().toStdString();

        // The task may be done while the sound is still playing, so the end is awaited separately.
        // The short wait after it lets the last of the sound reach the recorder.
        EXPECT_TRUE(test::waitUntil([&]() { return output->reachedEnd(); }, 10000)) << "the sound did not play to its end";
        test::spin(300);
        return stopRecording();
    }

    static inline std::unique_ptr<PrivateAudioServer> audio;
    // No value means that no start was tried yet, an empty text that the server runs, and any
    // other text why the tests are skipped.
    static inline std::optional<QString> whyNoAudio;
    std::unique_ptr<MediaAudioOutput> output;
};

TEST_F(MediaAudioOutputTest, PackagedAndInMemorySoundsPlayToTheirEndAndAreHeard)
{
    output = std::make_unique<MediaAudioOutput>();
    const QByteArray packaged = playRecorded(output->playFile(soundFolder() + QStringLiteral("/04.wav")));
    // 8000 bytes are 4000 samples, a quarter of a second at the recorder's 16000 Hz mono.
    EXPECT_GT(packaged.size(), 8000);
    EXPECT_GT(peakOf(packaged), 2000);

    // Uses the same output again, so a second sound after a finished one is covered as well.
    const QByteArray memory = playRecorded(output->playBytes(toneWave(700, 0.4)));
    EXPECT_GT(memory.size(), 8000);
    EXPECT_GT(peakOf(memory), 2000);
}

TEST_F(MediaAudioOutputTest, WhatCannotBePlayedFailsAndTheOutputStaysUsable)
{
    output = std::make_unique<MediaAudioOutput>();
    // Unreadable and empty data must both end the task with an error; a task that never finished
    // would stop the test at the check for done.
    for (const QByteArray &bytes : {QByteArray("kein Klang"), QByteArray()}) {
        auto outcome = test::runTask(output->playBytes(bytes), 10000);
        ASSERT_TRUE(outcome->done);
        EXPECT_TRUE(outcome->error) << "bytes: " << bytes.toStdString();
    }
    auto missing = test::runTask(output->playFile(soundFolder() + QStringLiteral("/99.wav")));
    ASSERT_TRUE(missing->failed());
    EXPECT_TRUE(missing->errorMessage().startsWith(QStringLiteral("Sounddatei fehlt: ")));

    // Played on the output that has just failed three times, to show that a failure does not block
    // it.
    const QByteArray heard = playRecorded(output->playFile(soundFolder() + QStringLiteral("/08.wav")));
    EXPECT_GT(peakOf(heard), 2000);

    // A new sound takes over the one that still starts; neither fails.
    auto first = test::startTask(output->playFile(soundFolder() + QStringLiteral("/11.wav")));
    // Started without waiting for the first, so the two overlap. The first task must still finish,
    // and without an error.
    auto second = test::startTask(output->playBytes(toneWave(500, 0.2)));
    ASSERT_TRUE(test::waitUntil([&]() { return first->done && second->done; }, 10000));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error) << second->errorMessage().toStdString();

    output->release();
    // The same call would have played before; after release() it must fail.
    EXPECT_TRUE(test::runTask(output->playBytes(toneWave(500, 0.2)))->failed());
}

// Runs the player as the program builds it, with one signal from the packaged files and one
// fetched from the server through the real HTTP transport.
TEST_F(MediaAudioOutputTest, TheProgramsPlayerSoundsPackagedAndServerSignals)
{
    test::FakeZrkServer zrk{7};
    ASSERT_TRUE(zrk.listen());
    test::ManualScheduler scheduler;
    HttpTransport transport(zrk.baseUrl(), 7, scheduler);
    OrventoApi api(transport, 7);
    zrk.reply(QStringLiteral("GET"), QStringLiteral("zrk/files/ton.wav"), test::FakeZrkReply::bytes(toneWave(600, 0.4)));
    // The asset root and the log belong to the whole process, so both are reset at the end. The
    // log is also cleared here, so that the warning check sees this test alone.
    Assets::setRoot(qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets"));
    ClientLog::instance().clear();

    auto player = makeProgramSoundPlayer(api);
    const Presentation presentation = Presentation::fromJson(JsonReader(Json{{"AcousticSignalEnabled", true},
                                                                             {"NewBonSound", "4"},
                                                                             {"CancellationSound", "wv"},
                                                                             {"CancellationSoundFile", "ton.wav"}}));
    // The recorder runs before the player starts, so the beginning of the sound is not missed.
    startRecording();
    EXPECT_TRUE(test::runTask(player->playNewBon(presentation), 10000)->done);
    // The sound plays on after its start; the first one of a process starts late.
    test::spin(2500);
    EXPECT_GT(peakOf(stopRecording()), 2000) << "the packaged new-bon sound was not heard";

    startRecording();
    EXPECT_TRUE(test::runTask(player->playCancellation(presentation), 10000)->done);
    // The sound plays on after its start; the first one of a process starts late.
    test::spin(2500);
    EXPECT_GT(peakOf(stopRecording()), 2000) << "the server's cancellation sound was not heard";

    // The two play tasks were checked for being done and not for errors, so an empty warning log
    // adds to the evidence of the recordings.
    EXPECT_TRUE(test::logLines(LogLevel::warn).empty());
    // One request in total: the cancellation sound fetched its file once and the new-bon sound did
    // not ask for it.
    EXPECT_EQ(zrk.countOf(QStringLiteral("GET"), QStringLiteral("zrk/files/ton.wav")), 1);
    // The player is disposed of and destroyed while the api and transport it was made with still
    // exist.
    EXPECT_TRUE(test::runTask(player->dispose())->done);
    player.reset();
    Assets::setRoot(QString());
    ClientLog::instance().clear();
}

} // namespace
} // namespace orvento
