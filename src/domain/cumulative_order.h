#pragma once

#include "data/models/presentation.h"
#include "domain/bon_order_support.h"
#include "domain/projection_support.h"
#include "domain/projections.h"

namespace orvento::detail {

// The order of the cumulative article list's rows: by course when the list
// is grouped by course, then by article group, then by the chosen key (a
// description by its article number when the presentation says so), then by
// the lowered description; descending sorts turn the last two round. A row
// has key (ArticleKey), quantity, selected and lowered.
class CumulativeOrder {
public:
    CumulativeOrder(CumulativeSort sort, const Presentation &p, bool groupByCourse)
        : sort_(sort), descending_(isDescending(sort)),
          byNumber_((sort == CumulativeSort::descriptionAsc || sort == CumulativeSort::descriptionDesc) &&
                    p.cumulativeSortByArticleNumber()),
          groupByCourse_(groupByCourse)
    {
    }

    template <typename Row>
    bool before(const Row &a, const Row &b) const
    {
        if (groupByCourse_) {
            if (int c = cmp(a.key.course().value_or(0), b.key.course().value_or(0))) {
                return c < 0;
            }
        }
        if (int c = cmp(a.key.articleGroup(), b.key.articleGroup())) {
            return c < 0;
        }
        int c = byKey(a, b);
        if (c == 0) {
            c = cmp(a.lowered, b.lowered);
        }
        return descending_ ? c > 0 : c < 0;
    }

private:
    template <typename Row>
    int byKey(const Row &a, const Row &b) const
    {
        switch (sort_) {
        case CumulativeSort::quantityAsc:
        case CumulativeSort::quantityDesc:
            return compareReal(a.quantity, b.quantity);
        case CumulativeSort::selectedAsc:
        case CumulativeSort::selectedDesc:
            return compareReal(a.selected, b.selected);
        case CumulativeSort::descriptionAsc:
        case CumulativeSort::descriptionDesc:
            if (byNumber_) {
                return cmp(a.key.articleNumber(), b.key.articleNumber());
            }
            return cmp(a.lowered, b.lowered);
        }
        return 0;
    }

    CumulativeSort sort_;
    bool descending_;
    bool byNumber_;
    bool groupByCourse_;
};

} // namespace orvento::detail
