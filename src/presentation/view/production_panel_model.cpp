/*
 * Turns a bon's open production into a flat list of rows and then gives each row its place.
 * ProductionPanelModel::of fetches the groups and decides which rows exist, while
 * layoutProductionPanel measures their texts and stacks them from top to bottom. The layout's rows
 * match the model's by index, so both must come from the same model. Text is measured with the
 * productionStyles functions, and painting has to use the same ones or the text will not fit its
 * rectangles.
 */
#include "presentation/view/production_panel_model.h"

#include "domain/production_aggregation.h"
#include "domain/projections.h"
#include "presentation/view/text_painting.h"

#include <algorithm>
#include <cmath>

namespace orvento {

const QString ProductionPanelModel::caption = QStringLiteral("Produktion – offen");
const QString ProductionPanelModel::closeTooltip = QStringLiteral("Produktion schließen");
const QString ProductionPanelModel::perCourseLabel = QStringLiteral("Anzeige pro Gang");
const QString ProductionPanelModel::emptyText = QStringLiteral("Keine offenen Artikel.");

namespace {

// Builds a row for a main item, a side item or a child. A nested row is never expandable, so the
// panel has just one level of opening.
ProductionRow itemRow(const ProductionItem &item, const ProductionPanelState &state, bool nested)
{
    ProductionRow row;
    row.kind = ProductionRow::Kind::item;
    row.key = item.key();
    row.title = item.title();
    row.quantity = Projections::formatQuantity(item.quantity()) + QStringLiteral(" ×");
    row.text = item.description();
    row.variant = item.variant();
    row.nested = nested;
    row.expandable = !nested && !item.children().empty();
    // A remembered key counts only while the item can be opened; one whose children are gone shows
    // as closed although its key is still in the state.
    row.expanded = row.expandable && state.expanded.contains(item.key());
    return row;
}

// The label carries the sum of the listed items' own quantities. Children are not added: a main
// item of 2 and one of 3 give 5, whatever is nested under them.
ProductionRow heading(const QString &label, const std::vector<ProductionItem> &items, QColor underline)
{
    double sum = 0.0;
    for (const ProductionItem &item : items) {
        sum += item.quantity();
    }
    ProductionRow row;
    row.kind = ProductionRow::Kind::heading;
    row.text = label + QStringLiteral(": ") + Projections::formatQuantity(sum);
    row.underline = underline;
    return row;
}

// The configured font size sets the quantity, description and variant texts. NaN, infinity, zero
// and negative sizes fall back to 14, so the measured line heights stay usable.
double lineSize(const OrventoTheme &theme)
{
    const double size = theme.presentation().fontSize();
    return std::isfinite(size) && size > 0.0 ? size : 14.0;
}

} // namespace

namespace productionStyles {
TextStyle groupTitle(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(14).withWeight(700).withColor(theme.colors().ink());
}
TextStyle heading(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(13).withWeight(700).withColor(
        theme.colors().heading());
}
TextStyle itemTitle(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(12).withWeight(700).withColor(theme.colors().ink());
}
TextStyle quantity(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(lineSize(theme)).withWeight(700).withColor(
        theme.colors().ink());
}
TextStyle description(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(lineSize(theme)).withColor(theme.colors().ink());
}
TextStyle variant(const OrventoTheme &theme)
{
    // Derived from the description style so that both share font, size and colour and differ in
    // weight alone.
    return description(theme).withWeight(700);
}
TextStyle empty(const OrventoTheme &theme)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(13).withColor(theme.colors().muted());
}
} // namespace productionStyles

// Row order is fixed per group: the optional title, the main items with their opened children,
// then the side items. A part without items gets no heading.
ProductionPanelModel ProductionPanelModel::of(const Bon &bon, const ProductionPanelState &state)
{
    ProductionPanelModel m;
    m.perCourse = state.perCourse;
    const std::vector<ProductionGroup> groups = productionGroups(bon, state.perCourse);
    // The placeholder is a row like the others, so the layout needs no special path for an empty
    // panel.
    if (groups.empty()) {
        ProductionRow row;
        row.kind = ProductionRow::Kind::empty;
        row.text = emptyText;
        m.rows.push_back(row);
        return m;
    }
    for (const ProductionGroup &group : groups) {
        if (state.perCourse) {
            ProductionRow title;
            title.kind = ProductionRow::Kind::groupTitle;
            title.text = group.title();
            m.rows.push_back(title);
        }
        if (!group.mains().empty()) {
            m.rows.push_back(heading(QStringLiteral("Hauptartikel"), group.mains(), QColor()));
            for (const ProductionItem &item : group.mains()) {
                m.rows.push_back(itemRow(item, state, false));
                // Asks the row just added, before children are appended and back() would mean
                // another row.
                if (m.rows.back().expanded) {
                    for (const ProductionItem &child : item.children()) {
                        m.rows.push_back(itemRow(child, state, true));
                    }
                }
            }
        }
        if (!group.sides().empty()) {
            m.rows.push_back(heading(QStringLiteral("Beilagen"), group.sides(), QColor(0xFFEC6825)));
            for (const ProductionItem &item : group.sides()) {
                ProductionRow row = itemRow(item, state, false);
                // Nested rows open only under main items.
                row.expandable = false;
                // itemRow may have set this from a remembered key; without the reset a side item
                // would claim to be open while no children follow it.
                row.expanded = false;
                m.rows.push_back(row);
            }
        }
    }
    return m;
}

// Walks the rows with y as the running top edge. Each case fills in the rectangles its kind uses
// and leaves the others empty.
ProductionPanelLayout layoutProductionPanel(const ProductionPanelModel &model, double width,
                                            const OrventoTheme &theme)
{
    ProductionPanelLayout l;
    width = std::max(width, 0.0);
    l.header = QRectF(0, 0, width, ProductionPanelLayout::headerHeight);
    // 32 square, 4 from the right edge and centred in the header: at width 300 its left is 264 and
    // its top (40 - 32) / 2 = 4.
    l.closeButton = QRectF(width - 4 - 32, (l.header.height() - 32) / 2.0, 32, 32);
    l.checkRow = QRectF(0, l.header.bottom(), width, ProductionPanelLayout::checkRowHeight);
    double y = l.checkRow.bottom();
    const double pad = ProductionPanelLayout::rowPadding;
    const double edge = ProductionPanelLayout::plainIndent;
    // Text width between the plain indent and the right padding, 290 at width 300; a very narrow
    // panel gives 0, not a negative width.
    const double inner = std::max(0.0, width - edge - pad);
    for (const ProductionRow &row : model.rows) {
        ProductionPanelLayout::Row r;
        switch (row.kind) {
        case ProductionRow::Kind::empty: {
            const TextBlock block(row.text, productionStyles::empty(theme), inner);
            // Heights are rounded up so that a fractional text height is not cut off and the rows
            // below start on whole pixels.
            const double h = std::ceil(block.size().height()) + 2 * pad;
            r.rect = QRectF(0, y, width, h);
            r.description = QRectF(edge, y + pad, inner, h - 2 * pad);
            break;
        }
        case ProductionRow::Kind::groupTitle: {
            const TextBlock block(row.text, productionStyles::groupTitle(theme), inner);
            // 8 above the text and 2 below it, which sets a group off from the rows before it.
            const double h = std::ceil(block.size().height()) + 8 + 2;
            r.rect = QRectF(0, y, width, h);
            r.description = QRectF(edge, y + 8, inner, h - 10);
            break;
        }
        case ProductionRow::Kind::heading: {
            const TextBlock block(row.text, productionStyles::heading(theme), inner);
            const double text = std::ceil(block.size().height());
            // 6 above, the text, 2 to the 2-pixel underline, 4 below it.
            const double h = 6 + text + 2 + 2 + 4;
            r.rect = QRectF(0, y, width, h);
            r.description = QRectF(edge, y + 6, inner, text);
            r.line = QRectF(edge, y + 6 + text + 2, inner, 2);
            break;
        }
        case ProductionRow::Kind::item: {
            const double indent = row.nested ? ProductionPanelLayout::nestedIndent : ProductionPanelLayout::plainIndent;
            // Top of the line itself. It equals y without a title and moves below the title
            // otherwise; everything after the title is placed from here.
            double top = y;
            if (row.title) {
                const TextBlock title(*row.title, productionStyles::itemTitle(theme), std::max(0.0, width - indent - pad));
                const double th = std::ceil(title.size().height());
                r.title = QRectF(indent, y + 4, std::max(0.0, width - indent - pad), th);
                top = y + 4 + th;
            }
            const double textLeft = indent + ProductionPanelLayout::quantityColumn;
            // Only an expandable row gives up room for the arrow. At width 300 such a row has text
            // from 52 to 270, so 218 wide; a nested row has it from 60 to 294.
            const double textRight = width - pad - (row.expandable ? ProductionPanelLayout::arrowWidth : 0.0);
            const double textWidth = std::max(0.0, textRight - textLeft);
            const TextBlock desc(row.text, productionStyles::description(theme), textWidth);
            double textHeight = std::ceil(desc.size().height());
            double variantHeight = 0.0;
            if (!row.variant.isEmpty()) {
                const TextBlock var(row.variant, productionStyles::variant(theme), textWidth);
                variantHeight = std::ceil(var.size().height());
            }
            // Measured at 44, the column less a gap of 4, which keeps the quantity clear of the
            // description.
            const TextBlock qty(row.quantity, productionStyles::quantity(theme),
                                ProductionPanelLayout::quantityColumn - 4);
            const double qtyHeight = std::ceil(qty.size().height());
            // The taller side decides. With description and variant 17 each and a quantity of 17,
            // the line is 34 and h is 34 + 12 + 1 = 47.
            const double lineHeight = std::max(textHeight + variantHeight, qtyHeight);
            const double h = lineHeight + 2 * pad + 1; // the 1-pixel bottom line
            r.line = QRectF(0, top, width, h);
            r.quantity = QRectF(indent, top + pad, ProductionPanelLayout::quantityColumn - 4, qtyHeight);
            r.description = QRectF(textLeft, top + pad, textWidth, textHeight);
            if (variantHeight > 0) {
                r.variant = QRectF(textLeft, top + pad + textHeight, textWidth, variantHeight);
            }
            if (row.expandable) {
                // Centred on the line without the title, so a title above does not pull the arrow
                // upwards.
                r.arrow = QRectF(width - pad - ProductionPanelLayout::arrowWidth, top + (h - 24) / 2.0, 24, 24);
            }
            // Spans title and line: a 15 high title over a 47 high line gives 4 + 15 + 47 = 66.
            r.rect = QRectF(0, y, width, top + h - y);
            break;
        }
        }
        // Relies on the switch having set rect. A kind that left it empty would have a bottom of 0
        // and send the following rows back to the top.
        y = r.rect.bottom();
        l.rows.push_back(r);
    }
    l.height = std::ceil(y);
    return l;
}

} // namespace orvento
