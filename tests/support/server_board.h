#pragma once

#include "data/models/json_reader.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orvento::test {

// The board as the point-of-sale server keeps it for the end-to-end tests:
// one stream, its bons and every batch since the stream began, so the
// snapshot and the changes after any sequence can be answered as a real
// server would.
class ServerBoard {
public:
    explicit ServerBoard(QString stream = QStringLiteral("S1")) : stream_(std::move(stream)) {}

    static Json bon(const QString &id, int number, int lines = 2)
    {
        Json list = Json::array();
        for (int i = 0; i < lines; ++i) {
            list.push_back(Json{{"Id", (id + QStringLiteral("-l%1").arg(i)).toStdString()},
                                {"Sort", i},
                                {"Quantity", 1 + i},
                                {"ArticleNumber", 100 + i},
                                {"Course", 1},
                                {"Description", "Schnitzel"},
                                {"Status", "offen"}});
        }
        return Json{{"Id", id.toStdString()}, {"Number", number}, {"Sort", number}, {"Lines", list}};
    }

    const QString &stream() const { return stream_; }
    std::int64_t sequence() const { return sequence_; }
    std::size_t size() const { return order_.size(); }

    // Starts a new stream (a server restart): the bons stay, the history goes.
    void restartStream(const QString &stream)
    {
        stream_ = stream;
        sequence_ = 0;
        history_.clear();
    }

    // One change batch of upserts and removals; returns it.
    Json change(const std::vector<Json> &upserts, const std::vector<QString> &removals = {})
    {
        Json changes = Json::array();
        for (const auto &b : upserts) {
            const QString id = QString::fromStdString(b["Id"].get<std::string>());
            if (!bons_.count(id)) {
                order_.push_back(id);
            }
            bons_[id] = b;
            changes.push_back(Json{{"ChangeType", "bon.upserted"}, {"BonId", b["Id"]}, {"Bon", b}});
        }
        for (const auto &id : removals) {
            bons_.erase(id);
            std::erase(order_, id);
            changes.push_back(Json{{"ChangeType", "bon.removed"}, {"BonId", id.toStdString()}});
        }
        Json batch{{"StreamId", stream_.toStdString()},
                   {"FromSequence", sequence_},
                   {"ToSequence", sequence_ + 1},
                   {"Changes", changes}};
        ++sequence_;
        history_.push_back(batch);
        return batch;
    }

    // The batch the server made from sequence to sequence + 1.
    Json batchFrom(std::int64_t sequence) const { return history_.at(static_cast<std::size_t>(sequence)); }

    Json snapshot(Json presentation = Json::object()) const
    {
        Json list = Json::array();
        for (const auto &id : order_) {
            list.push_back(bons_.at(id));
        }
        return Json{{"StreamId", stream_.toStdString()},
                    {"Sequence", sequence_},
                    {"WorkstationId", 7},
                    {"WorkstationName", "Küche"},
                    {"Presentation", presentation},
                    {"Bons", list}};
    }

    // The changes after a position as one batch, an empty batch when there
    // are none, or none when the position is not on this stream (the server
    // answers 409 then).
    std::optional<Json> changesAfter(const std::optional<QString> &stream, std::int64_t after) const
    {
        if (!stream || *stream != stream_ || after > sequence_ || after < 0) {
            return std::nullopt;
        }
        Json changes = Json::array();
        for (std::size_t i = static_cast<std::size_t>(after); i < history_.size(); ++i) {
            for (const auto &c : history_[i]["Changes"]) {
                changes.push_back(c);
            }
        }
        return Json{{"StreamId", stream_.toStdString()},
                    {"FromSequence", after},
                    {"ToSequence", sequence_},
                    {"Changes", changes}};
    }

private:
    QString stream_;
    std::int64_t sequence_ = 0;
    std::map<QString, Json> bons_;
    std::vector<QString> order_;
    std::vector<Json> history_;
};

} // namespace orvento::test
