#pragma once

// What a board session needs of the print worker and the sound player. Their
// implementations live with printing and sound; the session only owns them,
// starts and disposes them, and forwards the signals of new bons and
// cancellations.

#include "core/async/broadcast_stream.h"
#include "core/async/task.h"
#include "data/models/json_reader.h"

#include <QString>

#include <optional>
#include <vector>

namespace orvento {

class Presentation;

// The print worker's published state.
struct PrintWorkerStatus {
    // The raw job maps of the server's job list ("State", "NeedsPrinter", ...).
    std::vector<Json> jobs;
    // A German notice for the staff, or none.
    std::optional<QString> notice;
    // True while a job is printed.
    bool busy = false;

    bool operator==(const PrintWorkerStatus &) const = default;
};

class PrintWorker {
public:
    virtual ~PrintWorker() = default;
    // Subscribes to the transport's print notices, starts the periodic
    // refresh and runs a first one; returns at once and never fails.
    virtual void start() = 0;
    // Every later refresh does nothing; timers and subscriptions end; waits
    // for a running print cycle.
    virtual Task<void> dispose() = 0;
    virtual Stream<PrintWorkerStatus> states() const = 0;
    virtual const PrintWorkerStatus &status() const = 0;
};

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
