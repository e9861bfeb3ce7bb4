#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "presentation/view/time_editing.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

class Chip;
class FormButton;
class NumericKeypad;
class TextController;
class TextField;

// Lets the user set a bon's pickup or delivery time, in the window of the
// calling widget: as minutes from now ("In Minuten"), as a clock time
// ("Uhrzeit"), "Sofort", or, when the bon has such a time (immediateSet or
// current), "Zeit löschen". Gives none for "Abbrechen", a tap outside or
// Escape, and at once when the context has no window frame.
//   base: its calendar date is today's date (the board's cash date, else the
//     bon's creation time); now is that date at the scheduler's time of day.
//   immediateSet: the bon's time of this kind is "immediately".
//   current: the bon's time of this kind.
//   relativeMode: open in minutes mode.
//   onModeChanged: called at once with each mode the user switches to (true
//     = minutes), also when the dialog is then cancelled.
// The context must live while the dialog is open (the dialog closes with
// none when it goes); the scheduler must outlive the task.
Task<std::optional<TimeEditResult>> timeEditorDialog(QWidget *context, std::optional<DateTime> base, bool immediateSet,
                                                     std::optional<DateTime> current, bool relativeMode,
                                                     std::function<void(bool relative)> onModeChanged, QString title,
                                                     Scheduler &scheduler = Scheduler::system());

// The time editor's content: the mode chips, the field of the mode with its
// error, the "+" buttons (minutes mode), the keypad and "Sofort" / "Zeit
// löschen", in a column 380 px wide. It keeps both texts in their
// controllers and closes through the given function.
class TimeEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 380;
    static constexpr double keyHeight = 48.0;

    struct Inputs {
        std::optional<DateTime> base;
        std::optional<DateTime> current;
        bool canClear = false;
        bool relativeMode = true;
        std::function<void(bool)> onModeChanged;
    };

    TimeEditor(Scheduler &scheduler, Inputs inputs, std::function<void(TimeEditResult)> close,
               QWidget *parent = nullptr);

    bool relative() const { return relative_; }
    const std::optional<QString> &error() const { return error_; }
    // The calendar day of a clock time: current, or now at the start.
    DateTime value() const { return value_; }
    TextController *minutes() const { return minutesController_; }
    TextController *clock() const { return clockController_; }
    TextField *minutesField() const { return minutesField_; }
    TextField *clockField() const { return clockField_; }
    // The field of the current mode.
    TextField *currentField() const;
    Chip *minutesChip() const { return minutesChip_; }
    Chip *clockChip() const { return clockChip_; }
    // "+5", "+10", "+15".
    FormButton *plusButton(int n) const;
    NumericKeypad *keypad() const { return keypad_; }
    FormButton *immediateButton() const { return immediate_; }
    // None unless the bon's time can be cleared.
    FormButton *clearButton() const { return clear_; }

    // "Übernehmen": closes with the time, or shows the mode's error.
    void save();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Rows;
    Rows rows(bool relative) const;
    DateTime now() const;
    FieldText textOf(const TextController *controller) const;
    FieldText minutesState() const;
    void setText(TextController *controller, const FieldText &value);
    void setError(std::optional<QString> error);
    void writeMinutes(const FieldText &value);
    void selectMinutes();
    void selectTime();
    void switchMode(bool relative);
    void digit(const QString &d);
    void backspace();
    void clearKey();
    void plus(int n);
    // A keypad tap in minutes mode counts as a tap outside the field.
    void leaveMinutesField();
    void showMode();

    Scheduler &scheduler_;
    Inputs inputs_;
    std::function<void(TimeEditResult)> close_;
    bool relative_;
    DateTime value_;
    std::optional<QString> error_;
    // The minutes field's text and selection when the focus left it.
    std::optional<FieldText> keptMinutes_;
    TextController *minutesController_;
    TextController *clockController_;
    TextField *minutesField_;
    TextField *clockField_;
    Chip *minutesChip_;
    Chip *clockChip_;
    FormButton *plus_[3];
    NumericKeypad *keypad_;
    FormButton *immediate_;
    FormButton *clear_ = nullptr;
};

} // namespace orvento
