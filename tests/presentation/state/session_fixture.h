/*
 * Provides the common ground of the scope, session and action tests. ScopeFixture builds the
 * stores, a board with one bon and a listening fake server in SetUp; a test then saves a
 * configuration if it wants a session and calls makeScope, after which the scope opens the session
 * itself. The session gets real transports but a print worker and a sound player that write their
 * calls into one shared ServiceJournal. TearDown shuts the scope down and waits for the sessions
 * to end.
 */
#pragma once

// Shared pieces of the scope, session and action tests: a configuration store
// over in-memory stores, the fake point-of-sale server with a board, and
// recording doubles of the print worker and the sound player.

#include "core/config/config_store.h"
#include "core/diagnostics/client_log.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_session.h"

#include "support/server_board.h"
#include "support/fake_zrk_server.h"
#include "support/memory_stores.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace orvento::test {

// Notes what the session did with it.
struct ServiceJournal {
    // Entries stand in call order across the print worker and the sound player, because both write
    // to the same journal.
    QStringList entries;
    int count(const QString &entry) const { return static_cast<int>(entries.count(entry)); }
};

// Does no printing: the calls leave a journal line and finish at once. The journal is shared, so
// it can still be read after the session has destroyed the worker.
class RecordingPrintWorker final : public PrintWorker {
public:
    explicit RecordingPrintWorker(std::shared_ptr<ServiceJournal> journal) : journal_(std::move(journal)) {}
    void start() override { journal_->entries << QStringLiteral("print.start"); }
    Task<void> dispose() override
    {
        journal_->entries << QStringLiteral("print.dispose");
        co_return;
    }
    Task<void> pause() override
    {
        journal_->entries << QStringLiteral("print.pause");
        co_return;
    }
    Task<void> refresh(bool reloadConfiguration) override
    {
        // The flag becomes part of the text, so a test can tell a refresh that reloads the
        // configuration from a plain one.
        journal_->entries << (reloadConfiguration ? QStringLiteral("print.refresh reload") : QStringLiteral("print.refresh"));
        co_return;
    }
    Stream<PrintWorkerStatus> states() const override { return controller_.stream(); }
    const PrintWorkerStatus &status() const override { return status_; }
    const std::vector<PrinterBinding> &bindings() const override { return bindings_; }
    const Json &configuration() const override { return configuration_; }
    Task<void> saveBindings(std::vector<PrinterBinding> bindings) override
    {
        // Written before the move below, which leaves the parameter without a dependable size.
        journal_->entries << QStringLiteral("print.saveBindings %1").arg(bindings.size());
        bindings_ = std::move(bindings);
        co_return;
    }
    Task<void> deleteJob(QString jobId, QString expectedState) override
    {
        journal_->entries << QStringLiteral("print.deleteJob ") + jobId + QLatin1Char(' ') + expectedState;
        co_return;
    }
    Task<void> resolve(QString jobId, bool reprint) override
    {
        journal_->entries << QStringLiteral("print.resolve ") + jobId + (reprint ? QStringLiteral(" reprint") : QString());
        co_return;
    }
    // Lets a test play a status change. The status is stored first and sent second, so a listener
    // that asks status() sees the value it was just given.
    void publish(PrintWorkerStatus status)
    {
        status_ = status;
        controller_.add(std::move(status));
    }

private:
    std::shared_ptr<ServiceJournal> journal_;
    StreamController<PrintWorkerStatus> controller_;
    PrintWorkerStatus status_;
    std::vector<PrinterBinding> bindings_;
    Json configuration_ = Json::object();
};

class RecordingSoundPlayer final : public SoundPlayer {
public:
    explicit RecordingSoundPlayer(std::shared_ptr<ServiceJournal> journal) : journal_(std::move(journal)) {}
    Task<void> playNewBon(const Presentation &) override
    {
        journal_->entries << QStringLiteral("sound.newBon");
        co_return;
    }
    Task<void> playCancellation(const Presentation &) override
    {
        journal_->entries << QStringLiteral("sound.cancellation");
        co_return;
    }
    // Reports success each time; a test that gets true from the scope therefore knows that this
    // player was asked.
    bool unlock() override
    {
        journal_->entries << QStringLiteral("sound.unlock");
        return true;
    }
    Task<void> dispose() override
    {
        journal_->entries << QStringLiteral("sound.dispose");
        co_return;
    }

private:
    std::shared_ptr<ServiceJournal> journal_;
};

// A configuration of an HTTP connection to the fake server.
inline ClientConfig httpConfig(const FakeZrkServer &server, const QString &instance = QStringLiteral("inst-1"))
{
    // The port is read from the address the server is listening on. It goes in as the HTTP port;
    // the argument after it is the MQTT port.
    const QUrl url(server.baseUrl());
    return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), url.port(), 1883), server.workstationId(),
                        instance, TransportMode::http);
}

// Session parts for the tests: real transports from the configuration,
// recording print worker and sound player.
inline BoardSessionDeps recordingDeps(std::shared_ptr<ServiceJournal> journal, RecordingPrintWorker **worker = nullptr)
{
    BoardSessionDeps deps;
    // A constant in place of chance, so whatever the session derives from it is the same in each
    // run.
    deps.random = []() { return 0.5; };
    // The worker belongs to the session through the unique_ptr. The optional out pointer only
    // borrows it: it is set anew whenever a session is made and is valid no longer than that
    // session's worker. The variable it points to must outlive these deps.
    deps.makePrintWorker = [journal, worker](OrventoApi &, const ClientConfig &) {
        auto w = std::make_unique<RecordingPrintWorker>(journal);
        if (worker) {
            *worker = w.get();
        }
        return w;
    };
    deps.makeSoundPlayer = [journal](OrventoApi &) { return std::make_unique<RecordingSoundPlayer>(journal); };
    return deps;
}

// A scope over in-memory stores, the fake server with one bon, and
// recording print worker and sound player.
class ScopeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is a singleton for the whole process, so entries of an earlier test would
        // otherwise still be in it.
        ClientLog::instance().clear();
        prefs = std::make_shared<MemoryPreferenceStore>();
        secure = std::make_shared<MemorySecureStore>();
        store = std::make_unique<ConfigStore>(prefs, secure);
        // The bon has to be on the board before the snapshot is taken from it below.
        board.change({ServerBoard::bon(QStringLiteral("b1"), 1)});
        server = std::make_unique<FakeZrkServer>(7);
        ASSERT_TRUE(server->listen());
        server->setSnapshot(board.snapshot());
    }

    void TearDown() override
    {
        if (scope) {
            // The scope does not wait for the disposals on its own: the test
            // waits for every session it made, also those it replaced, so
            // none outlives the test.
            auto ended = startTask(scope->shutdown());
            // waitUntil keeps the event loop going, which the shutdown needs to finish; the limit
            // is ten seconds.
            const bool done = waitUntil([&] { return ended->done; }, 10000);
            // Released before the check, because ASSERT_TRUE returns on failure and the scope
            // would then still be there when the rest is torn down.
            scope.reset();
            ASSERT_TRUE(done);
        }
    }

    // Tests call this themselves, after they have prepared the store and the server. The scope
    // only borrows the store, which is why the fixture owns it.
    void makeScope()
    {
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.makeSession = [this](const ClientConfig &config) {
            // Counts replaced sessions too, so a test can see whether a change of configuration
            // led to a new one.
            ++sessionsMade;
            return BoardSession::create(config, recordingDeps(journal, &worker));
        };
        scope = std::make_unique<AppScope>(std::move(deps));
    }

    void saveConfig(const ClientConfig &config) { resultOf(store->save(config)); }

    bool live() const { return scope->syncStatus().get().phase() == SyncPhase::live; }

    std::shared_ptr<MemoryPreferenceStore> prefs;
    std::shared_ptr<MemorySecureStore> secure;
    std::unique_ptr<ConfigStore> store;
    ServerBoard board;
    std::unique_ptr<FakeZrkServer> server;
    std::shared_ptr<ServiceJournal> journal = std::make_shared<ServiceJournal>();
    RecordingPrintWorker *worker = nullptr;
    int sessionsMade = 0;
    // Declared last and so destroyed first, before the store, the server and the journal it works
    // with.
    std::unique_ptr<AppScope> scope;
};

} // namespace orvento::test
