/*
 * Holds the rules for entering a time either as minutes from now or as a clock time. start() gives
 * the first texts, the key functions map one field state to the next or to none when the key is
 * refused, and save() checks the final text and gives a time or an error message. No field state
 * is kept between calls: the caller passes the current one in and stores what comes back. Range
 * checks on typed values wait until save(), so texts in between may be incomplete.
 */
#include "presentation/view/time_editing.h"

#include "domain/projections.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace orvento {

FieldText FieldText::withCaretAtEnd(QString text)
{
    // Taken before the move, after which the text's content is unspecified.
    const int end = int(text.size());
    return FieldText{std::move(text), FieldRange{end, end}};
}

FieldText FieldText::allSelected(QString text)
{
    const int end = int(text.size());
    return FieldText{std::move(text), FieldRange{0, end}};
}

namespace TimeEditing {

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The selection held within the text and put in order; none stays none.
std::optional<FieldRange> validSelection(const FieldText &field)
{
    // One negative end is enough to count as no selection.
    if (!field.selection || field.selection->start < 0 || field.selection->end < 0) {
        return std::nullopt;
    }
    const int length = int(field.text.size());
    FieldRange r{std::min(field.selection->start, length), std::min(field.selection->end, length)};
    if (r.start > r.end) {
        std::swap(r.start, r.end);
    }
    return r;
}

// Characters other than ":" before the position.
int digitsBefore(const QString &text, int position)
{
    int count = 0;
    for (int i = 0; i < position && i < int(text.size()); ++i) {
        if (text.at(i) != QLatin1Char(':')) {
            ++count;
        }
    }
    return count;
}

} // namespace

QString minutesError() { return QStringLiteral("Bitte 0 bis 1440 Minuten eingeben."); }

QString clockError() { return QStringLiteral("Bitte eine gültige Uhrzeit (00:00–23:59) eingeben."); }

// Reads an optional sign and ASCII digits, nothing else: blanks, an empty text or a lone sign give
// none, as does a value outside 64 bits.
std::optional<std::int64_t> readWholeNumber(const QString &text)
{
    int i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        i = 1;
    }
    if (i >= int(text.size())) {
        return std::nullopt;
    }
    // Accumulated as a negative number, which also holds the smallest value.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < int(text.size()); ++i) {
        const QChar c = text.at(i);
        if (!isAsciiDigit(c)) {
            return std::nullopt;
        }
        const int digit = c.unicode() - '0';
        // Tested before multiplying, so the step below cannot overflow. Division cuts toward zero,
        // which makes the bound exact: at -922337203685477580 a next digit 8 still fits and a 9 is
        // refused.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart in 64 bits, so negating it would overflow.
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

bool acceptsClockCharacter(QChar c) { return isAsciiDigit(c) || c == QLatin1Char(':'); }

// 61 seconds ahead give 2 minutes, 0.9 seconds give 0, and a time in the past gives 0. The cap is
// applied in 128 bits, before the narrowing to int.
int minutesUntil(const DateTime &now, const DateTime &current)
{
    // Whole seconds, cut toward zero; then whole minutes rounded up.
    // In 128 bits: the two may lie further apart than 64 bits of microseconds hold.
    const __int128 micros = static_cast<__int128>(current.epochMicros()) - now.epochMicros();
    const __int128 seconds = micros / 1000000;
    if (seconds <= 0) {
        return 0;
    }
    const __int128 minutes = seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
    return minutes > maxMinutes ? maxMinutes : int(minutes);
}

Start start(const DateTime &now, const std::optional<DateTime> &current)
{
    Start s{current.value_or(now), QString(), QStringLiteral("0")};
    s.clockText = Projections::timeLabel(s.value);
    if (current) {
        s.minutesText = QString::number(minutesUntil(now, *current));
    }
    return s;
}

// An empty text with its caret at 0 counts as wholly selected; a field without a selection does
// not.
bool wholeSelected(const FieldText &field)
{
    const std::optional<FieldRange> r = validSelection(field);
    return r && r->start == 0 && r->end == int(field.text.size());
}

// Digits go to the end wherever the caret stands, and a partial selection is ignored. A whole
// selection or a lone "0" is replaced, so typing 5 gives "5" and not "05".
std::optional<FieldText> minutesDigit(const FieldText &field, QChar digit)
{
    const QString candidate =
        wholeSelected(field) || field.text == u"0" ? QString(digit) : field.text + digit;
    if (candidate.size() > maxMinuteCharacters) {
        return std::nullopt;
    }
    return FieldText::withCaretAtEnd(candidate);
}

FieldText minutesBackspace(const FieldText &field)
{
    // An empty text has no last character to take: it turns into "0" too.
    if (wholeSelected(field) || field.text.size() <= 1) {
        return FieldText::withCaretAtEnd(QStringLiteral("0"));
    }
    return FieldText::withCaretAtEnd(field.text.chopped(1));
}

FieldText minutesPlus(const FieldText &field, int n)
{
    // A text that is no number counts as 0, so the button works on an empty field too.
    const std::int64_t read = readWholeNumber(field.text).value_or(0);
    // Held before adding, so the sum cannot overflow.
    const std::int64_t held = std::clamp<std::int64_t>(read, -maxMinutes, maxMinutes);
    const std::int64_t sum = std::clamp<std::int64_t>(held + n, 0, maxMinutes);
    // All selected, so that the next digit typed replaces the sum instead of extending it.
    return FieldText::allSelected(QString::number(sum));
}

// Works on the digits without the colon and puts it back after the second one. Typing 4 at the end
// of "12:3" makes "1234", shown as "12:34" with the caret at 5.
std::optional<FieldText> editTime(const FieldText &field, const QString &digit, bool backspace)
{
    QString digits = field.text;
    digits.remove(QLatin1Char(':'));
    int a = int(digits.size());
    int b = a;
    if (const std::optional<FieldRange> r = validSelection(field)) {
        a = digitsBefore(field.text, r->start);
        b = digitsBefore(field.text, r->end);
    }
    // Backspace just behind the colon of "12:34" takes the 2 and leaves "13:4" with the caret at
    // 1. Going by characters would only remove the colon, which would come straight back. At
    // position 0 the text stays as it is.
    if (backspace && a == b && a > 0) {
        --a;
    }
    const QString inserted = backspace ? QString() : digit;
    QString next = digits.left(a) + inserted + digits.mid(b);
    // A fifth digit is refused unless a selection makes room for it.
    if (next.size() > 4) {
        return std::nullopt;
    }
    if (next.size() >= 2) {
        next.insert(2, QLatin1Char(':'));
    }
    int caret = a + int(inserted.size());
    // From the second digit on the caret moves past the colon: typing 2 after "1" gives "12:" with
    // the caret at 3.
    if (caret >= 2) {
        ++caret;
    }
    caret = std::min(caret, int(next.size()));
    return FieldText{next, FieldRange{caret, caret}};
}

// The relative branch counts from now and ignores value; the clock branch takes its day from value
// and ignores now.
SaveOutcome save(bool relative, const QString &minutesText, const QString &clockText, const DateTime &now,
                 const DateTime &value)
{
    if (relative) {
        const std::optional<std::int64_t> minutes = readWholeNumber(minutesText);
        if (!minutes || *minutes < 0 || *minutes > maxMinutes) {
            return SaveOutcome{std::nullopt, minutesError()};
        }
        return SaveOutcome{TimeEditResult::at(now.addSecs(*minutes * 60)), std::nullopt};
    }
    static const QRegularExpression withColon(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    // "0930" is read without a colon, and "9:30" matches the pattern above. "930" matches neither
    // and is refused.
    static const QRegularExpression fourDigits(QStringLiteral("^([0-9]{2})([0-9]{2})$"));
    const QString trimmed = clockText.trimmed();
    QRegularExpressionMatch match = withColon.match(trimmed);
    if (!match.hasMatch()) {
        match = fourDigits.match(trimmed);
    }
    if (!match.hasMatch()) {
        return SaveOutcome{std::nullopt, clockError()};
    }
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute > 59) {
        return SaveOutcome{std::nullopt, clockError()};
    }
    // The day stays that of value in local time. An hour that has already passed is not moved to
    // the next day, and seconds are set to 0.
    const DateTime::Fields day = value.toLocal().fields();
    const DateTime::Fields wanted{day.year, day.month, day.day, hour, minute, 0, 0};
    if (!DateTime::isValidFields(wanted)) {
        return SaveOutcome{std::nullopt, clockError()};
    }
    return SaveOutcome{TimeEditResult::at(DateTime::local(wanted)), std::nullopt};
}

} // namespace TimeEditing

} // namespace orvento
