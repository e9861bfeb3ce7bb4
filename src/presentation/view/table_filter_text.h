#pragma once

#include <QString>

#include <optional>

namespace orvento {

// The text and selection of the table-number field. A selection end below 0
// stands for "no selection".
struct TableFilterText {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;

    // "0", wholly selected: how the field starts and how a refused
    // confirmation leaves it.
    static TableFilterText initial() { return TableFilterText{QStringLiteral("0"), 0, 1}; }
    bool operator==(const TableFilterText &) const = default;
};

namespace table_filter {

// Texts longer than this are refused whatever they hold: no table number
// has that many digits.
constexpr int maxLength = 1000;

// ASCII digits, optionally one "," or "." followed by ASCII digits; the
// empty text, a lone separator and a trailing one included. Other digits
// (Arabic-Indic, full-width) are refused: they would not read as a number.
bool isAllowed(const QString &text);

namespace detail {
// The selection replaced by the text (no selection: added at the end), with
// the cursor after it; none when the new text is not allowed.
std::optional<TableFilterText> insert(const TableFilterText &field, const QString &text);
// The selection removed, or the character before the cursor (no selection:
// the end); none at position 0 with nothing selected.
std::optional<TableFilterText> backspace(const TableFilterText &field);
// The number the text gives ("," read as "."), when it is finite and above 0.
std::optional<double> confirm(const QString &text);
} // namespace detail

// A change of the field from outside the keypad (typing, paste): taken when
// the whole new text is allowed.
bool accepts(const QString &text);

} // namespace table_filter

} // namespace orvento
