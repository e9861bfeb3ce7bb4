/*
 * Shows a list of text rows as a popup on the modal layer and reports the index of the tapped one.
 * showMenu() opens the popup and waits, PopupMenuView reports a tap through its callback, and that
 * callback closes the entry with the index. Painting and hit testing share rowRect(), so a tap
 * lands on the row that is drawn there.
 */
#include "presentation/widgets/popup_menu.h"

#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {
constexpr int sidePadding = 12;
constexpr int verticalPadding = 8;
} // namespace

PopupMenuView::PopupMenuView(std::vector<MenuEntry> entries, std::function<void(int)> choose, QWidget *parent)
    : QWidget(parent), entries_(std::move(entries)), choose_(std::move(choose))
{
    GestureDetector::on(this).onTap = [this](QPointF global) {
        const QPoint at = mapFromGlobal(global).toPoint();
        for (int i = 0; i < int(entries_.size()); ++i) {
            if (rowRect(i).contains(at)) {
                const MenuEntry &entry = entries_[std::size_t(i)];
                // A tap on a disabled row or a heading ends here without a choice, and the menu
                // stays open.
                if (entry.enabled && entry.selectable && choose_) {
                    // Calling a copy keeps the function alive even if the call leads to this view
                    // being destroyed.
                    auto choose = choose_;
                    choose(i);
                }
                return;
            }
        }
    };
}

// Row 2 starts at 8 + 2 * 48 = 104. The index is not checked against the number of entries.
QRect PopupMenuView::rowRect(int index) const { return QRect(0, verticalPadding + index * rowHeight, width(), rowHeight); }

QSize PopupMenuView::sizeHint() const
{
    const TextStyle style = ThemeScope::appTheme(this).popupMenu.text;
    double widest = 0;
    for (const MenuEntry &entry : entries_) {
        widest = std::max(widest, measureLine(entry.label, style).width());
    }
    // A widest label of 150.2 gives 151 + 24 = 175. The limits 112 and 320 apply to the whole
    // view, which leaves at most 296 for the text.
    const int width = std::clamp(int(std::ceil(widest)) + 2 * sidePadding, 112, 320);
    return QSize(width, int(entries_.size()) * rowHeight + 2 * verticalPadding);
}

void PopupMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const MenuThemeData &menu = theme.popupMenu;
    paintDecoration(painter, rect(), BoxDecoration{menu.background, menu.border, 1, menu.radius});
    for (int i = 0; i < int(entries_.size()); ++i) {
        const MenuEntry &entry = entries_[std::size_t(i)];
        const TextStyle style = entry.enabled ? menu.text : menu.text.withColor(theme.orvento.colors().muted());
        paintLine(painter, QRectF(rowRect(i)).adjusted(sidePadding, 0, -sidePadding, 0), entry.label, style,
                  Qt::AlignLeft | Qt::AlignVCenter);
    }
}

Task<std::optional<int>> showMenu(ModalLayer &layer, QWidget *owner, PopupAnchor anchor, std::vector<MenuEntry> entries)
{
    // The builder and the wait are separate statements: GCC 12 destroys a
    // captured coroutine argument twice inside one co_return co_await.
    auto shared = std::make_shared<const std::vector<MenuEntry>>(std::move(entries));
    ModalBuilder<int> build = [shared](ModalClose<int> close) -> QWidget * {
        // The view gets its own copy of the entries and no parent here; the modal entry adopts it
        // when the content is set.
        return new PopupMenuView(*shared, [close](int index) { close(index); });
    };
    auto pending = layer.showPopup<int>(owner, std::move(anchor), std::move(build));
    const std::optional<int> chosen = co_await std::move(pending);
    co_return chosen;
}

} // namespace orvento
