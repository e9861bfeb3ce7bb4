#pragma once

#include "core/async/scheduler.h"
#include "presentation/view/board_screen_model.h"
#include "presentation/widgets/animation_clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

class ChromeButton;

// The strip along the top of the board while it is not live: red with a
// cloud-off icon on alert (disconnected, degraded), yellow with a sync icon
// while connecting or syncing. Its colour changes over 200 ms.
class StatusBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 36.0;

    explicit StatusBanner(QWidget *parent = nullptr);

    void setLook(const board_screen::BannerLook &look);
    const std::optional<board_screen::BannerLook> &look() const { return look_; }
    // The colour drawn now (between two looks while the change runs).
    QColor currentBackground() const { return background_.value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<board_screen::BannerLook> look_;
    ColorTween background_;
};

// A surface over the board that ends every tap, long press, drag, press
// and wheel turn that reaches it: nothing beneath it reacts.
class InputShield : public QWidget {
    Q_OBJECT
public:
    explicit InputShield(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

// Covers the whole screen while the server's display interface is not
// running, with "Erneut versuchen" and "Server wechseln". Takes every touch.
class BackendInactiveCover : public InputShield {
    Q_OBJECT
public:
    static constexpr double maxContentWidth = 560.0;

    BackendInactiveCover(std::function<void()> onRetry, std::function<void()> onChangeServer,
                         QWidget *parent = nullptr);

    ChromeButton *retryButton() const { return retry_; }
    ChromeButton *changeServerButton() const { return changeServer_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Layout;
    Layout layout() const;

    ChromeButton *retry_;
    ChromeButton *changeServer_;
};

// The lock screen: opaque in both colour schemes, takes every touch, wheel
// and drag. "Entsperren" arms a three-second window in which "Jetzt
// entsperren" (bottom right) unlocks; without it the window expires.
class LockScreen : public InputShield {
    Q_OBJECT
public:
    static constexpr Millis confirmWindow{3000};
    static constexpr double iconSize = 112.0;
    static constexpr double buttonHeight = 64.0;
    static constexpr double confirmInset = 24.0;

    struct Actions {
        std::function<void()> onArm;
        std::function<void()> onConfirm;
        std::function<void()> onExpire;
    };

    LockScreen(Scheduler &scheduler, Actions actions, QWidget *parent = nullptr);
    ~LockScreen() override;

    // The board's armed flag on every build: a change cancels the running
    // timer and, when armed, starts the three-second one.
    void setArmed(bool armed);
    bool armed() const { return armed_; }
    bool confirmTimerRunning() const { return confirmTimer_.isActive(); }

    ChromeButton *unlockButton() const { return unlock_; }
    // Shown only while armed.
    ChromeButton *confirmButton() const { return confirm_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Layout;
    Layout layout() const;
    void refreshButtons();

    Scheduler &scheduler_;
    Actions actions_;
    bool armed_ = false;
    Timer confirmTimer_;
    ChromeButton *unlock_;
    ChromeButton *confirm_;
};

} // namespace orvento
