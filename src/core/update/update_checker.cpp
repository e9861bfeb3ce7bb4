/*
 * Asks a server for a newer build and judges whether the offered package may be fetched. check()
 * takes one of two routes by the transport's name: a request through the transport, or an HTTP GET
 * with the checker's own client. Both hand the reply to parse(), which yields an UpdateInfo or
 * none. parse() lets a missing digest, size or address through; validateUpdate() is the strict
 * step that throws on them. check() does not call it, so a caller must do so before using the
 * address.
 */
#include "core/update/update_checker.h"

#include "core/errors.h"
#include "core/update/http_get.h"
#include "data/api/orvento_routes.h"
#include "data/transport/orvento_transport.h"
#include "quarn_mqtt_config/update_package_host.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

#include <charconv>

namespace orvento {
namespace {

// The description is a short JSON array; a reply beyond this is no
// description and is not collected further.
constexpr qsizetype maxDescriptionBytes = 1024 * 1024;

// Compares with the ASCII range because QChar::isDigit would also accept digits of other scripts.
// Empty text is refused, so a version that passes has at least one digit.
bool isDigits(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Both letter cases pass, since an UpdateInfo need not come from parse(), which lowers the digest.
bool isSha256(const QString &text)
{
    if (text.size() != 64) {
        return false;
    }
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) {
            return false;
        }
    }
    return true;
}

// The value of a whole decimal number written in ASCII digits only (no sign,
// no blanks); none when it is anything else or does not fit.
std::optional<std::int64_t> wholeNumber(const QString &text)
{
    if (!isDigits(text)) {
        return std::nullopt;
    }
    const QByteArray digits = text.toLatin1();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    // A value beyond 64 bits is reported as an error, not wrapped: "9223372036854775807" is
    // accepted, "9223372036854775808" gives none.
    if (error != std::errc() || end != digits.constData() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// "scheme://..." or "//...": the address names an authority.
bool hasAuthority(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(':')) {
            return text.mid(i + 1).startsWith(QStringLiteral("//"));
        }
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            return text.startsWith(QStringLiteral("//"));
        }
    }
    return false;
}

// No user information, not even an empty one before an "@".
bool hasUserInfo(const QUrl &url)
{
    // True means that user information is present; parse() then drops the address and
    // validateUpdate() throws.
    return !url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'));
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme();
    const int implied = scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1;
    return url.port(implied);
}

bool isHttp(const QUrl &url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

// The build number travels as text, "latest" as a JSON boolean; localCheckRequest sends the same
// two as query items.
RequestOptions cloudCheckOptions(std::int64_t currentVersion)
{
    RequestOptions options;
    Json parameter = Json::object();
    parameter["currentVersion"] = QString::number(currentVersion).toStdString();
    parameter["latest"] = true;
    options.parameter = std::move(parameter);
    return options;
}

QNetworkRequest localCheckRequest(const QString &address, std::int64_t currentVersion)
{
    QUrl url(address, QUrl::TolerantMode);
    // Starts from the address's own query, so items already in it are kept when setQuery replaces
    // the whole.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("currentVersion"), QString::number(currentVersion));
    query.addQueryItem(QStringLiteral("latest"), QStringLiteral("true"));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    return request;
}

} // namespace

UpdateChecker::UpdateChecker(std::int64_t currentVersion, OrventoTransport &transport, UpdateCheckerSettings settings,
                             Scheduler &scheduler)
    : currentVersion_(currentVersion), transport_(transport), settings_(settings), scheduler_(scheduler),
      httpClient_(std::make_unique<QNetworkAccessManager>())
{
    // A redirection arrives as an ordinary status, which check() treats like every status other
    // than 200: no update.
    httpClient_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The point-of-sale server lives on the local network.
    httpClient_->setProxy(QNetworkProxy::NoProxy);
}

UpdateChecker::~UpdateChecker()
{
    // Must come before the abort: a check() that resumes after this point finds its weak pointer
    // expired and leaves the members alone.
    life_.reset();
    // A check still running fails in a later step of the event loop, not
    // inside this destructor.
    if (auto get = running_.lock()) {
        get->abort(std::make_exception_ptr(TimeoutError(QStringLiteral("Update-Prüfung: beendet"))));
    }
}

std::optional<UpdateInfo> UpdateChecker::parse(const Json &data, std::int64_t currentVersion, bool cloud)
{
    auto document = JsonDocument::fromJson(data);
    if (!document) {
        return std::nullopt;
    }
    const JsonNode root = document->root();
    return parse(document, root, currentVersion, cloud);
}

std::optional<UpdateInfo> UpdateChecker::parse(const std::shared_ptr<const JsonDocument> &document, JsonNode data,
                                               std::int64_t currentVersion, bool cloud)
{
    if (!document || !data.isArray() || data.size() == 0) {
        return std::nullopt;
    }
    // Later elements are not looked at, even when they name a higher build.
    const JsonNode first = data.items().front();
    if (!first.isObject()) {
        return std::nullopt;
    }
    const JsonReader reader(document, first);
    const std::optional<QString> version = reader.optString("version");
    if (!version) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> build = wholeNumber(*version);
    // Strictly newer only: with 120 running, "119" and "120" give none and "121" goes on. The
    // comparison uses the number, but the UpdateInfo keeps the text as sent, leading zeros
    // included.
    if (!build || *build <= currentVersion) {
        return std::nullopt;
    }
    std::optional<QString> sha256 = reader.optString("sha256");
    if (sha256) {
        *sha256 = sha256->toLower();
    }
    const std::optional<std::int64_t> sizeBytes = reader.optInt("sizeBytes");

    std::optional<QString> url;
    if (cloud) {
        // A missing address becomes an empty, invalid URL. An address refused here does not
        // discard the offer; it is returned without one, and validateUpdate() then reports that.
        const QUrl parsed(reader.optString("cloudDownloadUrl").value_or(QString()), QUrl::StrictMode);
        if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty() && !hasUserInfo(parsed)) {
            url = parsed.toString(QUrl::FullyEncoded);
        }
    } else {
        // The order is the precedence: the first key that yields text wins. The text is taken
        // unchecked here.
        for (const char *key : {"localDownloadUrl", "url", "downloadUrl"}) {
            if (auto text = reader.optString(key)) {
                url = std::move(text);
                break;
            }
        }
    }
    return UpdateInfo(*version, std::move(url), std::move(sha256), sizeBytes);
}

Task<std::optional<UpdateInfo>> UpdateChecker::check()
{
    // Both copies live in the coroutine's frame, so they can still be read after the checker is
    // destroyed during a wait. The cloud branch uses no member after its wait and so needs no life
    // check.
    std::weak_ptr<Life> life = life_;
    const std::int64_t current = currentVersion_;

    if (transport_.name() == QLatin1String("mqtt-cloud")) {
        const TransportResponse response =
            co_await transport_.request(QStringLiteral("GET"), OrventoRoutes::update(), cloudCheckOptions(current));
        if (!response.isSuccess()) {
            co_return std::nullopt;
        }
        const TransportResponse::ContentNode content = response.contentNode();
        co_return parse(content.document, content.node, current, true);
    }

    // Shared with the data handler, so the buffer exists for as long as either side holds it.
    auto body = std::make_shared<QByteArray>();
    detail::HttpGet::Handlers handlers;
    handlers.data = [body](QByteArrayView piece) {
        // Tested before appending, so the buffer never exceeds the limit: with 1,000,000 bytes
        // held, a piece of 48,576 still fits and one of 48,577 throws.
        if (body->size() + piece.size() > maxDescriptionBytes) {
            throw ApiException(0, QStringLiteral("HTTP-Fehler: Update-Prüfung: Antwort größer als 1 MiB"));
        }
        body->append(piece);
    };
    auto get = detail::HttpGet::start(*httpClient_, localCheckRequest(transport_.httpUrl(OrventoRoutes::update()), current),
                                      UpdateHttpLimits{settings_.connectTimeout, settings_.receiveTimeout}, scheduler_,
                                      std::move(handlers), QStringLiteral("Update-Prüfung"));
    // Held weakly, for the destructor's abort; the local pointer keeps the request alive during
    // the wait.
    running_ = get;
    const int status = co_await get->finished();
    // Has to precede the use of transport_ below, which is a member of a checker that may be gone
    // by now.
    if (life.expired()) {
        throw StateError(QStringLiteral("Update-Prüfung beendet"));
    }
    if (status != 200) {
        co_return std::nullopt;
    }
    const auto document = JsonDocument::parse(*body);
    if (!document) {
        co_return std::nullopt;
    }
    std::optional<UpdateInfo> info = parse(document, document->root(), current);
    // A description without an address means the server's own package route for that version.
    if (info && !info->url()) {
        info = info->withUrl(transport_.httpUrl(OrventoRoutes::updatePackage(info->version())));
    }
    co_return info;
}

QUrl validateUpdate(const UpdateInfo &info, bool cloud, const std::optional<QString> &serverAddress)
{
    const std::optional<std::int64_t> size = info.sizeBytes();
    // The size may be 1 to 536870912 bytes, both included. A missing digest turns into empty text
    // and fails on its length; the test of size comes before it is dereferenced.
    if (!isDigits(info.version()) || !isSha256(info.sha256().value_or(QString())) || !size || *size < 1 ||
        *size > maxUpdatePackageBytes) {
        throw FormatError(QStringLiteral("Update-Metadaten fehlen oder sind ungültig. ZRK-Schnittstelle aktualisieren."));
    }

    const QString text = info.url().value_or(QString());
    QUrl url(text, QUrl::StrictMode);
    // QUrl also regards a relative address such as "/packages/x" as valid, hence the separate test
    // for an authority on the raw text.
    if (text.isEmpty() || !url.isValid() || !hasAuthority(text) || hasUserInfo(url) || url.hasFragment()) {
        throw FormatError(QStringLiteral("Keine gültige Update-Adresse verfügbar."));
    }
    // Percent-escaped dots are already plain dots here; what is fetched is
    // the address with its dot segments resolved, so the rules below judge
    // that one.
    url = url.adjusted(QUrl::NormalizePathSegments);

    if (!cloud) {
        const QString serverText = serverAddress.value_or(QString());
        const QUrl server(serverText, QUrl::StrictMode);
        const bool sameOrigin = !serverText.isEmpty() && server.isValid() && isHttp(url) && !url.host().isEmpty() &&
                                url.scheme() == server.scheme() &&
                                url.host(QUrl::FullyEncoded) == server.host(QUrl::FullyEncoded) &&
                                effectivePort(url) == effectivePort(server);
        if (!sameOrigin) {
            throw FormatError(QStringLiteral("Update-Adresse gehört nicht zum verbundenen Kassenserver."));
        }
        return url;
    }

    // The anchors tie the pattern to the whole path, and exactly one file name may follow the
    // build number. Unlike "$", "\z" does not tolerate a trailing line break.
    static const QRegularExpression packagePath(
        QStringLiteral("\\A/packages/orvento/(android|windows)/v1/[0-9]+/[^/]+\\z"));
    const std::optional<QString> packageHost = updatePackageHost();
    const QString path = url.path(QUrl::FullyEncoded);
    // Without a configured package host every cloud address is refused.
    const bool fromPackageServer = url.scheme() == QLatin1String("https") && packageHost &&
                                   url.host(QUrl::FullyEncoded) == *packageHost && effectivePort(url) == 443 &&
                                   !url.hasQuery() && packagePath.match(path).hasMatch();
    if (!fromPackageServer) {
        throw FormatError(QStringLiteral("Cloud-Updates müssen vom KAVREL-Paketserver geladen werden."));
    }
    // The path starts with a slash, so part 0 is empty: "/packages/orvento/windows/v1/121/a.exe"
    // has "121" as part 5. The comparison is by text, so "0121" does not match "121".
    if (path.split(QLatin1Char('/')).value(5) != info.version()) {
        throw FormatError(QStringLiteral("Downloadversion stimmt nicht mit der Kasse überein."));
    }
    return url;
}

} // namespace orvento
