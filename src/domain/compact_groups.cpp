/*
 * Turns the lines of a card into entries in which equal mains may share one entry.
 * compactBonGroups walks the shown lines once, cuts them into a main plus the side dishes directly
 * after it, and looks the main up in a merge table, which is emptied at every line that must stand
 * alone. A group whose variants turn out to have the same side dishes is then split into single
 * entries again, and the result is ordered by the sort of each entry's first main. The entries
 * hold pointers into the caller's lines, so those lines must outlive them.
 */
#include "domain/compact_groups.h"

#include "domain/projection_support.h"

#include <QHash>

#include <algorithm>

namespace orvento {

using detail::compareReal;

namespace {

using detail::hasText;

// What makes two side lines of a variant the same side dish.
struct SideDescriptor {
    std::int64_t articleNumber = 0;
    QString description;
    double ratio = 0.0;
    double price = 0.0;
    bool isProductionAttribute = false;
    std::optional<QString> infoText;
    bool hasGraphicalSideDish = false;
    bool isCombo = false;

    // Three-way comparison, field by field. Sorting and the equality test both rest on it, so a
    // field added to the struct must be compared here too, or side dishes that differ in it would
    // count as the same.
    int compare(const SideDescriptor &o) const
    {
        if (articleNumber != o.articleNumber) {
            return articleNumber < o.articleNumber ? -1 : 1;
        }
        if (int c = QString::compare(description, o.description)) {
            return c < 0 ? -1 : 1;
        }
        if (int c = compareReal(ratio, o.ratio)) {
            return c;
        }
        if (int c = compareReal(price, o.price)) {
            return c;
        }
        if (isProductionAttribute != o.isProductionAttribute) {
            return isProductionAttribute ? 1 : -1;
        }
        // An absent info text sorts before any present one, so a missing text and an empty text
        // count as different.
        if (infoText != o.infoText) {
            return infoText < o.infoText ? -1 : 1;
        }
        if (hasGraphicalSideDish != o.hasGraphicalSideDish) {
            return hasGraphicalSideDish ? 1 : -1;
        }
        if (isCombo != o.isCombo) {
            return isCombo ? 1 : -1;
        }
        return 0;
    }
};

// The side dishes of a variant as a sorted collection: equal for two variants
// whose side lines are the same, in whatever order.
std::vector<SideDescriptor> sideSignature(const BonVariant &variant)
{
    std::vector<SideDescriptor> signature;
    signature.reserve(variant.sideLines().size());
    // Quantities are taken per main, so 2 side dishes on 2 mains and 3 on 3 both give 1.0 and
    // match. Mains merged below have passed isMainCandidate, which keeps this divisor above zero.
    const double mainQuantity = variant.mainLine().quantity();
    for (const BonLine *side : variant.sideLines()) {
        signature.push_back(SideDescriptor{side->articleNumber(), side->displayDescription(),
                                           side->quantity() / mainQuantity, side->price(),
                                           side->isProductionAttribute(), side->infoText(),
                                           side->hasGraphicalSideDish(), side->isCombo()});
    }
    std::sort(signature.begin(), signature.end(),
              [](const SideDescriptor &a, const SideDescriptor &b) { return a.compare(b) < 0; });
    return signature;
}

bool sameSignature(const std::vector<SideDescriptor> &a, const std::vector<SideDescriptor> &b)
{
    // With both end iterators given, lists of different length compare unequal without reading
    // past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SideDescriptor &x, const SideDescriptor &y) { return x.compare(y) == 0; });
}

// Mains merge when these agree (besides their course header).
bool sameMergeKey(const BonLine &a, const BonLine &b)
{
    // Quantity is left out on purpose of the key: mains of 1 and 3 may merge, and the group adds
    // them up. Status and the called state are in it, so an entry does not mix mains that differ
    // in either.
    return a.course() == b.course() && a.articleNumber() == b.articleNumber() &&
           compareReal(a.price(), b.price()) == 0 && a.articleGroup() == b.articleGroup() &&
           a.isMenuItem() == b.isMenuItem() && a.status() == b.status() && a.isCourseCalled() == b.isCourseCalled() &&
           a.description() == b.description() && a.displayDescription() == b.displayDescription() &&
           a.infoText() == b.infoText();
}

// The pointer comparison also covers two missing headers; a missing and a present header differ.
bool sameHeader(const QString *a, const QString *b) { return a == b || (a && b && *a == *b); }

// Hashes just some of the fields that sameMergeKey and sameHeader compare. That is enough to skip
// most mismatches, as a full comparison follows. A field hashed here but not compared there would
// keep equal mains apart.
std::size_t mergeHash(const BonLine &line, const QString *header)
{
    QtPrivate::QHashCombine combine;
    std::size_t h = 0;
    h = combine(h, line.articleNumber());
    h = combine(h, line.course());
    h = combine(h, int(line.status()));
    h = combine(h, line.description());
    h = combine(h, header ? qHash(*header) : 0);
    return h;
}

bool isMainCandidate(const BonLine &line)
{
    return !line.isSideDish() && !line.isCourseHeader() && !line.isInfoLine() && !line.isCombo() &&
           !line.hasGraphicalSideDish() && line.articleNumber() > 0 && line.quantity() > 0;
}

} // namespace

const BonLine *BonVariant::titleSideDish(bool sideDishesSeparate) const
{
    if (sideDishesSeparate) {
        return nullptr;
    }
    const BonLine &main = *mainLine_;
    const BonLine *first = nullptr;
    for (const BonLine *side : sideLines_) {
        // The quantities must be equal exactly: one side dish on a main of quantity 2 describes
        // half of it and cannot title the whole.
        const bool candidate = side->quantity() == main.quantity() && side->status() == main.status() &&
                               side->selectedQuantity() == main.selectedQuantity() &&
                               side->isInPreparation() == main.isInPreparation() && !side->isCombo() &&
                               !side->hasGraphicalSideDish() && !side->hasCustomColors() &&
                               !side->isHiddenButPrintable() && side->price() == 0.0 &&
                               !detail::hasNonBlank(side->infoText()) &&
                               detail::hasNonBlank(side->displayDescription());
        if (!candidate) {
            continue;
        }
        // A production attribute wins at once, even over a plain side dish found earlier, which is
        // kept as the fallback.
        if (side->isProductionAttribute()) {
            return side;
        }
        if (!first) {
            first = side;
        }
    }
    return first;
}

double CompactBonGroup::quantity() const
{
    double sum = 0.0;
    for (const BonVariant &v : variants_) {
        sum += v.mainLine().quantity();
    }
    return sum;
}

bool CompactBonGroup::isCompact() const
{
    if (variants_.size() < 2) {
        return false;
    }
    // The first variant is the reference, so its signature is built once, and a single mismatch
    // settles the answer.
    const auto first = sideSignature(variants_.front());
    for (std::size_t i = 1; i < variants_.size(); ++i) {
        if (!sameSignature(first, sideSignature(variants_[i]))) {
            return true;
        }
    }
    return false;
}

std::vector<CompactBonGroup> compactBonGroups(const LineRefs &lines, const LineRefs &allLines)
{
    // Number of side dishes listed under a main line id, also of those the
    // card does not show. Most bons hold a dozen lines, where a scan is
    // cheaper than building a table; long bons get the table.
    constexpr std::size_t scanLimit = 48;
    // The groups compare ids and descriptions throughout.
    for (const BonLine *line : allLines) {
        detail::prefetchTexts(*line);
    }
    // Stays empty for bons of up to 48 lines. sidesUnder tests the same limit, so both must change
    // together.
    QHash<QString, int> table;
    if (allLines.size() > scanLimit) {
        for (const BonLine *line : allLines) {
            if (line->isSideDish() && line->parentLineId()) {
                ++table[*line->parentLineId()];
            }
        }
    }
    auto sidesUnder = [&](const QString &id) {
        if (allLines.size() > scanLimit) {
            return table.value(id, 0);
        }
        int count = 0;
        for (const BonLine *line : allLines) {
            if (line->isSideDish() && line->parentLineId() && *line->parentLineId() == id) {
                ++count;
            }
        }
        return count;
    };

    std::vector<std::vector<BonVariant>> groups;
    // The merge table: the key's first main and its group. It only grows
    // within a run of mains, which is short.
    struct Entry {
        std::size_t hash;
        const BonLine *main;
        const QString *header;
        std::size_t group;
    };
    std::vector<Entry> merge;
    const QString *currentHeader = nullptr;

    // Clearing the table makes the line a barrier: with main A, an info line and A again, the two
    // A lines stay separate entries.
    auto alone = [&](BonVariant variant) {
        groups.push_back({std::move(variant)});
        merge.clear();
    };

    const std::size_t n = lines.size();
    std::size_t i = 0;
    while (i < n) {
        const BonLine &line = *lines[i];
        if (line.isCourseHeader()) {
            currentHeader = &line.id();
        }
        // Course headers, info lines, combos and side dishes not taken by a main end up here and
        // become entries without side lines.
        if (!isMainCandidate(line)) {
            alone(BonVariant(&line, {}));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        LineRefs sides;
        // Takes the run of side dishes that name this main as parent and stops at the first line
        // that does not.
        while (j < n && lines[j]->isSideDish() && lines[j]->parentLineId() && *lines[j]->parentLineId() == line.id()) {
            sides.push_back(lines[j]);
            ++j;
        }
        // If the bon lists three side dishes under this main and two were taken, the card shows an
        // incomplete picture, so the main must not merge. The counts have to be read before the
        // side lines are moved into the variant.
        const bool hiddenSides = int(sides.size()) != sidesUnder(line.id());
        const bool foreignSideFollows = j < n && lines[j]->isSideDish();
        const bool specialSide = std::any_of(sides.begin(), sides.end(), [](const BonLine *s) {
            return s->isCombo() || s->hasGraphicalSideDish();
        });
        BonVariant variant(&line, std::move(sides));
        i = j;
        if (hiddenSides || foreignSideFollows || specialSide) {
            alone(std::move(variant));
            continue;
        }
        // The main's own header reference takes precedence over the last header passed on the
        // card.
        const QString *header = hasText(line.courseHeaderLineId()) ? &*line.courseHeaderLineId() : currentHeader;
        const std::size_t hash = mergeHash(line, header);
        const auto found = std::find_if(merge.begin(), merge.end(), [&](const Entry &e) {
            return e.hash == hash && sameHeader(e.header, header) && sameMergeKey(*e.main, line);
        });
        if (found == merge.end()) {
            // The group is remembered by index because the vector may reallocate as it grows; its
            // size before the push is the new group's index.
            merge.push_back(Entry{hash, &line, header, groups.size()});
            groups.push_back({std::move(variant)});
        } else {
            groups[found->group].push_back(std::move(variant));
        }
    }

    std::vector<CompactBonGroup> result;
    result.reserve(groups.size());
    for (auto &variants : groups) {
        CompactBonGroup group(std::move(variants));
        // Merging pays off just where side dishes differ. Two equal mains with equal side dishes
        // come out as two entries, not as one with the summed quantity.
        if (group.variants().size() == 1 || group.isCompact()) {
            result.push_back(std::move(group));
            continue;
        }
        for (const BonVariant &v : group.variants()) {
            result.emplace_back(std::vector<BonVariant>{v});
        }
    }
    // Merging pulls later mains forward. Mains with sorts 10 and 30 around another at 20 are
    // collected as 10, 30, 20; if the pair is split again, this restores 10, 20, 30. Ties keep
    // their order.
    std::stable_sort(result.begin(), result.end(), [](const CompactBonGroup &a, const CompactBonGroup &b) {
        return a.main().sort() < b.main().sort();
    });
    return result;
}

} // namespace orvento
