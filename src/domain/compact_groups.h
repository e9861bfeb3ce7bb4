#pragma once

#include "data/models/bon.h"
#include "domain/record_refs.h"

#include <vector>

namespace orvento {

// One main line with the side dishes shown directly under it. It points into
// the lines it was made from.
class BonVariant {
public:
    BonVariant(const BonLine *mainLine, LineRefs sideLines) : mainLine_(mainLine), sideLines_(std::move(sideLines)) {}

    const BonLine &mainLine() const { return *mainLine_; }
    // In the card's order; may be empty.
    const LineRefs &sideLines() const { return sideLines_; }

    // The side line that titles the variant on the card, or nullptr: with
    // side dishes separate never; otherwise the first plain side dish that
    // matches the main line's state, a production attribute first.
    const BonLine *titleSideDish(bool sideDishesSeparate) const;

private:
    const BonLine *mainLine_;
    LineRefs sideLines_;
};

// One entry of a compacted card: equal main articles that may differ in
// their side dishes.
class CompactBonGroup {
public:
    explicit CompactBonGroup(std::vector<BonVariant> variants) : variants_(std::move(variants)) {}

    // At least one.
    const std::vector<BonVariant> &variants() const { return variants_; }
    // The main line of the first variant.
    const BonLine &main() const { return variants_.front().mainLine(); }
    // The summed quantity of every variant's main line.
    double quantity() const;
    // More than one variant, and the variants differ in their side dishes.
    bool isCompact() const;

private:
    std::vector<BonVariant> variants_;
};

// The card's entries when equal mains are compacted: lines are the lines the
// card shows, allLines every line of the bon, both ordered by sort. The
// groups point into those lines.
std::vector<CompactBonGroup> compactBonGroups(const LineRefs &lines, const LineRefs &allLines);

} // namespace orvento
