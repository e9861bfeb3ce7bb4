#pragma once

#include "channel/channel_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace orvento::channel {

// A call on a method channel: the method's name and one argument value.
struct MethodCall {
    QString method;
    ChannelValue arguments;
};

// One of the three answers to a call.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    ChannelValue value;   // Success
    QString code;         // Error
    QString message;      // Error
    ChannelValue details; // Error

    static MethodReply success(ChannelValue value);
    static MethodReply error(QString code, QString message, ChannelValue details = {});
    static MethodReply notImplemented();
};

// The method codec both deliverables speak. Its byte form is the project's
// own:
//
//   value   := tag payload
//     0x00 null | 0x01 false | 0x02 true
//     0x03 int32  4 bytes little-endian
//     0x04 int64  8 bytes little-endian, only for values outside 32 bits
//     0x05 real   8 bytes IEEE-754 binary64, little-endian
//     0x06 string length, that many bytes of UTF-8
//     0x07 bytes  length, that many bytes
//     0x08 list   count, count values
//     0x09 map    count, count pairs of key value and value
//   length, count := unsigned LEB128, shortest form, at most 2^31 - 1
//
//   call          := 0xC1 name(length, UTF-8) value
//   success reply := 0xA1 value
//   error reply   := 0xA2 code(length, UTF-8) message(length, UTF-8) details value
//   not implemented := no bytes at all
//
// Containers nest at most 64 deep. Decoding is strict: a length or count
// beyond the bytes left, an unknown tag, a 64-bit integer that fits into 32
// bits, invalid UTF-8, deeper nesting or bytes after the end all throw
// CodecException; nothing is allocated by a size the input merely claims.
// Encoding throws CodecException for a value nested too deep.
class StandardMethodCodec {
public:
    static constexpr int maxDepth = 64;

    QByteArray encodeValue(const ChannelValue &value) const;
    ChannelValue decodeValue(QByteArrayView bytes) const;

    QByteArray encodeMethodCall(const MethodCall &call) const;
    MethodCall decodeMethodCall(QByteArrayView bytes) const;

    QByteArray encodeReply(const MethodReply &reply) const;
    MethodReply decodeReply(QByteArrayView bytes) const;

    QByteArray encodeSuccessEnvelope(const ChannelValue &value) const;
    QByteArray encodeErrorEnvelope(const QString &code, const QString &message, const ChannelValue &details = {}) const;
};

} // namespace orvento::channel
