/*
 * Covers the window's content with a full-size panel for as long as the scope holds a client
 * update, and uncovers it when the update is gone. Every change arrives in present, which fills
 * the body, shows or hides the retry button, places the parts and then blocks or unblocks the
 * content. The body measures its own column and subscribes to the frame clock only while a bar
 * without a fraction is on screen. Quitting runs as a coroutine that may outlive the gate.
 */
#include "presentation/widgets/required_update_gate.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "core/platform/desktop_window.h"
#include "presentation/state/app_scope.h"
#include "presentation/view/assets.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace orvento {

// This QColor constructor ignores the alpha byte, so the colour is opaque with red 0x06, green
// 0x41 and blue 0x7E.
const QColor RequiredUpdateGate::brandBlue = QColor(0xFF06417E);

namespace {

// Material "system_update".
const IconData systemUpdateIcon = materialIcon(0xE62A);
constexpr double symbolSize = 56.0;

const OrventoColors &colorsOf(const QWidget *widget) { return ThemeScope::orventoTheme(widget).colors(); }

TextStyle bodyStyle(const QWidget *widget, double size, bool bold = false)
{
    return TextStyle().withSize(size).withWeight(bold ? 700 : 400).withColor(colorsOf(widget).ink());
}

// The brand-blue bar with the icon and the title.
class GateHeader final : public QWidget {
public:
    explicit GateHeader(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("update-gate-header"));
        // Qt does not clear the background of such a widget, so paintEvent has to fill the whole
        // rectangle. The same holds for the footer, the panel and the body.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QSize sizeHint() const override
    {
        // Only the height matters to the gate, which stretches the bar over the full width.
        const int h = int(std::ceil(RequiredUpdateGate::iconSize + 2 * RequiredUpdateGate::headerPadding));
        return QSize(h, h);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), RequiredUpdateGate::brandBlue);
        const double pad = RequiredUpdateGate::headerPadding;
        const double size = RequiredUpdateGate::iconSize;
        const QRectF iconRect(pad, (height() - size) / 2.0, size, size);
        const QImage icon = Assets::image(QStringLiteral("assets/images/kavrel_icon.png"));
        // Without the image its place stays empty; the title is positioned from the rectangle and
        // does not move.
        if (!icon.isNull()) {
            painter.drawImage(iconRect, icon);
        }
        const double left = iconRect.right() + 16.0;
        const QRectF titleRect(left, 0, std::max(0.0, width() - left - pad), height());
        paintLine(painter, titleRect, QStringLiteral("Orvento aktualisieren"),
                  TextStyle().withSize(22).withWeight(700).withColor(Qt::white));
    }
};

// The bottom bar: a line on top, the buttons at the right end.
class GateFooter final : public QWidget {
public:
    explicit GateFooter(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("update-gate-footer"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const auto &colors = colorsOf(this);
        painter.fillRect(rect(), colors.surface());
        // This pixel row is the extra 1 in layoutPanel's footer height and button positions.
        painter.fillRect(QRect(0, 0, width(), 1), colors.border());
    }
};

// The whole-window cover; it takes every pointer event that reaches it so
// nothing goes on to the window behind the gate.
class GatePanel final : public QWidget {
public:
    explicit GatePanel(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("update-gate-panel"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), colorsOf(this).surface());
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    // Keys end here too: Qt passes an ignored key event on to the parent, so it would leave the
    // panel for the gate and the widgets above it.
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent *event) override { event->accept(); }
};

} // namespace

namespace detail {

// A part that is not shown keeps its null rectangle, which the centring step and the callers of
// barRect rely on.
struct UpdateGateBody::Layout {
    double height = 0.0;
    QRectF symbol;
    QRectF title;
    QRectF notice;
    QRectF bar;
    QRectF message;
    QRectF percentage;
};

UpdateGateBody::UpdateGateBody(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("update-gate-body"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UpdateGateBody::setContent(std::optional<UpdateGateContent> content)
{
    if (content == content_) {
        return;
    }
    // Has to be read before content_ is replaced. When only the message changes, the running
    // segment keeps its start time and does not jump back to the left.
    const bool wasIndeterminate = content_ && content_->showsBar && !content_->barFraction;
    content_ = std::move(content);
    if (!wasIndeterminate) {
        animationStart_ = FrameClock::current().nowMillis();
    }
    // Needs the new content_, since it decides from it whether frames are wanted.
    updateAnimation();
    updateGeometry();
    update();
}

// Stacks the parts from top to bottom for the given width. Text sizes and weights are repeated in
// paintEvent and must be the same there, or the texts wrap differently from their measured
// rectangles.
UpdateGateBody::Layout UpdateGateBody::layout(double width) const
{
    Layout l;
    if (!content_) {
        return l;
    }
    // A width smaller than the two margins gives a column of 0 and not a negative one.
    const double column = std::max(0.0, std::min(maxColumnWidth, width - 2 * margin));
    const double left = (width - column) / 2.0;
    double y = margin;
    l.symbol = QRectF(left, y, column, symbolSize);
    y += symbolSize + 20.0;
    const TextBlock title(content_->title, bodyStyle(this, 22, true), column);
    l.title = QRectF(left, y, column, title.size().height());
    y += l.title.height() + 12.0;
    const TextBlock notice(QStringLiteral("Die Bedienung ist bis zum Abschluss des Updates gesperrt."),
                           bodyStyle(this, 17), column);
    l.notice = QRectF(left, y, column, notice.size().height());
    y += l.notice.height() + 24.0;
    if (content_->showsBar) {
        l.bar = QRectF(left, y, column, barHeight);
        y += barHeight;
    }
    // This gap is added with or without a bar. Without one the message starts 24 + 16 = 40 px
    // below the notice, with one it starts the bar's height further down.
    y += 16.0;
    const TextBlock message(content_->message, bodyStyle(this, 18), column);
    l.message = QRectF(left, y, column, message.size().height());
    y += l.message.height();
    if (content_->percentage) {
        y += 12.0;
        const TextBlock percent(*content_->percentage, bodyStyle(this, 22, true), column);
        l.percentage = QRectF(left, y, column, percent.size().height());
        y += l.percentage.height();
    }
    // Set before the shift, so the size hint does not depend on how tall the widget is at the
    // moment.
    l.height = y + margin;
    // Centred vertically when the view is taller than the column.
    const double shift = std::max(0.0, (height() - l.height) / 2.0);
    for (QRectF *r : {&l.symbol, &l.title, &l.notice, &l.bar, &l.message, &l.percentage}) {
        if (!r->isNull()) {
            r->translate(0, shift);
        }
    }
    return l;
}

QSize UpdateGateBody::sizeHint() const
{
    // Without a width yet, the hint assumes the widest column and its margins.
    const int w = width() > 0 ? width() : int(maxColumnWidth + 2 * margin);
    return QSize(w, int(std::ceil(layout(w).height)));
}

// Measured anew on each call, so it follows the current size and content; without a bar it is
// null.
QRectF UpdateGateBody::barRect() const { return layout(width()).bar; }

void UpdateGateBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone only moves the column, so the size hint is still right and the
    // parent need not lay out again.
    if (event->size().width() != laidOutWidth_) {
        // The column wraps anew: the height it needs changes with the width.
        laidOutWidth_ = event->size().width();
        updateGeometry();
    }
}

void UpdateGateBody::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt has already updated isVisible when the show and hide events arrive, so the same check
    // starts the frames here and stops them in hideEvent.
    updateAnimation();
}

void UpdateGateBody::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateAnimation();
}

// Safe to call after any change: it keeps a running subscription, starts a missing one, and ends
// it once a fraction arrives, the bar goes or the widget is hidden.
void UpdateGateBody::updateAnimation()
{
    const bool indeterminate = content_ && content_->showsBar && !content_->barFraction;
    if (indeterminate && isVisible()) {
        if (!frames_.isActive()) {
            // Only the bar is repainted per frame; the texts around it stay as they are.
            frames_ = FrameClock::current().onFrame([this] { update(barRect().toAlignedRect()); });
        }
    } else {
        frames_.reset();
    }
}

void UpdateGateBody::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &colors = colorsOf(this);
    painter.fillRect(rect(), colors.surface());
    if (!content_) {
        return;
    }
    const Layout l = layout(width());
    const double column = l.title.width();
    paintIcon(painter, l.symbol, systemUpdateIcon, symbolSize, colors.heading());
    TextBlock(content_->title, bodyStyle(this, 22, true), column).paint(painter, l.title, Qt::AlignHCenter | Qt::AlignTop);
    TextBlock(QStringLiteral("Die Bedienung ist bis zum Abschluss des Updates gesperrt."), bodyStyle(this, 17), column)
        .paint(painter, l.notice, Qt::AlignHCenter | Qt::AlignTop);
    if (content_->showsBar) {
        painter.fillRect(l.bar, colors.border());
        if (content_->barFraction) {
            QRectF filled = l.bar;
            // A fraction of 0.25 on a track of 400 px fills 100 px from the left.
            filled.setWidth(l.bar.width() * *content_->barFraction);
            painter.fillRect(filled, RequiredUpdateGate::brandBlue);
        } else {
            // A segment of a third of the track runs in from the left and out at the right.
            const double period = double(indeterminatePeriod.count());
            // t runs from 0 up to but not including 1 and then starts over: one and a half periods
            // after the start it is 0.5. A clock reading before the start counts as 0.
            const double t = std::fmod(std::max(0.0, FrameClock::current().nowMillis() - animationStart_), period) / period;
            const double segment = l.bar.width() / 3.0;
            // On a track from 0 to 300 the segment is 100 wide. It starts at -100 for t = 0, at
            // 100 for t = 0.5 and nears 300 at the end; the intersection cuts off what lies
            // outside the track.
            const double start = l.bar.left() - segment + t * (l.bar.width() + segment);
            const QRectF run = QRectF(start, l.bar.top(), segment, l.bar.height()).intersected(l.bar);
            painter.fillRect(run, RequiredUpdateGate::brandBlue);
        }
    }
    TextBlock(content_->message, bodyStyle(this, 18), column).paint(painter, l.message, Qt::AlignHCenter | Qt::AlignTop);
    if (content_->percentage) {
        TextBlock(*content_->percentage, bodyStyle(this, 22, true), column)
            .paint(painter, l.percentage, Qt::AlignHCenter | Qt::AlignTop);
    }
}

} // namespace detail

// A null content is replaced by an empty widget, so the rest of the class has something to size
// and disable.
RequiredUpdateGate::RequiredUpdateGate(AppScope &scope, DesktopWindow &window, QWidget *content, QWidget *parent)
    : QWidget(parent), scope_(scope), window_(window), content_(content ? content : new QWidget)
{
    setObjectName(QStringLiteral("required-update-gate"));
    content_->setParent(this);
    // setParent hides a widget, so it has to be shown again.
    content_->show();

    panel_ = new GatePanel(this);
    header_ = new GateHeader(panel_);
    bodyView_ = new ScrollView(Qt::Vertical, panel_);
    body_ = new detail::UpdateGateBody;
    bodyView_->setContent(body_);
    footer_ = new GateFooter(panel_);
    retry_ = new ChromeButton(QStringLiteral("Erneut versuchen"), [this] {
        // The update is read again at the tap, because it may have gone or become busy since the
        // button was shown. A second retry is then not started.
        const auto &update = scope_.updateInfo().get();
        if (!update || update->busy()) {
            return;
        }
        spawn(scope_.updates().retry(), QStringLiteral("Update erneut versuchen"));
    }, footer_);
    retry_->setEmphasis(ChromeEmphasis::filled);
    quit_ = new ChromeButton(QStringLiteral("Beenden"), [this] { spawn(quit(), QStringLiteral("Beenden")); }, footer_);
    quit_->setEmphasis(ChromeEmphasis::outline);
    for (ChromeButton *button : {retry_, quit_}) {
        button->setPadding(QMarginsF(12, 12, 12, 12));
        button->setFontSize(16);
        button->setMaxLines(1);
    }
    retry_->setObjectName(QStringLiteral("update-gate-retry"));
    quit_->setObjectName(QStringLiteral("update-gate-quit"));
    panel_->hide();

    // Subscribed only after all child widgets exist, because present uses them.
    subscription_ = scope_.updateInfo().listen([this](const std::optional<ClientUpdate> &update) { present(update); });
    // Brings the gate in step with the value already held, without waiting for the next change.
    present(scope_.updateInfo().get());
}

// The listener captures this, so it must not be called once the gate is being torn down.
RequiredUpdateGate::~RequiredUpdateGate() { subscription_.cancel(); }

void RequiredUpdateGate::present(const std::optional<ClientUpdate> &update)
{
    if (!update) {
        // Clearing the content also ends the body's frame subscription.
        body_->setContent(std::nullopt);
        unblock();
        return;
    }
    const UpdateGateContent content = updateGateContent(*update);
    body_->setContent(content);
    // Hidden, not deleted: the tap that asked for the retry may still be
    // running in the button.
    retry_->setVisible(content.showsRetry);
    // Follows setVisible, as the footer reserves room for the retry button only when it is shown.
    layoutPanel();
    block();
}

void RequiredUpdateGate::block()
{
    // present calls this for each update. Running on while blocked would look at the focus again,
    // find it in the panel and lose the widget remembered at the start.
    if (blocking_) {
        return;
    }
    blocking_ = true;
    // Read before the content is disabled, because disabling takes the focus away. Focus outside
    // the content is not remembered.
    QWidget *focus = QApplication::focusWidget();
    savedFocus_ = focus && content_ && content_->isAncestorOf(focus) ? focus : nullptr;
    // A disabled content gets no input and cannot hold or take the focus,
    // also for a dialog that opens underneath later; it stays as it is.
    content_->setEnabled(false);
    panel_->setGeometry(rect());
    panel_->show();
    panel_->raise();
    layoutPanel();
    panel_->setFocus(Qt::OtherFocusReason);
}

void RequiredUpdateGate::unblock()
{
    if (!blocking_) {
        return;
    }
    blocking_ = false;
    // Read before hide, which moves the focus out of the panel.
    const bool panelHadFocus = panel_->isAncestorOf(QApplication::focusWidget()) || panel_->hasFocus();
    panel_->hide();
    content_->setEnabled(true);
    // The content must be enabled again by now, since isEnabled is false under a disabled parent.
    // If the remembered widget cannot take the focus, the content gets it, but only if the panel
    // had it; focus elsewhere is left alone.
    if (savedFocus_ && savedFocus_->isEnabled() && savedFocus_->isVisible()) {
        savedFocus_->setFocus(Qt::OtherFocusReason);
    } else if (panelHadFocus && content_) {
        content_->setFocus(Qt::OtherFocusReason);
    }
    savedFocus_ = nullptr;
}

void RequiredUpdateGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    content_->setGeometry(rect());
    // Done while the panel is hidden as well, so it has the right size when it appears.
    panel_->setGeometry(rect());
    layoutPanel();
}

void RequiredUpdateGate::layoutPanel()
{
    const int w = width();
    const int h = height();
    const int headerHeight = header_->sizeHint().height();
    header_->setGeometry(0, 0, w, headerHeight);

    const int pad = int(footerPadding);
    const QSize quitSize = quit_->sizeHint();
    // isVisibleTo asks whether the button would show if the footer did. isVisible would be false
    // while the panel is hidden, which it still is when present first lays it out.
    const QSize retrySize = retry_->isVisibleTo(footer_) ? retry_->sizeHint() : QSize(0, 0);
    const int buttonHeight = std::max(quitSize.height(), retrySize.height());
    const int footerHeight = 1 + pad + buttonHeight + pad;
    // In a window too low for both bars the footer stays below the header and runs out at the
    // bottom. With a header of 80 and a footer of 73, a height of 600 puts it at 527, a height of
    // 100 at 80, which leaves the body no room.
    const int footerTop = std::max(headerHeight, h - footerHeight);
    footer_->setGeometry(0, footerTop, w, footerHeight);
    int right = w - pad;
    // Placed from the right edge inwards, quit first, so it keeps its place when the retry button
    // comes or goes. Both buttons get the height of the taller one.
    quit_->setGeometry(right - quitSize.width(), 1 + pad, quitSize.width(), buttonHeight);
    right -= quitSize.width() + int(buttonGap);
    if (retry_->isVisibleTo(footer_)) {
        retry_->setGeometry(right - retrySize.width(), 1 + pad, retrySize.width(), buttonHeight);
    }
    bodyView_->setGeometry(0, headerHeight, w, std::max(0, footerTop - headerHeight));
}

Task<void> RequiredUpdateGate::quit()
{
    // The flag is not reset, so further taps during the wait do nothing.
    if (quitting_) {
        co_return;
    }
    quitting_ = true;
    // The gate may be deleted while the coroutine waits. What is needed afterwards is therefore
    // held in locals, and self tells whether the gate still exists.
    QPointer<RequiredUpdateGate> self(this);
    DesktopWindow *window = &window_;
    // The update is cancelled before the wait, so it does not run on while the session stops.
    scope_.updates().cancel();
    if (auto session = scope_.session().get()) {
        try {
            co_await session->coordinator().stop(false);
        } catch (const std::exception &error) {
            // The board goes either way; the window is closed all the same.
            ClientLog::instance().warn(QStringLiteral("Beenden: Anzeige nicht sauber beendet: ") + errorText(error));
        }
    }
    // With the gate gone, the window is left alone.
    if (!self) {
        co_return;
    }
    co_await window->destroy();
}

} // namespace orvento
