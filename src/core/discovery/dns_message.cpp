/*
 * Translates between DNS datagrams and Message values. Reading goes through one Reader whose
 * position moves over the header, the questions and the three record sections in wire order, so
 * each step must leave it exactly where the next item starts. A broken structure ends the parse,
 * while bad data inside one record of a known type drops just that record. Names pass through
 * nameFromLabels on the way in and labelsFromName on the way out, which share one escaping scheme.
 * Writing appends to a byte array and gives an empty result when a name or record cannot be
 * encoded.
 */
#include "core/discovery/dns_message.h"

namespace orvento::dns {
namespace {

// Six 16-bit fields: id, flags and four counts.
constexpr int headerSize = 12;
// Sections of one message never hold more records than this; a count above it
// cannot fit a datagram anyway (each record takes at least 11 octets).
constexpr int maxRecordsPerSection = 6000;

// Cursor over the datagram. It keeps a pointer into the caller's byte array, not a copy, so that
// array must outlive it. The integer readers check the remaining length and leave the position
// alone on failure.
class Reader {
public:
    explicit Reader(const QByteArray &bytes)
        : data_(reinterpret_cast<const unsigned char *>(bytes.constData())), size_(bytes.size())
    {
    }

    int size() const { return size_; }
    int pos() const { return pos_; }
    void seek(int pos) { pos_ = pos; }
    // Subtracting from size_ rather than adding to pos_ keeps a large n from overflowing the sum.
    bool has(int n) const { return n >= 0 && pos_ <= size_ - n; }

    bool u8(std::uint8_t &out)
    {
        if (!has(1)) {
            return false;
        }
        out = data_[pos_++];
        return true;
    }
    bool u16(std::uint16_t &out)
    {
        if (!has(2)) {
            return false;
        }
        // Network order, high octet first: 0x14 0xE9 gives 0x14E9, which is 5353.
        out = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t &out)
    {
        if (!has(4)) {
            return false;
        }
        // Each octet is widened to unsigned first; as a plain int, an octet of 0x80 or more
        // shifted by 24 would not fit.
        out = (std::uint32_t(data_[pos_]) << 24) | (std::uint32_t(data_[pos_ + 1]) << 16) |
              (std::uint32_t(data_[pos_ + 2]) << 8) | std::uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return true;
    }
    // Does no length check of its own: the caller must already know that n octets remain.
    QByteArray bytes(int n)
    {
        QByteArray out(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return out;
    }

    // A name at the current position. Compression pointers must point to an
    // earlier offset than the pointer itself, so a chain of them always ends;
    // the reading position moves past the name as written here.
    bool name(QList<QByteArray> &labels, int limit)
    {
        labels.clear();
        int octets = 1; // the final zero
        int at = pos_;
        int end = -1; // where reading goes on after the first pointer
        // Each pointer must aim below floor, which then drops to its target. Targets therefore
        // strictly decrease, and a name starting at 40 may jump to 12 but from there only below
        // 12.
        int floor = pos_;
        for (;;) {
            if (at >= limit || at >= size_) {
                return false;
            }
            const std::uint8_t len = data_[at];
            if (len == 0) {
                ++at;
                break;
            }
            if ((len & 0xC0) == 0xC0) {
                if (at + 1 >= limit || at + 1 >= size_) {
                    return false;
                }
                // The low 14 bits are an offset from the start of the message: 0xC0 0x0C points to
                // 12, the first octet after the header.
                const int target = ((len & 0x3F) << 8) | data_[at + 1];
                if (target >= floor) {
                    return false; // forward or looping pointer
                }
                // Only the first pointer sets the resume position, since the later ones lie in
                // another part of the message.
                if (end < 0) {
                    end = at + 2;
                }
                floor = target;
                at = target;
                // Once we follow a pointer, the rest may lie anywhere earlier
                // in the message.
                limit = size_;
                continue;
            }
            if ((len & 0xC0) != 0) {
                return false; // extended label types are not used
            }
            // With both top bits clear, len is at most 63, so the label limit needs no separate
            // test.
            if (at + 1 + len > limit || at + 1 + len > size_) {
                return false;
            }
            // Labels reached through pointers count as well, which bounds the expanded name and
            // not just the octets written here.
            octets += 1 + len;
            if (octets > maxNameOctets) {
                return false;
            }
            labels.append(QByteArray(reinterpret_cast<const char *>(data_ + at + 1), len));
            at += 1 + len;
        }
        pos_ = end >= 0 ? end : at;
        return true;
    }

private:
    const unsigned char *data_;
    int size_;
    int pos_ = 0;
};

bool readQuestion(Reader &r, Question &q)
{
    QList<QByteArray> labels;
    if (!r.name(labels, r.size())) {
        return false;
    }
    std::uint16_t type = 0;
    std::uint16_t qclass = 0;
    if (!r.u16(type) || !r.u16(qclass)) {
        return false;
    }
    q.name = nameFromLabels(labels);
    q.type = type;
    q.qclass = qclass;
    return true;
}

// false: the message is broken. keep false: this record is left out.
bool readRecord(Reader &r, Record &rec, bool &keep)
{
    keep = true;
    QList<QByteArray> labels;
    if (!r.name(labels, r.size())) {
        return false;
    }
    std::uint16_t type = 0;
    std::uint16_t rclass = 0;
    std::uint32_t ttl = 0;
    std::uint16_t rdlength = 0;
    if (!r.u16(type) || !r.u16(rclass) || !r.u32(ttl) || !r.u16(rdlength)) {
        return false;
    }
    // Checked once here for the whole record data, so the reads below that stay before end cannot
    // leave the message.
    if (!r.has(rdlength)) {
        return false;
    }
    rec.name = nameFromLabels(labels);
    rec.type = type;
    // The class field carries two values: 0x8001 gives cacheFlush true and rclass 1.
    rec.cacheFlush = (rclass & classTopBit) != 0;
    rec.rclass = rclass & ~classTopBit;
    rec.ttl = ttl;
    const int start = r.pos();
    const int end = start + rdlength;
    switch (type) {
    case typeA: {
        if (rdlength == 4) {
            std::uint32_t a = 0;
            r.u32(a);
            rec.ipv4 = a;
        } else {
            keep = false;
        }
        break;
    }
    case typePtr: {
        QList<QByteArray> target;
        // The name must fill the data exactly. It may jump elsewhere by pointer, but the position
        // after it has to be end.
        if (r.name(target, end) && r.pos() == end) {
            rec.target = nameFromLabels(target);
        } else {
            keep = false;
        }
        break;
    }
    case typeSrv: {
        std::uint16_t priority = 0;
        std::uint16_t weight = 0;
        std::uint16_t port = 0;
        QList<QByteArray> target;
        // Three 16-bit fields plus at least one octet of name make 7. The && chain also fixes the
        // reading order.
        if (rdlength >= 7 && r.u16(priority) && r.u16(weight) && r.u16(port) && r.name(target, end) &&
            r.pos() == end) {
            rec.priority = priority;
            rec.weight = weight;
            rec.port = port;
            rec.target = nameFromLabels(target);
        } else {
            keep = false;
        }
        break;
    }
    case typeTxt: {
        while (r.pos() < end) {
            std::uint8_t len = 0;
            r.u8(len);
            // The length octet may promise more than the data holds. Such a record is dropped
            // rather than read into the next one.
            if (r.pos() + len > end) {
                keep = false;
                break;
            }
            rec.texts.append(QString::fromUtf8(r.bytes(len)));
        }
        break;
    }
    default:
        rec.raw = r.bytes(rdlength);
        break;
    }
    // Moves to the next record whatever the case above consumed. Without it a dropped record would
    // shift the reading of all that follow.
    r.seek(end);
    return true;
}

bool readSection(Reader &r, int count, QList<Record> &out)
{
    for (int i = 0; i < count; ++i) {
        // A new Record for each round keeps texts and other fields of the previous one from
        // carrying over.
        Record rec;
        bool keep = true;
        if (!readRecord(r, rec, keep)) {
            return false;
        }
        if (keep) {
            out.append(std::move(rec));
        }
    }
    return true;
}

void putU16(QByteArray &out, std::uint16_t v)
{
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v & 0xFF));
}

void putU32(QByteArray &out, std::uint32_t v)
{
    putU16(out, static_cast<std::uint16_t>(v >> 16));
    putU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

// On failure nothing has been added to out. The labels come back at most 63 octets long, so a
// length octet never looks like a compression pointer.
bool putName(QByteArray &out, const QString &name)
{
    const auto labels = labelsFromName(name);
    if (!labels) {
        return false;
    }
    for (const auto &label : *labels) {
        out.append(static_cast<char>(label.size()));
        out.append(label);
    }
    out.append('\0');
    return true;
}

bool putRecord(QByteArray &out, const Record &rec)
{
    if (!putName(out, rec.name)) {
        return false;
    }
    putU16(out, rec.type);
    putU16(out, static_cast<std::uint16_t>(rec.rclass | (rec.cacheFlush ? classTopBit : 0)));
    putU32(out, rec.ttl);
    // The data is built apart because its length goes in front of it and is known only afterwards.
    QByteArray data;
    switch (rec.type) {
    case typeA:
        putU32(data, rec.ipv4);
        break;
    case typePtr:
        if (!putName(data, rec.target)) {
            return false;
        }
        break;
    case typeSrv:
        putU16(data, rec.priority);
        putU16(data, rec.weight);
        putU16(data, rec.port);
        if (!putName(data, rec.target)) {
            return false;
        }
        break;
    case typeTxt:
        for (const auto &text : rec.texts) {
            const QByteArray bytes = text.toUtf8();
            // The length of each string is a single octet, and it counts UTF-8 bytes, not
            // characters.
            if (bytes.size() > 255) {
                return false;
            }
            data.append(static_cast<char>(bytes.size()));
            data.append(bytes);
        }
        if (rec.texts.isEmpty()) {
            data.append('\0'); // an empty TXT record holds one empty string
        }
        break;
    default:
        data = rec.raw;
        break;
    }
    if (data.size() > 0xFFFF) {
        return false;
    }
    putU16(out, static_cast<std::uint16_t>(data.size()));
    out.append(data);
    return true;
}

// Meaningful only below 0x80, as higher characters lose bits in the mask; sameName rejects those
// before calling it.
char lowerAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : static_cast<char>(u & 0x7F);
}

} // namespace

QString Record::ipv4Text() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((ipv4 >> 24) & 0xFF)
        .arg((ipv4 >> 16) & 0xFF)
        .arg((ipv4 >> 8) & 0xFF)
        .arg(ipv4 & 0xFF);
}

std::optional<Message> parseMessage(const QByteArray &bytes)
{
    Reader r(bytes);
    if (r.size() < headerSize) {
        return std::nullopt;
    }
    Message m;
    std::uint16_t qd = 0;
    std::uint16_t an = 0;
    std::uint16_t ns = 0;
    std::uint16_t ar = 0;
    // The size check above covers these twelve octets, so the results of the reads need no test.
    r.u16(m.id);
    r.u16(m.flags);
    r.u16(qd);
    r.u16(an);
    r.u16(ns);
    r.u16(ar);
    if (qd > maxRecordsPerSection || an > maxRecordsPerSection || ns > maxRecordsPerSection ||
        ar > maxRecordsPerSection) {
        return std::nullopt;
    }
    for (int i = 0; i < qd; ++i) {
        Question q;
        if (!readQuestion(r, q)) {
            return std::nullopt;
        }
        m.questions.append(std::move(q));
    }
    // The sections have no offsets of their own: each begins where the last one ended, so this
    // order is fixed. Octets after the final record are ignored.
    if (!readSection(r, an, m.answers) || !readSection(r, ns, m.authorities) ||
        !readSection(r, ar, m.additionals)) {
        return std::nullopt;
    }
    return m;
}

QString nameFromLabels(const QList<QByteArray> &labels)
{
    QByteArray out;
    for (int i = 0; i < labels.size(); ++i) {
        if (i > 0) {
            out.append('.');
        }
        for (const char ch : labels[i]) {
            const auto c = static_cast<unsigned char>(ch);
            // A bare dot inside a label would read as a separator later. A label holding "My
            // Lamp.1" becomes "My\032Lamp\.1", since a blank is octet 32.
            if (c == '.' || c == '\\') {
                out.append('\\');
                out.append(ch);
            } else if (c <= 0x20 || c == 0x7F) {
                out.append('\\');
                out.append(QByteArray::number(c).rightJustified(3, '0'));
            } else {
                out.append(ch);
            }
        }
    }
    // Octets from 0x80 up pass through as UTF-8. Invalid sequences become replacement characters,
    // so such a label cannot be turned back into its original octets.
    return QString::fromUtf8(out);
}

std::optional<QList<QByteArray>> labelsFromName(const QString &name)
{
    const QByteArray text = name.toUtf8();
    QList<QByteArray> labels;
    QByteArray label;
    // Starts at 1 for the final zero, and finish adds each label with its length octet: "tv.local"
    // counts 1 + 3 + 6 = 10.
    int octets = 1;
    auto finish = [&]() -> bool {
        // An empty label would be written as a zero octet and end the name early, so "a..b" and
        // ".a" are refused.
        if (label.isEmpty() || label.size() > maxLabelOctets) {
            return false;
        }
        octets += 1 + static_cast<int>(label.size());
        labels.append(label);
        label.clear();
        return octets <= maxNameOctets;
    };
    if (text.isEmpty() || text == ".") {
        return labels;
    }
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                return std::nullopt;
            }
            const char n = text[i + 1];
            // A digit after the backslash starts a three-digit decimal octet, and fewer than three
            // digits or a value over 255 fails. Any other character is taken literally, so an
            // escaped dot does not end the label.
            if (n >= '0' && n <= '9') {
                if (i + 3 >= text.size()) {
                    return std::nullopt;
                }
                const char d1 = text[i + 1];
                const char d2 = text[i + 2];
                const char d3 = text[i + 3];
                if (d2 < '0' || d2 > '9' || d3 < '0' || d3 > '9') {
                    return std::nullopt;
                }
                const int value = (d1 - '0') * 100 + (d2 - '0') * 10 + (d3 - '0');
                if (value > 255) {
                    return std::nullopt;
                }
                label.append(static_cast<char>(value));
                i += 3;
            } else {
                label.append(n);
                i += 1;
            }
        } else if (c == '.') {
            if (!finish()) {
                return std::nullopt;
            }
        } else {
            label.append(c);
        }
    }
    // After a final dot the label is empty and there is nothing left to finish, so "tv.local." and
    // "tv.local" give the same labels.
    if (!label.isEmpty() && !finish()) {
        return std::nullopt;
    }
    return labels;
}

bool sameName(const QString &a, const QString &b)
{
    auto len = [](const QString &s) {
        // One final "." that is not escaped.
        if (s.endsWith(QLatin1Char('.')) && !(s.size() >= 2 && s[s.size() - 2] == QLatin1Char('\\'))) {
            return s.size() - 1;
        }
        return s.size();
    };
    const auto la = len(a);
    const auto lb = len(b);
    // Compared after the final dot is discounted: "TV.local." and "tv.local" both count 8.
    if (la != lb) {
        return false;
    }
    for (qsizetype i = 0; i < la; ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        // Characters outside ASCII must match exactly; they never reach the case folding.
        if (a[i].unicode() >= 0x80 || b[i].unicode() >= 0x80 || lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

QByteArray buildMessage(const Message &message)
{
    QByteArray out;
    putU16(out, message.id);
    putU16(out, message.flags);
    putU16(out, static_cast<std::uint16_t>(message.questions.size()));
    putU16(out, static_cast<std::uint16_t>(message.answers.size()));
    putU16(out, static_cast<std::uint16_t>(message.authorities.size()));
    putU16(out, static_cast<std::uint16_t>(message.additionals.size()));
    for (const auto &q : message.questions) {
        if (!putName(out, q.name)) {
            // Drops what was already written, so a caller gets a whole message or an empty array.
            return {};
        }
        putU16(out, q.type);
        putU16(out, q.qclass);
    }
    for (const auto *section : {&message.answers, &message.authorities, &message.additionals}) {
        for (const auto &rec : *section) {
            if (!putRecord(out, rec)) {
                return {};
            }
        }
    }
    return out;
}

QByteArray buildQuery(std::uint16_t id, const QList<Question> &questions)
{
    Message m;
    m.id = id;
    m.questions = questions;
    return buildMessage(m);
}

QByteArray buildResponse(const QList<Record> &answers, const QList<Record> &additionals)
{
    Message m;
    // The id stays 0 and no questions are written.
    m.flags = 0x8400; // response, authoritative
    m.answers = answers;
    m.additionals = additionals;
    return buildMessage(m);
}

} // namespace orvento::dns
