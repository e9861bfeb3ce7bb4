#pragma once

// Decoding of what arrives over MQTT and the rules of chunked cloud
// downloads. Plain functions without coroutines or sockets, so the fuzz
// build compiles them as they are.

#include "core/errors.h"
#include "data/models/json_reader.h"
#include "data/models/snapshot.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace orvento {

// A payload that starts with the gzip signature but does not inflate.
class GzipFormatError : public FormatError {
public:
    using FormatError::FormatError;
};

// A payload that is not well-formed UTF-8.
class Utf8FormatError : public FormatError {
public:
    using FormatError::FormatError;
};

namespace mqttpayload {

// Inflated payloads larger than this are refused (a message that claims
// gigabytes must not take the display's memory).
inline constexpr std::int64_t defaultMaxInflatedBytes = 64LL * 1024 * 1024;

// Bytes the JSON parser reads beyond the end of a text; a text with this
// much spare capacity behind it is parsed where it lies, without a copy.
inline constexpr qsizetype parserPadding = 64;

// At least two bytes, the first two 0x1F 0x8B.
bool hasGzipSignature(const QByteArray &payload);

// Inflates every gzip member of data; GzipFormatError for damaged or
// truncated data and for more than maxBytes of output.
QByteArray gunzip(const QByteArray &data, std::int64_t maxBytes = defaultMaxInflatedBytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence.
bool isValidUtf8(const char *data, std::size_t size);
inline bool isValidUtf8(const QByteArray &bytes)
{
    return isValidUtf8(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A received payload as UTF-8 text: inflated when it carries the gzip
// signature, then checked to be strict UTF-8 (the bytes are returned as
// they are). GzipFormatError / Utf8FormatError otherwise; FormatError for a
// plain payload larger than maxInflatedBytes.
QByteArray decodeText(const QByteArray &payload, std::int64_t maxInflatedBytes = defaultMaxInflatedBytes);

// JSON text parsed; FormatError when it is not JSON, nests too deep or is
// not UTF-8.
std::shared_ptr<const JsonDocument> parseJson(const QByteArray &utf8);

// What a message on the changes topic says.
struct ChangeMessage {
    enum class Kind { ignored, printAvailable, batch };
    Kind kind = Kind::ignored;
    std::optional<DeltaBatch> batch;
};

// A decoded changes message: not an object is ignored; "Kind" (this exact
// key) equal to the text "print_available" is the print notice; anything
// else is read as a change batch. FormatError when the text is not JSON.
ChangeMessage readChangeMessage(const QByteArray &utf8);

// Cloud downloads.
inline constexpr std::int64_t chunkBytes = 65536;
inline constexpr int maxChunkBase64Chars = 87384; // Base64 of 65,536 bytes
inline constexpr std::int64_t documentLimit = 20971520;  // 20 MiB
inline constexpr std::int64_t smallFileLimit = 8388608;  // 8 MiB

// A download refused by the client's own rules, with the status and text
// the transport reports.
struct DownloadRefusal {
    int status = 0;
    QString message;
};

struct CloudDownloadTarget {
    QString chunkRoute;
    std::int64_t sizeLimit = 0;
};

// Maps a download route ("zrk/v1/orvento/<ws>/documents/<id>",
// ".../side-dish-images/<uuid>" or "zrk/files/<name>.wav") to its chunk route
// and size limit, or refuses it.
std::variant<CloudDownloadTarget, DownloadRefusal> planCloudDownload(const QString &route, int workstationId);

// Collects the chunks of one cloud download and checks each reply.
class CloudChunkAssembler {
public:
    enum class Outcome { more, done, refused, badBase64, overLimit };

    CloudChunkAssembler(std::int64_t sizeLimit, std::optional<std::int64_t> maxBytes = std::nullopt)
        : sizeLimit_(sizeLimit), maxBytes_(maxBytes)
    {
    }

    std::int64_t received() const { return bytes_.size(); }
    // The reply content (an object, or an empty one) of the next chunk.
    // On refused, refusal() holds status and text.
    Outcome accept(const JsonReader &content);
    const DownloadRefusal &refusal() const { return refusal_; }
    QByteArray takeBytes() { return std::move(bytes_); }

private:
    std::int64_t sizeLimit_;
    std::optional<std::int64_t> maxBytes_;
    std::optional<std::int64_t> expectedTotal_;
    std::optional<QString> expectedVersion_;
    QByteArray bytes_;
    DownloadRefusal refusal_;
};

} // namespace mqttpayload
} // namespace orvento
