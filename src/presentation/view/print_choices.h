#pragma once

#include "data/models/presentation.h"

#include <QString>

#include <optional>
#include <vector>

namespace orvento {

// How a completed bon's receipt is printed, as the print options dialog
// hands it to the complete-bon command: mode as its "PrintMode", keepBon
// as its "PrintOnly", noPrint as its "SuppressPrint".
struct PrintChoice {
    // "aggregated", "individual" or "individual-unit"; none for no print.
    std::optional<QString> mode;
    // Print without completing the bon.
    bool keepBon = false;
    // Complete without printing; none for every choice that prints.
    std::optional<bool> noPrint;

    bool operator==(const PrintChoice &) const = default;
};

// The dialog's choices; every instance is one of these.
namespace PrintChoices {
const PrintChoice &aggregated();
const PrintChoice &individual();
const PrintChoice &individualUnit();
const PrintChoice &aggregatedKeepBon();
const PrintChoice &individualKeepBon();
const PrintChoice &noPrint();
} // namespace PrintChoices

// One print choice as the dialog offers it: its two-line text ("\n" between
// the lines) and an optional note under it.
struct PrintOption {
    QString text;
    PrintChoice choice;
    std::optional<QString> note;

    bool operator==(const PrintOption &) const = default;
};

// The print choices top to bottom, without "Kein Ausdruck": the three that
// complete the bon, then the two that keep it, each only with its key.
std::vector<PrintOption> printOptions(const Presentation &presentation);

} // namespace orvento
