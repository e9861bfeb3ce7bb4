/*
 * Turns a bon into the values its card shows, in two stages. BonCardContent::of works out what
 * does not depend on the clock: header texts, band, details, and either a production panel or the
 * line list from LineListBuilder, whose tiles have inputs but no finished model yet.
 * BonCardModel::of combines that content with a BonCardMoment and adds the header colour, the age,
 * the band's time, the timed-out lines and the tile models. One content can serve many models, so
 * a clock tick repeats just the second stage, on a copy of the entries.
 */
#include "presentation/view/bon_card_model.h"

#include "domain/compact_groups.h"
#include "domain/record_refs.h"
#include "presentation/view/chrome_values.h"

#include <algorithm>
#include <variant>

namespace orvento {

const QString BonCardModel::emptyText = QStringLiteral("Keine offenen Positionen");

namespace {

const QColor kRed(0xFFFF1919);
const QColor kGreen(0xFF19A053);
const QColor kOrange(0xFFEC6825);

// A called group's key: the id of the called header, or the course of a line
// called on its own. An id never equals a course number.
using GroupKey = std::variant<std::monostate, QString, std::int64_t>;

// filter is null when no article filter is set. The title prefers the table, then the reorder
// number, then the bon's own number: without a table, reorder number 17 and number 42 give the
// title "Bon 17", while numberText starts with "#42".
BonCardHeader headerOf(const Bon &bon, const BonCardInputs &in, const Presentation &p,
                       const IdSet *filter)
{
    BonCardHeader h;
    if (bon.tableNumber() > 0) {
        h.title = QStringLiteral("T ") + bon.tableDisplay();
    } else if (bon.reorderNumber() >= 1) {
        h.title = QStringLiteral("Bon ") + QString::number(bon.reorderNumber());
    } else {
        h.title = QStringLiteral("Bon ") + QString::number(bon.number());
    }
    h.productionMode = in.productionMode;
    h.deferred = bon.isDeferred();
    h.archiv = bon.isArchiv();
    h.vip = bon.isVip();
    const bool pass = p.isKitchenPass();
    h.completeWithoutPrintButton = p.showCompleteWithoutPrintButton() && !pass;
    h.bonMenuButton = !pass;
    if (pass) {
        // On a kitchen pass, completing needs at least one open line with a selected quantity;
        // combos and course headers do not count. Otherwise the field keeps its default.
        h.completeEnabled = std::any_of(bon.lines().begin(), bon.lines().end(), [](const BonLine &l) {
            return l.status() == LineStatus::offen && !l.isCombo() && !l.isCourseHeader() &&
                   l.selectedQuantity() != 0.0;
        });
    }
    h.createdAt = bon.createdAt();
    h.createdLabel = Projections::timeLabel(bon.createdAt());
    h.numberText = QLatin1Char('#') + QString::number(bon.number());
    if (bon.subIndex() >= 1) {
        h.numberText += QLatin1Char('/') + QString::number(bon.subIndex());
    }
    const QString name = bon.operatorName().value_or(QString());
    // Number 7 with the name Bar gives "7-Bar", a blank name gives "7", and number 0 with that
    // name gives "0-Bar". With neither, the text stays unset.
    if (p.showHeaderOperator() && (bon.operatorNumber() != 0 || !name.trimmed().isEmpty())) {
        h.operatorText = name.trimmed().isEmpty()
                             ? QString::number(bon.operatorNumber())
                             : QString::number(bon.operatorNumber()) + QLatin1Char('-') + name;
    }
    if (p.showDrinkStatus()) {
        switch (bon.drinkStatus()) {
        case 1:
            h.drink = DrinkBox{kRed, QStringLiteral("Getränke noch offen")};
            break;
        case 2:
            h.drink = DrinkBox{kGreen, QStringLiteral("Getränke serviert")};
            break;
        default:
            h.drink = DrinkBox{QColor(0xFF4B5563), QStringLiteral("Noch keine Getränke")};
            break;
        }
    }
    if (!in.productionMode) {
        // Looks for an open, called line with course 0. Lines that the filter or lineVisible keeps
        // off the card must not raise the badge, so both tests are repeated here.
        h.courseCallBadge = std::any_of(bon.lines().begin(), bon.lines().end(), [&](const BonLine &l) {
            return l.isCourseCalled() && l.course() == 0 && l.status() == LineStatus::offen &&
                   !l.isCourseHeader() && !l.isSideDish() && !l.isCombo() && l.articleNumber() != 9999 &&
                   (!filter || filter->contains(l.id())) && Projections::lineVisible(l, p, in.showCompleted);
        });
    }
    return h;
}

// One of the four pickup and delivery values is enough for a band. Normal and expired colours are
// both stored, because which pair applies depends on the clock; BonCardModel::of picks it for its
// moment.
std::optional<BonCardBand> bandOf(const Bon &bon, const Presentation &p)
{
    if (!bon.pickupAt() && !bon.deliveryAt() && !bon.pickupImmediately() && !bon.deliveryImmediately()) {
        return std::nullopt;
    }
    BonCardBand b;
    b.delivery = bon.deliveryAt().has_value() || bon.deliveryImmediately();
    b.label = b.delivery ? QStringLiteral("LIEFERUNG") : QStringLiteral("ABHOLUNG");
    b.time = bon.pickupAt() ? bon.pickupAt() : bon.deliveryAt();
    b.immediate = bon.pickupImmediately() || bon.deliveryImmediately();
    const QColor white(Qt::white);
    if (b.delivery) {
        b.background = detail::c(p.deliveryTimeBackground(), kOrange);
        b.foreground = detail::c(p.deliveryTimeForeground(), white);
        b.expiredBackground = detail::c(p.deliveryTimeExpiredBackground(), kRed);
        b.expiredForeground = detail::c(p.deliveryTimeExpiredForeground(), white);
    } else {
        b.background = detail::c(p.pickupTimeBackground(), kOrange);
        b.foreground = detail::c(p.pickupTimeForeground(), white);
        b.expiredBackground = detail::c(p.pickupTimeExpiredBackground(), kRed);
        b.expiredForeground = detail::c(p.pickupTimeExpiredForeground(), white);
    }
    return b;
}

// The order of the pushes is the order on the card, as layoutFlow places the pieces one after
// another. An unset text counts like an empty one and adds no item.
std::vector<DetailsItem> detailsOf(const Bon &bon, const OrventoTheme &theme)
{
    const Presentation &p = theme.presentation();
    const OrventoColors &colors = theme.colors();
    const auto text = [](const std::optional<QString> &t) { return t.value_or(QString()); };
    const TextStyle base = TextStyle().withFamilies({theme.fontFamily()});
    std::vector<DetailsItem> items;
    const TextStyle muted = base.withSize(12).withWeight(600).withColor(colors.muted());
    if (!text(bon.tableGroup()).isEmpty()) {
        items.push_back({text(bon.tableGroup()), muted, std::nullopt});
    }
    if (p.showTableName() && !text(bon.tableName()).isEmpty()) {
        items.push_back({text(bon.tableName()), muted, std::nullopt});
    }
    if (p.showGuestName() && !text(bon.guestName()).isEmpty()) {
        items.push_back({text(bon.guestName()), muted, std::nullopt});
    }
    if (bon.pagerNumber() != 0) {
        items.push_back({QStringLiteral("PAGER ") + QString::number(bon.pagerNumber()),
                         base.withSize(10).withWeight(700).withColor(colors.ink()), chrome::softChip(colors.ink())});
    }
    const TextStyle orange10 = base.withSize(10).withWeight(700).withColor(kOrange);
    if (!text(bon.pickupNumber()).isEmpty()) {
        items.push_back({QStringLiteral("ABHOLNR ") + text(bon.pickupNumber()), orange10, std::nullopt});
    }
    if (bon.isReorder()) {
        // Reorder number 12 with sub index 2 reads "Nachbestellung zu #12/2". Below 1 there is no
        // number to name, and the sub index is left out as well.
        QString t = bon.reorderNumber() < 1
                        ? QStringLiteral("Nachbestellung")
                        : QStringLiteral("Nachbestellung zu #") + QString::number(bon.reorderNumber());
        if (bon.reorderNumber() >= 1 && bon.reorderSubIndex() >= 1) {
            t += QLatin1Char('/') + QString::number(bon.reorderSubIndex());
        }
        items.push_back({t, base.withSize(13).withWeight(700).withColor(kOrange), std::nullopt});
    }
    if (!text(bon.busIdentifier()).isEmpty()) {
        items.push_back({QStringLiteral("BUS ") + text(bon.busIdentifier()), orange10, std::nullopt});
    }
    return items;
}

// The line list of a card: the lines grouped by course, combo and variant
// and framed where a course was called.
class LineListBuilder {
public:
    // Keeps references, so the bon, the inputs and the theme have to outlive the builder.
    LineListBuilder(const Bon &bon, const BonCardInputs &in, const OrventoTheme &theme)
        : bon_(bon), in_(in), theme_(theme), p_(theme.presentation())
    {
    }

    // Meant for one call per builder: it moves list_ out, while headers_ and keyCounts_ stay
    // filled. The steps build on each other: headerFor needs sorted_ and headers_, and the
    // collapsing and the tiles need the combo membership.
    std::vector<BonCardEntry> build()
    {
        sorted_ = refsOf(bon_.lines());
        // Stable, so lines with an equal sort value keep the bon's order.
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [](const BonLine *a, const BonLine *b) { return a->sort() < b->sort(); });
        for (const BonLine *l : sorted_) {
            if (l->isCourseHeader() && !headers_.contains(l->id())) {
                headers_.insert(l->id(), l);
            }
        }
        LineRefs visible;
        for (const BonLine *l : sorted_) {
            if ((!in_.articleFilterLineIds || in_.articleFilterLineIds->contains(l->id())) &&
                Projections::lineVisible(*l, p_, in_.showCompleted)) {
                visible.push_back(l);
            }
        }
        // Combo membership.
        const BonLine *current = nullptr;
        for (const BonLine *l : visible) {
            if (!l->isCombo()) {
                current = nullptr;
            } else if (!current) {
                current = l;
            } else {
                comboHeaderOf_[l] = current;
                headersWithMembers_.insert(current);
            }
        }
        LineRefs shown;
        for (const BonLine *l : visible) {
            // A collapsed header stays visible itself: headerFor returns null for a course header,
            // and a combo header has no entry in comboHeaderOf_.
            const BonLine *h = headerFor(*l);
            if (h && in_.collapsedCourseHeaders.contains(h->id())) {
                continue;
            }
            const auto combo = comboHeaderOf_.find(l);
            if (combo != comboHeaderOf_.end() && in_.collapsedComboHeaders.contains(combo->second->id())) {
                continue;
            }
            shown.push_back(l);
        }

        if (p_.hauptartikelVariantenKompakt()) {
            for (const CompactBonGroup &group : compactBonGroups(shown, sorted_)) {
                if (!group.isCompact()) {
                    for (const BonVariant &variant : group.variants()) {
                        addLine(variant.mainLine(), tileEntry(variant.mainLine()));
                        for (const BonLine *side : variant.sideLines()) {
                            addLine(*side, tileEntry(*side));
                        }
                    }
                } else {
                    // The whole box goes into a frame or stays outside by the group of its main
                    // line.
                    addLine(group.main(), variantBox(group));
                }
            }
        } else {
            for (const BonLine *l : shown) {
                addLine(*l, tileEntry(*l));
            }
        }
        // A frame still open after the last line is not in list_ yet; without this call its
        // entries would be missing.
        finishFrame();
        return std::move(list_);
    }

private:
    static bool isInfo(const BonLine &l) { return l.articleNumber() == 9999 && l.course() == 0; }

    // A courseHeaderLineId wins if that header is on the bon; otherwise the last header of the
    // same course at or before the line is taken. With headers of course 2 at sort 10 and 30, a
    // line at 20 gets the first and a line at 40 the second. The search runs over sorted_, not the
    // visible lines, so a hidden header still groups its lines.
    const BonLine *headerFor(const BonLine &line) const
    {
        if (line.isCourseHeader() || isInfo(line)) {
            return nullptr;
        }
        if (line.courseHeaderLineId()) {
            const auto named = headers_.find(*line.courseHeaderLineId());
            if (named != headers_.end()) {
                return *named;
            }
        }
        const BonLine *found = nullptr;
        for (const BonLine *l : sorted_) {
            if (l->isCourseHeader() && l->course() == line.course() && l->sort() <= line.sort()) {
                found = l;
            }
        }
        return found;
    }

    // Lines under a called header share its id and so its frame. A line that is called while its
    // header is not, or that has no header, falls back to its course number. The empty key means
    // no call, and info lines get it whatever their flags say.
    GroupKey calledGroup(const BonLine &line) const
    {
        if (isInfo(line)) {
            return {};
        }
        const BonLine *h = line.isCourseHeader() ? &line : headerFor(line);
        if (h && h->isCourseCalled()) {
            return h->id();
        }
        if (line.isCourseCalled()) {
            return line.course();
        }
        return {};
    }

    // A key unique within the card.
    QString uniqueKey(const QString &key)
    {
        // The first use keeps the plain key and later ones are numbered: A, A#2, A#3.
        const int n = ++keyCounts_[key];
        return n == 1 ? key : key + QLatin1Char('#') + QString::number(n);
    }

    // Fills the key and the inputs. t.model stays at its default until refreshTiles, because it
    // depends on the moment.
    BonCardTile tile(const BonLine &line, std::optional<QString> description = std::nullopt,
                     bool suppressPrice = false, bool indentAsSideDish = false)
    {
        BonCardTile t;
        t.key = uniqueKey(line.id());
        t.flashGeneration = in_.flashGenerations.value(line.id(), 0);
        LineTileInputs &x = t.inputs;
        x.line = line;
        // Set only in fillRows mode, in which addLine makes no frames, so a call shows either as a
        // fill or as a frame.
        x.courseCallFill = p_.courseCallDisplayMode() == CourseCallDisplayMode::fillRows &&
                           !std::holds_alternative<std::monostate>(calledGroup(line));
        x.sideDishesSeparate = in_.sideDishesSeparate;
        x.collapsed = in_.collapsedCourseHeaders.contains(line.id());
        x.comboCollapsed = in_.collapsedComboHeaders.contains(line.id());
        x.description = std::move(description);
        x.suppressPrice = suppressPrice;
        x.indentAsSideDish = indentAsSideDish;
        const bool combo = line.isCombo();
        const bool header = line.isCourseHeader();
        x.actions.badgeTap = !combo;
        x.actions.badgeLongPress = !combo && !header;
        x.actions.badgeSwipe = !header;
        x.actions.complete = !combo;
        x.actions.preparation = !combo;
        x.actions.toggleCollapse = header;
        // Looked up by address, so line has to be the bon's own object; a copy would not be found
        // and would lose the toggle.
        x.actions.toggleCombo = headersWithMembers_.contains(&line);
        return t;
    }

    BonCardEntry tileEntry(const BonLine &line)
    {
        BonCardEntry e;
        e.kind = BonCardEntry::Kind::tile;
        e.tile = tile(line);
        e.key = e.tile.key;
        return e;
    }

    BonCardEntry variantBox(const CompactBonGroup &group)
    {
        const OrventoColors &colors = theme_.colors();
        const BonLine &main = group.main();
        BonCardEntry e;
        e.kind = BonCardEntry::Kind::variants;
        // The prefix keeps the box's key apart from that of a tile for the same line, which starts
        // from the bare id.
        e.key = uniqueKey(QStringLiteral("variants-") + main.id());
        VariantBoxHead &h = e.head;
        const bool open = main.status() == LineStatus::offen;
        // An open main line in a called group has the call colours as long as nothing of it is
        // selected, then the panel colours like other open lines. This has to be settled before
        // the styles below, which take their colour from h.foreground.
        if (p_.courseCallDisplayMode() == CourseCallDisplayMode::fillRows && open && main.selectedQuantity() == 0.0 &&
            !std::holds_alternative<std::monostate>(calledGroup(main))) {
            h.background = colors.courseCallBackground();
            h.foreground = colors.courseCallForeground();
        } else if (open) {
            h.background = colors.panel();
            h.foreground = colors.ink();
        } else {
            h.background = detail::c(main.background(), colors.lineBackground());
            h.foreground = detail::c(main.foreground(), colors.lineForeground());
        }
        const TextStyle base = TextStyle().withFamilies({theme_.fontFamily()}).withColor(h.foreground);
        h.quantity = Projections::formatQuantity(group.quantity()) + QStringLiteral(" ×");
        h.quantityStyle = base.withSize(theme_.lineFontSize()).withWeight(700);
        h.description = main.displayDescription();
        h.descriptionStyle = h.quantityStyle;
        if (main.status() == LineStatus::fertig) {
            h.descriptionStyle = h.descriptionStyle.withStrikeThrough(StrikeThrough{h.foreground, 2.5});
        } else if (main.status() == LineStatus::storno) {
            h.descriptionStyle = h.descriptionStyle.withStrikeThrough(StrikeThrough{h.foreground, 1.0});
        }
        if (p_.showPrices() && main.price() != 0.0) {
            h.price = Projections::formatPrice(main.price());
        }
        h.priceStyle = base.withSize(theme_.priceFontSize());
        int k = 0;
        for (const BonVariant &variant : group.variants()) {
            std::vector<BonCardTile> tiles;
            const BonLine *title = variant.titleSideDish(in_.sideDishesSeparate);
            QString description;
            if (title) {
                description = title->displayDescription();
            } else if (variant.sideLines().empty()) {
                description = QStringLiteral("Ohne Beilagen");
            } else {
                // k counts the titled variants too, so an untitled one after two titled ones reads
                // "Variante 3".
                description = QStringLiteral("Variante ") + QString::number(k + 1);
            }
            // The side dish that lends this tile its description is skipped in the loop below, or
            // it would appear twice. The price is suppressed because it belongs to the head.
            tiles.push_back(tile(variant.mainLine(), description, true, title != nullptr));
            for (const BonLine *side : variant.sideLines()) {
                if (side != title) {
                    tiles.push_back(tile(*side));
                }
            }
            e.variants.push_back(std::move(tiles));
            ++k;
        }
        return e;
    }

    // A change of key closes the open frame before the new entry goes in, which keeps the order:
    // groups 2, 2, none, 2 give a frame with two entries, a single entry and another frame. In
    // fillRows mode the key stays empty, so the entries go straight into list_.
    void addLine(const BonLine &line, BonCardEntry entry)
    {
        const GroupKey key = p_.courseCallDisplayMode() == CourseCallDisplayMode::fillRows ? GroupKey{}
                                                                                           : calledGroup(line);
        if (key != currentKey_) {
            finishFrame();
            currentKey_ = key;
        }
        if (std::holds_alternative<std::monostate>(key)) {
            list_.push_back(std::move(entry));
        } else {
            frame_.push_back(std::move(entry));
        }
    }

    void finishFrame()
    {
        if (frame_.empty()) {
            return;
        }
        BonCardEntry f;
        f.kind = BonCardEntry::Kind::frame;
        f.key = QStringLiteral("frame-") + frame_.front().key;
        // Read before the push below, while list_.back() is still the previous entry. Groups 2 and
        // 3 in direct succession give two adjacent frames, and bonCardEntryHeight adds 2 for the
        // second.
        f.followsFrame = !list_.empty() && list_.back().kind == BonCardEntry::Kind::frame;
        f.children = std::move(frame_);
        // A moved-from vector has no guaranteed content, so it is emptied for the next frame.
        frame_.clear();
        list_.push_back(std::move(f));
    }

    const Bon &bon_;
    const BonCardInputs &in_;
    const OrventoTheme &theme_;
    const Presentation &p_;
    LineRefs sorted_;
    QHash<QString, const BonLine *> headers_;
    std::map<const BonLine *, const BonLine *> comboHeaderOf_;
    QSet<const BonLine *> headersWithMembers_;
    QHash<QString, int> keyCounts_;
    GroupKey currentKey_;
    std::vector<BonCardEntry> list_;
    std::vector<BonCardEntry> frame_;
};

// now and timedOut have to be in the inputs before LineTileModel::of reads them. The rest of the
// inputs stays as the content stage left it.
void refreshTiles(std::vector<BonCardTile> &tiles, const BonCardMoment &moment, const IdSet &timed,
                  const OrventoTheme &theme)
{
    for (BonCardTile &t : tiles) {
        t.inputs.now = moment.now;
        t.inputs.timedOut = timed.contains(t.inputs.line.id());
        t.model = LineTileModel::of(t.inputs, theme);
    }
}

void refreshEntries(std::vector<BonCardEntry> &entries, const BonCardMoment &moment, const IdSet &timed,
                    const OrventoTheme &theme)
{
    for (BonCardEntry &e : entries) {
        switch (e.kind) {
        case BonCardEntry::Kind::tile: {
            // The single tile goes through a vector of one to share refreshTiles, and has to be
            // moved back afterwards.
            std::vector<BonCardTile> one{std::move(e.tile)};
            refreshTiles(one, moment, timed, theme);
            e.tile = std::move(one.front());
            break;
        }
        case BonCardEntry::Kind::frame:
            refreshEntries(e.children, moment, timed, theme);
            break;
        case BonCardEntry::Kind::variants:
            for (auto &tiles : e.variants) {
                refreshTiles(tiles, moment, timed, theme);
            }
            break;
        }
    }
}

} // namespace

BonCardContent BonCardContent::of(const Bon &bon, const BonCardInputs &inputs, const OrventoTheme &theme)
{
    BonCardContent c;
    c.bon = bon;
    c.inputs = inputs;
    const Presentation &p = theme.presentation();
    c.header = headerOf(bon, inputs, p, inputs.articleFilterLineIds ? &*inputs.articleFilterLineIds : nullptr);
    c.band = bandOf(bon, p);
    c.details = detailsOf(bon, theme);
    // Either production or entries is filled. BonCardModel::of and measureBonCard tell the two
    // kinds of card apart by whether production is set.
    if (inputs.productionMode) {
        c.production = ProductionPanelModel::of(bon, inputs.production);
    } else {
        c.entries = LineListBuilder(bon, inputs, theme).build();
    }
    return c;
}

// A restore flash beats the highlight. The highlight blinks without a timer of its own: the colour
// follows from the moment's time, so cards given the same time blink in step.
QColor bonHeaderColor(const Bon &bon, const BonCardMoment &moment, const OrventoColors &colors)
{
    if (moment.restoreFlash) {
        return kRed;
    }
    if (moment.highlighted) {
        const std::int64_t millis = moment.now.epochMillis();
        // Floor division, so times before 1970 alternate the same way.
        const std::int64_t step = millis >= 0 ? millis / 550 : -((-millis + 549) / 550);
        if (step % 2 == 0) {
            return bon.isSpecialSender() ? kGreen : colors.newBonHighlightBackground();
        }
    }
    return colors.headerBackground();
}

// content must not be null, as it is read without a check. After the move the parameter is empty,
// so the code goes through m.content, which also keeps the bon reference valid.
BonCardModel BonCardModel::of(std::shared_ptr<const BonCardContent> content, const BonCardMoment &moment,
                              const OrventoTheme &theme)
{
    BonCardModel m;
    m.content = std::move(content);
    m.moment = moment;
    const Bon &bon = m.content->bon;
    m.headerColor = bonHeaderColor(bon, moment, theme.colors());
    m.age = bon.createdAt() ? Projections::elapsedClock(*bon.createdAt(), moment.now) : QString();
    if (const auto &band = m.content->band) {
        BandShown s;
        // A time equal to now already counts as expired, and an immediate band is expired without
        // a time.
        s.expired = band->immediate || (band->time && !band->time->isAfter(moment.now));
        s.background = s.expired ? band->expiredBackground : band->background;
        s.foreground = s.expired ? band->expiredForeground : band->foreground;
        s.timeText = band->immediate ? QStringLiteral("SOFORT") : Projections::timeLabel(band->time);
        if (!band->immediate && band->time) {
            // Runs from now to the band's time, while the age above runs from the creation time to
            // now.
            s.remaining = Projections::elapsedClock(moment.now, *band->time);
        }
        m.band = s;
    }
    if (!m.content->production) {
        m.timedOut = Projections::timedOutLineIds(bon, theme.presentation(), moment.now);
        // The content is const and may be shared with other models, so the moment is worked into a
        // copy. With a production panel, timedOut and entries stay empty.
        m.entries = m.content->entries;
        refreshEntries(m.entries, moment, m.timedOut, theme);
    }
    return m;
}

// Builds a new content on each call, which BonCardHeightCache takes as changed. Where just the
// moment moves on, keep the content and use the other overload.
BonCardModel BonCardModel::of(const Bon &bon, const BonCardInputs &inputs, const BonCardMoment &moment,
                              const OrventoTheme &theme)
{
    return of(std::make_shared<const BonCardContent>(BonCardContent::of(bon, inputs, theme)), moment, theme);
}

// Models that share a content pass the first test by pointer; otherwise the contents are compared
// by value, and two null contents are equal. moment takes part as well, so models with the same
// visible values can still differ.
bool BonCardModel::operator==(const BonCardModel &other) const
{
    const bool sameContent =
        content == other.content || (content && other.content && *content == *other.content);
    return sameContent && moment == other.moment && headerColor == other.headerColor && age == other.age &&
           band == other.band && timedOut == other.timedOut && entries == other.entries;
}

} // namespace orvento
