#pragma once

#include "core/time/date_time.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace orvento {

// What the time editor hands back: a chosen time ("Übernehmen"), "Sofort"
// or "Zeit löschen"; exactly one of the three.
struct TimeEditResult {
    std::optional<DateTime> time;
    bool immediate = false;
    bool clear = false;

    static TimeEditResult at(DateTime time) { return TimeEditResult{time, false, false}; }
    static TimeEditResult immediately() { return TimeEditResult{std::nullopt, true, false}; }
    static TimeEditResult cleared() { return TimeEditResult{std::nullopt, false, true}; }

    bool operator==(const TimeEditResult &) const = default;
};

// A selection in a field's text: start before end, or a caret (start == end).
struct FieldRange {
    int start = 0;
    int end = 0;
    bool operator==(const FieldRange &) const = default;
};

// A field's text and its selection; none when the field has no valid one.
struct FieldText {
    QString text;
    std::optional<FieldRange> selection;

    // The text with the caret after its last character.
    static FieldText withCaretAtEnd(QString text);
    // The text with all of it selected.
    static FieldText allSelected(QString text);

    bool operator==(const FieldText &) const = default;
};

// The time editor's rules: how its keys change the two fields, what it
// starts with and what "Übernehmen" makes of the texts. Nothing here knows
// widgets or clocks; the editor passes "now" in.
namespace TimeEditing {

constexpr int maxMinutes = 1440;
constexpr int maxMinuteCharacters = 4;
constexpr int maxClockCharacters = 5;

QString minutesError();
QString clockError();

// A whole number written with ASCII digits and an optional sign, nothing
// else (no spaces, no other scripts' digits); none otherwise and when it does
// not fit 64 bits.
std::optional<std::int64_t> readWholeNumber(const QString &text);

// What the clock field accepts from a hardware keyboard: 0-9 and ":".
bool acceptsClockCharacter(QChar c);

struct Start {
    DateTime value;      // current, or now without one; its date is that of a clock time
    QString clockText;   // "HH:MM" of value
    QString minutesText; // minutes from now until current, "0" without one
};
Start start(const DateTime &now, const std::optional<DateTime> &current);

// Minutes from now until current: the time cut toward zero to whole
// seconds, rounded up to whole minutes, held within 0..1440.
int minutesUntil(const DateTime &now, const DateTime &current);

// Whether the selection runs from the first to the last character.
bool wholeSelected(const FieldText &field);

// The minutes keys. A digit gives none when the text would grow beyond four
// characters (the key is ignored); the results carry the caret at the end.
std::optional<FieldText> minutesDigit(const FieldText &field, QChar digit);
FieldText minutesBackspace(const FieldText &field);
// "+5", "+10", "+15": the text read as a whole number (0 when it is none)
// plus n, held within 0..1440, all of it selected.
FieldText minutesPlus(const FieldText &field, int n);

// A key in the clock field: the digits without the colon are edited at the
// selection (backspace takes the digit before a caret), the colon follows
// the second digit and the caret steps past it. None when the result would
// hold more than four digits (the key is ignored).
std::optional<FieldText> editTime(const FieldText &field, const QString &digit, bool backspace);

// "Übernehmen": either the result or the error, which the editor shows
// under the field of the mode, selecting that field's text.
struct SaveOutcome {
    std::optional<TimeEditResult> result;
    std::optional<QString> error;
};
// Minutes mode: now plus the minutes. Clock mode: the clock time on the
// calendar day of value (local time; a time inside a daylight-saving gap
// moves forward as the system's rules say).
SaveOutcome save(bool relative, const QString &minutesText, const QString &clockText, const DateTime &now,
                 const DateTime &value);

} // namespace TimeEditing

} // namespace orvento
