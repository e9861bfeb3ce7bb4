#pragma once

#include "presentation/theme/orvento_theme.h"
#include "presentation/view/bon_card_model.h"
#include "presentation/view/line_tile_model.h"
#include "presentation/view/text_style.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// The scrollbar gutter of a card's line list: the lines are laid out at the
// full width; when they are taller than the line area's height, they are
// laid out again 12 narrower, and that strip on the right is kept free for
// the scrollbar.
struct GutterLayout {
    static constexpr double strip = 12.0;
    double childWidth = 0.0;
    double childHeight = 0.0;
    double gutter = 0.0; // 0 or strip
    double width() const { return childWidth + gutter; }
};
GutterLayout layoutGutter(double width, double viewportHeight, const std::function<double(double width)> &heightAt);

// Pieces of text placed in rows: each row as wide as its pieces with the
// gap between them, a piece that does not fit starting a new row.
struct FlowPiece {
    QString text;
    TextStyle style;
    QSizeF size; // natural size (a chip's padding included)
};
struct FlowLayout {
    std::vector<QRectF> rects; // per piece, relative to the flow's top left
    double height = 0.0;
};
// centred: each row centred in the width, each piece centred in its row's height.
FlowLayout layoutFlow(const std::vector<QSizeF> &sizes, double width, double gap, double runGap, bool centred);

// The geometry of a card's header block and details band at a width, and
// where the body begins. The widget paints and places its buttons by it, and
// measuring adds it up the same way.
struct BonCardChromeLayout {
    static constexpr double padding = 10.0;
    static constexpr double topPadding = 8.0;
    static constexpr double bottomPadding = 8.0;
    static constexpr double ringSize = 44.0;
    static constexpr double chipHeight = 40.0;
    static constexpr double menuSize = 32.0;
    static constexpr double rowGap = 4.0;
    static constexpr double bandGap = 6.0;
    static constexpr double detailsHPad = 10.0;
    static constexpr double detailsVPad = 6.0;

    QRectF header; // the coloured block, band included
    QRectF completeWithoutPrint;
    QRectF titleChip;
    double titleScale = 1.0;
    QRectF marks;
    double marksScale = 1.0;
    QRectF bonMenu;
    QRectF complete;
    QRectF createdLabel;
    QRectF rule; // empty when there is nothing to divide
    QRectF age;
    QRectF number;
    QRectF operatorText;
    QRectF drink;
    QRectF callBadge;
    QRectF band;
    std::vector<FlowPiece> bandPieces;
    std::vector<QRectF> bandRects;
    QRectF details; // empty when none shown
    std::vector<QRectF> detailRects;
    double bodyTop = 0.0;
};

BonCardChromeLayout layoutBonCardChrome(const BonCardModel &model, double width, const OrventoTheme &theme);

// The styles of the header's texts.
namespace bonCardStyles {
TextStyle title(const OrventoTheme &theme);
TextStyle createdLabel(const OrventoTheme &theme);
TextStyle age(const OrventoTheme &theme);
TextStyle number(const OrventoTheme &theme);
TextStyle vip();
TextStyle empty(const OrventoTheme &theme);
// The marks' natural width: 22 per icon and the VIP chip, 4 between.
QSizeF marksSize(const BonCardHeader &header);
QSizeF vipSize();
QSizeF callBadgeSize(const std::optional<QString> &timeText);
} // namespace bonCardStyles

// The height a line tile takes at a width, as the tile lays itself out (no
// side-dish picture: the tile then shows its description).
int lineTileHeight(const LineTileModel &model, int width, const OrventoTheme &theme);
// A variant box's head row height at its inner width.
int variantHeadHeight(const VariantBoxHead &head, int width);
// The height of one entry of the line list at a width.
int bonCardEntryHeight(const BonCardEntry &entry, int width, const OrventoTheme &theme);
// The line list's height at a width: its entries, or the empty text.
int bonCardLinesHeight(const BonCardModel &model, int width, const OrventoTheme &theme);

// The card's height at a width without building its widget: the header, the
// details band and the body, at most the card's maxHeight. Equal to the
// height BonCard lays itself out at.
double measureBonCard(const BonCardModel &model, double width, const OrventoTheme &theme);

// What decides a card's height: its content (by identity), the width, the
// theme and the few texts of the clock's part that take room (the band's
// times, the course timers). A tick that only moves the age or the blink
// leaves it equal.
struct BonCardHeightKey {
    static BonCardHeightKey of(const BonCardModel &model, double width, const OrventoTheme &theme);

    std::shared_ptr<const BonCardContent> content;
    double width = 0.0;
    OrventoTheme theme;
    QStringList clockTexts;

    bool operator==(const BonCardHeightKey &other) const
    {
        return content == other.content && width == other.width && clockTexts == other.clockTexts &&
               theme == other.theme;
    }
};

// A card's last measured height with the key it was measured for: measures
// again only when the key changed.
class BonCardHeightCache {
public:
    double measure(const BonCardModel &model, double width, const OrventoTheme &theme);
    // How often it measured.
    int measurements() const { return measurements_; }

private:
    std::optional<BonCardHeightKey> key_;
    double height_ = 0.0;
    int measurements_ = 0;
};

} // namespace orvento
