/*
 * Shows the board's bons as cards in a flow, in menu columns or on pages, or a single line of text
 * when there are none. New input runs through a fixed chain: choose the arrangement, bring the
 * cards and their heights up to date, turn heights into rectangles, then match widgets to the part
 * of the canvas near the viewport. Scrolling runs just the last step, so most of a long board
 * exists as heights and rectangles without widgets. Cards, heights, sorts and rectangles are
 * parallel lists indexed by a card's position, and two hashes find a card by key or by record. A
 * flag marks a pass in progress, and passes asked for meanwhile are dropped.
 */
#include "presentation/screens/board/bon_area.h"

#include "core/async/post.h"
#include "domain/projections.h"
#include "presentation/screens/board/content_canvas.h"
#include "presentation/screens/board/menu_columns_view.h"
#include "presentation/screens/board/paged_bon_viewport.h"
#include "presentation/theme/orvento_theme.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/theme_scope.h"

#include <QEvent>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>

namespace orvento {

const QString BonArea::emptyText = QStringLiteral("Keine offenen Bons");

namespace {

// Adds the time of its scope to a counter.
class Stopwatch {
public:
    // Holds a reference to the counter and adds to it on destruction, so the counter has to
    // outlive the scope and repeated scopes add up.
    explicit Stopwatch(double &micros) : micros_(micros), start_(std::chrono::steady_clock::now()) {}
    ~Stopwatch()
    {
        micros_ += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count();
    }
    Stopwatch(const Stopwatch &) = delete;
    Stopwatch &operator=(const Stopwatch &) = delete;

private:
    double &micros_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

namespace detail {

// A course heading of the paged layout, made only where a card is in view.
class PageHeading : public QWidget {
public:
    // Mouse events pass through the heading to the canvas beneath, so a press on a title acts like
    // one on the empty canvas.
    explicit PageHeading(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setTitle(const QString &title)
    {
        // Reconciling sets the title of each heading in the window on every pass; the comparison
        // keeps unchanged ones from repainting.
        if (title != title_) {
            title_ = title;
            update();
        }
    }
    const QString &title() const { return title_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (title_.isEmpty()) {
            return;
        }
        QPainter painter(this);
        const OrventoTheme &theme = ThemeScope::orventoTheme(this);
        const TextStyle style = TextStyle()
                                    .withFamilies({theme.fontFamily()})
                                    .withSize(18)
                                    .withWeight(600)
                                    .withColor(theme.colors().heading());
        paintLine(painter, QRectF(rect()), title_, style, Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QString title_;
};

// The scrolled content of the free flow and of the pages (with the pages'
// zones under the card widgets).
class BonCanvas : public ContentCanvas {
public:
    BonCanvas(BonArea *area, QWidget *parent) : ContentCanvas(parent), area_(area) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dirty = event->rect();
        if (area_->arrangement_ == BonArea::Arrangement::paged) {
            // Zones run left to right: start at the first that may reach the dirty rectangle.
            const auto &zones = area_->pagedPlaced_.zones;
            // The search relies on the zones' right edges ascending. With zones at 0–300, 310–610
            // and 620–920 and a dirty range of 350–500, it skips the first, paints the second and
            // stops at the third, whose left edge 620 lies beyond 500.
            auto it = std::lower_bound(zones.begin(), zones.end(), dirty.left(),
                                       [](const PagedZone &zone, double x) { return zone.rect.right() < x; });
            for (; it != zones.end() && it->rect.left() <= dirty.right(); ++it) {
                QPainterPath zone;
                zone.addRoundedRect(it->rect, 8, 8);
                painter.fillPath(zone, it->color);
            }
        }
    }

private:
    BonArea *area_;
};

} // namespace detail

BoardData BonArea::Input::emptyBoard()
{
    return BoardData({}, Presentation(), Overview(), std::nullopt, std::nullopt, std::nullopt, false, 0, 0);
}

// Makes the views of all three arrangements up front and hides them; rebuild shows the one it
// chooses. Both canvases are made before their scroll views receive them, and canvas_ starts at
// the flow's, which is also the fallback for the empty arrangement.
BonArea::BonArea(QWidget *parent)
    : QWidget(parent), scroll_(new ScrollView(Qt::Horizontal, this)),
      flowCanvas_(new detail::BonCanvas(this, nullptr)), pagedCanvas_(new detail::BonCanvas(this, nullptr)),
      canvas_(flowCanvas_), menuView_(new MenuColumnsView(this)), paged_(new PagedBonViewport(this))
{
    scroll_->setObjectName(QStringLiteral("bon-area-scroll"));
    scroll_->setContent(flowCanvas_);
    paged_->setContent(pagedCanvas_);
    scroll_->hide();
    menuView_->hide();
    paged_->hide();
    for (ScrollView *view : {scroll_, menuView_->scrollView(), paged_->pageArea()}) {
        connect(view, &ScrollView::metricsChanged, this, [this, view] {
            // Views that are not shown may report metrics too, and so does the shown one while a
            // build resizes it. Neither may start a pass: the build reconciles by itself when its
            // places are final.
            if (!inBuild_ && view == scrollView()) {
                reconcile();
            }
        });
    }
    connect(paged_, &PagedBonViewport::pageAreaResized, this, [this] {
        // Card width and maximum height of the paged layout derive from the page area, so a new
        // size needs a full rebuild, not just another look at the window.
        if (!inBuild_ && arrangement_ == Arrangement::paged) {
            rebuild();
        }
    });
}

BonArea::~BonArea()
{
    // The cards use the tracker and the states: they go first, telling no one.
    inBuild_ = true;
    // Qt deletes child widgets in the base class destructor, after this class's members are gone.
    // Cancelling, disconnecting and deleting the three views here makes the cards go while states_
    // and tracker_ still exist, with no signal reaching a half-destroyed area.
    flashSubscription_.cancel();
    disconnect(scroll_, nullptr, this, nullptr);
    disconnect(menuView_->scrollView(), nullptr, this, nullptr);
    disconnect(paged_->pageArea(), nullptr, this, nullptr);
    disconnect(paged_, nullptr, this, nullptr);
    delete scroll_;
    delete menuView_;
    delete paged_;
}

void BonArea::setHandlers(BonHandlers handlers)
{
    // The handlers are stored as the caller gave them, and the cards get the version completed by
    // cardHandlers. The fallback is thus worked out anew each time and follows a later change of
    // the notifier.
    handlers_ = std::move(handlers);
    const BonHandlers given = cardHandlers();
    for (const Shown &shown : std::as_const(widgets_)) {
        if (shown.widget) {
            shown.widget->setHandlers(given);
        }
    }
}

// Passing the stored handlers through setHandlers again gives the existing cards the new fallback.
// Their handlers capture the raw pointer, so the notifier must stay alive as long as cards that
// use it can be clicked.
void BonArea::setUiStateNotifier(UiStateNotifier *notifier)
{
    notifier_ = notifier;
    setHandlers(handlers_);
}

// Switches to another source of flashes, or to none with null, which also clears the current ones.
// While no bons are shown the source is just remembered; the next rebuild with bons subscribes to
// it.
void BonArea::watchFlashes(SelectionFlashes *flashes)
{
    flashSubscription_.cancel();
    watched_ = flashes;
    if (!flashes) {
        setFlashes({});
        return;
    }
    if (arrangement_ != Arrangement::empty) {
        // The old subscription was cancelled above, so this subscribes to the new source and takes
        // over its map. That assignment bypasses setFlashes, which is why the rebuild is asked for
        // here.
        followFlashes(true);
        if (built_) {
            rebuild();
        }
    }
}

// Subscribes or unsubscribes to match whether cards are shown, and does nothing when that is
// already so. Rebuild calls it on every pass, before the cards read flashes_.
void BonArea::followFlashes(bool follow)
{
    if (!watched_ || follow == flashSubscription_.isActive()) {
        return;
    }
    if (!follow) {
        // Nothing shown: no card to tell.
        flashSubscription_.cancel();
        flashes_.clear();
        return;
    }
    flashSubscription_ = watched_->observable().listen([self = QPointer<BonArea>(this)](const FlashMap &map) {
        if (self) {
            self->setFlashes(map);
        }
    });
    // The current map is taken directly, so flashes already running count in the build that is
    // under way without waiting for the next change.
    flashes_ = watched_->state();
}

void BonArea::setFlashes(FlashMap flashes)
{
    // An equal map changes no card, so it costs no build. Before the first input the map is just
    // stored, and setInput builds with it.
    if (flashes == flashes_) {
        return;
    }
    flashes_ = std::move(flashes);
    if (built_) {
        rebuild();
    }
}

void BonArea::setAfterFrame(std::function<void(std::function<void()>)> afterFrame)
{
    paged_->setAfterFrame(std::move(afterFrame));
}

// Takes a complete new state and rebuilds at once. From the first call on, built_ lets resizes and
// flash changes rebuild too; before it they have nothing to lay out. Calling this for a mere clock
// tick is cheap, because rebuild then refreshes just the cards in the window.
void BonArea::setInput(Input input)
{
    input_ = std::move(input);
    built_ = true;
    rebuild();
}

ScrollView *BonArea::scrollView() const { return scrollOf(arrangement_); }

// The empty arrangement has no scroll view, so callers must handle null: the offset then reads as
// 0, a jump does nothing and the window of cards is empty.
ScrollView *BonArea::scrollOf(Arrangement arrangement) const
{
    switch (arrangement) {
    case Arrangement::flow:
        return scroll_;
    case Arrangement::menuColumns:
        return menuView_->scrollView();
    case Arrangement::paged:
        return paged_->pageArea();
    case Arrangement::empty:
        break;
    }
    return nullptr;
}

// Unlike scrollOf this never returns null: the empty arrangement falls back to the flow's view,
// which stays hidden but keeps its geometry current.
QWidget *BonArea::containerOf(Arrangement arrangement) const
{
    switch (arrangement) {
    case Arrangement::menuColumns:
        return menuView_;
    case Arrangement::paged:
        return paged_;
    case Arrangement::flow:
    case Arrangement::empty:
        break;
    }
    return scroll_;
}

QWidget *BonArea::canvasOf(Arrangement arrangement) const
{
    switch (arrangement) {
    case Arrangement::menuColumns:
        return menuView_->canvas();
    case Arrangement::paged:
        return pagedCanvas_;
    case Arrangement::flow:
    case Arrangement::empty:
        break;
    }
    return flowCanvas_;
}

double BonArea::scrollOffset() const
{
    const ScrollView *view = scrollView();
    return view ? view->offset() : 0.0;
}

void BonArea::jumpTo(double offset)
{
    if (ScrollView *view = scrollView()) {
        view->jumpTo(offset);
    }
}

// The rectangle is in canvas coordinates, with the scroll offset not subtracted. It exists for
// cards out of the window too, as placement needs no widget; an id that is not shown gives
// nullopt.
std::optional<QRectF> BonArea::placedRect(const QString &bonId) const
{
    // The first card of a bon id is keyed by the id.
    const Card *card = byKey_.value(bonId);
    if (!card || card->position >= rects_.size()) {
        return std::nullopt;
    }
    return rects_[card->position];
}

// Null means the bon is not shown or its card is outside the window. The widget goes when its card
// is scrolled far enough away, so the pointer is not one to keep.
BonCard *BonArea::cardWidget(const QString &bonId) const
{
    const auto it = widgets_.constFind(bonId);
    return it == widgets_.constEnd() ? nullptr : it->widget.data();
}

std::size_t BonArea::keptContents() const
{
    return std::size_t(std::count_if(cards_.begin(), cards_.end(),
                                      [](const std::unique_ptr<Card> &card) { return card->content != nullptr; }));
}

bool BonArea::keepsContentOf(const QString &bonId) const
{
    const Card *card = byKey_.value(bonId);
    return card && card->content;
}

// The window's indices ascend, so the widgets come in the order of the bon list, not in the order
// they were made.
std::vector<BonCard *> BonArea::cardWidgets() const
{
    std::vector<BonCard *> out;
    for (std::size_t index : inWindow_) {
        if (BonCard *card = cardWidget(cards_[index]->key)) {
            out.push_back(card);
        }
    }
    return out;
}

// Pages are laid out within the page area of their viewport, the other arrangements within this
// whole widget. The lower bound of 1 keeps the flow and menu layouts from working with a zero size
// before the widget has one.
QSizeF BonArea::availableSize() const
{
    if (arrangement_ == Arrangement::paged) {
        return paged_->pageAreaSize();
    }
    return QSizeF(std::max(width(), 1), std::max(height(), 1));
}

// A toggle handler given by the caller wins; the notifier serves just as the fallback. With
// neither, the handler stays empty.
BonHandlers BonArea::cardHandlers() const
{
    BonHandlers given = handlers_;
    if (!given.onToggleProduction && notifier_) {
        UiStateNotifier *notifier = notifier_;
        given.onToggleProduction = [notifier](const Bon &bon) { notifier->toggleProduction(bon.id()); };
    }
    return given;
}

QString BonArea::objectKeyOf(const Card &card) const
{
    const QString &id = card.bon->id();
    const QString base = input_.cardKeys.value(id, QStringLiteral("bon-card-") + id);
    // The key is the bon id plus a suffix for repeats, and mid cuts out that suffix. For the id
    // "A7" and the key "A7#2" without an entry in cardKeys, the name becomes "bon-card-A7#2"; a
    // first card has no suffix.
    return base + card.key.mid(id.size());
}

// Collects the part of a card's look that changes with time while its record stays the same. Cards
// compare it with the moment they last used to decide whether they need a new model.
BonCardMoment BonArea::momentOf(const Card &card) const
{
    BonCardMoment moment;
    moment.now = input_.now;
    moment.highlighted = Projections::isHighlighted(*card.bon, input_.board.presentation(), input_.now,
                                                    input_.uiState.acknowledgedHighlights());
    // The counter's parity is the blink phase: 1 and 3 flash, 2 does not, and a bon without a
    // counter reads as 0 and does not flash.
    moment.restoreFlash = input_.restoreBlinks.value(card.bon->id(), 0) % 2 != 0;
    return moment;
}

void BonArea::showArrangement()
{
    scroll_->setVisible(arrangement_ == Arrangement::flow);
    menuView_->setVisible(arrangement_ == Arrangement::menuColumns);
    paged_->setVisible(arrangement_ == Arrangement::paged);
    QWidget *next = canvasOf(arrangement_);
    // The empty arrangement leaves canvas_ as it was. Going from pages to empty and back to pages
    // therefore moves nothing, while going from pages through empty to flow still finds the paged
    // canvas here and carries over its offset.
    if (next != canvas_ && arrangement_ != Arrangement::empty) {
        // The cards move to the other arrangement's canvas; its offset follows.
        for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it) {
            // Each card lets go of its content and model along with its widget, leaving its
            // height. The following reconcile makes both again on the new canvas for the cards in
            // the window.
            releaseByKey(it.key());
            if (it->widget) {
                it->widget->hide();
                it->widget->deleteLater();
                ++stats_.widgetsDestroyed;
            }
        }
        widgets_.clear();
        for (const auto &heading : std::as_const(headings_)) {
            if (heading) {
                heading->hide();
                heading->deleteLater();
            }
        }
        headings_.clear();
        ScrollView *from = canvas_ == pagedCanvas_   ? paged_->pageArea()
                           : canvas_ == flowCanvas_ ? scroll_
                                                    : menuView_->scrollView();
        const double offset = from->offset();
        canvas_ = next;
        scrollOf(arrangement_)->jumpTo(offset);
    }
    update();
}

// Brings cards, places and widgets in line with input_, flashes_, the theme and the size. It
// compares these with basis_, the state of the last build, and takes the cheapest of three ways:
// refresh the moments in the window, update the changed cards, or go through all of them.
void BonArea::rebuild()
{
    if (inBuild_) {
        return;
    }
    inBuild_ = true;
    const Presentation &presentation = input_.board.presentation();
    const Arrangement previous = arrangement_;
    if (input_.bons.empty()) {
        arrangement_ = Arrangement::empty;
    } else if (presentation.paginateBons()) {
        arrangement_ = Arrangement::paged;
    } else if (presentation.separateMenuItemsIntoColumns()) {
        arrangement_ = Arrangement::menuColumns;
    } else {
        arrangement_ = Arrangement::flow;
    }
    if (arrangement_ != previous) {
        showArrangement();
    }
    followFlashes(arrangement_ != Arrangement::empty);
    // The geometry comes before availableSize, because the paged arrangement measures its page
    // area, which depends on it. The resize signals this may raise find inBuild_ set and are
    // ignored.
    containerOf(arrangement_)->setGeometry(rect());
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const QSizeF available = availableSize();
    CardContext context{theme, theme.bonWidth(), 1.0, std::nullopt};
    switch (arrangement_) {
    case Arrangement::flow:
        context.maxHeight = PlainFlowLayout::columnHeight(available.height());
        break;
    case Arrangement::menuColumns:
        context.maxHeight = MenuColumnsLayout::cardsHeight(available.height());
        break;
    case Arrangement::paged: {
        // The sorts are left empty because just the card width and maximum height are read here.
        // The layout used for placement is made in place, once sorts_ is current.
        const PagedLayout layout =
            PagedLayout::of(available, {}, presentation.separateMenuItemsIntoColumns(), theme);
        context.cardWidth = layout.cardWidth;
        context.maxHeight = layout.cardMaxHeight();
        break;
    }
    case Arrangement::empty:
        break;
    }
    const UiState &ui = input_.uiState;
    if (!presentation.isKitchenPass() && presentation.articleFilterExact() && ui.filters().article()) {
        context.filterKey = ui.filters().article();
    }

    if (!basis_.theme || *basis_.theme != theme || cardWidth_ != context.cardWidth) {
        // The cards' contents and heights are of another look.
        ++looks_;
    }
    // What every card depends on alike.
    const bool sameFrame = basis_.theme && *basis_.theme == theme && basis_.arrangement == arrangement_ &&
                           basis_.available == available && basis_.maxHeight == context.maxHeight &&
                           basis_.filterKey == context.filterKey &&
                           basis_.board.sideDishesSeparate() == input_.board.sideDishesSeparate() &&
                           basis_.uiState.collapsedCourseHeaders() == ui.collapsedCourseHeaders() &&
                           basis_.uiState.collapsedComboHeaders() == ui.collapsedComboHeaders();
    // The basis board keeps its presentation alive: the same object is the same settings.
    const bool samePresentation = &basis_.board.presentation() == &presentation ||
                                  basis_.board.presentation() == presentation;
    // Bons are compared as a list of record pointers, so a changed bon counts as changed because
    // it arrives as another record. If everything matches, what is left to differ is the clock,
    // the blink counters, object names or bons that are not shown.
    const bool sameBasis = sameFrame && samePresentation && basis_.bons == input_.bons &&
                           basis_.uiState == ui && basis_.flashes == flashes_;
    bool placeAgain = false;
    std::optional<Stopwatch> cardsTime(std::in_place, stats_.cardsMicros);
    if (sameBasis) {
        // Only the clock (or the blink counters) moved: the cards in the window.
        placeAgain = refreshMoments(theme, context.cardWidth);
        if (!basis_.board.bons().sameAs(input_.board.bons())) {
            // Bons that are not shown came or went.
            pruneKept(basis_.repeats);
            basis_.board = input_.board;
        }
    } else {
        // The build number doubles as a stamp: a card whose visited equals it has already been
        // dealt with in this build.
        ++builds_;
        ++stats_.builds;
        // Column titles follow the presentation.
        placeAgain = !samePresentation;
        // Saved first because rebuildCards overwrites the flag. Pruning needs to know about
        // repeats in the old list as well as the new one, since the state of a key with a suffix
        // may have to go.
        const bool hadRepeats = basis_.repeats;
        // The cheap way identifies cards by bon id, so it is tried just when the last build had no
        // repeats. It returns false before changing any card, which lets rebuildCards start from
        // intact lists.
        const bool changedOnly = sameFrame && !basis_.repeats && updateChangedCards(context, placeAgain);
        if (!changedOnly) {
            rebuildCards(context);
            placeAgain = true;
        }
        // Pruning compares the old basis with the new input, so it has to run before the basis is
        // overwritten below.
        pruneKept(hadRepeats || basis_.repeats);
        basis_.board = input_.board;
        basis_.bons = input_.bons;
        basis_.uiState = ui;
        basis_.flashes = flashes_;
        basis_.arrangement = arrangement_;
        basis_.available = available;
        basis_.theme = theme;
        basis_.filterKey = context.filterKey;
        basis_.maxHeight = context.maxHeight;
    }
    // Stops the card timer here, since place and reconcile time themselves and would otherwise be
    // counted twice.
    cardsTime.reset();
    cardWidth_ = context.cardWidth;
    if (placeAgain) {
        place(theme, available);
    }
    // Cleared before the call, as reconcile returns at once while the flag is set.
    inBuild_ = false;
    reconcile();
}

// Works out a card's inputs, makes its content anew if they, the record or the look changed, and
// measures it. Returns true just when the height differs from the placed one, that is, when the
// cards need placing again. The card's position and heights_ must already match the current list.
bool BonArea::fillCard(Card &card, const Bon *bon, const CardContext &context)
{
    ++stats_.cardsVisited;
    card.visited = builds_;
    const UiState &ui = input_.uiState;
    BonCardInputs in;
    in.showCompleted = ui.showCompletedFor().contains(bon->id());
    in.sideDishesSeparate = input_.board.sideDishesSeparate();
    in.collapsedCourseHeaders = ui.collapsedCourseHeaders();
    in.collapsedComboHeaders = ui.collapsedComboHeaders();
    in.maxHeight = context.maxHeight;
    in.productionMode = ui.productionBons().contains(bon->id());
    if (in.productionMode) {
        // The production choices live in the card's state, not in the UI state. They are looked up
        // without creating a state, so a card that has none keeps the default.
        if (const BonCardState *state = states_.find(card.key)) {
            in.production = state->production;
        }
    }
    // The map is ordered by bon id first, so a bon's entries are neighbours. Jumping to the first
    // and stopping at the next id avoids scanning the flashes of other bons.
    for (auto it = flashes_.lower_bound(FlashKey(bon->id(), QString()));
         it != flashes_.end() && it->first.first == bon->id(); ++it) {
        in.flashGenerations.insert(it->first.second, it->second);
    }
    if (context.filterKey) {
        if (card.bon == bon && card.filterKey == context.filterKey && card.inputs.articleFilterLineIds) {
            in.articleFilterLineIds = card.inputs.articleFilterLineIds;
        } else {
            in.articleFilterLineIds =
                Projections::articleFilterLineIds(*bon, *context.filterKey, input_.board.sideDishesSeparate());
        }
    }
    card.filterKey = context.filterKey;
    if (card.bon == bon && card.look == looks_ && card.inputs == in) {
        return false;
    }
    card.bon = bon;
    card.inputs = std::move(in);
    card.look = looks_;
    auto content = std::make_shared<const BonCardContent>(BonCardContent::of(*bon, card.inputs, context.theme));
    ++stats_.contentsMade;
    double height = 0.0;
    if (widgets_.contains(card.key)) {
        // Its widget takes the new model when the window is reconciled.
        card.content = std::move(content);
        const BonCardModel &model =
            card.model.emplace(BonCardModel::of(card.content, momentOf(card), context.theme));
        card.moment = model.moment;
        // The new number tells reconcile that the widget's model is out of date; the widget itself
        // is not touched here.
        card.modelGeneration = ++generations_;
        const int before = card.heights.measurements();
        height = card.heights.measure(model, context.cardWidth, context.theme);
        stats_.measurements += card.heights.measurements() - before;
    } else {
        // Out of the window: measured, and only the height stays.
        release(card);
        height = measureBonCard(BonCardModel::of(content, momentOf(card), context.theme), context.cardWidth,
                                context.theme);
        ++stats_.measurements;
    }
    double &placed = heights_[card.position];
    if (height == placed) {
        return false;
    }
    placed = height;
    return true;
}

// Rebuilds the lists for the current bons and goes through each of them. Cards are carried over by
// key, so an unchanged one still passes fillCard without being measured again. This is also the
// way that copes with a bon id occurring more than once.
void BonArea::rebuildCards(const CardContext &context)
{
    const BonRefs &bons = input_.bons;
    const std::size_t count = bons.size();
    std::vector<std::unique_ptr<Card>> cards;
    cards.reserve(count);
    std::vector<double> heights(count, 0.0);
    std::vector<std::int64_t> sorts(count, 0);
    QHash<QString, Card *> byKey;
    byKey.reserve(qsizetype(count));
    QHash<const Bon *, Card *> byRecord;
    byRecord.reserve(qsizetype(count));
    QHash<QString, int> repeats;
    for (std::size_t i = 0; i < count; ++i) {
        const Bon *bon = bons[i];
        QString key = bon->id();
        if (byKey.contains(key)) {
            // A repeated id: drawn again under a key of its own.
            int &seen = repeats[key];
            // The first repeat finds 0 and becomes 2, the next becomes 3. Three bons with the id
            // "A7" get the keys "A7", "A7#2" and "A7#3".
            seen = std::max(seen, 1) + 1;
            key += QLatin1Char('#') + QString::number(seen);
        }
        std::unique_ptr<Card> card;
        // A slot in the old list is null once its card has been moved out, hence the second test.
        // The old height has to be read while position still points into the old list; it is
        // overwritten a few lines below.
        if (Card *kept = byKey_.value(key); kept && cards_[kept->position]) {
            heights[i] = heights_[kept->position];
            card = std::move(cards_[kept->position]);
        } else {
            card = std::make_unique<Card>();
            card->key = key;
        }
        card->position = i;
        sorts[i] = bon->menuSort();
        byKey.insert(key, card.get());
        byRecord.insert(bon, card.get());
        cards.push_back(std::move(card));
    }
    // The cards of bons no longer shown go here.
    cards_ = std::move(cards);
    heights_ = std::move(heights);
    sorts_ = std::move(sorts);
    rects_.assign(count, QRectF());
    byKey_ = std::move(byKey);
    byRecord_ = std::move(byRecord);
    basis_.repeats = !repeats.isEmpty();
    // A loop of its own, because fillCard writes to heights_ by position and so needs the new
    // lists in place.
    for (std::size_t i = 0; i < count; ++i) {
        fillCard(*cards_[i], bons[i], context);
    }
}

// Updates just the cards whose record, view state or flashes differ from the last build. It first
// matches the new list to the old cards, then reorders if needed, then visits the changed ones.
// Returns false when ids repeat or the lists do not fit; each of those exits lies in the matching
// step, before anything is moved.
bool BonArea::updateChangedCards(const CardContext &context, bool &placeAgain)
{
    const BonRefs &bons = input_.bons;
    const std::size_t count = bons.size();
    const std::size_t before = cards_.size();
    // The records of the last build in its order: cards_[i]->bon without a
    // visit to every card.
    const BonRefs &shownBefore = basis_.bons;
    if (shownBefore.size() != before) {
        return false;
    }
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // Where each shown bon's card was. The cards of unchanged records keep
    // their order among themselves unless the sort moved them, so a walk
    // along both lists matches them by pointer; only where they part does
    // a lookup say which card a bon has.
    std::vector<std::size_t> from(count, none);
    std::vector<char> taken(before, 0);
    std::vector<std::size_t> changed; // positions of new or changed records
    QSet<QString> newIds;
    bool reordered = count != before;
    std::size_t next = 0;
    // With A, B, C, D before and A, C, D, E now, A matches directly. C is found by lookup at 2 and
    // moves the walk on to 3, where D matches directly again. E is unknown and gets none. The
    // result is 0, 2, 3, none, and B's card is left untaken.
    for (std::size_t i = 0; i < count; ++i) {
        const Bon *bon = bons[i];
        // A changed record takes its old card through the id lookup without moving the walk, so
        // the walk has to step over it here. Otherwise the bons after it would each need a lookup.
        while (next < before && taken[next]) {
            ++next;
        }
        std::size_t at = none;
        if (next < before && shownBefore[next] == bon) {
            at = next++;
        } else if (const Card *same = byRecord_.value(bon)) {
            at = same->position;
            if (taken[at]) {
                return false; // shown twice
            }
            if (at >= next) {
                // The cards passed over left or moved; lookups find them.
                next = at + 1;
            }
        } else {
            changed.push_back(i);
            if (const Card *was = byKey_.value(bon->id())) {
                at = was->position;
                if (taken[at]) {
                    return false;
                }
            } else if (newIds.contains(bon->id())) {
                return false;
            } else {
                newIds.insert(bon->id());
            }
        }
        if (at != none) {
            taken[at] = 1;
        }
        from[i] = at;
        // A new card counts as reordered too, since none never equals a position. If each card
        // stays in its place, the lists are left alone and just contents change.
        reordered = reordered || at != i;
    }

    if (reordered) {
        std::vector<std::unique_ptr<Card>> cards(count);
        std::vector<double> heights(count, 0.0);
        std::vector<std::int64_t> sorts(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            if (from[i] == none) {
                cards[i] = std::make_unique<Card>();
                cards[i]->key = bons[i]->id();
                byKey_.insert(cards[i]->key, cards[i].get());
            } else {
                // Moving the owning pointer leaves the card at its address, so the pointers in
                // byKey_ and byRecord_ stay valid and just position needs correcting.
                cards[i] = std::move(cards_[from[i]]);
                heights[i] = heights_[from[i]];
                sorts[i] = sorts_[from[i]];
            }
            cards[i]->position = i;
        }
        // What is still in the old list belongs to bons that left. Their hash entries must go
        // before the assignment below destroys the cards; their widgets stay in widgets_ until
        // reconcile removes them.
        for (const std::unique_ptr<Card> &gone : cards_) {
            if (gone) {
                byKey_.remove(gone->key);
                byRecord_.remove(gone->bon);
            }
        }
        cards_ = std::move(cards);
        heights_ = std::move(heights);
        sorts_ = std::move(sorts);
        rects_.resize(count);
        placeAgain = true;
    }

    // The cards to go through: changed records, and the bons whose view
    // state or flashes changed.
    std::vector<Card *> visit;
    // The stamp keeps a card from being visited twice when several things about it changed. Ids
    // without a shown card are ignored, as view state may name bons that are filtered out.
    const auto visitId = [&](const QString &id) {
        Card *card = byKey_.value(id);
        if (card && card->visited != builds_) {
            card->visited = builds_;
            visit.push_back(card);
        }
    };
    for (std::size_t i : changed) {
        Card *card = cards_[i].get();
        card->visited = builds_;
        visit.push_back(card);
    }
    const UiState &was = basis_.uiState;
    const UiState &ui = input_.uiState;
    // Visits the ids that are in exactly one of the two sets, so switching a state on and
    // switching it off are both noticed.
    const auto visitDifference = [&](const IdSet &a, const IdSet &b) {
        if (a == b) {
            return;
        }
        for (const QString &id : a) {
            if (!b.contains(id)) {
                visitId(id);
            }
        }
        for (const QString &id : b) {
            if (!a.contains(id)) {
                visitId(id);
            }
        }
    };
    visitDifference(was.showCompletedFor(), ui.showCompletedFor());
    visitDifference(was.productionBons(), ui.productionBons());
    // The production panel keeps its choices in the card's state.
    for (const QString &id : ui.productionBons()) {
        visitId(id);
    }
    if (basis_.flashes != flashes_) {
        // Both maps run by bon id: one walk finds the bons whose entries differ.
        auto a = basis_.flashes.begin();
        auto b = flashes_.begin();
        // An entry in just the old map is a flash that ended, one in just the new map has started,
        // and one in both with another number was started again. In each case the bon is visited.
        while (a != basis_.flashes.end() || b != flashes_.end()) {
            if (b == flashes_.end() || (a != basis_.flashes.end() && a->first < b->first)) {
                visitId(a->first.first);
                ++a;
            } else if (a == basis_.flashes.end() || b->first < a->first) {
                visitId(b->first.first);
                ++b;
            } else {
                if (a->second != b->second) {
                    visitId(a->first.first);
                }
                ++a;
                ++b;
            }
        }
    }

    for (Card *card : visit) {
        const Bon *bon = bons[card->position];
        // Has to come before fillCard, which overwrites card->bon; afterwards the old record could
        // no longer be removed from the hash. A new card has no record yet.
        if (card->bon != bon) {
            if (card->bon) {
                byRecord_.remove(card->bon);
            }
            byRecord_.insert(bon, card);
        }
        if (fillCard(*card, bon, context)) {
            placeAgain = true;
        }
        // A changed sort can move a card to another column even when its height is the same, so it
        // asks for placement by itself.
        std::int64_t &sort = sorts_[card->position];
        if (sort != bon->menuSort()) {
            sort = bon->menuSort();
            placeAgain = true;
        }
    }
    return true;
}

// Drops the production choices and flash tracking of bons that left production or the board. Bons
// that are merely filtered out keep theirs, because the board's whole list decides, not the shown
// one.
void BonArea::pruneKept(bool repeats)
{
    const UiState &ui = input_.uiState;
    if (basis_.uiState.productionBons() != ui.productionBons()) {
        for (const QString &id : basis_.uiState.productionBons()) {
            if (!ui.productionBons().contains(id)) {
                states_.resetProduction(id);
            }
        }
    }
    const BoardBons &was = basis_.board.bons();
    const BoardBons &now = input_.board.bons();
    if (now.sameAs(was) && !repeats) {
        return;
    }
    if (now.origin() != 0 && now.origin() == was.origin() && !repeats) {
        // Both lists are in the store's board order: one walk along them
        // finds the records that went and came; an id that went and did not
        // come back left the board.
        const BoardBons::List &a = was.shared();
        const BoardBons::List &b = now.shared();
        std::vector<const BoardBon *> went;
        QSet<QString> came;
        std::size_t i = 0;
        std::size_t j = 0;
        // With 1, 2, 3 before and 1, a new record of 3, and 4 now, 1 is passed over and 2 goes.
        // The two records of 3 have the same order, so 3 counts as both gone and come. Then 4
        // comes, and just 2 loses its state.
        while (i < a.size() || j < b.size()) {
            if (i < a.size() && j < b.size() && a[i] == b[j]) {
                ++i;
                ++j;
            } else if (j == b.size() || (i < a.size() && boardOrderBefore(*a[i], *b[j]))) {
                went.push_back(a[i++]);
            } else if (i == a.size() || boardOrderBefore(*b[j], *a[i])) {
                came.insert(b[j++]->id());
            } else {
                went.push_back(a[i++]);
                came.insert(b[j++]->id());
            }
        }
        for (const BoardBon *record : went) {
            // A bon whose record was replaced, or whose place in the order moved, appears on both
            // sides and keeps its state.
            if (!came.contains(record->id())) {
                states_.drop(record->id());
                tracker_.forgetBon(record->id());
            }
        }
        return;
    }
    QSet<QString> boardIds;
    boardIds.reserve(qsizetype(now.size()));
    for (const Bon &bon : now) {
        boardIds.insert(bon.id());
    }
    // The tracker is given plain bon ids, so this precedes adding the card keys, whose suffixed
    // forms matter just to the states.
    tracker_.retainBons(boardIds);
    // Keys of repeated ids stay while the bon is on the board.
    for (const std::unique_ptr<Card> &card : cards_) {
        boardIds.insert(card->key);
    }
    states_.retain(boardIds, ui.productionBons());
}

// Frees what a card needs to be drawn. Its record and inputs remain, from which refreshMoment can
// make the content again, and its height stays in heights_ for placement.
void BonArea::release(Card &card)
{
    card.content.reset();
    card.moment.reset();
    card.model.reset();
    card.heights = BonCardHeightCache();
}

void BonArea::releaseByKey(const QString &key)
{
    if (Card *card = byKey_.value(key)) {
        release(*card);
    }
}

// Gives a card the current moment, first making its content again if it was released. Returns true
// when the height changed and the cards need placing again. The model is renewed just when the
// moment differs or the content was missing, and its new number makes reconcile hand it to the
// widget.
bool BonArea::refreshMoment(Card &card, const OrventoTheme &theme, double cardWidth)
{
    const BonCardMoment moment = momentOf(card);
    if (card.content && card.moment == moment) {
        return false;
    }
    if (!card.content) {
        // Back in the window: the same inputs give the same content.
        card.content = std::make_shared<const BonCardContent>(BonCardContent::of(*card.bon, card.inputs, theme));
        card.heights = BonCardHeightCache();
        ++stats_.contentsRemade;
    }
    const BonCardModel &model = card.model.emplace(BonCardModel::of(card.content, moment, theme));
    card.moment = moment;
    card.modelGeneration = ++generations_;
    const int before = card.heights.measurements();
    const double height = card.heights.measure(model, cardWidth, theme);
    stats_.measurements += card.heights.measurements() - before;
    double &placed = heights_[card.position];
    if (height != placed) {
        placed = height;
        return true;
    }
    return false;
}

bool BonArea::refreshMoments(const OrventoTheme &theme, double cardWidth)
{
    bool moved = false;
    for (std::size_t index : inWindow_) {
        // The call stands before the "or" on purpose: the other way round, the first card that
        // moved would keep the remaining ones from being refreshed. The same holds for the loops
        // in reconcile.
        moved = refreshMoment(*cards_[index], theme, cardWidth) || moved;
    }
    return moved;
}

// Turns heights and sorts into rectangles and sets the canvas length. It creates and moves no card
// widgets, so a reconcile has to follow for the screen to show the new places.
void BonArea::place(const OrventoTheme &theme, QSizeF available)
{
    const Stopwatch time(stats_.placeMicros);
    ++stats_.placements;
    QSizeF size;
    menu_ = {};
    pagedPlaced_ = {};
    switch (arrangement_) {
    case Arrangement::flow: {
        FlowPlacement placed = placePlainFlow(heights_, available, theme);
        rects_ = std::move(placed.cards);
        size = placed.size;
        break;
    }
    case Arrangement::menuColumns:
        menu_ = placeMenuColumns(sorts_, heights_, available, input_.board.presentation().menuColumns(), theme);
        rects_ = menu_.cards;
        size = menu_.size;
        menuView_->setColumns(menu_.columns, size);
        break;
    case Arrangement::paged:
        pagedLayout_ = PagedLayout::of(available, sorts_, input_.board.presentation().separateMenuItemsIntoColumns(),
                                       theme);
        pagedPlaced_ = placePaged(pagedLayout_, heights_);
        rects_ = pagedPlaced_.cards;
        size = pagedPlaced_.size;
        break;
    case Arrangement::empty:
        rects_.clear();
        break;
    }
    // Keeps the rectangles parallel to the cards, whatever the layout returned, because the other
    // methods index both with the same position.
    rects_.resize(cards_.size());
    // The menu columns' canvas is left out because setColumns has already given it the size.
    if (canvas_ == flowCanvas_ || canvas_ == pagedCanvas_) {
        static_cast<detail::BonCanvas *>(canvas_)->setContentSize(size);
    }
    if (ScrollView *view = scrollView()) {
        // Let the view take the new length now, not on its next layout pass.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(view, &request);
    }
    canvas_->update();
}

// Cards that just touch an edge count as inside. Indices are collected in ascending order, which
// the set difference in reconcile and the order of cardWidgets depend on.
void BonArea::findWindow(double left, double right)
{
    inWindow_.clear();
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const QRectF &r = rects_[i];
        if (r.right() >= left && r.left() <= right) {
            inWindow_.push_back(i);
        }
    }
}

// Makes widgets for the cards near the viewport, gives them their models and places, and removes
// the others. It can run at any time between builds, as cards, heights and rectangles are complete
// then. Refreshed moments may change heights, in which case it places the cards again first.
void BonArea::reconcile()
{
    if (inBuild_) {
        return;
    }
    inBuild_ = true;
    const Stopwatch time(stats_.reconcileMicros);
    const ScrollView *view = scrollView();
    const double offset = view ? view->offset() : 0.0;
    const double length = view ? std::max(view->viewportLength(), 1.0) : 0.0;
    // The window reaches one viewport length to either side of the visible part. At an offset of
    // 1000 and a length of 800 it runs from 200 to 2600, so short scrolls find their cards ready.
    const double left = offset - length;
    const double right = offset + 2 * length;
    inWindow_.clear();
    if (view) {
        findWindow(left, right);
    }
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    // A card that comes into the window takes the clock's part of now.
    bool moved = false;
    for (std::size_t index : inWindow_) {
        moved = refreshMoment(*cards_[index], theme, cardWidth_) || moved;
    }
    if (moved) {
        place(theme, availableSize());
        // Heights changed by the clock: the window is worked out once more
        // with the new places; the cards that came into it take their
        // models, their heights placed once more without a further window
        // (so it cannot run on), and the ones that left it let go of theirs.
        const std::vector<std::size_t> first = std::move(inWindow_);
        findWindow(left, right);
        bool movedAgain = false;
        for (std::size_t index : inWindow_) {
            movedAgain = refreshMoment(*cards_[index], theme, cardWidth_) || movedAgain;
        }
        if (movedAgain) {
            place(theme, availableSize());
        }
        std::vector<std::size_t> gone;
        std::set_difference(first.begin(), first.end(), inWindow_.begin(), inWindow_.end(),
                            std::back_inserter(gone));
        for (std::size_t index : gone) {
            // Cards that have a widget are released with it further down. The ones caught here got
            // content in the first round but fell out of the window before a widget was made.
            if (!widgets_.contains(cards_[index]->key)) {
                release(*cards_[index]);
            }
        }
    }

    QHash<QString, Shown> kept;
    kept.reserve(qsizetype(inWindow_.size()));
    const BonHandlers handlers = cardHandlers();
    for (std::size_t index : inWindow_) {
        Card &card = *cards_[index];
        // Taking the entry out leaves in widgets_ just those widgets whose cards are no longer in
        // the window; the loop after this one removes them.
        Shown shown = widgets_.take(card.key);
        if (!shown.widget) {
            shown.widget = new BonCard(canvas_);
            // The state belongs to the area and not to the widget, so a card scrolled away and
            // back finds its production choices again.
            shown.widget->setCardState(&states_.at(card.key));
            shown.widget->setFlashTracker(&tracker_);
            shown.widget->setHandlers(handlers);
            ++stats_.widgetsMade;
            connect(shown.widget, &BonCard::frameHeightChanged, this, [this] { scheduleRebuild(); });
            // Zero stands for a widget that has no model yet, so the comparison below hands it
            // one.
            shown.generation = 0;
        }
        shown.widget->setObjectName(objectKeyOf(card));
        if (shown.generation != card.modelGeneration || !card.moment) {
            if (!card.model) {
                // Only when its old widget went without telling.
                card.moment = momentOf(card);
                card.model.emplace(BonCardModel::of(card.content, *card.moment, theme));
                card.modelGeneration = ++generations_;
            }
            // The widget keeps the model; the card keeps its moment.
            shown.widget->setModel(std::move(*card.model));
            // Moving from the optional leaves it engaged with an emptied model. The reset makes
            // the test for a missing model above tell the truth on the next pass.
            card.model.reset();
            shown.generation = card.modelGeneration;
            ++stats_.modelsGiven;
        }
        // Rounds outwards to whole pixels: a card from 10.4 to 310.4 gets the range from 10 to
        // 311, so none of it is cut off.
        const QRect frame = rects_[index].toAlignedRect();
        if (shown.widget->frameGeometry() != frame) {
            shown.widget->setFrameGeometry(frame);
        }
        shown.widget->show();
        kept.insert(card.key, shown);
    }
    for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it) {
        // Out of the window: the card keeps only what placement needs.
        releaseByKey(it.key());
        if (it->widget) {
            // Deleted later: the card may be the one whose signal brought us here.
            it->widget->hide();
            it->widget->deleteLater();
            ++stats_.widgetsDestroyed;
        }
    }
    widgets_ = std::move(kept);

    // The paged layout's headings of the cards in the window.
    QHash<QString, QPointer<detail::PageHeading>> headings;
    // Headings follow the same scheme as the cards: the ones still needed are taken over by key,
    // missing ones are made, and what remains in headings_ afterwards is removed.
    if (arrangement_ == Arrangement::paged && pagedLayout_.showTitles) {
        for (std::size_t index : inWindow_) {
            if (index >= pagedPlaced_.headingVisible.size() || !pagedPlaced_.headingVisible[index]) {
                continue;
            }
            const Card &card = *cards_[index];
            QPointer<detail::PageHeading> heading = headings_.take(card.key);
            if (!heading) {
                heading = new detail::PageHeading(canvas_);
            }
            heading->setObjectName(QStringLiteral("page-heading-") + card.bon->id());
            heading->setTitle(menuColumnTitle(sorts_[index], input_.board.presentation().menuColumns()));
            heading->setGeometry(pagedPlaced_.headings[index].toAlignedRect());
            heading->show();
            headings.insert(card.key, heading);
        }
    }
    for (const auto &gone : std::as_const(headings_)) {
        if (gone) {
            gone->deleteLater();
            gone->hide();
        }
    }
    headings_ = std::move(headings);
    inBuild_ = false;
}

// Answers a card that changed its own height. Several reports before the posted call runs lead to
// one pass, and posting lets the reporting card finish its signal before widgets are moved or
// removed. The pass reads heights back from the widgets and makes no new content.
void BonArea::scheduleRebuild()
{
    if (rebuildPosted_) {
        return;
    }
    rebuildPosted_ = true;
    post([self = QPointer<BonArea>(this)] {
        if (!self) {
            return;
        }
        self->rebuildPosted_ = false;
        // A card's own height moved (its production choices): measure it again.
        bool moved = false;
        for (std::size_t index : self->inWindow_) {
            const Card &card = *self->cards_[index];
            const auto it = self->widgets_.constFind(card.key);
            if (it != self->widgets_.constEnd() && it->widget) {
                // Capped at the same maximum height the card was given in its inputs, so an
                // expanded card cannot outgrow its column.
                const double height = std::min<double>(it->widget->frameHeight(), card.inputs.maxHeight);
                double &placed = self->heights_[index];
                if (height != placed) {
                    placed = height;
                    moved = true;
                }
            }
        }
        if (moved) {
            self->place(ThemeScope::orventoTheme(self), self->availableSize());
            self->reconcile();
        }
    });
}

void BonArea::resizeEvent(QResizeEvent *)
{
    // Set even before the first input, so the container already has its size when the first build
    // measures it.
    containerOf(arrangement_)->setGeometry(rect());
    if (built_) {
        rebuild();
    }
}

bool BonArea::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange && built_) {
        // Another theme scope may now apply.
        scheduleRebuild();
    }
    return QWidget::event(event);
}

void BonArea::paintEvent(QPaintEvent *)
{
    // With cards shown the container covers this widget, and the text is left out. showArrangement
    // asks for an update on each change, so the text appears and goes with the last and first bon.
    if (arrangement_ != Arrangement::empty) {
        return;
    }
    QPainter painter(this);
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const TextStyle style =
        TextStyle().withFamilies({theme.fontFamily()}).withSize(22).withWeight(600).withColor(theme.colors().muted());
    paintLine(painter, QRectF(rect()), emptyText, style, Qt::AlignCenter);
}

} // namespace orvento
