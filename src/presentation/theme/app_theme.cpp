/*
 * Builds the complete AppTheme from a presentation and translates it into Qt's palette and default
 * font. The server-dependent colours and the font family come from OrventoTheme, while the brand,
 * accent and error colours are constants here. The order in the build matters: the OrventoTheme
 * comes first, then the font family and fallback, and after them the text styles, because
 * AppTheme::style reads both font fields.
 */
#include "presentation/theme/app_theme.h"

#include "presentation/view/box_painting.h"

namespace orvento {

namespace {

const QColor brandBlue(0xFF06417E);
const QColor accentOrange(0xFFEC6825);
const QColor errorRed(0xFFFF1919);

// The theme passed in must already have its font family and fallback, since each style copies them
// when it is made.
TextThemeData textTheme(const AppTheme &t, QColor ink)
{
    // Size, weight, line height and letter spacing of the toolkit's text set.
    const auto s = [&](double size, int weight, double height, double spacing) {
        // Line height is handed on as a multiple of the font size: bodyLarge has 24 / 16 = 1.5,
        // titleLarge 28 / 22, about 1.27.
        return t.style(size, weight, ink).withHeight(height / size).withLetterSpacing(spacing);
    };
    TextThemeData x;
    x.displayLarge = s(57, 400, 64, -0.25);
    x.displayMedium = s(45, 400, 52, 0);
    x.displaySmall = s(36, 400, 44, 0);
    x.headlineLarge = s(32, 400, 40, 0);
    x.headlineMedium = s(28, 400, 36, 0);
    x.headlineSmall = s(24, 400, 32, 0);
    x.titleLarge = s(22, 400, 28, 0);
    x.titleMedium = s(16, 500, 24, 0.15);
    x.titleSmall = s(14, 500, 20, 0.1);
    x.labelLarge = s(14, 500, 20, 0.1);
    x.labelMedium = s(12, 500, 16, 0.5);
    x.labelSmall = s(11, 500, 16, 0.5);
    x.bodyLarge = s(16, 400, 24, 0.5);
    x.bodyMedium = s(14, 400, 20, 0.25);
    x.bodySmall = s(12, 400, 16, 0.4);
    return x;
}

} // namespace

TextStyle AppTheme::style(double size, int weight, QColor color) const
{
    // The theme's own family stands first, so the fallback serves characters it lacks.
    QStringList families{fontFamily};
    families << fontFallback;
    return TextStyle().withFamilies(families).withSize(size).withWeight(weight).withColor(color);
}

AppTheme buildOrventoThemeData(const Presentation &presentation)
{
    AppTheme t;
    t.orvento = OrventoTheme::fromPresentation(presentation);
    const OrventoColors &c = t.orvento.colors();
    // These settings are filled by position, so the values must follow the member order of the
    // struct; swapping two colours there would still compile.
    t.colorScheme = ColorSchemeData{c.isDark(), brandBlue, Qt::white, accentOrange, Qt::white,
                                    errorRed,   Qt::white, c.surface(), c.ink()};
    t.canvas = c.canvas();
    t.divider = c.border();
    t.fontFamily = t.orvento.fontFamily();
    t.fontFallback = {QStringLiteral("NotoSans")};
    t.text = textTheme(t, c.ink());

    // Ink is the default label colour; the filled button replaces it with white because it sits on
    // the brand blue.
    const TextStyle buttonLabel = t.style(14, 600, c.ink());
    // Disabled keeps the same colours but fades them, the fill to 40 percent and the text to 80
    // percent.
    t.filledButton = ButtonThemeData{brandBlue,
                                     Qt::white,
                                     withOpacity(brandBlue, 0.40),
                                     withOpacity(Qt::white, 0.80),
                                     std::nullopt,
                                     QSizeF(64, 48),
                                     8,
                                     buttonLabel.withColor(Qt::white)};
    // The outlined, text and segmented buttons have no fill, so their disabled state shows in the
    // muted text alone.
    t.outlinedButton = ButtonThemeData{Qt::transparent, c.ink(), Qt::transparent, c.muted(), c.borderStrong(),
                                       QSizeF(64, 48), 8, buttonLabel};
    t.textButton = ButtonThemeData{Qt::transparent, c.ink(), Qt::transparent, c.muted(), std::nullopt,
                                   QSizeF(64, 48), 8, buttonLabel};
    // A radius of 20 is half the minimum height of 40, which gives fully round ends at that
    // height; the minimum width of 0 lets segments shrink to their content.
    t.segmentedButton = ButtonThemeData{Qt::transparent, c.ink(), Qt::transparent, c.muted(), c.borderStrong(),
                                        QSizeF(0, 40), 20, buttonLabel};

    // The last two styles, for selected and secondary labels, are white, and the plain label is
    // ink on the surface colour.
    t.chip = ChipThemeData{c.surface(), brandBlue, Qt::white, c.borderStrong(), 8,
                           t.style(13, 600, c.ink()), t.style(13, 600, Qt::white), t.style(13, 600, Qt::white)};
    t.dialog = DialogThemeData{c.surface(), false, 10, t.style(20, 600, c.heading()), t.style(15, 400, c.ink())};
    t.popupMenu = MenuThemeData{c.surface(), c.borderStrong(), false, 8, t.style(15, 400, c.ink())};
    // Focus changes both colour and width: the border goes from the strong border colour at 1 to
    // brand blue at 2.
    t.input = InputThemeData{8, c.borderStrong(), c.borderStrong(), brandBlue, 1.0, 2.0,
                             t.style(16, 400, c.muted()), true, false, false};
    t.checkbox = CheckboxThemeData{brandBlue, Qt::transparent, Qt::white, c.borderStrong(), 2.0};
    // Ink and surface swap roles here, so the line stands out from the page in light and dark mode
    // alike.
    t.messageLine = MessageLineThemeData{c.ink(), t.style(14, 400, c.surface())};
    t.scrollbar = ScrollbarThemeData{true, 7, 4, c.muted(), accentOrange};
    t.touchFeedback = TouchFeedback::sparkle;
    return t;
}

QPalette AppTheme::palette() const
{
    const OrventoColors &c = orvento.colors();
    QPalette p;
    // The roles are set for all three groups, otherwise a disabled or inactive widget would fall
    // back to other colours. Text is the one role that differs, muted when disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, canvas);
        p.setColor(group, QPalette::WindowText, c.ink());
        p.setColor(group, QPalette::Base, c.surface());
        p.setColor(group, QPalette::AlternateBase, c.panelAlternate());
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? c.muted() : c.ink());
        p.setColor(group, QPalette::PlaceholderText, c.muted());
        p.setColor(group, QPalette::Button, c.surface());
        p.setColor(group, QPalette::ButtonText, c.ink());
        p.setColor(group, QPalette::Highlight, colorScheme.primary);
        p.setColor(group, QPalette::HighlightedText, colorScheme.onPrimary);
        // Tooltips are inverted in the same way as the message line.
        p.setColor(group, QPalette::ToolTipBase, c.ink());
        p.setColor(group, QPalette::ToolTipText, c.surface());
        p.setColor(group, QPalette::Mid, c.borderStrong());
        p.setColor(group, QPalette::Dark, c.border());
    }
    return p;
}

QFont AppTheme::defaultFont() const { return text.bodyMedium.font(); }

} // namespace orvento
