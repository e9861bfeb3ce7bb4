/*
 * Sends an ICMP echo request over IPv4 and decides from the packets that come back whether the
 * address answered. open() hands out a handle that owns one socket and remembers whether it is
 * raw, since a raw socket delivers the IP header in front of the ICMP message. echo() builds and
 * sends the packet, then reads until a packet is judged to concern this request or the wait is
 * over. Foreign packets can arrive in between, so address, identifier and sequence are matched
 * together. The sequence counter is shared by all handles of the process.
 */
#include "printer_probe/socket_icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace orvento::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t echoRequest = 8;
constexpr std::uint8_t echoReply = 0;

// One's complement sum over big-endian 16-bit words, as ICMP requires. With identifier 0x1234 and
// sequence 1 the words are 0x0800, 0, 0x1234, 0x0001 and the padded payload 0, so the sum is
// 0x1a35 and the result 0xe5ca.
std::uint16_t checksum(const unsigned char *data, std::size_t length)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i]) << 8 | data[i + 1];
    }
    // An odd last byte counts as the high half of a word padded with zero; the 9-byte echo packet
    // takes this path.
    if (length % 2) {
        sum += static_cast<std::uint32_t>(data[length - 1]) << 8;
    }
    // One fold can carry again: 0x2fffe becomes 0x10000 and only then 1, hence the loop.
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Atomic because checks on different threads may draw numbers at once. The first value is 1, and
// after 65535 it wraps to 0.
std::uint16_t nextSequence()
{
    static std::atomic<std::uint16_t> sequence{0};
    return ++sequence;
}

class SocketHandle final : public IcmpEcho::Handle {
public:
    SocketHandle(int fd, bool raw) : fd_(fd), raw_(raw) {}
    ~SocketHandle() override { ::close(fd_); }

    // The address is in network byte order: it goes into s_addr unchanged and is later compared
    // with received addresses the same way.
    IcmpEcho::Reply echo(std::uint32_t address, std::chrono::milliseconds wait) override
    {
        // The identifier is ours on a raw socket; on an unprivileged one the
        // kernel puts in the socket's own and hands us only its replies.
        const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid() & 0xffff);
        const std::uint16_t sequence = nextSequence();
        unsigned char packet[9] = {};
        packet[0] = echoRequest;
        packet[4] = static_cast<unsigned char>(identifier >> 8);
        packet[5] = static_cast<unsigned char>(identifier & 0xff);
        packet[6] = static_cast<unsigned char>(sequence >> 8);
        packet[7] = static_cast<unsigned char>(sequence & 0xff);
        packet[8] = 0; // the one byte of payload
        // Bytes 2 and 3 must still be zero here, because the checksum is defined over the packet
        // with its own field cleared.
        const std::uint16_t sum = checksum(packet, sizeof packet);
        packet[2] = static_cast<unsigned char>(sum >> 8);
        packet[3] = static_cast<unsigned char>(sum & 0xff);

        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = address;
        if (::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0) {
            // No route, an unreachable route, a refused send.
            return IcmpEcho::Reply::failureStatus;
        }
        std::uint16_t expectedIdentifier = identifier;
        // Asked after sendto, since the kernel gives an unbound ICMP datagram socket its
        // identifier at the first send and reports it as the local port. If the query fails, the
        // process-based identifier stays in use.
        if (!raw_) {
            sockaddr_in local{};
            socklen_t length = sizeof local;
            if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
                expectedIdentifier = ntohs(local.sin_port);
            }
        }

        // Fixed once, so unrelated packets and interrupted calls can't prolong the wait. The
        // steady clock keeps it independent of changes to the system time.
        const auto deadline = Clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The remainder is cut to whole milliseconds, so less than 1 ms counts as expired. A
            // wait of zero ends here without reading anything.
            if (left <= 0) {
                return IcmpEcho::Reply::noReply;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return IcmpEcho::Reply::noReply;
            }
            // Large enough for what judge() reads: at most 60 + 8 + 60 + 8 = 136 bytes, with both
            // IP headers at their longest. The rest of a longer packet is dropped.
            unsigned char buffer[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from),
                                           &fromLength);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                // An ICMP error for our request reported on the socket.
                return IcmpEcho::Reply::failureStatus;
            }
            const auto verdict = judge(buffer, static_cast<std::size_t>(got), from, address, expectedIdentifier,
                                       sequence);
            if (verdict) {
                return *verdict;
            }
        }
    }

private:
    // Success for our echo's reply, failure for an ICMP error about our
    // echo; none for anything else, which is not ours.
    std::optional<IcmpEcho::Reply> judge(const unsigned char *data, std::size_t length, const sockaddr_in &from,
                                         std::uint32_t address, std::uint16_t identifier,
                                         std::uint16_t sequence) const
    {
        std::size_t offset = 0;
        if (raw_) {
            if (length < 20) {
                return std::nullopt;
            }
            // The low half of the first byte is the header length in 4-byte words: 0x45 gives 5 *
            // 4 = 20. Options can raise it to 60, so the ICMP start can't be assumed at 20.
            offset = static_cast<std::size_t>(data[0] & 0x0f) * 4;
            if (offset < 20 || length < offset) {
                return std::nullopt;
            }
        }
        // The subtraction can't wrap below zero, as the raw branch has made sure that offset is no
        // larger than length.
        if (length - offset < 8) {
            return std::nullopt;
        }
        const unsigned char *icmp = data + offset;
        auto field16 = [](const unsigned char *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); };
        if (icmp[0] == echoReply) {
            if (from.sin_addr.s_addr == address && field16(icmp + 4) == identifier && field16(icmp + 6) == sequence) {
                return IcmpEcho::Reply::success;
            }
            return std::nullopt;
        }
        // Such an error may come from a router on the way, so the sender is not compared; the
        // destination inside the quoted header is. With two 20-byte IP headers on a raw socket,
        // the quote starts at 28 and at least 56 bytes are needed.
        if (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED) {
            // The quoted IP header and the first 8 bytes of our request.
            const std::size_t quoted = offset + 8;
            if (length < quoted + 20) {
                return std::nullopt;
            }
            const std::size_t innerHeader = static_cast<std::size_t>(data[quoted] & 0x0f) * 4;
            if (innerHeader < 20 || length < quoted + innerHeader + 8) {
                return std::nullopt;
            }
            const unsigned char *inner = data + quoted;
            std::uint32_t innerTarget = 0;
            // Offset 16 of an IPv4 header is the destination. It is copied because the buffer
            // position need not be aligned for a 32-bit read, and it keeps network byte order.
            std::memcpy(&innerTarget, inner + 16, sizeof innerTarget);
            const unsigned char *request = inner + innerHeader;
            if (innerTarget == address && request[0] == echoRequest && field16(request + 4) == identifier &&
                field16(request + 6) == sequence) {
                return IcmpEcho::Reply::failureStatus;
            }
        }
        return std::nullopt;
    }

    int fd_;
    bool raw_;
};

void reportToStandardError(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

} // namespace

SocketIcmp::SocketIcmp(Report report) : report_(report ? std::move(report) : Report(reportToStandardError)) {}

std::unique_ptr<IcmpEcho::Handle> SocketIcmp::open()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        return std::make_unique<SocketHandle>(fd, false);
    }
    // Saved at once, because the second socket call may overwrite errno and the report names both
    // reasons.
    const int dgramError = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        return std::make_unique<SocketHandle>(fd, true);
    }
    const int rawError = errno;
    report_(std::string("Druckerpruefung: kein ICMP-Socket (") + std::strerror(dgramError) + ", roh: " +
            std::strerror(rawError) +
            "); net.ipv4.ping_group_range muss die Gruppe des Programms enthalten oder das Programm CAP_NET_RAW haben");
    return nullptr;
}

} // namespace orvento::host
