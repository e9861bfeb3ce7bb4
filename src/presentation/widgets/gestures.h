#pragma once

#include "core/async/scheduler.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace orvento {

enum class PointerKind { mouse, touch };

// One step of a drag along its axis; positions in screen coordinates.
struct DragDetails {
    QPointF globalPosition;
    // Movement since the previous step, along the drag's axis only.
    QPointF delta;
    PointerKind kind = PointerKind::mouse;
};

struct DragHandlers {
    std::function<void(const DragDetails &)> onStart;
    std::function<void(const DragDetails &)> onUpdate;
    std::function<void(const DragDetails &)> onEnd;
    std::function<void()> onCancel;
    bool any() const { return onStart || onUpdate || onEnd || onCancel; }
};

// The gestures a widget takes: set the handlers it wants, leave the others
// empty. Made as a child of the widget (see on()); a widget without one, or
// without a handler for a gesture, leaves that gesture to its ancestors.
class GestureDetector : public QObject {
    Q_OBJECT
public:
    // The widget's detector, made when it has none yet.
    static GestureDetector &on(QWidget *widget);
    static GestureDetector *of(const QWidget *widget);

    QWidget *widget() const { return widget_; }

    std::function<void(QPointF globalPosition)> onTap;
    std::function<void(QPointF globalPosition)> onLongPress;
    // Press feedback of the widget that would take a tap or long press: the
    // pointer went down, and the press ended without a tap (moved away,
    // taken by a drag, cancelled). A tap or a long press ends it too.
    std::function<void(QPointF globalPosition)> onPressDown;
    std::function<void()> onPressEnd;
    DragHandlers horizontalDrag;
    DragHandlers verticalDrag;

    bool takesTap() const { return bool(onTap); }
    bool takesLongPress() const { return bool(onLongPress); }

private:
    explicit GestureDetector(QWidget *widget);
    QWidget *widget_;
};

// Recognises taps, long presses and horizontal and vertical drags from the
// mouse events of every window (Qt turns touches into mouse events that tell
// their device) and hands each to the innermost widget that takes it.
//
// - A pointer that moves beyond the slop (18 logical pixels for touch, 2 for a
//   mouse) is no tap or long press any more; a drag starts once it has moved
//   beyond the slop along the drag's axis.
// - A release within the slop is a tap, unless the long press (after 500 ms
//   held within the slop) has happened.
// - A cancelled touch cancels a running drag and any press.
//
// Time comes from the scheduler, so tests hold a press in virtual time.
class GestureArena : public QObject {
    Q_OBJECT
public:
    static constexpr Millis longPressDelay{500};
    static constexpr double touchSlop = 18.0;
    static constexpr double mouseSlop = 2.0;

    explicit GestureArena(Scheduler &scheduler);
    ~GestureArena() override;

    // The arena installed last and still alive, if any. Only that one
    // recognises gestures.
    static GestureArena *current();
    // Makes the program's arena (on Scheduler::system()) when none is
    // installed; every widget that takes gestures calls it.
    static void ensureInstalled();
    static double slop(PointerKind kind) { return kind == PointerKind::touch ? touchSlop : mouseSlop; }

    // Ends whatever pointer is being tracked, as a cancel.
    void cancel();
    bool tracking() const { return active_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Phase { pressed, moved, longPressed, draggingHorizontally, draggingVertically };

    void press(QWidget *target, QPointF global, PointerKind kind);
    void move(QPointF global);
    void release(QPointF global);
    void endPress();
    void fireLongPress();
    void reset();

    Scheduler &scheduler_;
    GestureArena *previous_ = nullptr;
    bool active_ = false;
    Phase phase_ = Phase::pressed;
    PointerKind kind_ = PointerKind::mouse;
    QPointF down_;
    QPointF last_;
    QPointer<GestureDetector> tap_;
    QPointer<GestureDetector> longPress_;
    QPointer<GestureDetector> feedback_;
    QPointer<GestureDetector> horizontal_;
    QPointer<GestureDetector> vertical_;
    bool pressShown_ = false;
    Timer longPressTimer_;
};

} // namespace orvento
