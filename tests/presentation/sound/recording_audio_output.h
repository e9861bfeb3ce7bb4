#pragma once

#include "core/errors.h"
#include "presentation/sound/audio_output.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvento::test {

// An audio output that plays nothing and records what it was given. Sounds
// in memory that are no RIFF/WAVE data fail as a real back-end's decoder
// would; after release() every play fails.
class RecordingAudioOutput final : public AudioOutput {
public:
    struct Play {
        QString file;     // the packaged sound's path, empty for a sound in memory
        QByteArray bytes; // the sound in memory
    };

    struct Record {
        std::vector<Play> plays;
        int releases = 0;
    };

    RecordingAudioOutput() : record_(std::make_shared<Record>()) {}

    // What was played, kept beyond the output's life.
    std::shared_ptr<const Record> record() const { return record_; }

    Task<void> playFile(QString path) override
    {
        if (record_->releases > 0) {
            throw StateError(QStringLiteral("Audioausgabe ist freigegeben."));
        }
        record_->plays.push_back({path, {}});
        co_return;
    }

    Task<void> playBytes(QByteArray bytes) override
    {
        if (record_->releases > 0) {
            throw StateError(QStringLiteral("Audioausgabe ist freigegeben."));
        }
        if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
            throw OrventoError(QStringLiteral("Keine abspielbaren Sounddaten."));
        }
        record_->plays.push_back({{}, bytes});
        co_return;
    }

    void release() override { ++record_->releases; }

private:
    std::shared_ptr<Record> record_;
};

// A small WAVE header followed by a tag, so plays can be told apart.
inline QByteArray wavBytes(const QByteArray &tag)
{
    return QByteArray("RIFF\x24\x00\x00\x00WAVE", 12) + tag;
}

} // namespace orvento::test
