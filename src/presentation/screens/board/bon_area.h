#pragma once

#include "core/async/observable.h"
#include "core/time/date_time.h"
#include "domain/bon_store.h"
#include "domain/record_refs.h"
#include "presentation/state/selection_flashes.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/bon_card_layout.h"
#include "presentation/view/bon_card_model.h"
#include "presentation/view/bon_card_state.h"
#include "presentation/view/bon_placement.h"
#include "presentation/widgets/bon_card.h"
#include "presentation/widgets/selection_flash.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class MenuColumnsView;
class PagedBonViewport;
class ScrollView;
class UiStateNotifier;

// The board screen hands the area the one struct of card handlers.
using BonHandlers = BonCardHandlers;

namespace detail {
class BonCanvas;
class PageHeading;
} // namespace detail

// The board's bons as cards, in one of three arrangements chosen by the
// presentation: pages ("PaginateBons"), one zone column per menu course
// ("SeparateMenuItemsIntoColumns") or a free flow of columns.
//
// Every card has a placement (its rectangle in the scrolled content), worked
// out from the measured heights; only the cards whose rectangle meets the
// view or one view's width on either side get a widget. Widgets are kept by
// bon id across builds: a card that stays gets its new model only when its
// model changed, one that leaves the view loses its widget, and what a card
// keeps (production choices, the lines' offset, flash pulses) lives here per
// bon, so a card scrolled out and back finds it again.
//
// Per bon the area keeps the card's inputs and its height while the bon's
// record (shared by the board), the card's inputs and the look stay the same.
// Only the cards that have widgets keep their time-independent content; the
// others keep what placement needs and make it again when they come back
// into the window. A build in which only the clock moved redoes the clock's
// part of the cards that have widgets, nothing else. A build after a batch goes through
// the cards of the bons that came, changed or moved and those whose view
// state or flashes changed; only a change every card depends on (size,
// theme, arrangement, collapsed headers, the article filter) goes through
// them all.
class BonArea : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { empty, flow, menuColumns, paged };

    struct Input {
        BoardData board = emptyBoard();
        // The visible bons in display order, pointing into board.
        BonRefs bons;
        DateTime now;
        UiState uiState;
        // Remaining blink count per bon id of restored bons: lit when odd.
        QHash<QString, int> restoreBlinks;
        // The identifying key of a bon's card; by default "bon-card-" + id.
        QHash<QString, QString> cardKeys;

        static BoardData emptyBoard();
    };

    // Counters for tests and benchmarks.
    struct Stats {
        // Builds that worked out card inputs (not only the clock's part).
        int builds = 0;
        // Cards whose inputs a build worked out: every card when the whole
        // board is gone through, otherwise only the ones that changed.
        int cardsVisited = 0;
        int widgetsMade = 0;
        int widgetsDestroyed = 0;
        int modelsGiven = 0;
        // Contents made for new or changed inputs, and contents made again
        // for cards that came back into the window.
        int contentsMade = 0;
        int contentsRemade = 0;
        int measurements = 0;
        int placements = 0;
        // Time spent, summed over all builds: card models (contents, the
        // clock's part, measuring), placement, reconciliation of widgets.
        double cardsMicros = 0.0;
        double placeMicros = 0.0;
        double reconcileMicros = 0.0;
    };

    explicit BonArea(QWidget *parent = nullptr);
    ~BonArea() override;

    // Card handlers; an empty onToggleProduction toggles the bon's
    // production mode in the notifier.
    void setHandlers(BonHandlers handlers);
    void setUiStateNotifier(UiStateNotifier *notifier);
    // Follows the selection flashes while bons are shown (each change
    // rebuilds the cards it concerns); none: no flashes. The flashes must
    // outlive the area or be unset first.
    void watchFlashes(SelectionFlashes *flashes);
    void setFlashes(FlashMap flashes);
    // For the paged viewport's recount (tests run frames by hand).
    void setAfterFrame(std::function<void(std::function<void()>)> afterFrame);

    void setInput(Input input);
    const Input &input() const { return input_; }

    Arrangement arrangement() const { return arrangement_; }
    // The scroll position of the arrangement shown (none when empty).
    ScrollView *scrollView() const;
    double scrollOffset() const;
    void jumpTo(double offset);
    PagedBonViewport *pagedViewport() const { return paged_; }
    MenuColumnsView *menuColumnsView() const { return menuView_; }

    // The card's placement in the scrolled content's coordinates: every
    // card shown has one, also the ones without a widget.
    std::optional<QRectF> placedRect(const QString &bonId) const;
    // The card widget of a bon, if it has one.
    BonCard *cardWidget(const QString &bonId) const;
    std::vector<BonCard *> cardWidgets() const;
    std::size_t cardCount() const { return cards_.size(); }
    // Cards that keep their content (the ones with widgets).
    std::size_t keptContents() const;
    bool keepsContentOf(const QString &bonId) const;
    // Per-bon states kept (production choices, lines' offset).
    std::size_t keptStates() const { return states_.size(); }
    bool keepsStateOf(const QString &bonId) const { return states_.contains(bonId); }
    // Whether the area follows the watched flashes now.
    bool followsFlashes() const { return flashSubscription_.isActive(); }
    const Stats &stats() const { return stats_; }
    // Where the cards' line flashes keep their pulses.
    const SelectionFlashTracker &flashTracker() const { return tracker_; }
    const MenuColumnsPlacement &menuColumns() const { return menu_; }
    const PagedPlacement &pagedPlacement() const { return pagedPlaced_; }

    static const QString emptyText;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class detail::BonCanvas;
    // One card per shown bon, kept on the heap so that the display order can
    // change without moving what a card holds.
    struct Card {
        QString key; // the bon id, "#2", "#3" ... added for repeats
        const Bon *bon = nullptr;
        // Its place in the display order (index into cards_, heights_, rects_).
        std::size_t position = 0;
        BonCardInputs inputs;
        // The look (theme and card width) its height was measured in; 0: none.
        std::uint64_t look = 0;
        std::optional<ArticleKey> filterKey;
        // The build that last went through this card.
        std::uint64_t visited = 0;
        // Only while the card is in the window: its content, the moment of
        // its latest model and the model until its widget takes it over.
        std::shared_ptr<const BonCardContent> content;
        std::optional<BonCardMoment> moment;
        std::optional<BonCardModel> model;
        std::uint64_t modelGeneration = 0;
        BonCardHeightCache heights;
    };
    struct Shown {
        QPointer<BonCard> widget;
        std::uint64_t generation = 0;
    };
    // What every card's inputs are made from in one build.
    struct CardContext {
        const OrventoTheme &theme;
        double cardWidth = 0.0;
        double maxHeight = 1.0;
        std::optional<ArticleKey> filterKey;
    };

    void rebuild();
    // Goes through every shown bon.
    void rebuildCards(const CardContext &context);
    // Goes through the bons whose records, per-bon view state or flashes
    // changed since the last build; false when it cannot tell (then nothing
    // is changed).
    bool updateChangedCards(const CardContext &context, bool &placeAgain);
    // Works out the card's inputs for bon and renews its model when they or
    // the record changed; true when its height changed.
    bool fillCard(Card &card, const Bon *bon, const CardContext &context);
    // Drops what is kept for bons that left the board (going through the
    // whole board when some id was shown twice).
    void pruneKept(bool repeats);
    bool refreshMoments(const OrventoTheme &theme, double cardWidth);
    // Gives a card in the window its model at the moment (its content made
    // again first when it came back); true when its height changed.
    bool refreshMoment(Card &card, const OrventoTheme &theme, double cardWidth);
    // What a card out of the window lets go of: all but inputs and height.
    static void release(Card &card);
    void releaseByKey(const QString &key);
    BonCardMoment momentOf(const Card &card) const;
    void place(const OrventoTheme &theme, QSizeF available);
    void findWindow(double left, double right);
    void reconcile();
    void showArrangement();
    // The shown arrangement's container, the canvas of its cards and the
    // scroll view that moves it.
    QWidget *containerOf(Arrangement arrangement) const;
    QWidget *canvasOf(Arrangement arrangement) const;
    ScrollView *scrollOf(Arrangement arrangement) const;
    void followFlashes(bool follow);
    BonHandlers cardHandlers() const;
    QString objectKeyOf(const Card &card) const;
    QSizeF availableSize() const;
    void scheduleRebuild();

    Input input_;
    BonHandlers handlers_;
    UiStateNotifier *notifier_ = nullptr;
    SelectionFlashes *watched_ = nullptr;
    FlashMap flashes_;
    Subscription flashSubscription_;
    Arrangement arrangement_ = Arrangement::empty;

    // What the last build went by. It holds the last board, so that the
    // records the cards point to stay alive until the next build has
    // compared them.
    struct Basis {
        BoardData board = Input::emptyBoard();
        BonRefs bons;
        UiState uiState;
        FlashMap flashes;
        Arrangement arrangement = Arrangement::empty;
        QSizeF available;
        std::optional<OrventoTheme> theme;
        std::optional<ArticleKey> filterKey;
        double maxHeight = 0.0;
        // Some bon id was shown more than once.
        bool repeats = false;
    };
    Basis basis_;
    bool built_ = false;
    std::uint64_t builds_ = 0;

    // In display order; heights_, sorts_ and rects_ run in parallel.
    std::vector<std::unique_ptr<Card>> cards_;
    std::vector<double> heights_;
    std::vector<std::int64_t> sorts_;
    std::vector<QRectF> rects_;
    // By card key (the first card of a bon id is keyed by the id itself)
    // and by the record it shows.
    QHash<QString, Card *> byKey_;
    QHash<const Bon *, Card *> byRecord_;
    std::vector<std::size_t> inWindow_;
    QHash<QString, Shown> widgets_;
    QHash<QString, QPointer<detail::PageHeading>> headings_;
    BonCardStates states_;
    SelectionFlashTracker tracker_;
    std::uint64_t generations_ = 0;
    double cardWidth_ = 0.0;
    // Counts the looks (theme and card width) the cards were built in.
    std::uint64_t looks_ = 0;

    MenuColumnsPlacement menu_;
    PagedPlacement pagedPlaced_;
    PagedLayout pagedLayout_;

    ScrollView *scroll_;
    detail::BonCanvas *flowCanvas_;
    detail::BonCanvas *pagedCanvas_;
    QWidget *canvas_; // the one shown
    MenuColumnsView *menuView_;
    PagedBonViewport *paged_;
    bool rebuildPosted_ = false;
    bool inBuild_ = false;
    Stats stats_;
};

} // namespace orvento
