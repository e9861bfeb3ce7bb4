/*
 * Lets the user pick a local server or enter a cloud connection, then goes on to the workstation
 * screen. Searches, the manual dialog, taps and typing change a small shared state (endpoints_,
 * selected_, useCloud_, searching_ and the two text controllers), and refresh() then derives
 * tiles, button handlers, visibility and layout from it. Search and dialog are coroutines that can
 * outlive the screen, so they check a QPointer after waiting, before they touch it. Caption,
 * status, empty-list text and note box are painted by the screen itself, so their geometry has to
 * agree with that of the child widgets.
 */
#include "presentation/screens/setup/server_picker_screen.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "presentation/screens/setup/manual_endpoint_dialog.h"
#include "presentation/screens/setup/workstation_screen.h"
#include "presentation/state/app_scope.h"
#include "presentation/view/box_painting.h"
#include "presentation/view/setup_rules.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/gestures.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/text_field.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include <QLineEdit>
#include <QPainter>

namespace orvento {
namespace {

constexpr int sidePad = 20;
// Enters both noteRect and the list height in relayout, so list and note box shift together when
// it changes. The text inset of 8 above and below leaves 48 for up to three lines.
constexpr int noteHeight = 64;
// Room beside the tiles for the list's scrollbar; the list reaches into the
// right padding by this much, so the tiles end where the note box ends.
constexpr int thumbRoom = 14;

const IconData networkIcon = materialIcon(0xeb2f);
const IconData cloudIcon = materialIcon(0xe2bd);
const IconData visibilityIcon = materialIcon(0xe8f4);
const IconData infoIcon = materialIcon(0xe88f);

const char *noteText = "Die Auswahl wird erst nach dem ersten erfolgreichen Snapshot gespeichert. Mehrere "
                       "Kasseninstallationen im gleichen Netz werden über ihre Kennung unterschieden.";
const char *cloudNote = "Die ZRK-Schnittstelle der Kasse muss laufen und mit der Cloud verbunden sein. Die "
                        "Arbeitsstation und Verbindung werden im nächsten Schritt geprüft.";

// The lines of a tile, as drawn.
struct TileLines {
    QString name;
    QString host;
    // None leaves the row out altogether, which makes the tile's computed height 17 smaller.
    std::optional<QString> path;
    bool manual = false;
};

// Used for both measuring and painting, so a tile reserves height for just the rows it draws. The
// host name is added only when it is not empty and differs from the host, so the same text does
// not appear twice.
TileLines tileLines(const ZrkServerEndpoint &e)
{
    TileLines lines;
    lines.name = e.displayName();
    lines.host = e.host();
    if (e.hostName() && !e.hostName()->isEmpty() && *e.hostName() != e.host()) {
        lines.host += QStringLiteral(" · ") + *e.hostName();
    }
    if (e.installationPath() && !e.installationPath()->isEmpty()) {
        lines.path = QStringLiteral("Kassenverzeichnis: ") + *e.installationPath();
    }
    lines.manual = e.isManual();
    return lines;
}

} // namespace

namespace detail {

EndpointTile::EndpointTile(ZrkServerEndpoint endpoint, QWidget *parent) : QWidget(parent), endpoint_(std::move(endpoint))
{
    setObjectName(QStringLiteral("endpoint-tile"));
    setAccessibleName(endpoint_.displayName());
    auto &gestures = GestureDetector::on(this);
    gestures.onTap = [this](QPointF) {
        // A second tap soon after the first goes on with the server; the
        // first has chosen it already.
        const DateTime now = scheduler_->now();
        // The microsecond difference is compared with doubleTapTime scaled by 1000; a limit of 300
        // ms would be 300000 here.
        const bool second =
            lastTap_ && now.epochMicros() - lastTap_->epochMicros() <= std::int64_t(doubleTapTime.count()) * 1000;
        // Forgetting the time after a double tap makes a third quick tap count as a new first one,
        // so three quick taps run onTap, onDoubleTap, onTap. The state is settled before the
        // handler runs, since the handler may refresh the screen.
        lastTap_ = second ? std::nullopt : std::optional<DateTime>(now);
        if (second) {
            if (onDoubleTap_) {
                onDoubleTap_();
            }
        } else if (onTap_) {
            onTap_();
        }
    };
}

void EndpointTile::setEndpoint(ZrkServerEndpoint endpoint)
{
    // Reuses the tile for newer data of the same server. The size hint can change with it, because
    // the path and manual rows come and go, and the accessible name has to follow the display
    // name.
    endpoint_ = std::move(endpoint);
    setAccessibleName(endpoint_.displayName());
    updateGeometry();
    update();
}

void EndpointTile::setSelected(bool selected)
{
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

QSize EndpointTile::sizeHint() const
{
    const TileLines lines = tileLines(endpoint_);
    // Padding, name row, host row, optional rows and padding: 76 with neither extra row, 93 with
    // one and 110 with both, raised to minHeight where that is larger. The row heights must match
    // the steps of y in paintEvent.
    int h = 16 + 24 + 20 + (lines.path ? 17 : 0) + (lines.manual ? 17 : 0) + 16;
    return QSize(400, std::max(minHeight, h));
}

void EndpointTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp under
    // antialiasing and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = selected_ ? QColor(Qt::white) : colors.ink();
    paintDecoration(painter, box,
                    BoxDecoration{selected_ ? setup::brandBlue : colors.surface(),
                                  selected_ ? setup::brandBlue : colors.borderStrong(), 1.0, 8.0});
    const TileLines lines = tileLines(endpoint_);

    const TextStyle chipStyle = theme.style(13, 600, ink);
    const QString ports = endpoint_.portDisplay();
    const QSizeF chipText = measureLine(ports, chipStyle);
    // The chip is laid out first because the text column gets what is left. In a tile 400 wide
    // with a port text 50 wide, the chip is 70 wide and starts at 314, which leaves 314 - 12 - 16
    // = 286 for the text rows.
    const QRectF chip(width() - 16 - chipText.width() - 20, (height() - 28) / 2.0, chipText.width() + 20, 28);
    paintDecoration(painter, chip, Chrome::softChip(ink, 6.0, true));
    paintLine(painter, chip, ports, chipStyle, Qt::AlignCenter);

    const double left = 16;
    const double w = std::max(0.0, chip.left() - 12 - left);
    double y = 14;
    paintLine(painter, QRectF(left, y, w, 24), lines.name, theme.style(18, 700, ink));
    y += 24;
    paintLine(painter, QRectF(left, y, w, 20), lines.host, theme.style(14, 400, ink));
    y += 20;
    const QColor faint = withOpacity(ink, 0.85);
    if (lines.path) {
        paintLine(painter, QRectF(left, y, w, 17), *lines.path, theme.style(12, 400, faint));
        y += 17;
    }
    if (lines.manual) {
        paintLine(painter, QRectF(left, y, w, 17), QStringLiteral("manuell eingetragen"), theme.style(12, 400, faint));
    }
}

bool EndpointTile::event(QEvent *event) { return QWidget::event(event); }

} // namespace detail

// The tiles one under the other, 6 apart.
class ServerPickerScreen::ListContent : public QWidget {
public:
    explicit ListContent(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("server-list")); }
    // Top to bottom order of the tiles, set by reconcileTiles. The entries are guarded pointers,
    // so a tile deleted in between reads as null and is skipped.
    std::vector<QPointer<detail::EndpointTile>> order;

    // Each tile counts with the 6 below it, the last one too: two tiles of 90 give 192, and
    // place() puts the second at 96.
    QSize sizeHint() const override
    {
        int h = 0;
        for (const auto &tile : order) {
            if (tile) {
                h += tile->sizeHint().height() + 6;
            }
        }
        return QSize(400, h);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

public:
    // Called on resize and directly by reconcileTiles, because a changed set of tiles need not
    // change the widget's size and then brings no resize event.
    void place()
    {
        int y = 0;
        for (const auto &tile : order) {
            if (tile) {
                const int h = tile->sizeHint().height();
                tile->setGeometry(0, y, std::max(0, width() - thumbRoom), h);
                y += h + 6;
            }
        }
    }
};

// The cloud entry: heading, the two fields and the note, centred.
class ServerPickerScreen::CloudContent : public QWidget {
public:
    CloudContent(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("cloud-entry")); }
    // Both fields must be set before the widget is first resized, since resizeEvent uses them
    // without a null check. The screen's constructor therefore assigns them before it hands the
    // content to the scroll view.
    TextField *token = nullptr;
    TextField *profile = nullptr;

    // The field column is centred and capped at bodyMaxWidth; a narrower page keeps sidePad free
    // on both sides.
    QRect column() const
    {
        const int w = std::min(setup::bodyMaxWidth, width() - 2 * sidePad);
        return QRect((width() - w) / 2, 0, w, height());
    }
    // The note hangs below the placed profile field and not at a fixed offset, so it follows when
    // the fields' height hints change.
    double noteTop() const { return profile ? profile->geometry().bottom() + 16.0 : 0.0; }

    QSize sizeHint() const override
    {
        const int fields = (token ? token->sizeHint().height() : 0) + (profile ? profile->sizeHint().height() : 0);
        // 24 above the heading, 30 for it and 16 below, the same 70 at which resizeEvent starts
        // the first field; then the fields with 16 between them, 16 before the note and 60 for its
        // three lines. Change these together with resizeEvent and paintEvent.
        return QSize(setup::bodyMaxWidth, 24 + 30 + 16 + fields + 16 + 16 + 60);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QRect c = column();
        int y = 24 + 30 + 16;
        token->setGeometry(c.left(), y, c.width(), token->sizeHint().height());
        y += token->sizeHint().height() + 16;
        profile->setGeometry(c.left(), y, c.width(), profile->sizeHint().height());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const AppTheme &theme = ThemeScope::appTheme(this);
        const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
        const QRect c = column();
        paintLine(painter, QRectF(c.left(), 24, c.width(), 30),
                  QStringLiteral("Verbindung außerhalb des Kassennetzwerks"), theme.style(20, 600, colors.heading()));
        paintLines(painter, QRectF(c.left(), noteTop(), c.width(), 60), QString::fromUtf8(cloudNote),
                   theme.style(13, 400, colors.ink()), 3);
    }
};

// Builds the widgets of both modes up front and only switches their visibility later, so typed
// text and found servers survive a change of mode. The closing refresh() uses nearly all of the
// widgets, so it has to stay after their creation.
ServerPickerScreen::ServerPickerScreen(SetupServices services, ServerPickerOptions options, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), options_(std::move(options))
{
    setObjectName(QStringLiteral("server-picker"));
    // Tells Qt not to clear the background, which obliges paintEvent to fill the whole rectangle
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without a scope there is no discovery; runSearch then skips the lookup and carries on with
    // an empty result.
    discovery_ = services_.scope ? std::shared_ptr<ZrkDiscovery>(services_.scope->makeDiscovery()) : nullptr;
    useCloud_ = options_.initialCloud.has_value();
    token_ = new TextController(options_.initialCloud ? options_.initialCloud->token() : QString(), this);
    profile_ = new TextController(options_.initialCloud && options_.initialCloud->profileId()
                                      ? QString::number(*options_.initialCloud->profileId())
                                      : QString(),
                                  this);

    segments_ = new SegmentedControl({{QStringLiteral("Lokales Netzwerk"), networkIcon}, {QStringLiteral("Cloud"), cloudIcon}},
                                     useCloud_ ? 1 : 0, [this](int index) { setUseCloud(index == 1); }, this);
    segments_->setObjectName(QStringLiteral("mode"));
    ring_ = new ProgressIndicator(ProgressIndicator::Kind::circular, std::nullopt, this);
    ring_->setObjectName(QStringLiteral("search-ring"));

    list_ = new ScrollView(Qt::Vertical, this);
    list_->setObjectName(QStringLiteral("server-scroll"));
    listContent_ = new ListContent(nullptr);
    list_->setContent(listContent_);

    cloudScroll_ = new ScrollView(Qt::Vertical, this);
    cloudScroll_->setObjectName(QStringLiteral("cloud-scroll"));
    cloudContent_ = new CloudContent(nullptr);
    TextFieldOptions tokenOptions;
    tokenOptions.label = QStringLiteral("Cloudtoken laut Lizenz");
    tokenOptions.helpText = QStringLiteral("Wird geschützt auf diesem Gerät gespeichert.");
    tokenOptions.maxLength = cloudEntry::tokenMaxLength;
    tokenOptions.obscure = true;
    tokenOptions.trailingIcon = visibilityIcon;
    // Only flips the flag; refresh() applies it to the echo mode, the icon and the button's texts,
    // so these cannot drift apart.
    tokenOptions.onTrailing = [this]() {
        obscureToken_ = !obscureToken_;
        refresh();
    };
    tokenField_ = new TextField(token_, tokenOptions, [this](const QString &) { refresh(); }, cloudContent_);
    tokenField_->setObjectName(QStringLiteral("token"));
    TextFieldOptions profileOptions;
    profileOptions.label = QStringLiteral("ZRK-Profil-ID (optional)");
    profileOptions.helpText = QStringLiteral("Leer lassen, außer die ZRK-Instanz verwendet ausdrücklich eine Profil-ID.");
    profileOptions.maxLength = cloudEntry::profileMaxLength;
    // Filters single characters only. Whether the whole text is a usable id is decided by
    // cloudEntry in cloudValid() and next().
    profileOptions.accepts = [](QChar c) { return c.isDigit() || c == u'-' || c == u' '; };
    profileField_ = new TextField(profile_, profileOptions, [this](const QString &) { refresh(); }, cloudContent_);
    profileField_->setObjectName(QStringLiteral("profile"));
    cloudContent_->token = tokenField_;
    cloudContent_->profile = profileField_;
    cloudScroll_->setContent(cloudContent_);

    searchButton_ = setup::footerButton(QStringLiteral("search"), QStringLiteral("Erneut suchen"), ChromeEmphasis::outline, this);
    manualButton_ =
        setup::footerButton(QStringLiteral("manual"), QStringLiteral("Manuell eingeben"), ChromeEmphasis::outline, this);
    cancelButton_ = setup::footerButton(QStringLiteral("cancel"), QStringLiteral("Abbrechen"), ChromeEmphasis::outline, this);
    nextButton_ = setup::footerButton(QStringLiteral("next"), QStringLiteral("Weiter"), ChromeEmphasis::accent, this);
    quitButton_ = setup::footerButton(QStringLiteral("quit"), QStringLiteral("Beenden"), ChromeEmphasis::outline, this);
    manualButton_->setOnTap([this]() { manualEntry(); });
    cancelButton_->setOnTap([this]() {
        if (WindowFrame *frame = WindowFrame::of(this)) {
            frame->navigator().close(this);
        }
    });
    quitButton_->setOnTap([this]() { setup::confirmExit(this, services_); });

    // A known local server is listed and selected before the search has answered, so the user can
    // go on at once. When the screen starts with a cloud connection, the list begins empty and
    // nothing is selected.
    if (options_.initialEndpoint && !options_.initialCloud) {
        endpoints_ = {*options_.initialEndpoint};
        selected_ = options_.initialEndpoint;
    }
    refresh();
}

ServerPickerScreen::~ServerPickerScreen() = default;

bool ServerPickerScreen::cloudValid() const { return cloudEntry::isValid(token_->text(), profile_->text()); }

// The attempt number grows with each search, so a second run reads "Versuch 2". relayout()
// measures this text to place the ring beside it, so a change of the text needs a relayout.
QString ServerPickerScreen::statusText() const
{
    if (searching_) {
        return QStringLiteral("mDNS _orvento._tcp · Suche läuft (Versuch ") + QString::number(attempt_) +
               QStringLiteral(") ...");
    }
    return QStringLiteral("mDNS _orvento._tcp");
}

// Gives a text only when there are no tiles. That is also when refresh() hides the list, so the
// text painted in its area is not covered.
std::optional<QString> ServerPickerScreen::listText() const
{
    if (!endpoints_.empty()) {
        return std::nullopt;
    }
    return searching_ ? QStringLiteral("Suche ...") : QString::fromUtf8(noServerText);
}

// An unknown id gives null, because the hash then returns an empty guarded pointer. The tap
// handlers rely on this when a tile has gone.
detail::EndpointTile *ServerPickerScreen::tileOf(const QString &instanceId) const { return tiles_.value(instanceId); }

// Also finds buttons that are hidden at the moment; null for a name that none of the five has.
ChromeButton *ServerPickerScreen::button(const QString &objectName) const
{
    for (ChromeButton *b : {searchButton_, manualButton_, cancelButton_, nextButton_, quitButton_}) {
        if (b->objectName() == objectName) {
            return b;
        }
    }
    return nullptr;
}

void ServerPickerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts a search; coming back to the screen later keeps the list as it
    // was. The refresh below runs on each show, because "Abbrechen" depends on the frame and
    // navigator found at that time.
    if (!started_) {
        started_ = true;
        search();
    }
    refresh();
}

void ServerPickerScreen::search()
{
    // One search at a time: a second one would overwrite the result of the first and clear
    // searching_ while the other still runs.
    if (searching_) {
        return;
    }
    spawn(runSearch(), QStringLiteral("Serversuche"));
}

// Runs one discovery and merges its result into the list. After the wait the screen may be gone,
// so until self is checked only locals may be used.
Task<void> ServerPickerScreen::runSearch()
{
    QPointer<ServerPickerScreen> self(this);
    // The search keeps its discovery alive when the screen goes first.
    std::shared_ptr<ZrkDiscovery> discovery = discovery_;
    searching_ = true;
    ++attempt_;
    refresh();
    std::vector<ZrkServerEndpoint> results;
    if (discovery) {
        try {
            auto found = discovery->discover();
            results = co_await std::move(found);
        } catch (...) {
            // A failed search is logged and treated like one that found nothing. The code below
            // still runs, so searching_ is cleared and the user can search again.
            ClientLog::instance().warn(QStringLiteral("Serversuche fehlgeschlagen: ") +
                                       errorText(std::current_exception()));
        }
    }
    if (!self) {
        co_return;
    }
    searching_ = false;
    // Follows the rule of the constructor: with an initial cloud connection the initial endpoint
    // takes no part in the list.
    const std::optional<ZrkServerEndpoint> initial =
        options_.initialCloud ? std::nullopt : options_.initialEndpoint;
    // selected_ is read after the wait, so a server chosen while the search ran is the one that
    // counts. The current endpoints_ are not passed on; a server typed in by hand reaches the
    // merge only as the selection.
    ServerChoice choice = mergeSearchResults(results, initial, selected_);
    endpoints_ = std::move(choice.endpoints);
    selected_ = std::move(choice.selected);
    refresh();
}

void ServerPickerScreen::manualEntry() { spawn(runManualEntry(), QStringLiteral("Server manuell eingeben")); }

Task<void> ServerPickerScreen::runManualEntry()
{
    QPointer<ServerPickerScreen> self(this);
    // The dialog starts with the current selection, or else with the initial endpoint, here even
    // when the screen began with a cloud connection.
    const std::optional<ZrkServerEndpoint> initial = selected_ ? selected_ : options_.initialEndpoint;
    auto dialog = manualEndpointDialog(this, initial);
    const std::optional<ZrkServerEndpoint> result = co_await std::move(dialog);
    // A cancelled dialog gives no result and leaves list and selection untouched.
    if (!self || !result) {
        co_return;
    }
    // endpoints_ is read only now, because a search may have replaced the list while the dialog
    // was open.
    ServerChoice choice = mergeManualEndpoint(endpoints_, *result);
    endpoints_ = std::move(choice.endpoints);
    selected_ = std::move(choice.selected);
    refresh();
}

// Changes the selection but not endpoints_, so reconcileTiles keeps the tapped tile alive while
// its own handler is still running.
void ServerPickerScreen::choose(const ZrkServerEndpoint &endpoint)
{
    selected_ = endpoint;
    refresh();
}

// Touches neither the list, the selection, the fields nor a running search; switching back shows
// the local view in its latest state.
void ServerPickerScreen::setUseCloud(bool cloud)
{
    useCloud_ = cloud;
    refresh();
}

// Takes the endpoint from the active mode only. In cloud mode it comes from the connection built
// from the fields, and that connection is passed along; in local mode cloud stays none. Input that
// gives no endpoint ends here without effect, so the method does not depend on the button's state.
void ServerPickerScreen::next()
{
    std::optional<CloudConnection> cloud;
    std::optional<ZrkServerEndpoint> endpoint;
    if (useCloud_) {
        cloud = cloudEntry::connection(token_->text(), profile_->text());
        if (cloud) {
            endpoint = cloud->endpoint();
        }
    } else {
        endpoint = selected_;
    }
    if (!endpoint) {
        return;
    }
    WindowFrame *frame = WindowFrame::of(this);
    if (!frame) {
        return;
    }
    // Made only once an endpoint and a frame are certain, so no screen is created that nobody
    // would take over.
    auto *screen = new WorkstationScreen(services_, *endpoint, options_.initialWorkstationId, cloud);
    spawn(frame->navigator().push(screen), QStringLiteral("Arbeitsstation"));
}

// Matches tiles to endpoints_ by instance id, so existing tiles keep their tap state across a
// refresh. With tiles A and B and the endpoints B and C, B is taken out and updated, C is created,
// and A stays behind in tiles_ and is deleted. Both hashes are keyed by the id, so it has to be
// unique within endpoints_.
void ServerPickerScreen::reconcileTiles()
{
    QHash<QString, QPointer<detail::EndpointTile>> kept;
    std::vector<QPointer<detail::EndpointTile>> order;
    for (const ZrkServerEndpoint &endpoint : endpoints_) {
        QPointer<detail::EndpointTile> tile = tiles_.take(endpoint.instanceId());
        if (tile) {
            tile->setEndpoint(endpoint);
        } else {
            tile = new detail::EndpointTile(endpoint, listContent_);
            if (services_.scope) {
                tile->setScheduler(services_.scope->scheduler());
            }
            // The handlers find the tile by its id, so they stay with it
            // (a tap may refresh the screen while its handler runs).
            const QString id = endpoint.instanceId();
            tile->setOnTap([this, id]() {
                if (auto *t = tileOf(id)) {
                    choose(t->endpoint());
                }
            });
            tile->setOnDoubleTap([this, id]() {
                if (auto *t = tileOf(id)) {
                    choose(t->endpoint());
                    next();
                }
            });
            // Qt does not show a child by itself when it is added to a parent that is already
            // visible.
            tile->show();
        }
        const QString id = endpoint.instanceId();
        // Compares ids and not whole endpoints, so the highlight stays when a search brings newer
        // data for the selected server.
        tile->setSelected(selected_ && selected_->instanceId() == id);
        kept.insert(id, tile);
        order.push_back(tile);
    }
    // Whatever was not taken out above has no endpoint any more. Deleting a pointer that is
    // already null does nothing.
    for (const auto &gone : std::as_const(tiles_)) {
        delete gone.data();
    }
    tiles_ = std::move(kept);
    listContent_->order = std::move(order);
    listContent_->updateGeometry();
    listContent_->place();
}

// Brings the widgets in line with the state and is safe to repeat: it starts no search and changes
// no choice. Code that changes the state has to call it afterwards, or handlers and visibility
// stay behind.
void ServerPickerScreen::refresh()
{
    reconcileTiles();
    // The root screen has nothing to return to, and outside a frame there is no navigator to close
    // it, so "Abbrechen" is hidden in both cases.
    const bool canGoBack = [this]() {
        WindowFrame *frame = WindowFrame::of(this);
        return frame && frame->navigator().root() != this;
    }();
    searchButton_->setVisible(!useCloud_);
    manualButton_->setVisible(!useCloud_);
    cancelButton_->setVisible(canGoBack);
    // While a search runs the button gets an empty handler; it receives the real one again when
    // runSearch refreshes at its end.
    searchButton_->setOnTap(searching_ ? std::function<void()>() : [this]() { search(); });
    // Local mode needs a selected server, cloud mode needs both token and profile id to pass the
    // check. Typing in either field calls refresh(), so this follows each edit.
    const bool canGoOn = useCloud_ ? cloudValid() : selected_.has_value();
    nextButton_->setOnTap(canGoOn ? [this]() { next(); } : std::function<void()>());
    segments_->setSelected(useCloud_ ? 1 : 0);
    ring_->setVisible(!useCloud_ && searching_);
    list_->setVisible(!useCloud_ && !endpoints_.empty());
    cloudScroll_->setVisible(useCloud_);
    tokenField_->setErrorText(cloudEntry::tokenErrorText(token_->text()));
    tokenField_->lineEdit()->setEchoMode(obscureToken_ ? QLineEdit::Password : QLineEdit::Normal);
    // The icon and texts name what a tap will do, not the present state: a hidden token offers
    // "Token anzeigen".
    if (ChromeButton *eye = tokenField_->trailingButton()) {
        eye->setIcon(obscureToken_ ? visibilityIcon : Icons::visibility_off_outlined);
        eye->setTooltip(obscureToken_ ? QStringLiteral("Token anzeigen") : QStringLiteral("Token ausblenden"));
        eye->setAccessibleName(obscureToken_ ? QStringLiteral("Token anzeigen") : QStringLiteral("Token ausblenden"));
    }
    // Comes after the visibility changes, because the footer is laid out from the buttons and the
    // ring from the status text.
    relayout();
    update();
}

// Passes the same buttons in the same order as relayout(), so the painted footer strip and the
// space left for the body fit the placed buttons.
int ServerPickerScreen::footerHeight() const
{
    return setup::layoutFooter({searchButton_, manualButton_, cancelButton_, nextButton_, quitButton_}, width(),
                               height(), false);
}

// The area between mode switch and footer. The 16 and 48 are the switch's offset and height in
// relayout(), followed by a gap of 12. A window too low for both gives a height of 0 instead of a
// negative one.
QRect ServerPickerScreen::bodyRect() const
{
    const int top = setup::headerHeight + 16 + 48 + 12;
    return QRect(0, top, width(), std::max(0, height() - top - footerHeight()));
}

// Anchored to the lower edge of the body. QRect::bottom() is top + height - 1, so a body from 150
// with height 400 has its bottom at 549 and the note starts at 477.
QRect ServerPickerScreen::noteRect() const
{
    const QRect body = bodyRect();
    return QRect(sidePad, body.bottom() - noteHeight - 8, std::max(0, width() - 2 * sidePad), noteHeight);
}

void ServerPickerScreen::relayout()
{
    setup::layoutFooter({searchButton_, manualButton_, cancelButton_, nextButton_, quitButton_}, width(), height(),
                        true);
    const int segTop = setup::headerHeight + 16;
    const int segWidth = std::min(width() - 2 * sidePad, 480);
    segments_->setGeometry((width() - segWidth) / 2, segTop, segWidth, 48);
    const QRect body = bodyRect();
    cloudScroll_->setGeometry(body);
    // Local view: caption row (28), list, note box.
    const QRect listRect(sidePad, body.top() + 36, std::max(0, width() - 2 * sidePad + thumbRoom),
                         std::max(0, body.height() - 36 - noteHeight - 24));
    list_->setGeometry(listRect);
    const QString status = statusText();
    const AppTheme &theme = ThemeScope::appTheme(this);
    const double captionWidth = measureLine(QStringLiteral("GEFUNDENE INSTANZEN"), Chrome::sectionLabel(ThemeScope::orventoTheme(this).colors())).width();
    // The size and weight must be those paintEvent uses for the status, or the ring lands on the
    // text or too far from it. The colour does not affect the width.
    const double statusWidth = measureLine(status, theme.style(13, 400, Qt::black)).width();
    // The ring sits 8 after the status text; 7 from the top centres its 14 in the caption row of
    // 28.
    ring_->setGeometry(int(sidePad + captionWidth + 12 + statusWidth + 8), body.top() + 7, 14, 14);
}

void ServerPickerScreen::resizeEvent(QResizeEvent *) { relayout(); }

void ServerPickerScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeScope::appTheme(this);
    const OrventoColors &colors = ThemeScope::orventoTheme(this).colors();
    painter.fillRect(rect(), colors.canvas());
    setup::paintHeader(painter, QRectF(0, 0, width(), setup::headerHeight), QString::fromUtf8(title));

    const int footer = footerHeight();
    painter.fillRect(QRectF(0, height() - footer, width(), footer), colors.panel());
    painter.fillRect(QRectF(0, height() - footer, width(), 1), colors.border());

    if (useCloud_) {
        return;
    }
    const QRect body = bodyRect();
    const TextStyle caption = Chrome::sectionLabel(colors);
    const QString captionText = QStringLiteral("GEFUNDENE INSTANZEN");
    const double captionWidth = measureLine(captionText, caption).width();
    paintLine(painter, QRectF(sidePad, body.top(), captionWidth + 1, 28), captionText, caption);
    // The status text ends 48 before the right edge, which keeps room for the ring (8 + 14) inside
    // the side padding even when the text fills its space.
    paintLine(painter, QRectF(sidePad + captionWidth + 12, body.top(), width() - 2 * sidePad - captionWidth - 40, 28),
              statusText(), theme.style(13, 400, colors.muted()));
    if (const std::optional<QString> text = listText()) {
        // Leaves out the scrollbar strip, so the text is centred over the column of the tiles and
        // not over the wider list.
        const QRectF area = QRectF(list_->geometry()).adjusted(0, 0, -thumbRoom, 0);
        paintLines(painter, area, *text, theme.style(15, 400, colors.muted()), 4, Qt::AlignCenter);
    }
    const QRectF note = noteRect();
    paintDecoration(painter, note, BoxDecoration{colors.panel(), colors.border(), 1.0, 8.0});
    paintIcon(painter, QRectF(note.left() + 12, note.top() + (note.height() - 20) / 2, 20, 20), infoIcon, 20,
              colors.muted());
    // The 44 on the left is 12 of padding, the icon's 20 and another 12 before the text.
    paintLines(painter, note.adjusted(44, 8, -12, -8), QString::fromUtf8(noteText), theme.style(13, 400, colors.ink()),
               3, Qt::AlignLeft | Qt::AlignVCenter);
}

PageFactory setupPageFactory(std::function<AppScope &()> scope, std::shared_ptr<DesktopWindow> window)
{
    PageFactory factory;
    factory.serverPicker = [scope = std::move(scope), window](const ServerPickerOptions &options) -> QWidget * {
        // The scope is asked for anew for each page, but the screen keeps its address, so the
        // AppScope has to outlive the screens made here. The widget has no parent yet; the caller
        // takes it over.
        return new ServerPickerScreen(SetupServices{&scope(), window}, options);
    };
    return factory;
}

} // namespace orvento
