#pragma once

#include "presentation/view/line_tile_model.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/graphical_side_dish_image.h"
#include "presentation/widgets/line_chips.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

// What the card does for a line tile's gestures and buttons. The model says
// which of them the tile offers.
struct LineTileHandlers {
    std::function<void()> onBadgeTap;
    std::function<void()> onBadgeLongPress;
    std::function<void()> onBadgeSwipe;
    std::function<void()> onComplete;
    std::function<void()> onPreparation;
    std::function<void()> onToggleCollapse;
    std::function<void()> onToggleCombo;
    std::function<void()> onRowTap;
    std::function<void()> onRowLongPress;
};

// One line of a bon card, painted from its LineTileModel. The tile is kept
// for its line id and takes each new model as it comes; its chips are small
// children that change only when their part of the model does. No tooltip
// pops up inside a row.
class BonLineTile : public QWidget {
    Q_OBJECT
public:
    static constexpr double gap = 4.0;
    static constexpr double verticalPadding = 4.0;
    static constexpr double edgePadding = 2.0;

    explicit BonLineTile(QWidget *parent = nullptr);
    ~BonLineTile() override;

    void setModel(const LineTileModel &model);
    void setHandlers(LineTileHandlers handlers);
    // Where side-dish pictures come from; without it a picture line shows
    // its description.
    void setSideDishPictures(GraphicalSideDishCache *pictures);
    const LineTileModel &model() const { return model_; }
    // How often a new model changed what the tile shows.
    int modelChanges() const { return modelChanges_; }

    QuantityBadge *badge() const { return badge_; }
    RingButton *completeButton() const { return complete_; }
    ActionButton *preparationMarker() const { return preparation_; }
    ActionButton *comboButton() const { return combo_; }
    ActionButton *collapseButton() const { return collapse_; }
    InfoButton *infoButton() const { return info_; }
    CourseCallBadge *callBadge() const { return callBadge_; }
    SmallBadge *completionBadge() const { return completion_; }
    GraphicalSideDishImage *sideDishPicture() const { return picture_; }

    // Where the description is drawn, in the tile.
    QRectF descriptionRect() const { return layout_.description; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Layout {
        double height = 0.0;
        QRectF badge;
        QRectF plainQuantity;
        QRectF collapse;
        QRectF description;
        QRectF picture;
        double descriptionScale = 1.0;
        QRectF info;
        QRectF callBadge;
        QRectF completion;
        QRectF price;
        QRectF preparation;
        QRectF combo;
        QRectF complete;
    };
    Layout computeLayout(double width) const;
    // The layout for the width, measured once until the model, a child's
    // size or the font changes.
    const Layout &layoutFor(double width) const;
    void relayout();
    void syncChildren(const LineTileModel &old);
    void updateGestures();
    void showInfo();
    void call(std::function<void()> LineTileHandlers::*handler);

    LineTileModel model_;
    LineTileHandlers handlers_;
    Layout layout_;
    mutable std::optional<std::pair<double, Layout>> measured_;
    int modelChanges_ = 0;
    QPointer<QuantityBadge> badge_;
    QPointer<RingButton> complete_;
    QPointer<ActionButton> preparation_;
    QPointer<ActionButton> combo_;
    QPointer<ActionButton> collapse_;
    QPointer<InfoButton> info_;
    QPointer<CourseCallBadge> callBadge_;
    QPointer<SmallBadge> completion_;
    QPointer<GraphicalSideDishImage> picture_;
    GraphicalSideDishCache *pictures_ = nullptr;
};

} // namespace orvento
