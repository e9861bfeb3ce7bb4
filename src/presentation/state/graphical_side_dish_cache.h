#pragma once

#include "core/async/observable.h"
#include "core/async/subscription.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace orvento {

class BoardSession;

// What is known of one line's side-dish picture.
struct SideDishPicture {
    enum class Phase { loading, failed, ready };
    Phase phase = Phase::loading;
    // The decoded picture; while a reload runs the previous one stays.
    QImage image;
    // Why loading failed (not shown; the view offers a reload).
    QString error;
};

// The side-dish pictures of the board's lines, downloaded once per line id
// through the current session and shared by every view of that line. Every
// entry goes when the session changes.
//
// Pictures that some view holds stay; the others are kept up to 64 MiB in
// least-recently-used order and downloaded again when shown again. Bytes are
// decoded with an allocation limit of 64 MiB; pictures above 4096 × 4096
// pixels are refused, wider ones are scaled down on decoding to the widest
// card in device pixels.
class GraphicalSideDishCache : public QObject {
    Q_OBJECT
public:
    static constexpr int allocationLimitMiB = 64;
    static constexpr int maxPixels = 4096;
    static constexpr double maxLogicalWidth = 400.0;
    static constexpr std::int64_t unheldBudgetBytes = std::int64_t(64) * 1024 * 1024;

    // The session it follows; devicePixelRatio sets the decoded width limit.
    explicit GraphicalSideDishCache(Observable<std::shared_ptr<BoardSession>> &session,
                                    double devicePixelRatio = 1.0);
    ~GraphicalSideDishCache() override;

    // The line's picture; the first call for a line starts its download.
    const SideDishPicture &picture(const QString &lineId);
    // Loads the line's picture again (the reload row).
    void invalidate(const QString &lineId);

    // A view that shows the line holds its picture while the handle lives.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold &&other) noexcept;
        Hold &operator=(Hold &&other) noexcept;
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        void reset();

    private:
        friend class GraphicalSideDishCache;
        Hold(std::weak_ptr<bool> alive, GraphicalSideDishCache *cache, QString lineId);
        std::weak_ptr<bool> alive_;
        GraphicalSideDishCache *cache_ = nullptr;
        QString lineId_;
    };
    [[nodiscard]] Hold hold(const QString &lineId);

    // Decodes picture bytes under the limits above; a null image when they
    // are no picture or are refused.
    static QImage decode(const QByteArray &bytes, int maxWidth);

    std::size_t entryCount() const { return entries_.size(); }
    std::int64_t unheldBytes() const { return unheldBytes_; }

signals:
    // The line's picture changed phase or image.
    void changed(const QString &lineId);

private:
    struct Entry {
        SideDishPicture picture;
        std::uint64_t load = 0;
        int holds = 0;
        std::list<QString>::iterator lru;
        bool inLru = false;
    };

    void start(const QString &lineId, Entry &entry);
    void finish(const QString &lineId, std::uint64_t load, QImage image, QString error);
    void release(const QString &lineId);
    void touch(const QString &lineId, Entry &entry);
    void unlist(Entry &entry);
    void evict();
    void clear();

    std::shared_ptr<BoardSession> session_;
    double devicePixelRatio_;
    std::map<QString, Entry> entries_;
    std::list<QString> lru_; // unheld ready entries, least recent first
    std::int64_t unheldBytes_ = 0;
    std::uint64_t nextLoad_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription sessionSubscription_;
};

} // namespace orvento
