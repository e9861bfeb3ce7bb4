// The update gate around a window frame with a page, its modal layer and
// message line: what it shows for each update state, that nothing reaches
// the content underneath while it blocks, and its two buttons.

#include "presentation/widgets/required_update_gate.h"

#include "core/config/config_store.h"
#include "core/diagnostics/client_log.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_session.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/window_frame.h"

#include "domain/fake_transport.h"
#include "presentation/state/session_fixture.h"
#include "presentation/state/update_fakes.h"
#include "support/fake_desktop_window.h"
#include "support/memory_stores.h"
#include "support/screen/screen.h"
#include "support/task_outcome.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

// Being inline, the same definition may stand in several test sources that are linked into one
// program.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeDesktopWindow;
using test::FakeTransport;
using test::offer;
using test::pixelNear;
using test::Screen;
using test::ScriptedCheck;
using test::ScriptedInstaller;

// Scope, session and frame share the screen's scheduler, so time moves when a test advances it and
// no test waits for a real timer. Tests of the panel alone call build() and showUpdate(); tests of
// the whole run script `check` and `installer` first and then call build(true).
class RequiredUpdateGateTest : public ::testing::Test {
public:
    // The log is a single instance for the process, so it is emptied for each test. The stores
    // live in memory and start without a configuration.
    void SetUp() override
    {
        ClientLog::instance().clear();
        Assets::setRoot(QString::fromLocal8Bit(qgetenv("ORVENTO_TEST_BINARY_DIR")) + QStringLiteral("/bin/data/app_assets"));
        store = std::make_unique<ConfigStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                              std::make_shared<test::MemorySecureStore>());
        screen = std::make_unique<Screen>(nullptr, QSize(1600, 1000));
    }
    void TearDown() override
    {
        // The scope's sessions run on the screen's scheduler: they go first.
        scope.reset();
        // Runs what the end of the scope has left on the scheduler while the screen that owns the
        // scheduler still exists.
        flush();
        screen.reset();
        Assets::setRoot(QString());
    }

    // The scope, with a session over a fake transport when a configuration is
    // saved first, and the gate around a window frame whose page has a button
    // and a text field.
    void build(bool withSession = false)
    {
        // Saved before the scope is made, since the scope starts a session from the stored
        // configuration. Without it the session stays empty.
        if (withSession) {
            test::resultOf(store->save(ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), 8080, 1883), 3,
                                                    QStringLiteral("inst-1"), TransportMode::mqtt)));
        }
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.scheduler = &screen->scheduler();
        deps.makeSession = [this](const ClientConfig &config) {
            BoardSessionDeps sessionDeps = test::recordingDeps(journal);
            sessionDeps.scheduler = &screen->scheduler();
            // Replaces the transport of the recording dependencies, so that the release can be
            // answered, or fail, without a network.
            sessionDeps.makeTransport = [this](const ClientConfig &) {
                auto t = std::make_unique<FakeTransport>(QStringLiteral("mqtt"), 3);
                // The entry is written before the failure is thrown, so a failed release counts in
                // the journal as well. `releaseFails` is read when the request arrives, not when
                // the transport is made.
                t->handlers["/client/release"] = [this](const FakeTransport::Request &) {
                    journal->entries << QStringLiteral("release");
                    if (releaseFails) {
                        throw TimeoutError(QStringLiteral("keine Antwort"));
                    }
                    return TransportResponse(200, Json::object());
                };
                // Borrowed: the session takes the transport over with the return, and this pointer
                // is valid no longer than that.
                transport = t.get();
                return t;
            };
            return BoardSession::create(config, std::move(sessionDeps));
        };
        deps.updates.check = check.function();
        // Shares the object held at this moment. A test that wants another installer has to
        // replace the member before it calls build().
        deps.updates.installer = installer;
        scope = std::make_unique<AppScope>(std::move(deps));
        if (withSession) {
            // The session is made asynchronously, so the widgets are built once it is there.
            ASSERT_TRUE(test::waitUntil([&] { return scope->session().get() != nullptr; }));
        }

        frame = new WindowFrame(screen->scheduler());
        auto *page = new QWidget;
        pageButton = new ChromeButton(QStringLiteral("Bon fertig"), [this] { ++pageTaps; }, page);
        pageButton->setGeometry(40, 40, 220, 60);
        field = new QLineEdit(page);
        field->setGeometry(40, 120, 220, 40);
        frame->navigator().setRoot(page);
        gate = new RequiredUpdateGate(*scope, window, frame);
        screen->setContent(gate);
        // Gives the focus a known place inside the content, so the tests can see it leave and come
        // back.
        field->setFocus();
        screen->settle();
    }

    // Runs the scheduler's queue first and what is posted to the event loop afterwards. Tests call
    // it after a tap whose effect arrives through a task.
    void flush()
    {
        if (screen) {
            screen->scheduler().flush();
        }
        test::drainPosted();
    }

    // Sets the state directly, past the check and the installer, so a panel can be tested without
    // an update run. The settle brings the layout up to date before anything is measured.
    void showUpdate(const QString &message, std::optional<double> progress, bool busy,
                    const QString &version = QStringLiteral("13"))
    {
        scope->updateInfo().set(ClientUpdate(offer(version), message, progress, busy));
        screen->settle();
    }

    // The bar is given in the body's own coordinates with fractions. Mapping it to the window
    // gives whole pixels that fit the grabbed image, wherever layout and scrolling have put the
    // body.
    QRect barInWindow() const
    {
        const QRectF bar = gate->body()->barRect();
        return QRect(gate->body()->mapTo(screen->content()->window(), bar.topLeft().toPoint()), bar.size().toSize());
    }

    std::unique_ptr<ConfigStore> store;
    std::unique_ptr<Screen> screen;
    std::shared_ptr<test::ServiceJournal> journal = std::make_shared<test::ServiceJournal>();
    FakeTransport *transport = nullptr;
    bool releaseFails = false;
    ScriptedCheck check;
    std::shared_ptr<ScriptedInstaller> installer = std::make_shared<ScriptedInstaller>();
    // Declared after `screen`, so it is destroyed first in any case, as TearDown does it too.
    std::unique_ptr<AppScope> scope;
    FakeDesktopWindow window;
    WindowFrame *frame = nullptr;
    ChromeButton *pageButton = nullptr;
    QLineEdit *field = nullptr;
    int pageTaps = 0;
    RequiredUpdateGate *gate = nullptr;
};

// The counterpart to the blocking tests: the same button and field work while no update is set, so
// a missing tap elsewhere is the gate's doing.
TEST_F(RequiredUpdateGateTest, WithoutAnUpdateTheContentIsShownAndUsable)
{
    build();
    EXPECT_FALSE(gate->isBlocking());
    EXPECT_FALSE(gate->panel()->isVisible());
    EXPECT_EQ(screen->geometryOf(frame), QRect(0, 0, 1600, 1000));
    screen->tap(pageButton);
    EXPECT_EQ(pageTaps, 1);
    // Typed into whatever has the focus, which also proves that the gate has left it in the field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    screen->grab(QStringLiteral("required_update_gate_none"));
}

TEST_F(RequiredUpdateGateTest, TheFullPanelShowsHeaderProgressPercentageAndOnlyBeendenWhileBusy)
{
    build();
    showUpdate(QStringLiteral("Update wird geladen …"), 0.456, true);
    const QImage image = screen->grab(QStringLiteral("required_update_gate_progress"));
    ASSERT_TRUE(gate->panel()->isVisible());
    EXPECT_EQ(screen->geometryOf(gate->panel()), QRect(0, 0, 1600, 1000));

    // Header: brand blue, icon and title inside its 16 px margin.
    const QRect header = screen->geometryOf(gate->header());
    EXPECT_EQ(header, QRect(0, 0, 1600, 76));
    // Both points lie near opposite corners of the header, clear of icon and title.
    EXPECT_TRUE(pixelNear(image, QPoint(8, 8), QColor(0xFF06417E)));
    EXPECT_TRUE(pixelNear(image, QPoint(1590, 70), QColor(0xFF06417E)));
    // The title's white text lies right of the icon.
    bool white = false;
    // Glyph edges are blended with the blue, so no fixed pixel can be relied on. One nearly white
    // pixel right of the icon is enough.
    for (int x = 76; x < 360 && !white; ++x) {
        for (int y = 20; y < 56 && !white; ++y) {
            white = test::colorNear(image.pixelColor(x, y), Qt::white, 30);
        }
    }
    EXPECT_TRUE(white) << "the title is drawn in white";

    const auto &colors = ThemeScope::orventoTheme(gate).colors();
    EXPECT_TRUE(pixelNear(image, QPoint(20, 500), colors.surface()));
    // The column is at most 640 px wide and centred.
    const QRect bar = barInWindow();
    EXPECT_EQ(bar.width(), 640);
    EXPECT_EQ(bar.height(), 8);
    EXPECT_EQ(bar.left(), (1600 - 640) / 2);
    // 45.6 % filled in brand blue, the rest of the track in border.
    EXPECT_TRUE(pixelNear(image, QPoint(bar.left() + 2, bar.center().y()), QColor(0xFF06417E)));
    // At 0.456 the filling ends about 292 px into the 640. The samples lie at 281 px, still blue,
    // and at 300 px, already track, so the edge is held between them.
    EXPECT_TRUE(pixelNear(image, QPoint(bar.left() + int(640 * 0.44), bar.center().y()), QColor(0xFF06417E)));
    EXPECT_TRUE(pixelNear(image, QPoint(bar.left() + int(640 * 0.47), bar.center().y()), colors.border()));
    EXPECT_TRUE(pixelNear(image, QPoint(bar.right() - 2, bar.center().y()), colors.border()));
    ASSERT_TRUE(gate->body()->gateContent());
    // 45.6 is rounded, not cut off.
    EXPECT_EQ(gate->body()->gateContent()->percentage, QStringLiteral("46 %"));
    EXPECT_EQ(gate->body()->gateContent()->title, QStringLiteral("Update verfügbar: Build 13"));

    // Footer at the bottom: a line in border, only "Beenden" at the right end.
    const QRect footer = screen->geometryOf(gate->footer());
    // QRect::bottom() is the last row inside the rectangle, so a footer that ends with the 1000 px
    // window gives 999.
    EXPECT_EQ(footer.bottom(), 999);
    EXPECT_TRUE(pixelNear(image, QPoint(20, footer.top()), colors.border()));
    EXPECT_FALSE(gate->retryButton()->isVisible());
    ASSERT_TRUE(gate->quitButton()->isVisible());
    // 12 px margin and one more because right() is the last column inside: 1587.
    EXPECT_EQ(screen->geometryOf(gate->quitButton()).right(), 1600 - 12 - 1);
    EXPECT_FALSE(gate->body()->isAnimating()) << "a measured progress needs no animation";
}

// Takes one panel through its three looks: measured, running without a measure, and waiting. The
// bar, the percentage and the animation have to change together with the state.
TEST_F(RequiredUpdateGateTest, TheBarIsFullBeyondTheAnnouncedSizeAndRunsIndeterminateWithoutProgress)
{
    build();
    // More bytes than announced give a value above 1. Bar and text both stop at the full width, so
    // 1.3 shows as 100 %.
    showUpdate(QStringLiteral("Update wird geladen …"), 1.3, true);
    QImage image = screen->grab(QStringLiteral("required_update_gate_overfull"));
    QRect bar = barInWindow();
    EXPECT_TRUE(pixelNear(image, QPoint(bar.right() - 1, bar.center().y()), QColor(0xFF06417E)));
    EXPECT_EQ(gate->body()->gateContent()->percentage, QStringLiteral("100 %"));

    showUpdate(QStringLiteral("Update erforderlich"), std::nullopt, true);
    EXPECT_FALSE(gate->body()->gateContent()->percentage);
    EXPECT_TRUE(gate->body()->isAnimating());
    // The running segment moves with the frame clock.
    bar = barInWindow();
    // Looks at every fourth column in the middle row and returns those in brand blue. The first
    // entry is the left edge of the segment, to within 4 px.
    auto blueColumns = [&](const QImage &picture) {
        std::vector<int> columns;
        for (int x = bar.left(); x <= bar.right(); x += 4) {
            if (test::colorNear(picture.pixelColor(x, bar.center().y()), QColor(0xFF06417E), 10)) {
                columns.push_back(x);
            }
        }
        return columns;
    };
    screen->advance(300ms);
    const auto early = blueColumns(screen->grab(QStringLiteral("required_update_gate_indeterminate")));
    // The two pictures are 400 ms apart. Comparing the left edges works as long as the segment has
    // not started over in between.
    screen->advance(400ms);
    const auto later = blueColumns(screen->grab(QStringLiteral("required_update_gate_indeterminate_later")));
    ASSERT_FALSE(early.empty());
    ASSERT_FALSE(later.empty());
    EXPECT_GT(later.front(), early.front());
    // A full bar of 640 px would give 160 columns, and 160 * 4 is not below 640, so a completely
    // blue bar fails here.
    EXPECT_LT(early.size() * 4, std::size_t(bar.width())) << "only a segment runs, the rest is track";

    // Waiting: no bar, no animation, and "Erneut versuchen" beside "Beenden".
    showUpdate(QStringLiteral("Update fehlgeschlagen."), std::nullopt, false);
    EXPECT_TRUE(gate->body()->barRect().isEmpty());
    EXPECT_FALSE(gate->body()->isAnimating());
    ASSERT_TRUE(gate->retryButton()->isVisible());
    const QRect retry = screen->geometryOf(gate->retryButton());
    const QRect quit = screen->geometryOf(gate->quitButton());
    // right() is the last column of the button, hence the extra 1: what remains is the number of
    // free pixels between the two.
    EXPECT_EQ(quit.left() - retry.right() - 1, 12);
    EXPECT_EQ(retry.top(), quit.top());
    screen->grab(QStringLiteral("required_update_gate_waiting"));

    // Only while it is shown: not while the gate is hidden, nor once the
    // value is gone.
    showUpdate(QStringLiteral("Update erforderlich"), std::nullopt, true);
    EXPECT_TRUE(gate->body()->isAnimating());
    // Hiding keeps the update state, so the animation has to follow visibility as well. After
    // show() it runs again without a new state being set.
    gate->hide();
    EXPECT_FALSE(gate->body()->isAnimating());
    gate->show();
    EXPECT_TRUE(gate->body()->isAnimating());
    scope->updateInfo().set(std::nullopt);
    screen->settle();
    EXPECT_FALSE(gate->body()->isAnimating());
    EXPECT_FALSE(gate->panel()->isVisible());
}

// Header and footer keep their place and height, and the body gets what is left of the 360 px. The
// reason and the 40-digit build number contain long runs without a space, so wrapping at words
// alone would not fit them into 420 px.
TEST_F(RequiredUpdateGateTest, ANarrowLowWindowKeepsHeaderAndFooterAndScrollsTheBody)
{
    build();
    screen->resize(QSize(420, 360));
    // Text from outside: drawn as it stands, never as markup, and wrapped.
    const QString reason = QStringLiteral("Installation fehlgeschlagen: <b>Zugriff verweigert</b> auf "
                                          "C:/Programme/Orvento/windows/Ein/sehr/langer/Pfad/ohne/Leerzeichen/app.so "
                                          "und noch ein langer Satz, der umbrechen muss.");
    showUpdate(reason, std::nullopt, false, QStringLiteral("1234567890123456789012345678901234567890"));
    screen->grab(QStringLiteral("required_update_gate_narrow"));
    EXPECT_EQ(screen->geometryOf(gate->header()), QRect(0, 0, 420, 76));
    const QRect footer = screen->geometryOf(gate->footer());
    EXPECT_EQ(footer.bottom(), 359);
    // The casts give the list one element type, so both buttons go through the same checks.
    for (QWidget *button : {static_cast<QWidget *>(gate->retryButton()), static_cast<QWidget *>(gate->quitButton())}) {
        const QRect r = screen->geometryOf(button);
        EXPECT_GE(r.left(), 0);
        EXPECT_LE(r.right(), 419);
        EXPECT_TRUE(footer.contains(r));
    }
    ScrollView *view = gate->bodyView();
    EXPECT_EQ(screen->geometryOf(view).top(), 76);
    // The body ends in the row directly above the footer: no gap and no overlap.
    EXPECT_EQ(screen->geometryOf(view).bottom(), footer.top() - 1);
    EXPECT_GT(view->extent(), 0.0) << "the body scrolls";
    view->jumpTo(view->extent());
    screen->grab(QStringLiteral("required_update_gate_narrow_scrolled"));
    // The text is kept whole, tags included; wrapping and scrolling change just how it is drawn.
    EXPECT_EQ(gate->body()->gateContent()->message, reason);
}

// The content stays visible and alive, so covering it is not enough. Pointer, focus and keys sent
// directly to a widget are tried one after the other, and at the end the same content has to work
// again.
TEST_F(RequiredUpdateGateTest, TapsAndKeysAimedAtTheContentDoNotArrive)
{
    build();
    showUpdate(QStringLiteral("Update erforderlich"), std::nullopt, true);
    EXPECT_TRUE(gate->isBlocking());
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_FALSE(frame->isAncestorOf(focus)) << "the focus left the content";

    // Tapped by position, so the press goes to whatever lies on top there. Touch and mouse are
    // tried separately.
    screen->tap(screen->centerOf(pageButton));
    screen->tap(screen->centerOf(pageButton), PointerKind::mouse);
    EXPECT_EQ(pageTaps, 0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("99"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Even sent to the field itself.
    QTest::keyClicks(field, QStringLiteral("7"));
    EXPECT_EQ(field->text(), QString());
    // A page pushed meanwhile cannot take the focus either.
    auto *pushed = new QLineEdit;
    auto closed = test::track(frame->navigator().push(pushed));
    screen->settle();
    pushed->setFocus();
    EXPECT_FALSE(pushed->hasFocus());
    EXPECT_TRUE(frame->isVisible()) << "the content stays alive underneath";
    // Ends the push, so its task completes while the gate is still up: the navigator keeps working
    // underneath.
    frame->navigator().close(pushed);
    screen->settle();
    flush();
    EXPECT_TRUE(closed.isDone());

    scope->updateInfo().set(std::nullopt);
    screen->settle();
    screen->tap(pageButton);
    EXPECT_EQ(pageTaps, 1);
    // Nothing in the test sets the focus again, so the gate must have remembered the field.
    EXPECT_TRUE(field->hasFocus()) << "the focus goes back where it was";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
    EXPECT_EQ(field->text(), QStringLiteral("5"));
}

// A dialog already open belongs to the content. It must neither be answered nor closed by what
// happens on the gate, and its caller still gets the answer later.
TEST_F(RequiredUpdateGateTest, ADialogOpenWhenTheUpdateIsFoundStaysAndIsUsableAgainAfterwards)
{
    build();
    // Turns null when the button is deleted, so the later check for `choose` shows that the dialog
    // has survived.
    QPointer<ChromeButton> choose;
    auto result = test::track(frame->modals().showDialog<int>(nullptr, [&](ModalClose<int> close) -> QWidget * {
        auto *content = new QWidget;
        content->setFixedSize(240, 120);
        choose = new ChromeButton(QStringLiteral("Wählen"), [close] { close(4); }, content);
        choose->setGeometry(20, 20, 200, 60);
        return content;
    }));
    screen->settle();
    ASSERT_TRUE(choose);
    // Taken while the dialog is uncovered. The same point is tapped under the gate and again after
    // it has gone.
    const QPoint target = screen->centerOf(choose);

    showUpdate(QStringLiteral("Update erforderlich"), std::nullopt, true);
    screen->tap(target);
    // Escape goes to the widget that has the focus now. The dialog must not take it as a cancel,
    // so its result stays open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    flush();
    EXPECT_FALSE(result.isDone());
    EXPECT_EQ(frame->modals().entryCount(), 1);
    screen->grab(QStringLiteral("required_update_gate_over_dialog"));

    scope->updateInfo().set(std::nullopt);
    screen->settle();
    ASSERT_TRUE(choose);
    screen->tap(target);
    flush();
    ASSERT_TRUE(result.isDone());
    // The value handed to close() by the button, which proves that the second tap reached it and
    // the first did not.
    EXPECT_EQ(result.await_resume(), 4);
}

TEST_F(RequiredUpdateGateTest, ErneutVersuchenGoesAtOnceSoASecondTapCannotRetry)
{
    check.answer = offer();
    // A failure left from the last installation makes the run begin in the waiting state, with
    // that text and the retry button, instead of downloading at once.
    installer->previous = QStringLiteral("Letzte Installation fehlgeschlagen: Kein Platz");
    build(true);
    screen->advance(2s);
    ASSERT_TRUE(gate->isBlocking());
    ASSERT_TRUE(gate->retryButton()->isVisible());
    EXPECT_EQ(gate->body()->gateContent()->message, QStringLiteral("Letzte Installation fehlgeschlagen: Kein Platz"));
    screen->grab(QStringLiteral("required_update_gate_previous_failure"));

    // Holds the retried installation open, so the state stays busy and the second tap falls into
    // the running attempt.
    installer->holdDownload = true;
    // Taken while the button is visible. The second tap hits the same spot after the button has
    // gone.
    const QPoint target = screen->centerOf(gate->retryButton());
    screen->tap(target);
    EXPECT_FALSE(gate->retryButton()->isVisible());
    ASSERT_EQ(installer->installs.size(), 1u);
    screen->tap(target);
    flush();
    EXPECT_EQ(installer->installs.size(), 1u);
    // The retry uses the offer already found and does not ask the server again.
    EXPECT_EQ(check.calls(), 1);
    EXPECT_TRUE(scope->updateInfo().get()->busy());
}

TEST_F(RequiredUpdateGateTest, BeendenCancelsTheDownloadStopsTheBoardAndDestroysTheWindow)
{
    // Both outcomes of the release must end the same way, so a failing server cannot keep the
    // window open.
    for (bool failingRelease : {false, true}) {
        SCOPED_TRACE(failingRelease ? "the release fails" : "the release succeeds");
        // GoogleTest calls these once per test, not per turn of the loop. SetUp renews just the
        // store and the screen; the other members a turn has changed are replaced by hand below,
        // before build() uses them.
        TearDown();
        SetUp();
        journal->entries.clear();
        releaseFails = failingRelease;
        window = FakeDesktopWindow();
        installer = std::make_shared<ScriptedInstaller>();
        // The download stays open, so there is something left to cancel when the button is tapped.
        installer->holdDownload = true;
        check = ScriptedCheck();
        check.answer = offer();
        build(true);
        screen->advance(2s);
        // The token appears once the installation has been started, and it is dereferenced below,
        // hence the ASSERT.
        ASSERT_TRUE(installer->token);
        EXPECT_FALSE(gate->retryButton()->isVisible());

        screen->tap(gate->quitButton());
        flush();
        EXPECT_EQ(installer->token->reason(), QStringLiteral("Anwendung wird beendet."));
        // Exactly one in both turns, because the handler makes its entry before it fails.
        EXPECT_EQ(journal->count(QStringLiteral("release")), 1);
        EXPECT_EQ(journal->count(QStringLiteral("print.pause")), 0) << "no hand-off: the download was cancelled";
        EXPECT_TRUE(window.destroyed);
        EXPECT_EQ(window.count("close"), 0) << "nobody is asked";
        EXPECT_EQ(transport->state(), TransportState::disconnected);
    }
}

// With no board to stop and no download to cancel, the button still has to lead to the end of the
// window.
TEST_F(RequiredUpdateGateTest, BeendenWithoutASessionDestroysTheWindow)
{
    build();
    showUpdate(QStringLiteral("Update fehlgeschlagen."), std::nullopt, false);
    screen->tap(gate->quitButton());
    flush();
    EXPECT_TRUE(window.destroyed);
}

} // namespace
} // namespace orvento
