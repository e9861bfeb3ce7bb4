/*
 * Builds snapshots and delta batches from JSON. A SnapshotReader delivers a snapshot's bons in
 * portions: construct it, call readBons until isDone, then take the result. Given a JsonReader, it
 * fills all other fields in the constructor and converts the stored bon readers one by one. Given
 * text, its Text state scans the root object piece by piece, appends bons to data_ as they come,
 * keeps the other members as small documents, and fills their fields only when the end is reached.
 * Any error on the text path discards everything read so far.
 */
#include "data/models/snapshot.h"

#include "data/models/bon_text.h"
#include "data/models/record_fields.h"

#include <algorithm>
#include <limits>

namespace orvento {
namespace {

// A reader over the object under key, or none when the key holds no object.
std::optional<JsonReader> objectAt(const JsonReader &json, std::string_view key) { return json.optChild(key); }

// Record needs a static fromJson taking a JsonReader; the records keep the order of the array's
// objects.
template <typename Record>
std::vector<Record> readAll(const JsonReader &json, std::string_view key)
{
    const auto items = json.maps(key);
    std::vector<Record> records;
    records.reserve(items.size());
    for (const auto &item : items) {
        records.push_back(Record::fromJson(item));
    }
    return records;
}

} // namespace

MenuArticleOverview MenuArticleOverview::fromJson(const JsonReader &json)
{
    Data d;
    d.description = record::text(json, "Description");
    d.openQuantity = json.dbl("OpenQuantity");
    d.calledQuantity = json.dbl("CalledQuantity");
    return MenuArticleOverview(std::move(d));
}

Overview Overview::fromJson(const JsonReader &json)
{
    Data d;
    d.menuArticles = readAll<MenuArticleOverview>(json, "MenuArticles");
    d.averageMenuItemPreparationSeconds = json.integer("AverageMenuItemPreparationSeconds");
    d.isKitchenStopActive = json.boolean("IsKitchenStopActive");
    return Overview(std::move(d));
}

Overview Overview::fromJson(const std::optional<JsonReader> &json) { return json ? fromJson(*json) : empty(); }

const Overview &Overview::empty()
{
    static const Overview overview;
    return overview;
}

Snapshot Snapshot::fromJson(const JsonReader &json)
{
    SnapshotReader reader(json);
    // The largest count puts all bons into one call, so take finds the snapshot complete.
    reader.readBons(std::numeric_limits<std::size_t>::max());
    return std::move(reader).take();
}

SnapshotReader::SnapshotReader(const JsonReader &json)
{
    Snapshot::Data &d = data_;
    d.streamId = record::text(json, "StreamId");
    d.sequence = json.integer("Sequence");
    d.workstationId = json.integer("WorkstationId");
    d.workstationName = record::optText(json, "WorkstationName");
    d.cashDate = json.optCalendarDate("CashDate");
    d.sideDishesSeparate = json.boolean("SideDishesSeparate");
    if (const auto presentation = objectAt(json, "Presentation")) {
        d.presentation = Presentation::fromJson(*presentation);
    } else {
        d.presentation = Presentation::defaults();
    }
    d.overview = Overview::fromJson(objectAt(json, "Overview"));
    // Only the readers are gathered here; readBons turns them into bons, moving next_ along.
    items_ = json.maps("Bons");
    d.bons.reserve(items_.size());
}

namespace {

// The order must match snapshotKeys(), and snapshotKeyCount their number: the position of a
// matched key is compared with these enumerators and also indexes Text::values.
enum class SnapshotKey { StreamId, Sequence, WorkstationId, WorkstationName, CashDate, SideDishesSeparate,
                         Presentation, Overview, Bons };
constexpr std::size_t snapshotKeyCount = 9;

const JsonKeys &snapshotKeys()
{
    static const JsonKeys keys{"StreamId",           "Sequence",     "WorkstationId", "WorkstationName", "CashDate",
                               "SideDishesSeparate", "Presentation", "Overview",      "Bons"};
    return keys;
}

} // namespace

// The state of reading from text: the parser, its document and where the
// reading stands (a member of the root object, or an item of its bons).
struct SnapshotReader::Text {
    using error_code = jsontext::error_code;

    explicit Text(const QByteArray &bytes, std::string_view json) : parser(bytes), scan(json), size(json.size()) {}

    // Leaves the scan at the first member's key, where read expects it. An empty object sets
    // finished, so that read does not look for a key that is not there.
    bool start()
    {
        if (size > JsonDocument::maxBytes) {
            return false;
        }
        scan.skipSpace();
        if (!scan.take('{')) {
            return false;
        }
        scan.skipSpace();
        if (scan.take('}')) {
            finished = true;
            return end();
        }
        return true;
    }

    // Reads on until count more bons are read or the text ends (done).
    bool read(std::size_t count, std::vector<Bon> &bons, bool &done)
    {
        // Lets an empty root object go through the same path as others: readBons sees done and
        // calls finish, which sets the defaults.
        if (finished) {
            done = true;
            return true;
        }
        std::size_t read = 0;
        while (true) {
            if (inBons) {
                // Checked before the next item is touched, so the following call resumes exactly
                // there through inBons. With 4 bons and a count of 2, the second call also reads
                // past the closing bracket to the end of the text, and no third call is needed. A
                // count of 0 makes no progress once the scan is inside the array.
                if (read >= count) {
                    return true;
                }
                scan.skipSpace();
                std::string_view item;
                if (!scan.value(2, item)) {
                    return false;
                }
                // Only objects become bons and count towards the portion. Other items are parsed
                // just to reject malformed text and are then dropped, so [1, {...}] can give one
                // bon.
                if (item.front() == '{') {
                    ++read;
                    if (!bon(item, scan.objects(), bons)) {
                        return false;
                    }
                } else if (!JsonDocument::parse(item)) {
                    return false;
                }
                scan.skipSpace();
                if (scan.take(',')) {
                    continue;
                }
                if (!scan.take(']')) {
                    return false;
                }
                inBons = false;
                if (!nextMember(done)) {
                    return false;
                }
                if (done) {
                    return true;
                }
                continue;
            }
            std::string_view quoted;
            std::string_view key;
            // A member has to begin with a quote, which is also how a trailing comma is refused:
            // in {"Sequence":1,} the scan stands at the closing brace here.
            if (scan.peek() != '"' || !scan.value(1, quoted) || !jsontext::keyText(quoted, keys, key)) {
                return false;
            }
            scan.skipSpace();
            if (!scan.take(':')) {
                return false;
            }
            scan.skipSpace();
            // A negative result marks a key that is not among snapshotKeys().
            const int i = match.take(key);
            if (i == static_cast<int>(SnapshotKey::Bons)) {
                // A later "Bons" replaces what an earlier one gave.
                bons.clear();
                if (scan.take('[')) {
                    scan.skipSpace();
                    // An empty array is finished here because the item branch above demands a
                    // value before it accepts a closing bracket.
                    if (scan.take(']')) {
                        if (!nextMember(done)) {
                            return false;
                        }
                        if (done) {
                            return true;
                        }
                        continue;
                    }
                    inBons = true;
                    continue;
                }
            }
            std::string_view value;
            if (!scan.value(1, value)) {
                return false;
            }
            // Unknown keys, and a "Bons" that is no array, are parsed too, so that malformed text
            // fails wherever it stands; their documents are then let go.
            auto document = JsonDocument::parse(value);
            if (!document) {
                return false;
            }
            if (i >= 0 && i != static_cast<int>(SnapshotKey::Bons)) {
                // A repeated key overwrites the earlier document, so the last value counts.
                values[static_cast<std::size_t>(i)] = std::move(document);
            }
            if (!nextMember(done)) {
                return false;
            }
            if (done) {
                return true;
            }
        }
    }

    // After a member's value: on to the next member, or the end of the text.
    bool nextMember(bool &done)
    {
        scan.skipSpace();
        if (scan.take(',')) {
            scan.skipSpace();
            return true;
        }
        if (!scan.take('}')) {
            return false;
        }
        // Set before the check of what follows, so done can be true although the result is false.
        // Callers therefore test the result first.
        done = true;
        return end();
    }

    // Nothing but white space may follow the root object.
    bool end()
    {
        scan.skipSpace();
        return scan.atEnd();
    }

    // Parses one bon from its own piece of the text. simdjson's on-demand parser reports many
    // errors only as fields are read, so the outcome is known after readBon and not after iterate.
    // The text cache is shared by all bons of this reading.
    bool bon(std::string_view item, std::size_t objects, std::vector<Bon> &bons)
    {
        jsontext::od::document document;
        jsontext::od::object object;
        if (parser.iterate(item, document) != simdjson::SUCCESS ||
            document.get_object().get(object) != simdjson::SUCCESS ||
            jsontext::readBon(object, 3, bons, &texts, objects) != simdjson::SUCCESS) {
            return false;
        }
        // The piece holds nothing after the bon.
        return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
    }

    // Everything but the bons, once the whole text is read.
    void finish(Snapshot::Data &d) const
    {
        // A key that never came gives an empty JsonNode, which the getters below treat as absent,
        // so its field gets the default.
        const auto node = [this](SnapshotKey key) {
            const auto &document = values[static_cast<std::size_t>(key)];
            return document ? document->root() : JsonNode();
        };
        using K = SnapshotKey;
        d.streamId = record::text(node(K::StreamId));
        d.sequence = record::int64(node(K::Sequence));
        d.workstationId = record::int64(node(K::WorkstationId));
        d.workstationName = record::optText(node(K::WorkstationName));
        d.cashDate = JsonValue::toCalendarDate(node(K::CashDate));
        d.sideDishesSeparate = record::flag(node(K::SideDishesSeparate));
        const JsonNode presentation = node(K::Presentation);
        // A null, number or array under the key counts as no presentation and gives the defaults,
        // as on the JsonReader path.
        d.presentation = presentation.isObject()
                             ? Presentation::fromJson(JsonReader(values[static_cast<std::size_t>(K::Presentation)]))
                             : Presentation::defaults();
        const JsonNode overview = node(K::Overview);
        d.overview = overview.isObject() ? Overview::fromJson(JsonReader(values[static_cast<std::size_t>(K::Overview)]))
                                         : Overview::empty();
    }

    jsontext::PieceParser parser;
    jsontext::TextScan scan;
    std::size_t size;
    bool inBons = false;
    // The root object was empty.
    bool finished = false;
    // Belongs to the whole reading, not to one call of read, since the root object's members may
    // be spread over several portions.
    jsontext::FieldMatch match{snapshotKeys()};
    // Each string sits behind a pointer, so its address stays the same when the vector grows and a
    // view into it remains valid.
    std::vector<std::unique_ptr<std::string>> keys;
    record::TextCache texts;
    // The last value taken for each key but the bons, in a document of its own.
    std::array<std::shared_ptr<const JsonDocument>, snapshotKeyCount> values;
};

// The view points into the byte array's storage, which has to stay alive and unchanged while
// portions are still being read.
SnapshotReader::SnapshotReader(const QByteArray &text)
    : SnapshotReader(text, std::string_view(text.constData(), static_cast<std::size_t>(text.size())))
{
}

SnapshotReader::SnapshotReader(const QByteArray &bytes, std::string_view json)
    : text_(std::make_unique<Text>(bytes, json))
{
    // Text that cannot be started leaves no state behind; with text_ gone and no items the reader
    // is done at once, and failed_ is what marks the difference.
    if (!text_->start()) {
        text_.reset();
        failed_ = true;
    }
}

// Defaulted here and not in the class, because unique_ptr can destroy a Text only where that type
// is complete.
SnapshotReader::~SnapshotReader() = default;
SnapshotReader::SnapshotReader(SnapshotReader &&) noexcept = default;
SnapshotReader &SnapshotReader::operator=(SnapshotReader &&) noexcept = default;

// Also true after a failure, so it means that nothing is left to read, not that reading succeeded.
bool SnapshotReader::isDone() const { return !text_ && next_ >= items_.size(); }

bool SnapshotReader::readBons(std::size_t count)
{
    const WallClockReadScope clock;
    if (text_) {
        bool done = false;
        // On failure the bons of earlier calls go as well, so no partial snapshot remains. On
        // success finish must run before the reset, as the kept documents belong to text_.
        if (!text_->read(count, data_.bons, done)) {
            text_.reset();
            data_ = Snapshot::Data();
            failed_ = true;
        } else if (done) {
            text_->finish(data_);
            text_.reset();
        }
        return isDone();
    }
    // Compares the remainder instead of adding first, since next_ + count would wrap for the
    // largest count. With 5 items, next_ at 3 and that count, 2 remain and end is 5.
    const std::size_t end = items_.size() - next_ > count ? next_ + count : items_.size();
    for (; next_ < end; ++next_) {
        data_.bons.push_back(Bon::fromJson(items_[next_]));
        // The bon's reader is done with: its member list goes back for the next.
        items_[next_] = JsonReader();
    }
    return isDone();
}

// Does not check that reading is done: taken early from text, the snapshot holds the bons so far
// and defaults elsewhere.
Snapshot SnapshotReader::take() &&
{
    items_.clear();
    next_ = 0;
    return Snapshot(std::move(data_));
}

BonChange BonChange::fromJson(const JsonReader &json)
{
    Data d;
    d.changeType = record::text(json, "ChangeType");
    d.bonId = record::text(json, "BonId");
    // Without a bon object d.bon keeps its initial value, and the change is described by its type
    // and bon id alone.
    if (const auto bon = objectAt(json, "Bon")) {
        d.bon = Bon::fromJson(*bon);
    }
    return BonChange(std::move(d));
}

DeltaBatch DeltaBatch::fromJson(const JsonReader &json)
{
    Data d;
    d.streamId = record::text(json, "StreamId");
    d.fromSequence = json.integer("FromSequence");
    d.toSequence = json.integer("ToSequence");
    // A missing overview leaves d.overview untouched, whereas a snapshot fills in
    // Overview::empty().
    if (const auto overview = objectAt(json, "Overview")) {
        d.overview = Overview::fromJson(*overview);
    }
    d.changes = readAll<BonChange>(json, "Changes");
    return DeltaBatch(std::move(d));
}

} // namespace orvento
