#pragma once

#include "core/time/date_time.h"
#include "data/models/bon.h"
#include "data/models/json_reader.h"
#include "data/models/presentation.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <optional>
#include <vector>

namespace orvento {

// Open and called quantity of one menu article.
class MenuArticleOverview {
public:
    struct Data {
        QString description;
        double openQuantity = 0.0;
        double calledQuantity = 0.0;

        bool operator==(const Data &) const = default;
    };

    MenuArticleOverview() = default;
    explicit MenuArticleOverview(Data data) : d_(std::move(data)) {}
    static MenuArticleOverview fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    const QString &description() const { return d_.description; }
    double openQuantity() const { return d_.openQuantity; }
    double calledQuantity() const { return d_.calledQuantity; }

    bool operator==(const MenuArticleOverview &other) const { return d_ == other.d_; }

private:
    Data d_;
};

// The production overview: menu-article counts, average preparation time and
// the kitchen stop.
class Overview {
public:
    struct Data {
        std::vector<MenuArticleOverview> menuArticles;
        std::int64_t averageMenuItemPreparationSeconds = 0;
        bool isKitchenStopActive = false;

        bool operator==(const Data &) const = default;
    };

    // The empty overview.
    Overview() = default;
    explicit Overview(Data data) : d_(std::move(data)) {}
    static Overview fromJson(const JsonReader &json);
    // None gives the empty overview.
    static Overview fromJson(const std::optional<JsonReader> &json);
    // No menu articles, 0 seconds, no kitchen stop.
    static const Overview &empty();

    const Data &data() const { return d_; }
    const std::vector<MenuArticleOverview> &menuArticles() const { return d_.menuArticles; }
    std::int64_t averageMenuItemPreparationSeconds() const { return d_.averageMenuItemPreparationSeconds; }
    bool isKitchenStopActive() const { return d_.isKitchenStopActive; }

    bool operator==(const Overview &other) const { return d_ == other.d_; }

private:
    Data d_;
};

// The full board of a workstation at one sequence of its stream.
class Snapshot {
public:
    struct Data {
        QString streamId;
        std::int64_t sequence = 0;
        std::int64_t workstationId = 0;
        std::optional<QString> workstationName;
        // The business date, a local date at midnight.
        std::optional<DateTime> cashDate;
        bool sideDishesSeparate = false;
        Presentation presentation;
        Overview overview;
        std::vector<Bon> bons;

        bool operator==(const Data &) const = default;
    };

    Snapshot() = default;
    explicit Snapshot(Data data) : d_(std::move(data)) {}
    static Snapshot fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    const QString &streamId() const { return d_.streamId; }
    std::int64_t sequence() const { return d_.sequence; }
    std::int64_t workstationId() const { return d_.workstationId; }
    const std::optional<QString> &workstationName() const { return d_.workstationName; }
    const std::optional<DateTime> &cashDate() const { return d_.cashDate; }
    bool sideDishesSeparate() const { return d_.sideDishesSeparate; }
    const Presentation &presentation() const { return d_.presentation; }
    const Overview &overview() const { return d_.overview; }
    const std::vector<Bon> &bons() const { return d_.bons; }

    bool operator==(const Snapshot &other) const { return d_ == other.d_; }

private:
    Data d_;
};

// Reads a snapshot a slice of bons at a time, so that a large board can be
// read across several turns of the event loop. From a reader, everything
// but the bons is read on construction and the document is kept alive until
// the reader is dropped. From the JSON text, the records are read straight
// from it, without a parsed document of the whole text.
class SnapshotReader {
public:
    explicit SnapshotReader(const JsonReader &json);
    // The snapshot's JSON text json, lying inside bytes (or all of them);
    // bytes are kept while the snapshot is read.
    SnapshotReader(const QByteArray &bytes, std::string_view json);
    explicit SnapshotReader(const QByteArray &text);
    ~SnapshotReader();
    SnapshotReader(SnapshotReader &&) noexcept;
    SnapshotReader &operator=(SnapshotReader &&) noexcept;

    // Reads up to count more bons; true once every bon is read (or the text
    // failed).
    bool readBons(std::size_t count);
    bool isDone() const;
    // A text that could not be read this way (not a well-formed JSON object,
    // nested too deep, numbers beyond 64 bits): nothing of it is kept, and
    // the text is to be read through a parsed document, which gives the
    // usual answer for it.
    bool failed() const { return failed_; }
    // The snapshot, once every bon is read.
    Snapshot take() &&;

private:
    struct Text;

    Snapshot::Data data_;
    std::vector<JsonReader> items_;
    std::size_t next_ = 0;
    std::unique_ptr<Text> text_;
    bool failed_ = false;
};

// One change of a batch: "bon.upserted" (the bon is new or replaced by bon)
// or "bon.removed" (the bon with bonId leaves the board).
class BonChange {
public:
    struct Data {
        // As sent: not trimmed, case kept.
        QString changeType;
        QString bonId;
        std::optional<Bon> bon;

        bool operator==(const Data &) const = default;
    };

    BonChange() = default;
    explicit BonChange(Data data) : d_(std::move(data)) {}
    static BonChange fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    const QString &changeType() const { return d_.changeType; }
    const QString &bonId() const { return d_.bonId; }
    const std::optional<Bon> &bon() const { return d_.bon; }

    bool operator==(const BonChange &other) const { return d_ == other.d_; }

private:
    Data d_;
};

// A numbered batch of bon changes of one stream, from fromSequence to
// toSequence, with a new overview when the server sent one.
class DeltaBatch {
public:
    struct Data {
        QString streamId;
        std::int64_t fromSequence = 0;
        std::int64_t toSequence = 0;
        std::optional<Overview> overview;
        std::vector<BonChange> changes;

        bool operator==(const Data &) const = default;
    };

    DeltaBatch() = default;
    explicit DeltaBatch(Data data) : d_(std::move(data)) {}
    static DeltaBatch fromJson(const JsonReader &json);

    const Data &data() const { return d_; }
    const QString &streamId() const { return d_.streamId; }
    std::int64_t fromSequence() const { return d_.fromSequence; }
    std::int64_t toSequence() const { return d_.toSequence; }
    const std::optional<Overview> &overview() const { return d_.overview; }
    const std::vector<BonChange> &changes() const { return d_.changes; }

    bool operator==(const DeltaBatch &other) const { return d_ == other.d_; }

private:
    Data d_;
};

} // namespace orvento
