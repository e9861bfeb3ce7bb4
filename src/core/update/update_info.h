#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace orvento {

// The description of an offered client build, as the server sent it.
// Immutable; validateUpdate decides whether it may be downloaded.
class UpdateInfo {
public:
    UpdateInfo(QString version, std::optional<QString> url, std::optional<QString> sha256,
               std::optional<std::int64_t> sizeBytes)
        : version_(std::move(version)), url_(std::move(url)), sha256_(std::move(sha256)), sizeBytes_(sizeBytes)
    {
    }

    // Build number as the server wrote it (decimal digits once validated).
    const QString &version() const { return version_; }
    // Download address of the package.
    const std::optional<QString> &url() const { return url_; }
    // Expected SHA-256 of the package, lower-case hexadecimal.
    const std::optional<QString> &sha256() const { return sha256_; }
    // Announced size of the package in bytes.
    const std::optional<std::int64_t> &sizeBytes() const { return sizeBytes_; }

    // A copy with another download address.
    UpdateInfo withUrl(std::optional<QString> url) const { return UpdateInfo(version_, std::move(url), sha256_, sizeBytes_); }

    bool operator==(const UpdateInfo &) const = default;

private:
    QString version_;
    std::optional<QString> url_;
    std::optional<QString> sha256_;
    std::optional<std::int64_t> sizeBytes_;
};

} // namespace orvento
