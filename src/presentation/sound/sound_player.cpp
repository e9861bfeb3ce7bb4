/*
 * Turns a signal's sound code into a packaged file or a server file and hands it to the audio
 * output. The two public play methods differ only in the fields they read; both go through play(),
 * which picks the branch. Server files come from a small list ordered by last use, or from the api
 * on a miss. Because a fetch or a play can outlast the player, the server branch checks a weak
 * reference before it touches members again.
 */
#include "presentation/sound/sound_player.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "data/api/orvento_api.h"
#include "data/models/presentation.h"
#include "presentation/sound/media_audio_output.h"
#include "presentation/view/assets.h"

#include <QDir>

namespace orvento {

namespace {

// "1" to "9" and "01" to "11" give the two-digit name of a packaged sound;
// anything else none.
std::optional<QString> packagedSound(const QString &code)
{
    // "5" becomes "05" and "11" stays. "12" passes the digit test but fails the range, and "011"
    // fails on its length.
    const QString padded = code.size() < 2 ? QString(2 - code.size(), QLatin1Char('0')) + code : code;
    // isDigit() also accepts decimal digits of other scripts; the comparison with '9' leaves only
    // ASCII ones for the file name.
    if (padded.size() != 2 || !padded[0].isDigit() || !padded[1].isDigit() || padded[0].unicode() > '9' ||
        padded[1].unicode() > '9') {
        return std::nullopt;
    }
    const int number = padded.toInt();
    if (number < 1 || number > 11) {
        return std::nullopt;
    }
    return padded;
}

void warn(const std::exception_ptr &error)
{
    ClientLog::instance().warn(QStringLiteral("Sound: ") + errorText(error));
}

} // namespace

MediaSoundPlayer::MediaSoundPlayer(OrventoApi &api, std::unique_ptr<AudioOutput> output, QString assetFolder)
    : api_(api), output_(std::move(output)), assetFolder_(std::move(assetFolder))
{
}

MediaSoundPlayer::~MediaSoundPlayer()
{
    if (output_) {
        output_->release();
    }
}

// Not a coroutine itself: play() takes its arguments by value, so the presentation is not needed
// once this call has returned.
Task<void> MediaSoundPlayer::playNewBon(const Presentation &presentation)
{
    return play(presentation.acousticSignalEnabled(), presentation.newBonSound(), presentation.newBonSoundFile());
}

Task<void> MediaSoundPlayer::playCancellation(const Presentation &presentation)
{
    return play(presentation.acousticSignalEnabled(), presentation.cancellationSound(),
                presentation.cancellationSoundFile());
}

bool MediaSoundPlayer::unlock()
{
    unlocked_ = true;
    return true;
}

Task<void> MediaSoundPlayer::dispose()
{
    if (!disposed_) {
        // Set before the release, so a fetch still under way sees it on return and does not try to
        // play.
        disposed_ = true;
        output_->release();
    }
    co_return;
}

std::vector<QString> MediaSoundPlayer::cachedFiles() const
{
    std::vector<QString> names;
    for (const auto &entry : fileCache_) {
        names.push_back(entry.first);
    }
    return names;
}

Task<void> MediaSoundPlayer::play(bool enabled, std::optional<QString> code, std::optional<QString> file)
{
    if (!enabled || disposed_) {
        co_return;
    }
    const QString configured = code.value_or(QString());
    const QString normalized = configured.trimmed().toLower();
    if (normalized.isEmpty()) {
        co_return;
    }
    // The code was trimmed and lowercased, so " WV " matches as well. Without a file name the
    // signal stays silent and nothing is logged.
    if (normalized == u"wv") {
        const QString name = file.value_or(QString()).trimmed();
        if (!name.isEmpty()) {
            co_await playServerFile(name);
        }
        co_return;
    }
    const auto sound = packagedSound(normalized);
    if (!sound) {
        ClientLog::instance().debug(QStringLiteral("Sound: unbekannter Code ") + configured);
        co_return;
    }
    const QString path = QDir(assetFolder_).filePath(QStringLiteral("assets/sounds/") + *sound + QStringLiteral(".wav"));
    try {
        co_await output_->playFile(path);
    } catch (...) {
        warn(std::current_exception());
    }
}

Task<void> MediaSoundPlayer::playServerFile(QString name)
{
    // Expires when the player is destroyed, as alive_ is the only owner. The coroutine frame
    // itself survives that, but its access to members does not.
    const std::weak_ptr<int> alive = alive_;
    try {
        std::optional<QByteArray> bytes = cached(name);
        const bool fetched = !bytes;
        if (fetched) {
            QByteArray loaded = co_await api_.getFile(name, maxFileBytes);
            // The order matters: disposed_ is a member and may be read only while the player still
            // exists.
            if (alive.expired() || disposed_) {
                co_return;
            }
            bytes = std::move(loaded);
        }
        co_await output_->playBytes(*bytes);
        // Only a sound that could be played is kept.
        if (fetched && !alive.expired()) {
            remember(name, std::move(*bytes));
        }
    } catch (...) {
        if (!alive.expired()) {
            warn(std::current_exception());
        }
    }
}

std::optional<QByteArray> MediaSoundPlayer::cached(const QString &name)
{
    for (auto it = fileCache_.begin(); it != fileCache_.end(); ++it) {
        if (it->first == name) {
            // splice() relinks the entry at the front without copying it: with A, B, C in the
            // list, a hit on C gives C, A, B. The returned copy shares its data, so a later
            // removal from the list does not affect a sound in use.
            fileCache_.splice(fileCache_.begin(), fileCache_, it);
            return fileCache_.front().second;
        }
    }
    return std::nullopt;
}

void MediaSoundPlayer::remember(const QString &name, QByteArray bytes)
{
    // Two signals may have fetched the same file at once.
    if (cached(name)) {
        return;
    }
    fileCache_.emplace_front(name, std::move(bytes));
    // New entries go in at the front and hits move there, so the back is the least recently used:
    // a ninth file pushes out the last of the eight.
    while (fileCache_.size() > maxCachedFiles) {
        fileCache_.pop_back();
    }
}

std::unique_ptr<SoundPlayer> makeProgramSoundPlayer(OrventoApi &api)
{
    return std::make_unique<MediaSoundPlayer>(api, std::make_unique<MediaAudioOutput>(), Assets::root());
}

} // namespace orvento
