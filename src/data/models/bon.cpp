#include "data/models/bon.h"

#include "data/models/record_fields.h"

#include <algorithm>

namespace orvento {

LineStatus parseLineStatus(const std::optional<QString> &text)
{
    if (!text) {
        return LineStatus::unknown;
    }
    const QString t = text->trimmed();
    if (t.compare(QLatin1String("offen"), Qt::CaseInsensitive) == 0) {
        return LineStatus::offen;
    }
    if (t.compare(QLatin1String("fertig"), Qt::CaseInsensitive) == 0) {
        return LineStatus::fertig;
    }
    if (t.compare(QLatin1String("storno"), Qt::CaseInsensitive) == 0) {
        return LineStatus::storno;
    }
    return LineStatus::unknown;
}

// --- BonLine -------------------------------------------------------------------

BonLine BonLine::fromJson(const JsonReader &json)
{
    // Keys are asked in the order the server writes them, so the reader's
    // in-order lookup finds each one at once.
    Data d;
    d.id = record::text(json, "Id");
    d.sort = json.integer("Sort");
    d.createdAt = json.optDate("CreatedAt");
    d.quantity = json.dbl("Quantity");
    d.selectedQuantity = json.dbl("SelectedQuantity");
    d.articleNumber = json.integer("ArticleNumber");
    d.description = record::text(json, "Description");
    d.descriptionUnicode = record::optText(json, "DescriptionUnicode");
    d.price = json.dbl("Price");
    d.isSideDish = json.boolean("IsSideDish");
    d.course = json.integer("Course");
    d.articleGroup = json.integer("ArticleGroup");
    d.isVisible = json.boolean("IsVisible", true);
    d.isCombo = json.boolean("IsCombo");
    d.isMenuItem = json.boolean("IsMenuItem");
    d.isCourseHeader = json.boolean("IsCourseHeader");
    d.isCourseCalled = json.boolean("IsCourseCalled");
    d.isInPreparation = json.boolean("IsInPreparation");
    d.isHiddenButPrintable = json.boolean("IsHiddenButPrintable");
    d.hasGraphicalSideDish = json.boolean("HasGraphicalSideDish");
    d.hasCustomColors = json.boolean("HasCustomColors");
    d.isProductionAttribute = json.boolean("IsProductionAttribute");
    d.productionSideDishGroupId = record::optText(json, "ProductionSideDishGroupId");
    d.productionSideDishGroupName = record::optText(json, "ProductionSideDishGroupName");
    d.productionSideDishGroupSort = json.optInt("ProductionSideDishGroupSort");
    d.productionSideDishSort = json.optInt("ProductionSideDishSort");
    d.parentLineId = record::optText(json, "ParentLineId");
    d.courseHeaderLineId = record::optText(json, "CourseHeaderLineId");
    d.status = parseLineStatus(record::optText(json, "Status"));
    d.infoText = record::optText(json, "InfoText");
    d.background = record::optText(json, "Background");
    d.foreground = record::optText(json, "Foreground");
    d.courseCalledAt = json.optDate("CourseCalledAt");
    d.completedAt = json.optDate("CompletedAt");
    return BonLine(std::move(d));
}

BonLine BonLine::copyWith(std::optional<double> selectedQuantity) const
{
    BonLine copy = *this;
    if (selectedQuantity) {
        copy.d_.selectedQuantity = *selectedQuantity;
    }
    return copy;
}

const QString &BonLine::displayDescription() const
{
    if (d_.descriptionUnicode) {
        const QString &text = *d_.descriptionUnicode;
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); })) {
            return text;
        }
    }
    return d_.description;
}

// --- Bon -------------------------------------------------------------------------

Bon Bon::fromJson(const JsonReader &json)
{
    Data d;
    d.id = record::text(json, "Id");
    d.workstationId = json.integer("WorkstationId");
    d.senderWorkstationId = json.integer("SenderWorkstationId");
    d.number = json.integer("Number");
    d.subIndex = json.integer("SubIndex");
    d.sort = json.integer("Sort");
    d.menuSort = json.integer("MenuSort");
    d.tableNumber = json.dbl("TableNumber");
    d.tableName = record::optText(json, "TableName");
    d.tableGroup = record::optText(json, "TableGroup");
    d.operatorNumber = json.integer("OperatorNumber");
    d.operatorName = record::optText(json, "OperatorName");
    d.createdAt = json.optDate("CreatedAt");
    d.guestName = record::optText(json, "GuestName");
    d.pagerNumber = json.integer("PagerNumber");
    d.pickupNumber = record::optText(json, "PickupNumber");
    d.pickupAt = json.optDate("PickupAt");
    d.deliveryAt = json.optDate("DeliveryAt");
    d.pickupImmediately = json.boolean("PickupImmediately");
    d.deliveryImmediately = json.boolean("DeliveryImmediately");
    d.isVip = json.boolean("IsVip");
    d.isDeferred = json.boolean("IsDeferred");
    d.isSpecialSender = json.boolean("IsSpecialSender");
    d.isHighlightNewCancel = json.boolean("IsHighlightNewCancel");
    d.isArchiv = json.boolean("IsArchiv");
    d.isReorder = json.boolean("IsReorder");
    d.reorderNumber = json.integer("ReorderNumber");
    d.reorderSubIndex = json.integer("ReorderSubIndex");
    d.electronicCardId = record::optText(json, "ElectronicCardId");
    d.busIdentifier = record::optText(json, "BusIdentifier");
    d.drinkStatus = json.integer("DrinkStatus");
    const auto items = json.maps("Lines");
    d.lines.reserve(items.size());
    for (const auto &item : items) {
        d.lines.push_back(BonLine::fromJson(item));
    }
    return Bon(std::move(d));
}

Bon Bon::copyWith(std::vector<BonLine> lines) const
{
    Data d = d_;
    d.lines = std::move(lines);
    return Bon(std::move(d));
}

QString Bon::tableDisplay() const
{
    // -0.0 shows as 0 like any other zero.
    const double value = d_.tableNumber == 0.0 ? 0.0 : d_.tableNumber;
    QString text = formatReal(value);
    if (text.endsWith(QLatin1String(".0"))) {
        text.chop(2);
    }
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

bool Bon::hasOpenLines() const
{
    for (const auto &line : d_.lines) {
        if (line.status() == LineStatus::offen && !line.isCourseHeader() && !line.isInfoLine()) {
            return true;
        }
    }
    return false;
}

} // namespace orvento
