/*
 * Draws a closed selection box and runs the popup list that belongs to it. A tap or an activation
 * key leads to open(), which starts the coroutine showList(); that shows a scrolling list in the
 * modal layer, waits for it to close and reports the chosen index to the change action. The choice
 * doesn't alter the selection by itself: the owner has to call setSelectedIndex(). list_ is the
 * shared sign of an open list, which blocks a second opening and turns the arrow. As the box may
 * be destroyed during the wait, the coroutine goes through a guarded pointer afterwards.
 */
#include "presentation/widgets/drop_down.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/key_control.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvento {

namespace {

// Also the least height of the box and its minimum width.
constexpr double arrowSize = 22.0;
constexpr int listPadding = 8;
constexpr int listSidePadding = 14;
constexpr int listMaxWidth = 420;

// The open list: one row per entry, the chosen one marked.
class DropDownList : public QWidget {
public:
    DropDownList(QStringList entries, std::optional<int> selected, TextStyle style, int minWidth,
                 std::function<void(int)> choose)
        : entries_(std::move(entries)), selected_(selected), style_(std::move(style)), minWidth_(minWidth),
          choose_(std::move(choose))
    {
        setObjectName(QStringLiteral("drop-down-list"));
        GestureDetector::on(this).onTap = [this](QPointF global) {
            // The tap arrives in global coordinates. A tap in the padding above or below the rows
            // matches no row and leaves the list open.
            const QPoint at = mapFromGlobal(global).toPoint();
            for (int i = 0; i < int(entries_.size()); ++i) {
                if (rowRect(i).contains(at)) {
                    // A copy, because choosing closes the popup and may destroy this list, and
                    // with it choose_, during the call.
                    auto choose = choose_;
                    choose(i);
                    return;
                }
            }
        };
    }

    // Shared by hit testing, painting and the popup's first scroll, so the three agree. Row 2
    // starts at 8 + 2 * 44 = 96 and is 44 high. The index isn't checked.
    QRect rowRect(int index) const
    {
        return QRect(0, listPadding + index * DropDown::listRowHeight, width(), DropDown::listRowHeight);
    }

    QSize sizeHint() const override
    {
        double widest = 0.0;
        for (const QString &entry : entries_) {
            widest = std::max(widest, measureLine(entry, style_).width());
        }
        // The inner min() keeps the lower bound from exceeding the upper one, which std::clamp
        // requires. Text 500 wide gives 528, cut to 420; if the box's frame is 460 wide, the max()
        // below then raises the list to 460, so the limit applies to the text and not to the
        // frame.
        const int width = std::clamp(int(std::ceil(widest)) + 2 * listSidePadding, std::min(minWidth_, listMaxWidth),
                                     listMaxWidth);
        return QSize(std::max(width, minWidth_), int(entries_.size()) * DropDown::listRowHeight + 2 * listPadding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme &theme = ThemeScope::appTheme(this);
        const OrventoColors &colors = theme.orvento.colors();
        paintDecoration(painter, rect(), BoxDecoration{theme.popupMenu.background, theme.popupMenu.border, 1,
                                                       theme.popupMenu.radius});
        for (int i = 0; i < int(entries_.size()); ++i) {
            const QRectF row = rowRect(i);
            // An empty selection compares unequal to any index, so no row is marked then.
            const bool chosen = selected_ == i;
            if (chosen) {
                // One pixel is left free at either side so that the mark doesn't cover the popup's
                // border.
                painter.fillRect(row.adjusted(1, 0, -1, 0), colors.panelAlternate());
            }
            const TextStyle style = chosen ? style_.withWeight(600) : style_;
            paintLine(painter, row.adjusted(listSidePadding, 0, -listSidePadding, 0), entries_[i], style,
                      Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

private:
    QStringList entries_;
    std::optional<int> selected_;
    TextStyle style_;
    int minWidth_;
    std::function<void(int)> choose_;
};

// The open list in a scrolling view: a list taller than the window scrolls
// within it, and the chosen entry starts in view.
class DropDownPopup : public ScrollView {
public:
    DropDownPopup(DropDownList *list, std::optional<int> selected) : ScrollView(Qt::Vertical), selected_(selected)
    {
        setObjectName(QStringLiteral("drop-down-popup"));
        setContent(list);
        // Set after setContent(), so a resize that happens during that call finds list_ null and
        // skips the scrolling.
        list_ = list;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        ScrollView::resizeEvent(event);
        // Once the view has its place (at first it may get the list's whole
        // height) and the list is longer than the view.
        if (!shownChosen_ && selected_ && list_ && height() > 0 && extent() > 0) {
            // Done once, so later resizes don't undo the user's own scrolling. It also counts as
            // done when the row was in view already.
            shownChosen_ = true;
            const QRect row = list_->rowRect(*selected_);
            // With a view 300 high, row 10 spans 448 to 491 and its centre is 469, so the view
            // jumps to 319 and the row sits in the middle. Row 2 ends at 139 and needs no jump.
            if (row.bottom() > height()) {
                jumpTo(row.center().y() - height() / 2.0);
            }
        }
    }

private:
    std::optional<int> selected_;
    QPointer<DropDownList> list_;
    bool shownChosen_ = false;
};

} // namespace

DropDown::DropDown(QWidget *parent) : QWidget(parent)
{
    // The box takes the focus by Tab, not by a click.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    GestureDetector::on(this).onTap = [this](QPointF) { open(); };
}

DropDown::~DropDown() = default;

void DropDown::setEntries(QStringList entries)
{
    entries_ = std::move(entries);
    // Keeps selected_ within entries_, which paintEvent() relies on when it indexes without a
    // check. With index 3 selected, a new list of three entries clears it, while one of five keeps
    // 3 even if the text there differs. The change action isn't called.
    if (selected_ && (*selected_ < 0 || *selected_ >= int(entries_.size()))) {
        selected_.reset();
    }
    updateGeometry();
    update();
}

// Checked against the present entries, so setEntries() has to come first when both change. Doesn't
// call the change action.
void DropDown::setSelectedIndex(std::optional<int> index)
{
    if (index && (*index < 0 || *index >= int(entries_.size()))) {
        index.reset();
    }
    if (index == selected_) {
        return;
    }
    selected_ = index;
    update();
}

void DropDown::setHint(QString hint)
{
    hint_ = std::move(hint);
    update();
}

void DropDown::setOnChanged(std::function<void(int)> onChanged)
{
    onChanged_ = std::move(onChanged);
    // Having an action or not decides between normal and muted colours, so the box must be
    // repainted.
    update();
}

void DropDown::setTextSize(double size)
{
    // NaN, infinity, zero and negative sizes fall back to 14.
    textSize_ = std::isfinite(size) && size > 0.0 ? size : 14.0;
    updateGeometry();
    update();
}

// Read when the list is opened; a list that is open already keeps its place and width.
void DropDown::setFrameMargins(QMargins margins) { frameMargins_ = margins; }

TextStyle DropDown::textStyle() const
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    return theme.style(textSize_, 400, theme.orvento.colors().ink());
}

QSize DropDown::sizeHint() const
{
    const TextStyle style = textStyle();
    // Measures the hint and all entries, not just the chosen one, so the size stays the same when
    // the selection changes. Text 100 wide asks for 100 + 4 + 22 = 126; the text's share ends at
    // 400.
    double widest = measureLine(hint_, style).width();
    for (const QString &entry : entries_) {
        widest = std::max(widest, measureLine(entry, style).width());
    }
    const double height = std::max(measureLine(QStringLiteral("Ag"), style).height(), arrowSize);
    return QSize(int(std::ceil(std::min(widest, 400.0) + 4 + arrowSize)), int(std::ceil(height)));
}

QSize DropDown::minimumSizeHint() const { return QSize(int(arrowSize), sizeHint().height()); }

void DropDown::open()
{
    if (list_ || !isActionable()) {
        return;
    }
    WindowFrame *frame = WindowFrame::of(this);
    if (!frame) {
        return;
    }
    // open() doesn't wait for the choice; the coroutine goes on by itself and reports through the
    // change action.
    spawn(showList(frame->modals()), QStringLiteral("Auswahlliste"));
}

Task<void> DropDown::showList(ModalLayer &layer)
{
    QPointer<DropDown> self(this);
    // These copies fix what the open list shows, so setEntries() or a new selection during the
    // wait doesn't alter rows that are already on screen.
    const QStringList entries = entries_;
    const std::optional<int> selected = selected_;
    const TextStyle style = textStyle();
    const QMargins margins = frameMargins_;
    const int minWidth = width() + margins.left() + margins.right();
    ModalBuilder<int> build = [=](ModalClose<int> close) -> QWidget * {
        auto *view = new DropDownList(entries, selected, style, minWidth, [close](int index) { close(index); });
        // Marks the drop-down as open. The guard is needed because the builder is a stored
        // function and uses nothing else of this widget.
        if (self) {
            self->list_ = view;
        }
        return new DropDownPopup(view, selected);
    };
    // The list opens against the frame around the box, not the bare box.
    const PopupAnchor anchor(this, [margins](const QWidget *w, const QWidget *layer) {
        // Both positions are taken relative to the window and subtracted, which gives the box's
        // place in the layer's coordinates. A box at (40, 100) with the layer at (0, 30) lands at
        // (40, 70), before the margins are added around it.
        const QPoint topLeft = w->mapTo(layer->window(), QPoint(0, 0)) - layer->mapTo(layer->window(), QPoint(0, 0));
        return QRectF(QRect(topLeft, w->size()).marginsAdded(margins));
    });
    auto pending = layer.showPopup<int>(this, anchor, std::move(build));
    // Asks for the repaint with the turned arrow before the wait, since what follows the co_await
    // doesn't run until the list has closed.
    update();
    const std::optional<int> chosen = co_await std::move(pending);
    if (!self) {
        co_return;
    }
    // Cleared before the change action runs, so that isOpen() is already false there and the
    // action may call open() again.
    self->list_ = nullptr;
    self->update();
    // Entries and action may have been replaced during the wait, so the index from the copied list
    // is checked against the current ones. A dismissal gives no index and ends here.
    if (chosen && self->onChanged_ && *chosen >= 0 && *chosen < int(self->entries_.size())) {
        // The action may set a new one or destroy the drop-down, so a copy runs and no member is
        // touched after it.
        auto onChanged = self->onChanged_;
        onChanged(*chosen);
    }
}

void DropDown::keyPressEvent(QKeyEvent *event)
{
    // The key counts as handled even if nothing opens, so it doesn't travel on to the parent.
    if (isActivationKey(event->key())) {
        open();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DropDown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    const bool active = isActionable();
    const QRectF box = rect();
    const QRectF arrow(box.right() - arrowSize, box.center().y() - arrowSize / 2, arrowSize, arrowSize);
    paintIcon(painter, arrow, list_ ? Icons::expand_less : Icons::expand_more, arrowSize,
              active ? colors.ink() : colors.muted());
    const bool chosen = selected_.has_value();
    const QString text = chosen ? entries_[*selected_] : hint_;
    const TextStyle style = textStyle().withColor(chosen && active ? colors.ink() : colors.muted());
    // The text ends 4 pixels before the arrow: a box 200 wide puts the arrow at 178 and leaves
    // 174. The max() keeps the width from turning negative in a box narrower than arrow and gap.
    paintLine(painter, QRectF(box.left(), box.top(), std::max(0.0, arrow.left() - 4 - box.left()), box.height()), text,
              style, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace orvento
