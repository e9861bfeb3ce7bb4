/*
 * Runs one QtKeychain job for each read, write or remove and resumes the caller when it has
 * finished. makeJob prepares the job, run starts it and waits, and the method then takes the
 * result from the job it still owns. Errors are logged with the keychain's own text and thrown as
 * a StateError with a fixed message.
 */
#include "core/config/secure_store.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace orvento {
namespace {

// The coroutine can resume from within the job's own finished signal, where deleting the sender at
// once would be invalid; deleteLater waits for the event loop.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<J, JobDeleter> job(new J(service));
    // By default a job deletes itself after finishing, which would clash with the unique_ptr and
    // with reading the error afterwards.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for it to finish.
Task<void> run(QKeychain::Job *job)
{
    // The wait is set up before start, as a QCoro task runs at once up to its first suspension; a
    // signal sent earlier would be missed. The job is a parameter, not a capture, because captures
    // would die with the temporary lambda.
    QCoro::Task<void> finished = [](QKeychain::Job *j) -> QCoro::Task<void> {
        co_await qCoro(j, &QKeychain::Job::finished);
    }(job);
    job->start();
    co_await finished;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        ClientLog::instance().warn(QStringLiteral("Sicherer Speicher: Lesen fehlgeschlagen: ") + job->errorString());
        throw StateError(QStringLiteral("Gespeicherter Cloudtoken konnte nicht gelesen werden."));
    }
    co_return job->textData();
}

Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        ClientLog::instance().warn(QStringLiteral("Sicherer Speicher: Schreiben fehlgeschlagen: ") + job->errorString());
        throw StateError(QStringLiteral("Verbindung konnte nicht gespeichert werden."));
    }
}

Task<void> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        ClientLog::instance().warn(QStringLiteral("Sicherer Speicher: Löschen fehlgeschlagen: ") + job->errorString());
        throw StateError(QStringLiteral("Gespeicherter Cloudtoken konnte nicht gelöscht werden."));
    }
}

} // namespace orvento
