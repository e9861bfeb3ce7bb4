/*
 * Plays one sound at a time and turns the media player's signals into the end of an awaited play.
 * start() ends the play still pending, swaps the source, arms a timer and waits on a completer.
 * Media status, player error, timer, a newer sound or release() all lead to settle(), which
 * completes that play once. release() is final: a later start() throws.
 */
#include "presentation/sound/media_audio_output.h"

#include "core/async/post.h"
#include "core/errors.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace orvento {

MediaAudioOutput::MediaAudioOutput(Scheduler &scheduler) : scheduler_(scheduler) { selectBackend(); }

MediaAudioOutput::~MediaAudioOutput() { release(); }

void MediaAudioOutput::selectBackend()
{
    // Qt reads this variable when it loads its media back-end, so the constructor sets it before a
    // player exists. A variable that is set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
}

bool MediaAudioOutput::reachedEnd() const
{
    return player_ && player_->mediaStatus() == QMediaPlayer::EndOfMedia;
}

Task<void> MediaAudioOutput::playFile(QString path)
{
    // Checked up front, so a missing file fails with its path instead of a general player error.
    if (!QFileInfo(path).isFile()) {
        throw OrventoError(QStringLiteral("Sounddatei fehlt: ") + path);
    }
    co_await start(QUrl::fromLocalFile(path), nullptr);
}

Task<void> MediaAudioOutput::playBytes(QByteArray bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    // QMediaPlayer needs a device that is already open for reading. Ownership moves on to start(),
    // because the player reads from the buffer for as long as the sound plays.
    buffer->open(QIODevice::ReadOnly);
    co_await start(QUrl(), std::move(buffer));
}

// A null memory means that file is played. The reference to the url stays valid because both
// callers await in the same expression that creates it.
Task<void> MediaAudioOutput::start(const QUrl &file, std::unique_ptr<QBuffer> memory)
{
    if (released_) {
        throw StateError(QStringLiteral("Audioausgabe ist freigegeben."));
    }
    // The sound that still plays (or still starts) is replaced; its play
    // ends without a failure.
    settle(nullptr);
    makePlayer();
    followDefaultDevice();
    // The player must let go of its source before buffer_ is replaced below, since that assignment
    // destroys the buffer it may still be reading.
    player_->stop();
    player_->setSource(QUrl());
    buffer_ = std::move(memory);
    if (buffer_) {
        // The name only helps the back-end to find the format.
        player_->setSourceDevice(buffer_.get(), QUrl(QStringLiteral("sound.wav")));
    } else {
        player_->setSource(file);
    }
    // The local pointer keeps this play tied to its own completer after settle() has emptied
    // pending_ or a newer play has filled it. Both pending_ and the timer are set before play(),
    // so even a signal raised inside that call finds them.
    auto completer = std::make_shared<Completer<void>>();
    pending_ = completer;
    startTimer_ = scheduler_.singleShot(startLimit, [this]() {
        settle(std::make_exception_ptr(OrventoError(QStringLiteral("Wiedergabe startet nicht."))));
    });
    player_->play();
    co_await completer->future();
}

void MediaAudioOutput::makePlayer()
{
    if (player_) {
        return;
    }
    player_ = std::make_unique<QMediaPlayer>();
    audio_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(audio_.get());
    devices_ = std::make_unique<QMediaDevices>();
    QObject::connect(devices_.get(), &QMediaDevices::audioOutputsChanged, player_.get(), [this]() { followDefaultDevice(); });
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                     [this](QMediaPlayer::MediaStatus status) {
                         // EndOfMedia counts as started too, for a sound that ends before a
                         // buffered status was seen. Statuses not named here, such as the one
                         // after clearing the source, settle nothing.
                         if (status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia) {
                             settle(nullptr);
                         } else if (status == QMediaPlayer::InvalidMedia) {
                             settle(std::make_exception_ptr(OrventoError(QStringLiteral("Keine abspielbaren Sounddaten."))));
                         }
                     });
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [this](QMediaPlayer::Error, const QString &text) {
                         const QString message = text.isEmpty() ? QStringLiteral("Wiedergabefehler.") : text;
                         settle(std::make_exception_ptr(OrventoError(message)));
                     });
}

// The sound goes to the system's default output as it is now: the device
// list may fill only after the player was made, and a speaker plugged in
// later becomes the default.
void MediaAudioOutput::followDefaultDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (audio_ && audio_->device() != device) {
        audio_->setDevice(device);
    }
}

void MediaAudioOutput::settle(std::exception_ptr error)
{
    // Emptying pending_ first makes the outcome single: if BufferedMedia completes a play, the
    // later EndOfMedia finds null and returns.
    auto completer = std::exchange(pending_, nullptr);
    startTimer_.cancel();
    if (!completer) {
        return;
    }
    // The waiting play resumes after the player's signal has returned.
    post([completer, error]() {
        if (error) {
            completer->completeError(error);
        } else {
            completer->complete();
        }
    });
}

void MediaAudioOutput::release()
{
    if (released_) {
        return;
    }
    released_ = true;
    settle(nullptr);
    dropPlayer();
}

void MediaAudioOutput::dropPlayer()
{
    if (player_) {
        // Disconnected first, so stopping and clearing the source cannot call back into settle().
        // The player is then destroyed before the audio output and the buffer it uses.
        QObject::disconnect(player_.get(), nullptr, nullptr, nullptr);
        player_->stop();
        player_->setSource(QUrl());
    }
    devices_.reset();
    player_.reset();
    audio_.reset();
    buffer_.reset();
}

} // namespace orvento
