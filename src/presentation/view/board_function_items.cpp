/*
 * Builds the function bar's list from the presentation's flags, the session and the given actions.
 * The blocks run in bar order and append at most one item each, which may be left out, disabled or
 * kept for the overflow. The items hold their own copies of the callbacks, some with a board state
 * bound in, so a list fits only the board it was built from.
 */
#include "presentation/view/board_function_items.h"

#include "domain/bon_store.h"
#include "domain/projections.h"
#include "presentation/view/icons.h"

namespace orvento {

namespace {

// Sets what all items share; tooltip, enabled state, status colour and overflow flags are left to
// the caller. The labels hold umlauts, hence the UTF-8 conversion.
FunctionBarItem item(const char *label, std::optional<IconData> icon, double minWidth, std::function<void()> onTap)
{
    FunctionBarItem result;
    result.label = QString::fromUtf8(label);
    result.icon = std::move(icon);
    result.minWidth = minWidth;
    result.onTap = std::move(onTap);
    return result;
}

// The action as given; an empty one stays empty (the bar shows the item
// without a function).
std::function<void()> with(const std::function<void(bool)> &action, bool value)
{
    // A lambda around an empty function would count as a set callback and throw when tapped.
    if (!action) {
        return {};
    }
    return [action, value] { action(value); };
}

// The projection takes a list of pointers, so the bons' addresses are gathered for this one call.
bool canCollectTables(const BoardData &board)
{
    BonRefs refs;
    refs.reserve(board.bons().size());
    for (const Bon &bon : board.bons()) {
        refs.push_back(&bon);
    }
    return Projections::canCollectTables(refs, board.presentation());
}

} // namespace

bool isKitchenStopActive(const BoardData &board)
{
    return board.overview().isKitchenStopActive() || board.presentation().isKitchenStopActive();
}

std::vector<FunctionBarItem> boardFunctionItems(const BoardData &board, bool hasSession,
                                                const BoardFunctionActions &actions)
{
    const Presentation &p = board.presentation();
    const bool kitchenPass = p.isKitchenPass();
    std::vector<FunctionBarItem> items;

    // An overlay item needs its flag, a session and an opener; if one is absent, the item is not
    // added.
    if (p.showOpenMenuOrdersButton() && hasSession && actions.menuOrders) {
        items.push_back(item("Menü-\nbestellungen", quarnIcon(0xE8A4), 128, actions.menuOrders));
    }
    // Undo depends on neither the session nor a set action, so with an empty action the item still
    // appears.
    if (p.showUndoButton() && !kitchenPass) {
        items.push_back(item("Rückgängig", quarnIcon(0xE881), 96, actions.undo));
    }
    // The archive has no flag of its own: session, opener and not being a kitchen pass decide.
    if (hasSession && !kitchenPass && actions.archive) {
        items.push_back(item("Archivbons", quarnIcon(0xE80F), 96, actions.archive));
    }
    if (p.showArticleButton() && hasSession && actions.articles) {
        items.push_back(item("Artikel", quarnIcon(0xE80E), 100, actions.articles));
    }
    if (p.showMessageButton() && hasSession && actions.messaging) {
        items.push_back(item("Nachricht", quarnIcon(0xE84C), 96, actions.messaging));
    }
    if (p.showStatisticsButton() && hasSession && actions.statistics) {
        items.push_back(item("Statistik", quarnIcon(0xE88E), 108, actions.statistics));
    }
    if (p.showKitchenStopButton()) {
        const bool active = isKitchenStopActive(board);
        FunctionBarItem stop = item("Küchenstopp", quarnIcon(0xE80A), 88, with(actions.kitchenStop, active));
        // The callback gets the state as it is, not the wanted one: an active stop shows red and
        // passes true.
        stop.tooltip = QStringLiteral("Küchenstopp");
        // Without the right to change it the item stays visible, so its colour still tells the
        // state.
        stop.enabled = p.canChangeKitchenStop();
        stop.statusColor = QColor::fromRgba(active ? functionItemRed : functionItemGreen);
        items.push_back(std::move(stop));
    }
    if (p.showDalvoStatusButton()) {
        const bool dalvo = p.isDalvoActive();
        // The label names the present state while the tap asks for the opposite: "Dalvo an" is
        // green and passes false.
        FunctionBarItem status =
            item(dalvo ? "Dalvo an" : "Dalvo aus", std::nullopt, 88, with(actions.dalvoStatus, !dalvo));
        status.statusColor = QColor::fromRgba(dalvo ? functionItemGreen : functionItemRed);
        items.push_back(std::move(status));
    }
    if (p.showDalvoDashboardButton()) {
        items.push_back(item("Dalvo-\nDashboard", std::nullopt, 118, actions.dalvoDashboard));
    }
    if (p.showCollectTablesButton()) {
        FunctionBarItem collect = item("Tische\nsammeln", quarnIcon(0xE882), 96, actions.collectTables);
        // With nothing to collect the item is disabled but keeps its place.
        collect.enabled = canCollectTables(board);
        items.push_back(std::move(collect));
    }
    {
        // Refresh is added for every board, with or without a session.
        FunctionBarItem refresh = item("Aktualisieren", quarnIcon(0xE87E), 96, actions.refresh);
        refresh.tooltip = QStringLiteral("Aktualisieren");
        items.push_back(std::move(refresh));
    }
    if (!kitchenPass) {
        FunctionBarItem view = item("Ansicht", Icons::view_sidebar_outlined, 96, actions.viewOptions);
        view.overflowOnly = true;
        items.push_back(std::move(view));
    }
    {
        FunctionBarItem server = item("Server &\nArbeitsstation", std::nullopt, 96, actions.changeServer);
        server.tooltip = QStringLiteral("Server und Arbeitsstationsnummer ändern");
        server.overflowOnly = true;
        items.push_back(std::move(server));
    }
    {
        FunctionBarItem remove = item("Bons\nlöschen", std::nullopt, 96, actions.deleteBons);
        remove.destructive = true;
        remove.overflowOnly = true;
        items.push_back(std::move(remove));
    }
    {
        FunctionBarItem lock = item("Sperren", quarnIcon(0xE889), 100, actions.lock);
        lock.overflowOnly = true;
        items.push_back(std::move(lock));
    }
    return items;
}

} // namespace orvento
