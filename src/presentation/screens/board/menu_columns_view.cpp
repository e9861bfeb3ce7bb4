/*
 * Draws the course columns behind the cards on a canvas that sits inside a horizontal scroll view.
 * setColumns stores the placements in the view and sizes the canvas; the canvas reads them back
 * through its view pointer when the next paint event arrives. The placements therefore have to be
 * in canvas coordinates, the same ones the cards use. The view itself paints nothing and just
 * stretches the scroll view over its whole area.
 */
#include "presentation/screens/board/menu_columns_view.h"

#include "presentation/screens/board/content_canvas.h"
#include "presentation/theme/orvento_theme.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvento {

// The scrolled content: the zones under the cards.
class MenuColumnsView::Canvas : public ContentCanvas {
public:
    explicit Canvas(MenuColumnsView *view) : view_(view) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        using L = MenuColumnsLayout;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dirty = event->rect();
        const OrventoTheme &theme = ThemeScope::orventoTheme(this);
        const TextStyle title = TextStyle()
                                    .withFamilies({theme.fontFamily()})
                                    .withSize(L::titleSize)
                                    .withWeight(600)
                                    .withHeight(1.2)
                                    .withColor(theme.colors().heading());
        for (const MenuColumnPlacement &column : view_->columns_) {
            // Both rectangles are in canvas coordinates, so the scroll position needs no
            // correction here. Columns outside the exposed area are skipped whole.
            if (!column.rect.intersects(dirty)) {
                continue;
            }
            QPainterPath zone;
            zone.addRoundedRect(column.rect, L::radius, L::radius);
            painter.fillPath(zone, column.zoneB ? theme.colors().zoneB() : theme.colors().zoneA());
            paintLine(painter, column.titleRect, column.title, title, Qt::AlignLeft | Qt::AlignVCenter);
            painter.fillRect(column.ruleRect, theme.colors().heading());
        }
    }

private:
    MenuColumnsView *view_;
};

MenuColumnsView::MenuColumnsView(QWidget *parent)
    : QWidget(parent), scroll_(new ScrollView(Qt::Horizontal, this)), canvas_(new Canvas(this))
{
    scroll_->setObjectName(QStringLiteral("bon-menu-columns-scroll"));
    scroll_->setContent(canvas_);
}

MenuColumnsView::~MenuColumnsView() = default;

QWidget *MenuColumnsView::canvas() const { return canvas_; }

void MenuColumnsView::setColumns(std::vector<MenuColumnPlacement> columns, QSizeF size)
{
    columns_ = std::move(columns);
    canvas_->setContentSize(size);
    // Needed even when the size stays: setContentSize reacts only to a change of the rounded size,
    // so 800.2 and 800.9 both give 801 and a new title or zone colour would otherwise wait for
    // some later repaint.
    canvas_->update();
}

void MenuColumnsView::resizeEvent(QResizeEvent *) { scroll_->setGeometry(rect()); }

} // namespace orvento
