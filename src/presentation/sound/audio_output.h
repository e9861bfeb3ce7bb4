#pragma once

#include "core/async/task.h"

#include <QByteArray>
#include <QString>

namespace orvento {

// Where the sound player's signals go: one output for all of them, so a new
// sound replaces one that still plays. Each play ends once the sound has
// started (or was replaced by a newer one before it did) and fails with an
// OrventoError when it cannot be played.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // A sound file on disk (the packaged sounds).
    virtual Task<void> playFile(QString path) = 0;
    // A sound held in memory (a file of the server).
    virtual Task<void> playBytes(QByteArray bytes) = 0;
    // Stops what plays and frees the audio device; later plays fail.
    virtual void release() = 0;
};

} // namespace orvento
