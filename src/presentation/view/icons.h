#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace orvento {

// An icon: a code point of an icon font. "MaterialIcons" glyphs are drawn as
// they are; "QuarnIcons" code points (the icon font the server's function
// items are written for) draw the Material glyph of the same meaning.
struct IconData {
    char32_t codePoint = 0;
    QString fontFamily = QStringLiteral("MaterialIcons");

    bool operator==(const IconData &) const = default;
};

IconData materialIcon(char32_t codePoint);
IconData quarnIcon(char32_t codePoint);

// The Material glyphs the display names by word. The font has no outlined
// variants: an "_outlined" name draws its plain glyph.
namespace Icons {
extern const IconData check;
extern const IconData expand_more;
extern const IconData expand_less;
extern const IconData low_priority;
extern const IconData print_disabled_outlined;
extern const IconData keyboard_control;
extern const IconData wine_bar;
extern const IconData visibility_off_outlined;
extern const IconData cloud_off;
extern const IconData sync;
extern const IconData power_off;
extern const IconData power_settings_new;
extern const IconData drag_indicator;
extern const IconData print;
extern const IconData chevron_left;
extern const IconData chevron_right;
extern const IconData unfold_more;
extern const IconData unfold_less;
extern const IconData refresh;
extern const IconData backspace_outlined;
extern const IconData more_horiz;
extern const IconData more_vert;
extern const IconData close;
extern const IconData error;
extern const IconData error_outline;
extern const IconData filter_alt_outlined;
extern const IconData filter_list;
extern const IconData view_sidebar_outlined;
extern const IconData menu_open;
extern const IconData search;
extern const IconData send;
extern const IconData delete_outline;
extern const IconData keyboard_return;
extern const IconData arrow_upward;
extern const IconData keyboard_capslock;
} // namespace Icons

// Every Material glyph of Icons (name, code point) and every QuarnIcons code
// point with the Material glyph that stands in for it.
const std::vector<std::pair<QString, char32_t>> &materialIconTable();
const std::vector<std::pair<char32_t, char32_t>> &quarnIconTable();

// The glyph of the Material font that draws the icon; none for a code point
// of an unknown font or a QuarnIcons code point without a stand-in (logged
// once per code point at level debug).
std::optional<char32_t> materialGlyph(const IconData &icon);

// The icon's glyph at size × size pixels, centred in the rectangle, in the
// colour. Draws nothing for an unknown icon.
void paintIcon(QPainter &painter, const QRectF &rect, const IconData &icon, double size, QColor color);

} // namespace orvento
