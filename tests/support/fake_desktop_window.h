#pragma once

#include "core/async/completer.h"
#include "core/errors.h"
#include "core/platform/desktop_window.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace orvento::test {

// A window manager in memory. Operations can be made to hang (they answer
// only when the fake goes away) or to fail; after show() the window turns
// visible once isVisible has been asked asksUntilVisible times.
class FakeDesktopWindow final : public DesktopWindow {
public:
    bool fullScreen = true;
    bool maximized = false;
    bool visible = true;
    int asksUntilVisible = 0;
    QSize minimum{1000, 650};
    QRect geometry{0, 0, 1600, 1000};
    std::set<std::string> hanging;
    std::set<std::string> failing;
    bool closed = false;
    std::vector<std::string> calls;

    Task<bool> isFullScreen() override
    {
        co_await enter("isFullScreen");
        co_return fullScreen;
    }
    Task<void> setFullScreen(bool on) override
    {
        co_await enter("setFullScreen");
        fullScreen = on;
    }
    Task<bool> isMaximized() override
    {
        co_await enter("isMaximized");
        co_return maximized;
    }
    Task<void> unmaximize() override
    {
        co_await enter("unmaximize");
        maximized = false;
    }
    Task<void> setMinimumSize(QSize size) override
    {
        co_await enter("setMinimumSize");
        minimum = size;
    }
    Task<QSize> size() override
    {
        co_await enter("size");
        co_return geometry.size();
    }
    Task<QRect> bounds() override
    {
        co_await enter("bounds");
        co_return geometry;
    }
    Task<void> setBounds(QRect bounds) override
    {
        co_await enter("setBounds");
        geometry = bounds;
    }
    Task<bool> isVisible() override
    {
        co_await enter("isVisible");
        if (!visible && shown_ && ++asksAfterShow_ > asksUntilVisible) {
            visible = true;
        }
        co_return visible;
    }
    Task<void> close() override
    {
        co_await enter("close");
        closed = true;
        visible = false;
    }
    Task<void> show() override
    {
        co_await enter("show");
        shown_ = true;
        if (asksUntilVisible == 0) {
            visible = true;
        }
    }

    int count(const std::string &op) const { return static_cast<int>(std::count(calls.begin(), calls.end(), op)); }

private:
    Task<void> enter(std::string op)
    {
        calls.push_back(op);
        if (failing.count(op)) {
            throw StateError(QStringLiteral("Fenstermanager verweigert ") + QString::fromStdString(op));
        }
        if (hanging.count(op)) {
            // Only the fake holds the completer: when it goes away the wait
            // fails and the operation ends.
            pending_.emplace_back();
            auto future = pending_.back().future();
            co_await future;
        }
    }

    bool shown_ = false;
    int asksAfterShow_ = 0;
    std::vector<Completer<void>> pending_;
};

} // namespace orvento::test
