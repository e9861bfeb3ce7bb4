/*
 * Plays a timed colour pulse over a child widget when the generation given for its key changes.
 * The tracker keeps the last generation and the start time for each key, while the widget keeps no
 * time of its own and asks the tracker for the value at the frame clock's current time. setFlash
 * reports the generation first and then calls follow, which holds a frame handle while a value
 * exists and repaints the overlay on each frame. A new widget given the same key and generation
 * therefore joins a running pulse midway.
 */
#include "presentation/widgets/selection_flash.h"

#include <QEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace orvento {

// SelectionFlashTracker -----------------------------------------------------------

std::optional<double> SelectionFlashTracker::update(const FlashKey &key, std::int64_t generation, double nowMillis)
{
    auto it = pulses_.find(key);
    // Seeing the same generation again keeps the old start: 7 at time 1000 and again at 1500
    // returns 1000, whereas 8 at 1500 restarts the pulse at 1500.
    if (generation != 0 && (it == pulses_.end() || it->second.generation != generation)) {
        pulses_[key] = Pulse{generation, nowMillis};
        return nowMillis;
    }
    if (it == pulses_.end()) {
        return std::nullopt;
    }
    // While the generation is still non-zero the entry stays even after the pulse has ended, since
    // without it the next update would take the same generation for a new one and flash again.
    if (generation == 0 && nowMillis - it->second.start >= double(pulseDuration.count())) {
        // The mark has gone and the pulse has ended: nothing left to keep.
        pulses_.erase(it);
        return std::nullopt;
    }
    return it->second.start;
}

std::optional<double> SelectionFlashTracker::startOf(const FlashKey &key) const
{
    const auto it = pulses_.find(key);
    if (it == pulses_.end()) {
        return std::nullopt;
    }
    return it->second.start;
}

std::optional<double> SelectionFlashTracker::valueAt(const FlashKey &key, double nowMillis) const
{
    const auto start = startOf(key);
    if (!start) {
        return std::nullopt;
    }
    // With a start of 1000, time 2050 gives 1050 / 2100 = 0.5; from 3100 on there is no value, and
    // neither is there one before the start.
    const double v = (nowMillis - *start) / double(pulseDuration.count());
    if (v < 0.0 || v >= 1.0) {
        return std::nullopt;
    }
    return v;
}

void SelectionFlashTracker::prune(double nowMillis)
{
    // A mark lives 2300 ms after its pulse, and a pulse starts no earlier
    // than the mark was stamped, so after that time the generation is gone.
    const double keep = double(std::max(pulseDuration, SelectionFlashes::flashDuration).count());
    std::erase_if(pulses_, [&](const auto &entry) { return nowMillis - entry.second.start >= keep; });
}

void SelectionFlashTracker::forgetBon(const QString &bonId)
{
    // Keys run by bon id: the bon's pulses are one range.
    auto it = pulses_.lower_bound(FlashKey(bonId, QString()));
    while (it != pulses_.end() && it->first.first == bonId) {
        it = pulses_.erase(it);
    }
}

void SelectionFlashTracker::retainBons(const QSet<QString> &bonIds)
{
    std::erase_if(pulses_, [&](const auto &entry) { return !bonIds.contains(entry.first.first); });
}

// SelectionFlash ----------------------------------------------------------------

class SelectionFlash::Overlay : public QWidget {
public:
    explicit Overlay(SelectionFlash *flash) : QWidget(flash), flash_(flash)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own, the overlay leaves the child visible through the
        // translucent colour.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto v = flash_->value();
        if (!v) {
            return;
        }
        QPainter painter(this);
        QColor color(0xFFEC6825);
        // QColor ignores the alpha byte of a plain RGB value, so the opacity has to be set
        // separately.
        color.setAlphaF(float(overlayOpacity(*v)));
        painter.fillRect(rect(), color);
    }

private:
    SelectionFlash *flash_;
};

SelectionFlash::SelectionFlash(QWidget *child, QWidget *parent) : QWidget(parent), overlay_(new Overlay(this))
{
    setChild(child);
}

SelectionFlash::~SelectionFlash() = default;

double SelectionFlash::overlayOpacity(double value)
{
    // Three full sine waves, made positive, give six swells of 350 ms each. The first peaks at
    // 0.65 after 175 ms, and the value is 0 at both ends, so the colour comes and goes without a
    // jump.
    return std::abs(std::sin(6.0 * std::numbers::pi * value)) * 0.65;
}

void SelectionFlash::setChild(QWidget *child)
{
    if (child == child_) {
        return;
    }
    if (child_) {
        child_->removeEventFilter(this);
        // Deletion waits for the event loop, so the child may still be handling an event when it
        // is replaced.
        child_->deleteLater();
    }
    child_ = child;
    if (child_) {
        child_->setParent(this);
        child_->installEventFilter(this);
        child_->setGeometry(rect());
        child_->show();
    }
    // Reparenting puts the new child on top of its siblings, so the overlay has to be lifted above
    // it again.
    overlay_->raise();
    updateGeometry();
}

void SelectionFlash::setFlash(SelectionFlashTracker *tracker, const FlashKey &key, std::int64_t generation)
{
    tracker_ = tracker;
    key_ = key;
    setObjectName(QStringLiteral("flash-") + key.second);
    if (tracker_) {
        // This has to come before follow, which would otherwise see no pulse and drop the frame
        // handle.
        tracker_->update(key_, generation, FrameClock::current().nowMillis());
    }
    follow();
}

std::optional<double> SelectionFlash::value() const
{
    if (!tracker_) {
        return std::nullopt;
    }
    return tracker_->valueAt(key_, FrameClock::current().nowMillis());
}

void SelectionFlash::follow()
{
    // Also needed when nothing runs, to clear the colour left by the last frame.
    overlay_->update();
    if (!isRunning()) {
        frames_.reset();
        return;
    }
    if (!frames_.isActive()) {
        frames_ = FrameClock::current().onFrame([this] {
            overlay_->update();
            // The queued follow checks once more, so a pulse restarted in the meantime keeps its
            // frames.
            if (!isRunning()) {
                // Ends the handle after this frame's callback has returned.
                QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
            }
        });
    }
}

bool SelectionFlash::hasHeightForWidth() const { return child_ && child_->hasHeightForWidth(); }

int SelectionFlash::heightForWidth(int width) const { return child_ ? child_->heightForWidth(width) : 0; }

QSize SelectionFlash::sizeHint() const { return child_ ? child_->sizeHint() : QSize(); }

void SelectionFlash::resizeEvent(QResizeEvent *)
{
    if (child_) {
        child_->setGeometry(rect());
    }
    overlay_->setGeometry(rect());
    overlay_->raise();
}

bool SelectionFlash::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == child_ && event->type() == QEvent::LayoutRequest) {
        // No layout connects the child to this widget, so its changed size hint is passed on by
        // hand to whatever lays this widget out.
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvento
