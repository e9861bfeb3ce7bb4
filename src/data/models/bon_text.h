#pragma once

// The bon reader over a text read by simdjson's On-Demand parser (see
// json_text.h); only readers of the data layer include this header.

#include "data/models/bon.h"
#include "data/models/json_text.h"
#include "data/models/record_fields.h"

#include <vector>

namespace orvento::jsontext {

// Reads an object as a bon and appends it, by the same rules as
// Bon::fromJson. depth: the nesting depth of the object; texts: where the
// bon's texts are shared with those of other bons read before (none: each
// converted on its own); objects: the objects in the bon's text, itself
// included, when known (0 when not). On an error nothing is appended.
error_code readBon(od::object object, std::size_t depth, std::vector<Bon> &bons, record::TextCache *texts = nullptr,
                   std::size_t objects = 0);

} // namespace orvento::jsontext
