/*
 * Turns raw left-button mouse events into taps, long presses and drags for widgets that carry a
 * detector. An application-wide event filter picks the competing detectors on press, and later
 * moves, the release or a timer then decide which gesture wins. The phase runs from pressed to
 * long-pressed, or to moved and then a horizontal or vertical drag; once it leaves pressed, a tap
 * is no longer possible. Events are observed and passed on, so widgets still receive them as
 * usual. Handlers may destroy widgets or end the gesture, so detectors are held in guarded
 * pointers and callbacks are copied before they run.
 */
#include "presentation/widgets/gestures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWindow>

#include <cmath>

namespace orvento {

namespace {
GestureArena *installedArena = nullptr;

// Gives null when the window belongs to no top-level widget; the press is then ignored.
QWidget *widgetOfWindow(QWindow *window)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == window) {
            return top;
        }
    }
    return nullptr;
}
} // namespace

// The watched widget is also the QObject parent, so the detector dies with it, and of() can find
// it among the direct children without a separate registry.
GestureDetector::GestureDetector(QWidget *widget) : QObject(widget), widget_(widget)
{
    setObjectName(QStringLiteral("gesture-detector"));
}

// Repeated calls for one widget return the same detector, so handlers set from different places
// share it.
GestureDetector &GestureDetector::on(QWidget *widget)
{
    GestureArena::ensureInstalled();
    if (GestureDetector *existing = of(widget)) {
        return *existing;
    }
    return *new GestureDetector(widget);
}

GestureDetector *GestureDetector::of(const QWidget *widget)
{
    return widget ? widget->findChild<GestureDetector *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Arenas form a stack: a new one takes over and remembers its predecessor, which its destructor
// reinstates. The newer one must therefore be destroyed before the older.
GestureArena::GestureArena(Scheduler &scheduler) : scheduler_(scheduler), previous_(installedArena)
{
    installedArena = this;
    qApp->installEventFilter(this);
}

GestureArena::~GestureArena()
{
    qApp->removeEventFilter(this);
    if (installedArena == this) {
        installedArena = previous_;
    }
}

GestureArena *GestureArena::current() { return installedArena; }

void GestureArena::ensureInstalled()
{
    if (!installedArena && qApp) {
        // The program's arena, on the event loop's timers, for the rest of the run.
        static GestureArena *systemArena = new GestureArena(Scheduler::system());
        (void)systemArena;
    }
}

bool GestureArena::eventFilter(QObject *watched, QEvent *event)
{
    // Only the arena installed last recognises gestures.
    if (installedArena != this || !watched->isWindowType()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A second press during a running gesture is ignored, so the first one keeps its
        // detectors.
        if (mouse->button() != Qt::LeftButton || active_) {
            break;
        }
        QWidget *top = widgetOfWindow(static_cast<QWindow *>(watched));
        if (!top) {
            break;
        }
        QWidget *target = top->childAt(mouse->position().toPoint());
        const auto *device = mouse->pointingDevice();
        const PointerKind kind = device && device->type() == QInputDevice::DeviceType::TouchScreen
                                     ? PointerKind::touch
                                     : PointerKind::mouse;
        // Where no child lies under the pointer, the window's own widget is the target.
        press(target ? target : top, mouse->globalPosition(), kind);
        break;
    }
    case QEvent::MouseMove:
        if (active_) {
            move(static_cast<QMouseEvent *>(event)->globalPosition());
        }
        break;
    case QEvent::MouseButtonRelease:
        if (active_ && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            release(static_cast<QMouseEvent *>(event)->globalPosition());
        }
        break;
    case QEvent::TouchCancel:
        if (active_) {
            cancel();
        }
        break;
    default:
        break;
    }
    return false;
}

void GestureArena::press(QWidget *target, QPointF global, PointerKind kind)
{
    reset();
    // Walks from the innermost widget out to its window. The nearest taker wins separately for
    // each gesture, so a tap can go to a button while a vertical drag goes to the list around it.
    for (QWidget *w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        GestureDetector *d = GestureDetector::of(w);
        if (!d) {
            continue;
        }
        if (!tap_ && d->takesTap()) {
            tap_ = d;
        }
        if (!longPress_ && d->takesLongPress()) {
            longPress_ = d;
        }
        // Press feedback belongs to the nearest detector that takes a tap or a long press,
        // whichever of the two it is.
        if (!feedback_ && (d->takesTap() || d->takesLongPress())) {
            feedback_ = d;
        }
        if (!horizontal_ && d->horizontalDrag.any()) {
            horizontal_ = d;
        }
        if (!vertical_ && d->verticalDrag.any()) {
            vertical_ = d;
        }
    }
    if (!tap_ && !longPress_ && !horizontal_ && !vertical_) {
        return;
    }
    active_ = true;
    phase_ = Phase::pressed;
    kind_ = kind;
    down_ = global;
    last_ = global;
    if (longPress_) {
        longPressTimer_ = scheduler_.singleShot(longPressDelay, [this] { fireLongPress(); });
    }
    if (feedback_ && feedback_->onPressDown) {
        pressShown_ = true;
        auto fn = feedback_->onPressDown;
        fn(global);
    }
}

// Reports the end of the press at most once, since the flag is cleared before the handler runs.
// Must come before reset(), which drops the flag and the feedback detector silently.
void GestureArena::endPress()
{
    longPressTimer_.cancel();
    if (pressShown_) {
        pressShown_ = false;
        if (feedback_ && feedback_->onPressEnd) {
            auto fn = feedback_->onPressEnd;
            fn();
        }
    }
}

void GestureArena::fireLongPress()
{
    if (!active_ || phase_ != Phase::pressed) {
        return;
    }
    // Leaving the pressed phase here keeps the later release from also counting as a tap, and
    // further moves from starting a drag.
    phase_ = Phase::longPressed;
    endPress();
    if (longPress_ && longPress_->onLongPress) {
        auto fn = longPress_->onLongPress;
        fn(last_);
    }
}

void GestureArena::move(QPointF global)
{
    // The old position is kept before it is overwritten, because drag updates report the step
    // between two moves.
    const QPointF previous = last_;
    last_ = global;
    const double slop = GestureArena::slop(kind_);
    const QPointF total = global - down_;
    switch (phase_) {
    case Phase::pressed:
    case Phase::moved: {
        // The straight-line distance ends the press, but a drag needs one axis beyond the slop.
        // With a slop of 10, a move of (8, 8) is about 11.3 long: tap and long press are over, yet
        // no drag starts until x or y alone exceeds 10.
        if (phase_ == Phase::pressed && std::hypot(total.x(), total.y()) > slop) {
            phase_ = Phase::moved;
            endPress();
        }
        if (phase_ != Phase::moved) {
            return;
        }
        const bool horizontal = horizontal_ && std::abs(total.x()) > slop;
        const bool vertical = vertical_ && std::abs(total.y()) > slop;
        if (!horizontal && !vertical) {
            return;
        }
        // When both axes qualify, the longer one wins and a tie goes to horizontal: (12, 12) drags
        // horizontally, (12, 15) vertically.
        const bool pickHorizontal = horizontal && (!vertical || std::abs(total.x()) >= std::abs(total.y()));
        QPointer<GestureDetector> winner = pickHorizontal ? horizontal_ : vertical_;
        phase_ = pickHorizontal ? Phase::draggingHorizontally : Phase::draggingVertically;
        const DragHandlers handlers = pickHorizontal ? winner->horizontalDrag : winner->verticalDrag;
        // The drag counts from where the pointer went down.
        if (handlers.onStart) {
            handlers.onStart(DragDetails{down_, QPointF(), kind_});
        }
        // The start handler may have destroyed the detector or ended the gesture, so both are
        // checked again. This first update carries the whole distance since the press, slop
        // included; later ones carry single steps.
        if (winner && handlers.onUpdate && active_) {
            handlers.onUpdate(DragDetails{global, pickHorizontal ? QPointF(total.x(), 0) : QPointF(0, total.y()), kind_});
        }
        return;
    }
    case Phase::draggingHorizontally:
    case Phase::draggingVertically: {
        const bool horizontal = phase_ == Phase::draggingHorizontally;
        GestureDetector *winner = horizontal ? horizontal_.data() : vertical_.data();
        // The dragged widget is gone, so the gesture is dropped without an end or cancel call.
        if (!winner) {
            reset();
            return;
        }
        const auto onUpdate = horizontal ? winner->horizontalDrag.onUpdate : winner->verticalDrag.onUpdate;
        const QPointF step = global - previous;
        if (onUpdate) {
            onUpdate(DragDetails{global, horizontal ? QPointF(step.x(), 0) : QPointF(0, step.y()), kind_});
        }
        return;
    }
    case Phase::longPressed:
        return;
    }
}

void GestureArena::release(QPointF global)
{
    last_ = global;
    const Phase phase = phase_;
    QPointer<GestureDetector> tap = tap_;
    QPointer<GestureDetector> winner = phase == Phase::draggingHorizontally ? horizontal_ : vertical_;
    endPress();
    // State is cleared before the tap or end handler runs, so a handler that leads to a new press
    // finds the arena idle. What is needed afterwards was copied above.
    reset();
    if (phase == Phase::pressed && tap && tap->onTap) {
        auto fn = tap->onTap;
        fn(global);
    } else if ((phase == Phase::draggingHorizontally || phase == Phase::draggingVertically) && winner) {
        const auto onEnd = phase == Phase::draggingHorizontally ? winner->horizontalDrag.onEnd
                                                                : winner->verticalDrag.onEnd;
        if (onEnd) {
            onEnd(DragDetails{global, QPointF(), kind_});
        }
    }
}

// Ends the press feedback and tells a running drag it was cancelled; a pending tap or long press
// is simply dropped.
void GestureArena::cancel()
{
    if (!active_) {
        return;
    }
    const Phase phase = phase_;
    QPointer<GestureDetector> winner = phase == Phase::draggingHorizontally ? horizontal_ : vertical_;
    endPress();
    reset();
    if ((phase == Phase::draggingHorizontally || phase == Phase::draggingVertically) && winner) {
        const auto onCancel = phase == Phase::draggingHorizontally ? winner->horizontalDrag.onCancel
                                                                   : winner->verticalDrag.onCancel;
        if (onCancel) {
            onCancel();
        }
    }
}

// Leaves the pointer kind alone, as release() still reports it to the drag's end handler
// afterwards.
void GestureArena::reset()
{
    longPressTimer_.cancel();
    active_ = false;
    phase_ = Phase::pressed;
    pressShown_ = false;
    tap_.clear();
    longPress_.clear();
    feedback_.clear();
    horizontal_.clear();
    vertical_.clear();
}

} // namespace orvento
