/*
 * Answers the printing routes of a fake server from one in-memory state and records what a client
 * sends. The constructor installs the routes of the whole workstation, and adding a job installs
 * the routes of that job. The handlers share the state with the object and look a job up by id on
 * each request that needs it. A claim issues the token that later chunk requests must carry and
 * restarts the chunk count that scripted faults refer to. Finishing a job keeps it in the list as
 * done, while deleting it takes it out.
 */
#include "support/fake_zrk_printing.h"

#include "data/api/orvento_routes.h"

#include <QCryptographicHash>

namespace orvento::test {

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

// Text that is not a whole number counts as absent, so "abc" gives none and the chunk handler
// falls back to 0.
std::optional<qint64> integerParameter(const FakeZrkRequest &request, const std::string &name)
{
    const auto text = request.parameter(name);
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Three outcomes: absent gives none, exactly "true" gives true, and other text such as "True" or
// "1" gives false.
std::optional<bool> boolParameter(const FakeZrkRequest &request, const std::string &name)
{
    const auto text = request.parameter(name);
    if (!text) {
        return std::nullopt;
    }
    return *text == QLatin1String("true");
}

FakeZrkReply unknownJob() { return FakeZrkReply::json(404, Json{{"Message", "Druckauftrag nicht gefunden."}}); }

} // namespace

// The pointer leads into the jobs vector, so adding or removing a job can invalidate it. Use it at
// once and do not store it.
FakeZrkPrinting::JobEntry *FakeZrkPrinting::State::find(const QString &id)
{
    for (auto &entry : jobs) {
        if (entry.job.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

Json FakeZrkPrinting::jobMap(const Job &job)
{
    Json map = Json::object();
    map["Id"] = utf8(job.id);
    map["State"] = utf8(job.state);
    map["Target"] = utf8(job.target);
    // Unset optionals leave their key out altogether, so a client sees a missing key and not a
    // null.
    if (job.originalTarget) {
        map["OriginalTarget"] = utf8(*job.originalTarget);
    }
    map["Copies"] = job.copies;
    if (job.ownedByClient) {
        map["OwnedByClient"] = *job.ownedByClient;
    }
    // Written last on purpose: a key in extra that matches one of the fixed keys, such as "State",
    // replaces its value.
    for (const auto &[key, value] : job.extra.items()) {
        map[key] = value;
    }
    return map;
}

FakeZrkPrinting::FakeZrkPrinting(FakeZrkServer &server) : server_(server)
{
    const int ws = server.workstationId();
    // Handlers hold their own shared pointer to the state and not this object, so they stay valid
    // if the server outlives it.
    auto state = state_;
    server.on(QStringLiteral("GET"), OrventoRoutes::printing(ws),
              [state](const FakeZrkRequest &) { return FakeZrkReply::json(200, state->configuration); });
    server.on(QStringLiteral("POST"), OrventoRoutes::printing(ws) + QStringLiteral("/bindings"),
              [state](const FakeZrkRequest &request) {
                  state->bindingPosts.push_back(request.json());
                  return FakeZrkReply::json(200, Json::object());
              });
    server.on(QStringLiteral("GET"), OrventoRoutes::printing(ws) + QStringLiteral("/jobs"), [state](const FakeZrkRequest &) {
        // A scripted reply replaces the whole answer, so neither the jobs nor the notice show up
        // while it is set.
        if (state->jobListReply) {
            return FakeZrkReply::json(200, *state->jobListReply);
        }
        Json jobs = Json::array();
        for (const auto &entry : state->jobs) {
            jobs.push_back(jobMap(entry.job));
        }
        Json reply = {{"Jobs", jobs}};
        if (state->notice) {
            reply["Notice"] = utf8(*state->notice);
        }
        return FakeZrkReply::json(200, reply);
    });
}

void FakeZrkPrinting::setConfiguration(Json configuration) { state_->configuration = std::move(configuration); }

void FakeZrkPrinting::setNotice(std::optional<QString> notice) { state_->notice = std::move(notice); }

void FakeZrkPrinting::addJob(Job job)
{
    // Copied first, because the job is moved from before its id is needed for the routes.
    const QString id = job.id;
    if (JobEntry *existing = state_->find(id)) {
        // Replaces the job alone. The token, claim and chunk counters, scripted claim reply and
        // faults of the entry carry over, and its routes are already installed.
        existing->job = std::move(job);
        return;
    }
    state_->jobs.push_back(JobEntry{std::move(job)});
    installJobRoutes(id);
}

void FakeZrkPrinting::addPendingJob(const QString &id, const QString &target, QByteArray data, int copies)
{
    Job job;
    job.id = id;
    job.target = target;
    job.data = std::move(data);
    job.copies = copies;
    addJob(std::move(job));
}

// The routes of the job stay installed. Claim and chunk requests for it then get the 404 of
// unknownJob(), while finish, delete and resolve still answer 200.
void FakeZrkPrinting::removeJob(const QString &id)
{
    std::erase_if(state_->jobs, [&](const JobEntry &e) { return e.job.id == id; });
}

void FakeZrkPrinting::setJobListReply(std::optional<Json> reply) { state_->jobListReply = std::move(reply); }

// Like the other setters that take a job id, this needs the job to be added first; an id not in
// the list changes nothing.
void FakeZrkPrinting::setSameTokenOnReclaim(const QString &jobId, bool same)
{
    if (JobEntry *entry = state_->find(jobId)) {
        entry->sameTokenOnReclaim = same;
    }
}

void FakeZrkPrinting::setClaimReply(const QString &jobId, FakeZrkReply reply)
{
    if (JobEntry *entry = state_->find(jobId)) {
        entry->claimReply = std::move(reply);
    }
}

void FakeZrkPrinting::setChunkFault(const QString &jobId, ChunkFault fault, int chunkIndex)
{
    if (JobEntry *entry = state_->find(jobId)) {
        // One fault per index: setting the same index again replaces the earlier fault.
        entry->faults[chunkIndex] = fault;
    }
}

// Handlers capture the id and not an entry pointer, since the vector may move its entries between
// requests.
void FakeZrkPrinting::installJobRoutes(const QString &id)
{
    const QString route = OrventoRoutes::printingJob(server_.workstationId(), id);
    auto state = state_;

    server_.on(QStringLiteral("POST"), route + QStringLiteral("/claim"), [state, id](const FakeZrkRequest &request) {
        JobEntry *entry = state->find(id);
        if (!entry) {
            return unknownJob();
        }
        Job &job = entry->job;
        // Decides whether the token may stay. Job "A" gets "claim-A-1" first and keeps it when
        // claimed again while held. With sameTokenOnReclaim off, or after a finish, the next claim
        // gives "claim-A-2". A job set up as already held has no token yet, so it gets one too.
        const bool heldAlready = job.state == QLatin1String("claimed") && job.ownedByClient.value_or(false);
        if (!heldAlready || !entry->sameTokenOnReclaim || entry->token.isEmpty()) {
            entry->token = QStringLiteral("claim-%1-%2").arg(id).arg(++entry->claimsGiven);
        }
        const auto target = request.parameter("target");
        state->claims.push_back(ClaimRequest{id, target, request.parameter("previousToken"), entry->token});
        job.state = QStringLiteral("claimed");
        job.ownedByClient = true;
        // Fault indices count from the latest claim: index 0 is the first chunk request after it.
        entry->chunkRequests = 0;
        // Checked after the state changes, so even a scripted error leaves the job claimed, with
        // its token issued and the claim recorded.
        if (entry->claimReply) {
            return *entry->claimReply;
        }
        // Taken over the full, unaltered data, so a chunk fault never changes the digest announced
        // here.
        const QByteArray digest = QCryptographicHash::hash(job.data, QCryptographicHash::Sha256).toHex();
        return FakeZrkReply::json(200, Json{{"ClaimToken", utf8(entry->token)},
                                            {"Length", job.data.size()},
                                            {"Target", utf8(target.value_or(job.target))},
                                            {"ProfileId", utf8(job.profileId)},
                                            {"Copies", job.copies},
                                            {"Sha256", digest.toStdString()}});
    });

    server_.on(QStringLiteral("GET"), route + QStringLiteral("/chunks"), [state, id](const FakeZrkRequest &request) {
        JobEntry *entry = state->find(id);
        if (!entry) {
            return unknownJob();
        }
        const qint64 offset = integerParameter(request, "offset").value_or(0);
        const qint64 count = integerParameter(request, "count").value_or(0);
        const QString token = request.parameter("token").value_or(QString());
        // Recorded before the faults and the token check, so unanswered and refused requests
        // appear in chunks() too.
        state->chunks.push_back(ChunkRequest{id, token, offset, count});
        const int index = entry->chunkRequests++;
        ChunkFault fault = ChunkFault::none;
        // A fault for this exact index wins over the one for -1. Setting none at index 2 therefore
        // spares that request while the others still fail.
        if (auto it = entry->faults.find(index); it != entry->faults.end()) {
            fault = it->second;
        } else if (auto all = entry->faults.find(-1); all != entry->faults.end()) {
            fault = all->second;
        }
        if (fault == ChunkFault::silence) {
            return FakeZrkReply::silence();
        }
        // Comes after silence but before the data faults, so a wrong token gets 409 whatever other
        // fault is set.
        if (token != entry->token) {
            return FakeZrkReply::json(409, Json{{"Message", "Anspruch ungültig."}});
        }
        const QByteArray &data = entry->job.data;
        // Cuts the count to what is left. With 100 bytes of data, offset 90 and count 64 give 10,
        // and offset 120 gives 0 instead of -20. The lower bound matters because mid() takes a
        // length of -1 as the whole rest.
        qint64 take = std::max<qint64>(0, std::min<qint64>(count, data.size() - offset));
        // A chunk of one byte is left whole, so this fault never turns into an empty chunk.
        if (fault == ChunkFault::shortData && take > 1) {
            --take;
        }
        QByteArray text = data.mid(offset, take).toBase64();
        // These three replace the text alone; offset, total length and version stay correct, so
        // "Data" is the one field at odds.
        if (fault == ChunkFault::oversizeData) {
            text = QByteArray(87385, 'A');
        } else if (fault == ChunkFault::nonBase64Data) {
            text = "%%%kein base64%%%";
        } else if (fault == ChunkFault::emptyData) {
            text.clear();
        }
        return FakeZrkReply::json(
            200, Json{{"Offset", offset + (fault == ChunkFault::wrongOffset ? 1 : 0)},
                      {"TotalLength", data.size() + (fault == ChunkFault::wrongTotalLength ? 1 : 0)},
                      {"Version", fault == ChunkFault::wrongVersion ? std::string("andere-version") : utf8(entry->token)},
                      {"Data", text.toStdString()}});
    });

    server_.on(QStringLiteral("POST"), route + QStringLiteral("/finish"), [state, id](const FakeZrkRequest &request) {
        // The token is recorded and not compared, so a test has to check it through finishes().
        state->finishes.push_back(FinishRequest{id, request.parameter("token").value_or(QString()),
                                                request.parameter("outcome").value_or(QString())});
        if (JobEntry *entry = state->find(id)) {
            entry->job.state = QStringLiteral("done");
            entry->job.ownedByClient = false;
        }
        return FakeZrkReply::json(200, Json::object());
    });

    server_.on(QStringLiteral("DELETE"), route, [state, id](const FakeZrkRequest &request) {
        // The expected state is likewise just recorded; the job goes whatever state it is in.
        state->deletes.push_back(DeleteRequest{id, request.parameter("expectedState").value_or(QString())});
        std::erase_if(state->jobs, [&](const JobEntry &e) { return e.job.id == id; });
        return FakeZrkReply::json(200, Json::object());
    });

    server_.on(QStringLiteral("POST"), route + QStringLiteral("/resolve"), [state, id](const FakeZrkRequest &request) {
        // Leaves the job as it is; a test that needs a new state afterwards sets it with addJob().
        state->resolves.push_back(ResolveRequest{id, boolParameter(request, "reprint")});
        return FakeZrkReply::json(200, Json::object());
    });
}

} // namespace orvento::test
