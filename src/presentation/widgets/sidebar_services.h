#pragma once

#include "core/async/task.h"
#include "presentation/view/quantity_entry.h"
#include "presentation/widgets/dialogs.h"
#include "presentation/widgets/table_filter_popup.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvento {

class AppScope;

// The dialogs the side panel opens, replaceable for tests. Each is awaited
// as a task; the defaults are the display's own dialogs.
struct SidebarDialogs {
    std::function<Task<bool>(QWidget *context, QString title, QString message)> confirm = confirmDialog;
    std::function<Task<void>(QWidget *context, QString title, QString message)> info = infoDialog;
    std::function<Task<std::optional<QuantityInput>>(QWidget *context, QString title, double max,
                                                     QuantityDialogOptions options)>
        quantity = quantityDialog;
    std::function<Task<std::optional<double>>(QWidget *button)> tableNumber = showTableFilterPopup;
};

// What the panel and its parts act through: the scope (board, view state,
// tick and board actions) and the dialogs. The scope outlives the panel.
struct SidebarServices {
    AppScope &scope;
    SidebarDialogs dialogs;
};

// Shows the text on the message line of the widget's window (nothing
// outside a window frame).
void showSidebarMessage(QWidget *widget, const QString &text);
// The widget lives and is shown in its window.
bool stillShown(const QWidget *widget);

} // namespace orvento
