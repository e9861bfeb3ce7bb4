#include "presentation/sound/media_audio_output.h"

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
#include <cmath>
#include <set>

namespace orvento {
namespace {

QString soundFolder()
{
    return qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets/assets/sounds");
}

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
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return info;
    }
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    int at = 12;
    int dataAt = -1;
    quint32 dataSize = 0;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        if (id == "fmt " && size >= 16 && u16(at + 8) == 1) {
            info.channels = u16(at + 10);
            info.rate = static_cast<int>(u32(at + 12));
            info.bits = u16(at + 22);
        } else if (id == "data") {
            dataAt = at + 8;
            dataSize = size;
        }
        at += 8 + static_cast<int>(size) + static_cast<int>(size % 2);
    }
    if (dataAt < 0 || info.bits != 16 || info.channels < 1 || info.rate < 1 ||
        dataAt + static_cast<qint64>(dataSize) > bytes.size()) {
        return info;
    }
    info.valid = true;
    info.seconds = static_cast<double>(dataSize) / (2.0 * info.channels * info.rate);
    for (quint32 i = 0; i + 1 < dataSize; i += 2) {
        info.peak = std::max(info.peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(bytes.constData() + dataAt + i))));
    }
    return info;
}

// The loudest sample of raw signed 16-bit audio.
int peakOf(const QByteArray &raw)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(raw.constData() + i))));
    }
    return peak;
}

// A tone of the given length as a mono 16-bit WAVE held in memory.
QByteArray toneWave(double frequency, double seconds)
{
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
    const auto put32 = [&](quint32 v) { qToLittleEndian(v, word); out.append(word, 4); };
    const auto put16 = [&](quint16 v) { qToLittleEndian(v, word); out.append(word, 2); };
    put32(36 + data.size());
    out.append("WAVEfmt ");
    put32(16);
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
        const QString path = soundFolder() + QStringLiteral("/%1.wav").arg(code, 2, 10, QLatin1Char('0'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        const WaveInfo info = readWave(bytes);
        EXPECT_TRUE(info.valid) << path.toStdString();
        EXPECT_GT(info.seconds, 0.1) << path.toStdString();
        EXPECT_LT(info.seconds, 1.5) << path.toStdString();
        EXPECT_GT(info.peak, 8000) << path.toStdString();
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 11u);
    // The generator's source stays out of the program's assets.
    EXPECT_FALSE(QFileInfo::exists(soundFolder() + QStringLiteral("/make_sounds.cpp")));
}

// A PulseAudio server of the test's own, in a runtime folder of its own,
// whose only sink is a null sink; a recording of the sink's monitor shows
// what was played. Stopped by its process id when the test ends.
class MediaAudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        parecord = QStandardPaths::findExecutable(QStringLiteral("parecord"));
        if (pulseaudio.isEmpty() || parecord.isEmpty()) {
            GTEST_SKIP() << "pulseaudio and parecord (Debian: pulseaudio, pulseaudio-utils) are not installed, "
                            "so the real audio output is not tested";
        }
        ASSERT_TRUE(runtime.isValid());
        socket = runtime.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            env.insert(QString::fromLatin1(name), runtime.path());
        }
        env.remove(QStringLiteral("PULSE_SERVER"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(pulseaudio, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                  QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                                  QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=orvento_null"),
                                  QStringLiteral("-L"),
                                  QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        ASSERT_TRUE(server.waitForStarted(5000));
        if (!test::waitUntil([&]() { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; },
                             10000) ||
            !QFileInfo::exists(socket)) {
            GTEST_SKIP() << "the private PulseAudio server did not start: " << server.readAll().toStdString();
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }

    void TearDown() override
    {
        stopRecording();
        output.reset();
        test::drainPosted();
        qunsetenv("PULSE_SERVER");
        if (server.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
            if (!server.waitForFinished(5000)) {
                ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
                server.waitForFinished(5000);
            }
        }
    }

    void startRecording()
    {
        recordingFile = runtime.filePath(QStringLiteral("monitor-%1.raw").arg(++recordings));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        env.insert(QStringLiteral("HOME"), runtime.path());
        recorder.setProcessEnvironment(env);
        recorder.start(parecord, {QStringLiteral("--device=orvento_null.monitor"), QStringLiteral("--raw"),
                                  QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                  QStringLiteral("--rate=16000"), recordingFile});
        ASSERT_TRUE(recorder.waitForStarted(5000));
        // The recording stream needs a moment before the sound starts.
        test::spin(300);
    }

    // The recorded audio.
    QByteArray stopRecording()
    {
        if (recorder.state() == QProcess::NotRunning) {
            return {};
        }
        ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
        if (!recorder.waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(recorder.processId()), SIGKILL);
            recorder.waitForFinished(5000);
        }
        QFile file(recordingFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Plays one sound while the monitor records; gives the recording.
    QByteArray playRecorded(Task<void> play)
    {
        startRecording();
        auto outcome = test::runTask(std::move(play), 10000);
        EXPECT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
        EXPECT_TRUE(test::waitUntil([&]() { return output->reachedEnd(); }, 10000)) << "the sound did not play to its end";
        test::spin(300);
        return stopRecording();
    }

    QTemporaryDir runtime;
    QString pulseaudio;
    QString parecord;
    QString socket;
    QProcess server;
    QProcess recorder;
    QString recordingFile;
    int recordings = 0;
    std::unique_ptr<MediaAudioOutput> output;
};

TEST_F(MediaAudioOutputTest, PackagedAndInMemorySoundsPlayToTheirEndAndAreHeard)
{
    output = std::make_unique<MediaAudioOutput>();
    const QByteArray packaged = playRecorded(output->playFile(soundFolder() + QStringLiteral("/04.wav")));
    EXPECT_GT(packaged.size(), 8000);
    EXPECT_GT(peakOf(packaged), 2000);

    const QByteArray memory = playRecorded(output->playBytes(toneWave(700, 0.4)));
    EXPECT_GT(memory.size(), 8000);
    EXPECT_GT(peakOf(memory), 2000);
}

TEST_F(MediaAudioOutputTest, WhatCannotBePlayedFailsAndTheOutputStaysUsable)
{
    output = std::make_unique<MediaAudioOutput>();
    for (const QByteArray &bytes : {QByteArray("kein Klang"), QByteArray()}) {
        auto outcome = test::runTask(output->playBytes(bytes), 10000);
        ASSERT_TRUE(outcome->done);
        EXPECT_TRUE(outcome->error) << "bytes: " << bytes.toStdString();
    }
    auto missing = test::runTask(output->playFile(soundFolder() + QStringLiteral("/99.wav")));
    ASSERT_TRUE(missing->failed());
    EXPECT_TRUE(missing->errorMessage().startsWith(QStringLiteral("Sounddatei fehlt: ")));

    const QByteArray heard = playRecorded(output->playFile(soundFolder() + QStringLiteral("/08.wav")));
    EXPECT_GT(peakOf(heard), 2000);

    // A new sound takes over the one that still starts; neither fails.
    auto first = test::startTask(output->playFile(soundFolder() + QStringLiteral("/11.wav")));
    auto second = test::startTask(output->playBytes(toneWave(500, 0.2)));
    ASSERT_TRUE(test::waitUntil([&]() { return first->done && second->done; }, 10000));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error) << second->errorMessage().toStdString();

    output->release();
    EXPECT_TRUE(test::runTask(output->playBytes(toneWave(500, 0.2)))->failed());
}

} // namespace
} // namespace orvento
