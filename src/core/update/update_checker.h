#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/update/update_info.h"
#include "data/models/json_reader.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace orvento {

namespace detail {
class HttpGet;
}

class OrventoTransport;

// The largest package an update may announce: 512 MiB.
inline constexpr std::int64_t maxUpdatePackageBytes = 536870912;

// The time limits of the checker's own HTTP client.
struct UpdateCheckerSettings {
    Millis connectTimeout{5000};
    Millis receiveTimeout{120000};
};

// Asks the server whether a build newer than the running one exists. One
// checker per check; the transport must outlive it. On a cloud connection
// the question goes through the transport; on a local one the checker asks
// the server's HTTP interface with its own client (every status is a reply,
// redirections are not followed).
class UpdateChecker {
public:
    UpdateChecker(std::int64_t currentVersion, OrventoTransport &transport, UpdateCheckerSettings settings = {},
                  Scheduler &scheduler = Scheduler::system());
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker &) = delete;
    UpdateChecker &operator=(const UpdateChecker &) = delete;

    std::int64_t currentVersion() const { return currentVersion_; }

    // The offered update, or none when there is no newer build or the reply
    // is no usable description. Failures of the transport and of the HTTP
    // client reach the caller.
    Task<std::optional<UpdateInfo>> check();

    // The description of a reply: a JSON array whose first element is an
    // object. On a cloud connection only an https "cloudDownloadUrl" with a
    // host and without user information is kept as the address.
    static std::optional<UpdateInfo> parse(const std::shared_ptr<const JsonDocument> &document, JsonNode data,
                                           std::int64_t currentVersion, bool cloud = false);
    // The same for a value built in code.
    static std::optional<UpdateInfo> parse(const Json &data, std::int64_t currentVersion, bool cloud = false);

private:
    struct Life {};

    std::int64_t currentVersion_;
    OrventoTransport &transport_;
    UpdateCheckerSettings settings_;
    Scheduler &scheduler_;
    std::unique_ptr<QNetworkAccessManager> httpClient_;
    std::weak_ptr<detail::HttpGet> running_;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
};

// Decides whether an update may be downloaded and from where: the download
// address, or a FormatError with the German reason. On a local connection
// (serverAddress: the server's HTTP base address) the package must come from
// that same server; on a cloud connection only from the update package
// server (updatePackageHost of the deployment file) over https on port 443,
// with the package path of this build. The address is returned with its dot
// segments resolved: that is what gets fetched.
QUrl validateUpdate(const UpdateInfo &info, bool cloud, const std::optional<QString> &serverAddress);

} // namespace orvento
