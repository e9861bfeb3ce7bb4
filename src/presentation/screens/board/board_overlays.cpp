/*
 * Draws the board's notice strip and the two covers that lie over the board, painting text and
 * icons by hand and using child buttons for what can be tapped. Each cover works out its
 * rectangles from its current size in one layout function, which both the resize and the paint
 * handler call, so buttons and painted text stay aligned. The covers share a base that swallows
 * pointer input. The lock cover reports taps and expiry through callbacks and changes its armed
 * state when its owner calls setArmed.
 */
#include "presentation/screens/board/board_overlays.h"

#include "presentation/view/assets.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/gestures.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

using namespace board_screen;

// The covers measure these texts in layout() and paint them in paintEvent(), so both work from the
// same string.
const QString coverTitle = QStringLiteral("Orvento-Backend nicht aktiv");
const QString coverBody =
    QStringLiteral("In der param.ini des Kassenservers fehlt der Eintrag ORVENTO-NEU=1, oder die "
                   "ZRK-Schnittstelle läuft nicht. HTTP antwortet 503, MQTT 404.");
const QString lockTitle = QStringLiteral("Bildschirm gesperrt");
const QString lockHint = QStringLiteral("Zum Entsperren innerhalb von 3 Sekunden unten rechts bestätigen.");

} // namespace

// --- StatusBanner

StatusBanner::StatusBanner(QWidget *parent) : QWidget(parent), background_(noticeColor)
{
    setObjectName(QStringLiteral("status-banner"));
    // Qt no longer clears the area beneath, so paintEvent must fill the whole rectangle before it
    // may return early.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Each step of the colour animation needs its own repaint.
    background_.setOnTick([this] { update(); });
}

void StatusBanner::setLook(const BannerLook &look)
{
    if (look_ == look) {
        return;
    }
    // The first look appears at once, as there is no earlier one to fade from; later looks fade
    // from the colour shown. Icon and text change immediately in both cases.
    if (!look_) {
        background_.jumpTo(look.background);
    } else {
        background_.animateTo(look.background);
    }
    look_ = look;
    update();
}

QSize StatusBanner::sizeHint() const { return QSize(400, int(height)); }

void StatusBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), background_.value());
    if (!look_) {
        return;
    }
    const double padding = 12.0;
    const double iconSize = 18.0;
    // The class's own height constant hides QWidget's height(), hence the qualified call. The
    // maximum keeps the row from getting a negative width in a very narrow banner.
    const QRectF row(padding, 0, std::max(0.0, width() - 2 * padding), double(QWidget::height()));
    paintIcon(painter, QRectF(row.left(), (row.height() - iconSize) / 2, iconSize, iconSize), look_->icon, iconSize,
              look_->foreground);
    double right = row.right();
    if (look_->secondary) {
        const TextStyle style = TextStyle().withSize(12).withColor(Qt::white);
        // The secondary text gets at most half the row, so the main text keeps room. In a banner
        // 400 wide the row is 376 and the limit 188; a secondary text 100 wide moves the right
        // edge from 388 to 276, and the main text runs from 38 to 276.
        const double w = std::min(std::ceil(measureLine(*look_->secondary, style).width()), row.width() / 2);
        paintLine(painter, QRectF(right - w, 0, w, row.height()), *look_->secondary, style,
                  Qt::AlignRight | Qt::AlignVCenter);
        right -= w + 12.0;
    }
    const double left = row.left() + iconSize + 8.0;
    paintLine(painter, QRectF(left, 0, std::max(0.0, right - left), row.height()), look_->text,
              TextStyle().withSize(13).withWeight(700).withColor(look_->foreground));
}

// --- InputShield

InputShield::InputShield(QWidget *parent) : QWidget(parent)
{
    // Every tap and drag that reaches it ends here.
    GestureArena::ensureInstalled();
    // The handlers do nothing on purpose: they are there so that the shield itself takes the
    // gesture. Removing one would leave that kind of gesture unclaimed here.
    auto &detector = GestureDetector::on(this);
    detector.onTap = [](QPointF) {};
    detector.onLongPress = [](QPointF) {};
    detector.horizontalDrag.onStart = [](const DragDetails &) {};
    detector.verticalDrag.onStart = [](const DragDetails &) {};
}

// An ignored mouse or wheel event would travel on to the parent widget, so both are accepted.
void InputShield::mousePressEvent(QMouseEvent *event) { event->accept(); }
void InputShield::wheelEvent(QWheelEvent *event) { event->accept(); }

// --- BackendInactiveCover

struct BackendInactiveCover::Layout {
    QRectF icon;
    QRectF title;
    QRectF body;
    // Buttons use whole pixels because setGeometry takes a QRect; the painted parts keep
    // fractions.
    QRect retry;
    QRect changeServer;
};

BackendInactiveCover::BackendInactiveCover(std::function<void()> onRetry, std::function<void()> onChangeServer,
                                           QWidget *parent)
    : InputShield(parent)
{
    setObjectName(QStringLiteral("backend-inactive-cover"));
    retry_ = new ChromeButton(QStringLiteral("Erneut versuchen"), std::move(onRetry), this);
    retry_->setObjectName(QStringLiteral("backend-inactive-retry"));
    retry_->setEmphasis(ChromeEmphasis::filled);
    retry_->setButtonHeight(40);
    changeServer_ = new ChromeButton(QStringLiteral("Server wechseln"), std::move(onChangeServer), this);
    changeServer_->setObjectName(QStringLiteral("backend-inactive-change-server"));
    changeServer_->setEmphasis(ChromeEmphasis::outline);
    changeServer_->setForeground(coverText);
    changeServer_->setButtonHeight(40);
}

// Stacks icon, title, body and button row, and centres the stack vertically. With a title 30 high,
// a body 40 and buttons 40, the total is 196; in a height of 600 the icon starts at 202, the title
// at 262, the body at 300 and the buttons at 358. If the stack is taller than the cover, it starts
// at 0 and runs over the lower edge.
BackendInactiveCover::Layout BackendInactiveCover::layout() const
{
    Layout l;
    // Leaves 24 pixels on each side until the content reaches its greatest width.
    const double w = std::min(maxContentWidth, std::max(0.0, width() - 48.0));
    const TextStyle titleStyle = TextStyle().withSize(22).withWeight(700);
    const TextBlock title(coverTitle, titleStyle, w);
    const TextBlock body(coverBody, TextStyle().withSize(14), w);
    const QSize retry = retry_->sizeHint();
    const QSize change = changeServer_->sizeHint();
    const double buttons = std::max(retry.height(), change.height());
    const double total = 48 + 12 + title.size().height() + 8 + body.size().height() + 18 + buttons;
    const double left = (width() - w) / 2;
    double y = std::max(0.0, (height() - total) / 2);
    l.icon = QRectF((width() - 48) / 2.0, y, 48, 48);
    y += 48 + 12;
    l.title = QRectF(left, y, w, title.size().height());
    y += title.size().height() + 8;
    l.body = QRectF(left, y, w, body.size().height());
    y += body.size().height() + 18;
    // The buttons are centred as one row with a gap of 8: widths 150 and 130 make 288, so in a
    // width of 800 they start at 256 and 414.
    const int rowWidth = retry.width() + 8 + change.width();
    const int x = int(std::round((width() - rowWidth) / 2.0));
    l.retry = QRect(x, int(y), retry.width(), int(buttons));
    l.changeServer = QRect(x + retry.width() + 8, int(y), change.width(), int(buttons));
    return l;
}

void BackendInactiveCover::resizeEvent(QResizeEvent *)
{
    const Layout l = layout();
    retry_->setGeometry(l.retry);
    changeServer_->setGeometry(l.changeServer);
}

void BackendInactiveCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = coverColor;
    // Slightly translucent, so the board shows through faintly; the cover must therefore not be
    // marked as opaque.
    background.setAlphaF(0.96f);
    painter.fillRect(rect(), background);
    const Layout l = layout();
    paintIcon(painter, l.icon, Icons::power_off, 48, coverText);
    // Size, weight and width must match those in layout(), or the lines could break differently
    // from the measured height and run into the next part.
    TextBlock(coverTitle, TextStyle().withSize(22).withWeight(700).withColor(coverText), l.title.width())
        .paint(painter, l.title, Qt::AlignHCenter | Qt::AlignTop);
    TextBlock(coverBody, TextStyle().withSize(14).withColor(coverMuted), l.body.width())
        .paint(painter, l.body, Qt::AlignHCenter | Qt::AlignTop);
    // The outlined button's own border in the cover's colour.
    painter.setPen(QPen(coverOutline, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the inset of half a pixel keeps the line within the
    // button's rectangle.
    painter.drawRoundedRect(QRectF(l.changeServer).adjusted(0.5, 0.5, -0.5, -0.5), changeServer_->radius(),
                            changeServer_->radius());
}


// --- LockScreen

struct LockScreen::Layout {
    QRectF icon;
    QRectF title;
    QRect unlock;
    QRectF hint;
    QRect confirm;
};

LockScreen::LockScreen(Scheduler &scheduler, Actions actions, QWidget *parent)
    : InputShield(parent), scheduler_(scheduler), actions_(std::move(actions))
{
    // Not marked opaque although it paints every pixel: the window frame's
    // after-frame jobs run from its own paint, which Qt skips beneath
    // opaque children.
    setObjectName(QStringLiteral("lock-screen"));
    unlock_ = new ChromeButton(this);
    unlock_->setObjectName(QStringLiteral("lock-unlock"));
    unlock_->setLabel(QStringLiteral("Entsperren"));
    unlock_->setEmphasis(ChromeEmphasis::filled);
    unlock_->setButtonHeight(buttonHeight);
    unlock_->setFontSize(16);
    unlock_->setPadding(QMarginsF(32, 0, 32, 0));
    confirm_ = new ChromeButton(this);
    confirm_->setObjectName(QStringLiteral("lock-confirm"));
    confirm_->setLabel(QStringLiteral("Jetzt entsperren"));
    confirm_->setEmphasis(ChromeEmphasis::accent);
    confirm_->setButtonHeight(buttonHeight);
    confirm_->setFontSize(16);
    confirm_->setPadding(QMarginsF(32, 0, 32, 0));
    // This handler stays set in both states; refreshButtons() hides the button while the screen is
    // not armed.
    confirm_->setOnTap([this] {
        if (actions_.onConfirm) {
            actions_.onConfirm();
        }
    });
    // Sets the unarmed state. It must come last, because it shows, hides and places both buttons.
    refreshButtons();
}

LockScreen::~LockScreen() = default;

// Repeating the current state returns early, so a second setArmed(true) does not prolong the
// running confirm window. Expiry only calls onExpire; the screen stays armed until the owner calls
// setArmed(false).
void LockScreen::setArmed(bool armed)
{
    if (armed == armed_) {
        return;
    }
    armed_ = armed;
    // Without this, a timer from the earlier arming could still report expiry after the screen was
    // disarmed.
    confirmTimer_.cancel();
    if (armed_) {
        confirmTimer_ = scheduler_.singleShot(confirmWindow, [this] {
            if (actions_.onExpire) {
                actions_.onExpire();
            }
        });
    }
    refreshButtons();
}

void LockScreen::refreshButtons()
{
    if (armed_) {
        // While armed, a further tap on the unlock button must not ask for arming again.
        unlock_->setOnTap({});
    } else {
        unlock_->setOnTap([this] {
            if (actions_.onArm) {
                actions_.onArm();
            }
        });
    }
    confirm_->setVisible(armed_);
    // The handler ignores its argument, so null serves to place the buttons again without a real
    // resize.
    resizeEvent(nullptr);
    update();
}

LockScreen::Layout LockScreen::layout() const
{
    Layout l;
    // A width of 1000 gives the full 560, a width of 400 gives 352.
    const double w = std::min(560.0, std::max(0.0, width() - 48.0));
    const TextBlock hint(lockHint, TextStyle().withSize(14), w);
    const double titleHeight = measureLine(lockTitle, TextStyle().withSize(24).withWeight(700)).height();
    const QSize unlock = unlock_->sizeHint();
    const double total = iconSize + 24 + titleHeight + 24 + buttonHeight + 16 + hint.size().height();
    double y = std::max(0.0, (height() - total) / 2);
    l.icon = QRectF((width() - iconSize) / 2, y, iconSize, iconSize);
    y += iconSize + 24;
    l.title = QRectF((width() - w) / 2, y, w, titleHeight);
    y += titleHeight + 24;
    l.unlock = QRect(int(std::round((width() - unlock.width()) / 2.0)), int(y), unlock.width(), int(buttonHeight));
    y += buttonHeight + 16;
    l.hint = QRectF((width() - w) / 2, y, w, hint.size().height());
    const QSize confirm = confirm_->sizeHint();
    // Tied to the lower right corner, where the hint text sends the user, and so not counted in
    // the height of the centred stack.
    l.confirm = QRect(int(width() - confirmInset - confirm.width()), int(height() - confirmInset - buttonHeight),
                      confirm.width(), int(buttonHeight));
    return l;
}

void LockScreen::resizeEvent(QResizeEvent *)
{
    const Layout l = layout();
    unlock_->setGeometry(l.unlock);
    confirm_->setGeometry(l.confirm);
}

void LockScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), coverColor);
    const Layout l = layout();
    const QImage icon = Assets::image(QStringLiteral("assets/images/kavrel_icon.png"));
    // If the image cannot be loaded, its place stays empty and the rest does not move, since
    // layout() uses the fixed icon size.
    if (!icon.isNull()) {
        painter.drawImage(l.icon, icon);
    }
    paintLine(painter, l.title, lockTitle, TextStyle().withSize(24).withWeight(700).withColor(coverText),
              Qt::AlignHCenter | Qt::AlignVCenter);
    TextBlock(lockHint, TextStyle().withSize(14).withColor(coverMuted), l.hint.width())
        .paint(painter, l.hint, Qt::AlignHCenter | Qt::AlignTop);
}


} // namespace orvento
