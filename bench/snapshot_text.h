/*
 * Builds a large snapshot as JSON text from a fixed seed. snapshotText passes one generator by
 * reference through bon and line, and after the bons to presentation and filterOptions, so the
 * draws form a single sequence. Adding, removing or moving a draw therefore changes the values
 * that come after it. Many other fields are derived from the bon and line index by remainders,
 * which mixes set and null values in a fixed pattern.
 */
#pragma once

// A realistic snapshot as the server writes it: bons of 12 lines each, a
// presentation with every key set and an overview. Shared by the benchmarks
// that read, receive and hold snapshots.

#include "data/models/json_reader.h"
#include "data/models/presentation_keys.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace orvento::bench {

using orvento::Json;


// line draws an index below 12 and snapshotText loops up to 12, so both numbers have to follow the
// length of this table.
const char *const articles[] = {"Wiener Schnitzel", "Rinderroulade", "Käsespätzle", "Gulaschsuppe",
                                "Pommes frites", "Bratkartoffeln", "Salat der Saison", "Apfelstrudel",
                                "Forelle Müllerin", "Kaiserschmarrn", "Currywurst", "Grüne Soße"};

// Each part wraps on its own without a carry, so callers may pass a plain index: time(12, 75, 3)
// gives 2024-03-15T12:15:03.
inline std::string time(int hour, int minute, int second)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "2024-03-15T%02d:%02d:%02d", hour % 24, minute % 60, second % 60);
    return buffer;
}

// Takes one draw per option, for the end of its range. With i = 2 the option has Number 3, the
// tables "20" to "27" as strings, and a range from 200 to between 250 and 258.
inline Json filterOptions(std::mt19937 &random, int count)
{
    Json options = Json::array();
    for (int i = 0; i < count; ++i) {
        Json numbers = Json::array();
        for (int t = 0; t < 8; ++t) {
            numbers.push_back(std::to_string(i * 10 + t));
        }
        options.push_back({{"Number", i + 1},
                           {"Description", "Raum " + std::to_string(i + 1)},
                           {"TableNumbers", numbers},
                           {"TableRanges", Json::array({{{"From", 100.0 * i}, {"To", 100.0 * i + 50 + random() % 9}}})}});
    }
    return options;
}

// Every key of the presentation with a value of its kind.
inline Json presentation(std::mt19937 &random)
{
    Json p = Json::object();
    // Picks the kind of value by the name of the reader function. A name without a branch here
    // yields null, so the key is still present in the text.
    const auto set = [&](const char *key, const char *reader) {
        if (!std::strcmp(reader, "readText")) {
            p[key] = "#FF8800";
        } else if (!std::strcmp(reader, "readReal") || !std::strcmp(reader, "readFontSize")) {
            p[key] = 15.5;
        } else if (!std::strcmp(reader, "readInt")) {
            p[key] = 20 + static_cast<int>(random() % 300);
        } else if (!std::strcmp(reader, "readFlag")) {
            p[key] = random() % 2 == 0;
        } else if (!std::strcmp(reader, "readFilterOptions")) {
            p[key] = filterOptions(random, 6);
        } else if (!std::strcmp(reader, "readCourseCallDisplayMode")) {
            p[key] = 1;
        } else if (!std::strcmp(reader, "readMenuColumns")) {
            p[key] = Json::array({{{"Sort", 0}, {"Description", "À la carte"}},
                                  {{"Sort", 1}, {"Description", "Menü 1"}},
                                  {{"Sort", 2}, {"Description", "Menü 2"}}});
        } else {
            p[key] = nullptr;
        }
    };
// The # operator turns the reader's name into the string that set compares, so that name must
// match a branch of set letter for letter.
#define ORVENTO_BENCH_SET(Type, member, key, reader, fallback) set(key, #reader);
    ORVENTO_PRESENTATION_FIELDS(ORVENTO_BENCH_SET)
#undef ORVENTO_BENCH_SET
    return p;
}

// Takes two draws, the article and the quantity. Lines come in groups of four whose first is the
// course header and whose last is a side dish of the line before it. For bon 5 and index 7 that
// gives course 2, header line L-5-4 and parent L-5-6.
inline Json line(std::mt19937 &random, int bon, int index)
{
    const int article = static_cast<int>(random() % 12);
    const bool sideDish = index % 4 == 3;
    const std::string id = "L-" + std::to_string(bon) + "-" + std::to_string(index);
    // Where a field may be null, both branches are Json because the conditional operator needs a
    // common type. Flags and their data use the same test: index 6 is fertig and has CompletedAt,
    // and it has custom colors with both color fields set.
    return {
        {"Id", id},
        {"Sort", index},
        {"CreatedAt", time(10 + bon % 8, index * 3, bon)},
        {"Quantity", 1.0 + static_cast<double>(random() % 4)},
        {"SelectedQuantity", index % 3 == 0 ? 1.0 : 0.0},
        {"ArticleNumber", 100 + article},
        {"Description", articles[article]},
        {"DescriptionUnicode", index % 2 ? Json(articles[article]) : Json(nullptr)},
        {"Price", 4.5 + article * 1.25},
        {"IsSideDish", sideDish},
        {"Course", 1 + index / 4},
        {"ArticleGroup", 10 + article % 5},
        {"IsVisible", true},
        {"IsCombo", false},
        {"IsMenuItem", bon % 5 == 0},
        {"IsCourseHeader", index % 4 == 0},
        {"IsCourseCalled", index < 4},
        {"IsInPreparation", index % 5 == 1},
        {"IsHiddenButPrintable", false},
        {"HasGraphicalSideDish", false},
        {"HasCustomColors", index % 6 == 0},
        {"IsProductionAttribute", false},
        {"ProductionSideDishGroupId", sideDish ? Json("G-" + std::to_string(article)) : Json(nullptr)},
        {"ProductionSideDishGroupName", sideDish ? Json("Beilagen") : Json(nullptr)},
        {"ProductionSideDishGroupSort", sideDish ? Json(1) : Json(nullptr)},
        {"ProductionSideDishSort", sideDish ? Json(index) : Json(nullptr)},
        {"ParentLineId", sideDish ? Json("L-" + std::to_string(bon) + "-" + std::to_string(index - 1)) : Json(nullptr)},
        {"CourseHeaderLineId", "L-" + std::to_string(bon) + "-" + std::to_string(index / 4 * 4)},
        {"Status", index % 7 == 6 ? "fertig" : "offen"},
        {"InfoText", index % 5 == 2 ? Json("ohne Zwiebeln, extra Soße") : Json(nullptr)},
        {"Background", index % 6 == 0 ? Json("#FFEECC") : Json(nullptr)},
        {"Foreground", index % 6 == 0 ? Json("#202020") : Json(nullptr)},
        {"CourseCalledAt", index < 4 ? Json(time(11, bon, index)) : Json(nullptr)},
        {"CompletedAt", index % 7 == 6 ? Json(time(12, bon, index)) : Json(nullptr)},
    };
}

// Draws nothing itself; only its lines do. Index 24 shows how the remainders overlap: divisible by
// 4, 6 and 8, it has a guest name, pickup number A24 at 13:24 and a delivery at 14:24, while index
// 25 has none of these.
inline Json bon(std::mt19937 &random, int index, int lineCount = 12)
{
    Json lines = Json::array();
    for (int i = 0; i < lineCount; ++i) {
        lines.push_back(line(random, index, i));
    }
    return {
        {"Id", "B-" + std::to_string(100000 + index)},
        {"WorkstationId", 3},
        {"SenderWorkstationId", 1 + index % 4},
        {"Number", 1000 + index},
        {"SubIndex", index % 3},
        {"Sort", index},
        {"MenuSort", index % 5 == 0 ? 1 : 0},
        {"TableNumber", index % 10 == 0 ? 12.5 : static_cast<double>(1 + index % 60)},
        {"TableName", "Tisch " + std::to_string(1 + index % 60)},
        {"TableGroup", index % 2 ? "Terrasse" : "Saal"},
        {"OperatorNumber", 1 + index % 9},
        {"OperatorName", "Bedienung " + std::to_string(1 + index % 9)},
        {"CreatedAt", time(10 + index % 8, index, index * 7)},
        {"GuestName", index % 4 == 0 ? Json("Familie Müller") : Json(nullptr)},
        {"PagerNumber", index % 3 == 0 ? index % 40 : 0},
        {"PickupNumber", index % 6 == 0 ? Json("A" + std::to_string(index)) : Json(nullptr)},
        {"PickupAt", index % 6 == 0 ? Json(time(13, index, 0)) : Json(nullptr)},
        {"DeliveryAt", index % 8 == 0 ? Json(time(14, index, 0)) : Json(nullptr)},
        {"PickupImmediately", false},
        {"DeliveryImmediately", false},
        {"IsVip", index % 17 == 0},
        {"IsDeferred", index % 13 == 0},
        {"IsSpecialSender", false},
        {"IsHighlightNewCancel", index % 2 == 0},
        {"IsArchiv", false},
        {"IsReorder", index % 11 == 0},
        {"ReorderNumber", index % 11 == 0 ? 900 + index : 0},
        {"ReorderSubIndex", 0},
        {"ElectronicCardId", nullptr},
        {"BusIdentifier", index % 20 == 0 ? Json("BUS-" + std::to_string(index)) : Json(nullptr)},
        {"DrinkStatus", index % 3},
        {"Lines", lines},
    };
}

// The snapshot as the server writes it: bonCount bons of lineCount lines.
inline std::string snapshotText(int bonCount = 400, int lineCount = 12)
{
    // A fixed seed, a generator whose sequence the C++ standard defines, and remainders in place
    // of library distributions keep the numbers equal across standard libraries.
    std::mt19937 random(20240315);
    Json bons = Json::array();
    for (int i = 0; i < bonCount; ++i) {
        bons.push_back(bon(random, i, lineCount));
    }
    Json menuArticles = Json::array();
    for (int i = 0; i < 12; ++i) {
        menuArticles.push_back({{"Description", articles[i]}, {"OpenQuantity", 3.0 + i}, {"CalledQuantity", 1.0 * i}});
    }
    // The bons are complete before presentation draws here. With 4000 bons of 7 lines, 56,000
    // draws come first, so the presentation's values depend on both counts.
    const Json snapshot = {
        {"StreamId", "3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f"},
        {"Sequence", 184467},
        {"WorkstationId", 3},
        {"WorkstationName", "Küche warm"},
        {"CashDate", "2024-03-15T00:00:00"},
        {"SideDishesSeparate", false},
        {"Presentation", presentation(random)},
        {"Overview", {{"MenuArticles", menuArticles}, {"AverageMenuItemPreparationSeconds", 540},
                      {"IsKitchenStopActive", false}}},
        {"Bons", bons},
    };
    return snapshot.dump();
}

} // namespace orvento::bench
