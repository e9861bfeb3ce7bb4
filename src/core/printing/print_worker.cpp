#include "core/printing/print_worker.h"

#include "data/api/orvento_routes.h"

namespace orvento {

namespace {

Json jsonText(const QString &text) { return Json(text.toStdString()); }

Task<Json> requestOn(OrventoTransport &transport, QString method, QString route, RequestOptions options)
{
    const TransportResponse response = co_await transport.request(std::move(method), std::move(route), std::move(options));
    if (response.isSuccess()) {
        if (auto map = response.contentMap()) {
            co_return std::move(*map);
        }
    }
    throw ApiException(response.statusCode(),
                       response.errorMessage().value_or(QStringLiteral("Druckzustellung nicht verfügbar.")));
}

} // namespace

std::vector<Json> printJobsOf(const Json &reply)
{
    std::vector<Json> jobs;
    const JsonReader reader(reply);
    const Json *list = reader.lookup("Jobs");
    if (!list || !list->is_array()) {
        return jobs;
    }
    for (const auto &item : *list) {
        if (item.is_object()) {
            jobs.push_back(item);
        }
    }
    return jobs;
}

PrintJobInfo PrintJobInfo::read(const Json &job)
{
    const JsonReader r(job);
    PrintJobInfo info;
    info.id = r.string("Id");
    info.state = r.string("State");
    info.ownedByClient = r.optBool("OwnedByClient");
    info.target = r.string("Target");
    info.originalTarget = r.string("OriginalTarget", info.target);
    info.copies = r.integer("Copies");
    info.outcome = r.string("Outcome");
    info.needsPrinter = r.boolean("NeedsPrinter");
    return info;
}

PrinterRouting PrintingConfigurationReader::routing(const Json &configuration, const QString &target)
{
    const JsonReader routes = JsonReader(configuration).child("PrinterRouting");
    const JsonReader entry = routes.child(target.toStdString());
    PrinterRouting routing;
    routing.replacement = entry.string("Replacement");
    routing.check = entry.boolean("Check");
    routing.ip = entry.string("IP");
    routing.timeoutSeconds = entry.integer("TimeoutSeconds", 60);
    return routing;
}

bool PrintingConfigurationReader::showFallbackMessage(const Json &configuration)
{
    return JsonReader(configuration).boolean("ShowFallbackMessage");
}

bool PrintingConfigurationReader::displayOutput(const Json &configuration)
{
    return JsonReader(configuration).boolean("DisplayOutput");
}

Task<Json> PrintJobProtocol::request(QString method, QString route, RequestOptions options)
{
    // The transport is taken now; the task needs nothing of this object later.
    return requestOn(api_.transport(), std::move(method), std::move(route), std::move(options));
}

bool PrintJobProtocol::isRoutableJobId(const QString &jobId)
{
    return !jobId.isEmpty() && jobId != QLatin1String(".") && jobId != QLatin1String("..");
}

QString PrintJobProtocol::jobRoute(const QString &jobId) const
{
    if (!isRoutableJobId(jobId)) {
        // "." and ".." survive percent-encoding and would turn the route into
        // the printing route itself or its parent.
        throw FormatError(QStringLiteral("Ungültige Auftragskennung: \"") + jobId + QLatin1Char('"'));
    }
    return OrventoRoutes::printingJob(api_.workstationId(), jobId);
}

Task<Json> PrintJobProtocol::configuration()
{
    return request(QStringLiteral("GET"), OrventoRoutes::printing(api_.workstationId()));
}

Task<void> PrintJobProtocol::postBindings(const std::vector<PrinterBinding> &bindings)
{
    Json body = Json::array();
    for (const auto &binding : bindings) {
        body.push_back(binding.serverJson());
    }
    RequestOptions options;
    options.body = std::move(body);
    co_await request(QStringLiteral("POST"), OrventoRoutes::printing(api_.workstationId()) + QStringLiteral("/bindings"),
                     std::move(options));
}

Task<Json> PrintJobProtocol::jobs()
{
    return request(QStringLiteral("GET"), OrventoRoutes::printing(api_.workstationId()) + QStringLiteral("/jobs"));
}

Task<Json> PrintJobProtocol::claim(const QString &jobId, std::optional<QString> target,
                                   std::optional<QString> previousToken)
{
    Json parameter = Json::object();
    if (target) {
        parameter["target"] = jsonText(*target);
    }
    if (previousToken) {
        parameter["previousToken"] = jsonText(*previousToken);
    }
    RequestOptions options;
    options.parameter = std::move(parameter);
    co_return co_await request(QStringLiteral("POST"), jobRoute(jobId) + QStringLiteral("/claim"), std::move(options));
}

Task<Json> PrintJobProtocol::chunk(const QString &jobId, const QString &token, std::int64_t offset)
{
    RequestOptions options;
    options.parameter = Json{{"token", token.toStdString()}, {"offset", offset}, {"count", chunkSize}};
    co_return co_await request(QStringLiteral("GET"), jobRoute(jobId) + QStringLiteral("/chunks"), std::move(options));
}

Task<void> PrintJobProtocol::finish(const QString &jobId, const QString &token, const QString &outcome)
{
    RequestOptions options;
    options.parameter = Json{{"token", token.toStdString()}, {"outcome", outcome.toStdString()}};
    co_await request(QStringLiteral("POST"), jobRoute(jobId) + QStringLiteral("/finish"), std::move(options));
}

Task<void> PrintJobProtocol::deleteJob(const QString &jobId, const QString &expectedState)
{
    RequestOptions options;
    options.parameter = Json{{"expectedState", expectedState.toStdString()}};
    co_await request(QStringLiteral("DELETE"), jobRoute(jobId), std::move(options));
}

Task<void> PrintJobProtocol::resolve(const QString &jobId, bool reprint)
{
    RequestOptions options;
    options.parameter = Json{{"reprint", reprint}};
    co_await request(QStringLiteral("POST"), jobRoute(jobId) + QStringLiteral("/resolve"), std::move(options));
}

} // namespace orvento
