/*
 * Checks which entries the menu of a bon offers, in which order, with which texts, actions and
 * icons. Test bons and settings are built from JSON-like fields, passed through bonMenuItems, and
 * the resulting items are split into texts and actions that are compared with whole expected
 * lists. The mark-all entry depends on the bon's lines, so the rule behind it is also tested
 * directly through allMarkableLinesMarked. The tests share no state and can run in any order.
 */
#include "presentation/view/bon_menu.h"

#include "domain/record_builder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;

// Collects the texts in menu order, so that one comparison against a literal list catches a wrong
// text, a missing item and a swapped pair alike.
QStringList textsOf(const std::vector<BonMenuItem> &items)
{
    QStringList texts;
    for (const BonMenuItem &item : items) {
        texts << item.text;
    }
    return texts;
}

// Counterpart of textsOf for the actions. Comparing both lists by position ties each text to the
// action it triggers.
std::vector<BonMenuAction> actionsOf(const std::vector<BonMenuItem> &items)
{
    std::vector<BonMenuAction> actions;
    for (const BonMenuItem &item : items) {
        actions.push_back(item.action);
    }
    return actions;
}

// The numbers are a contract: inserting or reordering an enumerator would make a stored or passed
// number mean another action. A new action therefore has to go after the existing ones.
TEST(BonMenuTest, ActionsKeepTheirNumbers)
{
    // The board's handler reads the action by its number.
    EXPECT_EQ(int(BonMenuAction::toggleVip), 0);
    // The number is not the position in the menu: toggleDeferred is 1, yet its item comes first
    // and that of toggleVip, which is 0, second.
    EXPECT_EQ(int(BonMenuAction::toggleDeferred), 1);
    EXPECT_EQ(int(BonMenuAction::pickupTime), 2);
    EXPECT_EQ(int(BonMenuAction::deliveryTime), 3);
    EXPECT_EQ(int(BonMenuAction::selectAll), 4);
    EXPECT_EQ(int(BonMenuAction::deselectAll), 5);
    EXPECT_EQ(int(BonMenuAction::toggleCompleted), 6);
}

// Table test for the item list. Four entries are always expected in the same places, with the
// first two texts following the flags of the bon. The fifth switches between marking and
// unmarking, and a sixth appears only with HideFinishedItems.
TEST(BonMenuTest, ItemsFollowTheBon)
{
    using A = BonMenuAction;
    const Presentation plain = presentationOf({});
    const Presentation hiding = presentationOf({{"HideFinishedItems", true}});
    // One row of the table. texts and actions run in parallel, so entry i of one belongs to entry
    // i of the other, and a new row must fill both to the same length.
    struct Case {
        const char *name;
        Bon bon;
        Presentation presentation;
        bool showCompleted;
        QStringList texts;
        std::vector<A> actions;
    };
    // The fifth entry reads "Alles demarkieren" when no markable line is left unmarked, which also
    // holds when there is no markable line at all. Course headers, combo lines and lines whose
    // status is not open are left out of that test. Status is compared without regard to case or
    // surrounding blanks: " Offen " counts as open and " STORNO " as cancelled.
    const std::vector<Case> cases{
        {"plain bon with an unmarked open line",
         makeBon({}, {{{"Id", "l1"}}}),
         plain,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles markieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::selectAll}},
        {"deferred VIP bon",
         makeBon({{"IsVip", true}, {"IsDeferred", true}}, {{{"Id", "l1"}, {"SelectedQuantity", 1}}}),
         plain,
         false,
         {"Zurückstellung aufheben", "VIP entfernen", "Abholzeit", "Lieferzeit", "Alles demarkieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::deselectAll}},
        {"only course headers and combo lines open: the test over no lines holds",
         makeBon({}, {{{"Id", "h"}, {"IsCourseHeader", true}}, {{"Id", "c"}, {"IsCombo", true}}}),
         plain,
         true,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles demarkieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::deselectAll}},
        {"a bon without lines",
         makeBon({}),
         plain,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles demarkieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::deselectAll}},
        {"one unmarked line among marked ones",
         makeBon({}, {{{"Id", "a"}, {"SelectedQuantity", 2}}, {{"Id", "b"}, {"SelectedQuantity", 0}},
                      {{"Id", "c"}, {"SelectedQuantity", 0.5}}}),
         plain,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles markieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::selectAll}},
        {"unmarked finished, cancelled, header and combo lines do not count",
         makeBon({}, {{{"Id", "a"}, {"SelectedQuantity", 1}},
                      {{"Id", "b"}, {"Status", "fertig"}},
                      {{"Id", "c"}, {"Status", " STORNO "}},
                      {{"Id", "d"}, {"IsCourseHeader", true}},
                      {{"Id", "e"}, {"IsCombo", true}}}),
         plain,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles demarkieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::deselectAll}},
        {"an open line written in another case counts",
         makeBon({}, {{{"Id", "a"}, {"Status", " Offen "}}}),
         plain,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles markieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::selectAll}},
        {"a line of unknown status is not markable",
         makeBon({}, {{{"Id", "a"}, {"Status", "gekocht"}}}),
         plain,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles demarkieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::deselectAll}},
        {"HideFinishedItems with finished lines hidden",
         makeBon({}, {{{"Id", "l1"}}}),
         hiding,
         false,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles markieren", "Fertige Artikel anzeigen"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::selectAll, A::toggleCompleted}},
        {"HideFinishedItems with finished lines shown",
         makeBon({{"IsVip", true}}, {{{"Id", "l1"}}}),
         hiding,
         true,
         {"Bon zurückstellen", "VIP entfernen", "Abholzeit", "Lieferzeit", "Alles markieren",
          "Fertige Artikel ausblenden"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::selectAll, A::toggleCompleted}},
        {"without HideFinishedItems showCompleted changes nothing",
         makeBon({}, {{{"Id", "l1"}}}),
         plain,
         true,
         {"Bon zurückstellen", "VIP setzen", "Abholzeit", "Lieferzeit", "Alles markieren"},
         {A::toggleDeferred, A::toggleVip, A::pickupTime, A::deliveryTime, A::selectAll}},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, since the rows share the same two expectations.
        SCOPED_TRACE(c.name);
        const std::vector<BonMenuItem> items = bonMenuItems(c.bon, c.presentation, c.showCompleted);
        EXPECT_EQ(textsOf(items), c.texts);
        EXPECT_EQ(actionsOf(items), c.actions);
    }
}

// Both bons have no lines, so the deferred flag is the only difference between them and must alone
// account for the changed first icon.
TEST(BonMenuTest, IconsFollowTheDeferredState)
{
    // HideFinishedItems adds the sixth item, which brings the largest menu into the comparison of
    // glyphs.
    const Presentation p = presentationOf({{"HideFinishedItems", true}});
    const std::vector<BonMenuItem> normal = bonMenuItems(makeBon({}), p, false);
    const std::vector<BonMenuItem> deferred = bonMenuItems(makeBon({{"IsDeferred", true}}), p, false);
    // Stops the test before the indexing below if the list is shorter than expected.
    ASSERT_EQ(normal.size(), 6u);
    ASSERT_EQ(deferred.size(), 6u);
    EXPECT_EQ(normal[0].icon, Icons::low_priority);
    EXPECT_NE(deferred[0].icon, normal[0].icon);
    // Six items, six different glyphs, all of the Material font.
    for (std::size_t i = 0; i < normal.size(); ++i) {
        EXPECT_EQ(normal[i].icon.fontFamily, "MaterialIcons");
        // Starts at i + 1 so that an icon is never compared with itself and a pair is checked
        // once: 15 pairs for six items.
        for (std::size_t j = i + 1; j < normal.size(); ++j) {
            EXPECT_NE(normal[i].icon, normal[j].icon) << i << " " << j;
        }
    }
}

// With 800 marked lines the answer is true. One more unmarked line at the very end turns it false,
// so the scan may not stop early or look only at the first lines.
TEST(BonMenuTest, HundredsOfLinesAreReadOnce)
{
    std::vector<Json> lines;
    for (int i = 0; i < 800; ++i) {
        lines.push_back({{"Id", "l" + std::to_string(i)}, {"SelectedQuantity", 1}});
    }
    EXPECT_TRUE(allMarkableLinesMarked(makeBon({}, lines)));
    lines.push_back({{"Id", "last"}});
    EXPECT_FALSE(allMarkableLinesMarked(makeBon({}, lines)));
}

} // namespace
} // namespace orvento
