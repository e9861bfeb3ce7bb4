#pragma once

#include "core/time/date_time.h"
#include "data/models/bon.h"
#include "presentation/theme/orvento_theme.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_style.h"

#include <QColor>
#include <QString>

#include <optional>

namespace orvento {

// Which of a line tile's actions the card gives. The row tap and long press
// are always given.
struct LineTileActions {
    bool badgeTap = false;
    bool badgeLongPress = false;
    bool badgeSwipe = false;
    bool complete = false;
    bool preparation = false;
    bool toggleCollapse = false;
    bool toggleCombo = false;

    bool operator==(const LineTileActions &) const = default;
};

// Everything a line tile is drawn from, as plain values.
struct LineTileInputs {
    BonLine line;
    DateTime now;
    bool timedOut = false;
    bool courseCallFill = false;
    bool sideDishesSeparate = false;
    bool collapsed = false;
    bool comboCollapsed = false;
    LineTileActions actions;
    std::optional<QString> description;
    bool suppressPrice = false;
    bool indentAsSideDish = false;

    bool operator==(const LineTileInputs &) const = default;
};

// The quantity chip at the start of a row.
struct QuantityBadgeModel {
    QString text;
    double fontSize = 14.0;
    std::optional<double> letterSpacing;
    bool selected = false;
    QColor color;
    QString semanticLabel;
    bool reactsToTap = false;
    bool reactsToLongPress = false;
    bool reactsToSwipe = false;

    bool operator==(const QuantityBadgeModel &) const = default;
};

// The round complete/hide button.
struct CompleteButtonModel {
    double size = 34.0;
    std::optional<double> iconSize; // none: the ring button's own
    double slotWidth = 34.0;
    IconData icon;
    QColor color;
    QString label;

    bool operator==(const CompleteButtonModel &) const = default;
};

// A small chip button of a row: a text or an icon on a chip surface.
struct ActionButtonModel {
    double width = 30.0;
    double minHeight = 0.0;
    QColor color;
    QString label;
    std::optional<BoxDecoration> decoration;
    std::optional<IconData> icon;
    std::optional<QString> text;

    bool operator==(const ActionButtonModel &) const = default;
};

// The call mark of a called course header, with its timer text or none.
struct CallBadgeModel {
    std::optional<QString> timeText;
    bool operator==(const CallBadgeModel &) const = default;
};

// What a line tile shows and how it reacts, worked out from its inputs and
// the theme. Holds values only; two models are equal when the tile would
// look and react the same.
struct LineTileModel {
    static constexpr double plainQuantityWidth = 42.0;
    static constexpr double comboSlotWidth = 31.0;
    static constexpr double sideDishIndent = 16.0;
    static constexpr double infoButtonSize = 18.0;

    static LineTileModel of(const LineTileInputs &inputs, const OrventoTheme &theme);

    QString lineId;

    // Derived flags.
    bool selected = false;
    bool open = false;
    bool header = false;
    bool infoLine = false;
    bool fill = false;
    bool pink = false;
    bool sideDish = false;
    bool selectable = false;
    bool interactive = false;

    QColor background;
    QColor foreground;
    QColor bottomBorder;
    double rowHeight = 30.0;
    double indent = 0.0;

    TextStyle textStyle;
    QString description;
    // A header's description: two lines at most, scaled down to fit.
    bool descriptionFitted = false;

    std::optional<QuantityBadgeModel> badge;
    std::optional<QString> plainQuantity;
    std::optional<QString> price;
    TextStyle priceStyle;
    std::optional<QString> completionBadge;
    std::optional<CallBadgeModel> callBadge;
    std::optional<CompleteButtonModel> completeButton;
    std::optional<ActionButtonModel> preparationMarker;
    std::optional<ActionButtonModel> comboButton;
    bool comboSlot = false;
    std::optional<ActionButtonModel> collapseButton;

    // The article-info button and its popup's texts.
    bool infoButton = false;
    QString infoTitle;
    QString infoText;

    // The side-dish picture in place of the description row.
    bool sideDishPicture = false;

    // What a tap and a long press on the row call; none: nothing.
    enum class RowTap { none, badgeTap, rowTap };
    RowTap rowTap = RowTap::none;
    bool rowLongPress = false;

    bool operator==(const LineTileModel &) const = default;
};

} // namespace orvento
