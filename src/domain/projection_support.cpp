/*
 * A course header id on the line settles the match by itself; a line without one matches by course
 * number, from 1 up, so course 0 never does.
 */
#include "domain/projection_support.h"

namespace orvento::detail {

bool inCollapsedCourse(const BonLine &line, const std::vector<const BonLine *> &collapsedHeaders)
{
    for (const BonLine *header : collapsedHeaders) {
        if (hasText(line.courseHeaderLineId())) {
            if (*line.courseHeaderLineId() == header->id()) {
                return true;
            }
        } else if (header->course() >= 1 && header->course() == line.course()) {
            return true;
        }
    }
    return false;
}

} // namespace orvento::detail
