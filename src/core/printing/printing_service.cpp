/*
 * Converts A4 from millimetres at 72/25.4 points each: about 595.28 x 841.89, with margins of
 * 56.69.
 */
#include "core/printing/printing_service.h"

namespace orvento {

PageFormat PageFormat::a4WithTwoCentimetreMargins()
{
    constexpr double pointsPerMillimetre = 72.0 / 25.4;
    constexpr double margin = 20 * pointsPerMillimetre;
    return PageFormat{210 * pointsPerMillimetre, 297 * pointsPerMillimetre, margin, margin, margin, margin};
}

} // namespace orvento
