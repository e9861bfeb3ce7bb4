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
// Per bon the area keeps the card's time-independent content and its height
// while the bon's record (shared by the board) and the card's inputs stay the
// same; a build in which only the clock moved redoes the clock's part of the
// cards that have widgets, nothing else.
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
        int widgetsMade = 0;
        int widgetsDestroyed = 0;
        int modelsGiven = 0;
        int contentsMade = 0;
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
    // Follows the selection flashes (each change rebuilds the cards it
    // concerns); none: no flashes.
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

    // The card's placement in the scrolled content's coordinates: every
    // card shown has one, also the ones without a widget.
    std::optional<QRectF> placedRect(const QString &bonId) const;
    // The card widget of a bon, if it has one.
    BonCard *cardWidget(const QString &bonId) const;
    std::vector<BonCard *> cardWidgets() const;
    std::size_t cardCount() const { return cards_.size(); }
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
    struct Card {
        QString key; // the bon id, "#2", "#3" ... added for repeats
        const Bon *bon = nullptr;
        std::int64_t menuSort = 0;
        BonCardInputs inputs;
        std::shared_ptr<const BonCardContent> content;
        BonCardModel model;
        std::uint64_t modelGeneration = 0;
        std::optional<ArticleKey> filterKey;
        BonCardHeightCache heights;
        double height = 0.0;
        QRectF rect;
    };
    struct Shown {
        QPointer<BonCard> widget;
        std::uint64_t generation = 0;
    };

    void rebuild();
    void rebuildCards(const OrventoTheme &theme, double cardWidth, double maxHeight);
    bool refreshMoments(const OrventoTheme &theme, double cardWidth);
    bool refreshMoment(Card &card, const OrventoTheme &theme, double cardWidth);
    BonCardMoment momentOf(const Card &card) const;
    void place(const OrventoTheme &theme, QSizeF available);
    void reconcile();
    void showArrangement();
    BonHandlers cardHandlers() const;
    QString objectKeyOf(const Card &card) const;
    QSizeF availableSize() const;
    void scheduleRebuild();

    Input input_;
    BonHandlers handlers_;
    UiStateNotifier *notifier_ = nullptr;
    FlashMap flashes_;
    Subscription flashSubscription_;
    Arrangement arrangement_ = Arrangement::empty;

    // What the last build went by.
    struct Basis {
        std::int64_t bonsRevision = -1;
        BonRefs bons;
        UiState uiState;
        FlashMap flashes;
        Arrangement arrangement = Arrangement::empty;
        QSizeF available;
        std::optional<OrventoTheme> theme;
        bool sideDishesSeparate = false;
    };
    Basis basis_;
    bool built_ = false;

    std::vector<Card> cards_;
    QHash<QString, std::size_t> indexByKey_;
    QHash<QString, std::size_t> firstByBonId_;
    std::vector<std::size_t> inWindow_;
    QHash<QString, Shown> widgets_;
    QHash<QString, QPointer<detail::PageHeading>> headings_;
    BonCardStates states_;
    SelectionFlashTracker tracker_;
    std::uint64_t generations_ = 0;
    double cardWidth_ = 0.0;

    MenuColumnsPlacement menu_;
    PagedPlacement pagedPlaced_;
    PagedLayout pagedLayout_;

    ScrollView *scroll_;
    detail::BonCanvas *flowCanvas_;
    detail::BonCanvas *pagedCanvas_;
    detail::BonCanvas *canvas_; // the one shown
    PagedBonViewport *paged_;
    bool rebuildPosted_ = false;
    bool inBuild_ = false;
    Stats stats_;
};

} // namespace orvento
