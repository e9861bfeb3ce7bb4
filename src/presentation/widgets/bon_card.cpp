/*
 * Shows one bon as a card: a painted frame with header buttons and, below it, a scroll view
 * holding either the line list or the production overview. setModel() compares the models, updates
 * the header's children, matches the body's widgets to the entries by key and calls relayout(),
 * which measures, sizes the card and places the parts. Taps come back through bonCall() and
 * lineCall(), which read the current model and call the owner's handlers. Width is given from
 * outside or by the theme; height follows from the content up to the model's maximum, with shadow
 * margins around the frame.
 */
#include "presentation/widgets/bon_card.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/chrome_values.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/bon_line_tile.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/key_control.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/selection_flash.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/tooltips.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace orvento {

namespace {

// Declared ahead because entries contain entries: the overload for one entry calls this one for
// its children, and this one calls it back per element.
bool sameLook(const std::vector<BonCardEntry> &a, const std::vector<BonCardEntry> &b);

// Two tiles that look the same: what the inputs held of the clock (their
// "now") aside.
bool sameLook(const BonCardTile &a, const BonCardTile &b)
{
    return a.key == b.key && a.model == b.model && a.flashGeneration == b.flashGeneration &&
           a.inputs.line == b.inputs.line;
}

bool sameLook(const BonCardEntry &a, const BonCardEntry &b)
{
    if (a.kind != b.kind || a.key != b.key || a.followsFrame != b.followsFrame || !(a.head == b.head) ||
        !sameLook(a.tile, b.tile) || !sameLook(a.children, b.children) || a.variants.size() != b.variants.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.variants.size(); ++i) {
        if (!std::equal(a.variants[i].begin(), a.variants[i].end(), b.variants[i].begin(), b.variants[i].end(),
                        [](const BonCardTile &x, const BonCardTile &y) { return sameLook(x, y); })) {
            return false;
        }
    }
    return true;
}

bool sameLook(const std::vector<BonCardEntry> &a, const std::vector<BonCardEntry> &b)
{
    // The form with four iterators is false for lists of different length, so no size check is
    // needed and neither list is read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const BonCardEntry &x, const BonCardEntry &y) { return sameLook(x, y); });
}


constexpr double kRadius = 8.0;

// Hides the widget at once and lets it go on the next turn: it may be the
// one whose tap led here.
void dropLater(QWidget *widget)
{
    // The object stays alive until control is back in the event loop, and a QPointer to it stays
    // set until then, so callers replace or clear their own pointers.
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

int childHeight(const QWidget *child, int width)
{
    // Widgets whose content wraps answer for the given width, the others by their size hint. An
    // invalid hint has a height of -1, which max() turns into 0.
    if (child->hasHeightForWidth()) {
        return child->heightForWidth(width);
    }
    return std::max(child->sizeHint().height(), 0);
}

} // namespace

// The frame: surface, header block, band and details band, painted; the
// header's buttons and the body are its children. Clipped to the rounded
// corners.
class BonCard::Frame : public QWidget {
public:
    explicit Frame(BonCard *card) : QWidget(card), card_(card)
    {
        GestureDetector::on(this).onTap = [this](QPointF global) {
            // The gesture covers the whole frame, so the position decides: only a point inside the
            // header rectangle counts as a header tap.
            if (card_->chrome_.header.contains(mapFromGlobal(global.toPoint()))) {
                card_->bonCall(&BonCardHandlers::onHeaderTap);
            }
        };
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        // The mask also cuts off child widgets, which a painter's clip would not do. It is a fixed
        // region and so has to be rebuilt for each new size.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OrventoTheme &theme = ThemeScope::orventoTheme(this);
        const OrventoColors &colors = theme.colors();
        const BonCardModel &m = card_->model_;
        const BonCardChromeLayout &l = card_->chrome_;
        if (!m.content) {
            return;
        }
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        painter.fillPath(outline, colors.surface());
        painter.save();
        // Keeps the rectangular header fill inside the rounded outline; restore() lifts the clip
        // again before the texts are painted.
        painter.setClipPath(outline);
        painter.fillRect(l.header, m.headerColor);
        painter.restore();

        const QColor fg = colors.headerForeground();
        const BonCardHeader &h = m.header();
        paintLine(painter, l.createdLabel, h.createdLabel, bonCardStyles::createdLabel(theme));
        if (!l.rule.isEmpty()) {
            painter.fillRect(l.rule, withOpacity(fg, 0.45));
        }
        paintLine(painter, l.age, m.age, bonCardStyles::age(theme));
        paintLine(painter, l.number, h.numberText, bonCardStyles::number(theme));
        if (h.operatorText) {
            paintLine(painter, l.operatorText, *h.operatorText, bonCardStyles::number(theme));
        }
        if (m.band) {
            paintDecoration(painter, l.band, BoxDecoration{m.band->background, std::nullopt, 1.0, 6.0});
            for (std::size_t i = 0; i < l.bandPieces.size() && i < l.bandRects.size(); ++i) {
                paintLine(painter, l.bandRects[i], l.bandPieces[i].text, l.bandPieces[i].style, Qt::AlignCenter);
            }
        }
        if (!l.details.isEmpty()) {
            painter.fillRect(l.details, colors.surface());
            painter.fillRect(QRectF(l.details.left(), l.details.bottom() - 1, l.details.width(), 1), colors.border());
            const auto &items = m.content->details;
            // The items come from the model, the rectangles from the last relayout(). Between a
            // new model and its layout the counts can differ, so both limit the loop.
            for (std::size_t i = 0; i < items.size() && i < l.detailRects.size(); ++i) {
                const QRectF r = l.detailRects[i];
                if (items[i].chip) {
                    paintDecoration(painter, r, *items[i].chip);
                    paintLine(painter, r.adjusted(6, 0, -6, 0), items[i].text, items[i].style, Qt::AlignCenter);
                } else {
                    paintLine(painter, r, items[i].text, items[i].style);
                }
            }
        }
    }

private:
    BonCard *card_;
};

// The line list's entries stacked at full width, or the empty text.
class BonCard::Lines : public QWidget {
public:
    explicit Lines(QWidget *parent) : QWidget(parent) {}

    void setChildren(std::vector<QWidget *> children)
    {
        children_.clear();
        for (QWidget *c : children) {
            // A reused tile may still belong to another container. setParent() hides a widget even
            // if it was visible, hence the show() that follows.
            if (c->parentWidget() != this) {
                c->setParent(this);
            }
            c->show();
            children_.emplace_back(c);
        }
        // Keep the stacking order of the list.
        for (const auto &c : children_) {
            c->raise();
        }
        relayout();
        updateGeometry();
        update();
    }
    const std::vector<QPointer<QWidget>> &children() const { return children_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (children_.empty()) {
            // An empty list is as tall as its text plus one gap above and one below; paintEvent()
            // takes the same two gaps off again to place the text.
            const QSizeF s = measureLine(BonCardModel::emptyText, bonCardStyles::empty(ThemeScope::orventoTheme(this)));
            return int(std::ceil(s.height() + 2 * BonCardModel::emptyTextGap));
        }
        int h = 0;
        for (const auto &c : children_) {
            // The pointer turns null when its widget is deleted. Such a child counts for nothing
            // here and is passed over in relayout(), so the height and the placing agree.
            if (c) {
                h += childHeight(c, width);
            }
        }
        return h;
    }
    QSize sizeHint() const override { return QSize(width(), heightForWidth(width())); }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }
    void paintEvent(QPaintEvent *) override
    {
        if (!children_.empty()) {
            return;
        }
        QPainter painter(this);
        const TextStyle style = bonCardStyles::empty(ThemeScope::orventoTheme(this));
        paintLine(painter, QRectF(0, BonCardModel::emptyTextGap, width(), height() - 2 * BonCardModel::emptyTextGap),
                  BonCardModel::emptyText, style, Qt::AlignCenter);
    }
    bool event(QEvent *event) override
    {
        // There is no QLayout to react when a child's size hint changes, so the request that
        // reaches this widget has to restack the children here.
        if (event->type() == QEvent::LayoutRequest) {
            relayout();
        }
        return QWidget::event(event);
    }

private:
    void relayout()
    {
        int y = 0;
        for (const auto &c : children_) {
            if (!c) {
                continue;
            }
            const int h = childHeight(c, width());
            c->setGeometry(0, y, width(), h);
            y += h;
        }
    }

    std::vector<QPointer<QWidget>> children_;
};

// The scroll view's content: the body laid out by the gutter rule.
class BonCard::Gutter : public QWidget {
public:
    explicit Gutter(BonCard *card) : QWidget(nullptr), card_(card) {}
    void setChild(QWidget *child)
    {
        // The former child is neither hidden nor deleted here; syncBody() drops it before it sets
        // the other body.
        child_ = child;
        child->setParent(this);
        child->show();
    }
    QWidget *child() const { return child_; }
    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(card_->gutter_.width())), int(std::ceil(card_->gutter_.childHeight)));
    }
    void place()
    {
        // Reads gutter_ as relayout() last left it, so it has to run after that. relayout() calls
        // it directly because a new childWidth within an unchanged outer size brings no resize
        // event.
        if (child_) {
            child_->setGeometry(0, 0, int(card_->gutter_.childWidth), int(std::ceil(card_->gutter_.childHeight)));
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            // A line's height changed (a side-dish picture arrived).
            card_->bodyDirty_ = true;
            // The layout key does not notice that a child's own height changed; without the flag
            // set first, relayout() would keep the old body layout.
            card_->relayout();
        }
        return QWidget::event(event);
    }

private:
    BonCard *card_;
    QPointer<QWidget> child_;
};

// A compact group: the head row with the summed quantity, then the tiles of
// each variant, divided by lines, in a rounded outline.
class BonCard::VariantBox : public QWidget {
public:
    explicit VariantBox(QWidget *parent = nullptr) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

    void setContent(const VariantBoxHead &head, std::vector<std::vector<QWidget *>> variants)
    {
        head_ = head;
        variants_.clear();
        for (auto &tiles : variants) {
            std::vector<QPointer<QWidget>> kept;
            for (QWidget *t : tiles) {
                if (t->parentWidget() != this) {
                    t->setParent(this);
                }
                t->show();
                kept.emplace_back(t);
            }
            variants_.push_back(std::move(kept));
        }
        relayout();
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int inner = std::max(0, width - 2);
        // Gap 3 and outline 1 above, the same below, and 1 for the line between two variants. With
        // a head of 30 and two variants of one 40-pixel tile each: 4 + 30 + 40 + 1 + 40 + 4 = 119.
        int h = 3 + 1 + variantHeadHeight(head_, inner);
        for (std::size_t k = 0; k < variants_.size(); ++k) {
            h += k > 0 ? 1 : 0;
            for (const auto &t : variants_[k]) {
                if (t) {
                    h += childHeight(t, inner);
                }
            }
        }
        return h + 1 + 3;
    }
    QSize sizeHint() const override { return QSize(width(), heightForWidth(width())); }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            relayout();
        }
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        const QRectF box(0, 3, width(), height() - 6);
        const int inner = std::max(0, width() - 2);
        const double headHeight = variantHeadHeight(head_, inner);
        const QRectF head(1, 4, inner, headHeight);
        painter.fillRect(head, head_.background);
        painter.fillRect(QRectF(head.left(), head.top(), 4, head.height()), colors.heading());
        // Texts: quantity, 8, description, the price at the right end.
        const QRectF content = head.adjusted(4 + 8, 5, -8, -5);
        const QSizeF qty = measureLine(head_.quantity, head_.quantityStyle);
        paintLine(painter, QRectF(content.left(), content.top(), std::ceil(qty.width()), content.height()),
                  head_.quantity, head_.quantityStyle);
        double right = content.right();
        if (head_.price) {
            const double w = std::ceil(measureLine(*head_.price, head_.priceStyle).width());
            paintLine(painter, QRectF(right - w, content.top(), w, content.height()), *head_.price, head_.priceStyle);
            right -= w + 8;
        }
        // The description gets what quantity and price leave. With content from 13 to 301, a
        // quantity 30 wide and a price 50 wide, it runs from 13 + 30 + 8 = 51 to 301 - 58 = 243.
        // On a narrow card the width is held at 0.
        const double left = content.left() + std::ceil(qty.width()) + 8;
        const TextBlock desc(head_.description, head_.descriptionStyle, std::max(0.0, right - left));
        desc.paint(painter, QRectF(left, content.top(), std::max(0.0, right - left), content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter);
        for (const double y : dividers_) {
            painter.fillRect(QRectF(1, y, inner, 1), colors.borderStrong());
        }
        // Painted last so that the square corners of the head's fill do not cover the rounded
        // outline.
        paintDecoration(painter, box, BoxDecoration{Qt::transparent, colors.borderStrong(), 1.0, 4.0});
    }

private:
    void relayout()
    {
        const int inner = std::max(0, width() - 2);
        // Starts below the gap and the outline. The steps from here on must match the sum in
        // heightForWidth(), or the tiles would run over the lower edge.
        int y = 4 + variantHeadHeight(head_, inner);
        dividers_.clear();
        for (std::size_t k = 0; k < variants_.size(); ++k) {
            if (k > 0) {
                // Kept for paintEvent(), which draws the lines at exactly the heights the tiles
                // were placed around.
                dividers_.push_back(y);
                y += 1;
            }
            for (const auto &t : variants_[k]) {
                if (t) {
                    const int h = childHeight(t, inner);
                    t->setGeometry(1, y, inner, h);
                    y += h;
                }
            }
        }
    }

    VariantBoxHead head_;
    std::vector<std::vector<QPointer<QWidget>>> variants_;
    std::vector<double> dividers_;
};

// The title chip: the title scaled down to fit, on a soft chip; a tap
// switches production mode.
class BonCard::TitleChip : public QWidget {
public:
    explicit TitleChip(BonCard *card) : QWidget(card->frame_), card_(card)
    {
        GestureDetector::on(this).onTap = [this](QPointF) { card_->bonCall(&BonCardHandlers::onToggleProduction); };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OrventoTheme &theme = ThemeScope::orventoTheme(this);
        const QColor fg = theme.colors().headerForeground();
        BoxDecoration d = chrome::softChip(fg, 7.0, true);
        if (card_->model_.header().productionMode) {
            d.fill = withOpacity(fg, 0.28);
        }
        paintDecoration(painter, QRectF(rect()), d);
        paintFitted(painter, QRectF(rect()).adjusted(12, 0, -12, 0), card_->model_.header().title,
                    bonCardStyles::title(theme), Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    BonCard *card_;
};

// The status marks, scaled down together, each with its tooltip.
class BonCard::Marks : public QWidget {
public:
    explicit Marks(BonCard *card) : QWidget(card->frame_), card_(card) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fg = ThemeScope::orventoTheme(this).colors().headerForeground();
        const double scale = card_->chrome_.marksScale;
        // items() gives unscaled rectangles; scaling the painter shrinks marks and gaps together
        // by the layout's factor.
        painter.scale(scale, scale);
        for (const auto &[rect, kind] : items()) {
            switch (kind) {
            case 0:
                paintIcon(painter, rect, Icons::low_priority, 22, fg);
                break;
            case 1:
                paintIcon(painter, rect, quarnIcon(59521), 22, fg);
                break;
            default:
                paintDecoration(painter, rect, BoxDecoration{QColor(0xFFF7C94A), std::nullopt, 1.0, 3.0});
                paintLine(painter, rect, QStringLiteral("VIP"), bonCardStyles::vip(), Qt::AlignCenter);
                break;
            }
        }
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            // The pointer is taken back to the unscaled coordinates of items(). At scale 0.5 a
            // pointer at x = 20 tests x = 40, which lies in the second of two icon marks (26 to
            // 48). The lower bound avoids a division by zero.
            const double scale = std::max(card_->chrome_.marksScale, 0.01);
            const QPointF at = QPointF(help->pos()) / scale;
            // Indexed by the kind from items(), so the order here must follow that numbering.
            static const QString texts[] = {QStringLiteral("Bon zurückgestellt"),
                                            QStringLiteral("Aus dem Archiv zurückgeholt"), QString()};
            for (const auto &[rect, kind] : items()) {
                if (rect.contains(at)) {
                    return tooltips::show(this, help, texts[kind]);
                }
            }
            return tooltips::show(this, help, QString());
        }
        return QWidget::event(event);
    }

private:
    // In unscaled coordinates: rectangle and kind (0 deferred, 1 archiv, 2 VIP).
    std::vector<std::pair<QRectF, int>> items() const
    {
        const BonCardHeader &h = card_->model_.header();
        const double height = bonCardStyles::marksSize(h).height();
        std::vector<std::pair<QRectF, int>> out;
        double x = 0;
        const auto add = [&](QSizeF s, int kind) {
            // Each mark is centred in the common height, and x moves on by its width and a gap of
            // 4, so a mark that is absent leaves no hole.
            out.emplace_back(QRectF(x, (height - s.height()) / 2.0, s.width(), s.height()), kind);
            x += s.width() + 4.0;
        };
        if (h.deferred) {
            add(QSizeF(22, 22), 0);
        }
        if (h.archiv) {
            add(QSizeF(22, 22), 1);
        }
        if (h.vip) {
            add(bonCardStyles::vipSize(), 2);
        }
        return out;
    }

    BonCard *card_;
};

// The drink-status box with its tooltip.
class BonCard::DrinkBoxView : public QWidget {
public:
    explicit DrinkBoxView(BonCard *card) : QWidget(card->frame_), card_(card) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &drink = card_->model_.header().drink;
        // The box can still exist when a new header has no drink, until syncHeader() drops it and
        // the event loop deletes it.
        if (!drink) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintDecoration(painter, QRectF(rect()), BoxDecoration{drink->fill, withOpacity(Qt::white, 0.75), 1.0, 5.0});
        paintIcon(painter, QRectF(rect()), Icons::wine_bar, 20, Qt::white);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            const auto &drink = card_->model_.header().drink;
            return tooltips::show(this, static_cast<QHelpEvent *>(event), drink ? drink->tooltip : QString());
        }
        return QWidget::event(event);
    }

private:
    BonCard *card_;
};

// BonCard -----------------------------------------------------------------------

BonCard::BonCard(QWidget *parent)
    : QWidget(parent), ownTracker_(std::make_unique<SelectionFlashTracker>()), frame_(new Frame(this))
{
    // relayout() sets the card's size itself, so a surrounding layout is told not to stretch or
    // shrink it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BonCard::~BonCard() = default;

void BonCard::setHandlers(BonCardHandlers handlers) { handlers_ = std::move(handlers); }

void BonCard::setCardState(BonCardState *state)
{
    // Only the pointer is kept. rememberOffset() writes through it later and the card never
    // deletes it, so the state must stay valid until another one or null is set.
    state_ = state;
    if (production_) {
        production_->setState(state_ ? &state_->production : nullptr);
    }
    if (state_) {
        // The offset waits until a relayout() has a scroll view and shows the lines; before the
        // first model there is neither, and relayout() returns early.
        pendingOffset_ = state_->linesOffset;
        bodyDirty_ = true;
        relayout();
    }
}

// Tiles get the tracker in tileFor(), so those already made keep the former one until the next
// reconcile().
void BonCard::setFlashTracker(SelectionFlashTracker *tracker) { tracker_ = tracker; }

void BonCard::setSideDishPictures(GraphicalSideDishCache *pictures)
{
    pictures_ = pictures;
    // The map is flat and also holds the tiles nested in frames and variant boxes, so they are
    // reached without walking the containers. Tiles made later get the pictures in tileFor().
    for (const auto &[key, widget] : entries_) {
        if (auto *flash = qobject_cast<SelectionFlash *>(widget.data())) {
            if (auto *t = qobject_cast<BonLineTile *>(flash->child())) {
                t->setSideDishPictures(pictures);
            }
        }
    }
}

void BonCard::setModel(BonCardModel model)
{
    const bool first = !model_.content;
    // Once the card has content, a new model must have some too, because it is dereferenced here.
    // Content that compares equal directly spares the comparison by value.
    const bool sameContent = !first && (model_.content == model.content || *model_.content == *model.content);
    if (!first && sameContent && model == model_) {
        return;
    }
    // Only the header's clock part moved (its colour, the age): the lines
    // repaint themselves where their models changed, the frame only the
    // header.
    const bool headerOnly = !first && sameContent && sameLook(model.entries, model_.entries) &&
                            model.band == model_.band && model.timedOut == model_.timedOut;
    model_ = std::move(model);
    setObjectName(QStringLiteral("bon-card-") + model_.bon().id());
    setAccessibleName(model_.header().title);
    // Both sync steps make or drop the widgets that relayout() measures and places, so they have
    // to come before it.
    syncHeader();
    // Skipping the body leaves the tiles with their previous models and lineByKey_ as it was. That
    // holds because sameLook() found both the tile models and the lines equal.
    if (!headerOnly) {
        syncBody();
    }
    relayout();
    if (headerOnly) {
        frame_->update(chrome_.header.toAlignedRect());
    } else {
        frame_->update();
    }
    if (title_) {
        title_->update();
    }
    if (marks_) {
        marks_->update();
    }
    if (drink_) {
        drink_->update();
    }
}

// Takes a pointer to the member instead of the handler itself, so the handler is looked up at the
// moment of the tap and setHandlers() works without rebuilding any button or tile.
void BonCard::bonCall(std::function<void(const Bon &)> BonCardHandlers::*handler)
{
    if (model_.content && handlers_.*handler) {
        // A copy: the handler may hand the card a new model.
        const Bon bon = model_.bon();
        (handlers_.*handler)(bon);
    }
}

// A tile knows only its key. The line is looked up at the tap, so a tile kept across models
// reports the current line, and a key the model no longer has does nothing.
void BonCard::lineCall(const QString &key, std::function<void(const Bon &, const BonLine &)> BonCardHandlers::*handler)
{
    const auto it = lineByKey_.constFind(key);
    if (!model_.content || it == lineByKey_.cend() || !(handlers_.*handler)) {
        return;
    }
    const Bon bon = model_.bon();
    // Copied because a handler that sets a new model causes lineByKey_ to be cleared and refilled.
    const BonLine line = *it;
    (handlers_.*handler)(bon, line);
}

void BonCard::syncHeader()
{
    const BonCardHeader &h = model_.header();
    const QColor fg = ThemeScope::orventoTheme(this).colors().headerForeground();
    // The ring buttons are given their colour when they are made, so another foreground means new
    // ones; the menu button is recoloured in place further down.
    const bool ringsStale = fg != ringColor_;
    ringColor_ = fg;

    if (h.completeWithoutPrintButton && (!completeWithoutPrint_ || ringsStale)) {
        dropLater(completeWithoutPrint_);
        completeWithoutPrint_ = new RingButton(Icons::print_disabled_outlined, fg,
                                               QStringLiteral("Bon ohne Ausdruck fertigstellen"),
                                               [this] { bonCall(&BonCardHandlers::onCompleteWithoutPrint); }, 44,
                                               std::nullopt, true, frame_);
        completeWithoutPrint_->show();
    } else if (!h.completeWithoutPrintButton && completeWithoutPrint_) {
        dropLater(completeWithoutPrint_);
        completeWithoutPrint_ = nullptr;
    }

    if (!complete_ || ringsStale) {
        dropLater(complete_);
        complete_ = new RingButton(Icons::check, fg, QStringLiteral("Bon fertig"), {}, 44, std::nullopt, true, frame_);
        complete_->show();
        // Set to the opposite of the wanted state so that the comparison below fails and a new
        // button gets its tap handler.
        ringEnabled_ = !h.completeEnabled; // set below
    }
    if (ringEnabled_ != h.completeEnabled) {
        ringEnabled_ = h.completeEnabled;
        complete_->setOnTap(h.completeEnabled ? std::function<void()>([this] { bonCall(&BonCardHandlers::onCompleteBon); })
                                              : std::function<void()>());
        complete_->update();
    }

    if (h.bonMenuButton && !menu_) {
        menu_ = new ChromeButton(frame_);
        menu_->setEmphasis(ChromeEmphasis::flat);
        menu_->setIcon(Icons::keyboard_control);
        menu_->setIconSize(22);
        menu_->setPadding(QMarginsF());
        menu_->setButtonWidth(32);
        menu_->setButtonHeight(32);
        menu_->setTooltip(QStringLiteral("Bon-Menü"));
        menu_->setOnTap([this] {
            if (!model_.content || !handlers_.onBonMenu) {
                return;
            }
            const Bon bon = model_.bon();
            const QRect header = chrome_.header.toAlignedRect();
            // chrome_.header is in the frame's coordinates, the handler gets window coordinates.
            // They are worked out at the tap because the card may have moved since the button was
            // made.
            const QRect inWindow(frame_->mapTo(window(), header.topLeft()), header.size());
            handlers_.onBonMenu(bon, this, inWindow);
        });
        menu_->show();
    } else if (!h.bonMenuButton && menu_) {
        dropLater(menu_);
        menu_ = nullptr;
    }
    if (menu_) {
        menu_->setForeground(fg);
    }

    if (!title_) {
        title_ = new TitleChip(this);
        title_->show();
    }
    title_->setAccessibleName(h.title);
    if (h.hasMarks() && !marks_) {
        marks_ = new Marks(this);
        marks_->show();
    } else if (!h.hasMarks() && marks_) {
        dropLater(marks_);
        marks_ = nullptr;
    }
    if (h.drink && !drink_) {
        drink_ = new DrinkBoxView(this);
        drink_->show();
    } else if (!h.drink && drink_) {
        dropLater(drink_);
        drink_ = nullptr;
    }
    if (h.courseCallBadge && !callBadge_) {
        callBadge_ = new CourseCallBadge(std::nullopt, frame_);
        callBadge_->show();
    } else if (!h.courseCallBadge && callBadge_) {
        dropLater(callBadge_);
        callBadge_ = nullptr;
    }
}

void BonCard::syncBody()
{
    // The scroll view and its gutter are made once and then serve both bodies; only the gutter's
    // child changes with the mode.
    if (!scroll_) {
        scroll_ = new ScrollView(Qt::Vertical, frame_);
        gutterWidget_ = new Gutter(this);
        scroll_->setContent(gutterWidget_);
        connect(scroll_, &ScrollView::metricsChanged, this, [this] { rememberOffset(); });
        scroll_->show();
    }
    if (model_.productionMode()) {
        if (lines_) {
            // The lines go with their container; their widgets are made anew
            // when the card leaves production mode.
            dropLater(lines_);
            lines_ = nullptr;
            // The dropped tiles live until the event loop turns, so their pointers are still set.
            // Left in the map, they would be reused by reconcile() after a quick change back and
            // then deleted.
            entries_.clear();
            lineByKey_.clear();
        }
        if (!production_) {
            production_ = new ProductionOverview(model_.bon(), {}, nullptr);
            production_->setState(state_ ? &state_->production : nullptr);
            connect(production_, &ProductionOverview::contentChanged, this, [this] {
                bodyDirty_ = true;
                relayout();
            });
            gutterWidget_->setChild(production_);
        } else {
            production_->setBon(model_.bon());
        }
        production_->setOnClose([this] { bonCall(&BonCardHandlers::onToggleProduction); });
        return;
    }
    if (production_) {
        dropLater(production_);
        production_ = nullptr;
    }
    if (!lines_) {
        lines_ = new Lines(nullptr);
        gutterWidget_->setChild(lines_);
    }
    reconcile();
}

SelectionFlash *BonCard::tileFor(const BonCardTile &t, std::map<QString, QPointer<QWidget>> &made)
{
    SelectionFlash *flash = nullptr;
    BonLineTile *tile = nullptr;
    // A widget under the same key is reused, so it keeps its own state across models. If there is
    // none, or it is not a flash around a line tile, a new pair is made.
    const auto old = entries_.find(t.key);
    if (old != entries_.end()) {
        flash = qobject_cast<SelectionFlash *>(old->second.data());
        tile = flash ? qobject_cast<BonLineTile *>(flash->child()) : nullptr;
    }
    if (!flash || !tile) {
        tile = new BonLineTile;
        flash = new SelectionFlash(tile);
        ++entriesMade_;
        // The handlers capture the key and not the line: they are set once per tile, while the
        // line behind the key may change with each model.
        const QString key = t.key;
        LineTileHandlers h;
        h.onBadgeTap = [this, key] { lineCall(key, &BonCardHandlers::onLineTap); };
        h.onBadgeLongPress = [this, key] { lineCall(key, &BonCardHandlers::onLineLongPress); };
        h.onBadgeSwipe = [this, key] { lineCall(key, &BonCardHandlers::onDecrementQuantity); };
        h.onComplete = [this, key] { lineCall(key, &BonCardHandlers::onLineComplete); };
        h.onPreparation = [this, key] { lineCall(key, &BonCardHandlers::onTogglePreparation); };
        h.onToggleCollapse = [this, key] { lineCall(key, &BonCardHandlers::onToggleCourseHeader); };
        h.onToggleCombo = [this, key] { lineCall(key, &BonCardHandlers::onToggleComboHeader); };
        h.onRowTap = [this, key] { lineCall(key, &BonCardHandlers::onToggleLineSelection); };
        h.onRowLongPress = [this] { bonCall(&BonCardHandlers::onSelectAll); };
        tile->setHandlers(std::move(h));
        tile->setSideDishPictures(pictures_);
    }
    tile->setModel(t.model);
    // Without the area's tracker a pulse lasts as long as this card.
    SelectionFlashTracker *tracker = tracker_ ? tracker_ : ownTracker_.get();
    flash->setFlash(tracker, FlashKey{model_.bon().id(), t.inputs.line.id()}, t.flashGeneration);
    lineByKey_.insert(t.key, t.inputs.line);
    made[t.key] = flash;
    return flash;
}

// Each kind looks in entries_ for a widget with its key and type before making one, and a frame
// calls this again for its children. Whatever is used goes into made, nested widgets included,
// because reconcile() drops what is missing there.
QWidget *BonCard::entryFor(const BonCardEntry &e, std::map<QString, QPointer<QWidget>> &made)
{
    switch (e.kind) {
    case BonCardEntry::Kind::tile:
        return tileFor(e.tile, made);
    case BonCardEntry::Kind::frame: {
        const auto old = entries_.find(e.key);
        auto *frame = old != entries_.end() ? qobject_cast<CourseCallFrame *>(old->second.data()) : nullptr;
        if (!frame) {
            frame = new CourseCallFrame;
            frame->setObjectName(e.key);
            ++entriesMade_;
        }
        std::vector<QWidget *> children;
        for (const BonCardEntry &c : e.children) {
            children.push_back(entryFor(c, made));
        }
        frame->setChildren(std::move(children));
        frame->setFollowsFrame(e.followsFrame);
        frame->setColor(ThemeScope::orventoTheme(this).colors().courseCallBackground());
        made[e.key] = frame;
        return frame;
    }
    case BonCardEntry::Kind::variants: {
        const auto old = entries_.find(e.key);
        // qobject_cast needs a class with the Q_OBJECT macro, which VariantBox does not have.
        auto *box = old != entries_.end() ? dynamic_cast<VariantBox *>(old->second.data()) : nullptr;
        if (!box) {
            box = new VariantBox;
            box->setObjectName(e.key);
            ++entriesMade_;
        }
        std::vector<std::vector<QWidget *>> variants;
        for (const auto &tiles : e.variants) {
            std::vector<QWidget *> row;
            for (const BonCardTile &t : tiles) {
                row.push_back(tileFor(t, made));
            }
            variants.push_back(std::move(row));
        }
        box->setContent(e.head, std::move(variants));
        made[e.key] = box;
        return box;
    }
    }
    return nullptr;
}

// Fits the widgets to the model's entries: gather the old ones under lines_, reuse or make one per
// entry, hand over the top level, drop the rest. entries_ must keep the old widgets until the end,
// because tileFor() and entryFor() search it.
void BonCard::reconcile()
{
    // Every kept widget leaves its container first, so that no container
    // deletes a widget that moves to another one.
    for (const auto &[key, widget] : entries_) {
        if (widget && widget->parentWidget() != lines_) {
            widget->setParent(lines_);
        }
    }
    // Emptied before tileFor() fills it again, so lines that left the model no longer answer taps.
    lineByKey_.clear();
    std::map<QString, QPointer<QWidget>> made;
    std::vector<QWidget *> top;
    for (const BonCardEntry &e : model_.entries) {
        top.push_back(entryFor(e, made));
    }
    lines_->setChildren(std::move(top));
    QSet<QWidget *> kept;
    for (const auto &[key, widget] : made) {
        kept.insert(widget.data());
    }
    // Compared by widget and not by key: when an old widget was of the wrong type, its key now
    // belongs to a new one, and the old one still has to go.
    for (const auto &[key, widget] : entries_) {
        if (widget && !kept.contains(widget.data())) {
            dropLater(widget);
        }
    }
    entries_ = std::move(made);
}

QWidget *BonCard::frameWidget() const { return frame_; }

QWidget *BonCard::titleChip() const { return title_.data(); }

QWidget *BonCard::entryWidget(const QString &key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.data();
}

BonLineTile *BonCard::tile(const QString &key) const
{
    auto *flash = qobject_cast<SelectionFlash *>(entryWidget(key));
    return flash ? qobject_cast<BonLineTile *>(flash->child()) : nullptr;
}

int BonCard::frameWidth() const
{
    return frameWidth_ > 0 ? frameWidth_ : int(ThemeScope::orventoTheme(this).bonWidth());
}

// Measures for any width without changing the card's layout, as the size hints need. It repeats
// the height rule of relayout(), so the two must be changed together.
int BonCard::frameHeightFor(int width) const
{
    if (!model_.content) {
        return 0;
    }
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const BonCardChromeLayout chrome = layoutBonCardChrome(model_, width, theme);
    double body = 0.0;
    if (production_) {
        body = production_->heightForWidth(width);
    } else if (lines_) {
        body = lines_->heightForWidth(width);
    }
    // The limit rounds down and the content up: a header of 60.4 and a body of 200 want 261, and a
    // maximum of 250.7 makes that 250. The cap of 1.0e7 keeps even an infinite maximum within the
    // range of int.
    const double maxHeight = std::max(0.0, std::floor(std::min(model_.maxHeight(), 1.0e7)));
    return int(std::min(maxHeight, std::ceil(chrome.bodyTop + body)));
}

int BonCard::frameHeight() const { return frameHeightFor(frameWidth()); }

void BonCard::relayout()
{
    if (!model_.content) {
        return;
    }
    // Offsets the scroll view reports while the card lays itself out are
    // not the user's.
    const bool wasRestoring = std::exchange(restoringOffset_, true);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const int width = frameWidth();
    chrome_ = layoutBonCardChrome(model_, width, theme);
    // The body is laid out again only when what decides its height changed:
    // a tick that moves the age or the blink only repaints.
    BonCardHeightKey key = BonCardHeightKey::of(model_, width, theme);
    // The key covers the model, the width and the theme; bodyDirty_ stands for changes it cannot
    // see, such as a child that grew by itself.
    const bool bodyKept = !bodyDirty_ && layoutKey_ && *layoutKey_ == key;
    if (!bodyKept) {
        QWidget *body = production_ ? static_cast<QWidget *>(production_) : static_cast<QWidget *>(lines_);
        const int full = body ? childHeight(body, width) : 0;
        const double maxHeight = std::max(0.0, std::floor(std::min(model_.maxHeight(), 1.0e7)));
        frameHeight_ = int(std::min(maxHeight, std::ceil(chrome_.bodyTop + full)));
        const double viewport = std::max(0.0, frameHeight_ - chrome_.bodyTop);
        // Answers with the body's height at whatever width layoutGutter() asks for. The full width
        // was measured above and is not measured twice; without a body the height is 0.
        gutter_ = layoutGutter(width, viewport, [body, width, full](double w) {
            return int(w) == width ? double(full) : body ? double(childHeight(body, int(w))) : 0.0;
        });
        layoutKey_ = std::move(key);
        bodyDirty_ = false;
        ++bodyLayouts_;
    }
    const int height = frameHeight_;
    const double viewport = std::max(0.0, height - chrome_.bodyTop);

    placeChild(completeWithoutPrint_, chrome_.completeWithoutPrint);
    placeChild(complete_, chrome_.complete);
    placeChild(menu_, chrome_.bonMenu);
    placeChild(title_, chrome_.titleChip);
    placeChild(marks_, chrome_.marks);
    placeChild(drink_, chrome_.drink);
    placeChild(callBadge_, chrome_.callBadge);
    if (scroll_ && !bodyKept) {
        scroll_->setGeometry(0, int(chrome_.bodyTop), width, int(viewport));
        gutterWidget_->place();
        // The content's size follows the gutter now, not after a posted event.
        QEvent request(QEvent::LayoutRequest);
        // sendEvent() returns only after the scroll view has handled the request, so that is done
        // before jumpTo() below.
        QCoreApplication::sendEvent(scroll_, &request);
    }
    // The offset belongs to the line list, so it waits while production mode is shown. It is
    // applied once and cleared, or each later layout would undo the user's scrolling.
    if (scroll_ && pendingOffset_ && !production_) {
        scroll_->jumpTo(*pendingOffset_);
        pendingOffset_.reset();
    }
    // Puts back the former value instead of false: a relayout() run inside another one must not
    // end the outer one's guard.
    restoringOffset_ = wasRestoring;
    const QMargins m = shadowMargins();
    const QSize outer(width + m.left() + m.right(), height + m.top() + m.bottom());
    if (size() != outer) {
        resize(outer);
    }
    frame_->setGeometry(m.left(), m.top(), width, height);
    if (height != lastFrameHeight_) {
        // Stored before the signal, so a listener that causes another layout does not set it off
        // again for the same height.
        lastFrameHeight_ = height;
        updateGeometry();
        emit frameHeightChanged();
    }
}

void BonCard::rememberOffset()
{
    // metricsChanged also arrives while relayout() moves things; the guard keeps those offsets
    // from replacing the one the user scrolled to.
    if (state_ && scroll_ && !restoringOffset_) {
        state_->linesOffset = scroll_->offset();
    }
}

// Takes only position and width from the rectangle; the height follows from the content. The card
// is moved by its margins so that the frame lands on the point: with a left margin of 10, a frame
// at 100 puts the card at 90.
void BonCard::setFrameGeometry(const QRect &frame)
{
    if (frame.width() != frameWidth()) {
        frameWidth_ = frame.width();
        bodyDirty_ = true;
        relayout();
    }
    move(frame.topLeft() - QPoint(shadowMargins().left(), shadowMargins().top()));
}

// Hides QWidget's function of the same name, which is not virtual: called through a QWidget
// pointer it gives the widget's own geometry, shadow margins included.
QRect BonCard::frameGeometry() const { return geometry().marginsRemoved(shadowMargins()); }

int BonCard::heightForWidth(int width) const
{
    // The width includes the shadow. With margins of 10 all round, a width of 320 measures a frame
    // of 300 and adds 20 to its height.
    const QMargins m = shadowMargins();
    return frameHeightFor(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize BonCard::sizeHint() const
{
    const QMargins m = shadowMargins();
    const int w = int(ThemeScope::orventoTheme(this).bonWidth());
    return QSize(w + m.left() + m.right(), frameHeightFor(w) + m.top() + m.bottom());
}

void BonCard::resizeEvent(QResizeEvent *)
{
    // Resized from outside (a layout): the frame takes the new width.
    const QMargins m = shadowMargins();
    const int inner = width() - m.left() - m.right();
    // The resize() made by relayout() ends here, because the inner width then equals frameWidth();
    // without this test the two would call each other.
    if (inner > 0 && inner != frameWidth()) {
        frameWidth_ = inner;
        bodyDirty_ = true;
        relayout();
    }
}

bool BonCard::event(QEvent *event)
{
    // ParentChange tells only of the card's own parent. A change further up is picked up when the
    // card is next shown.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        followTheme();
    }
    return QWidget::event(event);
}

void BonCard::followTheme()
{
    ThemeScope *scope = nullptr;
    for (QWidget *w = parentWidget(); w && !scope; w = w->parentWidget()) {
        scope = qobject_cast<ThemeScope *>(w);
    }
    if (scope == themeScope_) {
        return;
    }
    // The former scope may live on, and its connection would have the card answer to two themes.
    disconnect(themeConnection_);
    themeScope_ = scope;
    if (scope) {
        themeConnection_ = connect(scope, &ThemeScope::themeChanged, this, [this] {
            // A new theme: the header's buttons take its colours.
            if (model_.content) {
                syncHeader();
                relayout();
                frame_->update();
            }
        });
    }
}

void BonCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted by the card and not by the frame, whose mask would cut off whatever lies outside its
    // rounded outline.
    paintShadows(painter, QRectF(frame_->geometry()), kRadius,
                 Chrome::cardShadow(ThemeScope::orventoTheme(this).colors()));
}

} // namespace orvento
