/*
 * Checks the list of print options offered for a presentation and the choice each option carries.
 * Two presentation keys add an option each, and the first three options are there with or without
 * them. The first test compares which options appear and in what order, the second compares their
 * full contents.
 */
#include "presentation/view/print_choices.h"

#include "domain/record_builder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace orvento {
namespace {

using test::presentationOf;

TEST(PrintChoicesTest, OptionsFollowTheTwoKeys)
{
    struct Case {
        Json keys;
        QStringList firstLines;
    };
    // The added options come last, with the whole bon before the single ones. The last row gives
    // one key as the string "true", which has to count as true as well.
    const std::vector<Case> cases{
        {Json::object(), {"Sammelbon", "Einzelbons", "Einzelbon Einzelmenge"}},
        {{{"ShowPrintWholeWithoutCompletionOption", true}},
         {"Sammelbon", "Einzelbons", "Einzelbon Einzelmenge", "Gesamten Bon drucken"}},
        {{{"ShowPrintIndividualWithoutCompletionOption", true}},
         {"Sammelbon", "Einzelbons", "Einzelbon Einzelmenge", "Einzelbons drucken"}},
        {{{"ShowPrintWholeWithoutCompletionOption", true}, {"ShowPrintIndividualWithoutCompletionOption", "true"}},
         {"Sammelbon", "Einzelbons", "Einzelbon Einzelmenge", "Gesamten Bon drucken", "Einzelbons drucken"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys.dump());
        QStringList firstLines;
        for (const PrintOption &o : printOptions(presentationOf(c.keys))) {
            // Takes the text before the first line break, since the second line of an option is
            // checked in the next test.
            firstLines << o.text.section(QLatin1Char('\n'), 0, 0);
        }
        EXPECT_EQ(firstLines, c.firstLines);
    }
}

TEST(PrintChoicesTest, EachOptionCarriesItsChoice)
{
    // Both keys are on so that all five options are present.
    const Presentation all = presentationOf(
        {{"ShowPrintWholeWithoutCompletionOption", true}, {"ShowPrintIndividualWithoutCompletionOption", true}});
    struct Expected {
        QString text;
        std::optional<QString> mode;
        bool keepBon;
        bool hasNote;
    };
    const std::vector<Expected> expected{
        {"Sammelbon\nmarkierte Positionen oder ganzer Bon", "aggregated", false, false},
        {"Einzelbons\nmarkierte Positionen oder ganzer Bon", "individual", false, false},
        {"Einzelbon Einzelmenge\nmarkierte Positionen oder ganzer Bon", "individual-unit", false, true},
        {"Gesamten Bon drucken\nBon nicht löschen", "aggregated", true, false},
        {"Einzelbons drucken\nBon nicht löschen", "individual", true, false},
    };
    const std::vector<PrintOption> options = printOptions(all);
    // The loop uses one index for both lists, so differing lengths must stop the test first.
    ASSERT_EQ(options.size(), expected.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(expected[i].text.toStdString());
        EXPECT_EQ(options[i].text, expected[i].text);
        EXPECT_EQ(options[i].choice.mode, expected[i].mode);
        EXPECT_EQ(options[i].choice.keepBon, expected[i].keepBon);
        // Only "Kein Ausdruck" sets noPrint; the others leave it out.
        EXPECT_EQ(options[i].choice.noPrint, std::nullopt);
        EXPECT_EQ(options[i].note.has_value(), expected[i].hasNote);
    }
    // Index 2 is "Einzelbon Einzelmenge", the one entry expected to have a note.
    EXPECT_EQ(options[2].note, QStringLiteral("(Nicht eindeutig teilbare Positionen bleiben zusammen.)"));
    // Printing nothing is not in the option list. It has its own function, and its choice has no
    // mode and does not keep the bon.
    EXPECT_EQ(PrintChoices::noPrint(), (PrintChoice{std::nullopt, false, true}));
}

} // namespace
} // namespace orvento
