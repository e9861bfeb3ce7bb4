#pragma once

// Builds bons and lines for the projection tests from short JSON objects, read
// through the records' own fromJson so the tests see what the board sees.
// A line is open, of quantity 1, article 100 "Artikel" unless told otherwise.

#include "data/models/bon.h"
#include "data/models/json_reader.h"
#include "data/models/presentation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// Readable failure output for texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace orvento::test {

// base with the fields of extra set over it.
inline Json with(Json base, const Json &extra)
{
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        base[it.key()] = it.value();
    }
    return base;
}

inline Json lineJson(const Json &fields)
{
    Json j = Json{{"Id", "line"}, {"Status", "offen"}, {"Quantity", 1}, {"ArticleNumber", 100},
                  {"Description", "Artikel"}};
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        j[it.key()] = it.value();
    }
    return j;
}

inline BonLine makeLine(const Json &fields) { return BonLine::fromJson(JsonReader(lineJson(fields))); }

// The lines get Sort 10, 20, 30 ... in the given order unless they name one.
inline Json bonJson(const Json &fields, const std::vector<Json> &lines)
{
    Json j = Json{{"Id", "bon"}, {"Number", 1}};
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        j[it.key()] = it.value();
    }
    Json array = Json::array();
    int sort = 10;
    for (const Json &l : lines) {
        Json line = lineJson(l);
        if (!l.contains("Sort")) {
            line["Sort"] = sort;
        }
        sort += 10;
        array.push_back(line);
    }
    j["Lines"] = array;
    return j;
}

inline Bon makeBon(const Json &fields, const std::vector<Json> &lines = {})
{
    return Bon::fromJson(JsonReader(bonJson(fields, lines)));
}

inline Presentation presentationOf(const Json &fields) { return Presentation::fromJson(JsonReader(fields)); }

inline QStringList idsOf(const std::vector<Bon> &bons)
{
    QStringList ids;
    for (const Bon &b : bons) {
        ids << b.id();
    }
    return ids;
}

inline QStringList idsOf(const std::vector<const Bon *> &bons)
{
    QStringList ids;
    for (const Bon *b : bons) {
        ids << b->id();
    }
    return ids;
}

inline QStringList sortedIds(const QSet<QString> &set)
{
    QStringList ids(set.begin(), set.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Wire text of a local wall-clock time.
inline std::string wall(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second).toStdString();
}

} // namespace orvento::test
