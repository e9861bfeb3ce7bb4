#pragma once

#include "presentation/state/selection_flashes.h"
#include "presentation/widgets/animation_clock.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>

namespace orvento {

// When each line's flash pulse started, kept by whoever owns the bon cards,
// so a running pulse survives rebuilt and recycled line widgets. Keyed by
// (bon id, line id): line ids of two bons may repeat.
class SelectionFlashTracker {
public:
    static constexpr Millis pulseDuration{2100};

    // Takes the line's current generation at the given time: a non-zero
    // generation other than the last one seen restarts the pulse; 0 starts
    // nothing and lets a running pulse end. The start of the pulse, if one
    // was ever started and is remembered.
    std::optional<double> update(const FlashKey &key, std::int64_t generation, double nowMillis);
    std::optional<double> startOf(const FlashKey &key) const;
    // The pulse's value at the time, 0 to 1, or none when no pulse runs.
    std::optional<double> valueAt(const FlashKey &key, double nowMillis) const;
    // Forgets pulses that ended long enough ago that their generation has
    // expired too.
    void prune(double nowMillis);
    // Forgets the pulses of a bon that left the board, or of every bon
    // not in bonIds.
    void forgetBon(const QString &bonId);
    void retainBons(const QSet<QString> &bonIds);
    std::size_t size() const { return pulses_.size(); }

private:
    struct Pulse {
        std::int64_t generation = 0;
        double start = 0.0;
    };
    std::map<FlashKey, Pulse> pulses_;
};

// Covers its child with the orange pulse while the line's pulse runs:
// 0xFFEC6825 at |sin(6π·v)| × 0.65, v from 0 to 1 over 2100 ms. The overlay
// lets every pointer event through.
class SelectionFlash : public QWidget {
    Q_OBJECT
public:
    explicit SelectionFlash(QWidget *child = nullptr, QWidget *parent = nullptr);
    ~SelectionFlash() override;

    static double overlayOpacity(double value);

    void setChild(QWidget *child);
    QWidget *child() const { return child_; }
    // The line this flash covers, its current generation (0: none) and the
    // tracker that keeps its pulse. The tracker must outlive the widget.
    void setFlash(SelectionFlashTracker *tracker, const FlashKey &key, std::int64_t generation);

    // The running pulse's value, none when nothing runs.
    std::optional<double> value() const;
    bool isRunning() const { return value().has_value(); }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Overlay;
    void follow();

    QPointer<QWidget> child_;
    Overlay *overlay_;
    SelectionFlashTracker *tracker_ = nullptr;
    FlashKey key_;
    FrameClock::Handle frames_;
};

} // namespace orvento
