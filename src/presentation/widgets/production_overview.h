#pragma once

#include "data/models/bon.h"
#include "presentation/view/production_panel_model.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/form_controls.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvento {


// The production panel a card shows in place of its lines: what is still to
// be made for the bon, summed per article, optionally per course. Its two
// choices (per course, the open items) live in a ProductionPanelState that
// the owner keeps while the card stays in production mode; without one the
// panel keeps its own.
class ProductionOverview : public QWidget {
    Q_OBJECT
public:
    ProductionOverview(Bon bon, std::function<void()> onClose, QWidget *parent = nullptr);

    void setBon(Bon bon);
    void setOnClose(std::function<void()> onClose);
    // The state to show and change (must outlive the panel); none: its own.
    void setState(ProductionPanelState *state);
    const ProductionPanelState &state() const { return state_ ? *state_ : ownState_; }
    const ProductionPanelModel &model() const { return model_; }
    const ProductionPanelLayout &panelLayout() const { return layout_; }

    ChromeButton *closeButton() const { return close_; }
    CheckBox *perCourseBox() const { return perCourse_; }
    // The rectangle of a row in the panel.
    QRectF rowRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // The panel's height may have changed (a choice changed).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    ProductionPanelState &mutableState() { return state_ ? *state_ : ownState_; }
    void rebuild();
    void relayout();
    void tapAt(QPointF local);

    Bon bon_;
    std::function<void()> onClose_;
    ProductionPanelState *state_ = nullptr;
    ProductionPanelState ownState_;
    ProductionPanelModel model_;
    ProductionPanelLayout layout_;
    QPointer<ChromeButton> close_;
    QPointer<CheckBox> perCourse_;
};

} // namespace orvento
