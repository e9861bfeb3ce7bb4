/*
 * Edits and reads a number field whose state is a text plus a selection. Each edit builds the
 * complete candidate text and puts it through one character check, so a refused edit gives none
 * and leaves the passed field untouched. Removing is inserting nothing over a selection, and
 * reading the number repeats the check before parsing.
 */
#include "presentation/view/table_filter_text.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

namespace orvento::table_filter {

bool isAllowed(const QString &text)
{
    if (text.size() > maxLength) {
        return false;
    }
    // Comma and point share this flag, so "1,2.3" is refused at the point.
    bool separator = false;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= u'0' && u <= u'9') {
            continue;
        }
        if ((u == u',' || u == u'.') && !separator) {
            separator = true;
            continue;
        }
        return false;
    }
    return true;
}

bool accepts(const QString &text) { return isAllowed(text); }

namespace detail {

std::optional<TableFilterText> insert(const TableFilterText &field, const QString &text)
{
    const int length = int(field.text.size());
    int start = length;
    int end = length;
    if (field.selectionStart >= 0 && field.selectionEnd >= 0) {
        // A selection may run backwards or past the text: 5 to 2 on "1234" becomes start 2, end 4.
        start = std::clamp(std::min(field.selectionStart, field.selectionEnd), 0, length);
        end = std::clamp(std::max(field.selectionStart, field.selectionEnd), 0, length);
    }
    const QString next = field.text.left(start) + text + field.text.mid(end);
    if (!isAllowed(next)) {
        return std::nullopt;
    }
    const int cursor = start + int(text.size());
    return TableFilterText{next, cursor, cursor};
}

std::optional<TableFilterText> backspace(const TableFilterText &field)
{
    TableFilterText selected = field;
    const bool collapsed = field.selectionStart < 0 || field.selectionEnd < 0 ||
                           field.selectionStart == field.selectionEnd;
    if (collapsed) {
        const int length = int(field.text.size());
        const int cursor = field.selectionEnd < 0 ? length : std::clamp(field.selectionEnd, 0, length);
        if (cursor == 0) {
            return std::nullopt;
        }
        // Selects the one character before the cursor, so insert() removes it and sets the new
        // cursor.
        selected.selectionStart = cursor - 1;
        selected.selectionEnd = cursor;
    }
    return insert(selected, QString());
}

std::optional<double> confirm(const QString &text)
{
    if (!isAllowed(text)) {
        return std::nullopt;
    }
    QString normalized = text;
    normalized.replace(u',', u'.');
    const std::string ascii = normalized.toStdString();
    if (ascii.empty() || ascii == ".") {
        return std::nullopt;
    }
    // Read without the locale (a German one would stop at the point).
    double value = 0.0;
    // The result must end at the text's end, or a partly read text would pass. Hundreds of digits
    // are allowed but exceed a double, which from_chars reports as an error.
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value) || !(value > 0.0)) {
        return std::nullopt;
    }
    return value;
}

} // namespace detail

} // namespace orvento::table_filter
