/*
 * Builds a number pad from KeypadKey widgets and passes taps on to the actions given by its owner.
 * NumericKeypad creates the keys row by row in its constructor, and resizeEvent() later places
 * them from the same row lists. A key turns gestures into a pressed state, a ripple and a call of
 * its action, while paintEvent() draws whatever fill the tween has reached. Colours are looked up
 * from the theme around the key, so they can change while it lives.
 */
#include "presentation/widgets/numeric_keypad.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/ink_ripple.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

constexpr double keyRadius = 8.0;

} // namespace

KeypadKey::KeypadKey(const QString &label, std::optional<IconData> icon, Role role, std::function<void()> action,
                     QWidget *parent)
    : QWidget(parent), label_(label), icon_(std::move(icon)), role_(role), action_(std::move(action)),
      fill_(Qt::transparent, Millis(200)), ripple_(std::make_unique<InkRipple>(this))
{
    setAccessibleName(label_);
    // The tween starts transparent because the theme lookup needs the constructed widget; jumping
    // sets the real colour without a fade.
    fill_.jumpTo(restingFill());
    fill_.setOnTick([this] { update(); });
    GestureDetector &gestures = GestureDetector::on(this);
    gestures.onTap = [this](QPointF) {
        setPressed(false);
        // The action is copied and called last, because it may destroy this key and with it
        // action_; nothing of the key is touched afterwards.
        auto fn = action_;
        if (fn) {
            fn();
        }
    };
    gestures.onPressDown = [this](QPointF global) {
        ripple_->press(mapFromGlobal(global));
        setPressed(true);
    };
    gestures.onPressEnd = [this] {
        ripple_->release();
        setPressed(false);
    };
}

KeypadKey::~KeypadKey() = default;

QColor KeypadKey::restingFill() const
{
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    return role_ == Role::digit ? colors.surface() : colors.panel();
}

QColor KeypadKey::pressedFill() const
{
    // The resting fill under a light veil of the ink colour.
    const QColor base = restingFill();
    const QColor ink = ThemeScope::orventoTheme(this).colors().ink();
    const double share = 0.12;
    // Each channel is 88 % base and 12 % ink, so a base of 1.0 under an ink of 0.0 gives 0.88. The
    // result is fully opaque.
    return QColor::fromRgbF(float(base.redF() * (1 - share) + ink.redF() * share),
                            float(base.greenF() * (1 - share) + ink.greenF() * share),
                            float(base.blueF() * (1 - share) + ink.blueF() * share), 1.0f);
}

void KeypadKey::setPressed(bool pressed)
{
    pressed_ = pressed;
    fill_.animateTo(pressed ? pressedFill() : restingFill());
    update();
}

void KeypadKey::changeEvent(QEvent *event)
{
    // A new theme above: the key takes its colours at once.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        // The pressed state is kept, so a key held down during the change gets the new theme's
        // pressed colour.
        fill_.jumpTo(pressed_ ? pressedFill() : restingFill());
        update();
    }
    QWidget::changeEvent(event);
}

void KeypadKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = theme.orvento.colors();
    const QRectF r = rect();
    paintDecoration(painter, r, BoxDecoration{fill_.value(), colors.borderStrong(), 1.0, keyRadius});
    QPainterPath shape;
    shape.addRoundedRect(r, keyRadius, keyRadius);
    ripple_->paint(painter, shape, withOpacity(colors.ink(), 0.12));
    if (icon_) {
        paintIcon(painter, r, *icon_, 26, colors.ink());
    } else {
        paintLine(painter, r, label_, theme.style(24, 600, colors.ink()), Qt::AlignCenter);
    }
}

NumericKeypad::NumericKeypad(std::function<void(const QString &)> onDigit, std::function<void()> onBackspace,
                             std::function<void()> onClear, std::function<void()> onComma, double keyHeight,
                             QWidget *parent)
    : QWidget(parent), keyHeight_(std::isfinite(keyHeight) ? std::max(keyHeight, 0.0) : 0.0)
{
    // Each key calls the owner's action as it stands now.
    auto digitKey = [this, onDigit](const QString &d) {
        return new KeypadKey(d, std::nullopt, KeypadKey::Role::digit, [onDigit, d] {
            if (onDigit) {
                onDigit(d);
            }
        }, this);
    };
    auto functionKey = [this](const QString &label, std::optional<IconData> icon, std::function<void()> action) {
        return new KeypadKey(label, std::move(icon), KeypadKey::Role::function, std::move(action), this);
    };
    for (int r = 0; r < 3; ++r) {
        std::vector<KeypadKey *> keys;
        for (int c = 1; c <= 3; ++c) {
            // The digits run upwards from the top row: r 0 gives 1, 2, 3 and r 2 gives 7, 8, 9.
            keys.push_back(digitKey(QString::number(r * 3 + c)));
        }
        rows_.push_back(std::move(keys));
    }
    KeypadKey *clear = functionKey(QStringLiteral("C"), std::nullopt, std::move(onClear));
    KeypadKey *zero = digitKey(QStringLiteral("0"));
    // An icon takes the place of the label in paintEvent(); the text still serves as the
    // accessible name.
    KeypadKey *backspace = functionKey(QStringLiteral("Rücktaste"), Icons::backspace_outlined, std::move(onBackspace));
    // With a comma action the fourth row is comma, 0, backspace, and "C" moves to a fifth row of
    // its own. Without one, "C" takes the comma's place and the pad has four rows.
    if (onComma) {
        rows_.push_back({functionKey(QStringLiteral(","), std::nullopt, std::move(onComma)), zero, backspace});
        rows_.push_back({clear});
    } else {
        rows_.push_back({clear, zero, backspace});
    }
}

QSize NumericKeypad::sizeHint() const
{
    // A key counts as 48 wide plus its margins, so three make 3 * 54 = 162. With keys 56 high,
    // four rows make 4 * 62 = 248.
    const double rowHeight = keyHeight_ + 2 * keyMargin;
    return QSize(int(std::ceil(3 * (48 + 2 * keyMargin))), int(std::ceil(rowCount() * rowHeight)));
}

void NumericKeypad::resizeEvent(QResizeEvent *)
{
    // The row height follows from the key height and not from the widget's height, so extra height
    // stays empty below the last row.
    const double rowHeight = keyHeight_ + 2 * keyMargin;
    for (int r = 0; r < rowCount(); ++r) {
        const std::vector<KeypadKey *> &keys = rows_[std::size_t(r)];
        // The width is shared among the keys of this row: at 300 wide, three keys get cells of
        // 100, while a lone "C" gets the full 300 and is 294 wide inside its margins.
        const double cell = double(width()) / double(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The lower bound of zero keeps the box from getting a negative width when a cell is
            // narrower than its two margins.
            const QRectF box(i * cell + keyMargin, r * rowHeight + keyMargin, std::max(0.0, cell - 2 * keyMargin),
                             keyHeight_);
            keys[i]->setGeometry(box.toRect());
        }
    }
}

} // namespace orvento
