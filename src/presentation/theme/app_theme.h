/*
 * Holds the look of the application as plain values, one struct for each kind of widget, gathered
 * in AppTheme. buildOrventoThemeData fills them from a presentation, and readers take finished
 * colours, sizes and text styles from the result. Equality is memberwise throughout, so a new
 * member takes part in comparisons without further code. Several structs are filled by position,
 * so their member order is part of the contract with the builder.
 */
#pragma once

#include "presentation/theme/orvento_theme.h"
#include "presentation/view/text_style.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSizeF>

namespace orvento {

// Each "on" colour is the one for content drawn over its partner, such as onPrimary over primary.
struct ColorSchemeData {
    bool dark = false;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
    bool operator==(const ColorSchemeData &) const = default;
};

// The text set of the application, in the theme's family and colour.
struct TextThemeData {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
    bool operator==(const TextThemeData &) const = default;
};

// A button's colours for its enabled and disabled state, with the size below which it must not
// shrink.
struct ButtonThemeData {
    QColor background = Qt::transparent;
    QColor foreground;
    QColor disabledBackground = Qt::transparent;
    QColor disabledForeground;
    // None means no outline, as the filled and text buttons have it; the outlined and segmented
    // ones carry a colour.
    std::optional<QColor> border;
    QSizeF minimumSize;
    double radius = 0.0;
    TextStyle label;
    bool operator==(const ButtonThemeData &) const = default;
};

// The check mark and selectedLabel must stay readable on selectedBackground, label on background.
struct ChipThemeData {
    QColor background, selectedBackground, checkMark, border;
    double radius = 0.0;
    TextStyle label, selectedLabel, secondaryLabel;
    bool operator==(const ChipThemeData &) const = default;
};

struct DialogThemeData {
    QColor background;
    // Off in the built theme, so the dialog keeps the plain surface colour.
    bool surfaceTint = false;
    double radius = 0.0;
    TextStyle title, content;
    bool operator==(const DialogThemeData &) const = default;
};

struct MenuThemeData {
    QColor background, border;
    bool surfaceTint = false;
    double radius = 0.0;
    TextStyle text;
    bool operator==(const MenuThemeData &) const = default;
};

struct InputThemeData {
    double radius = 0.0;
    // The builder gives border and enabledBorder the same colour; focusedBorder goes with
    // focusedBorderWidth.
    QColor border, enabledBorder, focusedBorder;
    double borderWidth = 1.0;
    double focusedBorderWidth = 2.0;
    TextStyle label;
    bool floatingLabel = true; // floats automatically, aligned to the start
    bool dense = false;
    bool filled = false;
    bool operator==(const InputThemeData &) const = default;
};

struct CheckboxThemeData {
    // Fill and border are separate, so an unchecked box can be transparent and still show its
    // outline.
    QColor checkedFill, uncheckedFill, checkMark, border;
    double borderWidth = 0.0;
    bool operator==(const CheckboxThemeData &) const = default;
};

// The text style carries its own colour, which has to contrast with this background.
struct MessageLineThemeData {
    QColor background;
    TextStyle text;
    bool operator==(const MessageLineThemeData &) const = default;
};

struct ScrollbarThemeData {
    bool thumbAlwaysVisible = true;
    double thickness = 0.0;
    double radius = 0.0;
    // The thumb changes to thumbDragged while it is being moved.
    QColor thumb, thumbDragged;
    bool operator==(const ScrollbarThemeData &) const = default;
};

enum class TouchFeedback { ripple, sparkle };

// The application theme: every setting our widgets read, and exactly one
// extension, the display's OrventoTheme.
struct AppTheme {
    ColorSchemeData colorScheme;
    // The page colour behind the surfaces; it becomes the window colour in palette.
    QColor canvas;
    QColor divider;
    // Both font fields must be set before style is called, since styles already made do not follow
    // a later change.
    QString fontFamily;
    QStringList fontFallback;
    TextThemeData text;
    ButtonThemeData filledButton, outlinedButton, textButton, segmentedButton;
    ChipThemeData chip;
    DialogThemeData dialog;
    MenuThemeData popupMenu;
    InputThemeData input;
    CheckboxThemeData checkbox;
    MessageLineThemeData messageLine;
    ScrollbarThemeData scrollbar;
    TouchFeedback touchFeedback = TouchFeedback::sparkle;
    // The source of the display colours; palette reads it too, so replacing it alone leaves the
    // copied colours above out of step.
    OrventoTheme orvento;

    bool isDark() const { return colorScheme.dark; }
    // A text style in the theme's family with its fallback.
    TextStyle style(double size, int weight, QColor color) const;
    // For the few stock Qt parts (a text field's caret and selection).
    QPalette palette() const;
    // The font of text.bodyMedium, so it is meaningful once the text set has been built.
    QFont defaultFont() const;

    bool operator==(const AppTheme &) const = default;
};

// The application theme of a presentation; never fails.
AppTheme buildOrventoThemeData(const Presentation &presentation);

} // namespace orvento
