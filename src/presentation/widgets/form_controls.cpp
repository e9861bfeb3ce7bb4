/*
 * Draws and drives the themed form widgets: buttons, segments, chips, check boxes, the dialog
 * frame and the progress indicator. Taps arrive through closures on a GestureDetector and lead to
 * press, choose or toggle, which store the new state, ask for a repaint and then run a local copy
 * of the callback. The setters for a selected or checked state change it without running the
 * callback, so owners can sync a control without an echo. Colours and text styles are looked up
 * from the theme at each paint. The progress indicator animates only while it is visible and has
 * no value.
 */
#include "presentation/widgets/form_controls.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/animation_clock.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/ink_ripple.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// The keyboard focus mark of the form controls: a 2 px line in the primary colour.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, QColor color)
{
    // Moved in by 1 px, half the line's width, and left unfilled so that the control underneath
    // stays visible.
    paintDecoration(painter, rect.adjusted(1, 1, -1, -1), BoxDecoration{Qt::transparent, color, 2.0, radius});
}

} // namespace

// --- FormButton

FormButton::FormButton(Kind kind, const QString &label, std::function<void()> onPressed, QWidget *parent)
    : KeyControl(parent), kind_(kind), label_(label), onPressed_(std::move(onPressed)),
      ripple_(std::make_unique<InkRipple>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Sets the accessible name and installs the gesture handlers from the start, according to
    // whether the button is active.
    refresh();
}

// Defined where InkRipple is a complete type, which the unique_ptr member needs in order to delete
// it.
FormButton::~FormButton() = default;

void FormButton::setLabel(const QString &label)
{
    label_ = label;
    refresh();
    // The width in sizeHint depends on the label, so the layout has to ask again.
    updateGeometry();
}

void FormButton::setIcon(std::optional<IconData> icon)
{
    icon_ = std::move(icon);
    updateGeometry();
    update();
}

void FormButton::setOnPressed(std::function<void()> onPressed)
{
    onPressed_ = std::move(onPressed);
    // Whether the button is active may have changed with the callback, so the handlers are set up
    // anew.
    refresh();
}

void FormButton::setButtonHeight(double height)
{
    // NaN and infinity fall back to 40 and negative heights become 0, so sizeHint never converts
    // an unusable number to int.
    height_ = std::isfinite(height) ? std::max(height, 0.0) : 40.0;
    updateGeometry();
}

// Looks the theme up anew at each call, so colours and sizes follow the theme in force. The text
// kind leaves the switch and shares the final return.
const ButtonThemeData &FormButton::style() const
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    switch (kind_) {
    case Kind::filled:
        return theme.filledButton;
    case Kind::outlined:
        return theme.outlinedButton;
    case Kind::text:
        break;
    }
    return theme.textButton;
}

QColor FormButton::background() const { return isActive() ? style().background : style().disabledBackground; }
QColor FormButton::foreground() const { return isActive() ? style().foreground : style().disabledForeground; }

// Brings the accessible name, the gesture handlers and the look in line with isActive(). It has to
// run after a change to anything that isActive() depends on, or the button keeps handlers that do
// not fit its state.
void FormButton::refresh()
{
    setAccessibleName(label_);
    GestureDetector &gestures = GestureDetector::on(this);
    if (isActive()) {
        gestures.onTap = [this](QPointF) { press(); };
        // The detector reports global positions, while the ripple spreads from a point inside the
        // button.
        gestures.onPressDown = [this](QPointF global) { ripple_->press(mapFromGlobal(global)); };
        gestures.onPressEnd = [this] { ripple_->release(); };
    } else {
        gestures.onTap = nullptr;
        gestures.onPressDown = nullptr;
        gestures.onPressEnd = nullptr;
        // With the handlers gone, no press end will arrive for a press under way, so its ripple is
        // released here.
        ripple_->release();
    }
    update();
}

void FormButton::press()
{
    // The handlers reflect the state at the last refresh(), so the state is tested again at the
    // moment of the press.
    if (!isActive()) {
        return;
    }
    // A copy: the action may replace or remove the button's own.
    auto fn = onPressed_;
    fn();
}

QSize FormButton::sizeHint() const
{
    const ButtonThemeData &s = style();
    // The 32 px are the room at both sides of the label, and an icon adds 18 px plus a gap of 8. A
    // 60 px label with an icon asks for 60 + 32 + 26 = 118, unless the theme's minimum is larger.
    double width = measureLine(label_, s.label).width() + 32.0;
    if (icon_) {
        width += 18.0 + 8.0;
    }
    width = std::max(width, s.minimumSize.width());
    return QSize(int(std::ceil(width)), int(std::ceil(height_)));
}

// Paints from the bottom up: background and border, ripple, icon and label, and last the focus
// ring, so that nothing covers it.
void FormButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ButtonThemeData &s = style();
    const QRectF r = rect();
    std::optional<QColor> border;
    if (s.border) {
        border = isActive() ? *s.border : withOpacity(*s.border, 0.45);
    }
    paintDecoration(painter, r, BoxDecoration{background(), border, 1.0, s.radius});
    // The ripple is given the button's rounded outline as its shape, to keep it off the corners.
    QPainterPath shape;
    shape.addRoundedRect(r, s.radius, s.radius);
    ripple_->paint(painter, shape, withOpacity(foreground(), 0.16));

    const TextStyle label = s.label.withColor(foreground());
    const double textWidth = measureLine(label_, label).width();
    const double iconWidth = icon_ ? 18.0 + 8.0 : 0.0;
    // Centres icon and label as one block. At 100 px wide, a 40 px label with an icon makes 66, so
    // x is 17 and the text starts at 43. A label of 200 px is capped at 84, which puts x at the
    // least margin of 8.
    const double content = std::min(textWidth + iconWidth, r.width() - 16.0);
    double x = r.left() + std::max(8.0, (r.width() - content) / 2);
    if (icon_) {
        paintIcon(painter, QRectF(x, r.top(), 18, r.height()), *icon_, 18, foreground());
        x += iconWidth;
    }
    // The label gets what is left up to 8 px before the right edge; in a very narrow button that
    // is clamped to zero rather than going negative.
    paintLine(painter, QRectF(x, r.top(), std::max(0.0, r.right() - 8.0 - x), r.height()), label_, label,
              Qt::AlignLeft | Qt::AlignVCenter);
    if (hasFocus()) {
        paintFocusRing(painter, r, s.radius, ThemeScope::appTheme(this).colorScheme.primary);
    }
}

// --- SegmentedControl

SegmentedControl::SegmentedControl(std::vector<Segment> segments, int selected, std::function<void(int)> onChanged,
                                   QWidget *parent)
    : QWidget(parent), segments_(std::move(segments)),
      selected_(std::clamp(selected, 0, std::max(0, int(segments_.size()) - 1))), onChanged_(std::move(onChanged))
{
    setFocusPolicy(Qt::StrongFocus);
    QStringList names;
    for (const Segment &s : segments_) {
        names << s.label;
    }
    // The control is a single widget to assistive tools, so its name joins all the labels, as in
    // "A / B".
    setAccessibleName(names.join(QStringLiteral(" / ")));
    GestureDetector &gestures = GestureDetector::on(this);
    gestures.onTap = [this](QPointF global) {
        const QPointF at = mapFromGlobal(global);
        // The first hit wins. QRectF::contains counts the edges as inside, so a tap exactly on a
        // shared edge goes to the left segment.
        for (int i = 0; i < segmentCount(); ++i) {
            if (segmentRect(i).contains(at)) {
                choose(i);
                return;
            }
        }
    };
}

// An index out of range is ignored, so selected_ keeps its last valid value. The callback is not
// run.
void SegmentedControl::setSelected(int index)
{
    if (index >= 0 && index < segmentCount() && index != selected_) {
        selected_ = index;
        update();
    }
}

// The way in for user input, by tap or arrow key. An index out of range is ignored, which
// keyPressEvent relies on at both ends, and choosing the current segment again does not run the
// callback.
void SegmentedControl::choose(int index)
{
    if (!isEnabled() || index < 0 || index >= segmentCount()) {
        return;
    }
    const bool changed = index != selected_;
    selected_ = index;
    update();
    if (changed && onChanged_) {
        // The callback may replace onChanged_ or delete the control, so a copy is run and no
        // member is touched afterwards.
        auto fn = onChanged_;
        fn(index);
    }
}

QRectF SegmentedControl::segmentRect(int index) const
{
    // An empty control counts as one segment, which avoids a division by zero and lets paintEvent
    // ask for segment 0.
    const int n = std::max(segmentCount(), 1);
    const double w = double(width()) / n;
    // Kept in fractions of a pixel so that the segments fill the width exactly: at 300 px with
    // three segments, index 2 covers 200 to 300.
    return QRectF(index * w, 0, w, height());
}

// Segments are equally wide, so the widest one sets the size for all. Labels of 50 px and of 80 px
// with an icon give max(74, 130) = 130 each, 260 in total.
QSize SegmentedControl::sizeHint() const
{
    const ButtonThemeData &s = ThemeScope::appTheme(this).segmentedButton;
    double widest = 0.0;
    for (const Segment &seg : segments_) {
        widest = std::max(widest, measureLine(seg.label, s.label).width() + (seg.icon ? 26.0 : 0.0) + 24.0);
    }
    return QSize(int(std::ceil(widest * segmentCount())), int(std::max(40.0, s.minimumSize.height())));
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const ButtonThemeData &s = theme.segmentedButton;
    // Half a pixel in from the edge, so the 1 px outline falls on whole pixels and is not cut off
    // by the widget's border.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A theme radius larger than half the height is reduced to a full half circle at the ends.
    const double radius = std::min(s.radius, r.height() / 2);
    QPainterPath outline;
    outline.addRoundedRect(r, radius, radius);
    const bool enabled = isEnabled();
    const QColor border = s.border.value_or(theme.orvento.colors().borderStrong());
    // The chosen segment in the secondary container look: the primary colour, lightly.
    painter.save();
    // The clip keeps the fill of the first or last segment inside the rounded corners. It is
    // undone by restore(), or it would also cut the outline and the focus ring.
    painter.setClipPath(outline);
    painter.fillRect(segmentRect(selected_), withOpacity(theme.colorScheme.primary, enabled ? 0.16 : 0.06));
    painter.restore();
    painter.setPen(QPen(enabled ? border : withOpacity(border, 0.45), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    // Starts at 1 because dividers stand only between segments; the outer edges belong to the
    // outline.
    for (int i = 1; i < segmentCount(); ++i) {
        const double x = segmentRect(i).left();
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
    for (int i = 0; i < segmentCount(); ++i) {
        const Segment &seg = segments_[std::size_t(i)];
        const QColor ink = enabled ? s.foreground : s.disabledForeground;
        const TextStyle label = s.label.withColor(ink);
        const QRectF cell = segmentRect(i).adjusted(12, 0, -12, 0);
        const bool checked = i == selected_;
        // The chosen one carries a check mark, or its own icon otherwise.
        const std::optional<IconData> icon = checked ? std::optional<IconData>(Icons::check) : seg.icon;
        const double textWidth = measureLine(seg.label, label).width();
        const double iconWidth = icon ? 26.0 : 0.0;
        // Centres the icon and label within the cell. In a 120 px segment the cell is 96 wide, so
        // a 40 px label with an icon starts 15 px in, and the text follows 26 px later. Content
        // too wide for the cell starts at its left edge.
        double x = cell.left() + std::max(0.0, (cell.width() - textWidth - iconWidth) / 2);
        if (icon) {
            paintIcon(painter, QRectF(x, cell.top(), 18, cell.height()), *icon, 18, ink);
            x += iconWidth;
        }
        paintLine(painter, QRectF(x, cell.top(), std::max(0.0, cell.right() - x), cell.height()), seg.label, label);
    }
    if (hasFocus()) {
        paintFocusRing(painter, rect(), radius, theme.colorScheme.primary);
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // At either end the index falls out of range and choose() ignores it, so the selection
        // does not wrap around. The key is accepted all the same and does not reach the parent.
        choose(selected_ + (event->key() == Qt::Key_Right ? 1 : -1));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SegmentedControl::focusInEvent(QFocusEvent *event)
{
    // The focus ring is drawn only while focused, so gaining and losing the focus both need a
    // repaint.
    update();
    QWidget::focusInEvent(event);
}

void SegmentedControl::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SegmentedControl::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // The ink, the border and the fill all depend on the enabled state.
        update();
    }
    QWidget::changeEvent(event);
}

// --- DialogFrame

DialogFrame::DialogFrame(const QString &title, QWidget *content, std::vector<QWidget *> actions, QWidget *parent)
    : QWidget(parent), title_(title), content_(content), scroll_(new ScrollView(Qt::Vertical, this)),
      actions_(std::move(actions))
{
    setAccessibleName(title_);
    scroll_->setContent(content_);
    // The content's size hint changing (it posts a layout request to the
    // scroll view) changes the dialog's own.
    scroll_->installEventFilter(this);
    // Reparenting makes the frame the owner of the actions, and the positions set in resizeEvent
    // are then relative to it.
    for (QWidget *action : actions_) {
        action->setParent(this);
    }
}

bool DialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scroll_ && event->type() == QEvent::LayoutRequest) {
        // Only passes the news on to the frame's own layout. The event is not consumed, so the
        // scroll view still handles it.
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

// Measures a fixed sample with an ascender and a descender instead of the title itself, so the
// height is the same for any title, even an empty one.
double DialogFrame::titleHeight() const
{
    const TextStyle &style = ThemeScope::appTheme(this).dialog.title;
    return std::ceil(measureLine(QStringLiteral("Ag"), style).height());
}

QSize DialogFrame::sizeHint() const
{
    const QSize content = content_ ? content_->sizeHint() : QSize();
    int actionsWidth = 0;
    for (QWidget *action : actions_) {
        // Adds a gap after each action; the surplus one behind the last is taken off below.
        actionsWidth += action->sizeHint().width() + actionGap;
    }
    const int width = std::max(content.width() + thumbRoom, actionsWidth - actionGap) + 2 * padding - thumbRoom;
    // The stack from top to bottom is padding, title, gap, content, padding, actions, padding.
    // resizeEvent divides the height by the same sum, so at this height the content fits without
    // scrolling; change both together.
    const int height =
        padding + int(titleHeight()) + titleGap + content.height() + padding + actionHeight + padding;
    return QSize(width, height);
}

void DialogFrame::resizeEvent(QResizeEvent *)
{
    const int w = width();
    const int top = padding + int(titleHeight()) + titleGap;
    // The actions stand at the bottom but never rise above the content's top. In a dialog that is
    // too low the scroll view shrinks to nothing first.
    const int actionsTop = std::max(top, height() - padding - actionHeight);
    // The scroll view reaches into the right padding, so its thumb stands beside the content.
    scroll_->setGeometry(padding, top, std::max(0, w - 2 * padding + thumbRoom),
                         std::max(0, actionsTop - padding - top));
    int right = w - padding;
    // Places the actions from right to left, so the last one ends at the right padding and the
    // vector's order reads left to right.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        // An action gets at most the room left: with 50 px remaining, one that wants 80 px is
        // given 50, and those after it get a width of 0.
        const int aw = std::min((*it)->sizeHint().width(), std::max(0, right - padding));
        (*it)->setGeometry(right - aw, actionsTop, aw, actionHeight);
        right -= aw + actionGap;
    }
}

void DialogFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const TextStyle &style = ThemeScope::appTheme(this).dialog.title;
    // Server text: one line, plain, cut with an ellipsis.
    paintLine(painter, QRectF(padding, padding, std::max(0, width() - 2 * padding), titleHeight()), oneLine(title_),
              style);
}

// --- Chip

Chip::Chip(Kind kind, const QString &label, bool selected, std::function<void(bool)> onChanged, QWidget *parent)
    : KeyControl(parent), kind_(kind), label_(label), selected_(selected), onChanged_(std::move(onChanged))
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
    GestureDetector::on(this).onTap = [this](QPointF) { toggle(); };
}

// For the owner's use, such as clearing the other chips of a choice group; the callback is not
// run.
void Chip::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

void Chip::toggle()
{
    if (!isEnabled()) {
        return;
    }
    // A choice chip that is chosen stays chosen: its group decides.
    const bool next = kind_ == Kind::choice ? true : !selected_;
    // A filter chip flips and so always changes. A choice chip only changes when it was not
    // chosen, so tapping a chosen one does not run the callback.
    const bool changed = next != selected_;
    // Stored before the callback runs, so that code asking the chip for its state sees the new
    // one.
    selected_ = next;
    update();
    if (changed && onChanged_) {
        auto fn = onChanged_;
        fn(next);
    }
}

QSize Chip::sizeHint() const
{
    const ChipThemeData &chip = ThemeScope::appTheme(this).chip;
    // The check mark takes 22 px, the same step that paintEvent moves the label by. A label of 50
    // px gives 74 px unselected and 96 px for a selected filter chip; a choice chip has no mark
    // and stays at 74.
    const double check = kind_ == Kind::filter && selected_ ? 22.0 : 0.0;
    return QSize(int(std::ceil(measureLine(label_, chip.label).width() + 24.0 + check)), 32);
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChipThemeData &chip = ThemeScope::appTheme(this).chip;
    const bool enabled = isEnabled();
    const QColor fill = selected_ ? chip.selectedBackground : chip.background;
    // A selected chip is marked by its fill alone and drops the border. When disabled, fill and
    // label are both faded to 0.45.
    paintDecoration(painter, rect(),
                    BoxDecoration{enabled ? fill : withOpacity(fill, 0.45),
                                  selected_ ? std::nullopt : std::optional<QColor>(chip.border), 1.0, chip.radius});
    TextStyle label = selected_ ? chip.selectedLabel : chip.label;
    if (!enabled) {
        label = label.withColor(withOpacity(label.color(), 0.45));
    }
    QRectF inner = QRectF(rect()).adjusted(12, 0, -12, 0);
    if (kind_ == Kind::filter && selected_) {
        paintIcon(painter, QRectF(inner.left(), inner.top(), 18, inner.height()), Icons::check, 18, chip.checkMark);
        inner.setLeft(inner.left() + 22);
    }
    paintLine(painter, inner, label_, label, Qt::AlignLeft | Qt::AlignVCenter);
    if (hasFocus()) {
        paintFocusRing(painter, rect(), chip.radius, ThemeScope::appTheme(this).colorScheme.primary);
    }
}

// --- CheckBox

CheckBox::CheckBox(bool checked, std::function<void(bool)> onChanged, std::optional<QString> label, QWidget *parent)
    : KeyControl(parent), checked_(checked), onChanged_(std::move(onChanged)), label_(std::move(label))
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_.value_or(QString()));
    // The whole control, label included, takes the tap.
    GestureDetector::on(this).onTap = [this](QPointF) { toggle(); };
}

// Does not run the callback, unlike toggle().
void CheckBox::setChecked(bool checked)
{
    checked_ = checked;
    update();
}

// Each toggle is a change, so the callback needs no comparison with the old state. It runs last
// and from a copy, because it may replace onChanged_ or remove the control.
void CheckBox::toggle()
{
    if (!isEnabled()) {
        return;
    }
    checked_ = !checked_;
    update();
    if (onChanged_) {
        auto fn = onChanged_;
        fn(checked_);
    }
}

// The height stays at 40 with or without a label, and paintEvent centres the box in whatever
// height is given.
QSize CheckBox::sizeHint() const
{
    double width = boxSize + 12.0;
    if (label_) {
        width += measureLine(*label_, ThemeScope::appTheme(this).text.bodyMedium).width() + 8.0;
    }
    return QSize(int(std::ceil(width)), 40);
}

void CheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const CheckboxThemeData &c = theme.checkbox;
    // One factor fades the box, the tick and the label alike when the control is disabled.
    const double opacity = isEnabled() ? 1.0 : 0.45;
    const QRectF box(boxInset, (height() - boxSize) / 2.0, boxSize, boxSize);
    if (checked_) {
        paintDecoration(painter, box, BoxDecoration{withOpacity(c.checkedFill, opacity), std::nullopt, 1.0, 2.0});
        QPen pen(withOpacity(c.checkMark, opacity), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // The tick's corners are fixed offsets from the box's top left corner and do not scale, so
        // a change of boxSize needs new points.
        const QPointF points[] = {box.topLeft() + QPointF(4, 9.5), box.topLeft() + QPointF(7.5, 13),
                                  box.topLeft() + QPointF(14, 5.5)};
        painter.drawPolyline(points, 3);
    } else {
        paintDecoration(painter, box.adjusted(c.borderWidth / 2, c.borderWidth / 2, -c.borderWidth / 2, -c.borderWidth / 2),
                        BoxDecoration{c.uncheckedFill, withOpacity(c.border, opacity), c.borderWidth, 2.0});
    }
    if (label_) {
        const TextStyle style = theme.text.bodyMedium.withColor(withOpacity(theme.text.bodyMedium.color(), opacity));
        paintLine(painter, QRectF(box.right() + 14, 0, std::max(0.0, width() - box.right() - 14), height()), *label_,
                  style);
    }
    if (hasFocus()) {
        // The ring surrounds the box alone, 4 px outside it, and leaves out the label although
        // that takes taps too.
        paintFocusRing(painter, box.adjusted(-4, -4, 4, 4), 4, theme.colorScheme.primary);
    }
}

// --- ProgressIndicator

ProgressIndicator::ProgressIndicator(Kind kind, std::optional<double> value, QWidget *parent)
    : QWidget(parent), kind_(kind), spin_(std::make_unique<Animation>(Millis(1333), Curve::linear))
{
    // The widget is not visible yet, so this stores the value without starting the animation;
    // showEvent starts it later if needed.
    setValue(value);
    spin_->setOnTick([this] { update(); });
    spin_->setOnDone([this] {
        // Work of unknown length turns on while shown.
        if (!value_ && isVisible()) {
            // One run lasts 1333 ms and ends by itself. Starting the next one here makes the
            // motion endless, until a value arrives or the widget is hidden.
            spin_->start();
        }
    });
}

ProgressIndicator::~ProgressIndicator() = default;

// A value means known progress and is kept within 0 to 1, so 1.4 becomes 1 and NaN becomes 0. No
// value means work of unknown length and switches to the moving display.
void ProgressIndicator::setValue(std::optional<double> value)
{
    if (value) {
        value = std::isfinite(*value) ? std::clamp(*value, 0.0, 1.0) : 0.0;
    }
    value_ = value;
    updateTicking();
    update();
}

// The one place that decides whether the animation runs, called on every change of value or
// visibility. A run under way is left alone, so setting no value twice does not make the motion
// jump back.
void ProgressIndicator::updateTicking()
{
    if (!spin_) {
        return;
    }
    if (!value_ && isVisible()) {
        if (!spin_->isRunning()) {
            spin_->start();
        }
    } else {
        spin_->stop();
    }
}

void ProgressIndicator::showEvent(QShowEvent *event)
{
    // Qt has updated isVisible() by the time an ordinary show or hide event is delivered, so
    // updateTicking() sees the new state.
    updateTicking();
    QWidget::showEvent(event);
}

void ProgressIndicator::hideEvent(QHideEvent *event)
{
    updateTicking();
    QWidget::hideEvent(event);
}

QSize ProgressIndicator::sizeHint() const { return kind_ == Kind::circular ? QSize(36, 36) : QSize(200, 4); }

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const QColor color = theme.colorScheme.primary;
    const QColor track = withOpacity(color, 0.18);
    const double t = spin_->value();
    if (kind_ == Kind::linear) {
        const QRectF r = rect();
        painter.fillRect(r, track);
        if (value_) {
            painter.fillRect(QRectF(r.left(), r.top(), r.width() * *value_, r.height()), color);
        } else {
            // A bar of a third of the width running across.
            const double w = r.width() / 3.0;
            // Runs from just outside the left edge to just outside the right. At 300 px wide the
            // bar is 100, and x goes from -100 through 100 at half time to 300. It is out of sight
            // at both ends, so the restart does not show.
            const double x = r.left() - w + (r.width() + w) * t;
            painter.fillRect(QRectF(x, r.top(), w, r.height()).intersected(r), color);
        }
        return;
    }
    const double stroke = 4.0;
    // The pen is centred on the ring, so half its width lies outside. Taking off one stroke keeps
    // it within the widget: 36 px gives a ring of 32 px, set in by 2.
    const double side = std::max(0.0, std::min(width(), height()) - stroke);
    const QRectF ring((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(color, stroke);
    // Round caps would reach past the ends of the arc and show more progress than there is, so a
    // known value gets flat ones.
    pen.setCapStyle(value_ ? Qt::FlatCap : Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
    if (value_) {
        // Starts at twelve o'clock, and the negative span runs clockwise. A value of 0.25 gives
        // -1440, a quarter turn ending at three o'clock.
        painter.drawArc(ring, 90 * 16, -int(std::lround(*value_ * 360 * 16)));
    } else {
        // A three-quarter arc whose start moves clockwise with t: twelve o'clock at 0, three
        // o'clock at 0.25. At 1 it has made a full turn and is back at twelve, so the next run
        // joins on without a jump.
        painter.drawArc(ring, int(std::lround((90 - t * 360) * 16)), -270 * 16);
    }
}

} // namespace orvento
