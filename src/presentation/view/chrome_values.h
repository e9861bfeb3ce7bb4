#pragma once

#include "presentation/theme/orvento_theme.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/text_style.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace orvento {

// The look of a chrome button. Members are only compared, never ordered.
enum class ChromeEmphasis { filled, success, danger, accent, outline, flat };

// "ChromeEmphasis." followed by the member's name.
QString toString(ChromeEmphasis emphasis);

// The colours of a chrome button, worked out from its look and the theme.
struct ChromeButtonColors {
    std::optional<QColor> fill;    // none: transparent
    std::optional<QColor> outline; // a 1-pixel line; none: no line
    QColor caption;
    QColor icon;

    bool operator==(const ChromeButtonColors &) const = default;
};

ChromeButtonColors chromeButtonColors(const OrventoColors &colors, ChromeEmphasis emphasis, bool selected,
                                      const std::optional<QColor> &foreground, bool hasCaption);

// The caption style of a chrome button: semi-bold, line height 1.15.
TextStyle chromeCaptionStyle(const OrventoTheme &theme, QColor color, double fontSize);

// Opacity of a chrome button: 1 when it reacts to something, else 0.45.
double chromeButtonOpacity(bool enabled);

// A ring button's outline width (2 from 40 pixels up, else 1.5), its icon
// size (the given one, else half the button) and its opacity.
double ringWidth(double size);
double ringIconSize(double size, std::optional<double> iconSize);
double ringOpacity(bool enabled);

// The style helpers shared by the chrome controls.
namespace chrome {
// The colour at 10 % as fill (16 % strong) with a 1-pixel border at 28 % (42 % strong).
BoxDecoration softChip(QColor color, double radius = 6.0, bool strong = false);
// Two black shadows one pixel down: blur 3 and blur 1, stronger in the dark scheme.
std::vector<BoxShadow> cardShadow(const OrventoColors &colors);
// 0xFF1D2732 on backgrounds whose sRGB relative luminance is above 0.3, else white.
QColor inkFor(QColor background);
// The sRGB relative luminance of a colour (alpha ignored), 0 to 1.
double relativeLuminance(QColor color);
// The colour at 75 % over the base.
QColor sideDishBackground(QColor color, QColor base);
// The section caption style: muted, size 12, bold, letter spacing 0.9.
TextStyle sectionLabel(const OrventoColors &colors, const OrventoTheme &theme = OrventoTheme());
} // namespace chrome

} // namespace orvento
