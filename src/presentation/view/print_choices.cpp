/*
 * Holds the fixed ways to print a bon and builds the list the dialog offers. Each accessor returns
 * a reference to one shared constant, and printOptions copies these into new options together with
 * their German texts.
 */
#include "presentation/view/print_choices.h"

namespace orvento {

namespace PrintChoices {

const PrintChoice &aggregated()
{
    // A function-local static is built on the first call, so it does not depend on the
    // initialisation order of other globals, and the reference stays valid until the program ends.
    static const PrintChoice c{QStringLiteral("aggregated"), false, std::nullopt};
    return c;
}

const PrintChoice &individual()
{
    static const PrintChoice c{QStringLiteral("individual"), false, std::nullopt};
    return c;
}

const PrintChoice &individualUnit()
{
    static const PrintChoice c{QStringLiteral("individual-unit"), false, std::nullopt};
    return c;
}

const PrintChoice &aggregatedKeepBon()
{
    // Has the same mode as aggregated(); only keepBon tells the two apart, so comparing modes is
    // not enough.
    static const PrintChoice c{QStringLiteral("aggregated"), true, std::nullopt};
    return c;
}

const PrintChoice &individualKeepBon()
{
    static const PrintChoice c{QStringLiteral("individual"), true, std::nullopt};
    return c;
}

const PrintChoice &noPrint()
{
    static const PrintChoice c{std::nullopt, false, true};
    return c;
}

} // namespace PrintChoices

std::vector<PrintOption> printOptions(const Presentation &presentation)
{
    const QString marked = QStringLiteral("markierte Positionen oder ganzer Bon");
    std::vector<PrintOption> options{
        {QStringLiteral("Sammelbon\n") + marked, PrintChoices::aggregated(), std::nullopt},
        {QStringLiteral("Einzelbons\n") + marked, PrintChoices::individual(), std::nullopt},
        {QStringLiteral("Einzelbon Einzelmenge\n") + marked, PrintChoices::individualUnit(),
         QStringLiteral("(Nicht eindeutig teilbare Positionen bleiben zusammen.)")},
    };
    // The two presentation flags are independent: the list has three, four or five entries, and an
    // entry's index does not identify its choice.
    if (presentation.showPrintWholeWithoutCompletionOption()) {
        options.push_back({QStringLiteral("Gesamten Bon drucken\nBon nicht löschen"), PrintChoices::aggregatedKeepBon(),
                           std::nullopt});
    }
    if (presentation.showPrintIndividualWithoutCompletionOption()) {
        options.push_back({QStringLiteral("Einzelbons drucken\nBon nicht löschen"), PrintChoices::individualKeepBon(),
                           std::nullopt});
    }
    return options;
}

} // namespace orvento
