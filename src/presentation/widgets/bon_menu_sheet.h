#pragma once

#include "core/async/task.h"
#include "data/models/bon.h"
#include "data/models/presentation.h"
#include "presentation/view/bon_menu.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orvento {

// Opens the bon menu of a card's header in the window of the calling
// widget: anchored to a line of zero height at the header's left edge, 48 px
// below its top and as wide as the header, kept inside the window. rect is
// the header's rectangle in the coordinates of the window frame's modal
// layer; showCompleted says whether the bon's finished lines are shown now.
// Gives the chosen action, or none when the menu is dismissed (a tap outside,
// Escape, the context going) and at once when the context has no window frame.
Task<std::optional<BonMenuAction>> bonMenuSheet(QWidget *context, Bon bon, Presentation presentation, QRectF rect,
                                                bool showCompleted);

namespace detail {

// The bon menu's list: items 52 px high, each with its glyph in the muted
// colour, 12 px, and its text.
class BonMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;
    static constexpr double iconSize = 24.0;

    BonMenuView(std::vector<BonMenuItem> items, std::function<void(int index)> choose, QWidget *parent = nullptr);

    const std::vector<BonMenuItem> &items() const { return items_; }
    // The item's rectangle in the view.
    QRect rowRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<BonMenuItem> items_;
    std::function<void(int)> choose_;
};

} // namespace detail

} // namespace orvento
