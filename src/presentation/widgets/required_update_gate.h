#pragma once

#include "core/async/subscription.h"
#include "core/async/task.h"
#include "presentation/state/update_notifier.h"
#include "presentation/view/update_gate_values.h"
#include "presentation/widgets/animation_clock.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvento {

class AppScope;
class ChromeButton;
class DesktopWindow;
class ScrollView;

namespace detail {

// The scrolling middle of the update panel: symbol, title, notice, progress
// bar, message and percentage in one centred column.
class UpdateGateBody : public QWidget {
    Q_OBJECT
public:
    static constexpr double maxColumnWidth = 640.0;
    static constexpr double margin = 24.0;
    static constexpr double barHeight = 8.0;
    // One run of the indeterminate bar.
    static constexpr Millis indeterminatePeriod{1500};

    explicit UpdateGateBody(QWidget *parent = nullptr);

    void setContent(std::optional<UpdateGateContent> content);
    const std::optional<UpdateGateContent> &gateContent() const { return content_; }
    // The bar's track in this widget's coordinates; empty without a bar.
    QRectF barRect() const;
    // Whether the indeterminate bar is animating now.
    bool isAnimating() const { return frames_.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Layout;
    Layout layout(double width) const;
    void updateAnimation();

    std::optional<UpdateGateContent> content_;
    FrameClock::Handle frames_;
    double animationStart_ = 0.0;
    int laidOutWidth_ = -1;
};

} // namespace detail

// Lies around everything the application shows. While the scope has no
// pending update it shows its content unchanged. With one, the content stays
// alive as it is underneath but gets no touch, mouse or key input and loses
// the focus, and an opaque panel covers the whole window with the update's
// progress, "Erneut versuchen" (only while nothing works) and "Beenden".
class RequiredUpdateGate : public QWidget {
    Q_OBJECT
public:
    static constexpr double headerPadding = 16.0;
    static constexpr double iconSize = 44.0;
    static constexpr double footerPadding = 12.0;
    static constexpr double buttonGap = 12.0;
    static const QColor brandBlue;

    // The content (owned) fills the gate; window is the application window
    // that "Beenden" destroys.
    RequiredUpdateGate(AppScope &scope, DesktopWindow &window, QWidget *content, QWidget *parent = nullptr);
    ~RequiredUpdateGate() override;

    QWidget *content() const { return content_; }
    bool isBlocking() const { return blocking_; }
    QWidget *panel() const { return panel_; }
    QWidget *header() const { return header_; }
    QWidget *footer() const { return footer_; }
    ScrollView *bodyView() const { return bodyView_; }
    detail::UpdateGateBody *body() const { return body_; }
    ChromeButton *retryButton() const { return retry_; }
    ChromeButton *quitButton() const { return quit_; }

    // "Beenden" without asking: cancels the running update, stops the
    // current session's board (its release may fail) and destroys the
    // window. A second call while one runs does nothing.
    Task<void> quit();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void present(const std::optional<ClientUpdate> &update);
    void block();
    void unblock();
    void layoutPanel();

    AppScope &scope_;
    DesktopWindow &window_;
    QPointer<QWidget> content_;
    QWidget *panel_;
    QWidget *header_;
    ScrollView *bodyView_;
    detail::UpdateGateBody *body_;
    QWidget *footer_;
    ChromeButton *retry_;
    ChromeButton *quit_;
    bool blocking_ = false;
    bool quitting_ = false;
    QPointer<QWidget> savedFocus_;
    Subscription subscription_;
};

} // namespace orvento
