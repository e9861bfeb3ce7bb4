// Arbitrary bytes as a method channel message: decoding must never read
// outside the buffer, recurse without bound or allocate by a claimed size;
// whatever it accepts writes back to exactly the same bytes.

#include "channel/channel_errors.h"
#include "channel/standard_method_codec.h"

#include <cstddef>
#include <cstdint>

using orvento::channel::CodecException;
using orvento::channel::StandardMethodCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const StandardMethodCodec codec;
    // The byte form is canonical: an accepted message re-encodes to itself.
    try {
        const auto value = codec.decodeValue(bytes);
        if (codec.encodeValue(value) != bytes || !(codec.decodeValue(bytes) == value)) {
            __builtin_trap();
        }
    } catch (const CodecException &) {
    }
    try {
        const auto call = codec.decodeMethodCall(bytes);
        if (codec.encodeMethodCall(call) != bytes) {
            __builtin_trap();
        }
    } catch (const CodecException &) {
    }
    try {
        const auto reply = codec.decodeReply(bytes);
        if (codec.encodeReply(reply) != bytes) {
            __builtin_trap();
        }
    } catch (const CodecException &) {
    }
    return 0;
}
