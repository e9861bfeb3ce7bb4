#pragma once

#include "core/async/observable.h"
#include "core/async/scheduler.h"
#include "core/async/subscription.h"
#include "core/async/task.h"
#include "domain/bon_store.h"
#include "domain/sync_coordinator.h"
#include "presentation/state/app_scope.h"
#include "presentation/view/function_bar_item.h"
#include "presentation/view/function_bar_layout.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvento {

class ChromeButton;
class DropDown;
class StatusDot;
class UiStateNotifier;

// Shows a painted icon at its size, in a fixed colour or (none) the theme's
// heading colour. Its picture is drawn again only for another colour, size
// or pixel ratio. Its object name is the icon's key.
class PaintedIconView : public QWidget {
    Q_OBJECT
public:
    explicit PaintedIconView(PaintedIcon icon, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

    void setColor(std::optional<QColor> color);
    QColor currentColor() const;
    // How often the picture was drawn.
    int renders() const { return renders_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintedIcon icon_;
    std::optional<QColor> color_;
    QImage picture_;
    QColor pictureColor_;
    int renders_ = 0;
};

// One function-bar entry: a chrome button with its graphic above its label,
// or, for an item with a status colour, a status chip. On the bar it is 60
// high (a chip 40) at the width the bar gives; in the overflow sheet 56 high
// in the outline look and sized by the sheet. A disabled item is drawn
// faded and reacts to nothing. A tap runs beforeTap first, then the item's
// action.
class ItemButton : public QWidget {
    Q_OBJECT
public:
    ItemButton(FunctionBarItem item, std::optional<double> width = std::nullopt, bool inOverflowSheet = false,
               std::function<void()> beforeTap = {}, QWidget *parent = nullptr);
    ~ItemButton() override;

    const FunctionBarItem &item() const { return item_; }
    // An item that looks the same keeps the drawn button and only takes the
    // new action; any other is drawn anew.
    void setItem(FunctionBarItem item);
    // The width on the bar; none: the preferred width.
    void setBarWidth(std::optional<double> width);
    std::optional<double> barWidth() const { return width_; }
    bool inOverflowSheet() const { return inOverflowSheet_; }
    // The chrome button (or status chip) that draws the item.
    ChromeButton *button() const { return button_; }

    // The width the item wants on the bar, under the context's theme and the
    // current text scale.
    static double preferredWidth(const QWidget *context, const FunctionBarItem &item);
    static double textWidth(const QString &text, const TextStyle &style);
    static TextStyle chipStyle(const QWidget *context);
    // The exit button's width.
    static double chipWidth(const QWidget *context);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onTap();
    void build();
    void placeButton();
    std::function<void()> action();

    FunctionBarItem item_;
    std::optional<double> width_;
    bool inOverflowSheet_;
    std::function<void()> beforeTap_;
    QPointer<ChromeButton> button_;
};

// The overflow sheet's content: "Weitere Funktionen", the entries in a
// wrapping flow, and after a divider the destructive ones. Each entry is 56
// high and as wide as it wants, never wider than the sheet.
class OverflowSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 16;
    static constexpr int spacing = 6;
    // The sheet's width where no layer bounds it.
    static constexpr int maxWidth = 640;

    OverflowSheet(std::vector<FunctionBarItem> entries, std::function<void()> close, QWidget *parent = nullptr);

    const std::vector<ItemButton *> &entryButtons() const { return buttons_; }
    // The divider's rectangle; empty without destructive entries.
    QRect dividerRect() const { return divider_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The width the sheet is laid out at.
    double sheetWidth() const;
    // Lays the entries out at the width; gives the height.
    int arrange(double width, bool place);

    std::vector<ItemButton *> buttons_;
    std::vector<double> widths_;
    QWidget *caption_;
    QRect divider_;
};

// The status block: workstation, connection and clock lines with a tooltip.
class FunctionBarStatusView : public QWidget {
    Q_OBJECT
public:
    explicit FunctionBarStatusView(QWidget *parent = nullptr);

    void setStatus(FunctionBarStatus status);
    const FunctionBarStatus &status() const { return status_; }
    StatusDot *dot() const { return dot_; }
    // The lines as drawn, top to bottom, and where each one's text stands.
    QStringList lines() const;
    QRectF lineRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Row {
        QString text;
        TextStyle style;
        bool dot = false;
    };
    std::vector<Row> rows() const;
    std::vector<QRectF> rowRects(const std::vector<Row> &rows) const;
    void placeDot();

    FunctionBarStatus status_;
    StatusDot *dot_;
};

// What the bar reads and calls beyond its configuration.
struct FunctionBarSources {
    Observable<BoardData> *board = nullptr;
    Observable<SyncStatus> *syncStatus = nullptr;
    // The latest clock tick; the scheduler's time until the first.
    Observable<std::optional<DateTime>> *tick = nullptr;
    Scheduler *scheduler = nullptr;
    UiStateNotifier *uiState = nullptr;
    PackageInfo packageInfo;
    std::function<Task<void>()> toggleColorScheme;

    static FunctionBarSources of(AppScope &scope);
};

// The strip along the bottom of the board screen: side-panel toggle,
// colour-scheme toggle, bon sort control, the function entries that fit,
// "Mehr" with the overflow sheet, the status block and "Beenden". Wide (76
// high) from 760 px up, compact (126 high) below, where every entry and the
// colour-scheme toggle are reached through "Mehr".
class FunctionBar : public QWidget {
    Q_OBJECT
public:
    // What the board screen gives on every rebuild.
    struct Config {
        std::vector<FunctionBarItem> items;
        std::int64_t bonCount = 0;
        std::function<void()> onToggleSidebar;
        // The side panel is not shown beside the board.
        bool sidebarHidden = false;
        std::function<void()> onExit;
    };

    explicit FunctionBar(FunctionBarSources sources, QWidget *parent = nullptr);
    ~FunctionBar() override;

    // A new configuration: entries that look as before keep their widgets.
    void setConfig(Config config);
    const Config &config() const { return config_; }

    bool isCompact() const { return fit_.compact; }
    const FunctionBarFit &fit() const { return fit_; }
    // The widget of each item of the configuration (hidden while in the sheet).
    const std::vector<ItemButton *> &entryButtons() const { return buttons_; }
    // None on a kitchen pass.
    ChromeButton *sidebarToggle() const;
    // None in the compact layout.
    ChromeButton *themeToggle() const;
    DropDown *sortControl() const { return sort_; }
    QWidget *sortPanel() const { return sortPanel_; }
    // None while no entry is in the sheet (wide layout).
    ItemButton *moreButton() const;
    FunctionBarStatusView *statusBlock() const { return status_; }
    ChromeButton *exitButton() const { return exit_; }

    // The entries "Mehr" shows: in the compact layout the colour-scheme
    // entry first, then the entries of the overflow list in order.
    std::vector<FunctionBarItem> overflowEntries() const;
    // Opens the overflow sheet with the entries in the window's modal layer.
    void showOverflow(std::vector<FunctionBarItem> entries);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void watchTheme();
    // After a theme change: controls, widths and the fit.
    void refreshTheme();
    void refreshStatus();
    void refreshSort();
    void refreshToggles();
    void reconcile(std::vector<FunctionBarItem> items);
    void relayout();
    void toggleColorScheme();
    FunctionBarItem colorSchemeEntry() const;

    FunctionBarSources sources_;
    Config config_;
    std::vector<ItemButton *> buttons_;
    std::vector<double> widths_;
    FunctionBarFit fit_;
    double exitWidth_ = 0.0;
    double moreWidth_ = functionbar::moreMinWidth;
    bool kitchenPass_ = false;
    bool dark_ = false;
    bool heightsSet_ = false;

    ChromeButton *sidebarToggle_;
    ChromeButton *themeToggle_;
    QWidget *sortPanel_;
    DropDown *sort_;
    ItemButton *more_;
    FunctionBarStatusView *status_;
    ChromeButton *exit_;

    QMetaObject::Connection themeConnection_;
    QPointer<QWidget> themeScope_;
    Subscription boardSubscription_;
    Subscription statusSubscription_;
    Subscription tickSubscription_;
    Subscription uiSubscription_;
};

} // namespace orvento
