#pragma once

#include "data/models/bon.h"

#include <QHash>
#include <QString>

#include <list>

namespace orvento {

// Bons by id in the order they first came; a bon stored again under its id
// keeps its place. Bons are immutable, so replacing one puts the new value
// where the old one stood.
class OrderedBons {
public:
    using const_iterator = std::list<Bon>::const_iterator;

    const Bon *find(const QString &id) const
    {
        auto it = index_.constFind(id);
        return it == index_.cend() ? nullptr : &*it.value();
    }
    bool contains(const QString &id) const { return index_.contains(id); }

    void put(const Bon &bon)
    {
        auto it = index_.find(bon.id());
        if (it == index_.end()) {
            index_.insert(bon.id(), order_.insert(order_.end(), bon));
            return;
        }
        auto old = it.value();
        it.value() = order_.insert(old, bon);
        order_.erase(old);
    }

    // False when no bon had the id.
    bool remove(const QString &id)
    {
        auto it = index_.find(id);
        if (it == index_.end()) {
            return false;
        }
        order_.erase(it.value());
        index_.erase(it);
        return true;
    }

    void clear()
    {
        index_.clear();
        order_.clear();
    }

    std::size_t size() const { return order_.size(); }
    const_iterator begin() const { return order_.cbegin(); }
    const_iterator end() const { return order_.cend(); }

private:
    std::list<Bon> order_;
    QHash<QString, std::list<Bon>::iterator> index_;
};

} // namespace orvento
