/*
 * Maps the configuration state to one root page and keeps the theme in step with the board's
 * presentation. A configuration change goes through scheduleUpdate() to refresh() on a later turn
 * of the loop, which sets the theme first and the page second. A board change skips the page and
 * goes straight to followPresentation(). When the theme really changes, a picture of the old look
 * is laid on top and faded out. The splash and the error screen paint themselves and place their
 * parts by hand, without Qt layouts.
 */
#include "app/orvento_app.h"

#include "core/async/post.h"
#include "core/async/task.h"
#include "core/platform/desktop_window_start.h"
#include "presentation/theme/app_theme.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/required_update_gate.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvento {

// ---- Splash ----

namespace {

constexpr double ringBox = 28.0;
constexpr double ringStroke = 3.0;
// One turn of the progress ring.
constexpr double ringPeriodMillis = 1400.0;

} // namespace

Splash::Splash(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("splash"));
    // Qt no longer clears the background before painting, so paintEvent() must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Each showing restarts the ring at zero and asks for a repaint per frame; hideEvent() gives the
// frame handle up again, so the animation is tied to visibility.
void Splash::showEvent(QShowEvent *)
{
    FrameClock &clock = FrameClock::current();
    startMillis_ = clock.nowMillis();
    frames_ = clock.onFrame([this]() { QWidget::update(); });
}

void Splash::hideEvent(QHideEvent *) { frames_.reset(); }

void Splash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(background));
    const AppTheme &theme = ThemeScope::appTheme(this);
    const TextStyle brand = theme.style(32, 700, Qt::white).withLetterSpacing(2);
    const TextStyle product = theme.style(16, 400, Qt::white);
    const QSizeF brandSize = measureLine(QStringLiteral("KAVREL"), brand);
    const QSizeF productSize = measureLine(QStringLiteral("Quarn Orvento"), product);
    // Height of the whole stack, gaps of 8 and 24 included, so that it can be centred as one
    // block; the steps of y below must use the same gaps.
    const double total = brandSize.height() + 8 + productSize.height() + 24 + ringBox;
    double y = (height() - total) / 2.0;
    paintLine(painter, QRectF(0, y, width(), brandSize.height()), QStringLiteral("KAVREL"), brand, Qt::AlignCenter);
    y += brandSize.height() + 8;
    paintLine(painter, QRectF(0, y, width(), productSize.height()), QStringLiteral("Quarn Orvento"), product,
              Qt::AlignCenter);
    y += productSize.height() + 24;

    // An indeterminate ring: an arc of a quarter turn going round.
    const double now = FrameClock::current().nowMillis() - startMillis_;
    // Position within the current turn, from 0 up to but not including 1: after 3500 ms the
    // remainder is 700 of 1400, so turn is 0.5.
    const double turn = std::fmod(now, ringPeriodMillis) / ringPeriodMillis;
    // The pen is centred on the arc's outline, so the box shrinks by half the stroke on each side:
    // 28 becomes 25, and the ring stays inside its 28 px.
    const QRectF ring = QRectF((width() - ringBox) / 2.0, y, ringBox, ringBox)
                            .adjusted(ringStroke / 2, ringStroke / 2, -ringStroke / 2, -ringStroke / 2);
    QPen pen(Qt::white, ringStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, positive counter-clockwise. The negative
    // start makes the ring run clockwise; the span is 270 * 16 / 3 = 1440, which is 90 degrees.
    painter.drawArc(ring, int(-turn * 360.0 * 16.0), 270 * 16 / 3);
}

// ---- ErrorScreen ----

namespace {

constexpr double errorIconSize = 48.0;

// Shared by layout() and paintEvent(), so the text is measured and painted in the same style and
// wraps the same way.
TextStyle errorTextStyle(const QWidget *widget)
{
    const AppTheme &theme = ThemeScope::appTheme(widget);
    return theme.text.bodyMedium.withColor(theme.orvento.colors().ink());
}

} // namespace

ErrorScreen::ErrorScreen(QString errorText, std::function<void()> onReset, QWidget *parent)
    : QWidget(parent), errorText_(std::move(errorText))
{
    setObjectName(QStringLiteral("error-screen"));
    reset_ = new FormButton(FormButton::Kind::filled, QStringLiteral("Neu einrichten"), std::move(onReset), this);
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setAccessibleName(QStringLiteral("Neu einrichten"));
}

QString ErrorScreen::text() const { return QString::fromUtf8(OrventoApp::errorHeading) + errorText_; }

// Computes the positions of icon, text and button from the current size; resizeEvent() uses it for
// the button and paintEvent() for the rest, so the two agree.
ErrorScreen::Layout ErrorScreen::layout() const
{
    // Leaves 24 px on each side: a width of 800 gives 752. A window narrower than 48 gives 0
    // instead of a negative width.
    const double maxWidth = std::max(0, width() - 48);
    const TextBlock block(text(), errorTextStyle(this), maxWidth);
    const QSize button = reset_->sizeHint();
    const double total = errorIconSize + 12 + block.size().height() + 16 + button.height();
    // Centred while it fits; in a lower window the stack starts at the top edge and runs off the
    // bottom, so the icon and the start of the message stay in view.
    const double top = std::max(0.0, (height() - total) / 2.0);
    Layout l;
    l.icon = QRectF((width() - errorIconSize) / 2.0, top, errorIconSize, errorIconSize);
    l.text = QRectF(24, l.icon.bottom() + 12, maxWidth, block.size().height());
    l.button = QRect(int((width() - button.width()) / 2.0), int(l.text.bottom() + 16), button.width(),
                     button.height());
    return l;
}

void ErrorScreen::resizeEvent(QResizeEvent *) { reset_->setGeometry(layout().button); }

void ErrorScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    painter.fillRect(rect(), theme.orvento.colors().canvas());
    const Layout l = layout();
    paintIcon(painter, l.icon, Icons::error, errorIconSize, theme.colorScheme.error);
    const TextBlock block(text(), errorTextStyle(this), l.text.width());
    block.paint(painter, l.text, Qt::AlignHCenter | Qt::AlignTop);
}

// ---- OrventoApp ----

// The picture of the window in the previous theme, laid over the new one and
// fading out.
class OrventoApp::Fade : public QWidget {
public:
    explicit Fade(QWidget *parent) : QWidget(parent), animation_(OrventoApp::themeFade, Curve::easeInOut)
    {
        setObjectName(QStringLiteral("theme-fade"));
        // The page underneath stays clickable while the picture fades.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        animation_.setOnTick([this]() { QWidget::update(); });
        animation_.setOnDone([this]() {
            hide();
            // Frees the window-sized picture as soon as the fade is over.
            picture_ = QPixmap();
        });
    }

    // Starting again during a fade replaces the picture and restarts the animation. The overlay is
    // raised so that it lies above the themed content.
    void start(QPixmap picture)
    {
        picture_ = std::move(picture);
        setGeometry(parentWidget()->rect());
        show();
        raise();
        animation_.start();
    }

    bool isRunning() const { return isVisible() && animation_.isRunning(); }
    // The inverse of the animation's value: at 0.25 the old picture still shows at 0.75. A hidden
    // overlay counts as 0.
    double opacity() const { return isVisible() ? 1.0 - animation_.value() : 0.0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(opacity());
        painter.drawPixmap(0, 0, picture_);
    }

private:
    Animation animation_;
    QPixmap picture_;
};

// The presentation starts from the defaults, so a theme exists before any configuration is read.
// The scheduler in deps must not be null, as it is dereferenced here.
OrventoApp::OrventoApp(AppScope &scope, Deps deps, QWidget *parent)
    : QWidget(parent), scope_(scope), deps_(std::move(deps)), presentation_(Presentation::defaults())
{
    setObjectName(QStringLiteral("orvento-app"));
    // Our own functions format numbers and times; the locale is the one the
    // toolkit's parts see.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Without a parent, window() would be this widget itself, so the title is set only when the
    // root sits in another window.
    if (parent) {
        window()->setWindowTitle(startWindowTitle);
    }
    themeScope_ = new ThemeScope(buildOrventoThemeData(*presentation_), this);
    // The update gate lies around the frame with its modal layer and message
    // line, so a required update covers every page, overlay and dialog.
    frame_ = new WindowFrame(*deps_.scheduler);
    if (deps_.window) {
        gate_ = new RequiredUpdateGate(scope_, *deps_.window, frame_);
        themeScope_->setContent(gate_);
    } else {
        themeScope_->setContent(frame_);
    }
    fade_ = new Fade(this);

    configSubscription_ = scope_.appConfig().observable().listen([this](const AppConfigState &) { scheduleUpdate(); });
    boardSubscription_ = scope_.board().listen([this](const BoardData &board) {
        // Without a configuration the default presentation stays in force, so board changes are
        // ignored until one is there.
        if (scope_.appConfig().state().config()) {
            followPresentation(board.presentation());
        }
    });
    // The configuration is read asynchronously: the first page is the splash
    // also when the reading is over before the next turn of the loop.
    showPage(AppConfigState::loading());
    scheduleUpdate();
}

OrventoApp::~OrventoApp()
{
    *alive_ = false;
    // Both callbacks capture this and must not run while the members go away.
    configSubscription_.cancel();
    boardSubscription_.cancel();
}

QWidget *OrventoApp::pageWidget() const { return frame_->navigator().root(); }

bool OrventoApp::isFading() const { return fade_->isRunning(); }

double OrventoApp::fadeOpacity() const { return fade_->opacity(); }

void OrventoApp::resizeEvent(QResizeEvent *)
{
    themeScope_->setGeometry(rect());
    if (fade_->isVisible()) {
        fade_->setGeometry(rect());
    }
}

// The page changes on the next turn of the loop: a page may have caused the
// change from inside one of its own handlers ("Neu einrichten").
void OrventoApp::scheduleUpdate()
{
    // Several changes before the posted call runs lead to one refresh, which reads the state as it
    // is then, not as it was when posted.
    if (updatePosted_) {
        return;
    }
    updatePosted_ = true;
    post([this, alive = std::weak_ptr<bool>(alive_)]() {
        // The posted call can outlive the root. alive_ holds the only strong reference, so an
        // expired pointer means the root is gone and this must not be touched.
        if (alive.expired()) {
            return;
        }
        // Cleared before refreshing, so a change raised during the refresh posts another one.
        updatePosted_ = false;
        refresh(scope_.appConfig().state());
    });
}

void OrventoApp::refresh(const AppConfigState &state)
{
    // Theme before page: the picture for the fade is taken while the old page is still in place,
    // and the new page is created under the new theme.
    followPresentation(state.config() ? scope_.board().get().presentation() : Presentation::defaults());
    showPage(state);
}

void OrventoApp::followPresentation(const Presentation &presentation)
{
    // Two filters: an equal presentation ends here, and a different one that yields an equal theme
    // ends below, without a fade or a count in themeChanges_.
    if (presentation_ && *presentation_ == presentation) {
        return;
    }
    presentation_ = presentation;
    AppTheme theme = buildOrventoThemeData(presentation);
    if (theme == themeScope_->theme()) {
        return;
    }
    // A hidden or empty window has no previous look worth fading from; the theme then changes at
    // once.
    if (isVisible() && !size().isEmpty()) {
        // The window as it looks now (a fade still running included).
        fade_->start(grab());
    }
    // Must follow grab(), or the picture would already show the new theme.
    themeScope_->setTheme(std::move(theme));
    ++themeChanges_;
}

// Loading wins over an error, an error over a configuration; with none of them the server picker
// is shown.
void OrventoApp::showPage(const AppConfigState &state)
{
    Page next = Page::serverPicker;
    if (state.isLoading()) {
        next = Page::splash;
    } else if (state.isError()) {
        next = Page::error;
    } else if (state.config()) {
        next = Page::board;
    }
    // A board page follows the scope itself, also into another configuration.
    if (next == page_ && (next != Page::error || state.errorText() == pageError_)) {
        return;
    }
    page_ = next;
    pageError_ = next == Page::error ? state.errorText() : QString();
    frame_->navigator().setRoot(makePage(next, state));
    emit pageShown(next);
}

// Returns a new widget without a parent for the navigator to take as root, or null when the
// factory for that page was not supplied.
QWidget *OrventoApp::makePage(Page page, const AppConfigState &state)
{
    switch (page) {
    case Page::none:
        return nullptr;
    case Page::splash:
        return new Splash;
    case Page::error:
        // The weak pointer keeps a late click from reaching a destroyed root. Clearing runs as a
        // task; the page changes later, through the configuration subscription.
        return new ErrorScreen(state.errorText(), [this, alive = std::weak_ptr<bool>(alive_)]() {
            if (!alive.expired()) {
                spawn(scope_.appConfig().clear(), QStringLiteral("Konfiguration entfernen"));
            }
        });
    case Page::serverPicker:
        return deps_.pages.serverPicker ? deps_.pages.serverPicker(ServerPickerOptions{}) : nullptr;
    case Page::board:
        return deps_.boardPage ? deps_.boardPage(scope_) : nullptr;
    }
    return nullptr;
}

} // namespace orvento
