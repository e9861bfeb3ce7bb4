#pragma once

#include "support/fake_zrk_server.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvento::test {

// The printing side of the fake Zrk server for one workstation, installed on
// a FakeZrkServer through its handlers, so FakeZrkMqtt serves it over MQTT
// as well: the configuration, the job list with its "Notice", claims with
// tokens, chunks cut from each job's bytes (with faults on request), and a
// record of the claim, chunk, finish, delete, resolve and bindings requests.
class FakeZrkPrinting {
public:
    struct Job {
        QString id;
        QString state = QStringLiteral("pending");
        QString target;
        std::optional<QString> originalTarget;
        int copies = 1;
        std::optional<bool> ownedByClient;
        QString profileId = QStringLiteral("windows-pdf-v1");
        QByteArray data;
        // Further keys of the job map ("NeedsPrinter", "Outcome", ...).
        Json extra = Json::object();
    };

    enum class ChunkFault {
        none,
        wrongOffset,      // "Offset" one more than asked
        wrongTotalLength, // "TotalLength" one more than the data
        wrongVersion,     // "Version" other than the claim token
        oversizeData,     // "Data" of 87,385 characters
        nonBase64Data,    // "Data" that is no Base64
        emptyData,        // "Data" empty
        shortData,        // one byte less than asked (where more is left)
        silence,          // no answer at all
    };

    struct ClaimRequest {
        QString jobId;
        std::optional<QString> target;
        std::optional<QString> previousToken;
        QString token; // the token given
    };
    struct ChunkRequest {
        QString jobId;
        QString token;
        qint64 offset = 0;
        qint64 count = 0;
    };
    struct FinishRequest {
        QString jobId;
        QString token;
        QString outcome;
    };
    struct DeleteRequest {
        QString jobId;
        QString expectedState;
    };
    struct ResolveRequest {
        QString jobId;
        std::optional<bool> reprint;
    };

    explicit FakeZrkPrinting(FakeZrkServer &server);

    void setConfiguration(Json configuration);
    void setNotice(std::optional<QString> notice);
    // Listed in the order added; replaces a job of the same id.
    void addJob(Job job);
    // A pending job for the target with the document and number of copies.
    void addPendingJob(const QString &id, const QString &target, QByteArray data, int copies = 1);
    void removeJob(const QString &id);
    // The job list's reply as given, in place of the jobs (a reply without
    // "Jobs", with non-objects among them ...).
    void setJobListReply(std::optional<Json> reply);

    // Claims of a job the display already holds give the same token again
    // (the default), or a new one.
    void setSameTokenOnReclaim(const QString &jobId, bool same);
    // The claim's reply as given, in place of the one made from the job.
    void setClaimReply(const QString &jobId, FakeZrkReply reply);
    // A fault for the chunk request with that index (0: the first) of the
    // job, or for every one (index -1).
    void setChunkFault(const QString &jobId, ChunkFault fault, int chunkIndex = -1);

    const std::vector<ClaimRequest> &claims() const { return state_->claims; }
    const std::vector<ChunkRequest> &chunks() const { return state_->chunks; }
    const std::vector<FinishRequest> &finishes() const { return state_->finishes; }
    const std::vector<DeleteRequest> &deletes() const { return state_->deletes; }
    const std::vector<ResolveRequest> &resolves() const { return state_->resolves; }
    const std::vector<Json> &bindingPosts() const { return state_->bindingPosts; }

    // The job map as the job list gives it.
    static Json jobMap(const Job &job);

private:
    struct JobEntry {
        Job job;
        bool sameTokenOnReclaim = true;
        int claimsGiven = 0;
        QString token;
        int chunkRequests = 0;
        std::optional<FakeZrkReply> claimReply;
        std::map<int, ChunkFault> faults; // -1: every request
    };
    struct State {
        Json configuration = Json::object();
        std::optional<QString> notice;
        std::vector<JobEntry> jobs;
        std::optional<Json> jobListReply;
        std::vector<ClaimRequest> claims;
        std::vector<ChunkRequest> chunks;
        std::vector<FinishRequest> finishes;
        std::vector<DeleteRequest> deletes;
        std::vector<ResolveRequest> resolves;
        std::vector<Json> bindingPosts;
        JobEntry *find(const QString &id);
    };

    void installJobRoutes(const QString &id);

    FakeZrkServer &server_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvento::test
