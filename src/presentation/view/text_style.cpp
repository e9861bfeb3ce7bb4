/*
 * Turns logical text settings into a QFont. The with functions each return a changed copy, and
 * font() resolves families, size, weight and spacing when it is called. A single scale factor,
 * from the primary screen's DPI or from a shared override, applies to size and letter spacing. The
 * conversion to points uses the screen's DPI and not the override, so an override really changes
 * the pixel size.
 */
#include "presentation/view/text_style.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {
// Read anew at each textScale() call: a change affects fonts made later, while a QFont already
// built keeps its size.
std::optional<double> scaleOverride;

// Family names longer than this name no installed font; handing them to the
// font matcher only costs time on every paint.
constexpr qsizetype maxFamilyLength = 256;

double screenDpi()
{
    // Null without an application or with one that has no GUI; 96 then gives a scale of 1.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchY();
            if (std::isfinite(dpi) && dpi > 0.0) {
                return dpi;
            }
        }
    }
    return 96.0;
}
} // namespace

double textScale() { return scaleOverride ? *scaleOverride : screenDpi() / 96.0; }

void setTextScaleOverride(std::optional<double> factor)
{
    if (factor && !(std::isfinite(*factor) && *factor > 0.0)) {
        factor.reset();
    }
    scaleOverride = factor;
}

// The initializer saves the old override before the body replaces it. Nested scopes must end in
// reverse order to restore the right value.
ScopedTextScale::ScopedTextScale(double factor) : previous_(scaleOverride) { setTextScaleOverride(factor); }
ScopedTextScale::~ScopedTextScale() { scaleOverride = previous_; }

QString resolveFontFamily(const QString &name)
{
    if (name == u"NotoSans" || name == u"Segoe UI") {
        return QStringLiteral("Noto Sans");
    }
    if (name == u"NotoSansMono") {
        return QStringLiteral("Noto Sans Mono");
    }
    if (name == u"QuarnIcons" || name == u"MaterialIcons") {
        return QStringLiteral("Material Icons");
    }
    return name;
}

// 550 is the midpoint between 400 (Normal) and 700 (Bold).
QFont::Weight nearestFaceWeight(int weight) { return weight <= 550 ? QFont::Normal : QFont::Bold; }

TextStyle TextStyle::withFamilies(QStringList families) const
{
    TextStyle s = *this;
    s.families_ = std::move(families);
    return s;
}
TextStyle TextStyle::withSize(double size) const
{
    TextStyle s = *this;
    s.size_ = size;
    return s;
}
TextStyle TextStyle::withWeight(int weight) const
{
    TextStyle s = *this;
    s.weight_ = weight;
    return s;
}
TextStyle TextStyle::withItalic(bool italic) const
{
    TextStyle s = *this;
    s.italic_ = italic;
    return s;
}
TextStyle TextStyle::withLetterSpacing(double spacing) const
{
    TextStyle s = *this;
    s.letterSpacing_ = std::isfinite(spacing) ? spacing : 0.0;
    return s;
}
TextStyle TextStyle::withHeight(std::optional<double> factor) const
{
    TextStyle s = *this;
    if (factor && !(std::isfinite(*factor) && *factor > 0.0)) {
        factor.reset();
    }
    s.height_ = factor;
    return s;
}
TextStyle TextStyle::withColor(QColor color) const
{
    TextStyle s = *this;
    s.color_ = color;
    return s;
}
TextStyle TextStyle::withStrikeThrough(std::optional<StrikeThrough> strike) const
{
    TextStyle s = *this;
    s.strikeThrough_ = std::move(strike);
    return s;
}

// Clamped after scaling: size 300 at scale 2 gives 400, and a negative size gives 1.
double TextStyle::pixelSize() const
{
    double px = size_ * textScale();
    if (!std::isfinite(px)) {
        px = 14.0 * textScale();
    }
    return std::clamp(px, 1.0, 400.0);
}

// At 120 DPI, size 14 is scaled by 1.25 to 17.5 pixels, which is 17.5 * 72 / 120 = 10.5 points.
QFont TextStyle::font() const
{
    QFont font;
    QStringList resolved;
    for (const QString &family : families_) {
        if (family.size() > maxFamilyLength) {
            continue;
        }
        const QString name = resolveFontFamily(family);
        // Order is kept, as earlier families are preferred. Different names can resolve to one
        // family, such as "NotoSans" and "Segoe UI", which is then listed once.
        if (!name.isEmpty() && !resolved.contains(name)) {
            resolved << name;
        }
    }
    if (resolved.isEmpty()) {
        resolved << QStringLiteral("Noto Sans");
    }
    font.setFamilies(resolved);
    // Point sizes keep fractions; every paint device here measures at the
    // screen's logical DPI, so this gives pixelSize() device-independent pixels.
    font.setPointSizeF(pixelSize() * 72.0 / screenDpi());
    font.setWeight(nearestFaceWeight(weight_));
    font.setItalic(italic_);
    if (letterSpacing_ != 0.0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing_ * textScale());
    }
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace orvento
