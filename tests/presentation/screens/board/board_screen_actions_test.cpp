/*
 * Drives BoardScreenActions through its gesture methods and function items, and checks the
 * commands posted to a scripted server, the message line and the view state. A test usually calls
 * goLive first, which publishes a board snapshot, waits until the scope is live and builds the
 * actions around scripted dialogs in place of a user. A gesture is then run to its end, or started
 * and held while a dialog is open, and commandsSent reads back the posted bodies. Recorded
 * requests and dialog calls pile up in the fixture, so steps that count them clear them first or
 * count on from before.
 */
#include "presentation/screens/board/board_screen_actions.h"
#include "presentation/screens/board/view_options_dialog.h"
#include "presentation/widgets/form_controls.h"

#include "core/errors.h"
#include "data/models/json_reader.h"
#include "data/transport/orvento_transport.h"
#include "domain/command_service.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/widgets/window_frame.h"

#include "presentation/state/session_fixture.h"
#include "support/failing_processes.h"
#include "support/fake_desktop_window.h"
#include "support/screen/screen.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::Screen;
using test::ServerBoard;
using test::waitUntil;

// What a scripted dialog was asked.
struct Asked {
    QString title;
    QString message;
};

// The arguments of one opening of the time editor, copied at the call so that a test can compare
// them after the dialog has answered.
struct TimeEditorCall {
    // The bon's creation time when it has no cash date; empty when it has neither.
    std::optional<DateTime> base;
    bool immediate = false;
    // The time being edited, pickup or delivery. It stays empty when only the other one is set.
    std::optional<DateTime> current;
    bool relative = false;
    QString title;
};

// The dialogs answered from scripts, noting what they were asked.
struct ScriptedDialogs {
    // Used up from the front, one per question. Once it is empty a question is answered false, so
    // an unplanned question never agrees to anything.
    std::deque<bool> confirmAnswers;
    std::vector<Asked> confirms;
    std::vector<Asked> infos;
    // Empty stands for a cancelled dialog. Unlike confirmAnswers it is not used up: the same
    // answer serves every later call until a test changes it.
    std::optional<QuantityInput> quantityAnswer;
    std::vector<std::pair<QString, double>> quantityAsked; // title, max
    // Holds the last call's value only, while quantityAsked keeps one entry per call.
    std::optional<double> quantityInitial;
    std::optional<TimeEditResult> timeAnswer;
    std::optional<bool> modeChangeTo; // the editor switches its mode before it answers
    std::vector<TimeEditorCall> timeEditors;
    std::optional<BonMenuAction> menuAnswer;
    std::vector<QRectF> menuRects;
    std::vector<bool> menuShowCompleted;
    std::optional<PrintChoice> printAnswer;
    int printDialogs = 0;
    // While set, a confirmation waits for this completer.
    std::shared_ptr<Completer<bool>> pendingConfirm;

    // The lambdas capture this and read the scripts when a dialog opens. Answers can therefore be
    // changed after the actions were built, and this object has to outlive the dialogs it returns.
    BoardScreenDialogs make()
    {
        BoardScreenDialogs d;
        d.confirm = [this](QWidget *, QString title, QString message) -> Task<bool> {
            // Noted before any waiting, so a question counts as asked even while its answer is
            // still pending.
            confirms.push_back({title, message});
            if (pendingConfirm) {
                // The local copy keeps the completer alive across the co_await. A test may reset
                // pendingConfirm while this question is open, so that the next question is
                // answered from confirmAnswers instead.
                auto pending = pendingConfirm;
                co_return co_await awaitFuture(pending->future());
            }
            bool answer = false;
            if (!confirmAnswers.empty()) {
                answer = confirmAnswers.front();
                confirmAnswers.pop_front();
            }
            co_return answer;
        };
        d.info = [this](QWidget *, QString title, QString message) -> Task<void> {
            infos.push_back({title, message});
            co_return;
        };
        d.quantity = [this](QWidget *, QString title, double max,
                            QuantityDialogOptions options) -> Task<std::optional<QuantityInput>> {
            quantityAsked.emplace_back(title, max);
            quantityInitial = options.initialQuantity;
            co_return quantityAnswer;
        };
        d.timeEditor = [this](QWidget *, std::optional<DateTime> base, bool immediate, std::optional<DateTime> current,
                              bool relative, std::function<void(bool)> onModeChanged, QString title,
                              Scheduler &) -> Task<std::optional<TimeEditResult>> {
            timeEditors.push_back({base, immediate, current, relative, title});
            // The mode change is reported before the answer, as when a user switches the mode and
            // then cancels. With an empty timeAnswer this shows whether the mode survives a
            // cancel.
            if (modeChangeTo) {
                onModeChanged(*modeChangeTo);
            }
            co_return timeAnswer;
        };
        // Only the rectangle and the flag are noted, because the tests check where the menu opens
        // and which state its completed-lines entry starts from.
        d.bonMenu = [this](QWidget *, Bon, Presentation, QRectF rect,
                           bool showCompleted) -> Task<std::optional<BonMenuAction>> {
            menuRects.push_back(rect);
            menuShowCompleted.push_back(showCompleted);
            co_return menuAnswer;
        };
        d.printOptions = [this](QWidget *, Presentation) -> Task<std::optional<PrintChoice>> {
            ++printDialogs;
            co_return printAnswer;
        };
        return d;
    }
};

using test::FailingProcesses;

// The window: a strip above the frame, so that window and modal-layer
// coordinates differ.
constexpr int stripHeight = 40;

// Puts a window frame with an empty root page on a test screen and builds the actions on that
// page. The flags shown_ and barShown_ play the screen's visibility and can be flipped while a
// dialog is waiting.
class BoardScreenActionsTest : public test::ScopeFixture {
protected:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        auto *window = new QWidget;
        screen_ = std::make_unique<Screen>(window, QSize(1024, 640));
        frame_ = new WindowFrame(screen_->scheduler(), window);
        // The strip takes 40 of the 640 pixels and the frame the other 600, so a point at window y
        // 100 lies at y 60 inside the frame.
        frame_->setGeometry(0, stripHeight, 1024, 600);
        frame_->show();
        page_ = new QWidget;
        frame_->navigator().setRoot(page_);
        screen_->settle();
    }

    // The order matters: the actions were built on the scope and on a page inside the window, so
    // they go before the base class tears down and before the screen is dropped.
    void TearDown() override
    {
        actions_.reset();
        ScopeFixture::TearDown();
        screen_.reset();
    }

    // The server's board with these bons besides b1, the presentation, live.
    void goLive(Json presentation = Json::object(), std::vector<Json> bons = {}, BoardActions *own = nullptr)
    {
        // The bons join the server's board before the snapshot is taken from it, and the snapshot
        // is in place before makeScope, so the first load already carries them.
        if (!bons.empty()) {
            board.change(bons);
        }
        server->setSnapshot(board.snapshot(std::move(presentation)));
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return live(); }));
        // Drops the requests made while connecting, so that a test's counts start at zero.
        server->clearRequests();
        makeActions(own);
    }

    // Can be called again within a test. It replaces the current actions and takes up the
    // fixture's values as they are now; without an own BoardActions the scope's are used.
    void makeActions(BoardActions *own = nullptr)
    {
        BoardScreenContext context(page_, *scope, own ? *own : scope->actions());
        // Asked at each call rather than copied, so a test can hide the screen or the function bar
        // between a question and its answer.
        context.isShown = [this] { return shown_; };
        context.functionBarShown = [this] { return barShown_; };
        context.dialogs = dialogs.make();
        // Keeps the options the picker was opened with and supplies a blank page, since the tests
        // look only at what is handed over and at when the page closes.
        context.pages.serverPicker = [this](const ServerPickerOptions &options) -> QWidget * {
            pickerOptions.push_back(options);
            return new QWidget;
        };
        // Taken over at this moment. A test that sets window_ later has to call makeActions again
        // for it to count.
        context.window = window_;
        // Set on the context directly because ScriptedDialogs has no exit script; it notes which
        // window was to be closed and closes nothing.
        context.dialogs.exitConfirmation = [this](QWidget *, AppScope &, DesktopWindow &window) -> Task<void> {
            exitsAsked.push_back(&window);
            co_return;
        };
        actions_ = std::make_unique<BoardScreenActions>(std::move(context));
    }

    // Parses the bodies of the POST requests to the commands route recorded since the last
    // clearRequests. Requests to other routes, such as those of a refresh, do not count. The list
    // is built anew at each call, so a test that reads several fields usually keeps one copy.
    std::vector<Json> commandsSent() const
    {
        std::vector<Json> result;
        for (const auto &r : server->requestsTo(QStringLiteral("POST"), server->route(QStringLiteral("/commands")))) {
            result.push_back(r.json());
        }
        return result;
    }

    // Looks the bon up in the board as it stands now and returns a copy, which stays unchanged
    // when the board is refreshed later.
    Bon bon(const QString &id) const
    {
        for (const Bon &b : scope->board().get().bons()) {
            if (b.id() == id) {
                return b;
            }
        }
        // ADD_FAILURE marks the test as failed without leaving the function, which an ASSERT could
        // not do here because the function returns a value. The empty bon lets the test run on to
        // its own checks.
        ADD_FAILURE() << "no bon " << id.toStdString();
        return Bon();
    }
    BonLine line(const QString &bonId, const QString &lineId) const
    {
        // Held in a local on purpose: looping over bon(bonId).lines() directly could leave the
        // loop reading from a temporary that is already destroyed.
        const Bon b = bon(bonId);
        for (const BonLine &l : b.lines()) {
            if (l.id() == lineId) {
                return l;
            }
        }
        ADD_FAILURE() << "no line " << lineId.toStdString();
        return BonLine();
    }
    BoardData current() const { return scope->board().get(); }
    QString messageShown() const { return frame_->messageLine().text(); }
    // Waits for the task's end and passes on whatever it threw. Tasks that wait for a page or an
    // open question are started with startTask instead, as this call would not come back.
    void run(Task<void> task) { test::resultOf(std::move(task)); }

    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *page_ = nullptr;
    bool shown_ = true;
    bool barShown_ = true;
    ScriptedDialogs dialogs;
    std::vector<ServerPickerOptions> pickerOptions;
    // Null unless a test sets it; without a window, exit asks nothing.
    std::shared_ptr<DesktopWindow> window_;
    std::vector<DesktopWindow *> exitsAsked;
    std::unique_ptr<BoardScreenActions> actions_;
};

// A line as the server writes it. The status is "offen" for an open line and "fertig" for a done
// one. The description is fixed to "Suppe", which the quantity dialog's title is later compared
// with.
Json lineJson(const char *id, double quantity, double selected, const char *status = "offen", bool header = false)
{
    return Json{{"Id", id},          {"Sort", 0},           {"Quantity", quantity}, {"SelectedQuantity", selected},
                {"ArticleNumber", 100}, {"Course", 1},      {"Description", "Suppe"}, {"Status", status},
                {"IsCourseHeader", header}};
}

Json bonJson(const char *id, int number, std::vector<Json> lines, Json fields = Json::object())
{
    Json bon{{"Id", id}, {"Number", number}, {"Sort", number}, {"Lines", lines}};
    // Written after the defaults, so a field with the same key as one of them replaces it instead
    // of being added twice.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        bon[it.key()] = it.value();
    }
    return bon;
}

// --- completion

TEST_F(BoardScreenActionsTest, CompletionSendsWhatThePrintChoiceSays)
{
    // The flag alone is enough for the dialog to open on b1, which is an ordinary bon with open
    // lines.
    goLive(Json{{"ShowPrintOptions", true}});
    struct Case {
        const char *name;
        PrintChoice choice;
        // None means that the body must not have the key at all, not that its value is null.
        std::optional<std::string> mode;
        bool printOnly;
        bool suppressPrint;
    };
    // Each row pairs a dialog answer with the body it must produce. For example "aggregated" with
    // its second field true gives PrintMode "aggregated", PrintOnly true and SuppressPrint false.
    // Only "Kein Ausdruck" has no mode, and it is also the only one to send SuppressPrint true.
    const Case cases[] = {
        {"Sammelbon", PrintChoice{QStringLiteral("aggregated"), false, std::nullopt}, "aggregated", false, false},
        {"Einzelbons", PrintChoice{QStringLiteral("individual"), false, std::nullopt}, "individual", false, false},
        {"Einzelbon Einzelmenge", PrintChoice{QStringLiteral("individual-unit"), false, std::nullopt},
         "individual-unit", false, false},
        {"Gesamten Bon drucken", PrintChoice{QStringLiteral("aggregated"), true, std::nullopt}, "aggregated", true,
         false},
        {"Einzelbons drucken", PrintChoice{QStringLiteral("individual"), true, std::nullopt}, "individual", true, false},
        {"Kein Ausdruck", PrintChoice{std::nullopt, false, true}, std::nullopt, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        dialogs.printDialogs = 0;
        dialogs.printAnswer = c.choice;
        run(actions_->onCompleteBon(bon(QStringLiteral("b1")), current()));
        EXPECT_EQ(dialogs.printDialogs, 1);
        auto sent = commandsSent();
        // An ASSERT, because the next lines index into the list.
        ASSERT_EQ(sent.size(), 1u);
        Json body = sent[0];
        EXPECT_EQ(body["CommandType"], "bon.complete");
        EXPECT_EQ(body["BonId"], "b1");
        EXPECT_EQ(body["PrintOnly"], c.printOnly) << body.dump();
        EXPECT_EQ(body["GroupByCourse"], false) << body.dump();
        // The command always carries the flag; a choice that prints says false.
        ASSERT_TRUE(body.contains("SuppressPrint")) << body.dump();
        EXPECT_EQ(body["SuppressPrint"], c.suppressPrint) << body.dump();
        if (c.mode) {
            EXPECT_EQ(body["PrintMode"], *c.mode) << body.dump();
        } else {
            EXPECT_FALSE(body.contains("PrintMode")) << body.dump();
        }
    }

    // Cancelled: nothing at all.
    server->clearRequests();
    // An empty answer is a cancel. It has to stop the completion itself, not just the printing.
    dialogs.printAnswer.reset();
    run(actions_->onCompleteBon(bon(QStringLiteral("b1")), current()));
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_FALSE(frame_->messageLine().isShowing());

    // Without printing: never the dialog, always the flag.
    dialogs.printDialogs = 0;
    run(actions_->onCompleteWithoutPrint(bon(QStringLiteral("b1"))));
    EXPECT_EQ(dialogs.printDialogs, 0);
    ASSERT_EQ(commandsSent().size(), 1u);
    EXPECT_EQ(commandsSent()[0]["SuppressPrint"], true);
    EXPECT_EQ(commandsSent()[0]["PrintOnly"], false);
    EXPECT_FALSE(commandsSent()[0].contains("PrintMode"));
}

// The dialog needs three things together: ShowPrintOptions, a board that is no kitchen pass, and
// an open line that is no course header. Each of the first four cases lacks one of them and the
// last has all. The completion is sent either way; only PrintMode depends on the question.
TEST_F(BoardScreenActionsTest, CompletionAsksForPrintOptionsOnlyWhereTheyApply)
{
    struct Case {
        const char *name;
        Json presentation;
        const char *bonId;
        bool asks;
    };
    const Case cases[] = {
        {"a kitchen pass", Json{{"ShowPrintOptions", true}, {"IsKitchenPass", true}}, "b1", false},
        {"no print options", Json::object(), "b1", false},
        {"only done lines", Json{{"ShowPrintOptions", true}}, "done", false},
        {"only a course header", Json{{"ShowPrintOptions", true}}, "header", false},
        {"open lines", Json{{"ShowPrintOptions", true}}, "b1", true},
    };
    // The two extra bons stay for the whole test, and only the presentation changes from case to
    // case.
    goLive(Json::object(), {bonJson("done", 2, {lineJson("done-l0", 1, 0, "fertig")}),
                            bonJson("header", 3, {lineJson("header-l0", 1, 0, "offen", true)})});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json p = c.presentation;
        // The presentation arrives with a fresh snapshot.
        server->setSnapshot(board.snapshot(p));
        run(scope->actions().refresh());
        // Makes sure the new presentation has arrived before the completion runs; otherwise a case
        // would be judged by the previous one's flags.
        ASSERT_EQ(current().presentation().isKitchenPass(), p.value("IsKitchenPass", false));
        server->clearRequests();
        dialogs.printDialogs = 0;
        // An answer is ready even where no question is expected. Should the dialog open wrongly,
        // its mode would turn up in the body and fail the check below as well.
        dialogs.printAnswer = PrintChoice{QStringLiteral("individual"), false, std::nullopt};
        run(actions_->onCompleteBon(bon(QString::fromUtf8(c.bonId)), current()));
        EXPECT_EQ(dialogs.printDialogs, c.asks ? 1 : 0);
        auto sent = commandsSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].contains("PrintMode"), c.asks) << sent[0].dump();
        ASSERT_TRUE(sent[0].contains("SuppressPrint")) << sent[0].dump();
        EXPECT_EQ(sent[0]["SuppressPrint"], false) << sent[0].dump();
        EXPECT_EQ(sent[0]["PrintOnly"], false);
    }
}

// --- lines

TEST_F(BoardScreenActionsTest, LineGesturesSendTheirSelection)
{
    // The numbers are quantity and selection. They cover a negative line, a full one, an empty
    // one, a course header and a selection far beyond its quantity. At 1e300 adding 1 no longer
    // changes a double, so that result can only come from limiting to the quantity.
    goLive(Json::object(), {bonJson("n", 2,
                                    {lineJson("n-neg", -3, -1), lineJson("n-full", 2, 2), lineJson("n-zero", 0, 0),
                                     lineJson("n-head", 1, 0, "offen", true), lineJson("n-over", 2, 1e300)})});
    using Op = Task<void> (BoardScreenActions::*)(Bon, BonLine);
    struct Case {
        const char *name;
        Op op;
        const char *lineId;
        double expected;
    };
    // A tap moves the selection one unit away from zero and stops at the quantity: -1 of -3
    // becomes -2, 2 of 2 stays 2, and 1e300 of 2 becomes 2. A decrement moves one unit back
    // towards zero, so -1 becomes 0. A toggle clears a partial selection as well as a full one. A
    // course header only switches between 0 and 1.
    const Case cases[] = {
        {"tap -3/-1", &BoardScreenActions::onLineTap, "n-neg", -2},
        {"decrement -3/-1", &BoardScreenActions::onDecrementQuantity, "n-neg", 0},
        {"toggle -3/-1", &BoardScreenActions::onToggleLineSelection, "n-neg", 0},
        {"tap on a full line", &BoardScreenActions::onLineTap, "n-full", 2},
        {"toggle on a full line", &BoardScreenActions::onToggleLineSelection, "n-full", 0},
        {"tap on quantity 0", &BoardScreenActions::onLineTap, "n-zero", 0},
        {"tap on a course header at 0", &BoardScreenActions::onLineTap, "n-head", 1},
        {"tap beyond the quantity", &BoardScreenActions::onLineTap, "n-over", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        // The line as the server has it (a failed optimistic change is undone by a resync).
        const BonLine l = line(QStringLiteral("n"), QString::fromUtf8(c.lineId));
        // A pointer to a member function needs the raw pointer, because std::unique_ptr has no ->*
        // operator.
        run((actions_.get()->*c.op)(bon(QStringLiteral("n")), l));
        auto sent = commandsSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["CommandType"], "line.selection.set");
        EXPECT_EQ(sent[0]["LineId"], c.lineId);
        EXPECT_EQ(sent[0]["Quantity"].get<double>(), c.expected) << sent[0].dump();
        // Compares the JSON text, since -0.0 equals 0.0 as a number and would pass the check
        // above. Going from -1 back to zero must be written without a minus sign.
        EXPECT_EQ(sent[0]["Quantity"].dump().front() == '-', c.expected < 0) << "no negative zero: " << sent[0].dump();
        // Back to the server's board for the next case.
        run(scope->actions().refresh());
    }
    // With selection 1 a course header's tap sends 0.
    BonLine header = line(QStringLiteral("n"), QStringLiteral("n-head"));
    // Changes this copy only; the server's line still has selection 0. Sending 0 therefore shows
    // that the gesture goes by the line it was given, as the board's own line would have led to 1.
    header = header.copyWith(1.0);
    server->clearRequests();
    run(actions_->onLineTap(bon(QStringLiteral("n")), header));
    ASSERT_EQ(commandsSent().size(), 1u);
    EXPECT_EQ(commandsSent()[0]["Quantity"].get<double>(), 0.0);
}

TEST_F(BoardScreenActionsTest, LongPressAsksForTheQuantityAndACancelSendsNothing)
{
    // The first line has 9 selected of 4, so the dialog has to start at 4. The second is negative,
    // with -1 selected of -3.
    goLive(Json::object(), {bonJson("n", 2, {lineJson("n-l", 4, 9), lineJson("n-neg", -3, -1)})});
    dialogs.quantityAnswer.reset();
    run(actions_->onLineLongPress(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-l"))));
    ASSERT_EQ(dialogs.quantityAsked.size(), 1u);
    EXPECT_EQ(dialogs.quantityAsked[0].first, QStringLiteral("Suppe"));
    EXPECT_EQ(dialogs.quantityAsked[0].second, 4.0);
    EXPECT_EQ(dialogs.quantityInitial, 4.0) << "a selection beyond the quantity starts at the quantity";
    EXPECT_TRUE(commandsSent().empty());

    dialogs.quantityAnswer = QuantityInput{3.0};
    run(actions_->onLineLongPress(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-l"))));
    // Not cleared since the cancelled dialog, so this count of one also confirms that the cancel
    // sent nothing.
    ASSERT_EQ(commandsSent().size(), 1u);
    EXPECT_EQ(commandsSent()[0]["Quantity"].get<double>(), 3.0);

    // A negative line: the dialog's negative answer goes out as it is.
    server->clearRequests();
    dialogs.quantityAnswer = QuantityInput{-2.0};
    run(actions_->onLineLongPress(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-neg"))));
    // The limit keeps the line's sign: -3 and not 3. The start value -1 lies within it and is
    // passed on unchanged.
    EXPECT_EQ(dialogs.quantityAsked.back().second, -3.0);
    EXPECT_EQ(dialogs.quantityInitial, -1.0);
    ASSERT_EQ(commandsSent().size(), 1u);
    EXPECT_EQ(commandsSent()[0]["Quantity"].get<double>(), -2.0);
}

TEST_F(BoardScreenActionsTest, LineCompletionPreparationAndHeaderToggles)
{
    // The line of bon p is written out by hand because lineJson has no field for the preparation
    // flag.
    goLive(Json::object(),
           {bonJson("n", 2, {lineJson("n-open", 1, 0), lineJson("n-done", 1, 0, "fertig")}),
            bonJson("p", 3, {Json{{"Id", "p-l"}, {"Quantity", 1}, {"Status", "offen"}, {"IsInPreparation", true}}})});
    struct Case {
        // A function and not a finished task, so the bon and the line are looked up when the case
        // runs and not when the table is built.
        std::function<Task<void>()> act;
        const char *type;
        // None means that the body's Value is left unchecked.
        std::optional<bool> value;
    };
    // The command follows from the line's present state. Completing an open line completes it,
    // while completing a done one hides it. The preparation toggle sends the opposite of the
    // current flag: true becomes false for p-l, and an unset flag becomes true for n-open.
    const Case cases[] = {
        {[&] { return actions_->onLineComplete(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-open"))); },
         "line.complete", std::nullopt},
        {[&] { return actions_->onLineComplete(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-done"))); },
         "line.hide", std::nullopt},
        {[&] { return actions_->onTogglePreparation(bon(QStringLiteral("p")), line(QStringLiteral("p"), QStringLiteral("p-l"))); },
         "line.preparation.set", false},
        {[&] { return actions_->onTogglePreparation(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-open"))); },
         "line.preparation.set", true},
        {[&] { return actions_->onSelectAll(bon(QStringLiteral("n"))); }, "bon.selection.set", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        server->clearRequests();
        run(c.act());
        auto sent = commandsSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["CommandType"], c.type);
        if (c.value) {
            EXPECT_EQ(sent[0]["Value"], *c.value) << sent[0].dump();
        }
    }
    // At least one unlock per case, so five or more here; the check leaves room for unlocks from
    // elsewhere.
    EXPECT_GE(journal->count(QStringLiteral("sound.unlock")), int(std::size(cases))) << "every command unlocks the sound";

    // The view toggles change the view state only.
    server->clearRequests();
    const int unlocks = journal->count(QStringLiteral("sound.unlock"));
    // These handlers return no task, so their effect can be read right after the call. They go by
    // the line's id alone: neither line here is a header, and the ids are recorded all the same.
    BonCardHandlers h = actions_->bonHandlers();
    h.onToggleCourseHeader(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-open")));
    h.onToggleComboHeader(bon(QStringLiteral("n")), line(QStringLiteral("n"), QStringLiteral("n-done")));
    EXPECT_TRUE(scope->uiState().state().collapsedCourseHeaders().contains(QStringLiteral("n-open")));
    EXPECT_TRUE(scope->uiState().state().collapsedComboHeaders().contains(QStringLiteral("n-done")));
    EXPECT_TRUE(commandsSent().empty());
    EXPECT_EQ(journal->count(QStringLiteral("sound.unlock")), unlocks);
}

// --- the action wrapper

TEST_F(BoardScreenActionsTest, FailuresReachTheMessageLine)
{
    goLive();
    // The failure is in the body while the HTTP status is 200, so the command layer has to look at
    // Success and not just at the status.
    server->setCommandReply(
        FakeZrkReply::json(200, Json{{"Success", false}, {"ErrorCode", "denied"}, {"Message", "Nicht erlaubt"}}));
    run(actions_->onSelectAll(bon(QStringLiteral("b1"))));
    EXPECT_EQ(messageShown(), QStringLiteral("Nicht erlaubt")) << "only the command's own message";

    // Any other failure (the commands turn the transport's into their own;
    // a resync or a launcher may fail otherwise): "Fehler: " and its text.
    const ApiException failure(500, QStringLiteral("Kaputt"), QStringLiteral("internal"));
    // The co_return behind the throw is never reached, but it makes the lambda a coroutine.
    // Without it the exception would leave the call itself instead of the returned task. The
    // captured failure lives in the function object, which therefore has to stay alive until the
    // task has ended.
    std::function<Task<void>()> failing = [failure]() -> Task<void> {
        throw failure;
        co_return;
    };
    run(actions_->run(std::move(failing)));
    EXPECT_EQ(messageShown(), QStringLiteral("Fehler: ") + errorText(failure));
    EXPECT_TRUE(messageShown().startsWith(QStringLiteral("Fehler: ")));
    EXPECT_TRUE(messageShown().contains(QStringLiteral("Kaputt")));

    // A later message replaces the one shown.
    actions_->toast(QStringLiteral("Neu"));
    // Shown at once, without waiting for the earlier message to run out.
    EXPECT_EQ(messageShown(), QStringLiteral("Neu"));
}

// The wrapper turns exceptions into messages. A thrown int has no text to show, so it passes
// through unchanged and the message line stays hidden.
TEST_F(BoardScreenActionsTest, AFailureThatIsNoExceptionGoesOnToTheCaller)
{
    goLive();
    std::function<Task<void>()> action = []() -> Task<void> {
        throw 42;
        co_return;
    };
    EXPECT_THROW(run(actions_->run(std::move(action))), int);
    EXPECT_FALSE(frame_->messageLine().isShowing());
}

// --- the bon menu and the times

TEST_F(BoardScreenActionsTest, BonMenuActionsSendFromTheBonAsItWasWhenTheMenuOpened)
{
    // The two flags start out opposite, so the two toggles must send opposite values.
    goLive(Json::object(), {bonJson("v", 2, {lineJson("v-l", 1, 0)}, Json{{"IsVip", true}, {"IsDeferred", false}})});
    struct Case {
        BonMenuAction action;
        const char *type;
        bool value;
    };
    // A toggle sends the reverse of the bon's flag: IsVip true gives false, IsDeferred false gives
    // true. The two selection entries send fixed values and do not look at the bon.
    const Case cases[] = {
        {BonMenuAction::toggleVip, "bon.vip.set", false},
        {BonMenuAction::toggleDeferred, "bon.deferred.set", true},
        {BonMenuAction::selectAll, "bon.selection.set", true},
        {BonMenuAction::deselectAll, "bon.selection.set", false},
    };
    const QRect header(30, 100, 200, 44); // in window coordinates
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        server->clearRequests();
        dialogs.menuAnswer = c.action;
        run(actions_->onBonMenu(bon(QStringLiteral("v")), current(), header));
        auto sent = commandsSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["CommandType"], c.type);
        EXPECT_EQ(sent[0]["BonId"], "v");
        EXPECT_EQ(sent[0]["Value"], c.value);
    }
    // The x position and the size stay as they are. The y position loses the height of the strip:
    // 100 - 40 = 60.
    EXPECT_EQ(dialogs.menuRects.back(), QRectF(30, 100 - stripHeight, 200, 44)) << "in the modal layer's coordinates";

    // Completed lines: the view only, twice back to where it was.
    server->clearRequests();
    dialogs.menuAnswer = BonMenuAction::toggleCompleted;
    run(actions_->onBonMenu(bon(QStringLiteral("v")), current(), header));
    EXPECT_TRUE(scope->uiState().state().showCompletedFor().contains(QStringLiteral("v")));
    run(actions_->onBonMenu(bon(QStringLiteral("v")), current(), header));
    // One entry for each opening so far. The four commands and the first toggle found the
    // completed lines hidden, and the sixth opening found them shown. The order proves that the
    // flag is read when the menu opens.
    EXPECT_EQ(dialogs.menuShowCompleted, (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_FALSE(scope->uiState().state().showCompletedFor().contains(QStringLiteral("v")));
    EXPECT_TRUE(commandsSent().empty());

    // A dismissed menu, a screen gone meanwhile, a bon gone meanwhile: nothing.
    dialogs.menuAnswer.reset();
    run(actions_->onBonMenu(bon(QStringLiteral("v")), current(), header));
    dialogs.menuAnswer = BonMenuAction::toggleVip;
    // A copy taken while the bon is still there. The menu is opened with it after the refresh has
    // removed v, so the action has to notice by itself that the bon is no longer on the board.
    const Bon gone = bon(QStringLiteral("v"));
    server->setSnapshot(board.snapshot());
    board.change({}, {QStringLiteral("v")});
    server->setSnapshot(board.snapshot());
    run(scope->actions().refresh());
    server->clearRequests();
    run(actions_->onBonMenu(gone, current(), header));
    EXPECT_TRUE(commandsSent().empty()) << "the bon left the board";
}

TEST_F(BoardScreenActionsTest, TimeEditingAsksBeforeItReplacesTheOtherTime)
{
    const DateTime created = DateTime::local(2026, 3, 4, 11, 30);
    const DateTime delivery = DateTime::local(2026, 3, 4, 13, 0);
    const DateTime chosen = DateTime::local(2026, 3, 4, 12, 45);
    // Bon d has a delivery time and no pickup time. Bon i has an immediate pickup and no dates at
    // all, which also tests the editor without a base.
    goLive(Json::object(),
           {bonJson("d", 2, {lineJson("d-l", 1, 0)},
                    Json{{"CreatedAt", "2026-03-04T11:30:00"}, {"DeliveryAt", "2026-03-04T13:00:00"}}),
            bonJson("i", 3, {lineJson("i-l", 1, 0)}, Json{{"PickupImmediately", true}})});
    struct Case {
        const char *name;
        const char *bonId;
        BonMenuAction action;
        TimeEditResult result;
        std::optional<bool> answer; // none: no question
        const char *title;
        const char *message;
        const char *type;
        std::optional<std::string> dateTimeValue; // none: no command or no value
        bool sends;
    };
    // A question comes up only when setting one time would delete the other. Clearing a time and
    // changing the delivery of a bon without a pickup ask nothing. An immediate pickup counts as a
    // pickup time although it has no date. An immediate delivery travels as the date
    // 0001-01-01T00:00:00 instead of a flag.
    const Case cases[] = {
        {"pickup over a delivery, Nein", "d", BonMenuAction::pickupTime, TimeEditResult::at(chosen), false,
         "Abholzeit übernehmen?", "Die eingetragene Lieferzeit wird dadurch gelöscht.", "", std::nullopt, false},
        {"pickup over a delivery, Ja", "d", BonMenuAction::pickupTime, TimeEditResult::at(chosen), true,
         "Abholzeit übernehmen?", "Die eingetragene Lieferzeit wird dadurch gelöscht.", "bon.pickup-time.set",
         "2026-03-04T12:45:00", true},
        {"Zeit löschen never asks", "d", BonMenuAction::pickupTime, TimeEditResult{std::nullopt, false, true},
         std::nullopt, "", "", "bon.pickup-time.set", std::nullopt, true},
        {"the delivery itself", "d", BonMenuAction::deliveryTime, TimeEditResult::at(chosen), std::nullopt, "", "",
         "bon.delivery-time.set", "2026-03-04T12:45:00", true},
        {"Sofort for a delivery over an immediate pickup", "i", BonMenuAction::deliveryTime,
         TimeEditResult::immediately(), true, "Lieferzeit übernehmen?",
         "Die eingetragene Abholzeit wird dadurch gelöscht.", "bon.delivery-time.set", "0001-01-01T00:00:00", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        dialogs.confirms.clear();
        dialogs.menuAnswer = c.action;
        dialogs.timeAnswer = c.result;
        // Removes an answer left unused by an earlier case, which would otherwise be given to this
        // case's question.
        dialogs.confirmAnswers.clear();
        if (c.answer) {
            dialogs.confirmAnswers.push_back(*c.answer);
        }
        run(actions_->onBonMenu(bon(QString::fromUtf8(c.bonId)), current(), QRect(0, 0, 10, 10)));
        if (c.answer) {
            ASSERT_EQ(dialogs.confirms.size(), 1u);
            EXPECT_EQ(dialogs.confirms[0].title, QString::fromUtf8(c.title));
            EXPECT_EQ(dialogs.confirms[0].message, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(dialogs.confirms.empty());
        }
        auto sent = commandsSent();
        ASSERT_EQ(sent.size(), c.sends ? 1u : 0u);
        if (!c.sends) {
            // Nothing was sent, so there is no body to read below.
            continue;
        }
        EXPECT_EQ(sent[0]["CommandType"], c.type);
        if (c.dateTimeValue) {
            EXPECT_EQ(sent[0]["DateTimeValue"], *c.dateTimeValue) << sent[0].dump();
        } else {
            // The command without a value is what clears the time.
            EXPECT_FALSE(sent[0].contains("DateTimeValue")) << sent[0].dump();
        }
    }
    // The editor got this time, its flag, the base and its title.
    const TimeEditorCall &pickup = dialogs.timeEditors[0];
    EXPECT_EQ(pickup.title, QStringLiteral("Abholzeit"));
    EXPECT_EQ(pickup.base, created) << "no cash date: the bon's creation";
    // Bon d has a delivery time, but it must not show up as the current value when the pickup is
    // edited.
    EXPECT_FALSE(pickup.current.has_value());
    const TimeEditorCall &deliveryCall = dialogs.timeEditors[3];
    EXPECT_EQ(deliveryCall.title, QStringLiteral("Lieferzeit"));
    EXPECT_EQ(deliveryCall.current, delivery);
    EXPECT_FALSE(dialogs.timeEditors[4].base.has_value()) << "neither cash date nor creation";
    // The immediate flag of bon i belongs to its pickup. The editor for the delivery must not take
    // it over.
    EXPECT_FALSE(dialogs.timeEditors[4].immediate);
}

TEST_F(BoardScreenActionsTest, TheEditorsModeIsKeptAndACancelSendsNothing)
{
    goLive();
    dialogs.menuAnswer = BonMenuAction::pickupTime;
    dialogs.timeAnswer.reset();
    // The editor reports the switch away from minutes and is then cancelled, because timeAnswer is
    // empty. The switch has to be kept even so.
    dialogs.modeChangeTo = false;
    run(actions_->onBonMenu(bon(QStringLiteral("b1")), current(), QRect()));
    EXPECT_TRUE(dialogs.timeEditors[0].relative) << "minutes until the user changes it";
    EXPECT_FALSE(scope->uiState().timeEditorRelative());
    // The second opening reports no switch, so the mode it is given can only come from the view
    // state.
    dialogs.modeChangeTo.reset();
    run(actions_->onBonMenu(bon(QStringLiteral("b1")), current(), QRect()));
    EXPECT_FALSE(dialogs.timeEditors[1].relative) << "the mode last used";
    EXPECT_TRUE(commandsSent().empty());
}

// --- function items

TEST_F(BoardScreenActionsTest, KitchenStopDeletionAndLockFromTheFunctionBar)
{
    goLive(Json{{"ShowKitchenStopButton", true}, {"CanChangeKitchenStop", true}});
    // Builds the items afresh for each tap from the current board and session, as their content
    // depends on both. The label has to match in full, including its line break. onTap starts the
    // action and returns without a task to wait for.
    const auto tap = [&](const QString &label) {
        for (const auto &item : actions_->functionItems(current(), scope->session().get())) {
            if (item.label == label) {
                item.onTap();
                return;
            }
        }
        ADD_FAILURE() << "no item " << label.toStdString();
    };
    // Waits up to two seconds for the expected number of commands. With 0 the condition holds at
    // once, and settling the screen gives an unwanted command its chance to appear. A timeout is
    // not reported here; the count checked after the call shows it.
    const auto settle = [&](std::size_t commands) {
        waitUntil([&] { return commandsSent().size() >= commands; }, 2000);
        screen_->settle();
    };

    dialogs.confirmAnswers = {false};
    tap(QStringLiteral("Küchenstopp"));
    settle(0);
    ASSERT_EQ(dialogs.confirms.size(), 1u);
    EXPECT_EQ(dialogs.confirms[0].title, QStringLiteral("Küchenstopp"));
    // The stop is off on this board, so the question offers to switch it on and the command below
    // carries true.
    EXPECT_EQ(dialogs.confirms[0].message, QStringLiteral("Küchenstopp aktivieren?"));
    EXPECT_TRUE(commandsSent().empty());
    dialogs.confirmAnswers = {true};
    tap(QStringLiteral("Küchenstopp"));
    settle(1);
    ASSERT_EQ(commandsSent().size(), 1u);
    EXPECT_EQ(commandsSent()[0]["CommandType"], "kitchen-stop.set");
    EXPECT_EQ(commandsSent()[0]["Value"], true);

    // The deletion: two questions, both "Ja".
    struct Case {
        std::deque<bool> answers;
        bool barHiddenAfterFirst;
        std::size_t questions;
        bool sends;
    };
    // The rows are: a no to the first question, a no to the second, a function bar that vanishes
    // after the first yes, and two times yes. Only the last may delete. In the third, one question
    // means that the second is not even asked.
    const Case cases[] = {
        {{false}, false, 1, false},
        {{true, false}, false, 2, false},
        {{true, true}, true, 1, false},
        {{true, true}, false, 2, true},
    };
    for (const Case &c : cases) {
        server->clearRequests();
        dialogs.confirms.clear();
        dialogs.confirmAnswers = c.answers;
        barShown_ = true;
        if (c.barHiddenAfterFirst) {
            auto pending = std::make_shared<Completer<bool>>();
            // The order counts. The tap opens the first question, which waits, and the bar is
            // hidden meanwhile. pendingConfirm is reset before completing, so that a second
            // question would be answered at once with a yes from confirmAnswers and the deletion
            // would show up.
            dialogs.pendingConfirm = pending;
            tap(QStringLiteral("Bons\nlöschen"));
            barShown_ = false;
            dialogs.pendingConfirm.reset();
            pending->complete(true);
        } else {
            tap(QStringLiteral("Bons\nlöschen"));
        }
        settle(c.sends ? 1 : 0);
        EXPECT_EQ(dialogs.confirms.size(), c.questions);
        ASSERT_EQ(commandsSent().size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_EQ(commandsSent()[0]["CommandType"], "bons.delete-all");
            EXPECT_EQ(dialogs.confirms[1].title, QStringLiteral("Bons jetzt löschen?"));
            EXPECT_EQ(dialogs.confirms[1].message, QStringLiteral("Die Löschung kann nicht rückgängig gemacht werden."));
        }
    }
    barShown_ = true;

    const int unlocks = journal->count(QStringLiteral("sound.unlock"));
    tap(QStringLiteral("Sperren"));
    // Locking takes effect within the tap, so no settling is needed before reading the state.
    EXPECT_TRUE(scope->uiState().state().locked());
    EXPECT_EQ(journal->count(QStringLiteral("sound.unlock")), unlocks) << "no action wrapper";
}

// Runs the steps of goLive by hand, because the BoardActions with the failing launcher needs the
// scope before the screen's actions can be built.
TEST_F(BoardScreenActionsTest, TheDalvoDashboardFailsWithTheLaunchersText)
{
    FailingProcesses processes;
    saveConfig(test::httpConfig(*server));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    BoardActions own(*scope, &processes);
    makeActions(&own);
    QString expected;
    try {
        // Calls the launcher directly to learn its error text, so the test does not depend on the
        // wording.
        test::resultOf(own.openDalvoDashboard());
    } catch (const CommandException &e) {
        expected = e.message();
    }
    // An empty text would also match an empty message line and prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    // The item is offered only with this flag in the presentation, so the refresh has to come
    // before the items are read.
    server->setSnapshot(board.snapshot(Json{{"ShowDalvoDashboardButton", true}}));
    run(scope->actions().refresh());
    for (const auto &item : actions_->functionItems(current(), scope->session().get())) {
        if (item.label == QStringLiteral("Dalvo-\nDashboard")) {
            item.onTap();
        }
    }
    // The tap returns before the launcher has failed, so the message arrives later.
    EXPECT_TRUE(waitUntil([&] { return frame_->messageLine().isShowing(); }, 5000));
    EXPECT_EQ(messageShown(), expected);
}

// --- a screen that went away

TEST_F(BoardScreenActionsTest, AnAnswerAfterTheScreenWentSendsNothing)
{
    goLive(Json{{"ShowKitchenStopButton", true}, {"CanChangeKitchenStop", true}});
    struct Case {
        const char *name;
        bool destroyActions; // the screen and its actions are gone, else only hidden
    };
    for (const Case c : {Case{"hidden", false}, Case{"destroyed", true}}) {
        SCOPED_TRACE(c.name);
        // New actions for each round, so the second does not build on those the first one left
        // hidden.
        makeActions();
        shown_ = true;
        auto pending = std::make_shared<Completer<bool>>();
        dialogs.pendingConfirm = pending;
        // Starts the task and lets it run up to the open question. It must still be unfinished
        // here, or the screen would go away only after the decision.
        auto outcome = test::startTask(actions_->toggleKitchenStop(false));
        ASSERT_FALSE(outcome->done);
        if (c.destroyActions) {
            // The task is suspended at the question while its object is destroyed. When it resumes
            // it has to find that out before it uses the actions again.
            actions_.reset();
        } else {
            shown_ = false;
        }
        // The answer is yes, so only the missing screen can keep the command back.
        pending->complete(true);
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        // The task ends normally: a screen that is gone is no failure to report to the caller.
        EXPECT_FALSE(outcome->error);
        EXPECT_TRUE(commandsSent().empty());
        dialogs.pendingConfirm.reset();
    }
}

// --- server and exit

TEST_F(BoardScreenActionsTest, ChangeServerPushesThePickerWithTheCurrentConfiguration)
{
    goLive();
    auto outcome = test::startTask(actions_->changeServer());
    // Also stops waiting when the task ends without pushing a page, so that case fails at the next
    // check instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return frame_->navigator().depth() > 0 || outcome->done; }));
    ASSERT_EQ(pickerOptions.size(), 1u);
    const ClientConfig config = test::httpConfig(*server);
    ASSERT_TRUE(pickerOptions[0].initialEndpoint.has_value());
    EXPECT_EQ(pickerOptions[0].initialEndpoint->host(), config.endpoint().host());
    EXPECT_EQ(pickerOptions[0].initialEndpoint->httpPort(), config.endpoint().httpPort());
    EXPECT_EQ(pickerOptions[0].initialWorkstationId, config.workstationId());
    // The scope was configured over HTTP, so the picker starts with an endpoint and no cloud
    // entry.
    EXPECT_FALSE(pickerOptions[0].initialCloud.has_value());
    EXPECT_FALSE(outcome->done) << "returns when the page closes";
    // Closing the picker is what lets changeServer finish; until then its task stays suspended.
    frame_->navigator().close(frame_->navigator().top());
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }));
}

} // namespace
} // namespace orvento

namespace orvento {
namespace {

// --- the "Ansicht" dialog

TEST_F(BoardScreenActionsTest, ViewOptionsFollowTheViewStateAndHidingTheFiltersCloses)
{
    goLive(Json{{"ShowMenuArticleOverview", true}});
    // Started and not run, because the task ends only when the dialog closes.
    auto outcome = test::startTask(actions_->showViewOptions());
    screen_->settle();
    auto *panel = qobject_cast<detail::ViewOptionsPanel *>(frame_->modals().topContent());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->menuOverviewRow()->isHidden());
    // The rows say what is shown while the view state stores what is hidden, so a row is checked
    // when its hidden flag is false.
    EXPECT_TRUE(panel->menuOverviewRow()->checked());
    EXPECT_TRUE(panel->filtersRow()->checked());
    EXPECT_FALSE(panel->paginateRow()->checked());
    EXPECT_TRUE(panel->paginateRow()->isEnabled()) << "live";
    screen_->grab(QStringLiteral("board_view_options"));

    // The rows follow the view state while the dialog is open.
    scope->uiState().setMenuOverviewHidden(true);
    // Set on the view state directly, past the dialog, to show that an open panel takes up changes
    // made elsewhere.
    scope->uiState().setFiltersHidden(true);
    EXPECT_FALSE(panel->menuOverviewRow()->checked());
    EXPECT_FALSE(panel->filtersRow()->checked());
    screen_->settle();
    screen_->grab(QStringLiteral("board_view_options_hidden"));

    // Paging goes out as a command.
    screen_->tap(panel->paginateRow());
    // The tap only starts the command, so the request has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !commandsSent().empty(); }));
    EXPECT_EQ(commandsSent()[0]["CommandType"], "presentation.paginate-bons.set");
    EXPECT_EQ(commandsSent()[0]["Value"], true);

    // Showing the filters keeps the dialog open.
    screen_->tap(panel->filtersRow());
    screen_->settle();
    EXPECT_FALSE(scope->uiState().state().filtersHidden());
    // The same panel and not a new one: showing the filters must leave the dialog in place.
    EXPECT_EQ(frame_->modals().topContent(), panel);
    EXPECT_FALSE(outcome->done);

    // Hiding them closes it and tells where to find them again.
    screen_->tap(panel->filtersRow());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(scope->uiState().state().filtersHidden());
    // The notice belongs to the same task as the dialog, so it has been asked by the time the task
    // is done.
    ASSERT_EQ(dialogs.infos.size(), 1u);
    EXPECT_EQ(dialogs.infos[0].title, QStringLiteral("Filter ausgeblendet"));
    EXPECT_EQ(dialogs.infos[0].message, QStringLiteral("Alle Filter wurden aufgehoben. Filter können unter Mehr → "
                                                       "Ansicht wieder eingeblendet werden."));
}

TEST_F(BoardScreenActionsTest, ViewOptionsOnAKitchenPassCloseWithoutNotice)
{
    goLive(Json{{"IsKitchenPass", true}, {"ShowMenuArticleOverview", true}});
    auto outcome = test::startTask(actions_->showViewOptions());
    screen_->settle();
    auto *panel = qobject_cast<detail::ViewOptionsPanel *>(frame_->modals().topContent());
    ASSERT_NE(panel, nullptr);
    // Hidden although ShowMenuArticleOverview is set, so being a kitchen pass outweighs that flag.
    EXPECT_TRUE(panel->menuOverviewRow()->isHidden()) << "a kitchen pass";
    EXPECT_TRUE(panel->filtersRow()->isHidden());
    EXPECT_FALSE(panel->paginateRow()->isHidden());
    screen_->grab(QStringLiteral("board_view_options_kitchen_pass"));

    screen_->tap(panel->closeButton());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    // The notice about hidden filters comes from hiding them in the dialog, not from closing it.
    EXPECT_TRUE(dialogs.infos.empty());
}

TEST_F(BoardScreenActionsTest, ViewOptionsChangePagingOnlyWhileLive)
{
    makeScope(); // no configuration: no session, not live
    makeActions();
    auto outcome = test::startTask(actions_->showViewOptions());
    screen_->settle();
    auto *panel = qobject_cast<detail::ViewOptionsPanel *>(frame_->modals().topContent());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->paginateRow()->isEnabled());
    // Read beforehand and compared after the tap, so the check does not depend on which state the
    // row starts in.
    const bool before = panel->paginateRow()->checked();
    screen_->tap(panel->paginateRow());
    screen_->settle();
    EXPECT_EQ(panel->paginateRow()->checked(), before);
    // Dismissing the dialog from outside ends the task just as its close button does.
    frame_->modals().dismissTop();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(dialogs.infos.empty());
}

TEST_F(BoardScreenActionsTest, AHeaderTapAcknowledgesOnlyAHighlightedBon)
{
    // The creation time is the current wall clock, so the bon falls within the five minutes of
    // highlighting while the test runs. A fixed date would be too old, as it is for the bon "old".
    const std::string justNow = formatWallClock(DateTime::currentLocal()).toStdString();
    goLive(Json{{"HighlightNewBonsMinutes", 5}},
           {bonJson("new", 2, {lineJson("new-l", 1, 0)}, Json{{"CreatedAt", justNow}}),
            bonJson("old", 3, {lineJson("old-l", 1, 0)}, Json{{"CreatedAt", "2020-01-01T10:00:00"}})});
    struct Case {
        const char *bonId;
        bool sends;
    };
    // b1 has no creation time; "new" is acknowledged once, then no longer highlighted.
    for (const Case c : {Case{"b1", false}, Case{"old", false}, Case{"new", true}, Case{"new", false}}) {
        SCOPED_TRACE(c.bonId);
        server->clearRequests();
        // The bon is looked up again for each case, and the rule is applied to the board as it is
        // at the tap.
        run(actions_->onHeaderTap(bon(QString::fromUtf8(c.bonId)), current()));
        auto sent = commandsSent();
        ASSERT_EQ(sent.size(), c.sends ? 1u : 0u);
        if (c.sends) {
            EXPECT_EQ(sent[0]["CommandType"], "bon.highlight.acknowledge");
            EXPECT_EQ(sent[0]["BonId"], c.bonId);
        }
    }
    // The acknowledgement is remembered in the view state, which is why the second tap on "new"
    // sends nothing.
    EXPECT_TRUE(scope->uiState().state().acknowledgedHighlights().contains(QStringLiteral("new")));
}

TEST_F(BoardScreenActionsTest, ExitAsksTheWindowsConfirmation)
{
    goLive();
    run(actions_->exit());
    EXPECT_TRUE(exitsAsked.empty()) << "no window, no exit";
    window_ = std::make_shared<test::FakeDesktopWindow>();
    // The actions from goLive were built without a window; only new ones know the window set
    // above.
    makeActions();
    run(actions_->exit());
    // Comparing the whole list checks both that it was asked exactly once and that it was this
    // very window.
    EXPECT_EQ(exitsAsked, std::vector<DesktopWindow *>{window_.get()});
}

} // namespace
} // namespace orvento
