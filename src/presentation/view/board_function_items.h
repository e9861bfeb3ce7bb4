#pragma once

#include "presentation/view/function_bar_item.h"

#include <functional>
#include <vector>

namespace orvento {

class BoardData;

// What the board's function items do when tapped. An overlay opener that is
// empty does not exist yet: its item is left out. Every other action is
// called as it is (the screen makes them; see BoardScreenActions).
struct BoardFunctionActions {
    // The overlays over the board session (offered only with a session).
    std::function<void()> menuOrders;
    std::function<void()> archive;
    std::function<void()> articles;
    std::function<void()> messaging;
    std::function<void()> statistics;

    std::function<void()> undo;
    // Asks first; gets whether the kitchen stop is active now.
    std::function<void(bool active)> kitchenStop;
    // Gets the new Dalvo status (the negation of the one shown).
    std::function<void(bool value)> dalvoStatus;
    std::function<void()> dalvoDashboard;
    std::function<void()> collectTables;
    std::function<void()> refresh;
    std::function<void()> viewOptions;
    std::function<void()> changeServer;
    std::function<void()> deleteBons;
    std::function<void()> lock;
};

// The status colours of the function items.
inline constexpr unsigned functionItemRed = 0xFFFF1919;
inline constexpr unsigned functionItemGreen = 0xFF19A053;

// Whether the board's kitchen stop is active: the overview or the
// presentation says so.
bool isKitchenStopActive(const BoardData &board);

// The function bar's items for the board, in their order, with or without a
// board session.
std::vector<FunctionBarItem> boardFunctionItems(const BoardData &board, bool hasSession,
                                                const BoardFunctionActions &actions);

} // namespace orvento
