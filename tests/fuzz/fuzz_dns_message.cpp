// Arbitrary bytes as a multicast DNS message: parsing must never read outside
// the buffer, loop, or fail on a name it wrote itself.

#include "core/discovery/dns_message.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto message = orvento::dns::parseMessage(bytes);
    if (!message) {
        return 0;
    }
    // What was read can be written again and reads back the same.
    const QByteArray again = orvento::dns::buildMessage(*message);
    if (!again.isEmpty()) {
        const auto reread = orvento::dns::parseMessage(again);
        if (!reread || reread->answers.size() != message->answers.size() ||
            reread->questions.size() != message->questions.size()) {
            __builtin_trap();
        }
        for (qsizetype i = 0; i < message->answers.size(); ++i) {
            if (!orvento::dns::sameName(reread->answers[i].name, message->answers[i].name)) {
                __builtin_trap();
            }
        }
    }
    for (const auto *section : {&message->answers, &message->additionals}) {
        for (const auto &record : *section) {
            (void)orvento::dns::labelsFromName(record.name);
            (void)orvento::dns::labelsFromName(record.target);
            (void)record.ipv4Text();
        }
    }
    return 0;
}
