/*
 * Lets the user enter a time as relative minutes or as a clock time, each with its own text field
 * and controller. Keypad and plus buttons read the text and selection, let TimeEditing work out
 * the next value and write it back through the controller. save passes both texts to TimeEditing
 * and then either closes with the result or shows the error in the current field. The layout is
 * computed by rows for the current mode, and showMode applies it again at a switch. At the end a
 * coroutine wraps the editor in a modal dialog.
 */
#include "presentation/widgets/time_editor_dialog.h"

#include "domain/projections.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/numeric_keypad.h"
#include "presentation/widgets/text_field.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

constexpr int chipHeight = 40;
constexpr int chipGap = 8;
constexpr int buttonHeight = 44;
constexpr int plusGap = 8;
constexpr int clearGap = 6;
constexpr int gapAfterChips = 16;
constexpr int gapAfterField = 8;
constexpr int gapAfterPlus = 12;
constexpr int gapBeforeActions = 16;
constexpr int errorLines = 2;
// The loops over these steps and the split of the row into three are written for exactly three
// entries.
constexpr int plusSteps[3] = {5, 10, 15};

TextStyle fieldStyle(const AppTheme &theme, double size) { return theme.style(size, 700, theme.orvento.colors().ink()); }

TextStyle fieldStyle(const QWidget *widget, double size) { return fieldStyle(ThemeScope::appTheme(widget), size); }

// The field's outlined box: one line of its text with the field's padding.
int boxHeight(const TextStyle &style) { return int(std::ceil(measureLine(QStringLiteral("Ag"), style).height())) + 28; }

// Room under the field for an error of two lines, kept whether one is shown
// or not, so nothing below moves when it appears.
int errorRoom(const QWidget *widget)
{
    const TextStyle &small = ThemeScope::appTheme(widget).text.bodySmall;
    return 4 + errorLines * int(std::ceil(measureLine(QStringLiteral("Ag"), small).height()));
}

std::optional<TextSelection> toSelection(const std::optional<FieldRange> &range)
{
    if (!range) {
        return std::nullopt;
    }
    return TextSelection{range->start, range->end};
}

} // namespace

// Places in the editor's own coordinates, stacked from the top. plus stays empty in clock mode,
// and height is what the mode needs, not what the widget has.
struct TimeEditor::Rows {
    QRect chips;
    QRect field;
    QRect plus;
    QRect keypad;
    QRect actions;
    int height = 0;
};

TimeEditor::TimeEditor(Scheduler &scheduler, Inputs inputs, std::function<void(TimeEditResult)> close, QWidget *parent)
    : QWidget(parent), scheduler_(scheduler), inputs_(std::move(inputs)), close_(std::move(close)),
      relative_(inputs_.relativeMode)
{
    // A tap on the editor outside its controls (the keypad among them) takes
    // the focus from the minutes field; in clock mode the focus proxy keeps
    // it in the clock field.
    setFocusPolicy(Qt::ClickFocus);
    const TimeEditing::Start start = TimeEditing::start(now(), inputs_.current);
    value_ = start.value;
    minutesController_ = new TextController(start.minutesText, this);
    clockController_ = new TextController(start.clockText, this);

    TextFieldOptions minutesOptions;
    minutesOptions.alignment = Qt::AlignHCenter;
    minutesOptions.fontFor = [](const AppTheme &theme) { return fieldStyle(theme, 32); };
    minutesOptions.errorMaxLines = errorLines;
    // The callback runs for edits made in the field itself. Changes written through the controller
    // do not reach it, which is why the keypad handlers clear the error on their own.
    minutesField_ = new TextField(minutesController_, minutesOptions, [this](const QString &) { setError(std::nullopt); },
                                  this);
    minutesField_->setAccessibleName(QStringLiteral("Minuten"));

    TextFieldOptions clockOptions;
    clockOptions.alignment = Qt::AlignHCenter;
    clockOptions.fontFor = [](const AppTheme &theme) { return fieldStyle(theme, 40); };
    clockOptions.placeholder = QStringLiteral("HH:MM");
    clockOptions.errorMaxLines = errorLines;
    clockOptions.maxLength = TimeEditing::maxClockCharacters;
    clockOptions.accepts = [](QChar c) { return TimeEditing::acceptsClockCharacter(c); };
    clockField_ = new TextField(clockController_, clockOptions, [this](const QString &) { setError(std::nullopt); }, this);
    clockField_->setAccessibleName(QStringLiteral("Uhrzeit"));
    for (TextField *field : {minutesField_, clockField_}) {
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] { save(); });
    }
    // Only the minutes field is watched: its selection has to outlast the loss of focus that a
    // keypad press brings.
    minutesField_->lineEdit()->installEventFilter(this);

    // The chip's own flag is ignored; switchMode does nothing when the mode is already the current
    // one.
    minutesChip_ = new Chip(Chip::Kind::choice, QStringLiteral("In Minuten"), relative_,
                            [this](bool) { switchMode(true); }, this);
    clockChip_ = new Chip(Chip::Kind::choice, QStringLiteral("Uhrzeit"), !relative_,
                          [this](bool) { switchMode(false); }, this);
    for (int i = 0; i < 3; ++i) {
        const int n = plusSteps[i];
        plus_[i] = new FormButton(FormButton::Kind::outlined, QStringLiteral("+%1").arg(n), [this, n] { plus(n); }, this);
        plus_[i]->setButtonHeight(buttonHeight);
    }
    keypad_ = new NumericKeypad([this](const QString &d) { digit(d); }, [this] { backspace(); },
                                [this] { clearKey(); }, nullptr, keyHeight, this);
    immediate_ = new FormButton(FormButton::Kind::outlined, QStringLiteral("Sofort"),
                                [this] { close_(TimeEditResult::immediately()); }, this);
    immediate_->setButtonHeight(buttonHeight);
    // clear_ stays null otherwise, and resizeEvent then gives the whole row to immediate_.
    if (inputs_.canClear) {
        clear_ = new FormButton(FormButton::Kind::outlined, QStringLiteral("Zeit löschen"),
                                [this] { close_(TimeEditResult::cleared()); }, this);
        clear_->setButtonHeight(buttonHeight);
    }

    // The field of the mode starts with all its text selected; the dialog
    // gives it the focus when it opens.
    TextController *own = relative_ ? minutesController_ : clockController_;
    setText(own, FieldText::allSelected(own->text()));
    // Comes last because it shows, hides and places the children made above, so they all have to
    // exist.
    showMode();
}

TextField *TimeEditor::currentField() const { return relative_ ? minutesField_ : clockField_; }

FormButton *TimeEditor::plusButton(int n) const
{
    for (int i = 0; i < 3; ++i) {
        if (plusSteps[i] == n) {
            return plus_[i];
        }
    }
    return nullptr;
}

// Asks the scheduler at each call, so save works with the moment of saving and not with that of
// opening.
DateTime TimeEditor::now() const { return Projections::cashDateTime(inputs_.base, scheduler_.now()); }

bool TimeEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == minutesField_->lineEdit()) {
        if (event->type() == QEvent::FocusOut) {
            // Before the line edit drops its selection.
            keptMinutes_ = textOf(minutesController_);
        } else if (event->type() == QEvent::FocusIn) {
            // With the focus back, the live selection counts again.
            keptMinutes_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

FieldText TimeEditor::minutesState() const
{
    // The field keeps its selection while it has no focus, as it had it when
    // the focus left.
    if (keptMinutes_ && !minutesField_->lineEdit()->hasFocus() && keptMinutes_->text == minutesController_->text()) {
        return *keptMinutes_;
    }
    return textOf(minutesController_);
}

FieldText TimeEditor::textOf(const TextController *controller) const
{
    FieldText value{controller->text(), std::nullopt};
    if (const std::optional<TextSelection> s = controller->selection()) {
        value.selection = FieldRange{s->start, s->end};
    }
    return value;
}

void TimeEditor::setText(TextController *controller, const FieldText &value)
{
    controller->setValue(value.text, toSelection(value.selection));
}

void TimeEditor::setError(std::optional<QString> error)
{
    if (error == error_) {
        return;
    }
    // The error belongs to the current mode, so the other field is always given none.
    error_ = std::move(error);
    minutesField_->setErrorText(relative_ ? error_ : std::nullopt);
    clockField_->setErrorText(relative_ ? std::nullopt : error_);
}

void TimeEditor::writeMinutes(const FieldText &value)
{
    // Dropped before the new value goes in: if the text stayed the same, the comparison in
    // minutesState would still match and bring back the old selection.
    keptMinutes_.reset();
    setText(minutesController_, value);
    setError(std::nullopt);
}

// The selection is set before the focus. Qt::OtherFocusReason matters, because the line edit drops
// a full selection when the focus comes by Tab or a shortcut.
void TimeEditor::selectMinutes()
{
    setText(minutesController_, FieldText::allSelected(minutesController_->text()));
    minutesField_->setFocus(Qt::OtherFocusReason);
}

void TimeEditor::selectTime()
{
    setText(clockController_, FieldText::allSelected(clockController_->text()));
    clockField_->setFocus(Qt::OtherFocusReason);
}

void TimeEditor::leaveMinutesField()
{
    // The press has normally taken the focus already; a key pressed without
    // one (from a test or an accessibility tool) does the same.
    if (minutesField_->editor()->hasFocus()) {
        // In minutes mode the editor has no focus proxy, so the focus stays on the editor itself.
        // The event filter then keeps the text and selection that were just written.
        setFocus(Qt::MouseFocusReason);
    }
}

void TimeEditor::switchMode(bool relative)
{
    if (relative == relative_) {
        return;
    }
    // Set before the calls below, since showMode and the layout read it.
    relative_ = relative;
    error_.reset();
    minutesField_->setErrorText(std::nullopt);
    clockField_->setErrorText(std::nullopt);
    showMode();
    // The caller hears of every switch at once; it may do anything there,
    // so the editor checks that it still lives.
    QPointer<TimeEditor> self(this);
    // The local copy keeps the callback alive while it runs, even if it destroys the editor and
    // inputs_ with it.
    if (auto report = inputs_.onModeChanged) {
        report(relative);
    }
    if (!self) {
        return;
    }
    // Reads the member and not the parameter, so if the callback has switched the mode again, the
    // field now shown is the one selected.
    if (relative_) {
        selectMinutes();
    } else {
        selectTime();
    }
}

void TimeEditor::showMode()
{
    setFocusProxy(relative_ ? nullptr : clockField_);
    minutesChip_->setSelected(relative_);
    clockChip_->setSelected(!relative_);
    minutesField_->setVisible(relative_);
    clockField_->setVisible(!relative_);
    for (FormButton *button : plus_) {
        button->setVisible(relative_);
    }
    updateGeometry();
    // A switch may leave the size unchanged, so the newly shown field cannot wait for a resize
    // event to be placed.
    resizeEvent(nullptr);
    update();
}

void TimeEditor::digit(const QString &d)
{
    // Needed because d.front() below requires at least one character.
    if (d.isEmpty()) {
        return;
    }
    if (relative_) {
        // No value means the key changes nothing; the field still gives up the focus, as after a
        // key that was taken.
        if (const std::optional<FieldText> next = TimeEditing::minutesDigit(minutesState(), d.front())) {
            writeMinutes(*next);
        }
        leaveMinutesField();
        return;
    }
    // The flag tells editTime to insert d; backspace passes true with an empty string. Here the
    // clock field gets the focus back, whereas in minutes mode it is taken away.
    if (const std::optional<FieldText> next = TimeEditing::editTime(textOf(clockController_), d, false)) {
        setText(clockController_, *next);
        setError(std::nullopt);
        clockField_->setFocus(Qt::OtherFocusReason);
    }
}

void TimeEditor::backspace()
{
    if (relative_) {
        writeMinutes(TimeEditing::minutesBackspace(minutesState()));
        leaveMinutesField();
        return;
    }
    if (const std::optional<FieldText> next = TimeEditing::editTime(textOf(clockController_), QString(), true)) {
        setText(clockController_, *next);
        setError(std::nullopt);
        clockField_->setFocus(Qt::OtherFocusReason);
    }
}

void TimeEditor::clearKey()
{
    if (relative_) {
        // Minutes are cleared to "0" and not to an empty text. selectMinutes then replaces this
        // caret with a full selection and, unlike a digit key, gives the field the focus.
        writeMinutes(FieldText::withCaretAtEnd(QStringLiteral("0")));
        selectMinutes();
        return;
    }
    setText(clockController_, FieldText::withCaretAtEnd(QString()));
    setError(std::nullopt);
    clockField_->setFocus(Qt::OtherFocusReason);
}

void TimeEditor::plus(int n)
{
    // Starts from minutesState, so a selection kept from before the press is still passed on; the
    // sum is then left fully selected.
    writeMinutes(TimeEditing::minutesPlus(minutesState(), n));
    selectMinutes();
}

void TimeEditor::save()
{
    const TimeEditing::SaveOutcome outcome =
        TimeEditing::save(relative_, minutesController_->text(), clockController_->text(), now(), value_);
    // Returns straight after close_, using no member once the caller has been told to close.
    if (outcome.result) {
        close_(*outcome.result);
        return;
    }
    // The error survives the selecting that follows, because a change through the controller does
    // not run the callback that clears it.
    setError(outcome.error);
    if (relative_) {
        selectMinutes();
    } else {
        selectTime();
    }
}

// Stacks the rows from the top for the given mode. The field starts at 40 + 16 = 56 in both modes;
// what follows depends on the font size and on the plus row.
TimeEditor::Rows TimeEditor::rows(bool relative) const
{
    Rows r;
    // Without a width yet the full column is assumed, and a wider editor does not stretch the rows
    // beyond it.
    const int w = std::min(width() > 0 ? width() : columnWidth, columnWidth);
    int y = 0;
    r.chips = QRect(0, y, w, chipHeight);
    y += chipHeight + gapAfterChips;
    // These sizes must match the ones given to fontFor in the constructor, or the room reserved
    // would not fit the text.
    const int box = boxHeight(fieldStyle(this, relative ? 32 : 40));
    r.field = QRect(0, y, w, box + errorRoom(this));
    y += r.field.height() + gapAfterField;
    // Costs 44 + 12 = 56 pixels, which the clock mode does not reserve.
    if (relative) {
        r.plus = QRect(0, y, w, buttonHeight);
        y += buttonHeight + gapAfterPlus;
    }
    const int keypadHeight = keypad_->sizeHint().height();
    // Reaches past the column by keyMargin on both sides, which is why x is negative.
    r.keypad = QRect(-int(NumericKeypad::keyMargin), y, w + 2 * int(NumericKeypad::keyMargin), keypadHeight);
    y += keypadHeight + gapBeforeActions;
    r.actions = QRect(0, y, w, buttonHeight);
    r.height = y + buttonHeight;
    return r;
}

QSize TimeEditor::sizeHint() const
{
    // As tall as the current mode needs: the clock mode has no row of "+"
    // buttons, so it keeps no room for one.
    return QSize(columnWidth, rows(relative_).height);
}

void TimeEditor::resizeEvent(QResizeEvent *)
{
    Rows r = rows(relative_);
    // "Sofort" stays at the bottom in both modes.
    const int bottom = std::max(height(), r.height);
    r.actions.moveTop(bottom - buttonHeight);
    const int chipWidth = (r.chips.width() - chipGap) / 2;
    minutesChip_->setGeometry(r.chips.left(), r.chips.top(), chipWidth, r.chips.height());
    // Placed from the right edge, with + 1 because QRect::right() is the last pixel inside. A
    // width of 401 gives chips of 196 at 0 and 205, so the odd pixel widens the gap to 9.
    clockChip_->setGeometry(r.chips.right() + 1 - chipWidth, r.chips.top(), chipWidth, r.chips.height());
    TextField *field = currentField();
    // The height already includes the room for an error; a larger size hint wins.
    field->setGeometry(r.field.left(), r.field.top(), r.field.width(),
                       std::max(r.field.height(), field->sizeHint().height()));
    if (relative_) {
        const int plusWidth = (r.plus.width() - 2 * plusGap) / 3;
        for (int i = 0; i < 3; ++i) {
            // The last button is set against the right edge, so the remainder of the division
            // lands in the gap before it: a width of 401 gives buttons of 128 at 0, 136 and 273.
            const int x = i == 2 ? r.plus.right() + 1 - plusWidth : r.plus.left() + i * (plusWidth + plusGap);
            plus_[i]->setGeometry(x, r.plus.top(), plusWidth, r.plus.height());
        }
    }
    keypad_->setGeometry(r.keypad);
    if (clear_) {
        const int half = (r.actions.width() - clearGap) / 2;
        immediate_->setGeometry(r.actions.left(), r.actions.top(), half, r.actions.height());
        clear_->setGeometry(r.actions.right() + 1 - half, r.actions.top(), half, r.actions.height());
    } else {
        immediate_->setGeometry(r.actions);
    }
}

namespace {

// The builder is made outside the coroutine: a capturing lambda inside a
// co_await expression is destroyed twice by this compiler.
ModalBuilder<TimeEditResult> timeEditorBuilder(Scheduler *scheduler, TimeEditor::Inputs inputs, QString title)
{
    return [scheduler, inputs = std::move(inputs), title = std::move(title)](ModalClose<TimeEditResult> close) -> QWidget * {
        auto *editor = new TimeEditor(*scheduler, inputs, [close](TimeEditResult result) { close(result); });
        // The save button keeps a guarded pointer, so a tap after the editor is gone does nothing.
        QPointer<TimeEditor> guard(editor);
        std::vector<QWidget *> actions{
            new FormButton(FormButton::Kind::text, QStringLiteral("Abbrechen"), [close] { close(std::nullopt); }),
            new FormButton(FormButton::Kind::filled, QStringLiteral("Übernehmen"), [guard] {
                if (guard) {
                    guard->save();
                }
            }),
        };
        auto *frame = new DialogFrame(title, editor, std::move(actions));
        // Focus given to the frame goes to the field of the starting mode, whose text the
        // constructor has already selected.
        frame->setFocusProxy(editor->currentField());
        return frame;
    };
}

} // namespace

// Most arguments are taken by value, so they live on in the coroutine while the dialog is open.
// The scheduler is a reference whose address goes into the builder, so it must outlive the dialog.
Task<std::optional<TimeEditResult>> timeEditorDialog(QWidget *context, std::optional<DateTime> base, bool immediateSet,
                                                     std::optional<DateTime> current, bool relativeMode,
                                                     std::function<void(bool relative)> onModeChanged, QString title,
                                                     Scheduler &scheduler)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    // With no context or no window frame around it there is nowhere to show the dialog, and the
    // caller gets an empty result at once.
    if (!frame) {
        co_return std::nullopt;
    }
    // Clearing is offered when there is something to clear: either the immediate setting or a
    // current time.
    TimeEditor::Inputs inputs{base, current, immediateSet || current.has_value(), relativeMode, std::move(onModeChanged)};
    ModalBuilder<TimeEditResult> build = timeEditorBuilder(&scheduler, std::move(inputs), std::move(title));
    co_return co_await frame->modals().showDialog<TimeEditResult>(context, std::move(build));
}

} // namespace orvento
