#pragma once

#include "data/models/presentation.h"

#include <QColor>
#include <QString>

#include <optional>

namespace orvento {

// The colour a server colour text names: trimmed, one leading "#" dropped,
// three hexadecimal digits doubled, six made opaque, eight read as alpha, red,
// green, blue. Anything else (other lengths, non-ASCII or non-hexadecimal
// characters, signs, "0x") is no colour.
std::optional<QColor> parseHexColor(const std::optional<QString> &text);

namespace detail {
// parseHexColor of the text, or the fallback.
QColor c(const std::optional<QString> &text, QColor fallback);
} // namespace detail

// The display's colour set, light or dark, with the server's signal colours.
class OrventoColors {
public:
    // The light set with every fallback.
    OrventoColors();
    static OrventoColors fromPresentation(const Presentation &presentation);

    bool isDark() const { return isDark_; }

#define ORVENTO_COLOR_FIELDS(X) \
    X(canvas) X(surface) X(panel) X(panelAlternate) X(functionBar) X(ink) X(muted) X(border) \
    X(borderStrong) X(zoneA) X(zoneB) X(heading) X(accent) X(brand) X(success) X(danger) X(warning) \
    X(headerBackground) X(headerForeground) X(newBonHighlightBackground) X(specialSenderBackground) \
    X(restoreFlashBackground) X(selectedBackground) X(selectedForeground) X(courseCallBackground) \
    X(courseCallForeground) X(timeoutBackground) X(timeoutForeground) X(lineBackground) \
    X(lineForeground) X(coursesTwoAndThreeBackground) X(vipBackground) X(vipForeground)

#define ORVENTO_COLOR_GETTER(name) \
    QColor name() const { return name##_; }
    ORVENTO_COLOR_FIELDS(ORVENTO_COLOR_GETTER)
#undef ORVENTO_COLOR_GETTER

    bool operator==(const OrventoColors &other) const = default;

private:
    struct Unset {};
    explicit OrventoColors(Unset) {}

    bool isDark_ = false;
#define ORVENTO_COLOR_MEMBER(name) QColor name##_;
    ORVENTO_COLOR_FIELDS(ORVENTO_COLOR_MEMBER)
#undef ORVENTO_COLOR_MEMBER
};

// The display's own part of the application theme: the colour set and the
// presentation it was made from, with the layout sizes held in safe ranges.
class OrventoTheme {
public:
    // The theme of the default presentation: light, every fallback.
    OrventoTheme();
    static OrventoTheme fromPresentation(const Presentation &presentation);

    const OrventoColors &colors() const { return colors_; }
    const Presentation &presentation() const { return presentation_; }

    // Sizes in logical pixels.
    double bonWidth() const;
    double bonMarginVertical() const;
    double bonMarginHorizontal() const;
    double lineHeight() const;
    double actionHeight() const { return lineHeight() - 4.0; }
    double leftColumnWidth() const;
    double lineFontSize() const;
    double courseHeaderFontSize() const;
    double priceFontSize() const;
    double cumulativeRowHeight() const;

    // The presentation's "FontFamily" trimmed, "NotoSans" when missing or blank.
    QString fontFamily() const { return resolveFontFamily(presentation_.fontFamily()); }
    static QString resolveFontFamily(const std::optional<QString> &family);

    OrventoTheme copyWith() const { return *this; }

    bool operator==(const OrventoTheme &other) const = default;

private:
    OrventoTheme(OrventoColors colors, Presentation presentation);

    OrventoColors colors_;
    Presentation presentation_;
};

} // namespace orvento
