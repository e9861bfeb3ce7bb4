#pragma once

#include <QString>

#include <optional>

namespace orvento {

// What the quantity dialog hands back.
struct QuantityInput {
    // The entered value; negative when the dialog's limit was negative.
    double quantity = 0.0;
    // "additional" or "total", only when the dialog offered the choice.
    std::optional<QString> mode;
    // Set only by the disable button (then quantity 0 and no mode).
    bool disable = false;

    bool operator==(const QuantityInput &) const = default;
};

// The quantity dialog's typed text and the rules its keys follow. Every step
// returns the next state; nothing here knows widgets.
struct QuantityEntry {
    static constexpr int maxCharacters = 6;

    QString text;      // digits and at most one ","
    bool fresh = false; // the text is a proposal the next key replaces
    QString mode = QStringLiteral("additional");
    bool negative = false;

    // The start state for a limit and an optional start value (its magnitude
    // formatted, as a proposal).
    static QuantityEntry start(double max, std::optional<double> initialQuantity);

    QuantityEntry digit(QChar d) const;
    QuantityEntry comma() const;
    QuantityEntry backspace() const;
    QuantityEntry clear() const;
    QuantityEntry withMode(const QString &mode) const;

    // What the display shows: "0" for an empty text, "-" in front when negative.
    QString display() const;
    // The text read with "," as the decimal point (a trailing comma allowed);
    // none for an empty or unreadable text.
    std::optional<double> value() const;
    // Whether "OK" may close the dialog: a value within 0 and |max|.
    bool valid(double max) const;
    // The result of "OK", or none while the value is not valid.
    std::optional<QuantityInput> confirm(double max, bool withMode) const;

    bool operator==(const QuantityEntry &) const = default;
};

// The hint above the display: "Menge 0 bis <max>" for a negative limit,
// "Maximal <max>" otherwise.
QString quantityHint(double max);

// The limit's magnitude, none for a limit that is not a number.
double quantityLimit(double max);

} // namespace orvento
