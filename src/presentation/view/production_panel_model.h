#pragma once

#include "data/models/bon.h"
#include "presentation/theme/orvento_theme.h"
#include "presentation/view/text_style.h"

#include <QColor>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace orvento {

// The production panel's two choices. They live as long as the card stays in
// production mode, also while the card has no widget; the bon area keeps
// them per bon (BonCardStates).
struct ProductionPanelState {
    bool perCourse = false;
    // Keys of the items whose nested rows are open. Keys of items that are
    // gone stay without effect.
    QSet<QString> expanded;

    bool operator==(const ProductionPanelState &) const = default;
};

// One row of the panel below its header and check box.
struct ProductionRow {
    enum class Kind { empty, groupTitle, heading, item };
    Kind kind = Kind::item;
    QString text;              // the empty text, a title, a heading's label with its sum, an item's description
    QColor underline;          // heading; invalid: the theme's heading colour
    // item
    QString key;
    std::optional<QString> title; // a side-dish group's title above the row
    QString quantity;             // "2 ×"
    QString variant;
    bool nested = false;
    bool expandable = false;
    bool expanded = false;

    bool operator==(const ProductionRow &) const = default;
};

// What the panel draws: productionGroups of the bon at the state's per-course
// choice, flattened into rows. Values only.
struct ProductionPanelModel {
    static const QString caption;       // "Produktion – offen"
    static const QString closeTooltip;  // "Produktion schließen"
    static const QString perCourseLabel; // "Anzeige pro Gang"
    static const QString emptyText;     // "Keine offenen Artikel."

    static ProductionPanelModel of(const Bon &bon, const ProductionPanelState &state);

    bool perCourse = false;
    std::vector<ProductionRow> rows;

    bool operator==(const ProductionPanelModel &) const = default;
};

// The panel's geometry at a width: the header, the check box row and one
// rectangle per row; the height it needs. Painting, hit tests and measuring
// all use it.
struct ProductionPanelLayout {
    static constexpr double headerHeight = 40.0;
    static constexpr double checkRowHeight = 34.0;
    static constexpr double quantityColumn = 48.0;
    static constexpr double arrowWidth = 24.0;
    static constexpr double rowPadding = 6.0;
    static constexpr double titleGap = 2.0;
    // A row's indent; the caption, the check box, the headings and the
    // titles start at the plain one, so the panel has one left edge.
    static constexpr double plainIndent = 4.0;
    static constexpr double nestedIndent = 12.0;

    QRectF header;
    QRectF closeButton;
    QRectF checkRow;
    struct Row {
        QRectF rect;      // the whole row, title included
        QRectF title;     // an item's group title
        QRectF line;      // an item's line under its title
        QRectF quantity;
        QRectF description;
        QRectF variant;
        QRectF arrow;
    };
    std::vector<Row> rows;
    double height = 0.0;
};

ProductionPanelLayout layoutProductionPanel(const ProductionPanelModel &model, double width,
                                            const OrventoTheme &theme);

// The styles the panel draws with.
namespace productionStyles {
TextStyle groupTitle(const OrventoTheme &theme);
TextStyle heading(const OrventoTheme &theme);
TextStyle itemTitle(const OrventoTheme &theme);
TextStyle quantity(const OrventoTheme &theme);
TextStyle description(const OrventoTheme &theme);
TextStyle variant(const OrventoTheme &theme);
TextStyle empty(const OrventoTheme &theme);
} // namespace productionStyles

} // namespace orvento
