/*
 * Turns icon values into glyphs on the screen. The named constants pair a code point with a font
 * family key; paintIcon hands such a value to materialGlyph, which settles on one code point of
 * the Material font or on none. A QuarnIcons code point is translated through quarnIconTable
 * first, since a single font draws both families. materialIconTable lists the constants by name
 * and takes no part in painting. Both tables and the record of logged icons are built on first use
 * and kept until the program ends.
 */
#include "presentation/view/icons.h"

#include "core/diagnostics/client_log.h"
#include "presentation/view/text_style.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvento {

// The family string is the key that materialGlyph compares exactly, so a change here must be made
// there too. paintIcon loads the font under a different spelling, "Material Icons".
IconData materialIcon(char32_t codePoint) { return IconData{codePoint, QStringLiteral("MaterialIcons")}; }
IconData quarnIcon(char32_t codePoint) { return IconData{codePoint, QStringLiteral("QuarnIcons")}; }

namespace Icons {
// These objects are filled through function calls, and C++ sets no order for such initialisation
// between source files. A static initialiser in another source file must not rely on them being
// filled already.
const IconData check = materialIcon(0xe5ca);
const IconData expand_more = materialIcon(0xe5cf);
const IconData expand_less = materialIcon(0xe5ce);
const IconData low_priority = materialIcon(0xe16d);
const IconData print_disabled_outlined = materialIcon(0xe9cf);
// Has the same code point as more_horiz, so both names draw the same glyph.
const IconData keyboard_control = materialIcon(0xe5d3);
const IconData wine_bar = materialIcon(0xf1e8);
const IconData visibility_off_outlined = materialIcon(0xe8f5);
const IconData cloud_off = materialIcon(0xe2c1);
const IconData sync = materialIcon(0xe627);
const IconData power_off = materialIcon(0xe646);
const IconData power_settings_new = materialIcon(0xe8ac);
const IconData drag_indicator = materialIcon(0xe945);
const IconData print = materialIcon(0xe8ad);
const IconData chevron_left = materialIcon(0xe5cb);
const IconData chevron_right = materialIcon(0xe5cc);
const IconData unfold_more = materialIcon(0xe5d7);
const IconData unfold_less = materialIcon(0xe5d6);
const IconData refresh = materialIcon(0xe5d5);
const IconData backspace_outlined = materialIcon(0xe14a);
const IconData more_horiz = materialIcon(0xe5d3);
const IconData more_vert = materialIcon(0xe5d4);
const IconData close = materialIcon(0xe5cd);
const IconData error = materialIcon(0xe000);
const IconData error_outline = materialIcon(0xe001);
const IconData filter_alt_outlined = materialIcon(0xef4f);
const IconData filter_list = materialIcon(0xe152);
const IconData view_sidebar_outlined = materialIcon(0xf114);
const IconData menu_open = materialIcon(0xe9bd);
const IconData search = materialIcon(0xe8b6);
const IconData send = materialIcon(0xe163);
const IconData delete_outline = materialIcon(0xe92e);
const IconData keyboard_return = materialIcon(0xe31b);
const IconData arrow_upward = materialIcon(0xe5d8);
const IconData keyboard_capslock = materialIcon(0xe318);
} // namespace Icons

// The code points are read from the constants, so changing a glyph takes one edit. A new constant
// has to be added here by hand.
const std::vector<std::pair<QString, char32_t>> &materialIconTable()
{
    static const std::vector<std::pair<QString, char32_t>> table = {
        {QStringLiteral("check"), Icons::check.codePoint},
        {QStringLiteral("expand_more"), Icons::expand_more.codePoint},
        {QStringLiteral("expand_less"), Icons::expand_less.codePoint},
        {QStringLiteral("low_priority"), Icons::low_priority.codePoint},
        {QStringLiteral("print_disabled_outlined"), Icons::print_disabled_outlined.codePoint},
        {QStringLiteral("keyboard_control"), Icons::keyboard_control.codePoint},
        {QStringLiteral("wine_bar"), Icons::wine_bar.codePoint},
        {QStringLiteral("visibility_off_outlined"), Icons::visibility_off_outlined.codePoint},
        {QStringLiteral("cloud_off"), Icons::cloud_off.codePoint},
        {QStringLiteral("sync"), Icons::sync.codePoint},
        {QStringLiteral("power_off"), Icons::power_off.codePoint},
        {QStringLiteral("power_settings_new"), Icons::power_settings_new.codePoint},
        {QStringLiteral("drag_indicator"), Icons::drag_indicator.codePoint},
        {QStringLiteral("print"), Icons::print.codePoint},
        {QStringLiteral("chevron_left"), Icons::chevron_left.codePoint},
        {QStringLiteral("chevron_right"), Icons::chevron_right.codePoint},
        {QStringLiteral("unfold_more"), Icons::unfold_more.codePoint},
        {QStringLiteral("unfold_less"), Icons::unfold_less.codePoint},
        {QStringLiteral("refresh"), Icons::refresh.codePoint},
        {QStringLiteral("backspace_outlined"), Icons::backspace_outlined.codePoint},
        {QStringLiteral("more_horiz"), Icons::more_horiz.codePoint},
        {QStringLiteral("more_vert"), Icons::more_vert.codePoint},
        {QStringLiteral("close"), Icons::close.codePoint},
        {QStringLiteral("error"), Icons::error.codePoint},
        {QStringLiteral("error_outline"), Icons::error_outline.codePoint},
        {QStringLiteral("filter_alt_outlined"), Icons::filter_alt_outlined.codePoint},
        {QStringLiteral("filter_list"), Icons::filter_list.codePoint},
        {QStringLiteral("view_sidebar_outlined"), Icons::view_sidebar_outlined.codePoint},
        {QStringLiteral("menu_open"), Icons::menu_open.codePoint},
        {QStringLiteral("search"), Icons::search.codePoint},
        {QStringLiteral("send"), Icons::send.codePoint},
        {QStringLiteral("delete_outline"), Icons::delete_outline.codePoint},
        {QStringLiteral("keyboard_return"), Icons::keyboard_return.codePoint},
        {QStringLiteral("arrow_upward"), Icons::arrow_upward.codePoint},
        {QStringLiteral("keyboard_capslock"), Icons::keyboard_capslock.codePoint},
    };
    return table;
}

// Keys are QuarnIcons code points in decimal, values Material code points in hexadecimal: 59407 is
// drawn as 0xe149. The lookup stops at the first match, so a second entry with the same key would
// have no effect.
const std::vector<std::pair<char32_t, char32_t>> &quarnIconTable()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = {
        {59556, 0xe561}, // restaurant_menu
        {59521, 0xe166}, // undo
        {59407, 0xe149}, // archive
        {59406, 0xe1a1}, // inventory_2
        {59468, 0xe0b7}, // chat
        {59534, 0xe26b}, // bar_chart
        {59402, 0xe8ac}, // power_settings_new
        {59522, 0xe252}, // merge_type
        {59518, 0xe5d5}, // refresh
        {59529, 0xe897}, // lock
        {59438, 0xe8ad}, // print
    };
    return table;
}

std::optional<char32_t> materialGlyph(const IconData &icon)
{
    // The code point is passed on as it stands, without a look into materialIconTable, so an icon
    // need not be listed there to be drawn.
    if (icon.fontFamily == u"MaterialIcons") {
        return icon.codePoint;
    }
    if (icon.fontFamily == u"QuarnIcons") {
        // A code point without an entry leaves the loop and reaches the log call below, just as an
        // unknown font family does.
        for (const auto &[quarn, material] : quarnIconTable()) {
            if (quarn == icon.codePoint) {
                return material;
            }
        }
    }
    static std::set<std::pair<QString, char32_t>> logged;
    // insert reports true only for a pair not yet in the set. Without this check an icon that
    // cannot be drawn would write a log entry on every repaint.
    if (logged.insert({icon.fontFamily, icon.codePoint}).second) {
        ClientLog::instance().debug(QStringLiteral("Kein Symbol für %1 %2").arg(icon.fontFamily).arg(quint32(icon.codePoint)));
    }
    return std::nullopt;
}

void paintIcon(QPainter &painter, const QRectF &rect, const IconData &icon, double size, QColor color)
{
    // The lookup runs before the size is checked, so an unknown icon is logged even when its size
    // would draw nothing.
    const auto glyph = materialGlyph(icon);
    if (!glyph || !std::isfinite(size) || size <= 0.0) {
        return;
    }
    size = std::min(size, 400.0);
    double dpi = 96.0;
    if (QGuiApplication::primaryScreen()) {
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    }
    QFont font(QStringLiteral("Material Icons"));
    // Converts pixels to points, as a point is 1/72 inch: 24 pixels at 96 dpi give 18 points.
    // QFont takes pixel sizes as whole numbers only, while the point size keeps fractions such as
    // 14.5 pixels, which become 10.875 points.
    font.setPointSizeF(size * 72.0 / dpi);
    font.setHintingPreference(QFont::PreferNoHinting);
    const char32_t ucs4[] = {*glyph};
    const QString text = QString::fromUcs4(ucs4, 1);
    // The box depends on the centre of the rectangle and not on its extent, so an icon larger than
    // the rectangle reaches beyond it evenly on all sides.
    const QRectF box(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    // Saving and restoring keeps the icon font and pen from leaking into what the caller paints
    // next.
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace orvento
