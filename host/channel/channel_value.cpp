/*
 * Holds a channel value as a variant whose active alternative is also its type tag, so type(), the
 * typed accessors and the switches below all read the same index. Lists and maps sit behind shared
 * pointers to const containers, which makes copying a nested value cheap. Comparison and
 * debugText() walk nested values recursively through the accessors.
 */
#include "channel/channel_value.h"

#include <QStringList>

#include <bit>
#include <limits>

namespace orvento::channel {

// Picks the narrowest form: 2147483647 becomes Int32, 2147483648 becomes Int64. The codec's reader
// rejects an Int64 inside the 32-bit range, so a small number stored wide would encode to bytes
// that cannot be decoded.
void ChannelValue::setInteger(std::int64_t value)
{
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
        data_ = static_cast<std::int32_t>(value);
    } else {
        data_ = value;
    }
}

ChannelValue::ChannelValue(ChannelList list) : data_(std::make_shared<const ChannelList>(std::move(list))) {}

ChannelValue::ChannelValue(ChannelMap map) : data_(std::make_shared<const ChannelMap>(std::move(map))) {}

ChannelValue ChannelValue::bytes(QByteArray bytes)
{
    ChannelValue value;
    value.data_ = std::move(bytes);
    return value;
}

const ChannelList *ChannelValue::asList() const
{
    // The result points into the shared container and stays valid only while some ChannelValue
    // still holds it.
    const auto *ref = std::get_if<ListRef>(&data_);
    return ref ? ref->get() : nullptr;
}

const ChannelMap *ChannelValue::asMap() const
{
    const auto *ref = std::get_if<MapRef>(&data_);
    return ref ? ref->get() : nullptr;
}

const ChannelValue *ChannelValue::find(const QString &key) const
{
    const ChannelMap *map = asMap();
    if (!map) {
        return nullptr;
    }
    // A linear scan, so the cost grows with the map. Keys of other types are skipped, and a later
    // duplicate of a key is never reached.
    for (const auto &[k, v] : *map) {
        const QString *text = k.asString();
        if (text && *text == key) {
            return &v;
        }
    }
    return nullptr;
}

bool ChannelValue::operator==(const ChannelValue &other) const
{
    // The dereferences below rely on both sides having the same alternative. It also makes Int32 1
    // and Real 1.0 unequal.
    if (data_.index() != other.data_.index()) {
        return false;
    }
    switch (type()) {
    case Type::Null:
        return true;
    case Type::Bool:
        return *asBool() == *other.asBool();
    case Type::Int32:
        return *asInt32() == *other.asInt32();
    case Type::Int64:
        return *asInt64() == *other.asInt64();
    case Type::Real:
        return std::bit_cast<std::uint64_t>(*asReal()) == std::bit_cast<std::uint64_t>(*other.asReal());
    case Type::String:
        return *asString() == *other.asString();
    case Type::Bytes:
        return *asBytes() == *other.asBytes();
    case Type::List:
        return *asList() == *other.asList();
    case Type::Map:
        // Entries compare pairwise in order, so two maps with the same entries in different order
        // are unequal.
        return *asMap() == *other.asMap();
    }
    return false;
}

QString debugText(const ChannelValue &value)
{
    switch (value.type()) {
    case ChannelValue::Type::Null:
        return QStringLiteral("null");
    case ChannelValue::Type::Bool:
        return *value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ChannelValue::Type::Int32:
        return QString::number(*value.asInt32());
    case ChannelValue::Type::Int64:
        return QString::number(*value.asInt64()) + QStringLiteral("L");
    case ChannelValue::Type::Real:
        // Seventeen significant digits are enough to tell any two different finite doubles apart.
        return QString::number(*value.asReal(), 'g', 17);
    case ChannelValue::Type::String:
        return QLatin1Char('"') + *value.asString() + QLatin1Char('"');
    case ChannelValue::Type::Bytes:
        return QStringLiteral("bytes(") + QString::number(value.asBytes()->size()) + QLatin1Char(')');
    case ChannelValue::Type::List: {
        QStringList parts;
        for (const auto &item : *value.asList()) {
            parts << debugText(item);
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case ChannelValue::Type::Map: {
        QStringList parts;
        for (const auto &[k, v] : *value.asMap()) {
            parts << debugText(k) + QStringLiteral(": ") + debugText(v);
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return {};
}

} // namespace orvento::channel
