#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvento::channel {

class ChannelValue;
using ChannelList = std::vector<ChannelValue>;
// A map keeps its entries in the order they were given; keys are values of
// any type. Look-ups take the first entry whose key matches.
using ChannelMap = std::vector<std::pair<ChannelValue, ChannelValue>>;

// One value that crosses a method channel. Immutable; lists and maps are
// shared between copies.
//
// Integers: a value that fits into 32 bits is always held (and carried) as a
// 32-bit integer, any other as a 64-bit one, so a receiver can tell from the
// type alone whether a number left the 32-bit range.
class ChannelValue {
public:
    enum class Type { Null, Bool, Int32, Int64, Real, String, Bytes, List, Map };

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool value) : data_(value) {}
    // Any integer; held as 32-bit when it fits, else as 64-bit.
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && (std::is_signed_v<I> || sizeof(I) < 8))
    ChannelValue(I value)
    {
        setInteger(static_cast<std::int64_t>(value));
    }
    ChannelValue(double value) : data_(value) {}
    ChannelValue(QString value) : data_(std::move(value)) {}
    ChannelValue(const char *utf8) : data_(QString::fromUtf8(utf8)) {}
    ChannelValue(ChannelList list);
    ChannelValue(ChannelMap map);
    // Raw bytes; explicit, so a QByteArray never turns into bytes by accident
    // where text was meant.
    static ChannelValue bytes(QByteArray bytes);

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::Null; }

    // Typed access: null when the value has another type.
    const bool *asBool() const { return std::get_if<bool>(&data_); }
    const std::int32_t *asInt32() const { return std::get_if<std::int32_t>(&data_); }
    const std::int64_t *asInt64() const { return std::get_if<std::int64_t>(&data_); }
    const double *asReal() const { return std::get_if<double>(&data_); }
    const QString *asString() const { return std::get_if<QString>(&data_); }
    const QByteArray *asBytes() const { return std::get_if<QByteArray>(&data_); }
    const ChannelList *asList() const;
    const ChannelMap *asMap() const;

    // In a map: the value of the first entry whose key is exactly this string
    // (case-sensitive); null when the value is no map or has no such key.
    const ChannelValue *find(const QString &key) const;

    // Same type and same content; reals compare by their bits, so NaN equals
    // itself and 0.0 differs from -0.0, as the wire carries them.
    bool operator==(const ChannelValue &other) const;

private:
    void setInteger(std::int64_t value);

    using ListRef = std::shared_ptr<const ChannelList>;
    using MapRef = std::shared_ptr<const ChannelMap>;
    // The order of the alternatives is the order of Type.
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString, QByteArray, ListRef, MapRef> data_;
};

// For test output and log lines: a short readable form.
QString debugText(const ChannelValue &value);

} // namespace orvento::channel
