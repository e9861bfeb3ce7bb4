/*
 * Couples a Qt line edit or plain text edit to a controller that holds the same text and
 * selection, and paints the outline, label and footer around that editor. User edits run from the
 * editor through fromEditor into the controller and then to the onChanged callback; outside
 * changes run from the controller's changed signal through fromController into the editor. The
 * syncing_ flag is raised during both transfers, so one does not set off the other. Sizes follow
 * from the theme's font and the visible lines, and resizeEvent is also called by hand to place the
 * children again without a real resize.
 */
#include "presentation/widgets/text_field.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/theme_scope.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

constexpr double horizontalPadding = 12.0;
constexpr double verticalPadding = 10.0;
// An icon's slot replaces the horizontal padding on its side of the box; it is not added to it.
constexpr double iconSlot = 40.0;
constexpr double footerGap = 4.0;

// Obscured text is drawn as "•".
class ObscuringStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
            return 0x2022;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Takes a change only when every character is accepted; Qt then keeps the
// previous text (a paste with a refused character changes nothing).
class CharacterValidator : public QValidator {
public:
    // The predicate must not be empty, since validate calls it without a check; the field creates
    // this validator only when options_.accepts is set.
    CharacterValidator(std::function<bool(QChar)> accepts, QObject *parent)
        : QValidator(parent), accepts_(std::move(accepts))
    {
    }
    // Unfinished input counts as Acceptable, not Intermediate, because QLineEdit holds back
    // returnPressed until its validator says Acceptable. Empty input passes too, as the loop finds
    // nothing to refuse.
    State validate(QString &input, int &) const override
    {
        for (const QChar c : input) {
            if (!accepts_(c)) {
                return Invalid;
            }
        }
        return Acceptable;
    }

private:
    std::function<bool(QChar)> accepts_;
};

// QLineEdit selects its whole text when Tab brings the focus; the field asks
// for that only when the caller wants it.
class FieldLineEdit : public QLineEdit {
public:
    explicit FieldLineEdit(bool selectAll, QWidget *parent) : QLineEdit(parent), selectAll_(selectAll) {}

protected:
    // The base class goes first because it makes the selection that is examined afterwards.
    // Without selectAll_, a selection of the whole text is dropped after Tab, Backtab or a
    // shortcut, while focus given by code keeps it, so a caller can select all and then call
    // setFocus.
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        if (selectAll_) {
            selectAll();
        } else if (hasSelectedText() && selectedText() == text() &&
                   (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                    event->reason() == Qt::ShortcutFocusReason)) {
            deselect();
            setCursorPosition(int(text().size()));
        }
    }

private:
    bool selectAll_;
};

// Clamps first and swaps second, so both ends are valid whatever comes in: for a length of 5, {9,
// 2} becomes {5, 2} and then {2, 5}.
TextSelection ordered(TextSelection s, int length)
{
    s.start = std::clamp(s.start, 0, length);
    s.end = std::clamp(s.end, 0, length);
    if (s.start > s.end) {
        std::swap(s.start, s.end);
    }
    return s;
}

} // namespace

// --- TextController

TextController::TextController(QString text, QObject *parent) : QObject(parent), text_(std::move(text)) {}

void TextController::setValue(QString text, std::optional<TextSelection> selection)
{
    // Measured against the new text, which has to happen before that text is moved into text_.
    if (selection) {
        selection = ordered(*selection, int(text.size()));
    }
    // Compared after clamping, so a caret at 9 in a text of 5 characters equals a stored caret at
    // 5 and emits nothing. Passing no selection while one is stored does count as a change and
    // clears it.
    if (text == text_ && selection == selection_) {
        return;
    }
    text_ = std::move(text);
    selection_ = selection;
    emit changed();
}

// --- TextField

TextField::TextField(TextController *controller, TextFieldOptions options,
                     std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), controller_(controller ? controller : new TextController({}, this)),
      options_(std::move(options)), onChanged_(std::move(onChanged))
{
    // minLines is settled first because maxLines is raised to it: minLines 3 with the default
    // maxLines 1 gives 3 and 3, and therefore a multi-line field.
    options_.minLines = std::max(1, options_.minLines);
    options_.maxLines = std::max(options_.minLines, options_.maxLines);
    options_.errorMaxLines = std::max(1, options_.errorMaxLines);
    QWidget *edit = nullptr;
    // Fixed for the life of the field: exactly one of plain_ and line_ is set here, and the other
    // methods test these pointers to tell the two kinds apart.
    if (options_.maxLines > 1) {
        plain_ = new QPlainTextEdit(this);
        plain_->setFrameShape(QFrame::NoFrame);
        plain_->setTabChangesFocus(true);
        plain_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain_->document()->setDocumentMargin(0);
        if (options_.placeholder) {
            plain_->setPlaceholderText(*options_.placeholder);
        }
        // One key press can raise several of these signals. Each run reads the editor's whole
        // state, and setValue stays silent when a run brings nothing new.
        connect(plain_, &QPlainTextEdit::textChanged, this, [this] { fromEditor(); });
        connect(plain_, &QPlainTextEdit::cursorPositionChanged, this, [this] { fromEditor(); });
        connect(plain_, &QPlainTextEdit::selectionChanged, this, [this] { fromEditor(); });
        edit = plain_;
    } else {
        line_ = new FieldLineEdit(options_.selectAllOnFocus, this);
        line_->setFrame(false);
        line_->setAlignment(options_.alignment | Qt::AlignVCenter);
        // Here Qt enforces the limit and the accepted characters itself; the multi-line editor has
        // neither facility, so fromEditor does that work for it.
        if (options_.maxLength > 0) {
            line_->setMaxLength(options_.maxLength);
        }
        if (options_.accepts) {
            line_->setValidator(new CharacterValidator(options_.accepts, line_));
        }
        if (options_.obscure) {
            auto *style = new ObscuringStyle;
            // QWidget::setStyle does not take ownership, so the line edit is made the parent and
            // deletes the style with itself.
            style->setParent(line_);
            line_->setStyle(style);
            line_->setEchoMode(QLineEdit::Password);
        }
        if (options_.placeholder) {
            line_->setPlaceholderText(*options_.placeholder);
        }
        // textEdited, unlike textChanged, stays quiet when setText is called by code.
        connect(line_, &QLineEdit::textEdited, this, [this] { fromEditor(); });
        connect(line_, &QLineEdit::cursorPositionChanged, this, [this] { fromEditor(); });
        connect(line_, &QLineEdit::selectionChanged, this, [this] { fromEditor(); });
        edit = line_;
    }
    // No on-screen keyboard of the system.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    edit->setInputMethodHints(Qt::ImhNone);
    edit->installEventFilter(this);
    setFocusProxy(edit);
    setAccessibleName(options_.label.value_or(options_.placeholder.value_or(QString())));
    edit->setAccessibleName(accessibleName());

    if (options_.trailingIcon) {
        trailing_ = new ChromeButton(this);
        trailing_->setIcon(*options_.trailingIcon);
        trailing_->setEmphasis(ChromeEmphasis::flat);
        trailing_->setPadding(QMarginsF(0, 0, 0, 0));
        trailing_->setSemanticLabel(options_.label.value_or(QString()));
        if (options_.onTrailing) {
            auto action = options_.onTrailing;
            trailing_->setOnTap([action] { action(); });
        }
    }
    connect(controller_, &TextController::changed, this, [this] { fromController(); });
    applyTheme();
    // Fetches what the controller already holds, since changed reports later changes only.
    fromController();
}

TextField::~TextField()
{
    // The editor goes after this object is no longer a TextField; losing the
    // focus then makes it report a change that must not reach fromEditor, and
    // the controller may outlive the field.
    if (QWidget *edit = editor()) {
        edit->removeEventFilter(this);
        edit->disconnect(this);
    }
    // The controller is held by a QPointer, so one destroyed before the field reads as null here.
    if (controller_) {
        controller_->disconnect(this);
    }
}

QWidget *TextField::editor() const { return line_ ? static_cast<QWidget *>(line_) : plain_; }

// An error can make the footer taller, so the size hint is announced anew and the children are
// placed again. The null event is fine because resizeEvent ignores its argument.
void TextField::setErrorText(std::optional<QString> error)
{
    options_.errorText = std::move(error);
    updateGeometry();
    resizeEvent(nullptr);
    update();
}

// Looked up at each use, with fontFor before font before the theme's bodyLarge, so no style is
// cached that a theme change would make stale.
TextStyle TextField::textStyle() const
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    if (options_.fontFor) {
        return options_.fontFor(theme);
    }
    return options_.font.value_or(theme.text.bodyLarge);
}

// A fixed sample is measured, so the height does not depend on what has been typed; rounding up
// keeps it from falling short.
double TextField::lineHeight() const { return std::ceil(measureLine(QStringLiteral("Ag"), textStyle()).height()); }

// Counts laid-out lines, so a wrapped paragraph counts more than once, and a block without a
// layout yet counts as one. Two short paragraphs and one wrapped into two lines make 4, which
// maxLines 3 cuts to 3.
int TextField::visibleLines() const
{
    if (!plain_) {
        return 1;
    }
    int lines = 0;
    for (QTextBlock block = plain_->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    return std::clamp(lines, options_.minLines, options_.maxLines);
}

// With a line height of 24 and one line this is 24 + 20 + 8 = 52. The time editor adds the same 28
// in its own boxHeight, so the two have to change together.
double TextField::boxHeight() const { return lineHeight() * visibleLines() + 2 * verticalPadding + 8; }

double TextField::footerHeight() const
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    // The error takes the place of the help text. Its wrapping depends on the current width less
    // the 12 pixels on either side that paintEvent also leaves; the floor of 1 covers a field not
    // yet wide enough.
    if (options_.errorText) {
        const TextBlock block(*options_.errorText, theme.text.bodySmall, std::max(1, width() - 24),
                              options_.errorMaxLines);
        return footerGap + block.size().height();
    }
    if (options_.helpText) {
        return footerGap + measureLine(*options_.helpText, theme.text.bodySmall).height();
    }
    return 0.0;
}

QRectF TextField::boxRect() const
{
    // The label stands on the top line of the outline: half its height above.
    const double top = options_.label ? 8.0 : 0.0;
    // The height comes from boxHeight(), not from the widget, so spare height goes below the box
    // to the footer. A field 240 wide has its box from 0.5 to 239.5.
    return QRectF(0.5, top + 0.5, width() - 1.0, boxHeight() - 1.0);
}

QSize TextField::sizeHint() const
{
    const double top = options_.label ? 8.0 : 0.0;
    return QSize(240, int(std::ceil(top + boxHeight() + footerHeight())));
}

// Without icons a field 240 wide has its editor from 12.5 to 227.5 before rounding. The floors at
// zero keep a very narrow field from producing a negative size.
void TextField::resizeEvent(QResizeEvent *)
{
    const QRectF box = boxRect();
    double left = box.left() + horizontalPadding;
    double right = box.right() - horizontalPadding;
    if (options_.leadingIcon) {
        left = box.left() + iconSlot;
    }
    if (trailing_) {
        trailing_->setGeometry(QRectF(box.right() - iconSlot, box.top(), iconSlot, box.height()).toRect());
        right = box.right() - iconSlot;
    }
    QWidget *edit = editor();
    edit->setGeometry(QRectF(left, box.top() + verticalPadding, std::max(0.0, right - left),
                             std::max(0.0, box.height() - 2 * verticalPadding))
                          .toRect());
}

void TextField::changeEvent(QEvent *event)
{
    // A new theme in ThemeScope arrives as a palette change, and a move to another parent may put
    // the field under another scope. applyTheme sets the palette on the editor, not on this
    // widget, so it does not call itself again through here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyTheme();
    }
    QWidget::changeEvent(event);
}

void TextField::applyTheme()
{
    const AppTheme &theme = ThemeScope::appTheme(this);
    QWidget *edit = editor();
    edit->setFont(textStyle().font());
    QPalette palette = theme.palette();
    // The editor's own background is transparent so that what lies behind the field shows inside
    // the outline.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, textStyle().color());
    edit->setPalette(palette);
    if (plain_) {
        QTextOption option = plain_->document()->defaultTextOption();
        option.setAlignment(options_.alignment);
        plain_->document()->setDefaultTextOption(option);
    }
}

// Returns at once when the change came from fromEditor, as the editor already shows it.
void TextField::fromController()
{
    if (syncing_ || !controller_) {
        return;
    }
    syncing_ = true;
    const QString text = controller_->text();
    const std::optional<TextSelection> selection = controller_->selection();
    if (line_) {
        // Written only when different, because setText would move the caret to the end and clear
        // the undo history.
        if (line_->text() != text) {
            line_->setText(text);
        }
        // Without a selection the caret stays where the editor has put it, and the controller has
        // none until the editor next reports.
        if (selection) {
            if (selection->start == selection->end) {
                line_->setCursorPosition(selection->end);
            } else {
                line_->setSelection(selection->start, selection->end - selection->start);
            }
        }
    } else {
        if (plain_->toPlainText() != text) {
            plain_->setPlainText(text);
        }
        if (selection) {
            QTextCursor cursor = plain_->textCursor();
            // The first call moves anchor and caret together; the second moves the caret alone and
            // so spans the selection.
            cursor.setPosition(selection->start);
            cursor.setPosition(selection->end, QTextCursor::KeepAnchor);
            plain_->setTextCursor(cursor);
        }
    }
    syncing_ = false;
    updateGeometry();
    resizeEvent(nullptr);
    update();
}

// Reports the editor's text and selection to the controller. It ignores signals caused by
// fromController or by its own rewriting of the text further down.
void TextField::fromEditor()
{
    if (syncing_ || !controller_) {
        return;
    }
    QString text;
    TextSelection selection;
    if (line_) {
        text = line_->text();
        if (line_->hasSelectedText()) {
            selection.start = line_->selectionStart();
            selection.end = selection.start + int(line_->selectedText().size());
        } else {
            selection.start = selection.end = line_->cursorPosition();
        }
    } else {
        text = plain_->toPlainText();
        // Typing and pasting both keep the limit and the accepted characters.
        QString filtered = text;
        // Line breaks pass whatever accepts says, as a multi-line text needs them. Unlike the
        // one-line validator, which refuses the whole change, this drops just the refused
        // characters.
        if (options_.accepts) {
            filtered.removeIf([this](QChar c) { return c != QLatin1Char('\n') && !options_.accepts(c); });
        }
        // Cut after filtering, so refused characters use up none of the limit: with digits
        // accepted and a limit of 3, "1a2b3" becomes "123".
        if (options_.maxLength > 0 && filtered.size() > options_.maxLength) {
            filtered.truncate(options_.maxLength);
        }
        if (filtered != text) {
            // setPlainText resets the caret, so it is saved first and capped to the shorter text:
            // position 5 in "1a2b3" becomes 3 in "123".
            const int caret = std::min(plain_->textCursor().position(), int(filtered.size()));
            syncing_ = true;
            plain_->setPlainText(filtered);
            QTextCursor cursor = plain_->textCursor();
            cursor.setPosition(caret);
            plain_->setTextCursor(cursor);
            syncing_ = false;
            text = filtered;
        }
        const QTextCursor cursor = plain_->textCursor();
        selection = TextSelection{cursor.selectionStart(), cursor.selectionEnd()};
    }
    // Has to be worked out before setValue, after which both texts are equal.
    const bool textChanged = text != controller_->text();
    // Other listeners still hear changed; the flag just stops this field from writing the value
    // back into its editor.
    syncing_ = true;
    controller_->setValue(text, selection);
    syncing_ = false;
    // Only the multi-line box changes height with its content.
    if (plain_) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    update();
    // Runs last and from a local copy, so no member is used after the caller's code has started.
    // Caret moves alone do not get here.
    if (textChanged && onChanged_) {
        auto fn = onChanged_;
        fn(text);
    }
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    // The focus lands on the editor, not on this widget, so the outline and label would keep their
    // old colours without this repaint.
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const InputThemeData &input = theme.input;
    const bool focused = editor()->hasFocus();
    const bool error = options_.errorText.has_value();
    const double opacity = isEnabled() ? 1.0 : 0.45;
    // An error outranks focus for the colour, and both use the focused width.
    QColor border = error ? theme.colorScheme.error : focused ? input.focusedBorder : input.enabledBorder;
    const double borderWidth = focused || error ? input.focusedBorderWidth : input.borderWidth;
    const QRectF box = boxRect();
    paintDecoration(painter, box, BoxDecoration{Qt::transparent, withOpacity(border, opacity), borderWidth, input.radius});
    if (options_.leadingIcon) {
        paintIcon(painter, QRectF(box.left(), box.top(), iconSlot, box.height()), *options_.leadingIcon, 22,
                  withOpacity(theme.orvento.colors().muted(), opacity));
    }
    if (options_.label) {
        // The label on the outline, on the field's background.
        TextStyle label = input.label.withSize(12);
        if (focused) {
            // The heading colour: the brand blue of the focused outline in
            // the light scheme, a light blue that reads on the dark one.
            label = label.withColor(theme.orvento.colors().heading());
        }
        if (error) {
            label = label.withColor(theme.colorScheme.error);
        }
        const QSizeF size = measureLine(*options_.label, label);
        // The 8 extra pixels are the 4 on either side that adjusted() takes off again for the
        // text; a label 60 wide gets a 68 wide patch. The cap keeps long labels inside the box.
        const double w = std::min(size.width() + 8, std::max(0.0, box.width() - 24));
        const QRectF at(box.left() + 8, box.top() - size.height() / 2, w, size.height());
        // The patch interrupts the outline behind the label. The theme's canvas is the base, and a
        // parent that fills its own background puts its window colour over it.
        painter.fillRect(at, theme.canvas);
        const QWidget *above = parentWidget();
        if (above && above->autoFillBackground()) {
            painter.fillRect(at, above->palette().window());
        }
        paintLine(painter, at.adjusted(4, 0, -4, 0), *options_.label, label);
    }
    const double footerTop = box.bottom() + footerGap;
    const QRectF footer(12, footerTop, std::max(0, width() - 24), std::max(0.0, height() - footerTop));
    if (error) {
        paintLines(painter, footer, *options_.errorText, theme.text.bodySmall.withColor(theme.colorScheme.error),
                   options_.errorMaxLines);
    } else if (options_.helpText) {
        paintLine(painter, footer, *options_.helpText, theme.text.bodySmall.withColor(theme.orvento.colors().muted()),
                  Qt::AlignLeft | Qt::AlignTop);
    }
}

} // namespace orvento
