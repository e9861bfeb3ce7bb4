#pragma once

#include "core/async/subscription.h"
#include "core/async/task.h"
#include "presentation/widgets/modal_layer.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

class AppScope;
class CheckBox;
class FormButton;

// The "Ansicht" dialog over the context's window. Its rows follow the view
// state, the board and the sync status of the scope while it is open:
// "Menüübersicht anzeigen" (not on a kitchen pass, only with the menu
// overview), "Bons seitenweise anzeigen" (changeable only while live;
// onPaginate gets the new check state) and "Filter anzeigen" (not on a
// kitchen pass). Unchecking "Filter anzeigen" closes the dialog with true;
// "Schließen" and a dismissal close it with none.
Task<std::optional<bool>> viewOptionsDialog(QWidget *context, AppScope &scope, std::function<void(bool)> onPaginate);

namespace detail {

class ViewOptionsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int width_ = 360;
    static constexpr int padding = 20;
    static constexpr int titleHeight = 28;
    static constexpr int rowHeight = 44;
    static constexpr int buttonHeight = 40;

    ViewOptionsPanel(AppScope &scope, std::function<void(bool)> onPaginate, ModalClose<bool> close,
                     QWidget *parent = nullptr);

    CheckBox *menuOverviewRow() const { return menuOverview_; }
    CheckBox *paginateRow() const { return paginate_; }
    CheckBox *filtersRow() const { return filters_; }
    FormButton *closeButton() const { return close_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void place();

    AppScope &scope_;
    ModalClose<bool> closeDialog_;
    CheckBox *menuOverview_;
    CheckBox *paginate_;
    CheckBox *filters_;
    FormButton *close_;
    Subscription uiSubscription_;
    Subscription boardSubscription_;
    Subscription statusSubscription_;
};

} // namespace detail
} // namespace orvento
