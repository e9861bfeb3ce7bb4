/*
 * Makes repeatable test boards and the changes that are later applied to them. One generator
 * function builds a bon as JSON from an index and the caller's random engine; the initial board
 * and the upserts both go through it, so an upsert carries the id of a bon already on the board.
 * The parsed bons enter the store as a snapshot, and the batches continue from that snapshot's
 * sequence number. Each batch starts at the number where the one before ended, so the batches form
 * a chain in the order they were made.
 */
#pragma once

// The board the benchmarks share: bons of twelve lines as a kitchen sees
// them, made from a fixed seed, and the same board in a bon store with
// batches of upserts spread over it.

#include "domain/bon_store.h"

#include "data/models/bon.h"
#include "data/models/json_reader.h"
#include "data/models/presentation.h"
#include "data/models/snapshot.h"

#include <QString>

#include <random>
#include <string>
#include <vector>

namespace orvento::bench {

// Counts back from noon on one fixed day, so ages do not depend on when the benchmark runs: 39
// gives 11:21.
inline std::string wallClock(int minutesBeforeNoon)
{
    const DateTime t = DateTime::local(2024, 3, 15, 12, 0).addSecs(-60 * std::int64_t(minutesBeforeNoon));
    return formatWallClock(t).toStdString();
}

// A bon of twelve lines: two courses with headers, mains with side dishes,
// an info line, some lines finished.
inline Json bonJson(int index, std::mt19937 &random)
{
    const std::string id = "bon-" + std::to_string(index);
    Json lines = Json::array();
    int sort = 0;
    // Numbers the lines in steps of 10 and derives their ids from that, such as bon-5-10 for the
    // first line of bon 5. The id is returned so that later lines can name this one as their
    // header or parent.
    auto add = [&](Json line) {
        line["Sort"] = sort += 10;
        std::string lineId = id + "-" + std::to_string(sort);
        line["Id"] = lineId;
        lines.push_back(std::move(line));
        return lineId;
    };
    // Each draw advances the caller's engine, so adding or removing one changes the rest of this
    // bon and the bons made after it.
    const bool course2Called = random() % 2;
    // Ages run from 0 to 39 minutes, on both sides of the 3 and 15 minute limits set in makeBoard.
    const int age = int(random() % 40);
    for (int course = 1; course <= 2; ++course) {
        // The first course is always called, the second in about half of the bons. In an uncalled
        // course the mains and side dishes are sent with IsVisible false, while the header carries
        // no such field.
        const bool called = course == 1 || course2Called;
        const std::string header =
            add({{"IsCourseHeader", true}, {"Course", course}, {"IsCourseCalled", called},
                 {"Description", course == 1 ? "Vorspeise" : "Hauptgang"}, {"Status", "offen"},
                 {"CreatedAt", wallClock(age)}});
        for (int m = 0; m < 2; ++m) {
            const int article = 100 + int(random() % 30);
            // About one main in five is finished; its side dish below takes the same status, so
            // the two never disagree.
            const std::string status = random() % 5 == 0 ? "fertig" : "offen";
            const std::string main = add({{"ArticleNumber", article},
                                          {"Description", "Artikel " + std::to_string(article)},
                                          {"Quantity", 1 + int(random() % 2)},
                                          {"SelectedQuantity", random() % 3 == 0 ? 1 : 0},
                                          {"Price", 9.5},
                                          {"Course", course},
                                          {"ArticleGroup", article % 4},
                                          {"IsCourseCalled", called},
                                          {"IsVisible", called},
                                          {"CourseHeaderLineId", header},
                                          {"Status", status},
                                          {"CreatedAt", wallClock(age)}});
            add({{"ArticleNumber", 500 + int(random() % 4)},
                 {"Description", random() % 2 ? "Pommes" : "Salat"},
                 {"IsSideDish", true},
                 {"ParentLineId", main},
                 {"Course", course},
                 {"IsCourseCalled", called},
                 {"IsVisible", called},
                 {"Status", status},
                 {"CreatedAt", wallClock(age)}});
        }
    }
    add({{"ArticleNumber", 9999}, {"Course", 0}, {"Description", "Allergie: Nüsse"}, {"Status", "offen"}});
    add({{"ArticleNumber", 700 + int(random() % 10)}, {"Description", "Getränk"}, {"Course", 0},
         {"Status", "offen"}, {"CreatedAt", wallClock(age)}});
    // Half the age lies between creation and noon: a bon created at 11:30 has this line completed
    // at 11:45.
    add({{"ArticleNumber", 800}, {"Description", "Brot"}, {"Course", 0}, {"Status", "fertig"},
         {"CompletedAt", wallClock(age / 2)}});
    // The reorder number is drawn from 0 to index and so stays below the bon's own number, index +
    // 1; for the first bon it is 0.
    return Json{{"Id", id},
                {"Number", 1 + index},
                {"Sort", index},
                {"MenuSort", random() % 4 == 0 ? 1 : 0},
                {"TableNumber", 1 + int(random() % 60) + (random() % 5 == 0 ? 0.5 : 0.0)},
                {"OperatorNumber", 1 + int(random() % 8)},
                {"CreatedAt", wallClock(age)},
                {"IsVip", random() % 20 == 0},
                {"IsDeferred", random() % 25 == 0},
                {"ReorderNumber", random() % 30 == 0 ? int(random() % (index + 1)) : 0},
                {"Lines", lines}};
}

struct Board {
    std::vector<Bon> bons;
    Presentation presentation;
};

inline Board makeBoard(int count)
{
    // The engine starts anew on every call, so equal counts give equal boards, and a board of 400
    // holds the same bons as the first 400 of a board of 4,000.
    std::mt19937 random(42);
    Board board;
    board.bons.reserve(count);
    for (int i = 0; i < count; ++i) {
        board.bons.push_back(Bon::fromJson(JsonReader(bonJson(i, random))));
    }
    board.presentation = Presentation::fromJson(JsonReader(Json{{"HideFinishedItems", true},
                                                                {"TimeoutMinutes", 15},
                                                                {"HighlightNewBonsMinutes", 3},
                                                                {"ShowCourseCompletionTimer", true},
                                                                {"HauptartikelVariantenKompakt", true},
                                                                {"PrioritizeCalledCourses", true},
                                                                {"CumulativeIncludeSideDishes", true}}));
    return board;
}

// n batches of ten upserts spread over a board of count bons, each bon
// replaced by a new version of itself; sequence moves on with them.
inline std::vector<DeltaBatch> upsertBatches(int n, int count, std::int64_t &sequence, std::mt19937 &random)
{
    std::vector<DeltaBatch> result;
    result.reserve(n);
    for (int b = 0; b < n; ++b) {
        DeltaBatch::Data d;
        d.streamId = QStringLiteral("bench");
        // Starting from 1, the batches cover 1 to 2, 2 to 3 and so on. The caller's counter is
        // left at the last end, so a further call continues the chain.
        d.fromSequence = sequence;
        d.toSequence = ++sequence;
        for (int u = 0; u < 10; ++u) {
            // count must be above zero, as it is the divisor. The same index can come up twice in
            // a batch, which then holds two versions of that bon.
            const int index = int(random() % std::uint32_t(count));
            Json bon = bonJson(index, random);
            bon["Sort"] = index;
            d.changes.emplace_back(BonChange::Data{QStringLiteral("bon.upserted"),
                                                   QString::fromStdString(bon["Id"].get<std::string>()),
                                                   Bon::fromJson(JsonReader(bon))});
        }
        result.emplace_back(std::move(d));
    }
    return result;
}

// The bench board in a store, as the coordinator publishes it.
struct StoreBoard {
    BonStore store;
    std::int64_t sequence = 1;
    // A seed other than the board's 42, so the updates do not replay the draws that made the
    // board.
    std::mt19937 random{7};
    int count = 0;

    explicit StoreBoard(int bons) : count(bons)
    {
        const Board board = makeBoard(bons);
        Snapshot::Data d;
        d.streamId = QStringLiteral("bench");
        // The snapshot takes the same counter that upsertBatches reads, so the first batch begins
        // exactly where the snapshot stands.
        d.sequence = sequence;
        d.presentation = board.presentation;
        d.bons = board.bons;
        store.replaceWith(Snapshot(std::move(d)));
    }

    // Boards after batches of ten upserts spread over the board, each bon
    // replaced by a new version of itself.
    std::vector<BoardData> batches(int n)
    {
        std::vector<BoardData> boards;
        boards.reserve(n);
        for (DeltaBatch &batch : upsertBatches(n, count, sequence, random)) {
            store.apply(batch);
            // Keeps the state after each batch: the board at position i contains batches 0 to i of
            // this call. The store itself stays at the last one, from which the next call goes on.
            boards.push_back(store.data());
        }
        return boards;
    }
};

} // namespace orvento::bench
