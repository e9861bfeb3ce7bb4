#pragma once

// The setup screens in a window frame over a scope with in-memory stores and
// the fake server; the server search is scripted.

#include "core/async/completer.h"
#include "core/discovery/zrk_discovery.h"
#include "presentation/screens/setup/setup_parts.h"
#include "presentation/state/app_scope.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/window_frame.h"

#include "presentation/state/session_fixture.h"
#include "support/fake_desktop_window.h"
#include "support/network_namespace.h"
#include "support/screen/screen.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace orvento::test {

// Searches that end when the test says so, with the servers it gives.
class ScriptedDiscovery final : public ZrkDiscovery {
public:
    struct Shared {
        std::deque<std::shared_ptr<Completer<std::vector<ZrkServerEndpoint>>>> pending;
        int searches = 0;
        // Discovery objects that exist now.
        int alive = 0;
    };

    explicit ScriptedDiscovery(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { ++shared_->alive; }
    ~ScriptedDiscovery() override { --shared_->alive; }
    ScriptedDiscovery(const ScriptedDiscovery &) = delete;
    ScriptedDiscovery &operator=(const ScriptedDiscovery &) = delete;

    Task<std::vector<ZrkServerEndpoint>> discover() override
    {
        auto completer = std::make_shared<Completer<std::vector<ZrkServerEndpoint>>>();
        shared_->pending.push_back(completer);
        ++shared_->searches;
        auto future = completer->future();
        co_return co_await future;
    }

private:
    std::shared_ptr<Shared> shared_;
};

inline ZrkServerEndpoint foundServer(const QString &id, const QString &host = QStringLiteral("10.0.0.1"),
                                     int mqtt = 20040, int http = 20030)
{
    return ZrkServerEndpoint(id, QStringLiteral("Kasse ") + id, std::nullopt, host, {host}, std::nullopt, mqtt, http,
                             std::nullopt, false);
}

class SetupFixture : public ScopeFixture {
protected:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        // A screen test that would reach the real search fails unless it runs
        // in a private network with nothing but loopback.
        makeDiscovery = []() -> std::unique_ptr<ZrkDiscovery> {
            EXPECT_TRUE(insidePrivateNetwork() && onlyLoopbackPresent()) << "multicast outside a private network";
            if (!insidePrivateNetwork() || !onlyLoopbackPresent()) {
                return std::make_unique<ScriptedDiscovery>(std::make_shared<ScriptedDiscovery::Shared>());
            }
            return createDiscovery();
        };
        screen = std::make_unique<Screen>(nullptr, QSize(1024, 700));
        // The program's assets as the build copies them (the header's icon).
        Assets::setRoot(qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets"));
    }

    void TearDown() override
    {
        if (frame) {
            frame->modals().dismissTop();
        }
        // Pending searches end empty; their results must not reach a closed screen.
        for (auto &c : searches->pending) {
            c->complete({});
        }
        screen->settle();
        // Pushed pages close first, so their push tasks end.
        if (frame) {
            for (int guard = frame->navigator().depth(); guard > 0; --guard) {
                QWidget *top = frame->navigator().top();
                if (!top || top == frame->navigator().root()) {
                    break;
                }
                frame->navigator().close(top);
            }
        }
        screen->settle();
        spin(20);
        delete frame.data();
        spin(50);
        ScopeFixture::TearDown();
        screen.reset();
        Assets::setRoot(QString());
    }

    void useScriptedDiscovery()
    {
        auto shared = searches;
        makeDiscovery = [shared]() { return std::make_unique<ScriptedDiscovery>(shared); };
    }

    void makeSetupScope()
    {
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.makeSession = [this](const ClientConfig &config) {
            ++sessionsMade;
            return BoardSession::create(config, recordingDeps(journal, &worker));
        };
        deps.makeDiscovery = makeDiscovery;
        deps.makeTransport = makeTransport;
        scope = std::make_unique<AppScope>(std::move(deps));
        frame = new WindowFrame(screen->scheduler());
        screen->setContent(frame);
    }

    SetupServices services() { return SetupServices{scope.get(), window}; }

    // Ends the oldest running search with the servers.
    void finishSearch(std::vector<ZrkServerEndpoint> found)
    {
        ASSERT_FALSE(searches->pending.empty());
        auto c = searches->pending.front();
        searches->pending.pop_front();
        c->complete(std::move(found));
        screen->settle();
    }

    std::shared_ptr<ScriptedDiscovery::Shared> searches = std::make_shared<ScriptedDiscovery::Shared>();
    std::function<std::unique_ptr<ZrkDiscovery>()> makeDiscovery;
    std::function<std::unique_ptr<OrventoTransport>(const ClientConfig &)> makeTransport;
    std::shared_ptr<FakeDesktopWindow> window = std::make_shared<FakeDesktopWindow>();
    std::unique_ptr<Screen> screen;
    QPointer<WindowFrame> frame;
};

} // namespace orvento::test
