/*
 * Loads the side-dish pictures of lines through the current session, decodes them to a bounded
 * size and keeps them in memory within a byte budget. A request returns the entry's state at once;
 * the download runs as a task, ends in finish(), and the changed signal tells views to look again.
 * Pictures under a Hold are exempt from eviction, while the others wait in a list from least to
 * most recently used. A change of session discards everything and loads the held lines anew.
 */
#include "presentation/state/graphical_side_dish_cache.h"

#include "core/async/task.h"
#include "core/errors.h"
#include "presentation/state/board_session.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// The session is held by shared pointer so that it outlasts the request. The cache is not: alive
// expires with it, and an answer that comes later is dropped without calling done, whose lambda
// uses the cache.
Task<void> download(std::weak_ptr<bool> alive, GraphicalSideDishCache *cache, std::shared_ptr<BoardSession> session,
                    QString lineId, std::function<void(QByteArray, QString)> done)
{
    QByteArray bytes;
    QString error;
    try {
        auto pending = session->api().getGraphicalSideDish(lineId);
        bytes = co_await std::move(pending);
    } catch (const OrventoError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (alive.expired() || !cache) {
        co_return;
    }
    done(std::move(bytes), std::move(error));
}

} // namespace

// Hold ------------------------------------------------------------------------

GraphicalSideDishCache::Hold::Hold(std::weak_ptr<bool> alive, GraphicalSideDishCache *cache, QString lineId)
    : alive_(std::move(alive)), cache_(cache), lineId_(std::move(lineId))
{
}

// The source loses its cache pointer, so only one of the two objects ever gives the hold back.
GraphicalSideDishCache::Hold::Hold(Hold &&other) noexcept
    : alive_(std::move(other.alive_)), cache_(std::exchange(other.cache_, nullptr)),
      lineId_(std::move(other.lineId_))
{
}

GraphicalSideDishCache::Hold &GraphicalSideDishCache::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        // The hold owned so far is given back before the new one is taken over; without this its
        // count would never fall.
        reset();
        alive_ = std::move(other.alive_);
        cache_ = std::exchange(other.cache_, nullptr);
        lineId_ = std::move(other.lineId_);
    }
    return *this;
}

GraphicalSideDishCache::Hold::~Hold() { reset(); }

void GraphicalSideDishCache::Hold::reset()
{
    // A Hold may outlive the cache; it then has nothing to give back. Clearing the pointer makes a
    // second reset harmless.
    if (cache_ && !alive_.expired()) {
        cache_->release(lineId_);
    }
    cache_ = nullptr;
}

// GraphicalSideDishCache ----------------------------------------------------------

GraphicalSideDishCache::GraphicalSideDishCache(Observable<std::shared_ptr<BoardSession>> &session,
                                               double devicePixelRatio)
    : session_(session.get()), devicePixelRatio_(std::clamp(devicePixelRatio, 1.0, 4.0))
{
    sessionSubscription_ = session.listen([this](const std::shared_ptr<BoardSession> &next) {
        if (next == session_) {
            return;
        }
        // Set before clear(), which starts the new loads through session_.
        session_ = next;
        clear();
    });
}

GraphicalSideDishCache::~GraphicalSideDishCache() { *alive_ = false; }

QImage GraphicalSideDishCache::decode(const QByteArray &bytes, int maxWidth)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMiB);
    // The size is asked for before any pixels are decoded, so an oversized picture is refused
    // early. A format that does not reveal its size is refused as well.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maxPixels || size.height() > maxPixels) {
        return {};
    }
    // Pictures are only ever made smaller: 800 by 600 with a maxWidth of 400 becomes 400 by 300.
    // The lower bound of 1 matters for flat ones, where 4000 by 3 would otherwise round to a
    // height of 0. A maxWidth of 0 turns scaling off.
    if (maxWidth > 0 && size.width() > maxWidth) {
        const double scale = double(maxWidth) / size.width();
        reader.setScaledSize(QSize(maxWidth, std::max(1, int(std::round(size.height() * scale)))));
    }
    // The first frame of an animation.
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

// The first request starts the load; later ones only mark the entry as recently used, so a failed
// picture is not tried again here but through invalidate(). The reference is valid until the entry
// is evicted or the session changes.
const SideDishPicture &GraphicalSideDishCache::picture(const QString &lineId)
{
    auto [it, fresh] = entries_.try_emplace(lineId);
    if (fresh) {
        start(lineId, it->second);
    } else {
        touch(lineId, it->second);
    }
    return it->second.picture;
}

void GraphicalSideDishCache::invalidate(const QString &lineId)
{
    auto it = entries_.find(lineId);
    if (it == entries_.end()) {
        picture(lineId);
        return;
    }
    // The old image stays in the entry while the new one loads. An unknown line above needs no
    // signal, as nothing was shown for it yet.
    start(lineId, it->second);
    emit changed(lineId);
}

GraphicalSideDishCache::Hold GraphicalSideDishCache::hold(const QString &lineId)
{
    picture(lineId);
    Entry &entry = entries_.at(lineId);
    ++entry.holds;
    // A held entry leaves the eviction list, and its bytes no longer count against the budget.
    unlist(entry);
    return Hold(alive_, this, lineId);
}

void GraphicalSideDishCache::release(const QString &lineId)
{
    auto it = entries_.find(lineId);
    if (it == entries_.end() || it->second.holds == 0) {
        return;
    }
    // Only the last release matters: with two holds, the first takes the count to 1 and changes
    // nothing else, the second makes the picture evictable as the most recently used.
    if (--it->second.holds == 0) {
        touch(lineId, it->second);
        evict();
    }
}

void GraphicalSideDishCache::start(const QString &lineId, Entry &entry)
{
    // The number tells loads of one line apart. If load 5 is running and invalidate() starts load
    // 6, finish() drops the answer to 5 whichever arrives first.
    entry.load = nextLoad_++;
    entry.picture.phase = SideDishPicture::Phase::loading;
    entry.picture.error.clear();
    // Without a session the entry fails at once and no task is started.
    if (!session_) {
        entry.picture.phase = SideDishPicture::Phase::failed;
        entry.picture.error = StateError(QStringLiteral("Keine Verbindung")).message();
        return;
    }
    const std::uint64_t load = entry.load;
    // The limit is in device pixels, so a picture stays sharp on a screen with a higher pixel
    // ratio.
    const int maxWidth = int(std::ceil(maxLogicalWidth * devicePixelRatio_));
    spawn(download(alive_, this, session_, lineId,
                   [this, lineId, load, maxWidth](QByteArray bytes, QString error) {
                       QImage image;
                       if (error.isEmpty()) {
                           image = decode(bytes, maxWidth);
                           if (image.isNull()) {
                               error = QStringLiteral("Beilagenbild kann nicht gelesen werden.");
                           }
                       }
                       finish(lineId, load, std::move(image), std::move(error));
                   }),
          QStringLiteral("Beilagenbild"));
}

void GraphicalSideDishCache::finish(const QString &lineId, std::uint64_t load, QImage image, QString error)
{
    auto it = entries_.find(lineId);
    if (it == entries_.end() || it->second.load != load) {
        return; // dropped or loaded again meanwhile
    }
    Entry &entry = it->second;
    // Must precede the new image, because unlist() subtracts the size of the image the entry holds
    // now. Replacing 3 MB by 5 MB has to take off 3 and then add 5.
    unlist(entry);
    if (error.isEmpty()) {
        entry.picture.phase = SideDishPicture::Phase::ready;
        entry.picture.image = std::move(image);
    } else {
        entry.picture.phase = SideDishPicture::Phase::failed;
        entry.picture.error = std::move(error);
    }
    touch(lineId, entry);
    evict();
    emit changed(lineId);
}

void GraphicalSideDishCache::unlist(Entry &entry)
{
    if (entry.inLru) {
        lru_.erase(entry.lru);
        entry.inLru = false;
        unheldBytes_ -= entry.picture.image.sizeInBytes();
    }
}

void GraphicalSideDishCache::touch(const QString &lineId, Entry &entry)
{
    unlist(entry);
    // Entries without an image take no bytes and are not listed, so loading and failed ones
    // without an earlier picture never enter the budget.
    if (entry.holds > 0 || entry.picture.image.isNull()) {
        return;
    }
    entry.lru = lru_.insert(lru_.end(), lineId);
    entry.inLru = true;
    unheldBytes_ += entry.picture.image.sizeInBytes();
}

void GraphicalSideDishCache::evict()
{
    while (unheldBytes_ > unheldBudgetBytes && !lru_.empty()) {
        // A copy, since unlist() erases the list node that a reference would point to.
        const QString oldest = lru_.front();
        auto it = entries_.find(oldest);
        if (it == entries_.end()) {
            lru_.pop_front();
            continue;
        }
        unlist(it->second);
        entries_.erase(it);
    }
}

void GraphicalSideDishCache::clear()
{
    // Held entries load again through the new session; the others go.
    std::vector<QString> held;
    for (auto &[id, entry] : entries_) {
        if (entry.holds > 0) {
            held.push_back(id);
        }
    }
    // The list and the byte count are reset in one go; the entries that refer to them are replaced
    // below.
    lru_.clear();
    unheldBytes_ = 0;
    std::map<QString, Entry> kept;
    for (const QString &id : held) {
        Entry entry;
        // The count is carried over because the Hold objects still exist and will each release
        // once. The image is not kept. Load numbers go on rising, so late answers from the old
        // session do not match.
        entry.holds = entries_.at(id).holds;
        kept.emplace(id, std::move(entry));
    }
    entries_ = std::move(kept);
    for (auto &[id, entry] : entries_) {
        start(id, entry);
    }
    // Signals go out only after all kept entries have been restarted, so a slot that asks for
    // another held line finds no leftover of the old session.
    for (const QString &id : held) {
        emit changed(id);
    }
}

} // namespace orvento
