/*
 * Models the typing of a quantity as immutable steps: each key method copies the entry, changes
 * the copy and returns it. The sign is kept apart from the text, so the text is a magnitude that
 * value reads, valid checks against the limit and confirm turns into the signed result.
 */
#include "presentation/view/quantity_entry.h"

#include "domain/projections.h"

#include <cmath>

namespace orvento {

namespace {

// Shared by the digit and comma keys: a proposal is dropped as a whole before the key is applied,
// and the result is ordinary typed text.
QuantityEntry replacedWhenFresh(QuantityEntry entry)
{
    if (entry.fresh) {
        entry.text.clear();
    }
    entry.fresh = false;
    return entry;
}

} // namespace

double quantityLimit(double max) { return std::fabs(max); }

QString quantityHint(double max)
{
    const QString limit = Projections::formatQuantity(max);
    return max < 0 ? QStringLiteral("Menge 0 bis ") + limit : QStringLiteral("Maximal ") + limit;
}

QuantityEntry QuantityEntry::start(double max, std::optional<double> initialQuantity)
{
    QuantityEntry entry;
    entry.negative = max < 0;
    // A start value that is no number cannot be shown; the field starts empty.
    if (initialQuantity && std::isfinite(*initialQuantity)) {
        entry.text = Projections::formatQuantity(std::fabs(*initialQuantity));
        entry.fresh = true;
    }
    return entry;
}

QuantityEntry QuantityEntry::digit(QChar d) const
{
    QuantityEntry next = replacedWhenFresh(*this);
    // isDigit also accepts digits of other scripts, which value cannot read, hence the ASCII
    // check. The comma counts towards the six characters, so "12,345" takes no further digit.
    if (d.isDigit() && d.unicode() < 128 && next.text.size() < maxCharacters) {
        next.text.append(d);
    }
    return next;
}

QuantityEntry QuantityEntry::comma() const
{
    QuantityEntry next = replacedWhenFresh(*this);
    if (next.text.isEmpty()) {
        // A leading comma gets its zero, so the display never starts with a bare ",".
        next.text = QStringLiteral("0,");
    } else if (!next.text.contains(QLatin1Char(','))) {
        next.text.append(QLatin1Char(','));
    }
    return next;
}

QuantityEntry QuantityEntry::backspace() const
{
    QuantityEntry next = *this;
    if (next.fresh) {
        // A proposal goes at once, not character by character.
        next.text.clear();
    } else if (!next.text.isEmpty()) {
        next.text.chop(1);
    }
    next.fresh = false;
    return next;
}

QuantityEntry QuantityEntry::clear() const
{
    QuantityEntry next = *this;
    next.text.clear();
    next.fresh = false;
    return next;
}

QuantityEntry QuantityEntry::withMode(const QString &mode) const
{
    QuantityEntry next = *this;
    next.mode = mode;
    // After a change of mode the number stays visible, but the next digit starts a new one. An
    // empty text has nothing to replace.
    if (!next.text.isEmpty()) {
        next.fresh = true;
    }
    return next;
}

QString QuantityEntry::display() const
{
    if (text.isEmpty()) {
        return QStringLiteral("0");
    }
    return negative ? QStringLiteral("-") + text : text;
}

std::optional<double> QuantityEntry::value() const
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QString number;
    number.reserve(text.size());
    int commas = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(',')) {
            if (++commas > 1) {
                return std::nullopt;
            }
            number.append(QLatin1Char('.'));
        } else if (c.unicode() >= '0' && c.unicode() <= '9') {
            number.append(c);
        } else {
            return std::nullopt;
        }
    }
    // "7," has become "7." and is read as 7; a lone "," leaves nothing and gives no value.
    if (number.endsWith(QLatin1Char('.'))) {
        number.chop(1);
    }
    if (number.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double parsed = number.toDouble(&ok);
    if (!ok || !std::isfinite(parsed)) {
        return std::nullopt;
    }
    return parsed;
}

bool QuantityEntry::valid(double max) const
{
    const std::optional<double> v = value();
    // A limit that is no number admits nothing.
    return v && *v >= 0.0 && *v <= quantityLimit(max);
}

std::optional<QuantityInput> QuantityEntry::confirm(double max, bool withMode) const
{
    if (!valid(max)) {
        return std::nullopt;
    }
    const double v = *value();
    QuantityInput input;
    // With a limit of -5 an entered 3 becomes -3. Zero is left alone, as negating it would give
    // -0.0.
    input.quantity = negative && v != 0.0 ? -v : v;
    if (withMode) {
        input.mode = mode;
    }
    return input;
}

} // namespace orvento
