/*
 * Derives everything a line tile shows and does from one line, the card's inputs and the theme.
 * The state flags are settled first, because colours, badges and buttons all depend on them. The
 * final foreground comes next, as the text, border, price and most of the buttons take their
 * colour from it. Optional parts stay empty when the tile is not to show them, and row gestures
 * are set last from the interactive flag.
 */
#include "presentation/view/line_tile_model.h"

#include "domain/projections.h"
#include "presentation/view/chrome_values.h"

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// A partial selection shows both amounts without sign, so 2 of 5 reads "2/5" for a quantity of 5
// as well as -5. With nothing or everything selected, the quantity appears alone and keeps its
// sign.
QString badgeText(const BonLine &line)
{
    const double quantity = line.quantity();
    const double selected = line.selectedQuantity();
    if (selected == 0.0 || std::abs(selected) >= std::abs(quantity)) {
        return Projections::formatQuantity(quantity);
    }
    return Projections::formatQuantity(std::abs(selected)) + QLatin1Char('/') +
           Projections::formatQuantity(std::abs(quantity));
}

// Sizes for combo and ordinary lines that are not finite or not above 0 fall back to 12 and 14, so
// the text style gets a usable size.
double textSize(const BonLine &line, const OrventoTheme &theme)
{
    const Presentation &p = theme.presentation();
    if (line.isCourseHeader()) {
        return theme.courseHeaderFontSize();
    }
    if (line.isCombo()) {
        const double size = p.comboLineFontSize();
        return std::isfinite(size) && size > 0.0 ? size : 12.0;
    }
    const double size = p.fontSize();
    return std::isfinite(size) && size > 0.0 ? size : 14.0;
}

} // namespace

LineTileModel LineTileModel::of(const LineTileInputs &in, const OrventoTheme &theme)
{
    const BonLine &line = in.line;
    const Presentation &p = theme.presentation();
    const OrventoColors &colors = theme.colors();

    LineTileModel m;
    m.lineId = line.id();
    // Does not depend on the status, so a line that is no longer open can still count as selected.
    m.selected = line.selectedQuantity() != 0.0;
    m.open = line.status() == LineStatus::offen;
    m.header = line.isCourseHeader();
    m.infoLine = line.isInfoLine();
    m.fill = in.courseCallFill && m.open && !m.selected;
    m.pink = p.highlightCoursesTwoAndThreePink() && m.open && (line.course() == 2 || line.course() == 3);
    m.sideDish = line.isSideDish() && !m.header;
    // Info lines and combo lines are ruled out before the side-dish test, so sideDishesSeparate
    // cannot make them selectable.
    if (m.infoLine || line.isCombo()) {
        m.selectable = false;
    } else if (line.isSideDish()) {
        m.selectable = in.sideDishesSeparate;
    } else {
        m.selectable = true;
    }
    const bool kitchenPass = p.isKitchenPass();
    // On a kitchen pass a line stays selectable but not interactive: it keeps its badge, while the
    // badge and the row react to nothing.
    m.interactive = m.selectable && m.open && !kitchenPass;

    // Colours: the first condition that holds, for open lines only.
    QColor background = detail::c(line.background(), colors.lineBackground());
    QColor foreground = detail::c(line.foreground(), colors.lineForeground());
    if (m.open) {
        if (m.selected) {
            background = colors.selectedBackground();
            foreground = colors.selectedForeground();
        } else if (m.fill) {
            background = colors.courseCallBackground();
            foreground = colors.courseCallForeground();
        } else if (m.pink) {
            // This branch is tested before timedOut, so an overdue line of course 2 or 3 stays
            // pink.
            background = QColor(0xFFFFB6C1);
            foreground = QColor(0xFF000000);
        } else if (in.timedOut) {
            background = colors.timeoutBackground();
            foreground = colors.timeoutForeground();
        }
    }
    // Must follow the colour choice above, because it tints whichever background won, including
    // the selected one, and then picks a matching ink. A line with the course-call fill keeps its
    // colours unchanged.
    if (m.sideDish && !m.fill) {
        background = chrome::sideDishBackground(background, colors.surface());
        foreground = chrome::inkFor(background);
    }
    m.background = background;
    m.foreground = foreground;
    m.bottomBorder = withOpacity(foreground, 0.12);
    m.rowHeight = theme.lineHeight();
    m.indent = !m.header && (m.sideDish || in.indentAsSideDish) ? sideDishIndent : 0.0;

    // Text.
    const double size = textSize(line, theme);
    TextStyle style = TextStyle()
                          .withFamilies({theme.fontFamily()})
                          .withSize(size)
                          .withWeight(m.header || p.fontBold() ? 700 : 400)
                          .withItalic(line.isCombo())
                          .withColor(foreground);
    // Both strikes use the row's ink and differ only in thickness: 2.5 for fertig, 1.0 for storno.
    if (line.status() == LineStatus::fertig) {
        style = style.withStrikeThrough(StrikeThrough{foreground, 2.5});
    } else if (line.status() == LineStatus::storno) {
        style = style.withStrikeThrough(StrikeThrough{foreground, 1.0});
    }
    m.textStyle = style;

    // A combo line ignores a description given in the inputs and always shows its own in brackets.
    if (line.isCombo()) {
        m.description = QStringLiteral("[ ") + line.displayDescription() + QStringLiteral(" ]");
    } else {
        m.description = in.description ? *in.description : line.displayDescription();
    }
    m.descriptionFitted = m.header;

    // Quantity.
    if (m.header || m.selectable) {
        QuantityBadgeModel badge;
        badge.text = m.header ? QStringLiteral("ALLE") : badgeText(line);
        badge.fontSize = m.header ? 11.0 : size;
        if (m.header) {
            badge.letterSpacing = 0.8;
        }
        // Only a header's badge is marked as selected. An article shows a partial selection in the
        // badge text and, while open, its selection in the row colours.
        badge.selected = m.header && m.selected;
        badge.color = foreground;
        if (m.header) {
            badge.semanticLabel = m.selected ? QStringLiteral("Markierung für den ganzen Gang aufheben")
                                             : QStringLiteral("Alle Artikel im Gang markieren");
        } else {
            badge.semanticLabel =
                QStringLiteral("Artikelauswahl ändern · Menge ") + Projections::formatQuantity(line.quantity());
            if (m.selected) {
                badge.semanticLabel +=
                    QStringLiteral(" · Markiert ") + Projections::formatQuantity(line.selectedQuantity());
            }
        }
        // A gesture needs both an interactive line and the card's action, so a closed line's badge
        // is display only.
        badge.reactsToTap = m.interactive && in.actions.badgeTap;
        badge.reactsToLongPress = m.interactive && in.actions.badgeLongPress;
        badge.reactsToSwipe = m.interactive && in.actions.badgeSwipe;
        m.badge = badge;
    } else if (!m.infoLine) {
        // Reached by lines that cannot be selected, such as combo lines; info lines show no
        // quantity at all.
        m.plainQuantity = Projections::formatQuantity(line.quantity());
    }

    // Price.
    if (p.showPrices() && !in.suppressPrice && !m.infoLine && line.price() != 0.0) {
        m.price = Projections::formatPrice(line.price());
    }
    // The factor scales the ink's own alpha, so a foreground at 0.5 gives a price at 0.3 and never
    // one stronger than the description.
    m.priceStyle = TextStyle()
                       .withFamilies({theme.fontFamily()})
                       .withSize(theme.priceFontSize())
                       .withColor(withOpacity(foreground, 0.6 * foreground.alphaF()));

    // Course-header timers.
    if (m.header) {
        if (line.status() == LineStatus::fertig && line.completedAt() && p.showCourseCompletionTimer()) {
            m.completionBadge =
                QStringLiteral("Fertig: ") + Projections::elapsedClock(*line.completedAt(), in.now);
        }
        // The completion badge takes precedence. A finished header gets here only when that badge
        // was not made, and its call time then stops at completedAt if there is one. Without the
        // call timer the mark appears with no time.
        if (line.isCourseCalled() && !m.completionBadge) {
            CallBadgeModel call;
            if (p.showCourseCallTimer() && line.courseCalledAt()) {
                const DateTime end = line.status() == LineStatus::fertig && line.completedAt()
                                         ? *line.completedAt()
                                         : in.now;
                call.timeText = Projections::elapsedClock(*line.courseCalledAt(), end);
            }
            m.callBadge = call;
        }
    }

    // Complete/hide button.
    if (m.selectable && in.actions.complete && !(kitchenPass && m.open && !m.selected)) {
        // On a kitchen pass an open line gets this button only once it is selected; a closed line
        // can be hidden either way.
        CompleteButtonModel b;
        b.size = m.header ? 34.0 : std::min(theme.actionHeight(), 34.0);
        // An icon size is set only for a shrunken button. An action height of 30 gives 18.6, while
        // 20 would give 12.4 and is raised to 14.
        if (b.size < 34.0) {
            b.iconSize = std::max(0.62 * b.size, 14.0);
        }
        // An article's slot is at least 30 wide even around a smaller button.
        b.slotWidth = m.header ? b.size : std::max(b.size, 30.0);
        b.icon = m.open ? Icons::check : Icons::visibility_off_outlined;
        b.color = foreground;
        if (m.header) {
            b.label = m.open ? QStringLiteral("Gang fertig") : QStringLiteral("Gang ausblenden");
        } else {
            b.label = m.open ? QStringLiteral("Artikel fertig") : QStringLiteral("Artikel ausblenden");
        }
        m.completeButton = b;
    }

    if (!m.header) {
        // Preparation marker.
        if (p.showPreparationMarker() && m.interactive && !line.hasGraphicalSideDish() && in.actions.preparation) {
            ActionButtonModel b;
            b.width = 30.0;
            b.label = QStringLiteral("Vorbereitung");
            if (line.isInPreparation()) {
                b.text = QStringLiteral("!");
                b.color = Qt::white;
                // The active marker has fixed colours, with a lighter red for side dishes, so it
                // stands out whatever the row's ink is.
                b.decoration = BoxDecoration{line.isSideDish() ? QColor(0xFFFF7070) : QColor(0xFFFF1919),
                                             std::nullopt, 1.0, 6.0};
            } else {
                b.text = QStringLiteral("*");
                b.color = foreground;
                b.decoration = chrome::softChip(foreground);
            }
            m.preparationMarker = b;
        }
        // Combo button or the slot that lines combo lines up under it.
        if (in.actions.toggleCombo) {
            // The card's action alone decides on this button; the line need not be a combo line
            // itself.
            ActionButtonModel b;
            b.width = 30.0;
            b.label = QStringLiteral("Kombiartikel ein-/ausklappen");
            b.icon = in.comboCollapsed ? Icons::expand_more : Icons::expand_less;
            b.color = foreground;
            m.comboButton = b;
        } else if (line.isCombo()) {
            m.comboSlot = true;
        }
    } else if (in.actions.toggleCollapse) {
        ActionButtonModel b;
        b.width = 44.0;
        b.minHeight = 44.0;
        b.label = QStringLiteral("Gang ein-/ausklappen");
        b.icon = in.collapsed ? Icons::expand_more : Icons::expand_less;
        b.color = foreground;
        m.collapseButton = b;
    }

    // Article info.
    const QString info = line.infoText().value_or(QString()).trimmed();
    // The text was trimmed, so one made only of spaces gives no button. This applies to headers
    // and info lines too.
    if (!info.isEmpty()) {
        m.infoButton = true;
        m.infoTitle = line.displayDescription();
        m.infoText = info;
    }

    m.sideDishPicture = !m.header && line.hasGraphicalSideDish();

    if (m.interactive) {
        // A header's row tap stands in for its badge tap and needs that action, while an article's
        // row tap needs none. Lines that are not interactive keep the defaults and ignore both
        // gestures.
        m.rowTap = m.header ? (in.actions.badgeTap ? RowTap::badgeTap : RowTap::none) : RowTap::rowTap;
        m.rowLongPress = true;
    }
    return m;
}

} // namespace orvento
