#pragma once

#include "core/async/task.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace orvento {

// Keeps the display awake while the program runs.
class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Asks the system not to blank the screen; fails when it cannot be asked.
    virtual Task<void> acquire() = 0;
    // Gives the request back; nothing when none is held.
    virtual Task<void> release() = 0;
};

// Keep-awake through the desktop session's screen saver on DBus: Inhibit of
// org.freedesktop.ScreenSaver, whose cookie is kept for the run and handed
// back with UnInhibit.
class ScreenSaverKeepAwake final : public KeepAwake {
public:
    static constexpr const char *service = "org.freedesktop.ScreenSaver";
    static constexpr const char *path = "/org/freedesktop/ScreenSaver";
    static constexpr const char *interface = "org.freedesktop.ScreenSaver";
    // How long a call waits for the screen saver's answer.
    static constexpr int callTimeoutMs = 5000;

    // On the session bus by default.
    explicit ScreenSaverKeepAwake(QDBusConnection connection = QDBusConnection::sessionBus());

    // Fails without a bus, without the service, or when it refuses.
    Task<void> acquire() override;
    Task<void> release() override;

    bool isHeld() const { return cookie_.has_value(); }

private:
    QDBusConnection connection_;
    std::optional<uint> cookie_;
};

} // namespace orvento
