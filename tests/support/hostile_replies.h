#pragma once

#include "support/fake_zrk_server.h"

#include <QByteArray>

#include <cstdint>

// Replies of a server that misbehaves, for the fake server's HTTP side and,
// as payloads, for its MQTT side. Each stands for something a broken or
// hostile peer really sends; none of them is ever held in memory whole when
// it is large.
namespace orvento::test::hostile {

// "[[[ ... ]]]" nested depth times.
QByteArray deepNesting(int depth);

// 200, chunked, a piece of JSON-looking bytes every few milliseconds, never
// ending.
FakeZrkReply endlessChunkedBody();

// 200 with a correct Content-Length: its headers, then `body` one byte every
// intervalMs real milliseconds.
FakeZrkReply trickle(QByteArray body, int intervalMs);

// 200 with a correct Content-Length of `bytes`, streamed as fast as the client
// reads.
FakeZrkReply hugeBody(qint64 bytes);

// 200 whose body is gzip with Content-Encoding: gzip and inflates to
// inflatedBytes of zeros.
FakeZrkReply gzipBombReply(qint64 inflatedBytes);

// gzip of inflatedBytes zeros (about a thousandth of that).
QByteArray gzipBomb(qint64 inflatedBytes);

// A change batch of the stream whose every string field holds bytes that
// are not UTF-8.
QByteArray invalidUtf8Batch(const QByteArray &stream, std::int64_t from, std::int64_t to);

// A change batch whose sequences and bon number are 1e400 and a number of
// 10,000 digits.
QByteArray hugeNumberBatch(const QByteArray &stream);

// The process's resident memory in bytes.
qint64 residentBytes();

} // namespace orvento::test::hostile
