/*
 * Builds the view options panel and runs it as a modal dialog whose result is awaited. The check
 * boxes hold no settings of their own: a click goes to the UI state or to the onPaginate callback,
 * and follow() copies the current state back into the rows. Three subscriptions call follow(), so
 * changes made elsewhere also show up while the dialog is open. When a row appears or disappears,
 * the panel is sized and laid out again.
 */
#include "presentation/screens/board/view_options_dialog.h"

#include "domain/sync_coordinator.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>

#include <algorithm>
#include <memory>

namespace orvento {

namespace detail {

namespace {
constexpr double radius = 8.0;
} // namespace

// The rows start unchecked, and the follow() call at the end gives them their real state. The
// panel and its callbacks keep references into the scope, which therefore has to outlive it.
ViewOptionsPanel::ViewOptionsPanel(AppScope &scope, std::function<void(bool)> onPaginate, ModalClose<bool> close,
                                   QWidget *parent)
    : QWidget(parent), scope_(scope), closeDialog_(std::move(close))
{
    setAccessibleName(QStringLiteral("Ansicht"));
    UiStateNotifier &ui = scope.uiState();
    menuOverview_ = new CheckBox(
        false, [&ui](bool checked) { ui.setMenuOverviewHidden(!checked); },
        QStringLiteral("Menüübersicht anzeigen"), this);
    paginate_ = new CheckBox(
        false,
        [onPaginate = std::move(onPaginate)](bool checked) {
            if (onPaginate) {
                onPaginate(checked);
            }
        },
        QStringLiteral("Bons seitenweise anzeigen"), this);
    filters_ = new CheckBox(
        false,
        [this, &ui](bool checked) {
            // The state is written before the dialog closes, so the caller that receives true
            // finds the filter setting already changed.
            ui.setFiltersHidden(!checked);
            if (!checked && closeDialog_) {
                closeDialog_(true);
            }
        },
        QStringLiteral("Filter anzeigen"), this);
    close_ = new FormButton(
        FormButton::Kind::text, QStringLiteral("Schließen"),
        [this] {
            if (closeDialog_) {
                closeDialog_(std::nullopt);
            }
        },
        this);
    menuOverview_->setObjectName(QStringLiteral("viewOptions.menuOverview"));
    paginate_->setObjectName(QStringLiteral("viewOptions.paginate"));
    filters_->setObjectName(QStringLiteral("viewOptions.filters"));
    close_->setObjectName(QStringLiteral("viewOptions.close"));
    uiSubscription_ = scope.uiState().listen([this](const UiState &) { follow(); });
    boardSubscription_ = scope.board().listen([this](const BoardData &) { follow(); });
    statusSubscription_ = scope.syncStatus().listen([this](const SyncStatus &) { follow(); });
    follow();
}

// Brings all rows in line with the scope, whichever source changed.
void ViewOptionsPanel::follow()
{
    const UiState &ui = scope_.uiState().state();
    const Presentation &p = scope_.board().get().presentation();
    const bool live = scope_.syncStatus().get().phase() == SyncPhase::live;
    // isHidden() tells whether a row itself was hidden, whereas isVisible() would also be false
    // while the panel has not been shown yet. The old values are taken before setVisible, to be
    // compared below.
    const bool wasShown[] = {!menuOverview_->isHidden(), !filters_->isHidden()};
    menuOverview_->setVisible(!p.isKitchenPass() && p.showMenuArticleOverview());
    menuOverview_->setChecked(!ui.menuOverviewHidden());
    paginate_->setChecked(p.paginateBons());
    paginate_->setEnabled(live);
    filters_->setVisible(!p.isKitchenPass());
    filters_->setChecked(!ui.filtersHidden());
    if (wasShown[0] != !menuOverview_->isHidden() || wasShown[1] != !filters_->isHidden()) {
        updateGeometry();
        if (parentWidget()) {
            resize(sizeHint());
        }
        // Called directly because a panel without a parent is not resized above, and then no
        // resizeEvent would move the rows.
        place();
    }
}

// The pagination row always counts, the other two only when not hidden. Three rows give 20 + 28 +
// 12 + 132 + 12 + 40 + 20 = 264, one row gives 176. The row offsets in place() have to match this
// sum.
QSize ViewOptionsPanel::sizeHint() const
{
    int rows = 1;
    rows += menuOverview_->isHidden() ? 0 : 1;
    rows += filters_->isHidden() ? 0 : 1;
    return QSize(width_, padding + titleHeight + 12 + rows * rowHeight + 12 + buttonHeight + padding);
}

void ViewOptionsPanel::resizeEvent(QResizeEvent *) { place(); }

void ViewOptionsPanel::place()
{
    const int w = std::max(0, width() - 2 * padding);
    int y = padding + titleHeight + 12;
    // Hidden rows take no space, so the ones below move up. This is the order from top to bottom.
    for (CheckBox *row : {menuOverview_, paginate_, filters_}) {
        if (row->isHidden()) {
            continue;
        }
        row->setGeometry(padding, y, w, rowHeight);
        y += rowHeight;
    }
    const int buttonWidth = std::max(close_->sizeHint().width(), 110);
    close_->setButtonHeight(buttonHeight);
    // Anchored to the bottom right corner, independent of the number of rows above.
    close_->setGeometry(width() - padding - buttonWidth, height() - padding - buttonHeight, buttonWidth,
                        buttonHeight);
}

void ViewOptionsPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = theme.orvento.colors();
    // The inset of half a pixel puts the centre of the 1 pixel border in the middle of a pixel
    // row, so it is drawn sharp and inside the widget.
    paintDecoration(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                    BoxDecoration{colors.surface(), colors.borderStrong(), 1.0, radius});
    paintLine(painter, QRectF(padding, padding, width() - 2 * padding, titleHeight), QStringLiteral("Ansicht"),
              theme.style(18, 700, colors.heading()), Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace detail

namespace {

// Made outside the coroutine: a capturing lambda inside a co_await
// expression is destroyed twice by this compiler.
ModalBuilder<bool> viewOptionsBuilder(AppScope *scope, std::function<void(bool)> onPaginate)
{
    return [scope, onPaginate = std::move(onPaginate)](ModalClose<bool> close) -> QWidget * {
        // onPaginate is copied into the panel, as the captures of this lambda are const; the scope
        // is passed on by reference and stays owned by the caller.
        return new detail::ViewOptionsPanel(*scope, onPaginate, std::move(close));
    };
}

} // namespace

// Without a context or a window frame the result is none at once, which the caller cannot tell
// from a dismissal. The scope is held by reference across the suspension, so it has to live until
// the task ends.
Task<std::optional<bool>> viewOptionsDialog(QWidget *context, AppScope &scope, std::function<void(bool)> onPaginate)
{
    WindowFrame *frame = context ? WindowFrame::of(context) : nullptr;
    if (!frame) {
        co_return std::nullopt;
    }
    ModalBuilder<bool> build = viewOptionsBuilder(&scope, std::move(onPaginate));
    co_return co_await frame->modals().showDialog<bool>(context, std::move(build));
}

} // namespace orvento
