// Arbitrary bytes through what the MQTT transport does with a received
// payload: gzip by signature, strict UTF-8, then the changes-topic reading
// and the reply envelope. The first byte picks further paths: the cloud
// download route rules and the chunk checks on the decoded JSON.

#include "data/transport/mqtt_payload.h"
#include "data/transport/zrk_envelope.h"

#include <cstddef>
#include <cstdint>

using namespace orvento;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const std::uint8_t mode = data[0];
    QByteArray text;
    try {
        // A small inflation limit keeps gzip bombs from using the memory.
        text = mqttpayload::decodeText(payload, 1 << 20);
    } catch (const FormatError &) {
        return 0;
    }
    if (!mqttpayload::isValidUtf8(text)) {
        __builtin_trap(); // decodeText let invalid UTF-8 through
    }
    try {
        (void)mqttpayload::readChangeMessage(text);
    } catch (const FormatError &) {
    }
    try {
        (void)ZrkResponse::decode(text);
    } catch (const FormatError &) {
    }
    if (mode & 1) {
        (void)mqttpayload::planCloudDownload(QString::fromUtf8(text), mode >> 1);
    }
    if (mode & 2) {
        try {
            const auto document = mqttpayload::parseJson(text);
            const JsonNode value = document->root();
            mqttpayload::CloudChunkAssembler assembler(mqttpayload::smallFileLimit, (mode & 4) ? 100 : 8388608);
            if (value.isArray()) {
                for (const auto &item : value.items()) {
                    if (assembler.accept(JsonReader(document, item)) != mqttpayload::CloudChunkAssembler::Outcome::more) {
                        break;
                    }
                }
            } else {
                (void)assembler.accept(JsonReader(document));
            }
        } catch (const FormatError &) {
        }
    }
    return 0;
}
