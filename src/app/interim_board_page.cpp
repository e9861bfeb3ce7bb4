/*
 * Paints three centred lines of text from the scope's current board and sync status. The
 * subscriptions only request a repaint; each paint calls lines(), which reads the values afresh,
 * so the page keeps no copy that could go stale.
 */
#include "app/interim_board_page.h"

#include "presentation/view/text_painting.h"
#include "presentation/widgets/theme_scope.h"

#include <QPainter>

namespace orvento {

InterimBoardPage::InterimBoardPage(AppScope &scope, QWidget *parent) : QWidget(parent), scope_(scope)
{
    setObjectName(QStringLiteral("interim-board"));
    boardSubscription_ = scope_.board().listen([this](const BoardData &) { update(); });
    statusSubscription_ = scope_.syncStatus().listen([this](const SyncStatus &) { update(); });
}

InterimBoardPage::~InterimBoardPage()
{
    // The callbacks capture this, so both subscriptions end before the widget is torn down.
    boardSubscription_.cancel();
    statusSubscription_.cancel();
}

QStringList InterimBoardPage::lines() const
{
    const BoardData &board = scope_.board().get();
    const std::size_t count = board.bons().size();
    QString workstation = QStringLiteral("Arbeitsstation %1").arg(board.workstationId());
    if (board.workstationName() && !board.workstationName()->isEmpty()) {
        workstation += QStringLiteral(" · ") + *board.workstationName();
    }
    // Only a count of exactly 1 takes the singular: 0 gives "0 Bons", 1 gives "1 Bon".
    return {workstation, count == 1 ? QStringLiteral("1 Bon") : QStringLiteral("%1 Bons").arg(count),
            scope_.syncStatus().get().message()};
}

void InterimBoardPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppTheme &theme = ThemeScope::appTheme(this);
    painter.fillRect(rect(), theme.orvento.colors().canvas());
    const QStringList shown = lines();
    const TextStyle heading = theme.style(24, 700, theme.orvento.colors().heading());
    const TextStyle body = theme.style(18, 400, theme.orvento.colors().ink());
    // The block starts a fixed 60 px above the middle, whatever the lines measure: at height 600
    // the first line begins at y = 240, and a 30 px line puts the next at 282.
    double y = height() / 2.0 - 60;
    for (int i = 0; i < shown.size(); ++i) {
        const TextStyle &style = i == 0 ? heading : body;
        const double h = measureLine(shown[i], style).height();
        paintLine(painter, QRectF(24, y, width() - 48, h), shown[i], style, Qt::AlignCenter);
        y += h + 12;
    }
}

} // namespace orvento
