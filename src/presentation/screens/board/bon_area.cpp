#include "presentation/screens/board/bon_area.h"

#include "core/async/post.h"
#include "domain/projections.h"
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

namespace orvento {

const QString BonArea::emptyText = QStringLiteral("Keine offenen Bons");

namespace {

// Adds the time of its scope to a counter.
class Stopwatch {
public:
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
    explicit PageHeading(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setTitle(const QString &title)
    {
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

// The scrolled content: the menu columns' zones and titles or the pages'
// zones, under the card widgets.
class BonCanvas : public QWidget {
public:
    BonCanvas(BonArea *area, QWidget *parent) : QWidget(parent), area_(area) {}

    void setContentSize(QSizeF size)
    {
        const QSize rounded(int(std::ceil(std::max(size.width(), 0.0))), int(std::ceil(std::max(size.height(), 0.0))));
        if (rounded != size_) {
            size_ = rounded;
            updateGeometry();
        }
    }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dirty = event->rect();
        const OrventoTheme &theme = ThemeScope::orventoTheme(this);
        if (area_->arrangement_ == BonArea::Arrangement::menuColumns) {
            using L = MenuColumnsLayout;
            const TextStyle title = TextStyle()
                                        .withFamilies({theme.fontFamily()})
                                        .withSize(L::titleSize)
                                        .withWeight(600)
                                        .withHeight(1.2)
                                        .withColor(theme.colors().heading());
            for (const MenuColumnPlacement &column : area_->menu_.columns) {
                if (!column.rect.intersects(dirty)) {
                    continue;
                }
                QPainterPath zone;
                zone.addRoundedRect(column.rect, L::radius, L::radius);
                painter.fillPath(zone, column.zoneB ? theme.colors().zoneB() : theme.colors().zoneA());
                paintLine(painter, column.titleRect, column.title, title, Qt::AlignLeft | Qt::AlignVCenter);
                painter.fillRect(column.ruleRect, theme.colors().heading());
            }
        } else if (area_->arrangement_ == BonArea::Arrangement::paged) {
            // Zones run left to right: start at the first that may reach the dirty rectangle.
            const auto &zones = area_->pagedPlaced_.zones;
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
    QSize size_;
};

} // namespace detail

BoardData BonArea::Input::emptyBoard()
{
    return BoardData({}, Presentation(), Overview(), std::nullopt, std::nullopt, std::nullopt, false, 0, 0);
}

BonArea::BonArea(QWidget *parent)
    : QWidget(parent), scroll_(new ScrollView(Qt::Horizontal, this)),
      flowCanvas_(new detail::BonCanvas(this, nullptr)), pagedCanvas_(new detail::BonCanvas(this, nullptr)),
      canvas_(flowCanvas_), paged_(new PagedBonViewport(this))
{
    scroll_->setObjectName(QStringLiteral("bon-area-scroll"));
    scroll_->setContent(flowCanvas_);
    paged_->setContent(pagedCanvas_);
    scroll_->hide();
    paged_->hide();
    for (ScrollView *view : {scroll_, paged_->pageArea()}) {
        connect(view, &ScrollView::metricsChanged, this, [this, view] {
            if (!inBuild_ && view == scrollView()) {
                reconcile();
            }
        });
    }
    connect(paged_, &PagedBonViewport::pageAreaResized, this, [this] {
        if (!inBuild_ && arrangement_ == Arrangement::paged) {
            rebuild();
        }
    });
}

BonArea::~BonArea()
{
    // The cards use the tracker and the states: they go first, telling no one.
    inBuild_ = true;
    disconnect(scroll_, nullptr, this, nullptr);
    disconnect(paged_->pageArea(), nullptr, this, nullptr);
    disconnect(paged_, nullptr, this, nullptr);
    delete scroll_;
    delete paged_;
}

void BonArea::setHandlers(BonHandlers handlers)
{
    handlers_ = std::move(handlers);
    const BonHandlers given = cardHandlers();
    for (const Shown &shown : std::as_const(widgets_)) {
        if (shown.widget) {
            shown.widget->setHandlers(given);
        }
    }
}

void BonArea::setUiStateNotifier(UiStateNotifier *notifier)
{
    notifier_ = notifier;
    setHandlers(handlers_);
}

void BonArea::watchFlashes(SelectionFlashes *flashes)
{
    flashSubscription_ = {};
    if (!flashes) {
        setFlashes({});
        return;
    }
    flashSubscription_ = flashes->observable().listen([self = QPointer<BonArea>(this)](const FlashMap &map) {
        if (self) {
            self->setFlashes(map);
        }
    });
    setFlashes(flashes->state());
}

void BonArea::setFlashes(FlashMap flashes)
{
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

void BonArea::setInput(Input input)
{
    input_ = std::move(input);
    built_ = true;
    rebuild();
}

ScrollView *BonArea::scrollView() const
{
    switch (arrangement_) {
    case Arrangement::flow:
    case Arrangement::menuColumns:
        return scroll_;
    case Arrangement::paged:
        return paged_->pageArea();
    case Arrangement::empty:
        break;
    }
    return nullptr;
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

std::optional<QRectF> BonArea::placedRect(const QString &bonId) const
{
    const auto it = firstByBonId_.constFind(bonId);
    if (it == firstByBonId_.constEnd()) {
        return std::nullopt;
    }
    return cards_[*it].rect;
}

BonCard *BonArea::cardWidget(const QString &bonId) const
{
    const auto it = widgets_.constFind(bonId);
    return it == widgets_.constEnd() ? nullptr : it->widget.data();
}

std::vector<BonCard *> BonArea::cardWidgets() const
{
    std::vector<BonCard *> out;
    for (std::size_t index : inWindow_) {
        if (BonCard *card = cardWidget(cards_[index].key)) {
            out.push_back(card);
        }
    }
    return out;
}

QSizeF BonArea::availableSize() const
{
    if (arrangement_ == Arrangement::paged) {
        return paged_->pageAreaSize();
    }
    return QSizeF(std::max(width(), 1), std::max(height(), 1));
}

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
    return base + card.key.mid(id.size());
}

BonCardMoment BonArea::momentOf(const Card &card) const
{
    BonCardMoment moment;
    moment.now = input_.now;
    moment.highlighted = Projections::isHighlighted(*card.bon, input_.board.presentation(), input_.now,
                                                    input_.uiState.acknowledgedHighlights());
    moment.restoreFlash = input_.restoreBlinks.value(card.bon->id(), 0) % 2 != 0;
    return moment;
}

void BonArea::showArrangement()
{
    scroll_->setVisible(arrangement_ == Arrangement::flow || arrangement_ == Arrangement::menuColumns);
    paged_->setVisible(arrangement_ == Arrangement::paged);
    detail::BonCanvas *next = arrangement_ == Arrangement::paged ? pagedCanvas_ : flowCanvas_;
    if (next != canvas_ && arrangement_ != Arrangement::empty) {
        // The cards move to the other scroll view's canvas; its offset follows.
        for (const Shown &shown : std::as_const(widgets_)) {
            if (shown.widget) {
                shown.widget->hide();
                shown.widget->deleteLater();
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
        ScrollView *from = canvas_ == pagedCanvas_ ? paged_->pageArea() : scroll_;
        ScrollView *to = next == pagedCanvas_ ? paged_->pageArea() : scroll_;
        const double offset = from->offset();
        canvas_ = next;
        to->jumpTo(offset);
    }
    update();
}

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
    if (arrangement_ == Arrangement::paged) {
        paged_->setGeometry(rect());
    } else {
        scroll_->setGeometry(rect());
    }
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    const QSizeF available = availableSize();
    double cardWidth = theme.bonWidth();
    double maxHeight = 1.0;
    switch (arrangement_) {
    case Arrangement::flow:
        maxHeight = PlainFlowLayout::columnHeight(available.height());
        break;
    case Arrangement::menuColumns:
        maxHeight = MenuColumnsLayout::cardsHeight(available.height());
        break;
    case Arrangement::paged: {
        const PagedLayout layout =
            PagedLayout::of(available, {}, presentation.separateMenuItemsIntoColumns(), theme);
        cardWidth = layout.cardWidth;
        maxHeight = layout.cardMaxHeight();
        break;
    }
    case Arrangement::empty:
        break;
    }

    const bool sameBasis = basis_.theme && *basis_.theme == theme && basis_.arrangement == arrangement_ &&
                           basis_.available == available && basis_.bonsRevision == input_.board.bonsRevision() &&
                           basis_.sideDishesSeparate == input_.board.sideDishesSeparate() &&
                           basis_.bons == input_.bons && basis_.uiState == input_.uiState &&
                           basis_.flashes == flashes_;
    bool placeAgain = !sameBasis;
    std::optional<Stopwatch> cardsTime(std::in_place, stats_.cardsMicros);
    if (!sameBasis) {
        rebuildCards(theme, cardWidth, maxHeight);
        basis_.theme = theme;
        basis_.arrangement = arrangement_;
        basis_.available = available;
        basis_.bonsRevision = input_.board.bonsRevision();
        basis_.sideDishesSeparate = input_.board.sideDishesSeparate();
        basis_.bons = input_.bons;
        basis_.uiState = input_.uiState;
        basis_.flashes = flashes_;
    } else {
        // Only the clock (or the blink counters) moved: the cards in the window.
        placeAgain = refreshMoments(theme, cardWidth);
    }
    cardsTime.reset();
    cardWidth_ = cardWidth;
    if (placeAgain) {
        place(theme, available);
    }
    inBuild_ = false;
    reconcile();
}

void BonArea::rebuildCards(const OrventoTheme &theme, double cardWidth, double maxHeight)
{
    const Presentation &presentation = input_.board.presentation();
    std::optional<ArticleKey> filterKey;
    if (!presentation.isKitchenPass() && presentation.articleFilterExact() && input_.uiState.filters().article()) {
        filterKey = input_.uiState.filters().article();
    }
    const UiState &ui = input_.uiState;
    QHash<QString, std::size_t> previousIndex;
    previousIndex.swap(indexByKey_);
    std::vector<Card> previous;
    previous.swap(cards_);
    firstByBonId_.clear();
    cards_.reserve(input_.bons.size());
    QHash<QString, int> repeats;
    for (const Bon *bon : input_.bons) {
        Card card;
        card.bon = bon;
        card.menuSort = bon->menuSort();
        const int seen = repeats[bon->id()]++;
        card.key = seen == 0 ? bon->id() : bon->id() + QLatin1Char('#') + QString::number(seen + 1);

        BonCardInputs &in = card.inputs;
        in.showCompleted = ui.showCompletedFor().contains(bon->id());
        in.sideDishesSeparate = input_.board.sideDishesSeparate();
        in.collapsedCourseHeaders = ui.collapsedCourseHeaders();
        in.collapsedComboHeaders = ui.collapsedComboHeaders();
        in.maxHeight = maxHeight;
        in.productionMode = ui.productionBons().contains(bon->id());
        if (in.productionMode) {
            if (const BonCardState *state = states_.find(card.key)) {
                in.production = state->production;
            }
        }
        for (auto it = flashes_.lower_bound(FlashKey(bon->id(), QString()));
             it != flashes_.end() && it->first.first == bon->id(); ++it) {
            in.flashGenerations.insert(it->first.second, it->second);
        }

        const auto before = previousIndex.constFind(card.key);
        Card *old = before == previousIndex.constEnd() ? nullptr : &previous[*before];
        if (filterKey) {
            if (old && old->bon == bon && old->filterKey == filterKey && old->inputs.articleFilterLineIds) {
                in.articleFilterLineIds = old->inputs.articleFilterLineIds;
            } else {
                in.articleFilterLineIds =
                    Projections::articleFilterLineIds(*bon, *filterKey, input_.board.sideDishesSeparate());
            }
            card.filterKey = filterKey;
        }
        if (old && old->bon == bon && old->inputs == in && old->content) {
            card.content = std::move(old->content);
            card.model = std::move(old->model);
            card.modelGeneration = old->modelGeneration;
            card.heights = std::move(old->heights);
            card.height = old->height;
        } else {
            card.content = std::make_shared<const BonCardContent>(BonCardContent::of(*bon, in, theme));
            ++stats_.contentsMade;
            card.model = BonCardModel::of(card.content, momentOf(card), theme);
            card.modelGeneration = ++generations_;
            if (old) {
                card.heights = std::move(old->heights);
            }
            const int before = card.heights.measurements();
            card.height = card.heights.measure(card.model, cardWidth, theme);
            stats_.measurements += card.heights.measurements() - before;
        }
        indexByKey_.insert(card.key, cards_.size());
        if (seen == 0) {
            firstByBonId_.insert(bon->id(), cards_.size());
        }
        cards_.push_back(std::move(card));
    }
    if (basis_.bonsRevision != input_.board.bonsRevision() || basis_.uiState.productionBons() != ui.productionBons()) {
        QSet<QString> boardIds;
        boardIds.reserve(qsizetype(input_.board.bons().size()));
        for (const Bon &bon : input_.board.bons()) {
            boardIds.insert(bon.id());
        }
        // Keys of repeated ids stay while the bon is on the board.
        for (const Card &card : cards_) {
            boardIds.insert(card.key);
        }
        states_.retain(boardIds, ui.productionBons());
    }
}

bool BonArea::refreshMoment(Card &card, const OrventoTheme &theme, double cardWidth)
{
    const BonCardMoment moment = momentOf(card);
    if (moment == card.model.moment) {
        return false;
    }
    card.model = BonCardModel::of(card.content, moment, theme);
    card.modelGeneration = ++generations_;
    const int before = card.heights.measurements();
    const double height = card.heights.measure(card.model, cardWidth, theme);
    stats_.measurements += card.heights.measurements() - before;
    if (height != card.height) {
        card.height = height;
        return true;
    }
    return false;
}

bool BonArea::refreshMoments(const OrventoTheme &theme, double cardWidth)
{
    bool moved = false;
    for (std::size_t index : inWindow_) {
        moved = refreshMoment(cards_[index], theme, cardWidth) || moved;
    }
    return moved;
}

void BonArea::place(const OrventoTheme &theme, QSizeF available)
{
    const Stopwatch time(stats_.placeMicros);
    ++stats_.placements;
    std::vector<double> heights;
    heights.reserve(cards_.size());
    for (const Card &card : cards_) {
        heights.push_back(card.height);
    }
    QSizeF size;
    std::vector<QRectF> rects;
    menu_ = {};
    pagedPlaced_ = {};
    switch (arrangement_) {
    case Arrangement::flow: {
        FlowPlacement placed = placePlainFlow(heights, available, theme);
        rects = std::move(placed.cards);
        size = placed.size;
        break;
    }
    case Arrangement::menuColumns: {
        std::vector<std::int64_t> sorts;
        sorts.reserve(cards_.size());
        for (const Card &card : cards_) {
            sorts.push_back(card.menuSort);
        }
        menu_ = placeMenuColumns(sorts, heights, available, input_.board.presentation().menuColumns(), theme);
        rects = menu_.cards;
        size = menu_.size;
        break;
    }
    case Arrangement::paged: {
        std::vector<std::int64_t> groups;
        groups.reserve(cards_.size());
        for (const Card &card : cards_) {
            groups.push_back(card.menuSort);
        }
        pagedLayout_ = PagedLayout::of(available, std::move(groups),
                                       input_.board.presentation().separateMenuItemsIntoColumns(), theme);
        pagedPlaced_ = placePaged(pagedLayout_, heights);
        rects = pagedPlaced_.cards;
        size = pagedPlaced_.size;
        break;
    }
    case Arrangement::empty:
        break;
    }
    for (std::size_t i = 0; i < cards_.size() && i < rects.size(); ++i) {
        cards_[i].rect = rects[i];
    }
    canvas_->setContentSize(size);
    if (ScrollView *view = scrollView()) {
        // Let the view take the new length now, not on its next layout pass.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(view, &request);
    }
    canvas_->update();
}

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
    const double left = offset - length;
    const double right = offset + 2 * length;
    inWindow_.clear();
    if (view) {
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const QRectF &r = cards_[i].rect;
            if (r.right() >= left && r.left() <= right) {
                inWindow_.push_back(i);
            }
        }
    }
    const OrventoTheme &theme = ThemeScope::orventoTheme(this);
    // A card that comes into the window takes the clock's part of now.
    bool moved = false;
    for (std::size_t index : inWindow_) {
        moved = refreshMoment(cards_[index], theme, cardWidth_) || moved;
    }
    if (moved) {
        place(theme, availableSize());
        // Heights changed by the clock: the window is worked out once more
        // with the new places (no further round, so it cannot run on).
        inWindow_.clear();
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const QRectF &r = cards_[i].rect;
            if (r.right() >= left && r.left() <= right) {
                inWindow_.push_back(i);
            }
        }
    }

    QHash<QString, Shown> kept;
    kept.reserve(qsizetype(inWindow_.size()));
    const BonHandlers handlers = cardHandlers();
    for (std::size_t index : inWindow_) {
        Card &card = cards_[index];
        Shown shown = widgets_.take(card.key);
        if (!shown.widget) {
            shown.widget = new BonCard(canvas_);
            shown.widget->setCardState(&states_.at(card.key));
            shown.widget->setFlashTracker(&tracker_);
            shown.widget->setHandlers(handlers);
            ++stats_.widgetsMade;
            connect(shown.widget, &BonCard::frameHeightChanged, this, [this] { scheduleRebuild(); });
            shown.generation = 0;
        }
        shown.widget->setObjectName(objectKeyOf(card));
        if (shown.generation != card.modelGeneration) {
            shown.widget->setModel(card.model);
            shown.generation = card.modelGeneration;
            ++stats_.modelsGiven;
        }
        const QRect frame = card.rect.toAlignedRect();
        if (shown.widget->frameGeometry() != frame) {
            shown.widget->setFrameGeometry(frame);
        }
        shown.widget->show();
        kept.insert(card.key, shown);
    }
    for (const Shown &gone : std::as_const(widgets_)) {
        if (gone.widget) {
            // Deleted later: the card may be the one whose signal brought us here.
            gone.widget->hide();
            gone.widget->deleteLater();
            ++stats_.widgetsDestroyed;
        }
    }
    widgets_ = std::move(kept);

    // The paged layout's headings of the cards in the window.
    QHash<QString, QPointer<detail::PageHeading>> headings;
    if (arrangement_ == Arrangement::paged && pagedLayout_.showTitles) {
        for (std::size_t index : inWindow_) {
            if (index >= pagedPlaced_.headingVisible.size() || !pagedPlaced_.headingVisible[index]) {
                continue;
            }
            const Card &card = cards_[index];
            QPointer<detail::PageHeading> heading = headings_.take(card.key);
            if (!heading) {
                heading = new detail::PageHeading(canvas_);
            }
            heading->setObjectName(QStringLiteral("page-heading-") + card.bon->id());
            heading->setTitle(menuColumnTitle(card.menuSort, input_.board.presentation().menuColumns()));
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
            Card &card = self->cards_[index];
            const auto it = self->widgets_.constFind(card.key);
            if (it != self->widgets_.constEnd() && it->widget) {
                const double height = std::min<double>(it->widget->frameHeight(), card.inputs.maxHeight);
                if (height != card.height) {
                    card.height = height;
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
    if (arrangement_ == Arrangement::paged) {
        paged_->setGeometry(rect());
    } else {
        scroll_->setGeometry(rect());
    }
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
