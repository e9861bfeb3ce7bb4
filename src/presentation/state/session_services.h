#pragma once

// What a board session needs of the print worker (core/printing) and the
// sound player. Their implementations live with printing and sound; the
// session only owns them, starts and disposes them, and forwards the signals
// of new bons and cancellations.

#include "core/async/broadcast_stream.h"
#include "core/async/task.h"
#include "core/printing/print_worker.h"
#include "data/models/json_reader.h"

#include <QString>

#include <optional>
#include <vector>

namespace orvento {

class Presentation;

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Each plays the sound the presentation names for the signal; failures
    // are logged by the player, never passed on.
    virtual Task<void> playNewBon(const Presentation &presentation) = 0;
    virtual Task<void> playCancellation(const Presentation &presentation) = 0;
    virtual bool unlock() = 0;
    virtual Task<void> dispose() = 0;
};

} // namespace orvento
