/*
 * Turns a server presentation into colours and sizes the display can use directly. OrventoColors
 * picks light or dark values by the presentation's mode and reads some colours from its hex texts,
 * each with a fixed fallback. OrventoTheme keeps those colours with the presentation and works out
 * sizes on each call. Bad input does not raise an error here: unreadable colours, numbers out of
 * range and blank font names are replaced by defaults or limits.
 */
#include "presentation/theme/orvento_theme.h"

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// Accepts ASCII digits and letters in both cases; -1 marks any other character, so callers must
// test the result before shifting it in.
int hexDigit(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// A real of the presentation; one that is not finite counts as the key's default.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Limits are applied as integers and the result widened for the layout code; low must not exceed
// high.
double clampInt(int value, int low, int high) { return double(std::clamp(value, low, high)); }

struct ColorPair {
    QRgb light;
    QRgb dark;
    // The parameter hides the member of the same name, hence this->dark. fromRgba keeps the alpha
    // byte that a plain QRgb constructor would drop.
    QColor pick(bool dark) const { return QColor::fromRgba(dark ? this->dark : light); }
};

} // namespace

// Reads three, six or eight hex digits, with or without a leading #. "#1AF" is doubled to
// "11AAFF", then gets an opaque alpha and becomes "FF11AAFF". With eight digits the first two are
// the alpha.
std::optional<QColor> parseHexColor(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    QString value = text->trimmed();
    // One # is removed; a second would stay in the text and fail as a digit.
    if (value.startsWith(u'#')) {
        value.remove(0, 1);
    }
    // Must come before the test for six, which then adds the alpha to the doubled form as well.
    if (value.size() == 3) {
        QString doubled;
        for (QChar ch : value) {
            doubled += ch;
            doubled += ch;
        }
        value = doubled;
    }
    if (value.size() == 6) {
        value.prepend(QStringLiteral("FF"));
    }
    // Lengths such as 4, 5 or 7 end here, which also guarantees that the loop below fills exactly
    // 32 bits.
    if (value.size() != 8) {
        return std::nullopt;
    }
    quint32 argb = 0;
    for (QChar ch : value) {
        const int digit = hexDigit(ch);
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit pushes the earlier ones up four bits, so "FF06417E" ends as 0xFF06417E.
        argb = (argb << 4) | quint32(digit);
    }
    return QColor::fromRgba(argb);
}

namespace detail {
// A missing text and an unreadable one are treated alike: both give the fallback.
QColor c(const std::optional<QString> &text, QColor fallback)
{
    const auto parsed = parseHexColor(text);
    return parsed ? *parsed : fallback;
}
} // namespace detail

OrventoColors::OrventoColors() : OrventoColors(fromPresentation(Presentation::defaults())) {}

OrventoColors OrventoColors::fromPresentation(const Presentation &p)
{
    const bool dark = p.isDarkMode();
    // The Unset constructor is needed here, since the default constructor calls this function and
    // would recurse without end. It also means every colour has to be assigned below.
    OrventoColors k{Unset{}};
    k.isDark_ = dark;
    const auto both = [dark](QRgb light, QRgb darkValue) { return ColorPair{light, darkValue}.pick(dark); };
    const auto fixed = [](QRgb value) { return QColor::fromRgba(value); };
    // Colours the server may set; the fallback is the same in light and dark mode.
    const auto server = [](const std::optional<QString> &text, QRgb fallback) {
        return detail::c(text, QColor::fromRgba(fallback));
    };
    k.canvas_ = both(0xFFE1E6EC, 0xFF2A3039);
    k.surface_ = both(0xFFFFFFFF, 0xFF3A424D);
    k.panel_ = both(0xFFF4F6F9, 0xFF434C58);
    k.panelAlternate_ = both(0xFFEAEEF3, 0xFF4A5461);
    // Copies the surface colour, so it has to follow that assignment.
    k.functionBar_ = k.surface_;
    k.ink_ = both(0xFF343436, 0xFFECEFF2);
    k.muted_ = both(0xFF6B7280, 0xFFAAB3BD);
    k.border_ = both(0xFFDDE2E8, 0xFF4E5865);
    k.borderStrong_ = both(0xFFC9D0D8, 0xFF5D6876);
    k.zoneA_ = both(0xFFEAEEF3, 0xFF323944);
    k.zoneB_ = both(0xFFDCE4EE, 0xFF2E3846);
    k.heading_ = both(0xFF06417E, 0xFF9CC5EA);
    k.accent_ = fixed(0xFFEC6825);
    k.brand_ = fixed(0xFF06417E);
    k.success_ = fixed(0xFF19A053);
    k.danger_ = fixed(0xFFFF1919);
    k.warning_ = fixed(0xFFEFEF37);
    k.headerBackground_ = server(p.headerBackground(), 0xFF303A45);
    k.headerForeground_ = server(p.headerForeground(), 0xFFFFFFFF);
    k.newBonHighlightBackground_ = server(p.newBonHighlightBackground(), 0xFFEC6825);
    k.specialSenderBackground_ = fixed(0xFF19A053);
    k.restoreFlashBackground_ = fixed(0xFFFF1919);
    k.selectedBackground_ = server(p.selectedBackground(), 0xFFF28C28);
    k.selectedForeground_ = server(p.selectedForeground(), 0xFFFFFFFF);
    k.courseCallBackground_ = server(p.courseCallBackground(), 0xFFEC6825);
    k.courseCallForeground_ = server(p.courseCallForeground(), 0xFFFFFFFF);
    k.timeoutBackground_ = server(p.timeoutBackground(), 0xFFC83434);
    k.timeoutForeground_ = server(p.timeoutForeground(), 0xFFFFFFFF);
    k.lineBackground_ = both(0xFFFFFFFF, 0xFF3F4855);
    k.lineForeground_ = both(0xFF1D2732, 0xFFECEFF2);
    k.coursesTwoAndThreeBackground_ = fixed(0xFFFFB6C1);
    k.vipBackground_ = fixed(0xFFF7C94A);
    k.vipForeground_ = fixed(0xFF4A3800);
    return k;
}

OrventoTheme::OrventoTheme() : OrventoTheme(fromPresentation(Presentation::defaults())) {}

OrventoTheme::OrventoTheme(OrventoColors colors, Presentation presentation)
    : colors_(std::move(colors)), presentation_(std::move(presentation))
{
}

OrventoTheme OrventoTheme::fromPresentation(const Presentation &presentation)
{
    return OrventoTheme(OrventoColors::fromPresentation(presentation), presentation);
}

// Sizes outside the range move to its nearest end: a width of 150 becomes 200, one of 500 becomes
// 400.
double OrventoTheme::bonWidth() const { return clampInt(presentation_.bonWidth(), 200, 400); }
double OrventoTheme::bonMarginVertical() const { return clampInt(presentation_.bonMarginVertical(), 5, 99); }
double OrventoTheme::bonMarginHorizontal() const { return clampInt(presentation_.bonMarginHorizontal(), 5, 99); }
double OrventoTheme::lineHeight() const { return clampInt(presentation_.lineHeight(), 25, 50); }
double OrventoTheme::leftColumnWidth() const { return clampInt(presentation_.leftColumnWidth(), 100, 999); }

// Zero, negative and non-finite sizes all give 14.
double OrventoTheme::lineFontSize() const
{
    const double value = finiteOr(presentation_.fontSize(), 14.0);
    return value > 0.0 ? value : 14.0;
}

double OrventoTheme::courseHeaderFontSize() const
{
    const double value = finiteOr(presentation_.fontSize(), 14.0);
    // One more than the line size, and 15 keeps that step when the line falls back to 14.
    return value > 0.0 ? value + 1.0 : 15.0;
}

// A non-finite size counts as 12, but zero or a negative one is derived from the line size: 14
// gives 12, and 10 gives 8, raised to the minimum of 9.
double OrventoTheme::priceFontSize() const
{
    const double value = finiteOr(presentation_.priceFontSize(), 12.0);
    if (value > 0.0) {
        return value;
    }
    return std::clamp(lineFontSize() - 2.0, 9.0, 200.0);
}

double OrventoTheme::cumulativeRowHeight() const
{
    double size = finiteOr(presentation_.cumulativeListFontSize(), 16.0);
    // The value is finite by now, so this catches zero and negative sizes.
    if (!(size > 0.0)) {
        size = 16.0;
    }
    // Held below the upper bound first, so the sum stays a small finite number.
    const double rows = std::ceil(std::min(1.5 * size, 1000.0)) + 4.0;
    // Size 16 gives 24 + 4 = 28, raised to 30; size 20 gives 30 + 4 = 34; a huge size stops at
    // 1004 and is cut to 400.
    return std::clamp(rows, 30.0, 400.0);
}

// The name is trimmed, and a missing or blank one gives NotoSans, so the result is never empty.
QString OrventoTheme::resolveFontFamily(const std::optional<QString> &family)
{
    if (!family) {
        return QStringLiteral("NotoSans");
    }
    const QString trimmed = family->trimmed();
    return trimmed.isEmpty() ? QStringLiteral("NotoSans") : trimmed;
}

} // namespace orvento
