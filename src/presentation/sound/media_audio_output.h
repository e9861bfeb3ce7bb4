#pragma once

#include "core/async/completer.h"
#include "core/async/scheduler.h"
#include "presentation/sound/audio_output.h"

#include <QMetaObject>

#include <memory>

class QAudioOutput;
class QBuffer;
class QMediaDevices;
class QMediaPlayer;
class QUrl;

namespace orvento {

// The audio output on Qt Multimedia: one QMediaPlayer with its QAudioOutput
// on the system's default device, made at the first sound. Files play from
// their file URL, sounds in memory through a QBuffer. The media back-end is
// GStreamer (wavparse from gstreamer1.0-plugins-good, pulsesink from
// gstreamer1.0-pulseaudio), chosen through QT_MEDIA_BACKEND unless the
// environment already names one.
class MediaAudioOutput final : public AudioOutput {
public:
    // A sound that has not started after this long counts as failed.
    static constexpr Millis startLimit{5000};

    explicit MediaAudioOutput(Scheduler &scheduler = Scheduler::system());
    ~MediaAudioOutput() override;

    Task<void> playFile(QString path) override;
    Task<void> playBytes(QByteArray bytes) override;
    void release() override;

    // Names the back-end for the players made from now on.
    static void selectBackend();
    // Whether the last sound has played to its end.
    bool reachedEnd() const;

private:
    Task<void> start(const QUrl &file, std::unique_ptr<QBuffer> memory);
    void makePlayer();
    void followDefaultDevice();
    void settle(std::exception_ptr error);
    void dropPlayer();

    Scheduler &scheduler_;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> audio_;
    std::unique_ptr<QMediaDevices> devices_;
    std::unique_ptr<QBuffer> buffer_;
    std::shared_ptr<Completer<void>> pending_;
    Timer startTimer_;
    bool released_ = false;
};

} // namespace orvento
