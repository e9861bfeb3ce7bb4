/*
 * Starts the update helper and waits until it reports readiness, keeping a log beside the request
 * file. The wait is a loop that looks every 100 ms at the result file written by the helper and at
 * the flags in a shared Supervision, which the process callbacks and a deadline timer set. An
 * error in the loop is kept while a helper still running is killed, and is thrown on afterwards.
 * StartLog needs begin() before record(), which drops its text while the file is closed.
 */
#include "core/update/update_helper_launch.h"

#include "core/async/post.h"
#include "core/config/client_config.h"
#include "core/errors.h"
#include "core/update/update_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace orvento {
namespace {

constexpr qint64 maxResultBytes = 64 * 1024;

// The result file's parsed document when its root is an object, or none
// while there is no usable one.
std::shared_ptr<const JsonDocument> readResult(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    // Asks for one byte more than allowed, to tell a full file from an oversized one: 65,536 bytes
    // pass, 65,537 do not.
    const QByteArray bytes = file.read(maxResultBytes + 1);
    if (bytes.size() > maxResultBytes) {
        return nullptr;
    }
    auto document = JsonDocument::parse(bytes);
    // A file caught half written does not parse and counts as no result yet; the caller simply
    // looks again on its next pass.
    if (!document || !document->root().isObject()) {
        return nullptr;
    }
    return document;
}

// State shared by the waiting coroutine, which owns it, and the callbacks, which hold it weakly.
struct Supervision {
    std::unique_ptr<HelperProcess> process;
    std::optional<int> exitCode;
    // Decoders keep state between calls, so a multi-byte character split across two pieces comes
    // out whole. Each stream needs its own, or their bytes would mix.
    QStringDecoder out{QStringDecoder::System};
    QStringDecoder err{QStringDecoder::System};
    bool timedOut = false;
    // Completed with true by the end of the process, with false when the wait after a kill runs
    // out.
    std::shared_ptr<Completer<bool>> ended;

    void stopReading()
    {
        if (process) {
            process->onStandardOutput = nullptr;
            process->onStandardError = nullptr;
            process->onEnded = nullptr;
        }
    }
};

} // namespace

StartLog::StartLog(QString path, Scheduler &scheduler) : path_(std::move(path)), scheduler_(scheduler), file_(path_) {}

QString StartLog::stamp() const { return formatSavedAt(scheduler_.now()); }

void StartLog::begin(const QStringList &lines)
{
    // QFile refuses to open a file that is already open, so closing first lets begin() be called
    // again.
    file_.close();
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError(QStringLiteral("Startprotokoll kann nicht geschrieben werden: ") +
                              QDir::toNativeSeparators(path_) + QStringLiteral(" (") + file_.errorString() +
                              QLatin1Char(')'));
    }
    QString block = stamp() + QStringLiteral(" Start Update-Helfer (mode=normal)\n");
    for (const QString &line : lines) {
        block += line + QLatin1Char('\n');
    }
    const QByteArray bytes = block.toUtf8();
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        throw FileSystemError(QStringLiteral("Startprotokoll kann nicht geschrieben werden: ") +
                              QDir::toNativeSeparators(path_) + QStringLiteral(" (") + file_.errorString() +
                              QLatin1Char(')'));
    }
    // The first block does not count towards the budget.
    used_ = 0;
}

void StartLog::record(const QString &text)
{
    if (used_ >= budget || !file_.isOpen()) {
        return;
    }
    // With 65,530 characters used, a text of 10 is cut to 6 and the budget is spent. Only the text
    // counts, not the time stamp, and it is measured before the UTF-8 encoding.
    const QString kept = text.left(budget - used_);
    used_ += kept.size();
    const QByteArray line = (stamp() + QLatin1Char(' ') + kept + QLatin1Char('\n')).toUtf8();
    if (file_.write(line) == line.size()) {
        file_.flush();
    }
}

// Empty text matches neither "ready" nor "failed", so a result without a usable status keeps the
// wait going.
QString resultStatus(const JsonNode &result)
{
    const auto status = result.find("status");
    return status && status->isString() ? QString::fromUtf8(status->stringView()) : QString();
}

QString resultMessage(const JsonNode &result)
{
    const auto message = result.find("message");
    if (!message) {
        return QStringLiteral("null");
    }
    return JsonValue::toText(*message).value_or(QStringLiteral("null"));
}

Task<void> prepareWindowsUpdateHelper(UpdatePlatform &platform, Scheduler &scheduler, QString helper, QString requestFile,
                               CancellationToken token)
{
    // Result file, log and the helper's working folder all follow from where the request file
    // lies.
    const QString folder = QFileInfo(requestFile).absolutePath();
    const QString resultFile = folder + QStringLiteral("/install-result.json");
    auto log = std::make_shared<StartLog>(folder + QStringLiteral("/start.log"), scheduler);
    const QString details = QStringLiteral("Details: ") + QDir::toNativeSeparators(log->path());

    log->begin({QStringLiteral("Programm: ") + QDir::toNativeSeparators(helper),
                QStringLiteral("Anfrage: ") + QDir::toNativeSeparators(requestFile)});
    // Must happen before the start: a "ready" left by an earlier run would end the wait at once. A
    // file that does not exist is fine; any other refusal stops the update.
    if (::unlink(QFile::encodeName(resultFile).constData()) != 0 && errno != ENOENT) {
        throw FileSystemError(QStringLiteral("Altes Ergebnis kann nicht gelöscht werden: ") +
                              QDir::toNativeSeparators(resultFile) + QStringLiteral(" (") +
                              QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')'));
    }
    // The last point at which cancelling leaves no process to end.
    if (token.isCancelled()) {
        throw FormatError(QStringLiteral("Update abgebrochen."));
    }

    auto state = std::make_shared<Supervision>();
    state->ended = std::make_shared<Completer<bool>>();
    try {
        state->process = platform.startHelper(helper, {QStringLiteral("--request-file"), requestFile}, folder);
    } catch (const ProcessStartError &e) {
        log->record(QStringLiteral("Startfehler: ") + e.message());
        throw FormatError(QStringLiteral("Update-Helfer konnte nicht gestartet werden. ") + details);
    }
    log->record(QStringLiteral("Prozess gestartet: PID ") + QString::number(state->process->processId()));
    // The state owns the process and the process owns these callbacks; a strong pointer in them
    // would form a cycle that keeps both alive.
    std::weak_ptr<Supervision> weak = state;
    state->process->onStandardOutput = [weak, log](const QByteArray &piece) {
        if (auto s = weak.lock()) {
            const QString text = s->out.decode(piece);
            // Nothing comes out when the piece holds only the beginning of a character.
            if (!text.isEmpty()) {
                log->record(QStringLiteral("stdout: ") + text);
            }
        }
    };
    state->process->onStandardError = [weak, log](const QByteArray &piece) {
        if (auto s = weak.lock()) {
            const QString text = s->err.decode(piece);
            if (!text.isEmpty()) {
                log->record(QStringLiteral("stderr: ") + text);
            }
        }
    };
    state->process->onEnded = [weak, log](int code) {
        if (auto s = weak.lock()) {
            // Set at once, so the loop's next pass sees it, while the completion of "ended" is
            // posted.
            s->exitCode = code;
            log->record(QStringLiteral("Prozess beendet: ExitCode ") + QString::number(code));
            // Resumed later, not inside the process's own signal.
            post([ended = s->ended]() { ended->complete(true); });
        }
    };
    // A helper that reads its standard input gets end of file instead of waiting.
    state->process->closeStandardInput();

    // Only sets a flag; the error is raised by the loop's next pass, inside the coroutine.
    Timer deadline = scheduler.singleShot(Millis(120000), [weak]() {
        if (auto s = weak.lock()) {
            s->timedOut = true;
        }
    });
    std::exception_ptr failure;
    try {
        for (;;) {
            if (state->timedOut) {
                log->record(QStringLiteral("Zeitüberschreitung vor Bereitschaft."));
                throw FormatError(QStringLiteral("Update-Helfer antwortet nicht. ") + details);
            }
            if (token.isCancelled()) {
                throw FormatError(QStringLiteral("Update abgebrochen."));
            }
            // Read before the exit code is judged: a helper that wrote "failed" and ended is
            // reported with its own message, and one that wrote "ready" and ended still counts as
            // ready.
            if (const auto result = readResult(resultFile)) {
                const QString status = resultStatus(result->root());
                if (status == QLatin1String("failed")) {
                    const QString message = resultMessage(result->root());
                    log->record(QStringLiteral("Installation abgelehnt: ") + message);
                    throw FormatError(QStringLiteral("Installation fehlgeschlagen: ") + message);
                }
                if (status == QLatin1String("ready")) {
                    break;
                }
            }
            if (state->exitCode) {
                throw FormatError(QStringLiteral("Update-Helfer wurde vorzeitig beendet (Code ") +
                                  QString::number(*state->exitCode) + QStringLiteral("). ") + details);
            }
            co_await scheduler.delay(Millis(100));
        }
    } catch (...) {
        // Kept for later because C++ forbids co_await inside a catch handler, and the clean-up
        // below has to wait.
        failure = std::current_exception();
    }
    deadline.cancel();

    if (!failure) {
        log->record(QStringLiteral("Bereitschaft bestätigt; Übergabe an Update-Helfer."));
        // On success the helper is not killed; it carries on with the update, and its output no
        // longer reaches the log.
        state->stopReading();
        co_return;
    }
    // A helper that has already ended needs neither the kill nor the wait.
    if (!state->exitCode) {
        log->record(QStringLiteral("Helfer vor Übergabe beenden."));
        state->process->kill();
        auto ended = state->ended;
        // Bounds the wait, so a helper whose end is never reported cannot hold back the error for
        // more than about five seconds.
        Timer patience = scheduler.singleShot(Millis(5000), [ended]() { ended->complete(false); });
        const bool confirmed = co_await ended->future();
        if (!confirmed) {
            log->record(QStringLiteral("Keine Beendigungsbestätigung nach fünf Sekunden."));
        }
    }
    state->stopReading();
    // The caller gets the original reason, whether or not the end was confirmed.
    std::rethrow_exception(failure);
}

} // namespace orvento
