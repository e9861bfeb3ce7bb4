/*
 * Turns raw message payloads into checked text and JSON, and handles cloud downloads that arrive
 * in chunks. An incoming payload passes through decodeText, which inflates gzip and verifies size
 * and UTF-8; readChangeMessage then parses the text and sorts it into a print notice or a delta
 * batch. Errors on this path are thrown as exceptions. The download side reports refusals as
 * values instead: planCloudDownload maps a requested route to a chunk route with a size limit, and
 * CloudChunkAssembler joins the chunks strictly in order, keeping its progress between calls.
 */
#include "data/transport/mqtt_payload.h"

#include <simdjson.h>

#include <QRegularExpression>
#include <QUrl>

#include <zlib.h>

#include <cctype>

namespace orvento::mqttpayload {

// simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so the build stops if
// parserPadding promises fewer.
static_assert(parserPadding >= static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));

bool hasGzipSignature(const QByteArray &payload)
{
    // Plain text cannot be mistaken for gzip here: 0x8B is a UTF-8 continuation byte and cannot
    // follow 0x1F in valid text. The casts matter because char may be signed, and 0x8B would then
    // compare as a negative number.
    return payload.size() >= 2 && static_cast<unsigned char>(payload[0]) == 0x1F &&
           static_cast<unsigned char>(payload[1]) == 0x8B;
}

QByteArray gunzip(const QByteArray &data, std::int64_t maxBytes)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept only the gzip wrapper, not zlib or raw
    // deflate streams.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        throw GzipFormatError(QStringLiteral("gzip: zlib nicht verfügbar"));
    }
    // Releases the inflate state on every exit, including the throws below; it is declared only
    // after the initialisation has succeeded.
    struct End {
        z_stream *s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    while (true) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof(buffer);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const auto produced = static_cast<qsizetype>(sizeof(buffer) - stream.avail_out);
        // Tested before appending, so a small input that expands enormously costs at most maxBytes
        // plus one buffer. The sum runs over all members together; exactly maxBytes still passes.
        if (out.size() + produced > maxBytes) {
            throw GzipFormatError(QStringLiteral("gzip: entpackte Nachricht zu groß"));
        }
        out.append(buffer, produced);
        if (rc == Z_STREAM_END) {
            // A gzip stream may consist of several members. The result is complete only when the
            // input ends together with a member; otherwise inflateReset keeps the input position
            // and the next bytes must start a new gzip header, so trailing garbage ends as damaged
            // data.
            if (stream.avail_in == 0) {
                return out;
            }
            // A further member follows.
            if (inflateReset(&stream) != Z_OK) {
                throw GzipFormatError(QStringLiteral("gzip: beschädigte Daten"));
            }
            continue;
        }
        if (rc == Z_OK) {
            continue;
        }
        // No input left, nothing produced and no stream end: the data was cut off. Empty input
        // ends here too.
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && produced == 0) {
            throw GzipFormatError(QStringLiteral("gzip: Daten unvollständig"));
        }
        if (rc == Z_BUF_ERROR && produced > 0) {
            continue;
        }
        throw GzipFormatError(QStringLiteral("gzip: beschädigte Daten"));
    }
}

bool isValidUtf8(const char *data, std::size_t size)
{
    // The parser's own check: the same strict rules, many bytes at a time.
    return simdjson::validate_utf8(data, size);
}

QByteArray decodeText(const QByteArray &payload, std::int64_t maxInflatedBytes)
{
    // A plain payload has the same bound as an inflated one.
    if (!hasGzipSignature(payload) && payload.size() > maxInflatedBytes) {
        throw FormatError(QStringLiteral("Nachricht ist größer als ") + QString::number(maxInflatedBytes) +
                          QStringLiteral(" Bytes"));
    }
    // A plain payload is shared, not copied, by QByteArray's implicit sharing. The UTF-8 check
    // comes after inflating because it applies to the text, not to the compressed bytes.
    QByteArray bytes = hasGzipSignature(payload) ? gunzip(payload, maxInflatedBytes) : payload;
    if (!isValidUtf8(bytes)) {
        throw Utf8FormatError(QStringLiteral("Nachricht ist kein gültiges UTF-8"));
    }
    return bytes;
}

std::shared_ptr<const JsonDocument> parseJson(const QByteArray &utf8)
{
    JsonError error = JsonError::none;
    auto document = JsonDocument::parse(utf8, &error);
    if (!document) {
        QString message = QStringLiteral("Nachricht ist kein JSON");
        // A plain syntax error gets the bare message; other causes are appended to it.
        if (error != JsonError::malformed) {
            message += QStringLiteral(": ") + jsonErrorText(error);
        }
        throw FormatError(message);
    }
    return document;
}

ChangeMessage readChangeMessage(const QByteArray &utf8)
{
    auto document = parseJson(utf8);
    ChangeMessage result;
    // Valid JSON whose root is not an object is no error: the caller gets a default-constructed
    // result. The root is tested before the document is moved into the reader, which leaves the
    // pointer null.
    if (!document->root().isObject()) {
        return result;
    }
    const JsonReader reader(std::move(document));
    // "Kind" by this exact key; a repeated key reads as its last value.
    const std::optional<JsonNode> kind = reader.node().find("Kind");
    if (kind && kind->isString() && kind->stringView() == "print_available") {
        result.kind = ChangeMessage::Kind::printAvailable;
        return result;
    }
    // Every other object is read as a batch, also when "Kind" is missing, is not a string or has
    // an unknown value.
    result.kind = ChangeMessage::Kind::batch;
    result.batch = DeltaBatch::fromJson(reader);
    return result;
}

namespace {

// badRoute answers a route that is malformed as a reference, notAllowed a well-formed one that
// matches no permitted pattern.
const DownloadRefusal badRoute{400, QStringLiteral("Ungültiger Cloud-Downloadpfad.")};
const DownloadRefusal notAllowed{400, QStringLiteral("Dieser Cloud-Download ist nicht zugelassen.")};

// Leaves out untouched on failure. For example "a%20b" becomes "a b"; "%4" and "%zz" are rejected,
// and "+" stays a plus sign.
bool decodeSegment(const QString &raw, QString &out)
{
    // Only well-formed percent escapes; the decoded bytes must be UTF-8.
    QByteArray bytes;
    const QByteArray utf8 = raw.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '%') {
            if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(utf8[i + 2]))) {
                return false;
            }
            const int v = utf8.mid(i + 1, 2).toInt(nullptr, 16);
            bytes.append(static_cast<char>(v));
            i += 2;
        } else {
            bytes.append(utf8[i]);
        }
    }
    // Checked before the conversion because fromUtf8 would silently put replacement characters in
    // place of invalid bytes.
    if (!isValidUtf8(bytes)) {
        return false;
    }
    out = QString::fromUtf8(bytes);
    return true;
}

} // namespace

std::variant<CloudDownloadTarget, DownloadRefusal> planCloudDownload(const QString &route, int workstationId)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    // Anchored as a whole: "$" alone would also match before a final line
    // break, which would then reach the chunk route.
    static const QRegularExpression documentId(QRegularExpression::anchoredPattern(QStringLiteral("[a-fA-F0-9]{32}")));
    static const QRegularExpression pictureId(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}")));

    // A URI reference: a scheme ends before the first "/", "?" or "#".
    const qsizetype firstDelimiter = [&]() {
        qsizetype p = route.size();
        for (QChar d : {QChar('/'), QChar('?'), QChar('#')}) {
            const qsizetype at = route.indexOf(d);
            if (at >= 0 && at < p) {
                p = at;
            }
        }
        return p;
    }();
    if (scheme.match(route.left(firstDelimiter)).hasMatch() || route.startsWith(QStringLiteral("//")) ||
        route.contains(QChar('?')) || route.contains(QChar('#'))) {
        return badRoute;
    }
    QString path = route;
    if (path.startsWith(QChar('/'))) {
        path.remove(0, 1);
    }
    QStringList segments;
    // Split first, decode afterwards: an escaped "%2F" thus stays inside its segment and cannot
    // create another path level. Empty segments are kept, so a trailing slash changes the count
    // and matches no pattern.
    for (const QString &raw : path.split(QChar('/'))) {
        QString decoded;
        if (!decodeSegment(raw, decoded)) {
            return badRoute;
        }
        segments.append(decoded);
    }
    const QString ws = QString::number(workstationId);
    const QString prefix = QStringLiteral("zrk/orvento/") + ws;
    // The workstation in the route must be the caller's own, compared as text: for workstation 7,
    // "07" does not match.
    if (segments.size() == 6 && segments[0] == "zrk" && segments[1] == "v1" && segments[2] == "orvento" &&
        segments[3] == ws) {
        if (segments[4] == "documents" && documentId.match(segments[5]).hasMatch()) {
            // The pattern admits only hex digits, so the id goes into the new route without
            // escaping.
            return CloudDownloadTarget{prefix + "/documents/" + segments[5] + "/chunks", documentLimit};
        }
        if (segments[4] == "side-dish-images" && pictureId.match(segments[5]).hasMatch()) {
            return CloudDownloadTarget{prefix + "/side-dish-images/" + segments[5] + "/chunks", smallFileLimit};
        }
        return notAllowed;
    }
    if (segments.size() == 3 && segments[0] == "zrk" && segments[1] == "files") {
        const QString &name = segments[2];
        // Tested on the decoded name, so escaped separators such as "%5C" or "%2F" are caught as
        // well.
        if (name.contains(QChar('\\')) || name.contains(QChar('/')) || name.contains(QChar(':')) ||
            !name.toLower().endsWith(QStringLiteral(".wav"))) {
            return notAllowed;
        }
        // The name was decoded above and must be escaped again: for workstation 7,
        // "zrk/files/a%20b.wav" leads to "zrk/orvento/7/sounds/a%20b.wav/chunks". The excluded
        // characters give the same result as JavaScript's encodeURIComponent.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name, "!~*'()"));
        return CloudDownloadTarget{prefix + "/sounds/" + encoded + "/chunks", smallFileLimit};
    }
    return notAllowed;
}

CloudChunkAssembler::Outcome CloudChunkAssembler::accept(const JsonReader &content)
{
    // The default of -1 makes a missing length or offset fail the checks below.
    const std::int64_t total = content.integer("TotalLength", -1);
    const QString data = content.string("Data");
    const QString version = content.string("Version");
    const std::int64_t offset = content.integer("Offset", -1);
    const std::int64_t have = bytes_.size();
    // The offset must equal the bytes already held, so repeated, skipped or reordered chunks are
    // refused. Total and version must match those of the first accepted chunk, which prevents
    // mixing two states of the file. The text length is bounded before any decoding.
    if (total < 1 || total > sizeLimit_ || (expectedTotal_ && total != *expectedTotal_) || version.isEmpty() ||
        (expectedVersion_ && version != *expectedVersion_) || offset != have || data.size() > maxChunkBase64Chars) {
        refusal_ = {409, QStringLiteral("Cloud-Datei ungültig oder während des Downloads geändert.")};
        return Outcome::refused;
    }
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool latin = true;
    // Checked on the original string, since toLatin1 replaces characters it cannot represent.
    for (QChar ch : data) {
        latin = latin && ch.unicode() < 0x80;
    }
    if (!decoded || !latin) {
        return Outcome::badBase64;
    }
    const QByteArray &chunk = *decoded;
    if (chunk.isEmpty() || chunk.size() > chunkBytes || have + chunk.size() > total) {
        refusal_ = {400, QStringLiteral("Ungültiger Dateiblock.")};
        return Outcome::refused;
    }
    // The separate, optional maxBytes_ limit is tested before appending, so the bytes held stay
    // unchanged and refusal_ is not set.
    if (maxBytes_ && have + chunk.size() > *maxBytes_) {
        return Outcome::overLimit;
    }
    bytes_.append(chunk);
    // With a total of 10, a chunk of 6 bytes at offset 0 gives more, and one of 4 bytes at offset
    // 6 gives done.
    if (bytes_.size() == total) {
        return Outcome::done;
    }
    expectedTotal_ = total;
    expectedVersion_ = version;
    return Outcome::more;
}

} // namespace orvento::mqttpayload
