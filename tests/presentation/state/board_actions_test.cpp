/*
 * Runs BoardActions against a fake point-of-sale server on loopback and checks what an action
 * sends, whether it asks for a fresh snapshot, and what changes locally on the way. Most tests
 * call goLive first, which brings the scope to the live phase and then empties the server's
 * request record, so later counts belong to the action under test. An action is a coroutine task
 * that resultOf runs to its end, rethrowing its failure. Two tests skip goLive and work on a scope
 * without a stored configuration.
 */
#include "presentation/state/board_actions.h"

#include "domain/command_service.h"
#include "presentation/state/ui_state.h"

#include "session_fixture.h"
#include "support/failing_processes.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::FailingProcesses;
using test::FakeZrkReply;
using test::ServerBoard;
using test::waitUntil;

class BoardActionsTest : public test::ScopeFixture {
protected:
    // The snapshot and the configuration must be in place before makeScope, because the scope
    // loads the store by itself from then on. The requests of the start-up are cleared at the end;
    // without that, snapshotsAsked would count the first snapshot as a resync.
    void goLive(Json presentation = Json::object())
    {
        server->setSnapshot(board.snapshot(std::move(presentation)));
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return live(); }));
        server->clearRequests();
    }

    // Parses the bodies of the command POSTs recorded since the last clearRequests. The list is
    // rebuilt on each call, so a test may call it before and after an action and compare.
    std::vector<Json> commandsSent() const
    {
        std::vector<Json> result;
        for (const auto &r : server->requestsTo(QStringLiteral("POST"), server->route(QStringLiteral("/commands")))) {
            result.push_back(r.json());
        }
        return result;
    }
    // A snapshot is a GET on the server's bare route, without a suffix, so counting those GETs
    // counts the resyncs.
    int snapshotsAsked() const { return server->countOf(QStringLiteral("GET"), server->route()); }
    BoardActions &actions() { return scope->actions(); }
    // Reads the quantity from the board the scope shows, not from the server. -1 means that the
    // line is not on the board, which keeps a missing line apart from one with nothing selected
    // (0).
    double selected(const QString &bonId, const QString &lineId)
    {
        for (const auto &bon : scope->board().get().bons()) {
            for (const auto &line : bon.lines()) {
                if (bon.id() == bonId && line.id() == lineId) {
                    return line.selectedQuantity();
                }
            }
        }
        return -1;
    }
};

// Table test: a row names the command type, the action and whether a snapshot must follow. In the
// table the three line actions, the acknowledgement, undo and the plain completion do without one,
// while the four settings commands ask for exactly one.
TEST_F(BoardActionsTest, EachActionSendsItsCommandAndResyncsWhereItMust)
{
    goLive(Json{{"IsDarkMode", true}});
    struct Case {
        const char *type;
        std::function<Task<void>(BoardActions &)> run;
        bool resync;
    };
    const QString b = QStringLiteral("b1"), l = QStringLiteral("b1-l0");
    const std::vector<Case> cases{
        {"line.complete", [&](BoardActions &a) { return a.completeLine(b, l); }, false},
        {"line.hide", [&](BoardActions &a) { return a.hideLine(b, l); }, false},
        {"line.preparation.set", [&](BoardActions &a) { return a.setLinePreparation(b, l, true); }, false},
        {"bon.highlight.acknowledge", [&](BoardActions &a) { return a.acknowledgeHighlight(b); }, false},
        {"interaction.undo", [](BoardActions &a) { return a.undo(); }, false},
        {"presentation.paginate-bons.set", [](BoardActions &a) { return a.setPaginateBons(true); }, true},
        {"kitchen-stop.set", [](BoardActions &a) { return a.setKitchenStop(true); }, true},
        {"dalvo.status.set", [](BoardActions &a) { return a.setDalvoStatus(false); }, true},
        {"presentation.color-scheme.set", [](BoardActions &a) { return a.toggleColorScheme(); }, true},
        {"bon.complete", [&](BoardActions &a) { return a.completeBon(b, true); }, false},
    };
    for (const auto &c : cases) {
        // Cleared per row, so that the exact counts below (one command, zero or one snapshot) are
        // not carried over from the row before.
        server->clearRequests();
        test::resultOf(c.run(actions()));
        const auto sent = commandsSent();
        ASSERT_EQ(sent.size(), 1u) << c.type;
        EXPECT_EQ(sent[0]["CommandType"], c.type);
        EXPECT_EQ(snapshotsAsked(), c.resync ? 1 : 0) << c.type;
    }
    // The mark was set in the fourth row. Four resyncs have run since then, so this also shows
    // that a new snapshot does not wipe it.
    EXPECT_TRUE(scope->uiState().state().acknowledgedHighlights().contains(b));
}

// The action takes no argument: it derives the value from the presentation on show. With
// IsDarkMode true the command must carry false.
TEST_F(BoardActionsTest, ToggleColorSchemeSendsTheNegationOfTheShownScheme)
{
    goLive(Json{{"IsDarkMode", true}});
    test::resultOf(actions().toggleColorScheme());
    ASSERT_EQ(commandsSent().size(), 1u);
    EXPECT_EQ(commandsSent()[0]["Value"], false) << commandsSent()[0].dump();
}

TEST_F(BoardActionsTest, ALineSelectionShowsAtOnceAndAFailedCommandRestoresTheServersBoard)
{
    goLive();
    // The refusal comes with HTTP status 200 and Success false in the body, so the action has to
    // read the reply to notice it.
    server->setCommandReply(FakeZrkReply::json(200, Json{{"Success", false}, {"ErrorCode", "denied"},
                                                          {"Message", "Nicht erlaubt"}}));
    bool changedBeforeReply = false;
    auto sub = scope->board().listen([&](const BoardData &) {
        // True only if the board already shows 2.0 while the server has recorded no command. Had
        // the change been published after the POST, commandsSent would hold one entry and the flag
        // would stay false.
        if (selected(QStringLiteral("b1"), QStringLiteral("b1-l1")) == 2.0 && commandsSent().empty()) {
            changedBeforeReply = true;
        }
    });
    EXPECT_THROW(test::resultOf(actions().setLineSelection(QStringLiteral("b1"), QStringLiteral("b1-l1"), 2.0)),
                 CommandException);
    // The resync's board reaches the scope through the event loop, possibly
    // just after the action ended.
    ASSERT_TRUE(test::runPosted());
    EXPECT_TRUE(changedBeforeReply) << "the optimistic change is published before the command goes out";
    EXPECT_EQ(snapshotsAsked(), 1) << "a full resync answers the failure";
    // 0.0 and not -1: the line is still on the board and carries the server's quantity again, so
    // the optimistic 2.0 is gone.
    EXPECT_EQ(selected(QStringLiteral("b1"), QStringLiteral("b1-l1")), 0.0);
}

// The key finds its lines by article, so the test learns from the flash map which line was
// changed: article 101 is line b1-l1 and no other.
TEST_F(BoardActionsTest, ArticleSelectionFlashesTheChangedLinesAndSendsTheRestrictionOnlyWhenAsked)
{
    goLive();
    const ArticleKey schnitzel(101, QStringLiteral("Schnitzel"), false, 0);
    test::resultOf(actions().adjustArticleSelection(false, schnitzel, QStringLiteral("increment"), std::nullopt));
    ASSERT_EQ(commandsSent().size(), 1u);
    const Json sent = commandsSent()[0];
    EXPECT_EQ(sent["CommandType"], "article.selection.adjust");
    // With no restriction the key must be absent altogether, not present as null or as an empty
    // list.
    EXPECT_FALSE(sent.contains("SelectionLineIds")) << sent.dump();
    const FlashKey key{QStringLiteral("b1"), QStringLiteral("b1-l1")};
    EXPECT_EQ(scope->flashes().state().count(key), 1u);
    EXPECT_EQ(scope->flashes().state().size(), 1u);

    // A change of no line: no flash, but still published and sent.
    server->clearRequests();
    // The flash of the first call may still be in the map, so its size would prove nothing. An
    // unchanged generation shows that no further pulse took place.
    const auto generation = scope->flashes().generation();
    const ArticleKey unknown(999, QStringLiteral("Gibt es nicht"), false, 0);
    int published = 0;
    auto sub = scope->board().listen([&](const BoardData &) { ++published; });
    test::resultOf(actions().adjustArticleSelection(false, unknown, QStringLiteral("increment"), std::nullopt));
    EXPECT_EQ(scope->flashes().generation(), generation);
    // A lower bound, since the board may be published more than once; what counts is that an
    // adjustment touching no line is still announced.
    EXPECT_GE(published, 1);
    EXPECT_EQ(commandsSent().size(), 1u);
}

TEST_F(BoardActionsTest, ABonFilterRestrictsTheArticleSelectionToItsLines)
{
    // Must come before goLive, which takes the snapshot from this board.
    board.change({ServerBoard::bon(QStringLiteral("b2"), 2)});
    Json presentation{{"ArtikelKumuliertNurGangExpanded", true}};
    goLive(presentation);
    const ArticleKey schnitzel(100, QStringLiteral("Schnitzel"), false, 0);
    test::resultOf(actions().adjustArticleSelection(false, schnitzel, QStringLiteral("increment"), std::nullopt));
    ASSERT_EQ(commandsSent().size(), 1u);
    const Json ids = commandsSent()[0]["SelectionLineIds"];
    ASSERT_TRUE(ids.is_array()) << commandsSent()[0].dump();
    // The list covers the lines of both bons, b1 and b2, four ids together.
    EXPECT_EQ(ids.size(), 4u);
}

// Counterpart of the exact-filter test below: with ArticleFilterExact off, a completion asks for a
// snapshot neither before nor after its command.
TEST_F(BoardActionsTest, CompletingWithoutAnExactArticleFilterNeedsNoResync)
{
    goLive();
    test::resultOf(actions().completeBon(QStringLiteral("b1"), std::nullopt, QStringLiteral("A"), true));
    EXPECT_EQ(snapshotsAsked(), 0);
    ASSERT_EQ(commandsSent().size(), 1u);
}

TEST_F(BoardActionsTest, CompletingCarriesThePrintChoiceOnlyWhenOneWasMade)
{
    goLive();
    struct Case {
        std::optional<bool> suppressPrint;
        Json expected; // null: the key is left out
    };
    // Three states, not two: no choice leaves SuppressPrint out, while an explicit false is sent
    // as false. A null Json stands for the missing key, which is why Json(false) can be told apart
    // from it.
    const std::vector<Case> cases = {{std::nullopt, Json()}, {false, Json(false)}, {true, Json(true)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected.dump());
        // The requests are not cleared between rows, so the new command is recognised by the count
        // growing by one and read from the back of the list.
        const auto before = commandsSent().size();
        test::resultOf(actions().completeBon(QStringLiteral("b1"), c.suppressPrint));
        ASSERT_EQ(commandsSent().size(), before + 1);
        const Json sent = commandsSent().back();
        EXPECT_EQ(sent["CommandType"], "bon.complete");
        EXPECT_EQ(sent["BonId"], "b1");
        EXPECT_EQ(sent["PrintOnly"], false);
        if (c.expected.is_null()) {
            EXPECT_FALSE(sent.contains("SuppressPrint")) << sent.dump();
        } else {
            EXPECT_EQ(sent["SuppressPrint"], c.expected) << sent.dump();
        }
    }
}

TEST_F(BoardActionsTest, CompletingUnderAnExactArticleFilterResyncsAfterwardsEvenOnFailure)
{
    goLive(Json{{"ArticleFilterExact", true}});
    const ArticleKey schnitzel(100, QStringLiteral("Schnitzel"), false, 0);
    scope->uiState().setFilters(FilterState::empty().copyWith(FilterState::Changes{.article = schnitzel}));
    // setFilters cuts filters down to what the view allows. This makes sure that the article
    // filter is really active, since otherwise the completion would take the path without resyncs.
    ASSERT_TRUE(scope->uiState().state().filters().article());
    server->setCommandReply(FakeZrkReply::json(200, Json{{"Success", false}, {"ErrorCode", "x"}, {"Message", "Nein"}}));
    const int before = snapshotsAsked();
    EXPECT_ANY_THROW(test::resultOf(actions().completeBon(QStringLiteral("b1"), std::nullopt)));
    // The fresh snapshot before the completion, and the full resync after it.
    EXPECT_GE(snapshotsAsked() - before, 2);
}

TEST_F(BoardActionsTest, WithoutASessionActionsDoNothingButTheLocalMark)
{
    makeScope();
    // Waits until the scope has finished looking for a configuration. Only then is the absence of
    // a session the final result and not a passing state of the start.
    ASSERT_TRUE(waitUntil([&] { return !scope->appConfig().state().isLoading(); }));
    test::resultOf(actions().completeLine(QStringLiteral("b"), QStringLiteral("l")));
    test::resultOf(actions().refresh());
    // An empty optional is how send and unlockAudio report that there was no session, as opposed
    // to a result of false.
    EXPECT_FALSE(test::resultOf(actions().send(CommandRequest::undo())).has_value());
    EXPECT_FALSE(actions().unlockAudio().has_value());
    test::resultOf(actions().acknowledgeHighlight(QStringLiteral("b9")));
    EXPECT_TRUE(scope->uiState().state().acknowledgedHighlights().contains(QStringLiteral("b9")));
    // Covers every kind of request, so neither a command nor a snapshot was attempted.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(BoardActionsTest, UnlockAudioReachesTheSessionsPlayer)
{
    goLive();
    // The true comes from RecordingSoundPlayer, which also writes the journal entry; both together
    // show that the call reached the session's player.
    EXPECT_EQ(actions().unlockAudio(), true);
    EXPECT_EQ(journal->count(QStringLiteral("sound.unlock")), 1);
}

TEST_F(BoardActionsTest, ADashboardThatCannotStartFailsWithTheLaunchersText)
{
    FailingProcesses processes;
    makeScope();
    // A separate BoardActions on the same scope, so that the failing process launcher can be
    // passed in. No session is needed to open the dashboard.
    BoardActions own(*scope, &processes);
    try {
        test::resultOf(own.openDalvoDashboard());
        // Reached only when nothing was thrown; without it a launch that succeeds would let the
        // test pass.
        FAIL() << "expected a failure";
    } catch (const CommandException &e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_FALSE(e.isConflict());
    }
}

} // namespace
} // namespace orvento
