#pragma once

#include "core/config/cloud_connection.h"
#include "core/discovery/zrk_discovery.h"
#include "core/platform/desktop_window.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvento {

// What the server picker starts with; all none for a first set-up.
struct ServerPickerOptions {
    std::optional<ZrkServerEndpoint> initialEndpoint;
    std::optional<int> initialWorkstationId;
    std::optional<CloudConnection> initialCloud;
};

// Makes the pages the screens open: the server picker (a new widget, owned by
// whoever places it).
struct PageFactory {
    std::function<QWidget *(const ServerPickerOptions &options)> serverPicker;
};

// The page shown where the server picker belongs, as long as the display has
// no set-up screens: it says that no connection is set up and offers
// "Beenden", which closes the window. The set-up screens replace it.
class InterimServerPickerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *message = "Noch keine Verbindung eingerichtet.";

    InterimServerPickerPage(std::shared_ptr<DesktopWindow> window, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF messageRect() const;

    std::shared_ptr<DesktopWindow> window_;
    QWidget *quit_;
};

// The page factory of the program until the set-up screens exist: its server
// picker is the interim page above, whatever the options.
PageFactory interimPageFactory(std::shared_ptr<DesktopWindow> window);

class AppScope;
// The page factory of the set-up screens: its server picker is a
// ServerPickerScreen over the scope (read when a page is made) and the window.
PageFactory setupPageFactory(std::function<AppScope &()> scope, std::shared_ptr<DesktopWindow> window);

} // namespace orvento
