#pragma once

#include <QByteArray>

namespace orvento::test {

// Compresses the bytes as one gzip member (as the server sends them).
QByteArray gzip(const QByteArray &data);

} // namespace orvento::test
