/*
 * Shows what is to be produced for a bon and turns taps into changes of the panel's state. Each
 * change goes through rebuild, where bon and state give the model, and model, width and theme give
 * the layout. Painting and hit testing then read model rows and layout rows by the same index, so
 * the two must be replaced together. The state is the owner's object when one is set, otherwise
 * the panel's own.
 */
#include "presentation/widgets/production_overview.h"

#include "presentation/view/chrome_values.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/theme_scope.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace orvento {

ProductionOverview::ProductionOverview(Bon bon, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), bon_(std::move(bon)), onClose_(std::move(onClose))
{
    // The height follows from the rows and the width, so a parent layout may neither stretch nor
    // squeeze it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(ProductionPanelModel::caption);
    close_ = new ChromeButton(this);
    close_->setEmphasis(ChromeEmphasis::flat);
    close_->setIcon(Icons::close);
    close_->setIconSize(20);
    close_->setPadding(QMarginsF());
    close_->setButtonWidth(32);
    close_->setButtonHeight(32);
    close_->setTooltip(ProductionPanelModel::closeTooltip);
    // onClose_ is looked up at the tap, so setOnClose works without wiring the button again. An
    // empty function is skipped because calling it would throw.
    close_->setOnTap([this] {
        if (onClose_) {
            onClose_();
        }
    });
    perCourse_ = new CheckBox(false, [this](bool checked) {
        mutableState().perCourse = checked;
        rebuild();
    }, ProductionPanelModel::perCourseLabel, this);
    GestureDetector::on(this).onTap = [this](QPointF global) { tapAt(mapFromGlobal(global.toPoint())); };
    // Comes last because rebuild and relayout use both child controls.
    rebuild();
}

void ProductionOverview::setBon(Bon bon)
{
    // An equal bon causes no new layout, no repaint and no signal.
    if (bon == bon_) {
        return;
    }
    bon_ = std::move(bon);
    rebuild();
}

void ProductionOverview::setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

void ProductionOverview::setState(ProductionPanelState *state)
{
    // The pointer is not owned. Passing null returns to the panel's own state with the choices it
    // held before. A change made to the state from outside shows only after the next rebuild.
    state_ = state;
    rebuild();
}

void ProductionOverview::rebuild()
{
    ProductionPanelModel next = ProductionPanelModel::of(bon_, state());
    perCourse_->setChecked(state().perCourse);
    // The comparison has to come before the move, while model_ and layout_ still describe the
    // previous rows.
    const bool changed = !(next == model_) || layout_.rows.size() != next.rows.size();
    model_ = std::move(next);
    relayout();
    updateGeometry();
    update();
    if (changed) {
        // Emitted last, so a listener that asks for the height already gets the new one.
        emit contentChanged();
    }
}

void ProductionOverview::relayout()
{
    layout_ = layoutProductionPanel(model_, width(), ThemeScope::orventoTheme(this));
    close_->setGeometry(layout_.closeButton.toAlignedRect());
    // The box itself, not the control's margin, starts at the panel's left edge.
    const double boxLeft = layout_.checkRow.left() + ProductionPanelLayout::plainIndent - CheckBox::boxInset;
    // The width is taken from the shifted left edge, so the right edge stays 2 px inside the row
    // wherever the box starts.
    perCourse_->setGeometry(QRectF(boxLeft, layout_.checkRow.top(), layout_.checkRow.right() - 2 - boxLeft,
                                   layout_.checkRow.height())
                                .toAlignedRect());
}

QRectF ProductionOverview::rowRect(int index) const
{
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index. An index
    // out of range gives a null rectangle.
    return index >= 0 && std::size_t(index) < layout_.rows.size() ? layout_.rows[std::size_t(index)].rect : QRectF();
}

int ProductionOverview::heightForWidth(int width) const
{
    // Lays out for the asked width without touching layout_, so a parent can try several widths
    // while the shown rows stay put.
    return int(layoutProductionPanel(model_, width, ThemeScope::orventoTheme(this)).height);
}

QSize ProductionOverview::sizeHint() const
{
    // A panel that is still very narrow is measured at 100 px: 40 becomes 100, 320 stays 320.
    const int w = std::max(width(), 100);
    return QSize(w, heightForWidth(w));
}

void ProductionOverview::resizeEvent(QResizeEvent *) { relayout(); }

void ProductionOverview::changeEvent(QEvent *event)
{
    // The layout depends on the theme but the model does not, so only the layout is redone.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        relayout();
    }
    QWidget::changeEvent(event);
}

void ProductionOverview::tapAt(QPointF local)
{
    for (std::size_t i = 0; i < model_.rows.size(); ++i) {
        const ProductionRow &row = model_.rows[i];
        // Only item rows that can expand react; a tap on any other row or beside the rows changes
        // nothing.
        if (row.kind != ProductionRow::Kind::item || !row.expandable || !layout_.rows[i].rect.contains(local)) {
            continue;
        }
        // Open items are remembered by key, not by index, because opening one can shift the rows
        // after it.
        QSet<QString> &open = mutableState().expanded;
        if (open.contains(row.key)) {
            open.remove(row.key);
        } else {
            open.insert(row.key);
        }
        // This replaces model_, which leaves the row reference dangling, so the loop must end
        // right here.
        rebuild();
        return;
    }
}

void ProductionOverview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const OrventoColors &colors = theme.colors();
    painter.fillRect(layout_.header, colors.surface());
    const double captionLeft = ProductionPanelLayout::plainIndent;
    paintLine(painter, QRectF(captionLeft, 0, std::max(0.0, layout_.closeButton.left() - 4 - captionLeft),
                              layout_.header.height()),
              ProductionPanelModel::caption.toUpper(), Chrome::sectionLabel(colors));
    for (std::size_t i = 0; i < model_.rows.size(); ++i) {
        const ProductionRow &row = model_.rows[i];
        const ProductionPanelLayout::Row &r = layout_.rows[i];
        switch (row.kind) {
        case ProductionRow::Kind::empty:
            // Wraps at the width of the laid-out rectangle, so the lines break where the layout
            // expected them.
            TextBlock(row.text, productionStyles::empty(theme), r.description.width()).paint(painter, r.description);
            break;
        case ProductionRow::Kind::groupTitle:
            TextBlock(row.text, productionStyles::groupTitle(theme), r.description.width())
                .paint(painter, r.description);
            break;
        case ProductionRow::Kind::heading:
            TextBlock(row.text, productionStyles::heading(theme), r.description.width()).paint(painter, r.description);
            painter.fillRect(r.line, row.underline.isValid() ? row.underline : colors.heading());
            break;
        case ProductionRow::Kind::item: {
            if (row.nested) {
                // Filled first, so that the texts and the line lie on top of it.
                painter.fillRect(r.rect, colors.panel());
            }
            if (row.title) {
                TextBlock(*row.title, productionStyles::itemTitle(theme), r.title.width()).paint(painter, r.title);
            }
            // Only the lowest pixel row of the line area is filled: with a bottom of 40 it runs
            // from 39 to 40.
            painter.fillRect(QRectF(r.line.left(), r.line.bottom() - 1, r.line.width(), 1), colors.border());
            paintLine(painter, r.quantity, row.quantity, productionStyles::quantity(theme),
                      Qt::AlignLeft | Qt::AlignTop);
            TextBlock(row.text, productionStyles::description(theme), r.description.width())
                .paint(painter, r.description);
            if (!row.variant.isEmpty()) {
                TextBlock(row.variant, productionStyles::variant(theme), r.variant.width()).paint(painter, r.variant);
            }
            if (row.expandable) {
                paintIcon(painter, r.arrow, row.expanded ? Icons::expand_less : Icons::expand_more, 22, colors.ink());
            }
            break;
        }
        }
    }
}

} // namespace orvento
