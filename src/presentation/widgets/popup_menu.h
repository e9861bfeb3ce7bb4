#pragma once

#include "core/async/task.h"
#include "presentation/widgets/modal_layer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orvento {

// One entry of a pop-up menu. A disabled entry is greyed and reacts to
// nothing; an entry that is not selectable (a heading) is drawn normally
// but reacts to nothing either.
struct MenuEntry {
    QString label;
    bool enabled = true;
    bool selectable = true;
};

// The menu's list in the theme's menu style: surface, radius 8, a line in
// the strong border colour, text in ink, size 15, rows 48 high.
class PopupMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;

    PopupMenuView(std::vector<MenuEntry> entries, std::function<void(int)> choose, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The row's rectangle in the view.
    QRect rowRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<MenuEntry> entries_;
    std::function<void(int)> choose_;
};

// Opens a menu at the anchor; gives the index of the chosen entry, none
// when dismissed.
Task<std::optional<int>> showMenu(ModalLayer &layer, QWidget *owner, PopupAnchor anchor, std::vector<MenuEntry> entries);

} // namespace orvento
