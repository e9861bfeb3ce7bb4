/*
 * Opens the bon menu as a task inside a WindowFrame and checks which action the task returns,
 * where the menu stands and what it draws. The fixture builds the window, open() starts the task
 * and finds the menu on the modal layer, and the tests then tap or dismiss it and read the
 * outcome. A choice yields an action, while a dismissal or a missing window yields a finished task
 * with an empty result.
 */
#include "presentation/widgets/bon_menu_sheet.h"

#include "presentation/widgets/window_frame.h"

#include "domain/record_builder.h"
#include "support/screen/screen.h"
#include "support/task_outcome.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;
using test::Screen;
using test::startTask;

class BonMenuSheetTest : public ::testing::Test {
protected:
    // The screen starts without content because the frame needs its scheduler; the frame becomes
    // the content afterwards.
    void SetUp() override
    {
        screen_ = std::make_unique<Screen>(nullptr, QSize(1024, 768));
        frame_ = new WindowFrame(screen_->scheduler());
        root_ = new QWidget;
        frame_->navigator().setRoot(root_);
        screen_->setContent(frame_);
        screen_->settle();
    }

    // Has to run before menuRect and rowCentre, which read the menu found here. The ASSERT macros
    // require a function returning void, so the results are left in members.
    void open(const Bon &bon, const Presentation &p, QRectF header, bool showCompleted = false)
    {
        outcome_ = startTask(bonMenuSheet(root_, bon, p, header, showCompleted));
        screen_->settle();
        menu_ = qobject_cast<detail::BonMenuView *>(frame_->modals().topContent());
        ASSERT_TRUE(menu_);
    }

    QRect menuRect() const { return frame_->modals().contentGeometry(menu_); }
    // Row rectangles are relative to the menu, so its top-left corner is added to get a point on
    // the screen.
    QPoint rowCentre(int i) const { return menuRect().topLeft() + menu_->rowRect(i).center(); }

    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *root_ = nullptr;
    detail::BonMenuView *menu_ = nullptr;
    // The outcome's value is an optional around an optional: the outer one says whether the task
    // delivered, the inner one whether an action was chosen.
    std::shared_ptr<test::TaskOutcome<std::optional<BonMenuAction>>> outcome_;
};

TEST_F(BonMenuSheetTest, EachItemGivesItsAction)
{
    using A = BonMenuAction;
    const Presentation hiding = presentationOf({{"HideFinishedItems", true}});
    const Bon bon = makeBon({{"IsVip", true}}, {{{"Id", "l1"}}});
    // In the order of the menu's rows, since index i is both the row tapped and the action
    // expected. The last one, toggleCompleted, needs HideFinishedItems; without it the menu has
    // five items.
    const std::vector<A> expected{A::toggleDeferred, A::toggleVip,  A::pickupTime,     A::deliveryTime,
                                  A::selectAll,      A::toggleCompleted};
    for (int i = 0; i < int(expected.size()); ++i) {
        SCOPED_TRACE(i);
        // A choice closes the menu, so it is opened anew for each row.
        open(bon, hiding, QRectF(100, 50, 300, 60));
        ASSERT_EQ(menu_->items().size(), expected.size());
        screen_->tap(rowCentre(i));
        screen_->settle();
        ASSERT_TRUE(outcome_->done);
        EXPECT_EQ(outcome_->value, std::optional<std::optional<A>>(expected[std::size_t(i)]));
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
}

TEST_F(BonMenuSheetTest, OpensBelowTheHeaderAndDismissesWithNothing)
{
    open(makeBon({}, {{{"Id", "l1"}}}), presentationOf({}), QRectF(100, 50, 300, 60));
    EXPECT_EQ(menu_->items().size(), 5u);
    // 48 px below the header's top, at its left edge.
    EXPECT_EQ(menuRect().topLeft(), QPoint(100, 98));
    // The distance between rows equals their height, so there is no gap where a tap would miss.
    EXPECT_EQ(menu_->rowRect(1).top() - menu_->rowRect(0).top(), 52);
    EXPECT_EQ(menu_->rowRect(0).height(), 52);
    const QImage image = screen_->grab(QStringLiteral("bon_menu"));
    // Every item draws its glyph in the muted colour left of its text.
    const QColor muted = ThemeScope::appTheme(menu_).orvento.colors().muted();
    for (int i = 0; i < 5; ++i) {
        const QRect row = menu_->rowRect(i).translated(menuRect().topLeft());
        // A 24 x 24 box, 12 px from the left edge and centred vertically in the row.
        const QRect glyph(row.left() + 12, row.center().y() - 12, 24, 24);
        int hits = 0;
        for (int y = glyph.top(); y <= glyph.bottom(); ++y) {
            for (int x = glyph.left(); x <= glyph.right(); ++x) {
                hits += test::colorNear(image.pixelColor(x, y), muted, 12) ? 1 : 0;
            }
        }
        // Thin strokes and smoothed edges cover only part of the 576 pixels, so slightly more than
        // 20 close matches suffice.
        EXPECT_GT(hits, 20) << "item " << i;
    }
    screen_->tap(QPoint(800, 700));
    screen_->settle();
    ASSERT_TRUE(outcome_->done);
    // std::in_place fills the outer optional with an empty inner one. Passing nullopt alone would
    // mean that the task gave no value.
    EXPECT_EQ(outcome_->value, std::optional<std::optional<BonMenuAction>>(std::in_place, std::nullopt));
}

TEST_F(BonMenuSheetTest, StaysInsideTheWindow)
{
    struct Case {
        const char *name;
        QRectF header;
    };
    const std::vector<Case> cases{
        {"left of the window", QRectF(-200, 40, 300, 60)},
        {"right of the window", QRectF(950, 40, 300, 60)},
        {"at the bottom", QRectF(300, 740, 300, 60)},
        {"below the window", QRectF(300, 2000, 300, 60)},
        {"above the window", QRectF(300, -500, 300, 60)},
    };
    // Four hundred lines, alternately unselected and selected, show that the size of the bon does
    // not lengthen the menu.
    std::vector<Json> lines;
    for (int i = 0; i < 400; ++i) {
        lines.push_back({{"Id", "l" + std::to_string(i)}, {"SelectedQuantity", i % 2}});
    }
    const Bon big = makeBon({}, lines);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(big, presentationOf({{"HideFinishedItems", true}}), c.header, true);
        ASSERT_EQ(menu_->items().size(), 6u);
        EXPECT_EQ(menu_->items()[4].action, BonMenuAction::selectAll);
        // Whatever the header's position, the whole menu has to lie within the 1024 x 768 window.
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(menuRect())) << menuRect().x() << "," << menuRect().y();
        if (c.header == QRectF(300, 740, 300, 60)) {
            screen_->grab(QStringLiteral("bon_menu_flipped"));
        }
        // The menu is removed before the next case, because open() takes whatever is on top of the
        // modal layer.
        frame_->modals().dismissTop();
        screen_->settle();
        EXPECT_TRUE(outcome_->done);
    }
}

TEST_F(BonMenuSheetTest, NoWindowFrameGivesNothing)
{
    // This widget has no WindowFrame above it and so no modal layer to open in; the task must
    // still finish rather than wait for a choice.
    QWidget lonely;
    auto outcome = startTask(bonMenuSheet(&lonely, makeBon({}), presentationOf({}), QRectF(0, 0, 10, 10), false));
    screen_->settle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, std::optional<std::optional<BonMenuAction>>(std::in_place, std::nullopt));
}

} // namespace
} // namespace orvento
