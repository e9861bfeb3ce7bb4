/*
 * Turns a control's state and the theme's colours into plain style values: fills, outlines, text
 * styles, opacities and shadows. Nothing is painted or stored here, so the callers apply the
 * results themselves. The translucent colours come from withOpacity, which replaces a colour's
 * alpha, and inkFor picks its text colour by relativeLuminance.
 */
#include "presentation/view/chrome_values.h"

#include <cmath>

namespace orvento {

QString toString(ChromeEmphasis emphasis)
{
    switch (emphasis) {
    case ChromeEmphasis::filled:
        return QStringLiteral("ChromeEmphasis.filled");
    case ChromeEmphasis::success:
        return QStringLiteral("ChromeEmphasis.success");
    case ChromeEmphasis::danger:
        return QStringLiteral("ChromeEmphasis.danger");
    case ChromeEmphasis::accent:
        return QStringLiteral("ChromeEmphasis.accent");
    case ChromeEmphasis::outline:
        return QStringLiteral("ChromeEmphasis.outline");
    case ChromeEmphasis::flat:
        return QStringLiteral("ChromeEmphasis.flat");
    }
    // Reached only by a value outside the enum, since the switch returns for each member.
    return QStringLiteral("ChromeEmphasis.outline");
}

ChromeButtonColors chromeButtonColors(const OrventoColors &colors, ChromeEmphasis emphasis, bool selected,
                                      const std::optional<QColor> &foreground, bool hasCaption)
{
    ChromeButtonColors result;
    // Selection is tested first and overrides the emphasis, so a selected danger button takes the
    // filled look.
    if (selected || emphasis == ChromeEmphasis::filled) {
        result.fill = QColor(0xFF06417E);
    } else if (emphasis == ChromeEmphasis::success) {
        result.fill = QColor(0xFF19A053);
    } else if (emphasis == ChromeEmphasis::danger) {
        result.fill = QColor(0xFFFF1919);
    } else if (emphasis == ChromeEmphasis::accent) {
        result.fill = QColor(0xFFEC6825);
    }
    // On a fill, caption and icon are white and a given foreground is ignored.
    if (result.fill) {
        result.caption = Qt::white;
        result.icon = Qt::white;
    } else {
        result.caption = foreground ? *foreground : colors.ink();
        if (foreground) {
            result.icon = *foreground;
        } else if (emphasis == ChromeEmphasis::flat) {
            result.icon = colors.heading();
        } else {
            // Without a foreground, an icon that goes with a caption takes the muted colour, while
            // an icon alone takes the ink.
            result.icon = hasCaption ? colors.muted() : colors.ink();
        }
    }
    // Flat gets no line, not even when selected and filled. Other buttons with a fill are outlined
    // in that same colour.
    if (emphasis != ChromeEmphasis::flat) {
        if (result.fill) {
            result.outline = result.fill;
        } else if (emphasis == ChromeEmphasis::outline) {
            result.outline = foreground ? withOpacity(*foreground, 0.42) : colors.borderStrong();
        }
    }
    return result;
}

TextStyle chromeCaptionStyle(const OrventoTheme &theme, QColor color, double fontSize)
{
    return TextStyle()
        .withFamilies({theme.fontFamily(), QStringLiteral("NotoSans")})
        .withSize(fontSize)
        .withWeight(600)
        .withHeight(1.15)
        .withColor(color);
}

double chromeButtonOpacity(bool enabled) { return enabled ? 1.0 : 0.45; }

double ringWidth(double size) { return size >= 40.0 ? 2.0 : 1.5; }
// Only an absent icon size falls back to half the button, 22 for a button of 44; a given 0 stays
// 0.
double ringIconSize(double size, std::optional<double> iconSize) { return iconSize ? *iconSize : size / 2.0; }
double ringOpacity(bool enabled) { return enabled ? 0.92 : 0.45; }

namespace chrome {

BoxDecoration softChip(QColor color, double radius, bool strong)
{
    BoxDecoration decoration;
    decoration.fill = withOpacity(color, strong ? 0.16 : 0.10);
    decoration.borderColor = withOpacity(color, strong ? 0.42 : 0.28);
    decoration.borderWidth = 1.0;
    decoration.radius = radius;
    return decoration;
}

std::vector<BoxShadow> cardShadow(const OrventoColors &colors)
{
    const bool dark = colors.isDark();
    return {
        BoxShadow{withOpacity(Qt::black, dark ? 0.35 : 0.08), QPointF(0, 1), 3.0},
        BoxShadow{withOpacity(Qt::black, dark ? 0.20 : 0.05), QPointF(0, 1), 1.0},
    };
}

double relativeLuminance(QColor color)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        // Undoes the sRGB transfer curve: linear near black, a power curve above. The channel
        // weights below sum to 1, so white gives 1.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) + 0.0722 * linear(color.blue());
}

QColor inkFor(QColor background)
{
    // Pure red has luminance 0.2126 and gets white; pure green has 0.7152 and gets the dark ink.
    return relativeLuminance(background) > 0.3 ? QColor(0xFF1D2732) : QColor(Qt::white);
}

QColor sideDishBackground(QColor color, QColor base)
{
    // A channel of 200 over 100 gives 150 + 25 = 175. For alpha the colour counts as 255 whatever
    // it carries, so over an opaque base the result is opaque.
    const auto mix = [](int a, int b) { return int(std::lround(a * 0.75 + b * 0.25)); };
    return QColor(mix(color.red(), base.red()), mix(color.green(), base.green()), mix(color.blue(), base.blue()),
                  mix(255, base.alpha()));
}

TextStyle sectionLabel(const OrventoColors &colors, const OrventoTheme &theme)
{
    return TextStyle()
        .withFamilies({theme.fontFamily(), QStringLiteral("NotoSans")})
        .withSize(12)
        .withWeight(700)
        .withLetterSpacing(0.9)
        .withColor(colors.muted());
}

} // namespace chrome

} // namespace orvento
