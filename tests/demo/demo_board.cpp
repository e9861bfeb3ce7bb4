/*
 * Builds a board of random bons from a dish table and keeps it changing, through commands and
 * through single steps of a running kitchen. The bons live as JSON in bons_. Each change is made
 * there first and then handed to server_, which numbers it for the clients. That order matters,
 * because publish looks into bons_ to choose between an update and a removal. The random draws run
 * in a fixed order, so the same seed, clock and calls repeat the same board.
 */
#include "demo/demo_board.h"

#include <QStringList>

#include <array>

namespace orvento::demo {
namespace {

struct Dish {
    const char *name;
    int course;
    int article;
};

constexpr std::array<Dish, 10> dishes{{{"Tomatensuppe", 1, 101},
                                       {"Bruschetta", 1, 102},
                                       {"Salat der Saison", 1, 103},
                                       {"Wiener Schnitzel", 2, 201},
                                       {"Zwiebelrostbraten", 2, 202},
                                       {"Forelle Müllerin", 2, 203},
                                       {"Käsespätzle", 2, 204},
                                       {"Kaiserschmarrn", 3, 301},
                                       {"Apfelstrudel", 3, 302},
                                       {"Mousse au Chocolat", 3, 303}}};

constexpr std::array<const char *, 4> sides{{"Pommes frites", "Bratkartoffeln", "Preiselbeeren", "Vanillesauce"}};
constexpr std::array<const char *, 4> infos{{"Allergie: Nüsse", "Kinderportion", "Ohne Zwiebeln", "Bitte zügig"}};

std::string text(const QString &value) { return value.toStdString(); }

// A missing key and a value that is no string both give an empty QString, so callers only need to
// test isEmpty.
QString textOf(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool flagOf(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

DemoBoard::DemoBoard(int bons, std::uint32_t seed, Clock clock)
    : server_(QStringLiteral("DEMO")), random_(seed), clock_(std::move(clock))
{
    for (int i = 0; i < bons; ++i) {
        Json bon = makeBon(nextNumber_++);
        const QString id = textOf(bon, "Id");
        bons_[id] = bon;
    }
    // The generated board is the stream's first batch.
    std::vector<Json> all;
    for (const auto &[id, bon] : bons_) {
        all.push_back(bon);
    }
    server_.change(all);
}

// Draws one bon but neither stores nor publishes it; the callers do both. Each draw moves random_
// on, so a draw added or dropped here changes all later bons of the same seed.
Json DemoBoard::makeBon(int number)
{
    const QString id = QStringLiteral("demo-%1").arg(number);
    std::uniform_int_distribution<int> count(1, 4);
    std::uniform_int_distribution<int> dish(0, int(dishes.size()) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    const DateTime now = clock_();
    // The remainder gives 0 to 39 minutes: a draw of 75 puts the bon 35 minutes before now.
    const DateTime created = now.addSecs(-60LL * (percent(random_) % 40));

    Json lines = Json::array();
    const int n = count(random_);
    // Main lines and side dishes share this counter, so a side dish sorts right after its main
    // line.
    int sort = 0;
    for (int i = 0; i < n; ++i) {
        const Dish &d = dishes[std::size_t(dish(random_))];
        const QString lineId = id + QStringLiteral("-l%1").arg(i);
        Json line{{"Id", text(lineId)},
                  {"Sort", sort++},
                  {"Quantity", 1 + percent(random_) % 3},
                  {"SelectedQuantity", 0},
                  {"ArticleNumber", d.article},
                  {"Course", d.course},
                  {"Description", d.name},
                  {"Status", "offen"}};
        // The percentage is drawn only for course 2, because && stops early. A draw of 39 calls
        // the course, 40 does not.
        if (d.course == 2 && percent(random_) < 40) {
            line["IsCourseCalled"] = true;
            line["CourseCalledAt"] = text(formatWallClock(now));
        }
        lines.push_back(line);
        if (d.course == 2 && percent(random_) < 50) {
            lines.push_back(Json{{"Id", text(lineId + QStringLiteral("-s"))},
                                 {"Sort", sort++},
                                 {"Quantity", 1},
                                 {"ArticleNumber", 900 + i},
                                 {"Course", d.course},
                                 {"Description", sides[std::size_t(percent(random_)) % sides.size()]},
                                 {"IsSideDish", true},
                                 {"ParentLineId", text(lineId)},
                                 {"Status", "offen"}});
        }
    }
    Json bon{{"Id", text(id)},
             {"Number", number},
             {"Sort", number},
             {"TableNumber", 1 + percent(random_) % 24},
             {"OperatorNumber", 1 + percent(random_) % 3},
             {"OperatorName", percent(random_) < 50 ? "Anna" : "Jonas"},
             {"CreatedAt", text(formatWallClock(created))},
             {"Lines", lines}};
    if (percent(random_) < 25) {
        bon["InfoText"] = infos[std::size_t(percent(random_)) % infos.size()];
    }
    if (percent(random_) < 20) {
        const DateTime pickup = now.addSecs(60LL * (10 + percent(random_) % 50));
        bon["PickupAt"] = text(formatWallClock(pickup));
        bon["PickupNumber"] = number;
    }
    return bon;
}

// Returns a pointer into the bon's own Lines array, so writing through it changes the bon itself.
// Do not keep it once lines are added or the bon is erased.
Json *DemoBoard::lineOf(Json &bon, const QString &lineId)
{
    for (auto &line : bon["Lines"]) {
        if (textOf(line, "Id") == lineId) {
            return &line;
        }
    }
    return nullptr;
}

// Must run after bons_ has changed: an id still in the map goes out with the bon's whole current
// state, an id no longer there as a removal.
void DemoBoard::publish(const QString &id)
{
    if (bons_.count(id)) {
        server_.change({bons_.at(id)});
    } else {
        server_.change({}, {id});
    }
}

// Reports the current sequence and sends no batch, so a refused command does not move the stream
// on.
Json DemoBoard::failure(const QString &message) const
{
    return Json{{"Success", false}, {"ErrorCode", "demo_rejected"}, {"Message", text(message)},
                {"Sequence", server_.sequence()}};
}

Json DemoBoard::apply(const Json &command)
{
    const QString type = textOf(command, "CommandType");
    // Comes before the BonId check, because this command concerns all bons and names none.
    if (type == QLatin1String("article.selected.complete")) {
        return completeSelected();
    }
    const QString bonId = textOf(command, "BonId");
    const QString lineId = textOf(command, "LineId");
    if (bonId.isEmpty()) {
        return failure(QStringLiteral("Befehl wird in der Demo nicht unterstützt"));
    }
    if (!bons_.count(bonId)) {
        return failure(QStringLiteral("Bon nicht gefunden"));
    }
    Json &bon = bons_.at(bonId);
    const auto valueIt = command.find("Value");
    // A missing Value, or one that is no boolean, counts as false and so clears the flag.
    const bool value = valueIt != command.end() && valueIt->is_boolean() && valueIt->get<bool>();

    if (type.startsWith(QLatin1String("line."))) {
        Json *line = lineOf(bon, lineId);
        if (!line) {
            return failure(QStringLiteral("Position nicht gefunden"));
        }
        if (type == QLatin1String("line.selection.set")) {
            const auto q = command.find("Quantity");
            (*line)["SelectedQuantity"] = q != command.end() && q->is_number() ? q->get<double>() : 0.0;
        } else if (type == QLatin1String("line.complete")) {
            (*line)["Status"] = "fertig";
            (*line)["CompletedAt"] = text(formatWallClock(clock_()));
        } else if (type == QLatin1String("line.hide")) {
            (*line)["IsVisible"] = false;
        } else if (type == QLatin1String("line.preparation.set")) {
            (*line)["IsInPreparation"] = value;
        } else {
            return failure(QStringLiteral("Befehl wird in der Demo nicht unterstützt"));
        }
    } else if (type == QLatin1String("bon.complete")) {
        // The reference bon is dead after this and must not be used. publish gets the id, no
        // longer finds it and sends the removal.
        bons_.erase(bonId);
    } else if (type == QLatin1String("bon.vip.set")) {
        bon["IsVip"] = value;
    } else if (type == QLatin1String("bon.deferred.set")) {
        bon["IsDeferred"] = value;
    } else if (type == QLatin1String("bon.selection.set")) {
        for (auto &line : bon["Lines"]) {
            line["SelectedQuantity"] = value ? line.value("Quantity", 0.0) : 0.0;
        }
    } else if (type == QLatin1String("bon.pickup-time.set") || type == QLatin1String("bon.delivery-time.set")) {
        const bool pickup = type == QLatin1String("bon.pickup-time.set");
        const char *at = pickup ? "PickupAt" : "DeliveryAt";
        const char *immediately = pickup ? "PickupImmediately" : "DeliveryImmediately";
        const QString time = textOf(command, "DateTimeValue");
        const QString minimum = formatWallClock(kassenMinValue());
        // The old time goes first, so that an empty or immediate time leaves none behind.
        // 2024-05-03T13:30:00 is stored and sets the immediate flag to false; the minimum value
        // only sets the flag to true; an empty text leaves no time and a false flag.
        bon.erase(at);
        bon[immediately] = !time.isEmpty() && time == minimum;
        if (!time.isEmpty() && time != minimum) {
            bon[at] = text(time);
        }
    } else {
        return failure(QStringLiteral("Befehl wird in der Demo nicht unterstützt"));
    }
    publish(bonId);
    return Json{{"Success", true}, {"Sequence", server_.sequence()}};
}

// Sends all changed bons in a single call, so the sequence rises by one however many took part.
// With nothing marked it still answers success, with the sequence as it was.
Json DemoBoard::completeSelected()
{
    // Every marked line is ready; the changed bons go out as one batch.
    std::vector<Json> changed;
    for (auto &[id, bon] : bons_) {
        bool any = false;
        for (auto &line : bon["Lines"]) {
            const auto selected = line.find("SelectedQuantity");
            // Generated side dishes carry no SelectedQuantity, so the key is looked up first. An
            // amount above 0 completes the whole line: 1 selected of 3 is enough.
            if (selected != line.end() && selected->is_number() && selected->get<double>() > 0.0) {
                line["SelectedQuantity"] = 0.0;
                line["Status"] = "fertig";
                line["CompletedAt"] = text(formatWallClock(clock_()));
                any = true;
            }
        }
        if (any) {
            changed.push_back(bon);
        }
    }
    if (!changed.empty()) {
        server_.change(changed);
    }
    return Json{{"Success", true}, {"Sequence", server_.sequence()}};
}

// Each path publishes exactly once, so one step is one batch.
void DemoBoard::step()
{
    std::uniform_int_distribution<int> percent(0, 99);
    // An empty board must get a new bon here, since the remainder by bons_.size() below would
    // divide by zero.
    if (bons_.empty() || percent(random_) < 40) {
        Json bon = makeBon(nextNumber_++);
        const QString id = textOf(bon, "Id");
        bons_[id] = bon;
        publish(id);
        return;
    }
    // A line of some open bon is made ready.
    auto it = bons_.begin();
    std::advance(it, percent(random_) % int(bons_.size()));
    for (auto &line : it->second["Lines"]) {
        // Takes the first open main line. Side dishes are passed over, so an open one does not
        // keep its bon on the board.
        if (textOf(line, "Status") == QLatin1String("offen") && !flagOf(line, "IsSideDish")) {
            line["Status"] = "fertig";
            line["CompletedAt"] = text(formatWallClock(clock_()));
            publish(it->first);
            return;
        }
    }
    // The id outlives the entry it names.
    const QString id = it->first;
    // No main line is open any more, so the bon is done. Erasing it before publish makes the
    // message a removal.
    bons_.erase(it);
    publish(id);
}

} // namespace orvento::demo
