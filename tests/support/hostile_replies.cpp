/*
 * Builds replies and payloads that strain a client: bodies nested too deep, sent too slowly, too
 * long or without end, and text and numbers outside the usual ranges. The streamed replies give
 * the reply a pump callback that works out each piece from the offset it is passed, so a long body
 * needs no more storage than one piece. The gzip reply is compressed ahead of time and held only
 * in that small form.
 */
#include "support/hostile_replies.h"

#include <QFile>

#include <zlib.h>

#include <unistd.h>

namespace orvento::test::hostile {

QByteArray deepNesting(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

FakeZrkReply endlessChunkedBody()
{
    FakeZrkReply reply;
    reply.contentType = "application/json";
    // The array opened here is never closed, and since the pump ignores its offset, each piece
    // repeats the same opening followed by 64 KiB of spaces.
    const QByteArray piece = QByteArray("{\"StreamId\":\"S1\",\"Changes\":[") + QByteArray(64 * 1024, ' ');
    reply.pump = [piece](qint64) { return piece; };
    reply.pumpIntervalMs = 1;
    return reply;
}

FakeZrkReply trickle(QByteArray body, int intervalMs)
{
    FakeZrkReply reply;
    reply.contentType = "application/json";
    reply.declaredLength = body.size();
    reply.pump = [body](qint64 offset) { return offset < body.size() ? body.mid(offset, 1) : QByteArray(); };
    reply.pumpIntervalMs = intervalMs;
    return reply;
}

FakeZrkReply hugeBody(qint64 bytes)
{
    FakeZrkReply reply;
    reply.contentType = "application/json";
    reply.declaredLength = bytes;
    const QByteArray piece = QByteArray(256 * 1024, ' ');
    // The last piece is cut to the declared length: with 300000 bytes, the call at offset 262144
    // returns 37856, and one at 300000 returns nothing.
    reply.pump = [piece, bytes](qint64 offset) { return offset < bytes ? piece.left(bytes - offset) : QByteArray(); };
    reply.pumpIntervalMs = 0;
    return reply;
}

QByteArray gzipBomb(qint64 inflatedBytes)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    char buffer[64 * 1024];
    qint64 left = inflatedBytes;
    do {
        const auto take = static_cast<uInt>(std::min<qint64>(left, zeros.size()));
        left -= take;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        z.avail_in = take;
        // Only the last block may finish the stream. For 2.5 MiB the takes are 1, 1 and 0.5 MiB,
        // and the third one passes Z_FINISH.
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer means zlib may hold more, so it is called again until it leaves
        // room.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    return out;
}

FakeZrkReply gzipBombReply(qint64 inflatedBytes)
{
    FakeZrkReply reply = FakeZrkReply::bytes(gzipBomb(inflatedBytes), "application/json");
    reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    return reply;
}

QByteArray invalidUtf8Batch(const QByteArray &stream, std::int64_t from, std::int64_t to)
{
    // A lone continuation byte, an overlong form, a surrogate and a byte
    // that never occurs in UTF-8.
    const QByteArray bad = "\x80\xC0\xAF\xED\xA0\x80\xFF";
    // The bad bytes stand only inside quoted strings, so the JSON structure around them stays
    // whole.
    return "{\"StreamId\":\"" + stream + bad + "\",\"FromSequence\":" + QByteArray::number(from) +
           ",\"ToSequence\":" + QByteArray::number(to) + ",\"Changes\":[{\"ChangeType\":\"bon.upserted" + bad +
           "\",\"BonId\":\"b1" + bad + "\",\"Bon\":{\"Id\":\"b1" + bad + "\",\"Number\":5,\"TableDisplay\":\"" + bad +
           "\",\"Lines\":[{\"Id\":\"l" + bad + "\",\"Description\":\"" + bad + "\"}]}}]}";
}

QByteArray hugeNumberBatch(const QByteArray &stream)
{
    // Both 1e400 and 10,000 nines lie beyond the range of a double, which ends near 1.8e308, and
    // of a 64-bit integer.
    const QByteArray digits(10000, '9');
    return "{\"StreamId\":\"" + stream + "\",\"FromSequence\":1e400,\"ToSequence\":" + digits +
           ",\"Changes\":[{\"ChangeType\":\"bon.upserted\",\"BonId\":\"b1\",\"Bon\":{\"Id\":\"b1\",\"Number\":" + digits +
           ",\"TableNumber\":-1e400,\"Lines\":[{\"Id\":\"l1\",\"Quantity\":1e400,\"SelectedQuantity\":" + digits +
           "}]}}]}";
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The second field counts resident pages, hence the multiplication by the page size; a missing
    // field yields 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace orvento::test::hostile
