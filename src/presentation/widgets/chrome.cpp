/*
 * Draws the app's buttons, chips, dots and section labels by hand. Each ChromeButton setter stores
 * its value and calls refresh, which applies the whole state again: accessible name, gestures,
 * size limits, the look of inner widgets, geometry and repaint. contentSize feeds the size hint,
 * the placing of inner widgets and the painting, so these must agree on it. StatusChip is a
 * ChromeButton preset with a dot in front, while RingButton is a separate widget of fixed size
 * with the same kind of ripple and tap handling.
 */
#include "presentation/widgets/chrome.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/ink_ripple.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/tooltips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// Buttons are announced as buttons, named by their label, and unavailable
// while they react to nothing.
class ButtonAccessible : public QAccessibleWidget {
public:
    // ChromeButton and RingButton share no base that knows isActionable, so the question comes in
    // as a function.
    ButtonAccessible(QWidget *widget, bool (*actionable)(QWidget *))
        : QAccessibleWidget(widget, QAccessible::Button), actionable_(actionable)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Asked at each query, so a handler set or removed later shows without any notice to this
        // object.
        s.disabled = !actionable_(widget());
        return s;
    }

private:
    bool (*actionable_)(QWidget *);
};

QAccessibleInterface *buttonFactory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget) {
        return nullptr;
    }
    if (className == QLatin1String("orvento::ChromeButton") || className == QLatin1String("orvento::StatusChip")) {
        // A StatusChip is a ChromeButton, so the cast holds for both names. The lambda captures
        // nothing, which lets it turn into the plain function pointer.
        return new ButtonAccessible(widget, [](QWidget *w) { return static_cast<ChromeButton *>(w)->isActionable(); });
    }
    if (className == QLatin1String("orvento::RingButton")) {
        return new ButtonAccessible(widget, [](QWidget *w) { return static_cast<RingButton *>(w)->isActionable(); });
    }
    // With nullptr Qt goes on looking for another interface for the object.
    return nullptr;
}

void installAccessibleFactory()
{
    // The button constructors call this each time; the static's initialiser runs just once, so the
    // factory is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    (void)installed;
}

QPainterPath roundedShape(const QRectF &rect, double radius)
{
    // A radius above half the shorter side is cut back: 30 on a 40 by 20 box becomes 10, which
    // gives fully round ends.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

void setDimmed(QWidget *widget, bool dimmed)
{
    if (!widget) {
        return;
    }
    if (dimmed) {
        auto *effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(chromeButtonOpacity(false));
        // The widget owns its effect and deletes the previous one when another, or nullptr, is
        // set, so repeated calls do not pile effects up.
        widget->setGraphicsEffect(effect);
    } else {
        widget->setGraphicsEffect(nullptr);
    }
}

} // namespace

// ChromeButton ---------------------------------------------------------------

ChromeButton::ChromeButton(QWidget *parent) : QWidget(parent), ripple_(std::make_unique<InkRipple>(this))
{
    installAccessibleFactory();
    setAttribute(Qt::WA_Hover, false);
    // refresh uses ripple_, which therefore has to be made in the initialiser list.
    refresh();
}

ChromeButton::ChromeButton(const QString &label, std::function<void()> onTap, QWidget *parent) : ChromeButton(parent)
{
    label_ = label;
    onTap_ = std::move(onTap);
    // The delegated constructor refreshed without label and handler, so both take effect only
    // here.
    refresh();
}

ChromeButton::~ChromeButton() = default;

void ChromeButton::setLabel(std::optional<QString> label)
{
    label_ = std::move(label);
    refresh();
}
void ChromeButton::setIcon(std::optional<IconData> icon)
{
    icon_ = std::move(icon);
    refresh();
}
void ChromeButton::adopt(QPointer<QWidget> &slot, QWidget *widget)
{
    // The button owns what is in the slot: another widget replaces and deletes the old one at
    // once, nullptr empties the slot, and the same widget again is kept. So do not swap a widget
    // from inside its own event handler.
    if (slot != widget) {
        delete slot;
    }
    slot = widget;
    if (slot) {
        slot->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        slot->show();
    }
    refresh();
}
void ChromeButton::setLeading(QWidget *leading) { adopt(leading_, leading); }
void ChromeButton::setChild(QWidget *child) { adopt(child_, child); }
void ChromeButton::setOnTap(std::function<void()> onTap)
{
    onTap_ = std::move(onTap);
    refresh();
}
void ChromeButton::setOnLongPress(std::function<void()> onLongPress)
{
    onLongPress_ = std::move(onLongPress);
    refresh();
}
void ChromeButton::setSelected(bool selected)
{
    selected_ = selected;
    refresh();
}
void ChromeButton::setEmphasis(ChromeEmphasis emphasis)
{
    emphasis_ = emphasis;
    refresh();
}
void ChromeButton::setButtonHeight(std::optional<double> height)
{
    // An infinite or NaN height counts as none, and a negative one as 0.
    height_ = height && std::isfinite(*height) ? std::optional<double>(std::max(*height, 0.0)) : std::nullopt;
    refresh();
}
void ChromeButton::setButtonWidth(std::optional<double> width)
{
    // Unlike the height, infinity is kept: refresh reads it as a wish to take all the width on
    // offer. NaN counts as none.
    width_ = width && !std::isnan(*width) ? std::optional<double>(std::max(*width, 0.0)) : std::nullopt;
    refresh();
}
void ChromeButton::setPadding(QMarginsF padding)
{
    padding_ = padding;
    refresh();
}
void ChromeButton::setTooltip(std::optional<QString> tooltip)
{
    tooltip_ = std::move(tooltip);
    refresh();
}
void ChromeButton::setFontSize(double size)
{
    fontSize_ = size;
    refresh();
}
void ChromeButton::setIconSize(double size)
{
    iconSize_ = size;
    refresh();
}
void ChromeButton::setMaxLines(int lines)
{
    maxLines_ = std::max(lines, 1);
    refresh();
}
void ChromeButton::setTextAlign(std::optional<Qt::Alignment> align)
{
    textAlign_ = align;
    refresh();
}
void ChromeButton::setRadius(double radius)
{
    radius_ = radius;
    refresh();
}
void ChromeButton::setForeground(std::optional<QColor> color)
{
    foreground_ = color;
    refresh();
}

void ChromeButton::setSemanticLabel(std::optional<QString> label)
{
    semanticLabel_ = std::move(label);
    refresh();
}

ChromeButtonColors ChromeButton::colors() const
{
    return chromeButtonColors(ThemeScope::orventoTheme(this).colors(), emphasis_, selected_, foreground_,
                              label_.has_value());
}

TextStyle ChromeButton::captionStyle() const
{
    return chromeCaptionStyle(ThemeScope::orventoTheme(this), colors().caption, fontSize_);
}

// Safe to repeat in any state, because each branch also undoes what an earlier state set. The
// accessible name is the label, else the tooltip, else the semantic label, so the last is used
// only when the other two are unset.
void ChromeButton::refresh()
{
    setAccessibleName(label_ ? *label_ : tooltip_ ? *tooltip_ : semanticLabel_.value_or(QString()));

    GestureDetector &gestures = GestureDetector::on(this);
    if (onTap_) {
        gestures.onTap = [this](QPointF) {
            // Runs a copy, because the handler may call setOnTap and thereby replace the function
            // that is running.
            auto fn = onTap_;
            fn();
        };
    } else {
        gestures.onTap = nullptr;
    }
    if (onLongPress_) {
        gestures.onLongPress = [this](QPointF) {
            auto fn = onLongPress_;
            fn();
        };
    } else {
        gestures.onLongPress = nullptr;
    }
    if (isActionable()) {
        gestures.onPressDown = [this](QPointF global) { ripple_->press(mapFromGlobal(global)); };
        gestures.onPressEnd = [this] { ripple_->release(); };
    } else {
        gestures.onPressDown = nullptr;
        gestures.onPressEnd = nullptr;
        // A press may be under way when the button stops reacting; with onPressEnd gone, nobody
        // else would end its ripple.
        ripple_->release();
    }

    if (height_) {
        setFixedHeight(int(std::ceil(*height_)));
    } else {
        // Lifts both limits, since an earlier fixed height had set them.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    if (width_ && std::isfinite(*width_)) {
        setFixedWidth(int(std::ceil(*width_)));
        setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        // An infinite width expands, no width keeps the natural size; either way the vertical
        // policy is left alone.
        setSizePolicy(width_ ? QSizePolicy::Expanding : QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }

    const TextStyle caption = captionStyle();
    for (QWidget *w : {leading_.data(), child_.data()}) {
        if (w) {
            // Inner widgets paint themselves and are not part of the layer that paintEvent dims,
            // so they need an effect of their own.
            setDimmed(w, !isActionable());
        }
    }
    if (child_) {
        // Done before layoutContent, since the font can change the child's size hint.
        child_->setFont(caption.font());
        QPalette palette = child_->palette();
        palette.setColor(QPalette::WindowText, caption.color());
        palette.setColor(QPalette::Text, caption.color());
        child_->setPalette(palette);
    }
    updateGeometry();
    layoutContent();
    update();
}

double ChromeButton::iconSlotWidth() const
{
    // A leading widget wins over an icon; paintContent then leaves the icon out.
    if (leading_) {
        return leading_->sizeHint().width();
    }
    return icon_ ? iconSize_ : 0.0;
}

QSizeF ChromeButton::contentSize() const
{
    // A child replaces icon and label altogether. Otherwise slot, gap and caption add up: an icon
    // of 20 and a caption of 50.5 need 20 + 8 + 50.5 = 78.5. The caption is measured without
    // wrapping.
    if (child_) {
        return child_->sizeHint();
    }
    double width = iconSlotWidth();
    double height = leading_ ? leading_->sizeHint().height() : (icon_ ? iconSize_ : 0.0);
    if (label_) {
        const QSizeF caption = TextBlock(*label_, captionStyle(), TextBlock::unbounded, maxLines_, false).size();
        width += (hasIconSlot() ? 8.0 : 0.0) + caption.width();
        height = std::max(height, caption.height());
    }
    return QSizeF(width, height);
}

QSize ChromeButton::sizeHint() const
{
    const QSizeF content = contentSize();
    // Only a finite width is used as given; an infinite one falls back to the content, as it
    // cannot become an int. Content of 78.5 with 14 on both sides gives 106.5, rounded up to 107.
    const double width = width_ && std::isfinite(*width_) ? *width_ : padding_.left() + padding_.right() + content.width();
    const double height = height_ ? *height_ : padding_.top() + padding_.bottom() + content.height();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize ChromeButton::minimumSizeHint() const
{
    // Leaves the caption out, so a tight layout may squeeze it while padding and icon keep their
    // room.
    const double width = padding_.left() + padding_.right() + iconSlotWidth();
    return QSize(int(std::ceil(width)), height_ ? int(std::ceil(*height_)) : sizeHint().height());
}

void ChromeButton::layoutContent()
{
    const QRectF box = QRectF(rect()).marginsRemoved(padding_);
    if (child_) {
        const QSize hint = child_->sizeHint();
        // With a width set, the child fills the padded box; without one it keeps its hint,
        // centred. In both cases it never exceeds the box.
        const double w = width_ ? box.width() : std::min<double>(hint.width(), box.width());
        const double h = std::min<double>(hint.height(), box.height());
        child_->setGeometry(QRectF(box.center().x() - w / 2, box.center().y() - h / 2, w, h).toRect());
    }
    if (leading_ && !child_) {
        const QSize hint = leading_->sizeHint();
        // The same row width as in paintContent. Change both together, or the leading widget and
        // the painted caption drift apart.
        const double rowWidth = width_ && label_ ? box.width() : std::min(contentSize().width(), box.width());
        const double left = box.center().x() - rowWidth / 2;
        leading_->setGeometry(QRectF(left, box.center().y() - hint.height() / 2.0, hint.width(), hint.height()).toRect());
    }
}

void ChromeButton::resizeEvent(QResizeEvent *) { layoutContent(); }

void ChromeButton::changeEvent(QEvent *event)
{
    // A new theme above: the child's caption font and colour follow.
    if (event->type() == QEvent::PaletteChange && child_) {
        refresh();
    }
    QWidget::changeEvent(event);
}

bool ChromeButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        return tooltips::show(this, static_cast<QHelpEvent *>(event), tooltip_.value_or(QString()));
    }
    return QWidget::event(event);
}

void ChromeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isActionable()) {
        paintContent(painter);
        return;
    }
    // The whole button at 45 %, composed once, so fill and outline do not
    // darken each other where they meet.
    const qreal ratio = devicePixelRatioF();
    // The image is made in device pixels, 200 by 80 for a 100 by 40 button at ratio 2, and told
    // its ratio, so paintContent works in the same logical coordinates as on the widget.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn.
        QPainter inner(&layer);
        paintContent(inner);
    }
    painter.setOpacity(chromeButtonOpacity(false));
    painter.drawImage(QPointF(0, 0), layer);
}

// Paints from the bottom up: fill, ripple, outline, then icon and caption. The ripple thus stays
// below the outline and the text. With a child it stops after the outline, as the child covers the
// content.
void ChromeButton::paintContent(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeButtonColors c = colors();
    const QRectF bounds = rect();
    const QPainterPath shape = roundedShape(bounds, radius_);
    if (c.fill) {
        painter.fillPath(shape, *c.fill);
    }
    // White ink shows on a filled button; without a fill the caption's colour is used, only
    // fainter.
    QColor inkColor = c.fill ? QColor(Qt::white) : c.caption;
    inkColor.setAlphaF(c.fill ? 0.24f : 0.12f);
    ripple_->paint(painter, shape, inkColor);
    if (c.outline) {
        paintDecoration(painter, bounds, BoxDecoration{Qt::transparent, *c.outline, 1.0, radius_});
    }
    if (child_) {
        return;
    }
    const QRectF box = bounds.marginsRemoved(padding_);
    const double slot = iconSlotWidth();
    const double gap = hasIconSlot() && label_ ? 8.0 : 0.0;
    // A row with a caption fills a given width; an icon alone stays centred.
    const double rowWidth = width_ && label_ ? box.width() : std::min(contentSize().width(), box.width());
    const double left = box.center().x() - rowWidth / 2;
    if (icon_ && !leading_) {
        paintIcon(painter, QRectF(left, box.center().y() - iconSize_ / 2, iconSize_, iconSize_), *icon_, iconSize_,
                  c.icon);
    }
    if (label_) {
        // The caption gets what slot and gap leave: a row of 100 with an icon of 18 leaves 74. It
        // may drop to 0 in a very narrow button, but not below.
        const double captionWidth = std::max(0.0, rowWidth - slot - gap);
        const TextBlock caption(*label_, captionStyle(), captionWidth, maxLines_, maxLines_ > 1);
        // Only the horizontal part of the given alignment counts; the caption is always centred
        // vertically.
        const Qt::Alignment align = textAlign_.value_or(Qt::AlignLeft) & Qt::AlignHorizontal_Mask;
        caption.paint(painter, QRectF(left + slot + gap, box.top(), captionWidth, box.height()), align | Qt::AlignVCenter);
    }
}

// StatusDot ------------------------------------------------------------------

StatusDot::StatusDot(QColor color, double size, QWidget *parent) : QWidget(parent), color_(color), size_(size)
{
    // The widget is rounded up to whole pixels, while the circle itself is painted at the exact
    // size.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
}

void StatusDot::setColor(QColor color)
{
    color_ = color;
    update();
}

QSize StatusDot::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(0, 0, size_, size_));
}

// StatusChip -----------------------------------------------------------------

StatusChip::StatusChip(const QString &label, QColor color, std::function<void()> onTap, std::optional<QString> tooltip,
                       double height, QWidget *parent)
    : ChromeButton(parent), dot_(new StatusDot(color, 9))
{
    setLabel(label);
    // The dot was made without a parent; this call hands it to the chip, which deletes it from
    // then on.
    setLeading(dot_);
    setOnTap(std::move(onTap));
    setTooltip(std::move(tooltip));
    setEmphasis(ChromeEmphasis::outline);
    setSelected(false);
    setButtonHeight(height);
    setPadding(QMarginsF(14, 0, 14, 0));
    setFontSize(13);
    setIconSize(18);
    setMaxLines(1);
    // Half the height gives round ends: 15 for a chip 30 high.
    setRadius(height / 2.0);
}

// SectionLabel ---------------------------------------------------------------

SectionLabel::SectionLabel(const QString &text, QWidget *parent) : QWidget(parent), text_(text) {}

QSize SectionLabel::sizeHint() const
{
    // Measured in upper case because it is painted so; the text as given could come out narrower.
    const QSizeF size = measureLine(text_.toUpper(), Chrome::sectionLabel(ThemeScope::orventoTheme(this).colors()));
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void SectionLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const TextStyle style = chrome::sectionLabel(theme.colors(), theme);
    paintLine(painter, rect(), text_.toUpper(), style, Qt::AlignLeft | Qt::AlignVCenter);
}

// RingButton -----------------------------------------------------------------

RingButton::RingButton(IconData icon, QColor color, const QString &label, std::function<void()> onTap, double size,
                       std::optional<double> iconSize, bool tooltip, QWidget *parent)
    : QWidget(parent), icon_(std::move(icon)), color_(color), label_(label), size_(std::max(size, 0.0)),
      iconSize_(iconSize), tooltip_(tooltip), ripple_(std::make_unique<InkRipple>(this))
{
    installAccessibleFactory();
    setFixedSize(int(std::ceil(size_)), int(std::ceil(size_)));
    setAccessibleName(label_);
    // Goes through the setter, which wires the gestures and may release the ripple, so ripple_
    // must already exist.
    setOnTap(std::move(onTap));
}

RingButton::~RingButton() = default;

void RingButton::setOnTap(std::function<void()> onTap)
{
    onTap_ = std::move(onTap);
    GestureDetector &gestures = GestureDetector::on(this);
    if (onTap_) {
        gestures.onTap = [this](QPointF) {
            // A copy again, so the handler may replace itself while it runs.
            auto fn = onTap_;
            fn();
        };
        gestures.onPressDown = [this](QPointF global) { ripple_->press(mapFromGlobal(global)); };
        gestures.onPressEnd = [this] { ripple_->release(); };
    } else {
        gestures.onTap = nullptr;
        gestures.onPressDown = nullptr;
        gestures.onPressEnd = nullptr;
        ripple_->release();
    }
    // The opacity depends on whether the button reacts, so gaining or losing a handler must
    // repaint.
    update();
}

QSize RingButton::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

bool RingButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The label always serves as the accessible name, but as a tooltip only when asked for;
        // otherwise an empty text is passed.
        return tooltips::show(this, static_cast<QHelpEvent *>(event), tooltip_ ? label_ : QString());
    }
    return QWidget::event(event);
}

void RingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // Composed in a layer first, whether or not the button reacts, so that the opacity is applied
    // once to the finished picture and overlapping parts do not add up.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter inner(&layer);
        paintContent(inner);
    }
    painter.setOpacity(ringOpacity(isActionable()));
    painter.drawImage(QPointF(0, 0), layer);
}

void RingButton::paintContent(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size_, size_);
    QPainterPath circle;
    circle.addEllipse(bounds);
    QColor ink = color_;
    ink.setAlphaF(0.16f);
    ripple_->paint(painter, circle, ink);
    const double width = ringWidth();
    QPen pen(color_, width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width to either side of the line, so the circle is moved in by that
    // half. A ring of width 2 in a 30 px button runs from 1 to 29, and its outer edge just meets
    // the bounds.
    painter.drawEllipse(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    paintIcon(painter, bounds, icon_, glyphSize(), color_);
}

} // namespace orvento
