#pragma once

#include "presentation/view/bon_placement.h"

#include <QWidget>

#include <vector>

namespace orvento {

class ScrollView;

// One zone column per menu course, side by side in a strip the user scrolls
// sideways (scrollbar always shown). It paints the columns' zones, title
// strips and rules; the cards are placed into canvas() by the bon area,
// which works out where each column and card goes (placeMenuColumns).
class MenuColumnsView : public QWidget {
    Q_OBJECT
public:
    explicit MenuColumnsView(QWidget *parent = nullptr);
    ~MenuColumnsView() override;

    // The columns and the size of the scrolled content, in its coordinates.
    void setColumns(std::vector<MenuColumnPlacement> columns, QSizeF size);
    const std::vector<MenuColumnPlacement> &columns() const { return columns_; }

    ScrollView *scrollView() const { return scroll_; }
    // The scrolled content: the parent of the cards.
    QWidget *canvas() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Canvas;

    std::vector<MenuColumnPlacement> columns_;
    ScrollView *scroll_;
    Canvas *canvas_;
};

} // namespace orvento
