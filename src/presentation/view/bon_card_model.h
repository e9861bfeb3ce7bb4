#pragma once

#include "core/time/date_time.h"
#include "data/models/bon.h"
#include "domain/projections.h"
#include "presentation/theme/orvento_theme.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/line_tile_model.h"
#include "presentation/view/production_panel_model.h"
#include "presentation/view/text_style.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// What the bon area hands a card besides the bon and the clock. Everything
// here changes only with the board or the view state, not with the tick.
struct BonCardInputs {
    bool showCompleted = false;
    bool sideDishesSeparate = false;
    IdSet collapsedCourseHeaders;
    IdSet collapsedComboHeaders;
    double maxHeight = std::numeric_limits<double>::infinity();
    // The lines an exact article filter keeps; none: no such filter.
    std::optional<IdSet> articleFilterLineIds;
    // This bon's selection flashes: line id → generation.
    QHash<QString, std::int64_t> flashGenerations;
    bool productionMode = false;
    // The production panel's choices (kept per bon by the bon area).
    ProductionPanelState production;

    bool operator==(const BonCardInputs &) const = default;
};

// What moves with the board clock.
struct BonCardMoment {
    DateTime now;
    bool highlighted = false;  // Projections::isHighlighted at now
    bool restoreFlash = false; // a restored bon's flash is lit

    bool operator==(const BonCardMoment &) const = default;
};

// The drink-status box of the number row.
struct DrinkBox {
    QColor fill;
    QString tooltip;
    bool operator==(const DrinkBox &) const = default;
};

// The header's parts that do not move with the clock.
struct BonCardHeader {
    QString title;            // "T 12", "Bon 7"
    bool productionMode = false;
    bool deferred = false;
    bool archiv = false;
    bool vip = false;
    bool completeWithoutPrintButton = false;
    bool bonMenuButton = false;
    bool completeEnabled = true;
    QString createdLabel;     // the time of day the bon was made
    std::optional<DateTime> createdAt;
    QString numberText;       // "#12" or "#12/2"
    std::optional<QString> operatorText;
    std::optional<DrinkBox> drink;
    bool courseCallBadge = false; // a line of course 0 was called on its own

    bool hasMarks() const { return deferred || archiv || vip; }
    bool operator==(const BonCardHeader &) const = default;
};

// The pickup or delivery band as the bon gives it; BonCardModel decides its
// expiry at the current time.
struct BonCardBand {
    bool delivery = false;
    QString label; // "LIEFERUNG" or "ABHOLUNG"
    std::optional<DateTime> time;
    bool immediate = false;
    QColor background;
    QColor foreground;
    QColor expiredBackground;
    QColor expiredForeground;

    bool operator==(const BonCardBand &) const = default;
};

// One item of the details band: a text in its style, on a chip or not.
struct DetailsItem {
    QString text;
    TextStyle style;
    std::optional<BoxDecoration> chip;
    bool operator==(const DetailsItem &) const = default;
};

// A line tile of the card: its inputs (the clock's part is filled in by
// BonCardModel), the model drawn from them at the card's time, and the
// line's flash generation.
struct BonCardTile {
    QString key;
    LineTileInputs inputs;
    LineTileModel model;
    std::int64_t flashGeneration = 0;

    bool operator==(const BonCardTile &) const = default;
};

// The head row of a compact group's variant box.
struct VariantBoxHead {
    QColor background;
    QColor foreground;
    QString quantity;    // "3 ×"
    QString description;
    TextStyle quantityStyle;
    TextStyle descriptionStyle;
    std::optional<QString> price;
    TextStyle priceStyle;
    bool operator==(const VariantBoxHead &) const = default;
};

// One entry of the line list, keyed so that a rebuilt card keeps its widget:
// a tile (keyed by its line id), a course-call frame around tiles and
// variant boxes (keyed "frame-" + its first entry's key), or a compact
// group's variant box (keyed "variants-" + its main line id). Keys are
// unique within a card: a line id that repeats gets "#2", "#3" ... added.
struct BonCardEntry {
    enum class Kind { tile, frame, variants };
    Kind kind = Kind::tile;
    QString key;
    // tile
    BonCardTile tile;
    // frame: its entries; followsFrame: the list's previous entry is a frame
    bool followsFrame = false;
    std::vector<BonCardEntry> children;
    // variants: the head and, per variant, its tiles
    VariantBoxHead head;
    std::vector<std::vector<BonCardTile>> variants;

    bool operator==(const BonCardEntry &) const = default;
};

// Everything of a card that does not move with the clock: texts, marks,
// buttons, colours, the line structure with its compact groups, and the
// production panel. The bon area keeps it per bon while the bon's record and
// the card's inputs stay the same. Holds values only (a copy of the bon).
struct BonCardContent {
    static BonCardContent of(const Bon &bon, const BonCardInputs &inputs, const OrventoTheme &theme);

    Bon bon;
    BonCardInputs inputs;
    BonCardHeader header;
    std::optional<BonCardBand> band;
    // Shown when it has items.
    std::vector<DetailsItem> details;
    // The body: the production panel in production mode, else the line list
    // (empty: "Keine offenen Positionen").
    std::optional<ProductionPanelModel> production;
    std::vector<BonCardEntry> entries;

    bool operator==(const BonCardContent &) const = default;
};

// The band at the card's time.
struct BandShown {
    QColor background;
    QColor foreground;
    bool expired = false;
    QString timeText;                // "SOFORT" or the time of day
    std::optional<QString> remaining; // the time left, 00:00:00 once past
    bool operator==(const BandShown &) const = default;
};

// One card as it is drawn at one moment: the kept content and what the clock
// decides (the header colour, the age, the band's expiry and countdown, the
// timed-out lines and with them the tiles' models).
struct BonCardModel {
    static constexpr double emptyTextGap = 10.0;
    static const QString emptyText;

    // The card at the moment. The content is shared, not copied.
    static BonCardModel of(std::shared_ptr<const BonCardContent> content, const BonCardMoment &moment,
                           const OrventoTheme &theme);
    // Both steps at once.
    static BonCardModel of(const Bon &bon, const BonCardInputs &inputs, const BonCardMoment &moment,
                           const OrventoTheme &theme);

    std::shared_ptr<const BonCardContent> content;
    BonCardMoment moment;
    QColor headerColor;
    QString age;
    std::optional<BandShown> band;
    IdSet timedOut;
    // The content's entries with the tiles' models at this moment.
    std::vector<BonCardEntry> entries;

    const Bon &bon() const { return content->bon; }
    const BonCardHeader &header() const { return content->header; }
    bool productionMode() const { return content->production.has_value(); }
    bool isEmpty() const { return !productionMode() && entries.empty(); }
    double maxHeight() const { return content->inputs.maxHeight; }

    // Same look: the same content (by value) and the same clock's part.
    bool operator==(const BonCardModel &other) const;
};

// The header colour at the moment: the restore flash, else the highlight in
// the even 550 ms steps of now (green for a special sender), else the
// theme's header background.
QColor bonHeaderColor(const Bon &bon, const BonCardMoment &moment, const OrventoColors &colors);

} // namespace orvento
