#pragma once

#include "presentation/sound/audio_output.h"
#include "presentation/state/session_services.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace orvento {

class OrventoApi;

// The board's acoustic signals. The presentation names a sound per signal:
// empty for none, "1" to "11" (or "01" to "11") for one of the packaged
// sounds "assets/sounds/NN.wav" in the asset folder, or "wv" for the server's
// file named in the signal's file field, fetched once and kept in memory.
// Failures are logged ("Sound: " + the failure) and never passed on.
class MediaSoundPlayer final : public SoundPlayer {
public:
    // A server sound larger than this is not loaded.
    static constexpr std::int64_t maxFileBytes = 8388608;
    // Server sounds kept in memory; the least recently used one goes first.
    static constexpr std::size_t maxCachedFiles = 8;

    // assetFolder is the folder that holds "assets/". The api must outlive
    // the player's requests only until they were sent.
    MediaSoundPlayer(OrventoApi &api, std::unique_ptr<AudioOutput> output, QString assetFolder);
    ~MediaSoundPlayer() override;

    Task<void> playNewBon(const Presentation &presentation) override;
    Task<void> playCancellation(const Presentation &presentation) override;
    bool unlock() override;
    Task<void> dispose() override;

    bool isUnlocked() const { return unlocked_; }
    // The names of the server sounds held in memory, most recently used first.
    std::vector<QString> cachedFiles() const;

private:
    Task<void> play(bool enabled, std::optional<QString> code, std::optional<QString> file);
    Task<void> playServerFile(QString name);
    std::optional<QByteArray> cached(const QString &name);
    void remember(const QString &name, QByteArray bytes);

    OrventoApi &api_;
    std::unique_ptr<AudioOutput> output_;
    QString assetFolder_;
    std::list<std::pair<QString, QByteArray>> fileCache_;
    bool unlocked_ = true;
    bool disposed_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The program's player: Qt Multimedia on the default audio device, the
// packaged sounds from the asset folder of Assets. Fits
// BoardSessionDeps::makeSoundPlayer.
std::unique_ptr<SoundPlayer> makeProgramSoundPlayer(OrventoApi &api);

} // namespace orvento
