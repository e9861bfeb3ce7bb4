#include "domain/compact_groups.h"

#include "domain/projection_support.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <tuple>

namespace orvento {

using detail::compareReal;
using detail::RealKey;

namespace {

bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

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
    const double mainQuantity = variant.mainLine().quantity();
    for (const BonLine &side : variant.sideLines()) {
        signature.push_back(SideDescriptor{side.articleNumber(), side.displayDescription(),
                                           side.quantity() / mainQuantity, side.price(),
                                           side.isProductionAttribute(), side.infoText(),
                                           side.hasGraphicalSideDish(), side.isCombo()});
    }
    std::sort(signature.begin(), signature.end(),
              [](const SideDescriptor &a, const SideDescriptor &b) { return a.compare(b) < 0; });
    return signature;
}

bool sameSignature(const std::vector<SideDescriptor> &a, const std::vector<SideDescriptor> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SideDescriptor &x, const SideDescriptor &y) { return x.compare(y) == 0; });
}

// Mains with equal keys are merged into one group.
using MergeKey = std::tuple<std::optional<QString>, // course header
                            std::int64_t,           // course
                            std::int64_t,           // article number
                            QString,                // raw description
                            QString,                // display description
                            RealKey,                // price
                            std::int64_t,           // article group
                            bool,                   // menu item
                            LineStatus,             //
                            bool,                   // course called
                            std::optional<QString>  // info text
                            >;

bool isMainCandidate(const BonLine &line)
{
    return !line.isSideDish() && !line.isCourseHeader() && !line.isInfoLine() && !line.isCombo() &&
           !line.hasGraphicalSideDish() && line.articleNumber() > 0 && line.quantity() > 0;
}

} // namespace

std::optional<BonLine> BonVariant::titleSideDish(bool sideDishesSeparate) const
{
    if (sideDishesSeparate) {
        return std::nullopt;
    }
    const BonLine *first = nullptr;
    for (const BonLine &side : sideLines_) {
        const bool candidate = side.quantity() == mainLine_.quantity() && side.status() == mainLine_.status() &&
                               side.selectedQuantity() == mainLine_.selectedQuantity() &&
                               side.isInPreparation() == mainLine_.isInPreparation() && !side.isCombo() &&
                               !side.hasGraphicalSideDish() && !side.hasCustomColors() &&
                               !side.isHiddenButPrintable() && side.price() == 0.0 &&
                               (!side.infoText() || side.infoText()->trimmed().isEmpty()) &&
                               !side.displayDescription().trimmed().isEmpty();
        if (!candidate) {
            continue;
        }
        if (side.isProductionAttribute()) {
            return side;
        }
        if (!first) {
            first = &side;
        }
    }
    if (first) {
        return *first;
    }
    return std::nullopt;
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
    const auto first = sideSignature(variants_.front());
    for (std::size_t i = 1; i < variants_.size(); ++i) {
        if (!sameSignature(first, sideSignature(variants_[i]))) {
            return true;
        }
    }
    return false;
}

std::vector<CompactBonGroup> compactBonGroups(const std::vector<BonLine> &lines, const std::vector<BonLine> &allLines)
{
    // Every side dish of a main, also those the card does not show.
    QHash<QString, int> sidesUnder;
    for (const BonLine &line : allLines) {
        if (line.isSideDish() && line.parentLineId()) {
            ++sidesUnder[*line.parentLineId()];
        }
    }

    std::vector<std::vector<BonVariant>> groups;
    std::map<MergeKey, std::size_t> merge;
    std::optional<QString> currentHeader;

    auto alone = [&](BonVariant variant) {
        groups.push_back({std::move(variant)});
        merge.clear();
    };

    const std::size_t n = lines.size();
    std::size_t i = 0;
    while (i < n) {
        const BonLine &line = lines[i];
        if (line.isCourseHeader()) {
            currentHeader = line.id();
        }
        if (!isMainCandidate(line)) {
            alone(BonVariant(line, {}));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::vector<BonLine> sides;
        while (j < n && lines[j].isSideDish() && lines[j].parentLineId() && *lines[j].parentLineId() == line.id()) {
            sides.push_back(lines[j]);
            ++j;
        }
        const bool hiddenSides = int(sides.size()) != sidesUnder.value(line.id(), 0);
        const bool foreignSideFollows = j < n && lines[j].isSideDish();
        const bool specialSide = std::any_of(sides.begin(), sides.end(), [](const BonLine &s) {
            return s.isCombo() || s.hasGraphicalSideDish();
        });
        BonVariant variant(line, std::move(sides));
        i = j;
        if (hiddenSides || foreignSideFollows || specialSide) {
            alone(std::move(variant));
            continue;
        }
        MergeKey key(hasText(line.courseHeaderLineId()) ? line.courseHeaderLineId() : currentHeader, line.course(),
                     line.articleNumber(), line.description(), line.displayDescription(), RealKey(line.price()),
                     line.articleGroup(), line.isMenuItem(), line.status(), line.isCourseCalled(), line.infoText());
        const auto [it, inserted] = merge.try_emplace(std::move(key), groups.size());
        if (inserted) {
            groups.push_back({std::move(variant)});
        } else {
            groups[it->second].push_back(std::move(variant));
        }
    }

    std::vector<CompactBonGroup> result;
    result.reserve(groups.size());
    for (auto &variants : groups) {
        CompactBonGroup group(std::move(variants));
        if (group.variants().size() == 1 || group.isCompact()) {
            result.push_back(std::move(group));
            continue;
        }
        for (const BonVariant &v : group.variants()) {
            result.emplace_back(std::vector<BonVariant>{v});
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const CompactBonGroup &a, const CompactBonGroup &b) {
        return a.main().sort() < b.main().sort();
    });
    return result;
}

} // namespace orvento
