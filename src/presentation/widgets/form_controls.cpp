#include "presentation/widgets/form_controls.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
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

bool isActivationKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select;
}

// The keyboard focus mark of the form controls: a 2 px line in the primary colour.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, QColor color)
{
    paintDecoration(painter, rect.adjusted(1, 1, -1, -1), BoxDecoration{Qt::transparent, color, 2.0, radius});
}

} // namespace

// --- FormButton

FormButton::FormButton(Kind kind, const QString &label, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent), kind_(kind), label_(label), onPressed_(std::move(onPressed)),
      ripple_(std::make_unique<InkRipple>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

FormButton::~FormButton() = default;

void FormButton::setLabel(const QString &label)
{
    label_ = label;
    refresh();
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
    refresh();
}

void FormButton::setButtonHeight(double height)
{
    height_ = std::isfinite(height) ? std::max(height, 0.0) : 40.0;
    updateGeometry();
}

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

void FormButton::refresh()
{
    setAccessibleName(label_);
    GestureDetector &gestures = GestureDetector::on(this);
    if (isActive()) {
        gestures.onTap = [this](QPointF) { press(); };
        gestures.onPressDown = [this](QPointF global) { ripple_->press(mapFromGlobal(global)); };
        gestures.onPressEnd = [this] { ripple_->release(); };
    } else {
        gestures.onTap = nullptr;
        gestures.onPressDown = nullptr;
        gestures.onPressEnd = nullptr;
        ripple_->release();
    }
    update();
}

void FormButton::press()
{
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
    double width = measureLine(label_, s.label).width() + 32.0;
    if (icon_) {
        width += 18.0 + 8.0;
    }
    width = std::max(width, s.minimumSize.width());
    return QSize(int(std::ceil(width)), int(std::ceil(height_)));
}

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
    QPainterPath shape;
    shape.addRoundedRect(r, s.radius, s.radius);
    ripple_->paint(painter, shape, withOpacity(foreground(), 0.16));

    const TextStyle label = s.label.withColor(foreground());
    const double textWidth = measureLine(label_, label).width();
    const double iconWidth = icon_ ? 18.0 + 8.0 : 0.0;
    const double content = std::min(textWidth + iconWidth, r.width() - 16.0);
    double x = r.left() + std::max(8.0, (r.width() - content) / 2);
    if (icon_) {
        paintIcon(painter, QRectF(x, r.top(), 18, r.height()), *icon_, 18, foreground());
        x += iconWidth;
    }
    paintLine(painter, QRectF(x, r.top(), std::max(0.0, r.right() - 8.0 - x), r.height()), label_, label,
              Qt::AlignLeft | Qt::AlignVCenter);
    if (hasFocus()) {
        paintFocusRing(painter, r, s.radius, ThemeScope::appTheme(this).colorScheme.primary);
    }
}

void FormButton::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event->key()) && !event->isAutoRepeat()) {
        event->accept();
        press();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FormButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

void FormButton::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void FormButton::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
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
    setAccessibleName(names.join(QStringLiteral(" / ")));
    GestureDetector &gestures = GestureDetector::on(this);
    gestures.onTap = [this](QPointF global) {
        const QPointF at = mapFromGlobal(global);
        for (int i = 0; i < segmentCount(); ++i) {
            if (segmentRect(i).contains(at)) {
                choose(i);
                return;
            }
        }
    };
}

void SegmentedControl::setSelected(int index)
{
    if (index >= 0 && index < segmentCount() && index != selected_) {
        selected_ = index;
        update();
    }
}

void SegmentedControl::choose(int index)
{
    if (!isEnabled() || index < 0 || index >= segmentCount()) {
        return;
    }
    const bool changed = index != selected_;
    selected_ = index;
    update();
    if (changed && onChanged_) {
        auto fn = onChanged_;
        fn(index);
    }
}

QRectF SegmentedControl::segmentRect(int index) const
{
    const int n = std::max(segmentCount(), 1);
    const double w = double(width()) / n;
    return QRectF(index * w, 0, w, height());
}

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
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(s.radius, r.height() / 2);
    QPainterPath outline;
    outline.addRoundedRect(r, radius, radius);
    const bool enabled = isEnabled();
    const QColor border = s.border.value_or(theme.orvento.colors().borderStrong());
    // The chosen segment in the secondary container look: the primary colour, lightly.
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(segmentRect(selected_), withOpacity(theme.colorScheme.primary, enabled ? 0.16 : 0.06));
    painter.restore();
    painter.setPen(QPen(enabled ? border : withOpacity(border, 0.45), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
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
        choose(selected_ + (event->key() == Qt::Key_Right ? 1 : -1));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SegmentedControl::focusInEvent(QFocusEvent *event)
{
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
    for (QWidget *action : actions_) {
        action->setParent(this);
    }
}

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
        actionsWidth += action->sizeHint().width() + actionGap;
    }
    const int width = std::max(content.width() + thumbRoom, actionsWidth - actionGap) + 2 * padding - thumbRoom;
    const int height =
        padding + int(titleHeight()) + titleGap + content.height() + padding + actionHeight + padding;
    return QSize(width, height);
}

void DialogFrame::resizeEvent(QResizeEvent *)
{
    const int w = width();
    const int top = padding + int(titleHeight()) + titleGap;
    const int actionsTop = std::max(top, height() - padding - actionHeight);
    // The scroll view reaches into the right padding, so its thumb stands beside the content.
    scroll_->setGeometry(padding, top, std::max(0, w - 2 * padding + thumbRoom),
                         std::max(0, actionsTop - padding - top));
    int right = w - padding;
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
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
    QString oneLine = title_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    paintLine(painter, QRectF(padding, padding, std::max(0, width() - 2 * padding), titleHeight()), oneLine, style);
}

} // namespace orvento
