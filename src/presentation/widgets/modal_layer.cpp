/*
 * Keeps a stack of dialogs, sheets and popups, with an Entry widget per item that covers the whole
 * layer and holds the caller's content. open() pushes an entry and shows the layer, setContent()
 * hands it the built widget and moves the focus, and close() takes it off the stack and posts the
 * result. Dismissal by tap, key, dismissTop() or a destroyed owner runs through Entry::dismiss(),
 * which ends in the same close(). Geometry comes from Entry::place(), run again when the layer
 * resizes, a content's size hint changes or a watched anchor moves.
 */
#include "presentation/widgets/modal_layer.h"

#include "core/async/post.h"
#include "presentation/view/box_painting.h"
#include "presentation/widgets/animation_clock.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMargins>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace orvento {

PopupAnchor::PopupAnchor(QWidget *widget, std::function<QRectF(const QWidget *, const QWidget *)> measure)
    : widget_(widget), measure_(std::move(measure))
{
    // The default measures the widget's own rectangle. Both positions are taken relative to the
    // window because mapTo() needs an ancestor, and the widget and the layer need not contain one
    // another.
    if (!measure_) {
        measure_ = [](const QWidget *w, const QWidget *layer) {
            return QRectF(QRect(w->mapTo(layer->window(), QPoint(0, 0)) - layer->mapTo(layer->window(), QPoint(0, 0)),
                                w->size()));
        };
    }
}

PopupAnchor PopupAnchor::below(QWidget *widget, double gap)
{
    return PopupAnchor(widget, [gap](const QWidget *w, const QWidget *layer) {
        const QPoint topLeft = w->mapTo(layer->window(), QPoint(0, 0)) - layer->mapTo(layer->window(), QPoint(0, 0));
        // The rectangle has no height, so its top and bottom are the same line: a widget at y 100,
        // 40 high, with gap 4 gives y 144.
        return QRectF(topLeft.x(), topLeft.y() + w->height() + gap, w->width(), 0);
    });
}

QRectF PopupAnchor::resolve(const QWidget *layer)
{
    // A widget that has moved to another window cannot be mapped to the layer's window, so it
    // keeps the last rectangle, just as a destroyed one does.
    if (widget_ && measure_ && widget_->window() == layer->window()) {
        rect_ = measure_(widget_, layer);
    }
    return rect_;
}

// One entry: the backdrop over the whole layer, with the content on it.
class ModalLayer::Entry : public QWidget {
public:
    // The focused widget is recorded here, before setContent() moves the focus into the entry;
    // close() gives the focus back to it.
    Entry(ModalLayer *layer, int id, Kind kind, QWidget *owner, std::optional<PopupAnchor> anchor,
          std::function<void()> dismissed)
        : QWidget(layer), layer_(layer), id_(id), kind_(kind), owner_(owner), anchor_(std::move(anchor)),
          dismissed_(std::move(dismissed)), previousFocus_(QApplication::focusWidget())
    {
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(layer->rect());
        GestureDetector &gestures = GestureDetector::on(this);
        gestures.onTap = [this](QPointF global) {
            // A tap inside the content's rectangle is left alone. While there is no content yet, a
            // tap anywhere dismisses.
            if (!content_ || !content_->geometry().contains(mapFromGlobal(global).toPoint())) {
                dismiss();
            }
        };
    }

    int id() const { return id_; }
    Kind kind() const { return kind_; }
    QWidget *owner() const { return owner_; }
    bool hadOwner() const { return hadOwner_; }
    QWidget *content() const { return content_; }
    std::optional<PopupAnchor> &anchor() { return anchor_; }
    QWidget *previousFocus() const { return previousFocus_; }
    void markOwner() { hadOwner_ = owner_ != nullptr; }

    void setContent(QWidget *content)
    {
        if (content && kind_ == Kind::sheet) {
            // A sheet scrolls when its content is taller than it may be.
            auto *scroll = new ScrollView(Qt::Vertical);
            scroll->setContent(content);
            // content_ becomes the scroll view, so the caller's widget is remembered separately
            // for callerContent().
            sheetContent_ = content;
            content = scroll;
            rise_.setOnTick([this] { place(); });
            rise_.start();
        }
        content_ = content;
        if (content_) {
            content_->setParent(this);
            content_->show();
        }
        place();
    }

    bool event(QEvent *event) override
    {
        // The content's size hint changed: place it again.
        if (event->type() == QEvent::LayoutRequest) {
            place();
        }
        return QWidget::event(event);
    }

    // What the caller made (for a sheet, inside its scroll view).
    QWidget *callerContent() const { return sheetContent_ ? sheetContent_.data() : content_.data(); }

    // Taking the callback out first makes this work once: a second Escape, or the owner's
    // destruction after the first, finds it empty and does nothing.
    void dismiss()
    {
        if (dismissed_) {
            auto fn = std::exchange(dismissed_, nullptr);
            layer_->close(id_, std::move(fn));
        }
    }
    void forgetDismiss() { dismissed_ = nullptr; }
    std::function<void()> takeDismiss() { return std::exchange(dismissed_, nullptr); }

    // Computes the content's rectangle from its size hint and the entry's kind. It may run at any
    // time, also before there is content, and then just fits the entry to the layer.
    void place()
    {
        setGeometry(layer_->rect());
        if (!content_) {
            return;
        }
        QSize hint = content_->sizeHint();
        // Plain widgets without a layout have no valid hint; their current size stands in for it.
        if (!hint.isValid()) {
            hint = content_->size();
        }
        hint = hint.expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
        const QRect area = rect();
        switch (kind_) {
        case Kind::dialog: {
            QMargins insets(24, 24, 24, 24);
            const QVariant own = content_->property(ModalLayer::dialogInsetsProperty);
            if (own.canConvert<QMargins>()) {
                insets = own.value<QMargins>();
            }
            // In an 800 x 600 layer the default insets leave at most 752 x 552. The lower bound of
            // zero matters when the layer is smaller than the insets and the difference turns
            // negative.
            const QSize size = hint.boundedTo(area.size() - QSize(insets.left() + insets.right(), insets.top() + insets.bottom()))
                                   .expandedTo(QSize(0, 0));
            content_->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
            break;
        }
        case Kind::sheet: {
            // At most 80 % of the window's height, rising from the bottom edge.
            const int height = std::min(hint.height(), int(area.height() * 0.8));
            // A sheet is 640 wide, or as wide as the layer if that is narrower; a wider hint
            // stretches it up to the layer's width. In a layer 1000 wide, a hint of 300 gives 640
            // and a hint of 700 gives 700.
            const int width = std::min(area.width(), std::max(hint.width(), std::min(area.width(), 640)));
            // The sheet keeps its full height while rising and just its top edge moves: at height
            // 480 and value 0.5 the top stands 240 above the bottom edge, with the rest below the
            // layer.
            const int shown = int(std::lround(height * rise_.value()));
            content_->setGeometry(QRect((area.width() - width) / 2, area.height() - shown, width, height));
            break;
        }
        case Kind::popup: {
            const QRectF at = anchor_ ? anchor_->resolve(layer_) : QRectF(area.center(), QSizeF());
            const QSize size = hint.boundedTo(area.size());
            int x = int(std::lround(at.left()));
            int y = int(std::lround(at.bottom()));
            // The popup opens below the anchor and flips above it when it does not fit below but
            // does fit above. With a layer 600 high, an anchor from 500 to 540 and a popup 200
            // high, 740 is too low, so y becomes 300.
            if (y + size.height() > area.height() && at.top() - size.height() >= 0) {
                y = int(std::lround(at.top())) - size.height();
            }
            // If neither side has room, or the popup would overhang at the right, it is pushed
            // back inside: x 700 with width 200 in a layer 800 wide becomes 600.
            x = std::clamp(x, 0, std::max(0, area.width() - size.width()));
            y = std::clamp(y, 0, std::max(0, area.height() - size.height()));
            content_->setGeometry(QRect(QPoint(x, y), size));
            break;
        }
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A popup does not dim the pages, yet its entry still covers the layer so that a tap
        // beside it arrives here.
        if (kind_ == Kind::popup) {
            return;
        }
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
        if (!content_) {
            return;
        }
        // Dialogs and sheets stand on the theme's dialog surface.
        const AppTheme &theme = ThemeScope::appTheme(this);
        const QRectF surface = content_->geometry();
        if (kind_ == Kind::dialog) {
            paintDecoration(painter, surface, BoxDecoration{theme.dialog.background, std::nullopt, 1, theme.dialog.radius});
        } else {
            // The surface reaches one radius past the sheet's bottom, which puts the lower rounded
            // corners outside the visible area and leaves just the upper ones to be seen.
            paintDecoration(painter, surface.adjusted(0, 0, 0, theme.dialog.radius),
                            BoxDecoration{theme.dialog.background, std::nullopt, 1, theme.dialog.radius});
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
            dismiss();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    ModalLayer *layer_;
    int id_;
    Kind kind_;
    // These widgets can be destroyed while the entry is open; QPointer then reads as null instead
    // of dangling.
    QPointer<QWidget> owner_;
    bool hadOwner_ = false;
    std::optional<PopupAnchor> anchor_;
    std::function<void()> dismissed_;
    QPointer<QWidget> previousFocus_;
    QPointer<QWidget> content_;
    QPointer<QWidget> sheetContent_;
    Animation rise_{Millis(250), Curve::easeOut};
};

ModalLayer::ModalLayer(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

// The callbacks are taken out before QWidget deletes the entries as children. An owner destroyed
// later in that teardown then finds nothing to dismiss and does not call into a half-destroyed
// layer.
ModalLayer::~ModalLayer()
{
    // Entries still open end with none when the layer goes.
    auto open = std::exchange(entries_, {});
    for (Entry *entry : open) {
        if (auto dismissed = entry->takeDismiss()) {
            post(std::move(dismissed));
        }
    }
}

int ModalLayer::entryCount() const { return int(entries_.size()); }

QWidget *ModalLayer::topContent() const { return entries_.empty() ? nullptr : entries_.back()->callerContent(); }

QRect ModalLayer::contentGeometry(const QWidget *content) const
{
    // The content must be a descendant of the layer, since mapTo() requires an ancestor.
    return QRect(content->mapTo(this, QPoint(0, 0)), content->size());
}

void ModalLayer::dismissTop()
{
    if (!entries_.empty()) {
        entries_.back()->dismiss();
    }
}

ModalLayer::Entry *ModalLayer::find(int id) const
{
    for (Entry *entry : entries_) {
        if (entry->id() == id) {
            return entry;
        }
    }
    return nullptr;
}

int ModalLayer::open(Kind kind, QWidget *owner, std::optional<PopupAnchor> anchor, std::function<void()> dismissed)
{
    // Ids count up and are not handed out again, so a late close() for an old entry cannot hit a
    // newer one.
    const int id = nextId_++;
    auto *entry = new Entry(this, id, kind, owner, std::move(anchor), std::move(dismissed));
    entry->markOwner();
    entries_.push_back(entry);
    if (owner) {
        // An entry whose owner goes closes with none.
        connect(owner, &QObject::destroyed, entry, [entry] { entry->dismiss(); });
    }
    if (auto &a = entry->anchor(); a && a->widget()) {
        watchAnchor(a->widget());
    }
    show();
    raise();
    entry->show();
    entry->raise();
    emit entriesChanged();
    return id;
}

void ModalLayer::setContent(int id, QWidget *content)
{
    Entry *entry = find(id);
    // The builder runs after open() and may close the entry before it returns. Its widget then has
    // no entry to own it and is deleted here.
    if (!entry) {
        delete content;
        return;
    }
    entry->setContent(content);
    // Focus into the entry: its first widget that takes focus, else itself.
    QWidget *target = entry;
    if (content && content->focusProxy()) {
        // The content names the widget that takes the focus first.
        target = content;
    } else if (content) {
        // Just the descendants are searched, not the content itself. If none qualifies, the entry
        // takes the focus, so Escape still reaches keyPressEvent().
        for (QWidget *w : content->findChildren<QWidget *>()) {
            if (w->focusPolicy() & Qt::TabFocus && w->isEnabled()) {
                target = w;
                break;
            }
        }
    }
    target->setFocus(Qt::PopupFocusReason);
}

// The first call for an id wins; a later one finds no entry and its result is dropped. The entry
// leaves the list before entriesChanged() is emitted, so listeners already see the new count.
void ModalLayer::close(int id, std::function<void()> deliver)
{
    Entry *entry = find(id);
    if (!entry) {
        return;
    }
    entries_.erase(std::find(entries_.begin(), entries_.end(), entry));
    entry->forgetDismiss();
    entry->hide();
    QPointer<QWidget> focus = entry->previousFocus();
    if (entries_.empty()) {
        hide();
    }
    // If the earlier focus widget has been destroyed, the entry now on top takes the focus, which
    // keeps the keys inside the layer.
    if (focus) {
        focus->setFocus(Qt::PopupFocusReason);
    } else if (!entries_.empty()) {
        entries_.back()->setFocus(Qt::PopupFocusReason);
    }
    emit entriesChanged();
    // Never inside the handler that chose the result: the entry goes and
    // the result arrives on the next turn of the event loop.
    QPointer<QWidget> gone(entry);
    // The layer may be destroyed before this runs and take the entry with it; the pointer is then
    // null and the delete does nothing, while the result is still delivered. The entry is deleted
    // first, so its content is gone when the caller continues.
    post([gone, deliver = std::move(deliver)] {
        delete gone.data();
        if (deliver) {
            deliver();
        }
    });
}

void ModalLayer::relayout()
{
    for (Entry *entry : entries_) {
        entry->place();
    }
}

void ModalLayer::resizeEvent(QResizeEvent *) { relayout(); }

void ModalLayer::watchAnchor(QWidget *widget)
{
    // Moving or resizing a parent shifts the anchor without an event on the anchor itself, so the
    // ancestors below the window are watched too.
    for (QWidget *w = widget; w && w != window(); w = w->parentWidget()) {
        w->installEventFilter(this);
    }
}

bool ModalLayer::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        relayout();
    }
    // The event is only observed; returning false lets the watched widget handle it as usual.
    return false;
}

} // namespace orvento
