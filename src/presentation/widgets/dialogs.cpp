/*
 * Shows modal questions, notices and a quantity prompt as coroutines that resume when the dialog
 * has closed. The three entry functions look up the WindowFrame of the calling widget, pass a
 * builder to its modal layer and wait for the value the pressed button handed to the close
 * callback; without a frame they finish at once with the negative or empty result. The message
 * dialog takes its geometry from one layout calculation, used for placing children and for
 * painting. In the quantity panel, key and mode input yields a new entry that goes through
 * apply(), which keeps the display and the OK button in step.
 */
#include "presentation/widgets/dialogs.h"

#include "domain/projections.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/numeric_keypad.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QKeyEvent>
#include <QMargins>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// These two colours are fixed here, while the other colours of the widgets below come from the
// theme.
const QColor brandBlue(0x06, 0x41, 0x7E);
const QColor accentOrange(0xEC, 0x68, 0x25);
constexpr double radius = 8.0;

// The message's lines leave room at the right for the scrollbar's thumb.
constexpr int thumbRoom = 12;

// Used for measuring as well as for painting, so the line breaks agree. An area of 300 gives lines
// of 288; one of 12 or less gives 1, so that a layout is never asked for a zero or negative width.
double lineWidth(int areaWidth) { return std::max(1, areaWidth - thumbRoom); }

// Looked up anew at each call, because the style depends on the theme that applies to the given
// widget.
TextStyle messageStyle(const QWidget *widget)
{
    const AppTheme &theme = ThemeScope::appTheme(widget);
    return theme.style(20, 600, theme.orvento.colors().ink());
}

} // namespace

namespace detail {

// --- MessageButton

MessageButton::MessageButton(const QString &label, std::function<void()> onPressed, bool autofocus, QWidget *parent)
    : KeyControl(parent), label_(label), onPressed_(std::move(onPressed)), autofocus_(autofocus)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
    // Taps and the keyboard's activate() both end in press(), so the two ways behave alike.
    GestureDetector::on(this).onTap = [this](QPointF) { press(); };
}

void MessageButton::press()
{
    // Runs a copy, since the callback may close the dialog and so destroy this button together
    // with onPressed_ while the function is still running.
    auto fn = onPressed_;
    if (fn) {
        fn();
    }
}

void MessageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = theme.orvento.colors();
    const bool focused = hasFocus();
    const QRectF r = rect();
    if (focused) {
        paintDecoration(painter, r, BoxDecoration{accentOrange, std::nullopt, 1.0, radius});
    } else {
        paintDecoration(painter, r, BoxDecoration{Qt::transparent, colors.borderStrong(), 1.0, radius});
    }
    // The label's colour has to change with the fill: white on the orange of the focused button,
    // the theme's ink on the transparent one.
    const TextStyle label = theme.style(20, 600, focused ? QColor(Qt::white) : colors.ink());
    paintLine(painter, r.adjusted(8, 0, -8, 0), label_, label, Qt::AlignCenter);
}

// --- MessageText

MessageText::MessageText(const QString &message, QWidget *parent) : QWidget(parent), message_(message)
{
    setAccessibleName(message_);
}

// Measures the text for the given width and keeps the height for sizeHint(). It has to run
// whenever the available width changes, as the widget doesn't measure itself on a resize.
void MessageText::setWrapWidth(int width)
{
    width = std::max(width, 0);
    // wrapWidth_ starts at 0, so the width alone can't tell whether the text was measured. The
    // height test lets a first call with width 0 through.
    if (width == wrapWidth_ && height_ > 0) {
        return;
    }
    wrapWidth_ = width;
    height_ = TextBlock(message_, messageStyle(this), lineWidth(width)).size().height();
    updateGeometry();
    update();
}

// Rounded up so that the last line isn't cut: a text height of 47.2 asks for 48 pixels.
QSize MessageText::sizeHint() const { return QSize(wrapWidth_, int(std::ceil(height_))); }

void MessageText::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Laid out from the widget's actual width, not from wrapWidth_. The lines fill the measured
    // height exactly when the two are equal, which is why the dialog passes the same width to
    // setWrapWidth() as to the scroll view.
    const TextBlock block(message_, messageStyle(this), lineWidth(width()));
    painter.setClipRect(event->rect());
    block.paint(painter, QRectF(0, 0, lineWidth(width()), height()));
}

// --- MessageDialog

MessageDialog::MessageDialog(const QString &title, const QString &message, std::vector<Action> actions,
                             QWidget *parent)
    : QWidget(parent), title_(title), text_(new MessageText(message)), scroll_(new ScrollView(Qt::Vertical, this))
{
    setAccessibleName(oneLine(title_));
    // Handed over as a dynamic property, so the modal layer needs no knowledge of this class.
    // QMargins takes left, top, right, bottom, hence the alternating order.
    setProperty(ModalLayer::dialogInsetsProperty,
                QVariant::fromValue(QMargins(int(MessageDialogLayout::horizontalInset),
                                             int(MessageDialogLayout::verticalInset),
                                             int(MessageDialogLayout::horizontalInset),
                                             int(MessageDialogLayout::verticalInset))));
    scroll_->setContent(text_);
    for (Action &action : actions) {
        // The callback is moved out of the action, which is fine because the vector was taken by
        // value and isn't used for its callbacks again.
        auto *button = new MessageButton(action.label, std::move(action.onPressed), action.autofocus, this);
        buttons_.push_back(button);
        // Focus given to the dialog goes on to its proxy. If several actions ask for autofocus,
        // the last one wins, as each call replaces the proxy set before.
        if (action.autofocus) {
            setFocusProxy(button);
        }
    }
    // With no autofocus action the first button takes the focus; a dialog without buttons keeps no
    // proxy.
    if (!focusProxy() && !buttons_.empty()) {
        setFocusProxy(buttons_.front());
    }
}

// Calculated from the present size and button count at each call and not stored, so painting can't
// work with a rectangle from before a resize.
MessageDialogLayout MessageDialog::currentLayout() const
{
    return MessageDialogLayout::forDialog(QSizeF(size()), int(buttons_.size()));
}

QSize MessageDialog::sizeHint() const
{
    return QSize(int(MessageDialogLayout::fullWidth), int(MessageDialogLayout::fullHeight));
}

void MessageDialog::resizeEvent(QResizeEvent *)
{
    const MessageDialogLayout l = currentLayout();
    // toAlignedRect() grows outward to whole pixels, so fractions in the layout don't make the
    // message area smaller.
    const QRect message = l.message.toAlignedRect();
    // The wrap width goes first, so the text already knows its new height when the view gets its
    // geometry.
    text_->setWrapWidth(message.width());
    scroll_->setGeometry(message);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Buttons and layout rectangles are paired by index, so the layout must supply a rectangle
        // for each button it was told about.
        buttons_[i]->setGeometry(l.buttons[i].toRect());
    }
}

bool MessageDialog::focusNextPrevChild(bool next)
{
    // The focus goes round the dialog's own buttons, never out of it.
    if (buttons_.empty()) {
        return false;
    }
    const int n = int(buttons_.size());
    // Stays -1 while none of the buttons has the focus; the first button is then the target in
    // both directions.
    int at = -1;
    for (int i = 0; i < n; ++i) {
        if (buttons_[std::size_t(i)]->hasFocus()) {
            at = i;
        }
    }
    // Going back adds n - 1 instead of subtracting 1, because % in C++ would give a negative
    // result for -1. With three buttons, back from 0 is (0 + 2) % 3 = 2, and forward from 2 is 3 %
    // 3 = 0.
    const int target = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    buttons_[std::size_t(target)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void MessageDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const MessageDialogLayout l = currentLayout();
    const QRectF all = rect();
    paintDecoration(painter, all, BoxDecoration{theme.orvento.colors().surface(), std::nullopt, 1.0, radius});

    // The title bar: rounded at the top only.
    painter.save();
    // The clip is the rounded outline of the whole dialog, not of the bar. The bar's lower edge
    // lies inside it and stays straight, while the upper corners follow the background's.
    // restore() lifts the clip again before the text is drawn.
    QPainterPath clip;
    clip.addRoundedRect(all, radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(l.title, brandBlue);
    painter.restore();
    const double titlePad = l.margin;
    paintLine(painter, l.title.adjusted(titlePad, 0, -titlePad, 0), oneLine(title_),
              theme.style(20, 700, Qt::white), Qt::AlignLeft | Qt::AlignVCenter);

    // The information mark, scaled down to its column.
    if (l.mark.width() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandBlue);
        painter.drawEllipse(l.mark);
        paintLine(painter, l.mark, QStringLiteral("i"), theme.style(50 * l.markScale, 700, Qt::white),
                  Qt::AlignCenter);
    }
}

// --- QuantityDisplay

QuantityDisplay::QuantityDisplay(QWidget *parent) : QWidget(parent) { setAccessibleName(text_); }

// Copies just the text and the proposal flag; the entry itself stays with the panel, so the
// display has to be told after each change.
void QuantityDisplay::setEntry(const QuantityEntry &entry)
{
    text_ = entry.display();
    fresh_ = entry.fresh;
    setAccessibleName(text_);
    update();
}

void QuantityDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = theme.orvento.colors();
    const QRectF r = rect();
    paintDecoration(painter, r, BoxDecoration{colors.surface(), colors.borderStrong(), 1.0, radius});
    // A proposal's text lies on the primary-coloured mark and needs the matching contrast colour;
    // typed text lies on the plain surface.
    const TextStyle style = theme.style(26, 700, fresh_ ? theme.colorScheme.onPrimary : colors.ink());
    const QRectF inner = r.adjusted(12, 0, -12, 0);
    if (fresh_) {
        // The proposal's own highlight, as wide as its text.
        const QSizeF natural = measureLine(text_, style);
        // The mark reaches 2 pixels past the text on both sides. Text 60 wide gives w = 64, from
        // 62 left of the inner edge to 2 right of it. Long text is capped at the inner width. It
        // is filled before the text is drawn, or it would cover it.
        const double w = std::min(natural.width() + 4, inner.width());
        const QRectF mark(inner.right() - w + 2, r.center().y() - natural.height() / 2, w, natural.height());
        painter.fillRect(mark, theme.colorScheme.primary);
    }
    paintLine(painter, inner, text_, style, Qt::AlignRight | Qt::AlignVCenter);
}

// --- QuantityPanel

namespace {
// sizeHint(), resizeEvent() and paintEvent() of the panel add up these heights separately, so a
// change in the order or spacing of the rows must be made in all three.
constexpr int modeHeight = 40;
constexpr int gap = 12;
constexpr int displayHeight = 52;
} // namespace

QuantityPanel::QuantityPanel(double max, const QuantityDialogOptions &options, QWidget *parent)
    : QWidget(parent), max_(max), withMode_(options.withMode),
      entry_(QuantityEntry::start(max, options.initialQuantity)), hint_(quantityHint(max)),
      display_(new QuantityDisplay(this))
{
    // Without the mode option modeChoice_ stays null, and the size, layout and hint position below
    // leave out its row.
    if (withMode_) {
        modeChoice_ = new SegmentedControl({{QStringLiteral("Zusätzlich"), std::nullopt},
                                            {QStringLiteral("Gesamt"), std::nullopt}},
                                           0, [this](int index) {
                                               // The segments are told apart by position: index 0
                                               // is "Zusätzlich", which is also selected at the
                                               // start. Reordering the labels above means changing
                                               // this test too.
                                               apply(entry_.withMode(index == 0 ? QStringLiteral("additional")
                                                                                : QStringLiteral("total")));
                                           },
                                           this);
    }
    // Remains an empty function when decimals aren't allowed, so the keypad is given no comma
    // action.
    std::function<void()> onComma;
    if (options.allowDecimal) {
        onComma = [this] { apply(entry_.comma()); };
    }
    // front() must not be called on an empty string, so an empty key text is passed on as a null
    // character.
    keypad_ = new NumericKeypad([this](const QString &d) { apply(entry_.digit(d.isEmpty() ? QChar() : d.front())); },
                                [this] { apply(entry_.backspace()); }, [this] { apply(entry_.clear()); },
                                std::move(onComma), keyHeight, this);
    // Goes to the display directly, as there is no OK button to update yet; setOkButton() makes up
    // for that.
    display_->setEntry(entry_);
}

// Applies the unchanged entry again so that the button's enabled state fits the starting quantity
// at once, not just after the first key. The entry is passed by value, so moving it back into
// entry_ does no harm.
void QuantityPanel::setOkButton(FormButton *ok)
{
    ok_ = ok;
    apply(entry_);
}

// After construction entry_ is replaced here and nowhere else. Input handlers must come through
// this method, or the display and the OK button would show an older state.
void QuantityPanel::apply(QuantityEntry next)
{
    entry_ = std::move(next);
    display_->setEntry(entry_);
    if (ok_) {
        ok_->setEnabled(entry_.valid(max_));
    }
}

int QuantityPanel::hintHeight() const
{
    // Measured on a sample with a capital and a descender instead of on the hint, so the row's
    // height doesn't depend on the hint's text.
    return int(std::ceil(measureLine(QStringLiteral("Ag"), ThemeScope::appTheme(this).text.bodySmall).height()));
}

QSize QuantityPanel::sizeHint() const
{
    int h = 0;
    if (modeChoice_) {
        h += modeHeight + gap;
    }
    // With a hint 16 high this is 16 + 8 + 52 + 12 = 88 plus the keypad, and 52 more with the mode
    // row.
    h += hintHeight() + 8 + displayHeight + gap + keypad_->sizeHint().height();
    return QSize(columnWidth, h);
}

void QuantityPanel::resizeEvent(QResizeEvent *)
{
    // A panel wider than the column leaves the rest empty at the right; a narrower one shrinks the
    // column.
    const int w = std::min(width(), columnWidth);
    const int x = 0;
    int y = 0;
    if (modeChoice_) {
        modeChoice_->setGeometry(x, y, w, modeHeight);
        y += modeHeight + gap;
    }
    y += hintHeight() + 8;
    display_->setGeometry(x, y, w, displayHeight);
    y += displayHeight + gap;
    // The keypad sticks out by keyMargin on both sides. With a margin of 4 and a column of 320 it
    // starts at -4 and is 328 wide, which brings the edge of its content, inside that margin, in
    // line with the display.
    keypad_->setGeometry(x - int(NumericKeypad::keyMargin), y, w + 2 * int(NumericKeypad::keyMargin),
                         keypad_->sizeHint().height());
}

void QuantityPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const int w = std::min(width(), columnWidth);
    const int x = 0;
    // Must match the offset resizeEvent() skips for the hint, since the hint is painted here and
    // has no widget of its own.
    const int y = modeChoice_ ? modeHeight + gap : 0;
    paintLine(painter, QRectF(x, y, w, hintHeight()), hint_, theme.text.bodySmall);
}

} // namespace detail

namespace {

// The builders are made outside the coroutines: a capturing lambda inside a
// co_await expression is destroyed twice by this compiler.
ModalBuilder<bool> messageBuilder(QString title, QString message, bool question)
{
    return [title = std::move(title), message = std::move(message), question](ModalClose<bool> close) -> QWidget * {
        std::vector<detail::MessageDialog::Action> actions;
        if (question) {
            // The focus starts on "Nein", so confirming takes a deliberate step. The close
            // callback is captured by copy, as the buttons run long after this builder has
            // returned.
            actions.push_back({QStringLiteral("Ja"), [close] { close(true); }, false});
            actions.push_back({QStringLiteral("Nein"), [close] { close(false); }, true});
        } else {
            // The value has no meaning for a notice; infoDialog() drops it.
            actions.push_back({QStringLiteral("OK"), [close] { close(true); }, true});
        }
        return new detail::MessageDialog(title, message, std::move(actions));
    };
}

ModalBuilder<QuantityInput> quantityBuilder(QString title, double max, QuantityDialogOptions options)
{
    return [title = std::move(title), max, options = std::move(options)](ModalClose<QuantityInput> close) -> QWidget * {
        auto *panel = new detail::QuantityPanel(max, options);
        std::vector<QWidget *> actions;
        if (options.disableLabel) {
            // Closes with a quantity of 0.0 and no mode, whatever was typed, and doesn't ask the
            // panel for a valid entry.
            actions.push_back(new FormButton(FormButton::Kind::text, *options.disableLabel,
                                             [close] { close(QuantityInput{0.0, std::nullopt, true}); }));
        }
        actions.push_back(
            new FormButton(FormButton::Kind::text, QStringLiteral("Abbrechen"), [close] { close(std::nullopt); }));
        // The button's callback holds the panel weakly: if the panel is destroyed first, the
        // pointer turns null and the press does nothing.
        QPointer<detail::QuantityPanel> guard(panel);
        auto *ok = new FormButton(FormButton::Kind::filled, QStringLiteral("OK"), [guard, close] {
            if (!guard) {
                return;
            }
            // An entry that can't be confirmed leaves the dialog open, independently of the
            // button's enabled state.
            if (const std::optional<QuantityInput> result = guard->result()) {
                close(result);
            }
        });
        actions.push_back(ok);
        // The two need each other: the callback needs the panel, the panel needs the button. So
        // the button is handed over once both exist.
        panel->setOkButton(ok);
        return new DialogFrame(title, panel, std::move(actions));
    };
}

} // namespace

Task<bool> confirmDialog(QWidget *context, QString title, QString message)
{
    // A null context is treated like a widget without a frame, and the lookup is skipped.
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return false;
    }
    ModalBuilder<bool> build = messageBuilder(std::move(title), std::move(message), true);
    const std::optional<bool> answer = co_await frame->modals().showDialog<bool>(context, std::move(build));
    // A dismissal brings no value, which counts as "no".
    co_return answer.value_or(false);
}

Task<void> infoDialog(QWidget *context, QString title, QString message)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return;
    }
    ModalBuilder<bool> build = messageBuilder(std::move(title), std::move(message), false);
    // The answer is ignored, so "OK" and a dismissal end the same way for the caller.
    co_await frame->modals().showDialog<bool>(context, std::move(build));
}

Task<std::optional<QuantityInput>> quantityDialog(QWidget *context, QString title, double max,
                                                  QuantityDialogOptions options)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return std::nullopt;
    }
    ModalBuilder<QuantityInput> build = quantityBuilder(std::move(title), max, std::move(options));
    // Passed on unchanged: an empty result stands for "Abbrechen", a dismissal or, above, a
    // missing frame.
    co_return co_await frame->modals().showDialog<QuantityInput>(context, std::move(build));
}

} // namespace orvento
