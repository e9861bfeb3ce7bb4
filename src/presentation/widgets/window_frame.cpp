/*
 * Stacks the window's pages, message line and modal layer in one container and signals when the
 * topmost page may have changed. A pushed page is awaited: push suspends until close has taken the
 * page off the stack and, a turn of the event loop later, destroyed it. The message line hides
 * itself by timer. Callbacks for the next paint wait in a list that the paint hands to the event
 * loop.
 */
#include "presentation/widgets/window_frame.h"

#include "core/async/post.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvento {

// MessageLine ----------------------------------------------------------------

MessageLine::MessageLine(Scheduler &scheduler, QWidget *parent) : QWidget(parent), scheduler_(scheduler)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::hide();
}

void MessageLine::show(const QString &text)
{
    // The old timer goes first; left running, it would hide the new text before its own 4 s are
    // over.
    timer_.cancel();
    text_ = text;
    if (text_.isEmpty()) {
        hideLine();
        return;
    }
    // Stays below the modal layer: the frame made it before that one.
    QWidget::show();
    if (parentWidget()) {
        const int h = lineHeight();
        setGeometry(0, parentWidget()->height() - h, parentWidget()->width(), h);
    }
    update();
    timer_ = scheduler_.singleShot(duration, [this] { hideLine(); });
}

void MessageLine::hideLine()
{
    timer_.cancel();
    text_.clear();
    QWidget::hide();
}

int MessageLine::lineHeight() const
{
    const TextStyle style = ThemeScope::appTheme(this).messageLine.text;
    const double available = std::max(0, (parentWidget() ? parentWidget()->width() : QWidget::width()) - 32);
    // The 32 and 28 match the margins in paintEvent: 16 on each side, 14 above and below. In a
    // parent 800 px wide the text wraps at 768 px, and a text 19.2 px high gives 20 + 28 = 48.
    return int(std::ceil(TextBlock(text_, style, available, 3, true).size().height())) + 28;
}

void MessageLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppTheme &theme = ThemeScope::appTheme(this);
    painter.fillRect(rect(), theme.messageLine.background);
    paintLines(painter, QRectF(rect()).adjusted(16, 14, -16, -14), text_, theme.messageLine.text, 3,
               Qt::AlignLeft | Qt::AlignVCenter);
}

// Navigator ------------------------------------------------------------------

Navigator::Navigator(QWidget *parent) : QWidget(parent) {}

void Navigator::setRoot(QWidget *root)
{
    // Setting the current root again must do nothing, since the code below would delete it and
    // then use it.
    if (root_ == root) {
        return;
    }
    delete root_;
    root_ = root;
    if (root_) {
        root_->setParent(this);
        root_->setGeometry(rect());
        root_->show();
        root_->lower();
    }
    emit stackChanged();
}

QWidget *Navigator::top() const
{
    // Entries whose widget is already destroyed are skipped, so the next live page below counts as
    // the top.
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
        if (it->widget) {
            return it->widget;
        }
    }
    return root_;
}

Task<void> Navigator::push(QWidget *page)
{
    auto closed = std::make_shared<Completer<void>>();
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();
    pages_.push_back({page, page, closed});
    // A page destroyed by someone else counts as closed.
    connect(page, &QObject::destroyed, this, [this, page] { close(page); });
    emit stackChanged();
    co_await closed->future();
}

void Navigator::close(QWidget *page)
{
    // Compared by raw address, because the QPointer is already null when the page's destroyed
    // signal leads here.
    const auto it = std::find_if(pages_.begin(), pages_.end(), [page](const Page &p) { return p.raw == page; });
    if (it == pages_.end()) {
        return;
    }
    Page closing = *it;
    // The entry leaves the list before the widget goes: the later delete emits destroyed, which
    // calls close again, and that call must find nothing.
    pages_.erase(it);
    if (closing.widget) {
        closing.widget->hide();
    }
    emit stackChanged();
    QPointer<QWidget> gone = closing.widget;
    // Deferred so that a page can close itself from its own event handler. The task of push ends
    // only after the delete, which does nothing if the page went in the meantime.
    post([gone, closed = closing.closed] {
        delete gone.data();
        closed->complete();
    });
}

void Navigator::resizeEvent(QResizeEvent *)
{
    if (root_) {
        root_->setGeometry(rect());
    }
    for (const Page &p : pages_) {
        if (p.widget) {
            p.widget->setGeometry(rect());
        }
    }
}

// WindowFrame ----------------------------------------------------------------

WindowFrame::~WindowFrame()
{
    // The children go before QObject drops the connections: entries that
    // close as their owners go must not reach this half-destroyed frame.
    disconnect(navigator_, nullptr, this, nullptr);
    disconnect(modals_, nullptr, this, nullptr);
}

WindowFrame::WindowFrame(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), navigator_(new Navigator(this)), messageLine_(new MessageLine(scheduler, this)),
      modals_(new ModalLayer(this))
{
    setObjectName(QStringLiteral("window-frame"));
    connect(navigator_, &Navigator::stackChanged, this, &WindowFrame::topmostChanged);
    connect(modals_, &ModalLayer::entriesChanged, this, &WindowFrame::topmostChanged);
}

WindowFrame *WindowFrame::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *frame = qobject_cast<WindowFrame *>(const_cast<QWidget *>(w))) {
            return frame;
        }
    }
    return nullptr;
}

bool WindowFrame::isTopmost(const QWidget *page) const
{
    return page && modals_->isEmpty() && navigator_->top() == page;
}

void WindowFrame::afterFrame(std::function<void()> callback)
{
    // Without a visible area no paint would come, and the callback would wait for one.
    if (!isVisible() || width() <= 0 || height() <= 0) {
        post(std::move(callback));
        return;
    }
    afterFrame_.push_back(std::move(callback));
    update();
}

void WindowFrame::paintEvent(QPaintEvent *)
{
    if (afterFrame_.empty()) {
        return;
    }
    // Run once the paint has finished.
    for (auto &callback : std::exchange(afterFrame_, {})) {
        post(std::move(callback));
    }
}

void WindowFrame::resizeEvent(QResizeEvent *) { layoutLayers(); }

void WindowFrame::layoutLayers()
{
    navigator_->setGeometry(rect());
    modals_->setGeometry(rect());
    if (messageLine_->isShowing()) {
        const int h = messageLine_->lineHeight();
        messageLine_->setGeometry(0, height() - h, width(), h);
    }
    messageLine_->raise();
    modals_->raise();
}

} // namespace orvento
