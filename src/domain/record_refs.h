#pragma once

#include "data/models/bon.h"

#include <vector>

namespace orvento {

// Lists of records held elsewhere, mostly by the board data. The projections
// run on every redraw and hand back such views instead of copies of whole
// bons; a view is valid while the records it points into live.
using BonRefs = std::vector<const Bon *>;
using LineRefs = std::vector<const BonLine *>;

inline BonRefs refsOf(const std::vector<Bon> &bons)
{
    BonRefs refs;
    refs.reserve(bons.size());
    for (const Bon &bon : bons) {
        refs.push_back(&bon);
    }
    return refs;
}

inline LineRefs refsOf(const std::vector<BonLine> &lines)
{
    LineRefs refs;
    refs.reserve(lines.size());
    for (const BonLine &line : lines) {
        refs.push_back(&line);
    }
    return refs;
}

// Views on temporaries would dangle at once.
BonRefs refsOf(std::vector<Bon> &&) = delete;
LineRefs refsOf(std::vector<BonLine> &&) = delete;

} // namespace orvento
