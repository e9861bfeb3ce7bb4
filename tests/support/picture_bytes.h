#pragma once

// Picture bytes for the side-dish tests: real PNGs, and PNGs that lie about
// their size.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

#include <zlib.h>

namespace orvento::test {

inline QByteArray pngBytes(int width, int height, QColor colour = QColor(0xFF3070C0))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small PNG whose header (with a valid checksum) claims the given size.
inline QByteArray pngClaiming(int width, int height)
{
    QByteArray bytes = pngBytes(4, 4);
    // Signature (8), length (4), "IHDR" (4), then width and height.
    qToBigEndian<quint32>(quint32(width), bytes.data() + 16);
    qToBigEndian<quint32>(quint32(height), bytes.data() + 20);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData() + 12), 17);
    qToBigEndian<quint32>(quint32(crc), bytes.data() + 29);
    return bytes;
}

} // namespace orvento::test
