#pragma once

#include "data/models/bon.h"

#include <QString>

#include <optional>
#include <vector>

namespace orvento {

// One aggregated row of the production panel.
class ProductionItem {
public:
    ProductionItem(QString key, QString description, double quantity, QString variant,
                   std::optional<QString> title, std::vector<ProductionItem> children)
        : key_(std::move(key)),
          description_(std::move(description)),
          quantity_(quantity),
          variant_(std::move(variant)),
          title_(std::move(title)),
          children_(std::move(children))
    {
    }

    // Aggregation key; the panel also remembers expanded rows by it.
    const QString &key() const { return key_; }
    const QString &description() const { return description_; }
    double quantity() const { return quantity_; }
    // For a main row: its production attributes joined by " · ".
    const QString &variant() const { return variant_; }
    // For the first side row of a side-dish group: the group's title.
    const std::optional<QString> &title() const { return title_; }
    // For a main row: its side dishes and attributes.
    const std::vector<ProductionItem> &children() const { return children_; }

private:
    QString key_;
    QString description_;
    double quantity_ = 0.0;
    QString variant_;
    std::optional<QString> title_;
    std::vector<ProductionItem> children_;
};

// One course block of the production panel.
class ProductionGroup {
public:
    ProductionGroup(QString title, std::vector<ProductionItem> mains, std::vector<ProductionItem> sides)
        : title_(std::move(title)), mains_(std::move(mains)), sides_(std::move(sides))
    {
    }

    const QString &title() const { return title_; }
    const std::vector<ProductionItem> &mains() const { return mains_; }
    const std::vector<ProductionItem> &sides() const { return sides_; }

private:
    QString title_;
    std::vector<ProductionItem> mains_;
    std::vector<ProductionItem> sides_;
};

// What is to be produced for one bon, from its open lines: one group per
// course in ascending order when byCourse, else at most one group.
std::vector<ProductionGroup> productionGroups(const Bon &bon, bool byCourse);

} // namespace orvento
