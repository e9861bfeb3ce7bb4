// Arbitrary bytes read as a snapshot and as a change batch, with the derived
// members of every bon and line they yield. The snapshot is also read
// straight from the text, in one go and a bon at a time: whatever that way
// takes must be a JSON object the document reader reads the same. The
// piecewise check of large replies must accept only what the document
// reader accepts.

#include "data/models/json_text.h"
#include "data/models/snapshot.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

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
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    {
        orvento::jsontext::PieceParser parser(bytes);
        orvento::jsontext::TextScan scan(parser.text());
        std::string_view value;
        scan.skipSpace();
        bool wellFormed = orvento::jsontext::checkValue(parser, scan, 1, value);
        scan.skipSpace();
        wellFormed = wellFormed && scan.atEnd();
        if (wellFormed && !orvento::JsonDocument::parse(text)) {
            std::abort();
        }
    }
    for (const std::size_t count : {std::numeric_limits<std::size_t>::max(), std::size_t{1}}) {
        orvento::SnapshotReader fromText(bytes);
        while (!fromText.readBons(count)) {
        }
        if (!fromText.failed()) {
            const auto document = orvento::JsonDocument::parse(text);
            if (!document || !document->root().isObject() || !(std::move(fromText).take() == snapshot)) {
                std::abort();
            }
        }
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
