/*
 * Adapts the board screen's calls to the bon area widget. Each show() builds a fresh input from
 * what the screen passes, while position queries and scrolling work on the widget's current scroll
 * view. The widget is held through a QPointer and may go before this object, so these calls check
 * it first.
 */
#include "presentation/screens/board/board_bon_area.h"

#include "presentation/screens/board/bon_area.h"
#include "presentation/state/app_scope.h"
#include "presentation/widgets/scroll_view.h"

namespace orvento {

BoardBonArea::BoardBonArea(AppScope &scope) : area_(new BonArea)
{
    area_->setObjectName(QStringLiteral("bon-area"));
    area_->setUiStateNotifier(&scope.uiState());
    area_->watchFlashes(&scope.flashes());
}

// A Qt parent may have deleted the area already; the QPointer is then null and the delete does
// nothing.
BoardBonArea::~BoardBonArea() { delete area_.data(); }

QWidget *BoardBonArea::widget() { return area_; }

BonArea *BoardBonArea::area() const { return area_; }

void BoardBonArea::show(const BonAreaInput &input)
{
    if (!area_ || !input.board || !input.view || !input.uiState) {
        return;
    }
    // The generation catches handlers changed in place: the same pointer with generation 4 after 3
    // is handed on again. Null handlers keep the earlier ones.
    if (input.handlers && (input.handlers != handlers_ || input.handlersGeneration != handlersGeneration_)) {
        handlers_ = input.handlers;
        handlersGeneration_ = input.handlersGeneration;
        area_->setHandlers(*input.handlers);
    }
    BonArea::Input in;
    in.board = *input.board;
    in.bons = input.view->sortedBons;
    in.now = input.view->now;
    in.uiState = *input.uiState;
    if (input.restored) {
        in.restoreBlinks = input.restored->blinks();
    }
    area_->setInput(std::move(in));
}

std::optional<QRectF> BoardBonArea::placedRect(const QString &bonId) const
{
    if (!area_) {
        return std::nullopt;
    }
    auto rect = area_->placedRect(bonId);
    const ScrollView *view = area_->scrollView();
    if (!rect || !view) {
        return rect;
    }
    // From the scrolled content into the viewport.
    if (view->axis() == Qt::Horizontal) {
        // A card at x 500 with the view scrolled by 120 is reported at 380.
        rect->translate(-view->offset(), 0.0);
    } else {
        rect->translate(0.0, -view->offset());
    }
    return rect;
}

std::optional<BonScrollMetrics> BoardBonArea::scrollMetrics() const
{
    const ScrollView *view = area_ ? area_->scrollView() : nullptr;
    if (!view) {
        return std::nullopt;
    }
    BonScrollMetrics metrics;
    metrics.offset = view->offset();
    metrics.minOffset = 0.0;
    // The view's extent is the greatest offset, whereas the metrics' extent is the viewport's
    // length.
    metrics.maxOffset = view->extent();
    metrics.extent = view->viewportLength();
    metrics.axis = view->axis();
    return metrics;
}

void BoardBonArea::jumpTo(double offset)
{
    if (area_) {
        area_->jumpTo(offset);
    }
}

void BoardBonArea::animateTo(double offset, Millis duration, Curve curve)
{
    if (ScrollView *view = area_ ? area_->scrollView() : nullptr) {
        view->animateTo(offset, duration, curve);
    }
}

} // namespace orvento
