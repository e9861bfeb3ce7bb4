#pragma once

#include "core/async/scheduler.h"
#include "core/async/subscription.h"
#include "core/platform/desktop_window.h"
#include "data/models/presentation.h"
#include "presentation/screens/setup/server_picker_page.h"
#include "presentation/state/app_scope.h"
#include "presentation/widgets/animation_clock.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvento {

class RequiredUpdateGate;
class ThemeScope;
class WindowFrame;

// The page shown while the configuration loads: the maker's name, the
// product's and a running progress ring on the brand blue.
class Splash : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb background = 0xFF06417E;

    explicit Splash(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    FrameClock::Handle frames_;
    double startMillis_ = 0.0;
};

// The page shown when the stored configuration cannot be read: the error and
// "Neu einrichten", which clears the configuration.
class ErrorScreen : public QWidget {
    Q_OBJECT
public:
    ErrorScreen(QString errorText, std::function<void()> onReset, QWidget *parent = nullptr);

    // The text shown under the icon.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Layout {
        QRectF icon;
        QRectF text;
        QRect button;
    };
    Layout layout() const;

    QString errorText_;
    QWidget *reset_;
};

// The application root: the theme, the window frame and the page the
// configuration state asks for. It follows the configuration state and, of
// the board, only its presentation: a board published with an equal
// presentation changes nothing here.
class OrventoApp : public QWidget {
    Q_OBJECT
public:
    enum class Page { none, splash, error, serverPicker, board };

    // Makes the board page of the scope (a new widget, owned by the root).
    using BoardPageFactory = std::function<QWidget *(AppScope &scope)>;

    struct Deps {
        // The top-level window, for the pages that act on it and for the
        // update gate's "Beenden".
        std::shared_ptr<DesktopWindow> window;
        Scheduler *scheduler = &Scheduler::system();
        PageFactory pages;
        BoardPageFactory boardPage;
    };

    static constexpr Millis themeFade{200};
    static constexpr const char *errorHeading = "Konfiguration konnte nicht geladen werden:\n";

    OrventoApp(AppScope &scope, Deps deps, QWidget *parent = nullptr);
    ~OrventoApp() override;

    Page page() const { return page_; }
    QWidget *pageWidget() const;
    ThemeScope &themeScope() const { return *themeScope_; }
    WindowFrame &frame() const { return *frame_; }
    // The update gate around the frame; none without a window to close.
    RequiredUpdateGate *updateGate() const { return gate_; }
    // The presentation the theme is built from now.
    const Presentation &presentation() const { return *presentation_; }
    // How often the theme changed since the root was made.
    int themeChanges() const { return themeChanges_; }
    // Whether the previous theme's picture is still fading out, and its opacity.
    bool isFading() const;
    double fadeOpacity() const;

signals:
    // A new page was placed.
    void pageShown(OrventoApp::Page page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Fade;

    void scheduleUpdate();
    void refresh(const AppConfigState &state);
    void showPage(const AppConfigState &state);
    void followPresentation(const Presentation &presentation);
    QWidget *makePage(Page page, const AppConfigState &state);

    AppScope &scope_;
    Deps deps_;
    ThemeScope *themeScope_;
    WindowFrame *frame_;
    RequiredUpdateGate *gate_ = nullptr;
    Fade *fade_;
    Page page_ = Page::none;
    QString pageError_;
    std::optional<Presentation> presentation_;
    int themeChanges_ = 0;
    bool updatePosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription configSubscription_;
    Subscription boardSubscription_;
};

} // namespace orvento
