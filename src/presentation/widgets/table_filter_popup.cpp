/*
 * Asks for a table number in a popup with its own keypad and returns the answer through an awaited
 * task. Keypad taps read the field's text and selection, let the table_filter functions work out
 * the next state and write it back, while typed keys are checked by the field's validator. OK and
 * Return both go through confirm, which closes only when the text gives a number; "Filter löschen"
 * closes with 0.0. The close callback handed to TableFilterInput ends the wait in
 * showTableFilterPopup.
 */
#include "presentation/widgets/table_filter_popup.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>
#include <QPointer>
#include <QValidator>

namespace orvento {

namespace {

// Together with the margin on both sides this makes the popup's width: 276 + 2 * 12 = 300, the
// figure in PopupFrame::sizeHint.
constexpr int inputWidth = 276;
constexpr int margin = 12;
constexpr int titleHeight = 21;
constexpr int fieldHeight = 45;
constexpr int keyHeight = 40;
constexpr int gap = 6;
constexpr int bottomHeight = 42;

// Takes a change only when the whole new text is allowed; Qt then keeps the
// previous text and selection.
class TableTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Does not answer Intermediate, because QLineEdit sends returnPressed only for acceptable
    // input. Return thus reaches confirm with any text the rules accept, and confirm decides
    // whether it is a number to close with.
    State validate(QString &input, int &) const override
    {
        return table_filter::accepts(input) ? Acceptable : Invalid;
    }
};

// layoutChildren relies on this shape of four rows with three keys each, in reading order.
const QStringList keyRows[] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"⌫", "0", ","}};

// The popup's frame: surface, radius 8, a strong border, 12 px inside.
class PopupFrame : public QWidget {
public:
    explicit PopupFrame(QWidget *content) : content_(content)
    {
        // Makes the frame the owner of the content, which is then deleted with it.
        content->setParent(this);
        setAccessibleName(QStringLiteral("Tischnummer"));
    }
    QSize sizeHint() const override { return QSize(300, content_->sizeHint().height() + 2 * margin); }

protected:
    void resizeEvent(QResizeEvent *) override { content_->setGeometry(rect().adjusted(margin, margin, -margin, -margin)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        paintShadows(painter, rect(), 8, {BoxShadow{withOpacity(Qt::black, 0.2), QPointF(0, 4), 8}});
        paintDecoration(painter, rect(), BoxDecoration{colors.surface(), colors.borderStrong(), 1, 8});
    }

private:
    QWidget *content_;
};

} // namespace

TableFilterInput::TableFilterInput(std::function<void(double)> close, QWidget *parent)
    : QWidget(parent), close_(std::move(close)), field_(new QLineEdit(this))
{
    field_->setObjectName(QStringLiteral("table-filter-input"));
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFrame(false);
    field_->setTextMargins(8, 0, 8, 0);
    // The outline around the field is painted by this widget, so it must hear of the field's focus
    // changes to repaint.
    field_->installEventFilter(this);
    field_->setValidator(new TableTextValidator(field_));
    // No on-screen keyboard of the system.
    field_->setAttribute(Qt::WA_InputMethodEnabled, false);
    field_->setInputMethodHints(Qt::ImhNone);
    field_->setText(QStringLiteral("0"));
    // With the "0" selected, the first digit typed replaces it.
    field_->setSelection(0, 1);
    connect(field_, &QLineEdit::returnPressed, this, [this] { confirm(); });

    for (const QStringList &row : keyRows) {
        for (const QString &key : row) {
            auto *button = new ChromeButton(this);
            button->setButtonHeight(keyHeight);
            button->setMaxLines(1);
            button->setTextAlign(Qt::AlignCenter);
            button->setPadding(QMarginsF(0, 0, 0, 0));
            // This key is recognised by its text and shows an icon instead; the other labels are
            // also the text they insert.
            if (key == u"⌫") {
                button->setIcon(Icons::backspace_outlined);
                button->setIconSize(22);
                button->setSemanticLabel(QStringLiteral("Rücktaste"));
                button->setOnTap([this] { backspace(); });
            } else {
                button->setLabel(key);
                button->setFontSize(18);
                button->setOnTap([this, key] { insert(key); });
            }
            keys_.push_back(button);
        }
    }
    clear_ = new ChromeButton(QStringLiteral("Filter löschen"), [this] {
        // Called through a copy, because closing may delete this widget and with it close_ while
        // the function is still running. confirm does the same.
        auto close = close_;
        close(0.0);
    }, this);
    clear_->setFontSize(12);
    clear_->setButtonHeight(bottomHeight);
    clear_->setTextAlign(Qt::AlignCenter);
    clear_->setPadding(QMarginsF(4, 0, 4, 0));
    ok_ = new ChromeButton(QStringLiteral("OK"), [this] { confirm(); }, this);
    ok_->setEmphasis(ChromeEmphasis::filled);
    ok_->setFontSize(18);
    ok_->setButtonHeight(bottomHeight);
    ok_->setTextAlign(Qt::AlignCenter);
    // Focus given to the input as a whole goes to the field, so typing works at once.
    setFocusProxy(field_);
}

// Gives the selection as start and end. In "12" with the "2" selected these are 1 and 2; without a
// selection both are the cursor position, as Qt reports a start of -1 then.
TableFilterText TableFilterInput::state() const
{
    if (field_->hasSelectedText()) {
        const int start = field_->selectionStart();
        return TableFilterText{field_->text(), start, start + int(field_->selectedText().size())};
    }
    return TableFilterText{field_->text(), field_->cursorPosition(), field_->cursorPosition()};
}

// The text must be set first, since setText drops the selection and moves the cursor to the end.
// setSelection wants a length, hence the difference. The focus goes back to the field in case a
// tap on a key took it.
void TableFilterInput::apply(const TableFilterText &state)
{
    field_->setText(state.text);
    if (state.selectionStart != state.selectionEnd) {
        field_->setSelection(state.selectionStart, state.selectionEnd - state.selectionStart);
    } else {
        field_->setCursorPosition(state.selectionEnd);
    }
    field_->setFocus();
}

void TableFilterInput::insert(const QString &text)
{
    // No result means the key does not apply, and the field stays as it is.
    if (const auto next = table_filter::detail::insert(state(), text)) {
        apply(*next);
    }
}

void TableFilterInput::backspace()
{
    if (const auto next = table_filter::detail::backspace(state())) {
        apply(*next);
    }
}

// When the text gives no number, the popup stays open and the field returns to its initial state.
void TableFilterInput::confirm()
{
    if (const auto value = table_filter::detail::confirm(field_->text())) {
        auto close = close_;
        close(*value);
        return;
    }
    apply(TableFilterText::initial());
}

// Must add up to the same heights as layoutChildren: 21 + 7 + 45 + 8 + 184 + 2 + 42 = 309. The 184
// are four key rows of 40, each with a gap of 6 below, the last one included.
QSize TableFilterInput::sizeHint() const
{
    const int keypad = 4 * (keyHeight + gap);
    return QSize(inputWidth, titleHeight + 7 + fieldHeight + 8 + keypad + 2 + bottomHeight);
}

void TableFilterInput::resizeEvent(QResizeEvent *) { layoutChildren(); }

void TableFilterInput::changeEvent(QEvent *event)
{
    // A new theme above: the field takes its font and colours again.
    if (event->type() == QEvent::PaletteChange) {
        layoutChildren();
    }
    QWidget::changeEvent(event);
}

// Sets the field's font and colours as well as the positions, so one call serves both a resize and
// a new theme.
void TableFilterInput::layoutChildren()
{
    const int w = width();
    const AppTheme &theme = ThemeScope::appTheme(this);
    QFont fieldFont = theme.style(22, 700, theme.orvento.colors().ink()).font();
    field_->setFont(fieldFont);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, theme.orvento.colors().ink());
    palette.setColor(QPalette::Base, theme.orvento.colors().surface());
    field_->setPalette(palette);
    int y = titleHeight + 7;
    // Leaves 3 px free on each side for the outline; paintEvent widens the field's rectangle by
    // the same 3, so both must change together.
    field_->setGeometry(3, y + 3, w - 6, fieldHeight - 6);
    y += fieldHeight + 8;
    // At width 276 each key is (276 - 12) / 3 = 88 wide and the columns start at 0, 94 and 188.
    // The last column takes what the division leaves over: at 278 it is 90 wide, so the keypad
    // still ends at the right edge.
    const int keyWidth = (w - 2 * gap) / 3;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            ChromeButton *key = keys_[std::size_t(row * 3 + column)];
            const int x = column * (keyWidth + gap);
            const int width = column == 2 ? w - x : keyWidth;
            key->setButtonWidth(width);
            key->setGeometry(x, y, width, keyHeight);
        }
        y += keyHeight + gap;
    }
    y += 2;
    // An odd pixel goes to OK, which takes the width left after the first button and the gap.
    const int half = (w - gap) / 2;
    clear_->setButtonWidth(half);
    clear_->setGeometry(0, y, half, bottomHeight);
    ok_->setButtonWidth(w - half - gap);
    ok_->setGeometry(half + gap, y, w - half - gap, bottomHeight);
}

bool TableFilterInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    // The event is passed on, so the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void TableFilterInput::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const TextStyle title = TextStyle()
                                .withFamilies({theme.fontFamily(), QStringLiteral("NotoSans")})
                                .withSize(15)
                                .withWeight(700)
                                .withColor(theme.colors().heading());
    paintLine(painter, QRectF(0, 0, width(), titleHeight), QStringLiteral("Tischnummer"), title,
              Qt::AlignLeft | Qt::AlignVCenter);
    // The field's outline in the theme's input style.
    const InputThemeData &input = ThemeScope::appTheme(this).input;
    const bool focused = field_->hasFocus();
    paintDecoration(painter, QRectF(field_->geometry()).adjusted(-3, -3, 3, 3),
                    BoxDecoration{Qt::transparent, focused ? input.focusedBorder : input.enabledBorder,
                                  focused ? input.focusedBorderWidth : input.borderWidth, input.radius});
}

Task<std::optional<double>> showTableFilterPopup(QWidget *button)
{
    // Without a window frame there is nowhere to open the popup, and the caller gets the same
    // empty answer as for a dismissed one.
    WindowFrame *frame = WindowFrame::of(button);
    if (!frame) {
        co_return std::nullopt;
    }
    // The popup belongs to the frame: it stays open, at its last place, when
    // the button goes away with a rebuild.
    const auto result = co_await frame->modals().showPopup<double>(
        nullptr, PopupAnchor::below(button, 4), [](ModalClose<double> close) -> QWidget * {
            // close is captured by value, since this function has long returned when a button is
            // tapped. The input starts without a parent and becomes the frame's child in
            // PopupFrame's constructor.
            return new PopupFrame(new TableFilterInput([close](double value) { close(value); }));
        });
    co_return result;
}

} // namespace orvento
