/*
 * Adds up what is to be produced for one bon. productionGroups filters the open lines and assigns
 * each to a course; buildGroup then merges the equal mains of a course, hangs their side dishes
 * under them as children, and lists side dishes once more on their own. Both kinds of side list go
 * through aggregate, which sums lines by article and description and drops sums of zero. Rows
 * carry JSON texts as keys, so lines merge exactly when those texts are equal.
 */
#include "domain/production_aggregation.h"

#include "data/models/json_reader.h"
#include "domain/projection_support.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>

namespace orvento {
namespace {

// Stands in for a missing sort value, so that in ascending order such lines come after those with
// a smaller one.
constexpr std::int64_t noSort = 2147483647;

// Compact output with invalid UTF-8 replaced instead of throwing, so odd text in a description
// cannot abort the aggregation.
QString jsonText(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json jsonString(const QString &text) { return Json(text.toStdString()); }

// Ids of this part are compared without regard to case.
QString idKey(const QString &id) { return id.toCaseFolded(); }

bool isProductionLine(const BonLine &line)
{
    return line.status() == LineStatus::offen && line.isVisible() && !line.isHiddenButPrintable() &&
           !line.isCourseHeader() && !line.isInfoLine() && !line.isCombo();
}

// With fixedOrder the lowest side-dish sort decides before the description. The title goes to the
// first row that is output.
struct Args {
    bool fixedOrder = false;
    std::optional<QString> title;
};

std::vector<ProductionItem> aggregate(const std::vector<const BonLine *> &lines, const Args &args)
{
    struct Group {
        QString key;
        std::vector<const BonLine *> lines;
        std::int64_t minSort = noSort;
        QString lowered;
    };
    std::vector<Group> groups;
    QHash<QString, std::size_t> index;
    for (const BonLine *line : lines) {
        // A JSON array keeps number and text apart. Simply joined, article 1 with "2 x" and
        // article 12 with " x" would both read "12 x" and merge.
        const QString key = jsonText(Json::array({line->articleNumber(), jsonString(line->displayDescription())}));
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, groups.size());
            groups.push_back(Group{key, {}, noSort, line->displayDescription().toLower()});
        }
        Group &g = groups[*it];
        g.lines.push_back(line);
        g.minSort = std::min(g.minSort, line->productionSideDishSort().value_or(noSort));
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const Group &a, const Group &b) {
        if (args.fixedOrder && a.minSort != b.minSort) {
            return a.minSort < b.minSort;
        }
        return a.lowered < b.lowered;
    });
    std::vector<ProductionItem> rows;
    bool titled = false;
    for (const Group &g : groups) {
        double sum = 0.0;
        for (const BonLine *l : g.lines) {
            sum += l->quantity();
        }
        // Lines of 2 and -2 cancel out and give no row. The title is handed out after this test,
        // so a dropped group does not take it along.
        if (sum == 0.0) {
            continue;
        }
        std::optional<QString> title;
        if (!titled) {
            title = args.title;
            titled = true;
        }
        rows.emplace_back(g.key, g.lines.front()->displayDescription(), sum, QString(), std::move(title),
                          std::vector<ProductionItem>{});
    }
    return rows;
}

std::vector<ProductionItem> associatedGroups(const std::vector<const BonLine *> &sides)
{
    const bool grouped = std::any_of(sides.begin(), sides.end(), [](const BonLine *s) {
        return detail::hasNonBlank(s->productionSideDishGroupId());
    });
    // Without any group id, the side dishes form one untitled list; no side dishes give an empty
    // one.
    if (!grouped) {
        return aggregate(sides, Args{true, std::nullopt});
    }
    struct Group {
        QString id;
        std::vector<const BonLine *> lines;
        std::int64_t minSort = noSort;
    };
    std::vector<Group> groups;
    QHash<QString, std::size_t> index;
    for (const BonLine *s : sides) {
        // Side dishes without a group id gather under the empty id. Ids differing in case share a
        // group, which keeps the spelling met first.
        const QString id = s->productionSideDishGroupId().value_or(QString());
        auto it = index.find(idKey(id));
        if (it == index.end()) {
            it = index.insert(idKey(id), groups.size());
            groups.push_back(Group{id, {}, noSort});
        }
        Group &g = groups[*it];
        g.lines.push_back(s);
        g.minSort = std::min(g.minSort, s->productionSideDishGroupSort().value_or(noSort));
    }
    // Side dishes without a group come last whatever their sort; the others go by their lowest
    // group sort, then by id.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        if (a.id.isEmpty() != b.id.isEmpty()) {
            return !a.id.isEmpty();
        }
        if (a.minSort != b.minSort) {
            return a.minSort < b.minSort;
        }
        return a.id < b.id;
    });
    std::vector<ProductionItem> rows;
    for (const Group &g : groups) {
        QString title;
        if (g.id.isEmpty()) {
            title = QStringLiteral("Weitere Beilagen");
        } else {
            // The first line with a usable name supplies the title, since not every line of a
            // group need carry one; failing that, the id is shown.
            for (const BonLine *l : g.lines) {
                if (detail::hasNonBlank(l->productionSideDishGroupName())) {
                    title = *l->productionSideDishGroupName();
                    break;
                }
            }
            if (title.isEmpty()) {
                title = QStringLiteral("Beilagengruppe ") + g.id;
            }
        }
        // Each group is summed by itself, so the same side dish in two groups gives two rows.
        auto part = aggregate(g.lines, Args{true, title});
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    }
    return rows;
}

QString groupTitle(const Bon &bon, std::int64_t course)
{
    if (course == 0) {
        return QStringLiteral("OHNE GANG");
    }
    // Searches the whole bon, because course headers were filtered out of the production lines. A
    // course 3 without a header becomes "GANG 3".
    for (const BonLine &l : bon.lines()) {
        if (l.isCourseHeader() && l.course() == course) {
            return l.displayDescription();
        }
    }
    return QStringLiteral("GANG ") + QString::number(course);
}

ProductionGroup buildGroup(const Bon &bon, std::int64_t course, const std::vector<const BonLine *> &lines)
{
    std::vector<const BonLine *> mains;
    std::vector<const BonLine *> sides;
    for (const BonLine *l : lines) {
        (l->isSideDish() ? sides : mains).push_back(l);
    }
    // Sides by the main they belong to.
    QHash<QString, std::vector<const BonLine *>> attached;
    for (const BonLine *s : sides) {
        if (s->parentLineId() && !s->parentLineId()->isEmpty()) {
            attached[idKey(*s->parentLineId())].push_back(s);
        }
    }
    auto sidesOf = [&](const BonLine *main) -> std::vector<const BonLine *> {
        // A main without an id cannot be named as a parent, so it gets no side dishes.
        if (main->id().isEmpty()) {
            return {};
        }
        return attached.value(idKey(main->id()));
    };

    struct MainRow {
        std::vector<const BonLine *> mains;
        std::vector<const BonLine *> sides;
        double quantity = 0.0;
        QString variant;
        QString order;
    };
    std::vector<MainRow> mainRows;
    QHash<QString, std::size_t> rowIndex;
    std::vector<QString> rowKeys;
    for (const BonLine *m : mains) {
        const auto own = sidesOf(m);
        std::vector<QString> attributes;
        for (const BonLine *s : own) {
            if (!s->isProductionAttribute()) {
                continue;
            }
            // The ratio makes the key independent of quantity: 2 attributes on 2 mains and 1 on 1
            // both give 1 and share a row. A main of quantity zero uses the attribute's own
            // quantity to avoid the division.
            const double ratio = m->quantity() == 0.0 ? s->quantity() : s->quantity() / m->quantity();
            attributes.push_back(jsonText(Json::array({s->articleNumber(), jsonString(s->displayDescription()), ratio})));
        }
        // Sorted so that the order in which attributes were entered does not split equal mains
        // into two rows.
        std::sort(attributes.begin(), attributes.end());
        Json list = Json::array();
        for (const QString &a : attributes) {
            list.push_back(jsonString(a));
        }
        const QString key =
            jsonText(Json::array({course, m->articleNumber(), jsonString(m->displayDescription()), list}));
        auto it = rowIndex.find(key);
        if (it == rowIndex.end()) {
            it = rowIndex.insert(key, mainRows.size());
            mainRows.emplace_back();
            rowKeys.push_back(key);
        }
        MainRow &row = mainRows[*it];
        row.mains.push_back(m);
        row.quantity += m->quantity();
        row.sides.insert(row.sides.end(), own.begin(), own.end());
    }

    // Pointers into mainRows are valid here because it no longer grows.
    std::vector<std::pair<MainRow *, QString>> kept;
    for (std::size_t i = 0; i < mainRows.size(); ++i) {
        MainRow &row = mainRows[i];
        if (row.quantity == 0.0) {
            continue;
        }
        QStringList names;
        for (const BonLine *s : row.sides) {
            if (s->isProductionAttribute() && !names.contains(s->displayDescription())) {
                names.push_back(s->displayDescription());
            }
        }
        std::sort(names.begin(), names.end());
        row.variant = names.join(QStringLiteral(" · "));
        // The line break sorts before a space and before letters, so every variant of "Pizza"
        // comes ahead of "Pizza Hawaii".
        row.order = (row.mains.front()->displayDescription() + QLatin1Char('\n') + row.variant).toLower();
        kept.emplace_back(&row, rowKeys[i]);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return a.first->order < b.first->order; });
    std::vector<ProductionItem> mainItems;
    mainItems.reserve(kept.size());
    for (const auto &[row, key] : kept) {
        mainItems.emplace_back(key, row->mains.front()->displayDescription(), row->quantity, row->variant,
                               std::nullopt, associatedGroups(row->sides));
    }

    // Sides listed on their own: every plain side dish, and every attribute
    // whose main is not in this course.
    QSet<QString> mainIds;
    for (const BonLine *m : mains) {
        if (!m->id().isEmpty()) {
            mainIds.insert(idKey(m->id()));
        }
    }
    std::vector<const BonLine *> free;
    for (const BonLine *s : sides) {
        // A plain side dish whose main is in this course appears both as that main's child and in
        // this list, so the two must not be added together. Attributes come here when their main
        // is absent, for example because it is no longer open.
        if (!s->isProductionAttribute() || !s->parentLineId() || !mainIds.contains(idKey(*s->parentLineId()))) {
            free.push_back(s);
        }
    }
    return ProductionGroup(groupTitle(bon, course), std::move(mainItems), aggregate(free, Args{}));
}

} // namespace

std::vector<ProductionGroup> productionGroups(const Bon &bon, bool byCourse)
{
    std::vector<const BonLine *> production;
    for (const BonLine &l : bon.lines()) {
        if (isProductionLine(l)) {
            production.push_back(&l);
        }
    }
    // Holds production lines only, so a parent that was filtered out is not found below. For a
    // repeated id the first line counts.
    QHash<QString, const BonLine *> byId;
    for (const BonLine *l : production) {
        if (!byId.contains(idKey(l->id()))) {
            byId.insert(idKey(l->id()), l);
        }
    }
    // The ordered map yields the courses in ascending order, with lines without a course first.
    std::map<std::int64_t, std::vector<const BonLine *>> courses;
    for (const BonLine *l : production) {
        std::int64_t course = 0;
        if (byCourse) {
            course = l->course();
            // A side dish with course 0 under a main of course 2 moves to course 2. Left at 0, it
            // would land in another block, where buildGroup could not attach it to its main.
            if (course == 0 && l->parentLineId()) {
                if (const BonLine *parent = byId.value(idKey(*l->parentLineId()), nullptr)) {
                    course = parent->course();
                }
            }
        }
        courses[course].push_back(l);
    }
    std::vector<ProductionGroup> groups;
    for (const auto &[course, lines] : courses) {
        groups.push_back(buildGroup(bon, course, lines));
    }
    return groups;
}

} // namespace orvento
