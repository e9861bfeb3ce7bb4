#pragma once

#include "core/async/cancellation_token.h"
#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "data/models/json_reader.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace orvento {

class UpdatePlatform;

// The start log of one helper start ("start.log" in the update folder): a
// first block that replaces what was there, then one line per record with
// the local time to the microsecond. Records are appended in the order they
// are made, each flushed; their texts add up to at most 65,536 characters
// (the record that passes that is cut, every later one dropped). A record
// that cannot be written is dropped silently.
class StartLog {
public:
    static constexpr qsizetype budget = 65536;

    StartLog(QString path, Scheduler &scheduler);

    // The first block: the time and " Start Update-Helfer (mode=normal)",
    // then the given lines. FileSystemError when it cannot be written.
    void begin(const QStringList &lines);
    void record(const QString &text);

    const QString &path() const { return path_; }

private:
    QString stamp() const;

    QString path_;
    Scheduler &scheduler_;
    QFile file_;
    qsizetype used_ = 0;
};

// Starts the update helper for a request file and supervises it until it
// writes the status "ready" into "install-result.json" beside the request
// (completes) or fails, times out (120 s), ends without a decision or the
// token is cancelled (fails; a helper still running is killed). The helper
// is the program given, started with "--request-file" and the request's
// path, in the update folder. Every step goes into "start.log".
Task<void> prepareWindowsUpdateHelper(UpdatePlatform &platform, Scheduler &scheduler, QString helper, QString requestFile,
                               CancellationToken token);

// The "status" of a result object when it is text, else empty.
QString resultStatus(const JsonNode &result);
// The "message" of a result object in its text form ("null" when missing).
QString resultMessage(const JsonNode &result);

} // namespace orvento
