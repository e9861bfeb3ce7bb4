/*
 * Paints the small chips of a line row and turns gestures on them into the owner's callbacks. The
 * setters for a model or a text ignore an equal value, otherwise store it, renew the accessible
 * name and then size the widget from sizeHint(), which reads the stored value. Callbacks stay in
 * members that the gesture handlers run when the gesture happens. The buttons claim horizontal
 * drags and the quantity chip claims both axes, so that a drag begun on them does not move what
 * lies below.
 */
#include "presentation/widgets/line_chips.h"

#include "presentation/view/chrome_values.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

constexpr double chipRadius = 6.0;

// Rounds up so that no fraction of a pixel is cut off, and turns negative sizes into 0: 42.2 gives
// 43, −3 gives 0.
int ceilInt(double value) { return int(std::ceil(std::max(value, 0.0))); }

// Runs the action through a copy, so it may replace the widget's actions.
void run(const std::function<void()> &action)
{
    if (action) {
        auto fn = action;
        fn();
    }
}

} // namespace

void paintChipMaterial(QPainter &painter, const QRectF &rect, const std::optional<BoxDecoration> &decoration)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, chipRadius, chipRadius);
    if (decoration) {
        painter.fillPath(shape, decoration->fill);
        if (decoration->borderColor) {
            QPainterPath inner;
            // The outline is the ring between the outer shape and one inset by 1 pixel with radius
            // 5. Filling it keeps the whole line inside the chip, where a pen stroke centred on
            // the edge would lie half outside.
            const QRectF in = rect.adjusted(1, 1, -1, -1);
            inner.addRoundedRect(in, chipRadius - 1, chipRadius - 1);
            painter.fillPath(shape.subtracted(inner), *decoration->borderColor);
        }
    }
    // Set last and not restored, so that text or an icon drawn next stays within the rounded
    // corners.
    painter.setClipPath(shape);
}

void swallowHorizontalDrags(QWidget *widget)
{
    // An empty function would count as no handler and leave the drag to an ancestor; one that does
    // nothing takes it.
    GestureDetector::on(widget).horizontalDrag.onStart = [](const DragDetails &) {};
}

// QuantityBadge ---------------------------------------------------------------

QuantityBadge::QuantityBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quantityBadge"));
    updateGestures();
}

void QuantityBadge::setModel(const QuantityBadgeModel &model)
{
    if (model == model_) {
        return;
    }
    model_ = model;
    setAccessibleName(model_.semanticLabel);
    // Has to follow the assignment, since the height depends on the model's font size.
    resize(sizeHint());
    update();
}

void QuantityBadge::setOnTap(std::function<void()> onTap)
{
    onTap_ = std::move(onTap);
    updateGestures();
}

void QuantityBadge::setOnLongPress(std::function<void()> onLongPress)
{
    onLongPress_ = std::move(onLongPress);
    updateGestures();
}

// The gestures need no renewal here: the drag handlers are set in any case and read this member
// when a drag ends.
void QuantityBadge::setOnDecrement(std::function<void()> onDecrement) { onDecrement_ = std::move(onDecrement); }

void QuantityBadge::updateGestures()
{
    GestureDetector &g = GestureDetector::on(this);
    // Without a callback the handler is cleared, which leaves the tap to an ancestor; the long
    // press works the same way.
    g.onTap = onTap_ ? std::function<void(QPointF)>([this](QPointF) { run(onTap_); }) : nullptr;
    g.onLongPress = onLongPress_ ? std::function<void(QPointF)>([this](QPointF) { run(onLongPress_); }) : nullptr;
    // Both axes, whether or not a decrement is given: a drag that starts on
    // the chip is the chip's.
    const DragHandlers drag{
        [this](const DragDetails &) { offset_ = QPointF(); },
        [this](const DragDetails &d) { offset_ += d.delta; },
        [this](const DragDetails &) { dragEnded(); },
        {},
    };
    g.horizontalDrag = drag;
    g.verticalDrag = drag;
}

// Only the total at the end counts: steps of −4 and −7 make −11 and decrement once, while −11
// followed by +5 does nothing. Swipes to the right or upwards never decrement. The offset is kept
// until the next drag starts, and a cancelled drag does not come here.
void QuantityBadge::dragEnded()
{
    if (offset_.x() <= -swipeDistance || offset_.y() >= swipeDistance) {
        run(onDecrement_);
    }
}

double QuantityBadge::chipHeight() const
{
    const double lineHeight = ThemeScope::orventoTheme(this).lineHeight();
    // With a line height of 24 and font size 16 this is max(20, 26) = 26.
    return std::max(lineHeight - 4.0, 1.5 * model_.fontSize + 2.0);
}

// The extra 2 are the free pixel above and below the chip, which painting starts at y = 1.
QSize QuantityBadge::sizeHint() const { return QSize(ceilInt(chipWidth), ceilInt(chipHeight() + 2.0)); }

void QuantityBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    BoxDecoration decoration = chrome::softChip(model_.color, chipRadius, model_.selected);
    if (model_.selected) {
        // The theme's selection colour replaces only the fill; the border stays as softChip() made
        // it.
        decoration.fill = colors.selectedBackground();
    }
    const QRectF chip(0, 1, chipWidth, chipHeight());
    paintChipMaterial(painter, chip, decoration);
    TextStyle style = TextStyle()
                          .withFamilies({ThemeScope::orventoTheme(this).fontFamily()})
                          .withSize(model_.fontSize)
                          .withWeight(700)
                          .withColor(model_.selected ? colors.selectedForeground() : model_.color);
    if (model_.letterSpacing) {
        style = style.withLetterSpacing(*model_.letterSpacing);
    }
    paintFitted(painter, chip.adjusted(2, 1, -2, -1), model_.text, style, Qt::AlignCenter);
}

// ActionButton ------------------------------------------------------------------

ActionButton::ActionButton(QWidget *parent) : QWidget(parent) { swallowHorizontalDrags(this); }

void ActionButton::setModel(const ActionButtonModel &model)
{
    if (model == model_) {
        return;
    }
    model_ = model;
    setAccessibleName(model_.label);
    resize(sizeHint());
    update();
}

void ActionButton::setOnTap(std::function<void()> onTap)
{
    onTap_ = std::move(onTap);
    // The handler exists only while there is a callback, but horizontal drags stay claimed from
    // the constructor on.
    GestureDetector::on(this).onTap =
        onTap_ ? std::function<void(QPointF)>([this](QPointF) { run(onTap_); }) : nullptr;
}

double ActionButton::buttonHeight() const
{
    return std::max(ThemeScope::orventoTheme(this).lineHeight() - 4.0, model_.minHeight);
}

QSize ActionButton::sizeHint() const { return QSize(ceilInt(model_.width), ceilInt(buttonHeight())); }

void ActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Taken from the model like sizeHint(), not from the widget's actual size.
    const QRectF box(0, 0, model_.width, buttonHeight());
    paintChipMaterial(painter, box, model_.decoration);
    // Text wins when the model has both text and icon; with neither, only the chip surface is
    // drawn.
    if (model_.text) {
        const TextStyle style = TextStyle()
                                    .withFamilies({ThemeScope::orventoTheme(this).fontFamily()})
                                    .withSize(18)
                                    .withWeight(700)
                                    .withColor(model_.color);
        paintLine(painter, box, *model_.text, style, Qt::AlignCenter);
    } else if (model_.icon) {
        paintIcon(painter, box, *model_.icon, 18, model_.color);
    }
}

// SmallBadge --------------------------------------------------------------------

namespace {
// Measuring and painting share this style, so the box fits the text it shows.
TextStyle smallBadgeStyle(const QWidget *widget)
{
    return TextStyle()
        .withFamilies({ThemeScope::orventoTheme(widget).fontFamily()})
        .withSize(14)
        .withWeight(700)
        .withColor(Qt::white);
}
constexpr double smallBadgeHPad = 6.0;
constexpr double smallBadgeVPad = 2.0;
} // namespace

SmallBadge::SmallBadge(QWidget *parent) : QWidget(parent) {}

void SmallBadge::setText(const QString &text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text_);
    // A fixed size keeps a layout from stretching the badge beyond its text.
    setFixedSize(sizeHint());
    update();
}

QSize SmallBadge::sizeHint() const
{
    const QSizeF s = measureLine(text_, smallBadgeStyle(this));
    // A text 20 wide and 17 high gives a box of 32 × 21.
    return QSize(ceilInt(s.width() + 2 * smallBadgeHPad), ceilInt(s.height() + 2 * smallBadgeVPad));
}

void SmallBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintDecoration(painter, rect(), BoxDecoration{QColor(0xFF19A053), std::nullopt, 1.0, 4.0});
    paintLine(painter, QRectF(rect()).adjusted(smallBadgeHPad, 0, -smallBadgeHPad, 0), text_,
              smallBadgeStyle(this), Qt::AlignCenter);
}

// InfoButton --------------------------------------------------------------------

InfoButton::InfoButton(std::function<void()> onTap, QWidget *parent) : QWidget(parent), onTap_(std::move(onTap))
{
    setAccessibleName(QStringLiteral("Artikelinfo"));
    setFixedSize(sizeHint());
    // Set once and unconditionally, so the button takes the tap even when the callback is empty.
    GestureDetector::on(this).onTap = [this](QPointF) { run(onTap_); };
    swallowHorizontalDrags(this);
}

QSize InfoButton::sizeHint() const
{
    return QSize(ceilInt(LineTileModel::infoButtonSize), ceilInt(LineTileModel::infoButtonSize));
}

void InfoButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, LineTileModel::infoButtonSize, LineTileModel::infoButtonSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFFEC6825));
    painter.drawEllipse(circle);
    const TextStyle style = TextStyle().withSize(12).withWeight(700).withColor(Qt::white);
    paintLine(painter, circle, QStringLiteral("i"), style, Qt::AlignCenter);
}

} // namespace orvento
