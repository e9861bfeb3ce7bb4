/*
 * Shows wide content one page at a time, with the scroll offset as the source of truth for the
 * current page. The buttons merely move the scroll view; its metricsChanged signal then leads
 * through onScroll to setMetrics, which updates the footer and reports the change. A new extent,
 * viewport length or page width also schedules a deferred recount, which works out the page again
 * and aligns the offset with its start. The page index counts from zero inside and from one in the
 * footer text.
 */
#include "presentation/screens/board/paged_bon_viewport.h"

#include "core/async/post.h"
#include "presentation/theme/orvento_theme.h"
#include "presentation/view/bon_placement.h"
#include "presentation/view/icons.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvento {

PagedBonViewport::PagedBonViewport(QWidget *parent)
    : QWidget(parent), scroll_(new ScrollView(Qt::Horizontal, this)),
      previous_(new ChromeButton(QStringLiteral("Zurück"), [this] { go(page_ - 1); }, this)),
      next_(new ChromeButton(QStringLiteral("Weiter"), [this] { go(page_ + 1); }, this))
{
    scroll_->setUserScrollEnabled(false);
    scroll_->setThumbShown(false);
    scroll_->setObjectName(QStringLiteral("bon-page-area"));
    previous_->setObjectName(QStringLiteral("bon-page-previous"));
    next_->setObjectName(QStringLiteral("bon-page-next"));
    for (ChromeButton *button : {previous_, next_}) {
        button->setButtonHeight(buttonHeight);
        button->setButtonWidth(buttonWidth);
    }
    previous_->setIcon(Icons::chevron_left);
    next_->setIcon(Icons::chevron_right);
    // The signal covers movement as well as size changes. Only a changed extent or viewport length
    // schedules a recount; a plain move just updates the page, so a jump made by recount does not
    // schedule another one as long as both lengths stay the same.
    connect(scroll_, &ScrollView::metricsChanged, this, [this] {
        const double extent = scroll_->extent();
        const double viewport = scroll_->viewportLength();
        if (extent != lastExtent_ || viewport != lastViewport_) {
            lastExtent_ = extent;
            lastViewport_ = viewport;
            refreshMetrics();
        }
        onScroll();
    });
    syncFooter();
}

PagedBonViewport::~PagedBonViewport()
{
    // The scroll view is a child and is deleted by the QWidget destructor, after the members of
    // this class are gone. Without the disconnect, a late signal from it could still run the
    // lambda on them.
    disconnect(scroll_, nullptr, this, nullptr);
    afterFrame_ = {};
}

void PagedBonViewport::setContent(QWidget *content) { scroll_->setContent(content); }

QSizeF PagedBonViewport::pageAreaSize() const
{
    return QSizeF(std::max(scroll_->width(), 1), std::max(scroll_->height(), 1));
}

QString PagedBonViewport::counterText() const
{
    return QStringLiteral("Seite ") + QString::number(page_ + 1) + QStringLiteral(" / ") +
           QString::number(pageCount_);
}

// Leaves page_ alone: it changes once the scroll view reports the new offset. The index is not
// clamped here; the footer stays in range because syncFooter disables the button at either end.
void PagedBonViewport::go(int page)
{
    scroll_->jumpTo(PageMetrics::pageStart(page, scroll_->extent(), pageWidth_));
}

void PagedBonViewport::refreshMetrics()
{
    if (metricsScheduled_) {
        return;
    }
    // Set before the callback is handed over, so further calls return early until recount clears
    // it. The QPointer covers a viewport destroyed while the callback is waiting.
    metricsScheduled_ = true;
    auto run = [self = QPointer<PagedBonViewport>(this)] {
        if (self) {
            self->recount();
        }
    };
    if (afterFrame_) {
        afterFrame_(std::move(run));
    } else if (WindowFrame *frame = WindowFrame::of(this)) {
        frame->afterFrame(std::move(run));
    } else {
        post(std::move(run));
    }
}

void PagedBonViewport::recount()
{
    // Cleared before the visibility check, otherwise a recount that came due while hidden would
    // block later ones for good. It also lets a change caused by the jump below schedule a fresh
    // recount.
    metricsScheduled_ = false;
    if (!isVisible()) {
        return;
    }
    ++recounts_;
    const double extent = scroll_->extent();
    const PageMetrics metrics = PageMetrics::of(scroll_->offset(), extent, pageWidth_);
    setMetrics(metrics.page, metrics.pageCount);
    const double target = PageMetrics::pageStart(page_, extent, pageWidth_);
    // Half a pixel of tolerance avoids jumps over rounding: with a target of 1600, an offset of
    // 1600.4 stays and 1590 is moved.
    if (std::abs(scroll_->offset() - target) > 0.5) {
        scroll_->jumpTo(target);
    }
}

void PagedBonViewport::onScroll()
{
    const PageMetrics metrics = PageMetrics::of(scroll_->offset(), scroll_->extent(), pageWidth_);
    setMetrics(metrics.page, metrics.pageCount);
}

void PagedBonViewport::setMetrics(int page, int pageCount)
{
    // Scrolling within a page ends here, without a repaint or a signal.
    if (page == page_ && pageCount == pageCount_) {
        return;
    }
    page_ = page;
    pageCount_ = pageCount;
    syncFooter();
    emit pageChanged();
}

void PagedBonViewport::syncFooter()
{
    // With page_ 0 of one page both buttons are off; with page_ 0 of three only the next button is
    // on.
    previous_->setEnabled(page_ >= 1);
    next_->setEnabled(page_ + 1 < pageCount_);
    update();
}

void PagedBonViewport::resizeEvent(QResizeEvent *)
{
    // For a height of 600 the page area gets 600 - 52 - 6 = 542, and the buttons start at 600 - 52
    // + 4 = 552, centred in the footer.
    const int areaHeight = std::max(height() - footerHeight - 2 * padding, 0);
    scroll_->setGeometry(padding, padding, std::max(width() - 2 * padding, 0), areaHeight);
    const int footerTop = height() - footerHeight + (footerHeight - buttonHeight) / 2;
    previous_->setGeometry(padding, footerTop, buttonWidth, buttonHeight);
    next_->setGeometry(padding + buttonWidth + 8, footerTop, buttonWidth, buttonHeight);
    const double width = pageAreaSize().width();
    // A change of height alone needs no recount, since the pages run sideways. pageWidth_ is
    // stored before pageAreaResized is emitted, so a listener already reads the new width.
    if (width != pageWidth_) {
        pageWidth_ = width;
        refreshMetrics();
    }
    emit pageAreaResized();
}

void PagedBonViewport::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const TextStyle style = TextStyle()
                                .withFamilies({theme.fontFamily()})
                                .withSize(15)
                                .withWeight(600)
                                .withColor(theme.colors().ink());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The next button starts
    // at 3 + 116 + 8 = 127 and ends at 242, so the text begins at 259.
    const int left = next_->geometry().right() + 1 + 16;
    const QRectF rect(left, next_->geometry().top(), std::max(width() - left - padding, 0), buttonHeight);
    paintLine(painter, rect, counterText(), style);
}

} // namespace orvento
