/*
 * Shows a card's popup menu and hands back the action of the chosen row. bonMenuSheet makes the
 * item list once and keeps it across the wait; the view shows a copy and reports only a row index,
 * which is then looked up in the kept list. Hit test and painting both take their rows from
 * rowRect, so what is drawn is what reacts.
 */
#include "presentation/widgets/bon_menu_sheet.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/modal_layer.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvento {

namespace {
constexpr int sidePadding = 12;
// A little more room after the longest text than before the glyph.
constexpr int endRoom = 8;
constexpr int verticalPadding = 8;
constexpr int iconGap = 12;
constexpr double anchorDrop = 48.0;
} // namespace

namespace detail {

BonMenuView::BonMenuView(std::vector<BonMenuItem> items, std::function<void(int)> choose, QWidget *parent)
    : QWidget(parent), items_(std::move(items)), choose_(std::move(choose))
{
    setAccessibleName(QStringLiteral("Bon-Menü"));
    // The gesture reports a global point, so it is mapped into the view first. The 8 px strips
    // above and below the rows belong to no item, and a tap there does nothing.
    GestureDetector::on(this).onTap = [this](QPointF global) {
        const QPoint at = mapFromGlobal(global).toPoint();
        for (int i = 0; i < int(items_.size()); ++i) {
            if (rowRect(i).contains(at)) {
                // Runs a copy, so the function stays alive even if choosing takes the view down;
                // nothing of the view is used after it.
                if (auto choose = choose_) {
                    choose(i);
                }
                return;
            }
        }
    };
}

QRect BonMenuView::rowRect(int index) const
{
    // With rows of 52, the row with index 2 starts at 8 + 2 * 52 = 112.
    return QRect(0, verticalPadding + index * rowHeight, width(), rowHeight);
}

QSize BonMenuView::sizeHint() const
{
    const TextStyle &style = ThemeScope::appTheme(this).popupMenu.text;
    double widest = 0;
    for (const BonMenuItem &item : items_) {
        widest = std::max(widest, measureLine(item.text, style).width());
    }
    // A widest text of 150.4 gives 187 with glyph and gap, then 24 for both sides and 8 at the
    // end: 219. The result stays within 112 and 320.
    const int width =
        std::clamp(int(std::ceil(widest + iconSize + iconGap)) + 2 * sidePadding + endRoom, 112, 320);
    return QSize(width, int(items_.size()) * rowHeight + 2 * verticalPadding);
}

void BonMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const MenuThemeData &menu = theme.popupMenu;
    paintDecoration(painter, rect(), BoxDecoration{menu.background, menu.border, 1, menu.radius});
    const QColor muted = theme.orvento.colors().muted();
    for (int i = 0; i < int(items_.size()); ++i) {
        const BonMenuItem &item = items_[std::size_t(i)];
        const QRectF row = QRectF(rowRect(i)).adjusted(sidePadding, 0, -sidePadding, 0);
        paintIcon(painter, QRectF(row.left(), row.center().y() - iconSize / 2, iconSize, iconSize), item.icon, iconSize,
                  muted);
        paintLine(painter, row.adjusted(iconSize + iconGap, 0, 0, 0), item.text, menu.text,
                  Qt::AlignLeft | Qt::AlignVCenter);
    }
}

} // namespace detail

namespace {

// The builder is made outside the coroutine: a capturing lambda inside a
// co_await expression is destroyed twice by this compiler.
ModalBuilder<int> bonMenuBuilder(std::shared_ptr<const std::vector<BonMenuItem>> items)
{
    // The captured pointer keeps the list alive for as long as the builder exists.
    return [items](ModalClose<int> close) -> QWidget * {
        return new detail::BonMenuView(*items, [close](int index) { close(index); });
    };
}

} // namespace

Task<std::optional<BonMenuAction>> bonMenuSheet(QWidget *context, Bon bon, Presentation presentation, QRectF rect,
                                                bool showCompleted)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return std::nullopt;
    }
    auto items = std::make_shared<const std::vector<BonMenuItem>>(bonMenuItems(bon, presentation, showCompleted));
    const PopupAnchor anchor(QRectF(rect.left(), rect.top() + anchorDrop, rect.width(), 0));
    // Built once the list is complete, since bonMenuSheet still needs the same list after the
    // wait.
    ModalBuilder<int> build = bonMenuBuilder(items);
    auto pending = frame->modals().showPopup<int>(context, anchor, std::move(build));
    const std::optional<int> chosen = co_await std::move(pending);
    // No choice means the menu was dismissed. The range is checked before the index is used, as
    // the popup's result is a plain int.
    if (!chosen || *chosen < 0 || *chosen >= int(items->size())) {
        co_return std::nullopt;
    }
    co_return (*items)[std::size_t(*chosen)].action;
}

} // namespace orvento
