// Arbitrary JSON as a change batch for a board on a known stream, and as a
// snapshot: whatever arrives, the store keeps its rules (a refused batch
// changes nothing it shows, every bon sits under its own id, the cursor only
// follows an applied batch) and the signal detector does not fail.

#include "domain/bon_signals.h"
#include "domain/bon_store.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace orvento;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void checkBoard(const BonStore &store)
{
    const BoardData data = store.data();
    check(data.bons().size() == store.size());
    QSet<QString> ids;
    for (const auto &bon : data.bons()) {
        check(!ids.contains(bon.id()));
        ids.insert(bon.id());
        const Bon *stored = store.find(bon.id());
        check(stored && stored->id() == bon.id());
    }
}

Snapshot board()
{
    Snapshot::Data d;
    d.streamId = QStringLiteral("S");
    d.sequence = 10;
    for (int i = 0; i < 3; ++i) {
        Bon::Data b;
        b.id = QStringLiteral("b%1").arg(i);
        b.number = i + 1;
        d.bons.emplace_back(std::move(b));
    }
    return Snapshot(std::move(d));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const JsonReader reader = JsonReader::parse(text);

    BonStore store;
    store.replaceWith(board());
    const auto cursor = *store.cursor();
    const auto revision = store.revision();
    const auto shown = store.data();

    const DeltaBatch batch = DeltaBatch::fromJson(reader);
    const ApplyResult result = store.apply(batch);
    checkBoard(store);
    if (result.outcome() == ApplyOutcome::applied) {
        check(!result.reason().has_value());
        check(store.cursor()->streamId() == cursor.streamId());
        check(store.cursor()->sequence() == batch.toSequence());
        check(store.revision() == revision + 1);
        check(QSet<QString>(result.changedBonIds().begin(), result.changedBonIds().end()).size() ==
              result.changedBonIds().size());
    } else {
        check(result.reason().has_value() && !result.reason()->isEmpty());
        check(result.changedBonIds().isEmpty());
        check(*store.cursor() == cursor);
        check(store.revision() == revision);
        if (result.outcome() == ApplyOutcome::ignored || batch.streamId() != cursor.streamId()) {
            // Refused before any change was looked at: the board is as shown.
            check(store.data().bons() == shown.bons());
        }
    }

    BonSignals detector;
    detector.replaceSnapshot(shown.bons());
    (void)detector.apply(batch);

    // The same text as a snapshot.
    BonStore other;
    other.replaceWith(Snapshot::fromJson(reader));
    checkBoard(other);
    check(other.revision() == 1);
    return 0;
}
