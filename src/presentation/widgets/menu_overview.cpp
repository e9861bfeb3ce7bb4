/*
 * Shows a collapsible table of menu articles with their open and called quantities and, if the
 * presentation asks for it, a line with the average preparation time. setData() is the one way in:
 * it stores the values, passes the expanded state to the header and requests a new size and a
 * repaint. sizeHint() and paintEvent() add up the same heights in the same order, band, headings,
 * rows, average, so a change to one must be made in the other.
 */
#include "presentation/widgets/menu_overview.h"

#include "domain/projections.h"
#include "presentation/view/side_panel_rules.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/side_panel_parts.h"
#include "presentation/widgets/theme_scope.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace orvento {

namespace {
constexpr double sidePadding = 18.0;

TextStyle tableStyle(const OrventoTheme &theme, double size, int weight, QColor color)
{
    return TextStyle().withFamilies({theme.fontFamily()}).withSize(size).withWeight(weight).withColor(color);
}
} // namespace

// The header gets the toggle callback and belongs to this widget as its child. A toggle alone
// changes nothing here; the table opens or closes when setData() brings the new state.
MenuOverview::MenuOverview(std::function<void()> onToggle, QWidget *parent)
    : QWidget(parent), header_(new SectionHeader(QStringLiteral("Menüartikel · offen / abgerufen"), std::move(onToggle), this))
{
}

void MenuOverview::setData(const Overview &overview, const Presentation &presentation, bool expanded)
{
    // Of the presentation only this flag matters, so other changes to it cause no layout or
    // repaint.
    const bool average = presentation.showAverageMenuItemPreparationTime();
    if (overview == overview_ && average == showAverage_ && expanded == expanded_) {
        return;
    }
    overview_ = overview;
    showAverage_ = average;
    expanded_ = expanded;
    header_->setExpanded(expanded);
    updateGeometry();
    update();
}

double MenuOverview::numberColumnWidth() const { return side_panel::menuNumberColumnWidth(width() - 2 * sidePadding); }

QString MenuOverview::averageText() const
{
    return showAverage_ ? side_panel::averagePreparationText(overview_.averageMenuItemPreparationSeconds()) : QString();
}

double MenuOverview::averageLineHeight() const
{
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    // Only the height is used, so the colour is arbitrary and one sign stands for the whole line.
    return measureLine(QStringLiteral("Ø"), tableStyle(theme, 13, 400, Qt::black)).height();
}

QSize MenuOverview::sizeHint() const
{
    double h = SectionHeader::bandHeight;
    if (expanded_) {
        h += headingHeight + rowHeight * double(overview_.menuArticles().size());
        // The final 6 leave room below the average line, which painting does not fill.
        if (showAverage_) {
            h += averageGap + averageLineHeight() + 6;
        }
    }
    return QSize(200, int(std::ceil(h)));
}

// The header is in no layout, so it is fitted to the width here.
void MenuOverview::resizeEvent(QResizeEvent *) { header_->setGeometry(0, 0, width(), SectionHeader::bandHeight); }

void MenuOverview::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const OrventoColors &colors = theme.colors();
    painter.fillRect(rect(), colors.surface());
    // The header paints itself as a child, so a collapsed table needs only the background.
    if (!expanded_) {
        return;
    }
    const double left = sidePadding;
    const double tableWidth = std::max(0.0, width() - 2 * sidePadding);
    const double number = numberColumnWidth();
    // The description gets what the two number columns leave: at a width of 336 the table is 300
    // wide, and number columns of 60 leave 180, so they start at x = 198 and 258.
    const double description = std::max(0.0, tableWidth - 2 * number);
    // The line covers the last pixel above the given bottom edge and so adds no height.
    const auto rowLine = [&](double bottom) { painter.fillRect(QRectF(left, bottom - 1, tableWidth, 1), colors.border()); };

    double y = SectionHeader::bandHeight;
    const TextStyle heading = tableStyle(theme, 11, 600, colors.muted());
    paintLine(painter, QRectF(left, y, description - 4, headingHeight), QStringLiteral("Artikel"), heading);
    // The number headings keep a gap on their left, so that a heading fitted
    // to its whole column never runs into the one before it.
    const double headingGap = std::min(6.0, number / 4);
    // A column of 16 gets a gap of 4 and leaves 12 for the heading; from 24 upwards the gap stays
    // 6.
    paintFitted(painter, QRectF(left + description + headingGap, y, number - headingGap, headingHeight),
                QStringLiteral("offen"), heading, Qt::AlignRight | Qt::AlignVCenter);
    paintFitted(painter, QRectF(left + description + number + headingGap, y, number - headingGap, headingHeight),
                QStringLiteral("abgerufen"), heading, Qt::AlignRight | Qt::AlignVCenter);
    y += headingHeight;
    rowLine(y);

    const TextStyle text = tableStyle(theme, 13, 400, colors.ink());
    const QRect dirty = event->rect();
    for (const MenuArticleOverview &article : overview_.menuArticles()) {
        // Rows outside the area to repaint are skipped, but y still moves on below, or later rows
        // would land too high.
        if (y + rowHeight >= dirty.top() && y <= dirty.bottom()) {
            paintLine(painter, QRectF(left, y, description - 4, rowHeight), article.description(), text);
            paintLine(painter, QRectF(left + description, y, number, rowHeight),
                      Projections::formatQuantity(article.openQuantity()), text.withWeight(700),
                      Qt::AlignRight | Qt::AlignVCenter);
            // A called quantity of zero is muted, so that articles already called stand out.
            paintLine(painter, QRectF(left + description + number, y, number, rowHeight),
                      Projections::formatQuantity(article.calledQuantity()),
                      text.withColor(article.calledQuantity() != 0.0 ? colors.ink() : colors.muted()),
                      Qt::AlignRight | Qt::AlignVCenter);
            rowLine(y + rowHeight);
        }
        y += rowHeight;
    }
    if (showAverage_) {
        y += averageGap;
        paintLine(painter, QRectF(left, y, tableWidth, averageLineHeight()), averageText(),
                  tableStyle(theme, 13, 400, colors.muted()));
    }
}

} // namespace orvento
