#pragma once

#include "core/platform/desktop_window.h"
#include "presentation/view/chrome_values.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace orvento {

class AppScope;
class ChromeButton;

// What the setup screens work with: the run's scope (configuration store,
// configuration state, the search and transport factories) and the window
// that "Beenden" closes. Both outlive the screens.
struct SetupServices {
    AppScope *scope = nullptr;
    std::shared_ptr<DesktopWindow> window;
};

namespace setup {

inline const QColor brandBlue{0x06, 0x41, 0x7E};
inline constexpr int headerHeight = 64;
inline constexpr int footerButtonHeight = 52;
inline constexpr int footerPadding = 12;
inline constexpr int footerGap = 8;
inline constexpr int bodyMaxWidth = 620;

// The blue bar with the maker's icon and the title.
void paintHeader(QPainter &painter, const QRectF &rect, const QString &title);

// A button of the setup footers: 52 high, 14 px, one line, radius 8.
ChromeButton *footerButton(const QString &objectName, const QString &label, ChromeEmphasis emphasis,
                           QWidget *parent);

// Places the visible buttons right-aligned, 8 apart, wrapping into further
// rows from the bottom up; returns the height the footer needs.
int layoutFooter(const std::vector<QWidget *> &buttons, int width, int bottom, bool apply);

// "Beenden": the exit question of the screen's window.
void confirmExit(QWidget *context, const SetupServices &services);

} // namespace setup

} // namespace orvento
