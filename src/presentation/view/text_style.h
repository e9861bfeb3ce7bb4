#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

namespace orvento {

// The factor by which the display's logical text sizes grow with the
// desktop's font scaling: the primary screen's logical DPI / 96 (1.0 on the
// offscreen platform), unless a test has set one.
double textScale();
// Sets the factor (none: back to the screen's). For tests.
void setTextScaleOverride(std::optional<double> factor);

// Sets a text scale for the lifetime of the object.
class ScopedTextScale {
public:
    explicit ScopedTextScale(double factor);
    ~ScopedTextScale();
    ScopedTextScale(const ScopedTextScale &) = delete;
    ScopedTextScale &operator=(const ScopedTextScale &) = delete;

private:
    std::optional<double> previous_;
};

// The installed family behind a family name as the display writes it:
// "NotoSans" is "Noto Sans", "NotoSansMono" "Noto Sans Mono", "QuarnIcons"
// and "MaterialIcons" "Material Icons", and "Segoe UI" (not on this system)
// "Noto Sans"; any other name stands for itself.
QString resolveFontFamily(const QString &name);

// The weight of the installed face nearest to a CSS weight (100 to 900). The
// text faces come in regular and bold only, so 500 draws regular and 600 and
// 800 draw bold.
QFont::Weight nearestFaceWeight(int weight);

// A line through the text in its own colour and thickness.
struct StrikeThrough {
    QColor color;
    double thickness = 1.0;
    bool operator==(const StrikeThrough &) const = default;
};

// How a piece of text looks. Sizes are logical pixels before the text scale.
class TextStyle {
public:
    TextStyle() = default;

    const QStringList &families() const { return families_; }
    double size() const { return size_; }
    int weight() const { return weight_; }
    bool italic() const { return italic_; }
    double letterSpacing() const { return letterSpacing_; }
    // The line height as a multiple of the size; none: the font's own.
    std::optional<double> height() const { return height_; }
    QColor color() const { return color_; }
    const std::optional<StrikeThrough> &strikeThrough() const { return strikeThrough_; }

    TextStyle withFamilies(QStringList families) const;
    TextStyle withSize(double size) const;
    TextStyle withWeight(int weight) const;
    TextStyle withItalic(bool italic) const;
    TextStyle withLetterSpacing(double spacing) const;
    TextStyle withHeight(std::optional<double> factor) const;
    TextStyle withColor(QColor color) const;
    TextStyle withStrikeThrough(std::optional<StrikeThrough> strike) const;

    // The size in device-independent pixels after the text scale, held
    // within 1 to 400 (a size that is not finite counts as 14).
    double pixelSize() const;
    // The font at pixelSize(), with the resolved families, the nearest face
    // weight, the letter spacing and no hinting.
    QFont font() const;

    bool operator==(const TextStyle &) const = default;

private:
    QStringList families_ = {QStringLiteral("NotoSans")};
    double size_ = 14.0;
    int weight_ = 400;
    bool italic_ = false;
    double letterSpacing_ = 0.0;
    std::optional<double> height_;
    QColor color_ = QColor(0xFF343436);
    std::optional<StrikeThrough> strikeThrough_;
};

} // namespace orvento
