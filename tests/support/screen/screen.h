#pragma once

#include "presentation/theme/app_theme.h"
#include "presentation/widgets/animation_clock.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include "support/manual_scheduler.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace orvento::test {

// Loads the display's fonts into this test process, once, before the first
// screen is built.
void ensureScreenFonts();

// A widget under test: shown at a given size on the offscreen platform inside
// a ThemeScope, with its own virtual time (gestures and animations run on
// scheduler()), pictures for review and simulated touches and clicks.
class Screen {
public:
    Screen(QWidget *content, QSize size, AppTheme theme = buildOrventoThemeData(Presentation::defaults()));
    ~Screen();
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    ManualScheduler &scheduler() { return scheduler_; }
    FrameClock &clock() { return clock_; }
    GestureArena &arena() { return arena_; }
    ThemeScope &scope() { return *scope_; }
    QWidget *content() const { return content_; }

    void setTheme(AppTheme theme);
    // Replaces the content (for widgets that need the screen's scheduler).
    void setContent(QWidget *content);
    void resize(QSize size);
    // Lets pending layout and paint events run.
    void settle();

    // The window's picture, also written to $ORVENTO_TEST_BINARY_DIR/test-artifacts/<name>.png.
    QImage grab(const QString &name);
    static QString artifactPath(const QString &name);

    // Children by objectName (the identifying keys) and by accessible name.
    QWidget *byName(const QString &objectName) const;
    template <typename T>
    T *byName(const QString &objectName) const
    {
        return qobject_cast<T *>(byName(objectName));
    }
    QWidget *byAccessibleName(const QString &name) const;
    // The widget's rectangle in the window.
    QRect geometryOf(const QWidget *widget) const;
    QPoint centerOf(const QWidget *widget) const { return geometryOf(widget).center(); }

    // Pointer input in window coordinates, through Qt's input handling.
    void press(QPoint position, PointerKind kind = PointerKind::touch);
    void moveTo(QPoint position);
    void release();
    // A touch the system takes back (a cancelled pointer).
    void cancelTouch();
    void tap(QPoint position, PointerKind kind = PointerKind::touch);
    void tap(const QWidget *widget, PointerKind kind = PointerKind::touch) { tap(centerOf(widget), kind); }
    // Holds the pointer for the given virtual time before releasing it.
    void hold(QPoint position, Millis duration, PointerKind kind = PointerKind::touch);
    void longPress(const QWidget *widget, PointerKind kind = PointerKind::touch)
    {
        hold(centerOf(widget), GestureArena::longPressDelay, kind);
    }
    // Press, move in steps to the end, release.
    void drag(QPoint from, QPoint to, int steps = 8, PointerKind kind = PointerKind::touch);
    // Lets the touch feedback of the taps before fade out (virtual time runs
    // on by its fade), so that a picture shows the screen as the eye sees it
    // a moment after the finger lifts.
    void letPressMarksFade();

    // Moves virtual time on (timers, frames) and repaints.
    void advance(Millis duration);

private:
    ManualScheduler scheduler_;
    FrameClock clock_;
    FrameClock::Scope clockScope_;
    GestureArena arena_;
    std::unique_ptr<ThemeScope> scope_;
    QPointer<QWidget> content_;
    bool down_ = false;
    PointerKind kind_ = PointerKind::touch;
    QPoint position_;
};

// Channels differ by at most the tolerance.
bool colorNear(QColor actual, QColor expected, int tolerance = 6);
::testing::AssertionResult pixelNear(const QImage &image, QPoint point, QColor expected, int tolerance = 6);
// The colour of a over b at a's share (the 45 % of a disabled control).
QColor blend(QColor over, QColor base, double share);

} // namespace orvento::test
