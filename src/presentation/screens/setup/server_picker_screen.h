#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "presentation/screens/setup/server_picker_page.h"
#include "presentation/screens/setup/setup_parts.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class ChromeButton;
class ProgressIndicator;
class ScrollView;
class SegmentedControl;
class TextController;
class TextField;
class ZrkDiscovery;

namespace detail {

// One found server: name, host, installation folder, the ports at the right.
// A tap chooses it, a second tap within the double-tap time goes on with it.
class EndpointTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int minHeight = 76;

    EndpointTile(ZrkServerEndpoint endpoint, QWidget *parent = nullptr);

    const ZrkServerEndpoint &endpoint() const { return endpoint_; }
    void setEndpoint(ZrkServerEndpoint endpoint);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    void setOnDoubleTap(std::function<void()> onDoubleTap) { onDoubleTap_ = std::move(onDoubleTap); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    ZrkServerEndpoint endpoint_;
    bool selected_ = false;
    std::function<void()> onTap_;
    std::function<void()> onDoubleTap_;
    Scheduler *scheduler_ = &Scheduler::system();
    std::optional<DateTime> lastTap_;

public:
    static constexpr Millis doubleTapTime{300};
    // The clock the double tap is measured on.
    void setScheduler(Scheduler &scheduler) { scheduler_ = &scheduler; }
};

} // namespace detail

// The first set-up screen: a server of the local network (found by the
// search or typed in) or the cloud, handed to the workstation screen. It
// saves nothing.
class ServerPickerScreen : public QWidget {
    Q_OBJECT
public:
    ServerPickerScreen(SetupServices services, ServerPickerOptions options, QWidget *parent = nullptr);
    ~ServerPickerScreen() override;

    static constexpr const char *title = "Orvento-Server auswählen";
    static constexpr const char *noServerText =
        "Kein Orvento-Server gefunden.\nIst ORVENTO-NEU=1 gesetzt und läuft die ZRK-Schnittstelle?";

    const std::vector<ZrkServerEndpoint> &endpoints() const { return endpoints_; }
    const std::optional<ZrkServerEndpoint> &selected() const { return selected_; }
    bool searching() const { return searching_; }
    int attempt() const { return attempt_; }
    bool useCloud() const { return useCloud_; }
    bool cloudValid() const;
    QString statusText() const;
    // The centred text of an empty list, or none.
    std::optional<QString> listText() const;
    // The tile of a server, by instance id.
    detail::EndpointTile *tileOf(const QString &instanceId) const;
    ChromeButton *button(const QString &objectName) const;
    TextField *tokenField() const { return tokenField_; }
    TextField *profileField() const { return profileField_; }
    // The note box under the list, in this screen's coordinates.
    QRect noteRect() const;

    // The actions of the footer and the tiles.
    void search();
    void manualEntry();
    void next();
    void setUseCloud(bool cloud);
    void choose(const ZrkServerEndpoint &endpoint);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class ListContent;
    class CloudContent;

    Task<void> runSearch();
    Task<void> runManualEntry();
    void refresh();
    void reconcileTiles();
    void relayout();
    QRect bodyRect() const;
    int footerHeight() const;

    SetupServices services_;
    ServerPickerOptions options_;
    std::shared_ptr<ZrkDiscovery> discovery_;
    std::vector<ZrkServerEndpoint> endpoints_;
    std::optional<ZrkServerEndpoint> selected_;
    bool searching_ = false;
    int attempt_ = 0;
    bool useCloud_ = false;
    bool obscureToken_ = true;
    bool started_ = false;

    TextController *token_;
    TextController *profile_;
    SegmentedControl *segments_;
    ProgressIndicator *ring_;
    ScrollView *list_;
    ListContent *listContent_;
    QHash<QString, QPointer<detail::EndpointTile>> tiles_;
    ScrollView *cloudScroll_;
    CloudContent *cloudContent_;
    TextField *tokenField_;
    TextField *profileField_;
    ChromeButton *searchButton_;
    ChromeButton *manualButton_;
    ChromeButton *cancelButton_;
    ChromeButton *nextButton_;
    ChromeButton *quitButton_;
};

} // namespace orvento
