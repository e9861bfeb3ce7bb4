/*
 * Turns a LineTileModel into one painted row with small child widgets on it. setModel first brings
 * the children in step with the model, then the gestures, then the layout; this order counts
 * because the layout asks the living children for their sizes. computeLayout works out the
 * rectangles for a width, layoutFor keeps the latest result in measured_, and relayout copies it
 * into layout_, from which children are placed and text is painted. Taps on the row, the badge,
 * the complete button and the chips go through call, which looks the handler up at that moment, so
 * setHandlers may come before or after setModel.
 */
#include "presentation/widgets/bon_line_tile.h"

#include "core/async/task.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/key_control.h"
#include "presentation/widgets/graphical_side_dish_image.h"
#include "presentation/widgets/line_chips.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/tooltips.h"
#include "presentation/widgets/window_frame.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// Hides the child at once and lets it go on the next turn: it may be the one
// whose tap led here.
template <typename T>
void drop(QPointer<T> &child)
{
    if (child) {
        child->hide();
        child->deleteLater();
    }
    // Cleared now and not when the deletion happens, so that the layout no longer counts the child
    // and a successor can take the slot in the same pass, as the complete button's does.
    child = nullptr;
}

// Starts from the description's style, but is bold and does not take over its strike-through.
TextStyle plainQuantityStyle(const LineTileModel &m) { return m.textStyle.withWeight(700).withStrikeThrough({}); }

// The article info: title, 10 px, the info text, in a box 240 to 360 wide.
class ArticleInfoView : public QWidget {
public:
    static constexpr double padding = 12.0;

    // The size is fixed once, here; later changes of theme or font do not measure the texts again.
    ArticleInfoView(QString title, QString text) : title_(std::move(title)), text_(std::move(text))
    {
        setAccessibleName(QStringLiteral("Artikelinfo"));
        const QSize s = naturalSize();
        setFixedSize(s);
    }

protected:
    // Uses the same inner width, styles and line limits as naturalSize. Change one without the
    // other and the text no longer fits the fixed box.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        paintDecoration(painter, QRectF(rect()), BoxDecoration{colors.surface(), colors.border(), 1.0, 4.0});
        const double inner = width() - 2 * padding;
        const TextBlock title(title_, titleStyle(), inner, 3);
        const TextBlock text(text_, textStyle(), inner, 20);
        title.paint(painter, QRectF(padding, padding, inner, title.size().height()));
        text.paint(painter, QRectF(padding, padding + title.size().height() + 10, inner, text.size().height()));
    }

private:
    TextStyle titleStyle() const
    {
        return TextStyle().withSize(16).withWeight(700).withColor(ThemeScope::orventoTheme(this).colors().ink());
    }
    TextStyle textStyle() const
    {
        return TextStyle().withSize(18).withColor(ThemeScope::orventoTheme(this).colors().ink());
    }
    // The longer of the two texts sets the width, within the limits. A widest line of 300 gives a
    // box of 324 with 300 inside; one of 500 is held at 360, so the text wraps within 336; one of
    // 100 still gets 240. Heights are measured only after that, since they depend on the wrapping.
    QSize naturalSize() const
    {
        const double want = std::max(widestLineWidth(title_, titleStyle()), widestLineWidth(text_, textStyle()));
        const double width = std::clamp(want + 2 * padding, 240.0, 360.0);
        const double inner = width - 2 * padding;
        const TextBlock title(title_, titleStyle(), inner, 3);
        const TextBlock text(text_, textStyle(), inner, 20);
        return QSize(int(std::ceil(width)),
                     int(std::ceil(title.size().height() + 10 + text.size().height() + 2 * padding)));
    }

    QString title_;
    QString text_;
};

// The builder and the wait are separate statements: GCC 12 destroys a
// captured coroutine argument twice inside one co_await expression.
Task<void> openArticleInfo(QPointer<ModalLayer> layer, QPointer<QWidget> owner, PopupAnchor anchor, QString title,
                           QString text)
{
    // The texts are taken by value because the coroutine outlives the caller's scope. Layer and
    // owner are QPointers, so if either is gone when the body runs, the task ends without a popup.
    if (!layer || !owner) {
        co_return;
    }
    // The close function is ignored: the view has no way to close itself, and the int result
    // carries no meaning.
    ModalBuilder<int> build = [title, text](ModalClose<int>) -> QWidget * {
        return new ArticleInfoView(title, text);
    };
    auto pending = layer->showPopup<int>(owner, std::move(anchor), std::move(build));
    co_await std::move(pending);
}

} // namespace

BonLineTile::BonLineTile(QWidget *parent) : QWidget(parent)
{
    tooltips::setEnabledBelow(this, false);
    // The height follows from the width through heightForWidth, so spare vertical room must not
    // stretch the row.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

BonLineTile::~BonLineTile() = default;

void BonLineTile::setModel(const LineTileModel &model)
{
    // The counter lets the first model through even when it equals a default one; without it such
    // a tile would never get its object name, children or layout.
    if (model == model_ && modelChanges_ > 0) {
        return;
    }
    // The previous model is kept for syncChildren, which compares the old and new complete button
    // to decide whether to build another.
    const LineTileModel old = std::exchange(model_, model);
    ++modelChanges_;
    // Must go before relayout: the cache is keyed by width alone and would hand back the old
    // model's rectangles.
    measured_.reset();
    setObjectName(model_.lineId);
    setAccessibleName(model_.description);
    syncChildren(old);
    updateGestures();
    relayout();
    updateGeometry();
    update();
}

void BonLineTile::setHandlers(LineTileHandlers handlers) { handlers_ = std::move(handlers); }

void BonLineTile::setSideDishPictures(GraphicalSideDishCache *pictures)
{
    // The cache stays the caller's; the tile only keeps the pointer. The picture widget gets its
    // source when it is built, so a new source means dropping it and letting syncChildren make
    // another. Passing model_ as the old model leaves the complete button as it is.
    if (pictures == pictures_) {
        return;
    }
    pictures_ = pictures;
    drop(picture_);
    syncChildren(model_);
    measured_.reset();
    relayout();
    updateGeometry();
    update();
}

void BonLineTile::call(std::function<void()> LineTileHandlers::*handler)
{
    // Runs a copy, so a handler that calls setHandlers does not destroy the function it is running
    // in. An unset handler is skipped.
    auto fn = handlers_.*handler;
    if (fn) {
        fn();
    }
}

// Makes, updates or drops each child so that it exists just when the model asks for it. It does
// not place anything: relayout has to follow. New children need show(), because Qt leaves a child
// hidden when it is added to a parent that is already visible.
void BonLineTile::syncChildren(const LineTileModel &old)
{
    // Quantity badge.
    if (model_.badge) {
        if (!badge_) {
            badge_ = new QuantityBadge(this);
            badge_->show();
        }
        badge_->setModel(*model_.badge);
        const auto &b = *model_.badge;
        // Set again with each model, since the same badge may react to a gesture under one model
        // and not under the next. Passing nullptr takes the earlier handler away.
        badge_->setOnTap(b.reactsToTap ? std::function<void()>([this] { call(&LineTileHandlers::onBadgeTap); })
                                       : nullptr);
        badge_->setOnLongPress(b.reactsToLongPress
                                   ? std::function<void()>([this] { call(&LineTileHandlers::onBadgeLongPress); })
                                   : nullptr);
        badge_->setOnDecrement(b.reactsToSwipe
                                   ? std::function<void()>([this] { call(&LineTileHandlers::onBadgeSwipe); })
                                   : nullptr);
    } else {
        drop(badge_);
    }

    // Complete/hide button: made anew when its look changes.
    if (!model_.completeButton) {
        drop(complete_);
    } else if (!complete_ || old.completeButton != model_.completeButton) {
        drop(complete_);
        const auto &c = *model_.completeButton;
        complete_ = new RingButton(c.icon, c.color, c.label, [this] { call(&LineTileHandlers::onComplete); }, c.size,
                                   c.iconSize, false, this);
        swallowHorizontalDrags(complete_);
        complete_->show();
    }

    // Shared by the three action buttons. The slot comes in by reference so that the member itself
    // is filled. The tap handler is set once, on creation, and holds only the member pointer, so
    // later handlers are found without touching the button.
    const auto chip = [this](QPointer<ActionButton> &button, const std::optional<ActionButtonModel> &model,
                             std::function<void()> LineTileHandlers::*handler) {
        if (!model) {
            drop(button);
            return;
        }
        if (!button) {
            button = new ActionButton(this);
            button->setOnTap([this, handler] { call(handler); });
            button->show();
        }
        button->setModel(*model);
    };
    chip(preparation_, model_.preparationMarker, &LineTileHandlers::onPreparation);
    chip(combo_, model_.comboButton, &LineTileHandlers::onToggleCombo);
    chip(collapse_, model_.collapseButton, &LineTileHandlers::onToggleCollapse);

    if (model_.infoButton) {
        if (!info_) {
            // showInfo reads title and text from model_ at the tap, so a changed info text needs
            // no update here.
            info_ = new InfoButton([this] { showInfo(); }, this);
            info_->show();
        }
    } else {
        drop(info_);
    }

    if (model_.callBadge) {
        if (!callBadge_) {
            callBadge_ = new CourseCallBadge(model_.callBadge->timeText, this);
            callBadge_->show();
        } else if (callBadge_->timeText() != model_.callBadge->timeText) {
            callBadge_->setTimeText(model_.callBadge->timeText);
        }
    } else {
        drop(callBadge_);
    }

    // Needs both the model's wish and a source. Without either, picture_ stays null, and layout
    // and painting fall back to the description text.
    if (model_.sideDishPicture && pictures_) {
        if (!picture_) {
            picture_ = new GraphicalSideDishImage(*pictures_, model_.lineId, model_.foreground, this);
            picture_->show();
        } else {
            picture_->setLine(model_.lineId, model_.foreground);
        }
    } else {
        drop(picture_);
    }

    if (model_.completionBadge) {
        if (!completion_) {
            completion_ = new SmallBadge(this);
            completion_->show();
        }
        completion_->setText(*model_.completionBadge);
    } else {
        drop(completion_);
    }
}

// Each branch assigns, also with nullptr, so that no reaction of an earlier model stays behind.
// With RowTap::badgeTap a tap on the row counts as a tap on the badge.
void BonLineTile::updateGestures()
{
    GestureDetector &g = GestureDetector::on(this);
    switch (model_.rowTap) {
    case LineTileModel::RowTap::none:
        g.onTap = nullptr;
        break;
    case LineTileModel::RowTap::badgeTap:
        g.onTap = [this](QPointF) { call(&LineTileHandlers::onBadgeTap); };
        break;
    case LineTileModel::RowTap::rowTap:
        g.onTap = [this](QPointF) { call(&LineTileHandlers::onRowTap); };
        break;
    }
    g.onLongPress = model_.rowLongPress ? std::function<void(QPointF)>([this](QPointF) {
        call(&LineTileHandlers::onRowLongPress);
    })
                                        : nullptr;
}

void BonLineTile::showInfo()
{
    WindowFrame *frame = WindowFrame::of(this);
    // The popup needs a window frame to live in and the info button to hang from.
    if (!frame || !info_) {
        return;
    }
    const QString title = model_.infoTitle;
    const QString text = model_.infoText;
    // The anchor is worked out now, while the button exists; the task itself never touches info_.
    // The tile goes along as a guarded pointer, and the texts as copies, so a later model does not
    // change an open popup.
    spawn(openArticleInfo(&frame->modals(), this, PopupAnchor::below(info_, 2), title, text),
          QStringLiteral("Artikelinfo"));
}

// Works inwards from both ends: left and right bound the free span, and what remains is the
// description column. At width 320 the span starts as 2 to 318; a complete button with a 40 px
// slot takes 278 to 318, and after the gap right stands at 274. Tops stay 0 until the final height
// is known, then everything is centred.
BonLineTile::Layout BonLineTile::computeLayout(double width) const
{
    const LineTileModel &m = model_;
    Layout l;
    const double rowMin = m.rowHeight;
    double left = edgePadding;
    double right = width - edgePadding;
    double height = rowMin;

    left += m.indent;
    if (m.badge) {
        // The badge decides its own height, so the row can grow beyond rowHeight for it.
        const double h = badge_ ? badge_->chipHeight() + 2.0 : rowMin;
        l.badge = QRectF(left, 0, QuantityBadge::chipWidth, h);
        height = std::max(height, h);
        left += QuantityBadge::chipWidth + gap;
    } else if (m.plainQuantity) {
        l.plainQuantity = QRectF(left, 0, LineTileModel::plainQuantityWidth, rowMin);
        left += LineTileModel::plainQuantityWidth + gap;
    }
    if (m.collapseButton) {
        const double h = std::max(rowMin - 4.0, m.collapseButton->minHeight);
        l.collapse = QRectF(left, 0, m.collapseButton->width, h);
        height = std::max(height, h);
        left += m.collapseButton->width + gap;
    }

    // From the right end: the complete button, the combo button or slot, the
    // preparation marker, the price.
    if (m.completeButton) {
        right -= m.completeButton->slotWidth;
        // Takes the whole slot for now; the rectangle is narrowed to the button itself further
        // down.
        l.complete = QRectF(right, 0, m.completeButton->slotWidth, m.completeButton->size);
        height = std::max(height, m.completeButton->size);
        right -= gap;
    }
    if (m.comboButton) {
        right -= m.comboButton->width;
        l.combo = QRectF(right, 0, m.comboButton->width, rowMin - 4.0);
        right -= gap;
    } else if (m.comboSlot) {
        // An empty slot only moves the marker and the price further left. It has no rectangle, and
        // no gap is added.
        right -= LineTileModel::comboSlotWidth;
    }
    if (m.preparationMarker) {
        right -= m.preparationMarker->width;
        l.preparation = QRectF(right, 0, m.preparationMarker->width, rowMin - 4.0);
        right -= gap;
    }
    if (m.price) {
        const QSizeF s = measureLine(*m.price, m.priceStyle);
        // Rounded up so that the price is not a fraction too narrow for its own text: 41.3 becomes
        // 42.
        right -= std::ceil(s.width());
        l.price = QRectF(right, 0, std::ceil(s.width()), s.height());
        right -= gap;
    }

    // The description column.
    double column = std::max(0.0, right - left);
    // The info button and the call badge take their share of the column before the text does, each
    // with a gap: a badge 50 wide costs 54. In a very narrow tile this may go below zero, hence
    // the second clamp.
    double textWidth = column;
    if (m.infoButton) {
        textWidth -= LineTileModel::infoButtonSize + gap;
    }
    QSizeF callSize;
    if (callBadge_) {
        callSize = callBadge_->naturalSize();
        textWidth -= callSize.width() + gap;
    }
    textWidth = std::max(0.0, textWidth);
    QSizeF completionSize;
    if (completion_) {
        completionSize = completion_->sizeHint();
    }
    double textHeight = 0.0;
    double shownWidth = 0.0;
    if (m.descriptionFitted) {
        // Measured without wrapping, so only line breaks in the text make the second line. If the
        // natural size is 400 by 40 and 300 is free, the scale is 0.75 and the text takes 300 by
        // 30. The scale never exceeds 1, and the divisor of at least 1 covers an empty
        // description.
        const TextBlock block(m.description, m.textStyle, TextBlock::unbounded, 2, false);
        const QSizeF natural = block.size();
        // The row grows for two lines and the completion badge; only the
        // width scales the text down.
        l.descriptionScale = std::min(1.0, textWidth / std::max(natural.width(), 1.0));
        textHeight = natural.height() * l.descriptionScale;
        shownWidth = natural.width() * l.descriptionScale;
    } else if (picture_) {
        textHeight = picture_->heightForWidth(int(textWidth));
        shownWidth = textWidth;
    } else {
        const TextBlock block(m.description, m.textStyle, textWidth);
        textHeight = block.size().height();
        shownWidth = block.size().width();
    }
    // Text, info button and call badge share one line, as tall as the tallest of them; the
    // completion badge goes 2 px below. Text of 36, a call badge of 20 and a completion badge of
    // 16 give 36 + 2 + 16 = 54, and with the padding a row of at least 62.
    const double rowRowHeight = std::max({textHeight, callSize.height(), m.infoButton ? 18.0 : 0.0});
    const double columnHeight = rowRowHeight + (completion_ ? 2.0 + completionSize.height() : 0.0);
    height = std::max(height, columnHeight + 2 * verticalPadding);
    height = std::ceil(height);

    // Everything centred in the row's height.
    const auto centre = [height](QRectF r) {
        r.moveTop((height - r.height()) / 2.0);
        return r;
    };
    l.badge = centre(l.badge);
    // Gets the full height instead of being moved, because the painting centres the number within
    // it.
    l.plainQuantity = QRectF(l.plainQuantity.left(), 0, l.plainQuantity.width(), height);
    l.collapse = centre(l.collapse);
    // Centres the button in its slot: a 30 px button in a 40 px slot starting at 278 begins at
    // 283.
    l.complete = centre(QRectF(l.complete.left() + (l.complete.width() - (m.completeButton ? m.completeButton->size : 0)) / 2.0,
                               0, m.completeButton ? m.completeButton->size : 0, l.complete.height()));
    l.combo = centre(l.combo);
    l.preparation = centre(l.preparation);
    l.price = centre(l.price);

    const double columnTop = (height - columnHeight) / 2.0;
    l.description = QRectF(left, columnTop + (rowRowHeight - textHeight) / 2.0, textWidth, textHeight);
    // The picture stands where the text would have, and descriptionRect() then reports an empty
    // rectangle.
    if (picture_) {
        l.picture = l.description;
        l.description = QRectF();
    }
    if (m.infoButton) {
        // Follows the end of the visible text, not of the column: text 80 wide starting at 40 puts
        // the button at 124.
        l.info = QRectF(left + std::min(shownWidth, textWidth) + gap, columnTop + (rowRowHeight - 18.0) / 2.0, 18, 18);
    }
    if (callBadge_) {
        l.callBadge = QRectF(right - callSize.width(), columnTop + (rowRowHeight - callSize.height()) / 2.0,
                             callSize.width(), callSize.height());
    }
    if (completion_) {
        l.completion = QRectF(QPointF(left, columnTop + rowRowHeight + 2.0), completionSize);
    }
    l.height = height;
    return l;
}

const BonLineTile::Layout &BonLineTile::layoutFor(double width) const
{
    // Holds one width at a time, so asking for another replaces the entry. The returned reference
    // is good only until the next such call or reset; keep a copy, as relayout does.
    if (!measured_ || measured_->first != width) {
        measured_.emplace(width, computeLayout(width));
    }
    return measured_->second;
}

void BonLineTile::relayout()
{
    // Painting needs this copy: a parent may ask heightForWidth for a different width in between,
    // which leaves that width's rectangles in measured_.
    layout_ = layoutFor(width());
    if (badge_) {
        badge_->setGeometry(QRect(QPoint(int(layout_.badge.left()), int(std::round(layout_.badge.top()))),
                                  layout_.badge.size().toSize()));
    }
    placeChild(complete_, layout_.complete);
    placeChild(preparation_, layout_.preparation);
    placeChild(combo_, layout_.combo);
    placeChild(collapse_, layout_.collapse);
    placeChild(info_, layout_.info);
    placeChild(callBadge_, layout_.callBadge);
    placeChild(completion_, layout_.completion);
    placeChild(picture_, layout_.picture);
}

// The height is already a whole number, so the conversion cuts nothing off.
int BonLineTile::heightForWidth(int width) const { return int(layoutFor(width).height); }

QSize BonLineTile::sizeHint() const
{
    const int w = 320;
    return QSize(w, heightForWidth(w));
}

void BonLineTile::resizeEvent(QResizeEvent *) { relayout(); }

bool BonLineTile::event(QEvent *event)
{
    const auto type = event->type();
    if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::PaletteChange) {
        // Text measures hang on the font and style, so the next question for a height must measure
        // again.
        measured_.reset();
    }
    if (type == QEvent::LayoutRequest) {
        // A child changed its size (the side-dish picture arrived).
        measured_.reset();
        relayout();
        // The row's own height may have changed with the child, so the parent has to lay out again
        // too.
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void BonLineTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const LineTileModel &m = model_;
    painter.fillRect(rect(), m.background);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), m.bottomBorder);
    painter.setClipRect(rect());

    if (m.plainQuantity) {
        paintLine(painter, layout_.plainQuantity, *m.plainQuantity, plainQuantityStyle(m), Qt::AlignCenter);
    }
    if (m.descriptionFitted) {
        painter.save();
        painter.translate(layout_.description.topLeft());
        painter.scale(layout_.descriptionScale, layout_.descriptionScale);
        // Has to be built with the same arguments as in computeLayout, or the scale would not fit
        // the text. Scaling happens around the description's top left corner, and restore() keeps
        // it from reaching the price.
        const TextBlock block(m.description, m.textStyle, TextBlock::unbounded, 2, false);
        block.paint(painter, QRectF(QPointF(0, 0), block.size()));
        painter.restore();
    } else if (!picture_) {
        const TextBlock block(m.description, m.textStyle, layout_.description.width());
        block.paint(painter, layout_.description);
    }
    if (m.price) {
        paintLine(painter, layout_.price, *m.price, m.priceStyle, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

} // namespace orvento
