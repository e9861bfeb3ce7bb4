#pragma once

#include "data/models/json_reader.h"

#include "support/server_board.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <random>

namespace orvento::demo {

// The demo kitchen's board: generated bons with courses, a called course,
// side dishes, info lines and pickup times; the board's common commands
// change it, and every change goes out as the next batch.
class DemoBoard {
public:
    // Now as the demo's clock reads it (local wall-clock time).
    using Clock = std::function<DateTime()>;

    DemoBoard(int bons, std::uint32_t seed, Clock clock);

    test::ServerBoard &server() { return server_; }
    std::size_t size() const { return bons_.size(); }
    const Json &bon(const QString &id) const { return bons_.at(id); }
    bool contains(const QString &id) const { return bons_.count(id) > 0; }

    // Applies one command as the server would and answers it. A command the
    // demo does not know, or one for a bon or line it does not hold, fails
    // with a German message and changes nothing.
    Json apply(const Json &command);
    // One change of the running kitchen: a new bon, or a line of an open bon
    // made ready.
    void step();

private:
    Json makeBon(int number);
    Json *lineOf(Json &bon, const QString &lineId);
    void publish(const QString &id);
    Json completeSelected();
    Json failure(const QString &message) const;

    test::ServerBoard server_;
    std::map<QString, Json> bons_;
    std::mt19937 random_;
    Clock clock_;
    int nextNumber_ = 100;
};

} // namespace orvento::demo
