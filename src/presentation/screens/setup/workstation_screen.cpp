/*
 * Runs the set-up step that picks a workstation number, tests the connection with it and saves the
 * result. The number comes from the keypad or a suggestion; a successful test stores the snapshot
 * and the configuration it was made with, and saving takes that stored configuration. State
 * changes end in refresh(), which sets the child widgets from the fields and then lays out the
 * footer and the scrolling column. Test and save are coroutines that can outlive the screen and
 * reach it through a QPointer after a wait.
 */
#include "presentation/screens/setup/workstation_screen.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "data/api/orvento_api.h"
#include "data/transport/orvento_transport.h"
#include "presentation/state/app_scope.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/drop_down.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/numeric_keypad.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QPainter>
#include <QPointer>

namespace orvento {
namespace {

const QColor errorRed{0xFF, 0x19, 0x19};
const QColor okGreen{0x19, 0xA0, 0x53};
const QColor hintOrange{0xEC, 0x68, 0x25};
constexpr int gap = 16;
constexpr int displayHeight = 68;
constexpr double keyHeight = 58.0;
constexpr int errorMaxLines = 8;
// The drop-down's place inside the white box of the suggestions.
constexpr QMargins suggestionPadding{8, 4, 8, 4};

const char *suggestionsFailed = "Vorschläge nicht verfügbar. Nummer frei eingeben.";
const char *suggestionsEmpty = "Keine Orvento-Arbeitsstationen vorgeschlagen. Nummer frei eingeben.";

// Catches and logs what the stop throws, so the caller's remaining clean-up still runs. The
// transport comes in by reference and must live until the task has ended; runProbe() awaits it
// while holding the owner.
Task<void> stopQuietly(OrventoTransport &transport)
{
    try {
        auto stop = transport.stop();
        co_await std::move(stop);
    } catch (...) {
        ClientLog::instance().debug(QStringLiteral("Testverbindung nicht beendet: ") +
                                    errorText(std::current_exception()));
    }
}

} // namespace

// The scrolling column: everything between header and footer.
class WorkstationScreen::Body : public QWidget {
public:
    explicit Body(WorkstationScreen *screen) : screen_(screen) { setObjectName(QStringLiteral("workstation-body")); }

    struct Layout {
        QRectF serverLine;
        QRectF suggestions;
        QRectF display;
        QRectF keypad;
        QRectF transport;
        QRectF error;
        QRectF result;
        double height = 0;
    };

    // Works out the boxes from the current state and the width without changing a widget, so
    // place() and paintEvent() get the same result. Boxes that do not apply stay empty, which the
    // callers test for. A width of 800 gives a centred column at 90, 620 wide; 400 gives one at
    // 20, 360 wide. With a suggestion list 60 high, the display starts at 20 + 38 + 76 = 134.
    Layout layout(int width) const
    {
        const WorkstationScreen &s = *screen_;
        Layout l;
        const double w = std::min<double>(setup::bodyMaxWidth, width - 40);
        const double left = (width - w) / 2.0;
        double y = 20;
        l.serverLine = QRectF(left, y, w, 22);
        y += 22 + gap;
        l.suggestions = QRectF(left, y, w, s.suggestionsHeight());
        y += l.suggestions.height() + gap;
        l.display = QRectF(left, y, w, displayHeight);
        y += displayHeight + gap;
        l.keypad = QRectF(left, y, w, s.keypad_->sizeHint().height());
        y += l.keypad.height() + gap;
        if (!s.cloud_) {
            l.transport = QRectF(left, y, w, 44);
            y += 44 + gap;
        }
        if (s.error_) {
            // As high as its text: a cloud failure names every broker on a line.
            const TextBlock text(*s.error_, errorStyle(), std::max(1.0, w - 56), errorMaxLines);
            // The 56 taken from the width and the 16 added here are the insets paintEvent() uses
            // for this text, 44 + 12 across and 8 + 8 down. A text 70 high gives a box of 86; a
            // short one still gets 52.
            const double h = std::max(52.0, std::ceil(text.size().height()) + 16);
            l.error = QRectF(left, y, w, h);
            y += h + gap;
        }
        if (s.snapshot_) {
            // The title and summary take 22 + 20 between an inset of 12 above and 10 below, which
            // makes 64; the hint for a missing name adds 20.
            l.result = QRectF(left, y, w, probeResult::hasName(*s.snapshot_) ? 64 : 84);
            y += l.result.height() + gap;
        }
        l.height = y;
        return l;
    }

    // The height depends on the width, since the error text wraps. At least 400 is assumed, so a
    // body not yet laid out does not ask for a height measured on a tiny column.
    QSize sizeHint() const override { return QSize(setup::bodyMaxWidth, int(layout(std::max(width(), 400)).height)); }

    TextStyle errorStyle() const
    {
        return ThemeScope::appTheme(this).style(13, 400, ThemeScope::orventoTheme(this).colors().ink());
    }

    // The error and result boxes together (empty while neither is shown).
    QRectF outcome() const
    {
        const Layout l = layout(width());
        if (l.error.isEmpty()) {
            return l.result;
        }
        return l.result.isEmpty() ? l.error : l.error.united(l.result);
    }

    // Moves the child widgets onto the boxes that paintEvent() draws around them. A widget whose
    // box is empty keeps its old geometry, which is not seen because refresh() hides it in the
    // same case.
    void place()
    {
        const Layout l = layout(width());
        WorkstationScreen &s = *screen_;
        const QRectF sg = l.suggestions;
        s.loadingBar_->setGeometry(QRectF(sg.left(), sg.top() + 8, sg.width(), 4).toRect());
        s.reload_->setGeometry(QRectF(sg.right() - 44, sg.top() + (sg.height() - 44) / 2, 44, 44).toRect());
        s.dropDown_->setGeometry(sg.toRect().marginsRemoved(suggestionPadding));
        s.keypad_->setGeometry(l.keypad.toRect());
        if (!l.transport.isEmpty()) {
            const double labelWidth = 90;
            s.transport_->setGeometry(
                QRectF(l.transport.left() + labelWidth, l.transport.top(), l.transport.width() - labelWidth, 44).toRect());
        }
        if (!l.result.isEmpty()) {
            s.resultDot_->setGeometry(QRectF(l.result.left() + 14, l.result.top() + 19, 10, 10).toRect());
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const WorkstationScreen &s = *screen_;
        const AppTheme &theme = ThemeScope::appTheme(this);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        const Layout l = layout(width());

        const TextStyle label = theme.style(15, 600, colors.ink());
        const double serverWidth = measureLine(QStringLiteral("Server"), label).width();
        paintLine(painter, QRectF(l.serverLine.left(), l.serverLine.top(), serverWidth + 1, l.serverLine.height()),
                  QStringLiteral("Server"), label);
        paintLine(painter,
                  QRectF(l.serverLine.left() + serverWidth + 12, l.serverLine.top(),
                         l.serverLine.width() - serverWidth - 12, l.serverLine.height()),
                  s.serverLine(), theme.style(15, 400, colors.muted()));

        // There is no branch for loading: the loading bar is a widget of its own and nothing is
        // painted behind it.
        if (s.suggestions_) {
            const auto state = s.suggestions_->state();
            const bool list = state == WorkstationSuggestionsLoader::State::data && !s.suggestions_->suggestions().empty();
            if (list) {
                paintDecoration(painter, l.suggestions, BoxDecoration{colors.surface(), colors.borderStrong(), 1.0, 8.0});
            } else if (state == WorkstationSuggestionsLoader::State::failure) {
                paintLines(painter, l.suggestions.adjusted(0, 0, -52, 0), QString::fromUtf8(suggestionsFailed),
                           theme.style(13, 400, colors.muted()), 2, Qt::AlignLeft | Qt::AlignVCenter);
            } else if (state == WorkstationSuggestionsLoader::State::data) {
                paintLines(painter, l.suggestions, QString::fromUtf8(suggestionsEmpty),
                           theme.style(13, 400, colors.muted()), 2, Qt::AlignLeft | Qt::AlignVCenter);
            }
        }

        paintDecoration(painter, l.display, BoxDecoration{colors.surface(), colors.borderStrong(), 1.0, 8.0});
        // With replaceSelection() the number looks like selected text, white on blue. The blue
        // block has to be painted before the digits, or it would cover them.
        const TextStyle digits = theme.style(34, 700, s.number_.replaceSelection() ? QColor(Qt::white) : colors.ink())
                                     .withLetterSpacing(2);
        const QString shown = s.number_.displayText();
        const QSizeF size = measureLine(shown, digits);
        const QRectF digitsRect(l.display.left() + 16, l.display.top(), size.width() + 4, l.display.height());
        if (s.number_.replaceSelection()) {
            paintDecoration(painter, QRectF(digitsRect.left() - 6, l.display.top() + 10, size.width() + 16,
                                            l.display.height() - 20),
                            BoxDecoration{setup::brandBlue, std::nullopt, 1.0, 4.0});
        }
        paintLine(painter, digitsRect, shown, digits);
        paintLine(painter, l.display.adjusted(digitsRect.width() + 40, 0, -16, 0),
                  QStringLiteral("Arbeitsstationsnummer 0–999"), theme.style(13, 400, colors.muted()),
                  Qt::AlignRight | Qt::AlignVCenter);

        if (!l.transport.isEmpty()) {
            paintLine(painter, QRectF(l.transport.left(), l.transport.top(), 86, 44), QStringLiteral("Transport"),
                      theme.style(13, 600, colors.ink()));
        }
        if (!l.error.isEmpty() && s.error_) {
            paintDecoration(painter, l.error, BoxDecoration{colors.surface(), errorRed, 1.0, 8.0});
            paintIcon(painter, QRectF(l.error.left() + 12, l.error.center().y() - 10, 20, 20), Icons::error, 20, errorRed);
            paintLines(painter, l.error.adjusted(44, 8, -12, -8), *s.error_, errorStyle(), errorMaxLines,
                       Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (!l.result.isEmpty() && s.snapshot_) {
            const Snapshot &snap = *s.snapshot_;
            paintDecoration(painter, l.result, BoxDecoration{colors.surface(), okGreen, 1.0, 8.0});
            const QRectF text = l.result.adjusted(36, 12, -12, -10);
            paintLine(painter, QRectF(text.left(), text.top(), text.width(), 22), probeResult::title(snap),
                      theme.style(15, 700, colors.ink()));
            paintLine(painter, QRectF(text.left(), text.top() + 22, text.width(), 20), probeResult::summary(snap),
                      theme.style(13, 400, colors.muted()));
            if (!probeResult::hasName(snap)) {
                paintLine(painter, QRectF(text.left(), text.top() + 44, text.width(), 18),
                          QString::fromUtf8(probeResult::missingNameHint), theme.style(12, 400, hintOrange));
            }
        }
    }

private:
    WorkstationScreen *screen_;
};

WorkstationScreen::WorkstationScreen(SetupServices services, ZrkServerEndpoint endpoint, std::optional<int> workstationId,
                                     std::optional<CloudConnection> cloud, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), endpoint_(std::move(endpoint)), cloud_(std::move(cloud)),
      number_(workstationId)
{
    setObjectName(QStringLiteral("workstation-screen"));
    // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Workstation 0 and the instance id "setup" serve only the request for suggestions. runProbe()
    // builds its own configuration from the entered number and the stored instance id.
    suggestionsConfig_ = std::make_shared<const ClientConfig>(endpoint_, 0, QStringLiteral("setup"), mode_,
                                                              std::nullopt, cloud_);
    scroll_ = new ScrollView(Qt::Vertical, this);
    body_ = new Body(this);
    loadingBar_ = new ProgressIndicator(ProgressIndicator::Kind::linear, std::nullopt, body_);
    loadingBar_->setObjectName(QStringLiteral("suggestions-loading"));
    reload_ = new ChromeButton(body_);
    reload_->setObjectName(QStringLiteral("reload"));
    reload_->setIcon(Icons::refresh);
    reload_->setTooltip(QStringLiteral("Vorschläge erneut laden"));
    reload_->setAccessibleName(QStringLiteral("Vorschläge erneut laden"));
    reload_->setOnTap([this]() { reloadSuggestions(); });
    dropDown_ = new DropDown(body_);
    dropDown_->setFrameMargins(suggestionPadding);
    dropDown_->setObjectName(QStringLiteral("suggestions"));
    dropDown_->setHint(QStringLiteral("Arbeitsstation auswählen"));
    keypad_ = new NumericKeypad([this](const QString &d) { typeDigit(d.isEmpty() ? QChar() : d.front()); },
                                [this]() { backspace(); }, [this]() { clearNumber(); }, {}, keyHeight, body_);
    keypad_->setObjectName(QStringLiteral("keypad"));
    transport_ = new SegmentedControl({{QStringLiteral("MQTT (Standard)"), std::nullopt},
                                       {QStringLiteral("HTTP (Notbetrieb)"), std::nullopt}},
                                      0, [this](int index) { chooseMode(index == 1 ? TransportMode::http : TransportMode::mqtt); },
                                      body_);
    transport_->setObjectName(QStringLiteral("transport"));
    resultDot_ = new StatusDot(okGreen, 10, body_);
    scroll_->setContent(body_);

    backButton_ = setup::footerButton(QStringLiteral("back"), QStringLiteral("Zurück"), ChromeEmphasis::outline, this);
    probeButton_ = setup::footerButton(QStringLiteral("probe"), QStringLiteral("Verbindung prüfen"), ChromeEmphasis::accent, this);
    startButton_ = setup::footerButton(QStringLiteral("start"), QStringLiteral("Starten"), ChromeEmphasis::success, this);
    quitButton_ = setup::footerButton(QStringLiteral("quit"), QStringLiteral("Beenden"), ChromeEmphasis::outline, this);
    backButton_->setOnTap([this]() {
        if (WindowFrame *frame = WindowFrame::of(this)) {
            frame->navigator().close(this);
        }
    });
    quitButton_->setOnTap([this]() { setup::confirmExit(this, services_); });
    requestSuggestions();
    refresh();
}

WorkstationScreen::~WorkstationScreen() = default;

// The height follows what the area shows: 20 for the bar, 60 for the boxed drop-down, 48 for a
// message with or without the 44 high reload button. A change of loader state therefore moves all
// boxes below.
int WorkstationScreen::suggestionsHeight() const
{
    if (!suggestions_ || suggestions_->state() == WorkstationSuggestionsLoader::State::loading) {
        return 20;
    }
    if (suggestions_->state() == WorkstationSuggestionsLoader::State::data && !suggestions_->suggestions().empty()) {
        return 60;
    }
    return 48;
}

QString WorkstationScreen::serverLine() const
{
    if (cloud_) {
        return QStringLiteral("Quarn Cloud · MQTT / TLS");
    }
    return endpoint_.displayName() + QStringLiteral(" · ") + endpoint_.host() + QStringLiteral(" · ") +
           endpoint_.portDisplay();
}

ChromeButton *WorkstationScreen::button(const QString &objectName) const
{
    for (ChromeButton *b : {backButton_, probeButton_, startButton_, quitButton_, reload_}) {
        if (b->objectName() == objectName) {
            return b;
        }
    }
    return nullptr;
}

void WorkstationScreen::requestSuggestions()
{
    if (!services_.scope) {
        return;
    }
    QPointer<WorkstationScreen> self(this);
    // Dropping the old entry stops its transport.
    suggestions_.reset();
    // The explicit reset comes first because an assignment alone would build the new loader while
    // the old one still lives. The callback holds a QPointer, so an answer after the screen is
    // gone does nothing.
    suggestions_ = std::make_unique<WorkstationSuggestionsLoader>(*services_.scope, suggestionsConfig_, [self]() {
        if (self) {
            self->refresh();
        }
    });
}

void WorkstationScreen::reloadSuggestions()
{
    // A new key: the entry is requested again.
    suggestionsConfig_ = std::make_shared<const ClientConfig>(suggestionsConfig_->copyWith());
    requestSuggestions();
    refresh();
}

// The entry is a value: an edit returns a new one that replaces number_. The old test result is
// dropped, so refresh() hides the start button and offers the test again.
void WorkstationScreen::typeDigit(QChar digit)
{
    number_ = number_.typed(digit);
    snapshot_.reset();
    refresh();
}

void WorkstationScreen::backspace()
{
    number_ = number_.backspace();
    snapshot_.reset();
    refresh();
}

void WorkstationScreen::clearNumber()
{
    number_ = number_.cleared();
    snapshot_.reset();
    refresh();
}

// An index outside the current list is ignored: with two suggestions, -1 and 2 both return early.
// Unlike typing, a choice also clears the error and the tested configuration.
void WorkstationScreen::chooseSuggestion(int index)
{
    if (!suggestions_ || index < 0 || index >= int(suggestions_->suggestions().size())) {
        return;
    }
    number_ = WorkstationNumberEntry::chosen(suggestions_->suggestions()[std::size_t(index)].workstationId());
    snapshot_.reset();
    probedConfig_.reset();
    error_.reset();
    refresh();
}

// The suggestions configuration carries the mode, so the loader is replaced as well and the list
// is requested again. A result from the earlier mode no longer counts and is dropped.
void WorkstationScreen::chooseMode(TransportMode mode)
{
    mode_ = mode;
    suggestionsConfig_ = std::make_shared<const ClientConfig>(suggestionsConfig_->copyWith(std::nullopt, mode));
    snapshot_.reset();
    requestSuggestions();
    refresh();
}

// Needs a number, a scope and no test under way. probing_ is set before the task is spawned, so a
// second call returns early, and refresh() takes the tap handler away meanwhile.
void WorkstationScreen::probe()
{
    const std::optional<int> id = number_.workstationId();
    if (!id || probing_ || !services_.scope) {
        return;
    }
    probing_ = true;
    error_.reset();
    snapshot_.reset();
    refresh();
    spawn(runProbe(*id), QStringLiteral("Verbindung prüfen"));
}

// Reads the instance id, starts a transport, checks the cloud support where a cloud is used, and
// fetches a snapshot. What it needs from the screen is copied before the first wait, because the
// screen may be deleted during one; after that it is reached only through self. The scope outlives
// the screens, so a reference is enough.
Task<void> WorkstationScreen::runProbe(int workstationId)
{
    QPointer<WorkstationScreen> self(this);
    AppScope &scope = *services_.scope;
    const ZrkServerEndpoint endpoint = endpoint_;
    const std::optional<CloudConnection> cloud = cloud_;
    const TransportMode mode = mode_;
    // The transport and API belong to this task: a screen closed meanwhile
    // still gets the release and the stop.
    std::unique_ptr<OrventoTransport> transport;
    // Declared after the transport and so destroyed before it, since the API is built on a
    // reference to it.
    std::unique_ptr<OrventoApi> api;
    bool answered = false;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // release and the stop follow after the try block.
    std::exception_ptr failure;
    try {
        auto readId = scope.configStore().clientInstanceId();
        const QString instanceId = co_await std::move(readId);
        ClientConfig config(endpoint, workstationId, instanceId, mode, std::nullopt, cloud);
        transport = scope.makeTransport(config);
        api = std::make_unique<OrventoApi>(*transport, workstationId);
        auto start = transport->start();
        co_await std::move(start);
        if (cloud) {
            auto check = api->verifyCloudSupport();
            co_await std::move(check);
            // Set before the snapshot is read: if that read fails, the server has still answered
            // this client, and the release below runs.
            answered = true;
        }
        auto read = api->getSnapshot();
        Snapshot snapshot = co_await std::move(read);
        answered = true;
        if (self) {
            self->snapshot_ = std::move(snapshot);
            // The tested configuration itself is kept, because apply() saves this one and does not
            // build it again from the fields. revealOutcome_ is only a mark; the scrolling happens
            // in the next relayout().
            self->probedConfig_ = std::move(config);
            self->revealOutcome_ = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Rethrown only to sort it by type: an OrventoError goes to the screen alone, any other
        // exception to the log as well.
        try {
            std::rethrow_exception(failure);
        } catch (const OrventoError &) {
        } catch (...) {
            ClientLog::instance().error(QStringLiteral("Verbindungstest fehlgeschlagen: ") + errorText(failure));
        }
        if (self) {
            self->error_ = probeErrorText(failure);
            self->revealOutcome_ = true;
        }
    }
    // The API works over the transport, so the release comes before the stop. Its failure is
    // ignored, as the outcome of the test is already settled.
    if (answered && api) {
        try {
            auto release = api->releaseClient();
            co_await std::move(release);
        } catch (...) {
        }
    }
    if (transport) {
        co_await stopQuietly(*transport);
    }
    // Comes after the test transport is stopped: until then probing_ holds back a further test and
    // apply().
    if (self) {
        self->probing_ = false;
        self->refresh();
    }
}

// Does nothing until a test has stored a configuration. The task gets its own copy, so later
// changes on the screen do not reach the save.
void WorkstationScreen::apply()
{
    if (!probedConfig_ || applying_ || probing_ || !services_.scope) {
        return;
    }
    applying_ = true;
    refresh();
    spawn(runApply(*probedConfig_), QStringLiteral("Verbindung speichern"));
}

// A failed save keeps the screen open with the error shown, and applying_ falls so that it can be
// tried again. A successful one closes the set-up pages.
Task<void> WorkstationScreen::runApply(ClientConfig config)
{
    QPointer<WorkstationScreen> self(this);
    AppScope &scope = *services_.scope;
    try {
        auto save = scope.appConfig().apply(std::move(config));
        co_await std::move(save);
    } catch (...) {
        // Every failure of the save gets an answer on the screen; the log
        // keeps the cause.
        ClientLog::instance().error(QStringLiteral("Verbindung nicht gespeichert: ") +
                                    errorText(std::current_exception()));
        if (self) {
            self->applying_ = false;
            self->error_ = QString::fromUtf8(saveFailedText);
            self->revealOutcome_ = true;
            self->refresh();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The screen is updated before the pages close, as closing may delete it; the loop below works
    // only with the navigator.
    self->applying_ = false;
    self->refresh();
    if (WindowFrame *frame = WindowFrame::of(self)) {
        Navigator &navigator = frame->navigator();
        // Every page above the first one; this screen goes with them.
        for (int guard = navigator.depth(); guard > 0; --guard) {
            // The depth is read once at the start, so the loop ends even if close() leaves a page
            // on top: a depth of 3 gives at most three passes. The root page stays.
            QWidget *top = navigator.top();
            if (!top || top == navigator.root()) {
                break;
            }
            navigator.close(top);
        }
    }
}

// Turns the fields into the visible state of the child widgets and copes with a missing loader, as
// there is none without a scope. Visibility is set before relayout(), because the footer skips
// hidden buttons and would otherwise be laid out for the old set.
void WorkstationScreen::refresh()
{
    const bool hasData = suggestions_ && suggestions_->state() == WorkstationSuggestionsLoader::State::data;
    const bool hasList = hasData && !suggestions_->suggestions().empty();
    loadingBar_->setVisible(suggestions_ && suggestions_->state() == WorkstationSuggestionsLoader::State::loading);
    reload_->setVisible(suggestions_ && suggestions_->state() == WorkstationSuggestionsLoader::State::failure);
    dropDown_->setVisible(hasList);
    if (hasList) {
        QStringList entries;
        for (const WorkstationSuggestion &s : suggestions_->suggestions()) {
            entries << suggestionLabel(s);
        }
        // This also runs for each typed digit, so the entries are set only when the labels differ.
        if (entries != dropDown_->entries()) {
            dropDown_->setEntries(entries);
        }
        dropDown_->setSelectedIndex(suggestionIndex(suggestions_->suggestions(), number_.workstationId()));
        dropDown_->setOnChanged(probing_ || applying_ ? std::function<void(int)>()
                                                      : [this](int index) { chooseSuggestion(index); });
    }
    transport_->setVisible(!cloud_);
    transport_->setSelected(mode_ == TransportMode::http ? 1 : 0);
    resultDot_->setVisible(snapshot_.has_value());
    probeButton_->setVisible(!snapshot_);
    probeButton_->setLabel(probing_ ? QStringLiteral("Prüfe ...") : QStringLiteral("Verbindung prüfen"));
    // The optional is tested, not its value, so workstation 0 counts as a number. An entry without
    // a number, or a running test, leaves the button without a handler.
    probeButton_->setOnTap(number_.workstationId() && !probing_ ? [this]() { probe(); } : std::function<void()>());
    startButton_->setVisible(snapshot_.has_value());
    startButton_->setOnTap(!applying_ && !probing_ ? [this]() { apply(); } : std::function<void()>());
    relayout();
    body_->update();
    update();
}

std::vector<QWidget *> WorkstationScreen::footerButtons() const
{
    return {backButton_, probeButton_, startButton_, quitButton_};
}

// Only measures. relayout() and paintEvent() both use it, so the scroll area ends where the
// painted panel begins: 76 above the bottom with one row of buttons, 136 with two.
int WorkstationScreen::footerHeight() const { return setup::layoutFooter(footerButtons(), width(), height(), false); }

QRect WorkstationScreen::bodyViewport() const { return scroll_->geometry(); }

// The scroll area gets what header and footer leave: a window 700 high with one row of buttons
// gives 700 - 64 - 76 = 560, and one that is too low gives 0 instead of a negative height.
void WorkstationScreen::relayout()
{
    setup::layoutFooter(footerButtons(), width(), height(), true);
    scroll_->setGeometry(0, setup::headerHeight, width(), std::max(0, height() - setup::headerHeight - footerHeight()));
    body_->updateGeometry();
    body_->resize(body_->width(), std::max(body_->sizeHint().height(), scroll_->height()));
    // Called directly, because a resize to the same size sends no resizeEvent although boxes may
    // have moved or appeared inside the column.
    body_->place();
    if (revealOutcome_) {
        // Cleared first, so one outcome scrolls once and later layouts leave the user's position
        // alone. The step comes last because it needs the final sizes of the body and the
        // viewport.
        revealOutcome_ = false;
        revealOutcome();
    }
}

void WorkstationScreen::revealOutcome()
{
    // A new error or result lies under the keypad; on a low window it would
    // start under the footer. Scroll just far enough to show all of it.
    const QRectF box = body_->outcome();
    if (box.isEmpty()) {
        return;
    }
    const double bottom = box.bottom() + gap;
    // A box ending at 700 gives a bottom of 716; with a viewport of 560 at offset 0 the column
    // jumps to 156. If the end is already in view, nothing moves.
    if (bottom > scroll_->offset() + scroll_->viewportLength()) {
        scroll_->jumpTo(bottom - scroll_->viewportLength());
    }
}

QRect WorkstationScreen::outcomeRect() const
{
    const QRectF box = body_->outcome();
    if (box.isEmpty()) {
        return {};
    }
    // The body moves inside the scroll area, so the mapped position changes with the scroll offset
    // and can lie under the footer.
    return QRect(body_->mapTo(this, box.topLeft().toPoint()), box.size().toSize());
}

void WorkstationScreen::resizeEvent(QResizeEvent *) { relayout(); }

void WorkstationScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    painter.fillRect(rect(), colors.canvas());
    setup::paintHeader(painter, QRectF(0, 0, width(), setup::headerHeight), QStringLiteral("Arbeitsstation"));
    const int footer = footerHeight();
    painter.fillRect(QRectF(0, height() - footer, width(), footer), colors.panel());
    painter.fillRect(QRectF(0, height() - footer, width(), 1), colors.border());
}

} // namespace orvento
