// The codec holds no coroutine code, so the fuzz build compiles it as it is.

#include "channel/standard_method_codec.h"

#include "channel/channel_errors.h"

#include <bit>
#include <cstring>
#include <limits>

namespace orvento::channel {

namespace {

// The first byte of each encoded value, shared by Writer and Reader. Booleans need no payload
// because the tag itself carries the value.
enum Tag : std::uint8_t {
    TagNull = 0x00,
    TagFalse = 0x01,
    TagTrue = 0x02,
    TagInt32 = 0x03,
    TagInt64 = 0x04,
    TagReal = 0x05,
    TagString = 0x06,
    TagBytes = 0x07,
    TagList = 0x08,
    TagMap = 0x09,
};

// The envelope markers lie outside the tag range 0x00 to 0x09, so a bare value is never taken for
// a call or a reply.
constexpr std::uint8_t kCall = 0xC1;
constexpr std::uint8_t kSuccess = 0xA1;
constexpr std::uint8_t kError = 0xA2;
constexpr std::uint32_t kMaxLength = 0x7FFFFFFF;

// Being noreturn, it can end a function or a switch that must return a value, as in
// Reader::length() and Reader::value().
[[noreturn]] void fail(const char *what)
{
    throw CodecException(QStringLiteral("Ungueltige Kanalnachricht: ") + QString::fromLatin1(what));
}

// ---- writing ----

class Writer {
public:
    // Collects the bytes in order. The codec hands it out only after the last write, so an
    // exception midway discards the partial message.
    QByteArray out;

    void byte(std::uint8_t b) { out.append(static_cast<char>(b)); }

    // Writes the low count bytes, lowest first, by shifting, so the result does not depend on the
    // machine's byte order: 0x0102 with count 4 gives 02 01 00 00.
    void fixed(std::uint64_t bits, int count)
    {
        for (int i = 0; i < count; ++i) {
            byte(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }

    void length(qsizetype n)
    {
        // Must come before the cast to 32 bits, which would silently cut a larger size down to a
        // wrong but plausible length.
        if (n < 0 || static_cast<std::uint64_t>(n) > kMaxLength) {
            throw CodecException(QStringLiteral("Kanalwert zu gross"));
        }
        auto v = static_cast<std::uint32_t>(n);
        // Seven bits per byte, lowest group first, with the high bit set while more follow. 300
        // gives AC 02: the low seven bits 0x2C with 0x80 added, then 300 >> 7 = 2.
        while (v >= 0x80) {
            byte(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<std::uint8_t>(v));
    }

    void text(const QString &s)
    {
        // The length counts UTF-8 bytes, not QString units, so the text is converted first: "ü" is
        // one unit but two bytes.
        const QByteArray utf8 = s.toUtf8();
        length(utf8.size());
        out.append(utf8);
    }

    // depth is the number of containers around this value. Callers start at 0, and each list or
    // map passes depth + 1 to its contents.
    void value(const ChannelValue &v, int depth)
    {
        switch (v.type()) {
        case ChannelValue::Type::Null:
            byte(TagNull);
            return;
        case ChannelValue::Type::Bool:
            byte(*v.asBool() ? TagTrue : TagFalse);
            return;
        case ChannelValue::Type::Int32:
            byte(TagInt32);
            fixed(static_cast<std::uint32_t>(*v.asInt32()), 4);
            return;
        case ChannelValue::Type::Int64:
            byte(TagInt64);
            fixed(static_cast<std::uint64_t>(*v.asInt64()), 8);
            return;
        case ChannelValue::Type::Real:
            byte(TagReal);
            // Copies the bit pattern, so the sign of -0.0 and the payload of a NaN survive.
            fixed(std::bit_cast<std::uint64_t>(*v.asReal()), 8);
            return;
        case ChannelValue::Type::String:
            byte(TagString);
            text(*v.asString());
            return;
        case ChannelValue::Type::Bytes:
            byte(TagBytes);
            length(v.asBytes()->size());
            out.append(*v.asBytes());
            return;
        case ChannelValue::Type::List:
            // A list at depth 63 is the 64th level and still allowed. Its items at depth 64 may be
            // scalars, but even an empty container there is refused.
            if (depth >= StandardMethodCodec::maxDepth) {
                throw CodecException(QStringLiteral("Kanalwert zu tief verschachtelt"));
            }
            byte(TagList);
            length(static_cast<qsizetype>(v.asList()->size()));
            for (const auto &item : *v.asList()) {
                value(item, depth + 1);
            }
            return;
        case ChannelValue::Type::Map:
            if (depth >= StandardMethodCodec::maxDepth) {
                throw CodecException(QStringLiteral("Kanalwert zu tief verschachtelt"));
            }
            byte(TagMap);
            // Counts pairs, not single values; the reader expects twice as many values after it.
            length(static_cast<qsizetype>(v.asMap()->size()));
            for (const auto &[key, item] : *v.asMap()) {
                value(key, depth + 1);
                value(item, depth + 1);
            }
            return;
        }
    }
};

// ---- reading ----

// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence. A byte order mark is kept as a character.
bool decodeUtf8(const std::uint8_t *p, std::size_t n, QString &out)
{
    out.resize(static_cast<qsizetype>(n)); // UTF-16 never needs more units than UTF-8 bytes
    // Taken after the resize, which may move the buffer. The loop writes through this pointer
    // without growing the string again.
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    qsizetype written = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b0 = p[i];
        char32_t cp;
        std::size_t extra;
        if (b0 < 0x80) {
            dst[written++] = b0;
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            extra = 2;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            extra = 3;
        } else {
            // Reached by bytes that cannot start a character: 80 to BF are continuation bytes, C0
            // and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF.
            return false;
        }
        // n - i includes the lead byte, so it must be greater than extra. E2 82 at the end leaves
        // 2 with extra 2 and is refused before the loop reads past the input.
        if (n - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t b = p[i + k];
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            cp = (cp << 6) | (b & 0x3F);
        }
        // Catches what the lead byte cannot show: E0 80 80 is an overlong zero, ED A0 80 is the
        // surrogate U+D800. Two-byte forms need no minimum check, since C2 already starts at
        // U+0080.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        // Above U+FFFF a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits 0x3D
        // give D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            dst[written++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            dst[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            dst[written++] = static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    // Cuts off the units reserved for multi-byte sequences that turned out shorter in UTF-16.
    out.truncate(written);
    return true;
}

// A forward cursor over bytes it does not own, so they must outlive the Reader. p_ and left_ move
// together, and each read checks left_ first. Decoded values own copies and do not refer to the
// input.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : p_(reinterpret_cast<const std::uint8_t *>(bytes.data())), left_(static_cast<std::size_t>(bytes.size()))
    {
    }

    bool atEnd() const { return left_ == 0; }

    // Called after the outermost value; without it, surplus bytes behind a complete message would
    // go unnoticed.
    void expectEnd() const
    {
        if (left_ != 0) {
            fail("Bytes nach dem Ende");
        }
    }

    std::uint8_t byte()
    {
        if (left_ == 0) {
            fail("Nachricht unvollstaendig");
        }
        --left_;
        return *p_++;
    }

    std::uint64_t fixed(int count)
    {
        if (left_ < static_cast<std::size_t>(count)) {
            fail("Nachricht unvollstaendig");
        }
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
        }
        p_ += count;
        left_ -= static_cast<std::size_t>(count);
        return v;
    }

    std::uint32_t length()
    {
        // Five groups of seven bits make 35, more than 32 bits hold, so the sum is kept in 64 and
        // checked against the limit afterwards.
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const std::uint8_t b = byte();
            // A zero byte after the first adds nothing: 80 00 would be a second spelling of 0. A
            // single 00 remains the valid length zero.
            if (i > 0 && b == 0) {
                fail("Laenge nicht in kuerzester Form");
            }
            v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) {
                // FF FF FF FF 07 is exactly the maximum 0x7FFFFFFF; with 08 as the last byte the
                // length is refused here.
                if (v > kMaxLength) {
                    fail("Laenge zu gross");
                }
                return static_cast<std::uint32_t>(v);
            }
        }
        // The fifth byte still announced another one.
        fail("Laenge zu lang");
    }

    // A length that must fit into what is left, each unit taking at least
    // unitBytes bytes.
    std::size_t boundedLength(std::size_t unitBytes)
    {
        const std::size_t n = length();
        // Dividing what is left avoids a product that could overflow. With 7 bytes left and 2 per
        // unit, at most 3 units pass.
        if (n > left_ / unitBytes) {
            fail("Laenge ueberschreitet die Nachricht");
        }
        return n;
    }

    QString text()
    {
        const std::size_t n = boundedLength(1);
        QString s;
        if (!decodeUtf8(p_, n, s)) {
            fail("Text ist kein gueltiges UTF-8");
        }
        p_ += n;
        left_ -= n;
        return s;
    }

    ChannelValue value(int depth)
    {
        const std::uint8_t tag = byte();
        switch (tag) {
        case TagNull:
            return {};
        case TagFalse:
            return false;
        case TagTrue:
            return true;
        case TagInt32:
            // Goes through uint32 so that the four bytes keep their bit pattern: FE FF FF FF
            // becomes -2.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(fixed(4)));
        case TagInt64: {
            const auto v = static_cast<std::int64_t>(fixed(8));
            // setInteger() would store such a number as Int32, and encoding it again would give
            // different bytes. Refusing it keeps one byte form per integer.
            if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
                fail("64-Bit-Zahl im 32-Bit-Bereich");
            }
            return v;
        }
        case TagReal:
            return std::bit_cast<double>(fixed(8));
        case TagString:
            return text();
        case TagBytes: {
            const std::size_t n = boundedLength(1);
            QByteArray b(reinterpret_cast<const char *>(p_), static_cast<qsizetype>(n));
            p_ += n;
            left_ -= n;
            return ChannelValue::bytes(std::move(b));
        }
        case TagList: {
            // Also bounds the recursion of value(), so deeply nested input cannot exhaust the
            // stack.
            if (depth >= StandardMethodCodec::maxDepth) {
                fail("zu tief verschachtelt");
            }
            // Each item takes at least its tag byte, so a count of 1000 with 10 bytes left fails
            // before the first item is read. The list then grows only as items are decoded.
            const std::size_t n = boundedLength(1);
            ChannelList list;
            for (std::size_t i = 0; i < n; ++i) {
                list.push_back(value(depth + 1));
            }
            return list;
        }
        case TagMap: {
            if (depth >= StandardMethodCodec::maxDepth) {
                fail("zu tief verschachtelt");
            }
            // A pair needs at least two bytes, one tag for the key and one for the value.
            const std::size_t n = boundedLength(2);
            ChannelMap map;
            for (std::size_t i = 0; i < n; ++i) {
                // Two separate statements fix the reading order. As arguments of a single function
                // call, key and value could be read in either order and end up swapped.
                ChannelValue key = value(depth + 1);
                ChannelValue item = value(depth + 1);
                // Duplicate keys are kept as they arrive; ChannelValue::find() then returns the
                // first.
                map.emplace_back(std::move(key), std::move(item));
            }
            return map;
        }
        default:
            fail("unbekannte Kennung");
        }
    }

private:
    const std::uint8_t *p_;
    std::size_t left_;
};

} // namespace

MethodReply MethodReply::success(ChannelValue value)
{
    MethodReply reply;
    reply.kind = Kind::Success;
    reply.value = std::move(value);
    return reply;
}

MethodReply MethodReply::error(QString code, QString message, ChannelValue details)
{
    MethodReply reply;
    reply.kind = Kind::Error;
    reply.code = std::move(code);
    reply.message = std::move(message);
    reply.details = std::move(details);
    return reply;
}

// Relies on the default of kind, which is NotImplemented.
MethodReply MethodReply::notImplemented() { return {}; }

QByteArray StandardMethodCodec::encodeValue(const ChannelValue &value) const
{
    Writer w;
    w.value(value, 0);
    return w.out;
}

ChannelValue StandardMethodCodec::decodeValue(QByteArrayView bytes) const
{
    Reader r(bytes);
    ChannelValue value = r.value(0);
    r.expectEnd();
    return value;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call) const
{
    Writer w;
    w.byte(kCall);
    w.text(call.method);
    w.value(call.arguments, 0);
    return w.out;
}

MethodCall StandardMethodCodec::decodeMethodCall(QByteArrayView bytes) const
{
    Reader r(bytes);
    // An empty message already fails inside byte(), so unlike a reply, a call cannot be empty.
    if (r.byte() != kCall) {
        fail("kein Methodenaufruf");
    }
    MethodCall call;
    call.method = r.text();
    call.arguments = r.value(0);
    r.expectEnd();
    return call;
}

QByteArray StandardMethodCodec::encodeReply(const MethodReply &reply) const
{
    switch (reply.kind) {
    case MethodReply::Kind::Success:
        return encodeSuccessEnvelope(reply.value);
    case MethodReply::Kind::Error:
        return encodeErrorEnvelope(reply.code, reply.message, reply.details);
    case MethodReply::Kind::NotImplemented:
        break;
    }
    // Zero bytes are the whole encoding of this answer.
    return {};
}

MethodReply StandardMethodCodec::decodeReply(QByteArrayView bytes) const
{
    Reader r(bytes);
    // Has to be asked before byte(), which would throw on the empty reply instead of reporting it
    // as NotImplemented.
    if (r.atEnd()) {
        return MethodReply::notImplemented();
    }
    const std::uint8_t kind = r.byte();
    MethodReply reply;
    if (kind == kSuccess) {
        reply.kind = MethodReply::Kind::Success;
        reply.value = r.value(0);
    } else if (kind == kError) {
        reply.kind = MethodReply::Kind::Error;
        // Code, message and details are read in the order encodeErrorEnvelope() writes them; both
        // must change together.
        reply.code = r.text();
        reply.message = r.text();
        reply.details = r.value(0);
    } else {
        fail("keine Antwort");
    }
    r.expectEnd();
    return reply;
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const ChannelValue &value) const
{
    Writer w;
    w.byte(kSuccess);
    w.value(value, 0);
    return w.out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString &code, const QString &message,
                                                    const ChannelValue &details) const
{
    Writer w;
    w.byte(kError);
    w.text(code);
    w.text(message);
    w.value(details, 0);
    return w.out;
}

} // namespace orvento::channel
