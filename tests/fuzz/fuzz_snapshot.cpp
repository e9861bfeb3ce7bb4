// Arbitrary bytes read as a snapshot and as a change batch, with the derived
// members of every bon and line they yield.

#include "data/models/snapshot.h"

#include <cstddef>
#include <cstdint>

namespace {

void exercise(const orvento::Bon &bon)
{
    (void)bon.tableDisplay();
    (void)bon.hasOpenLines();
    for (const auto &line : bon.lines()) {
        (void)line.displayDescription();
        (void)line.copyWith(line.quantity());
    }
    (void)bon.copyWith(bon.lines());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto reader = orvento::JsonReader::parse(text);

    const auto snapshot = orvento::Snapshot::fromJson(reader);
    for (const auto &bon : snapshot.bons()) {
        exercise(bon);
    }
    (void)(snapshot.presentation() == orvento::Presentation::defaults());

    const auto batch = orvento::DeltaBatch::fromJson(reader);
    for (const auto &change : batch.changes()) {
        if (change.bon()) {
            exercise(*change.bon());
        }
    }
    (void)(batch == orvento::DeltaBatch::fromJson(reader));
    return 0;
}
