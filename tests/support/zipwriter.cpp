/*
 * Builds ZIP archives in memory for tests. Entries are collected through file, folder, link or
 * add; build then writes each entry's local header and payload into one buffer while it gathers
 * the matching central directory records in a second buffer, and finally appends that directory
 * and the end record. CRC-32 values come from a lookup table built on first use and shared by
 * crc32 and zeros. zeros produces one fixed-Huffman deflate block of zero bytes through a small
 * bit writer that packs bits in deflate order. Optional entry and archive fields, when set,
 * replace the values build would derive, so headers can disagree with the data.
 */
#include "support/zipwriter.h"

#include <QFile>
#include <array>

namespace {

// Builds the 256-entry CRC-32 table once, on first call, through a function-local static set up by
// a lambda. Each entry is its byte value put through eight shift-and-xor steps, and crc32 and
// zeros both read the same table.
const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Standard CRC-32: starts from all ones, folds each byte into the low end through the table, and
// inverts the result at the end.
quint32 crc32(const QByteArray &data)
{
    const auto &table = crcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Bits in deflate order: fields least significant bit first, Huffman codes
// most significant bit first.
class BitWriter
{
public:
    // Appends the low `count` bits of value after the bits already pending and flushes every whole
    // byte. Nothing masks value, so it must have no bits above count. Between calls m_used stays
    // below 8, so counts of up to 25 fit the 32-bit accumulator.
    void field(quint32 value, int count)
    {
        m_acc |= value << m_used;
        m_used += count;
        while (m_used >= 8) {
            m_out.append(char(m_acc & 0xFF));
            m_acc >>= 8;
            m_used -= 8;
        }
    }
    // Reverses the `length`-bit code so that field, which writes least significant bit first,
    // sends the code's top bit first. For example 0xC5 (11000101) becomes 10100011.
    void code(quint32 code, int length)
    {
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        field(reversed, length);
    }
    // Pads the last partial byte with zero bits and resets the accumulator. m_out is kept, so any
    // later bits are appended to the same output.
    QByteArray finish()
    {
        if (m_used > 0)
            m_out.append(char(m_acc & 0xFF));
        m_used = 0;
        m_acc = 0;
        return m_out;
    }

private:
    QByteArray m_out;
    quint32 m_acc = 0;
    int m_used = 0;
};

// ZIP fields are little-endian; put32 writes the low 16 bits first.
void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

ZipWriter::Entry::Deflated ZipWriter::zeros(qint64 count, quint32 headerSize)
{
    // One block with the fixed Huffman codes: a literal 0, then copies of 258
    // bytes at distance 1 (length symbol 285, distance code 0), the remainder
    // as literals, and the end-of-block symbol.
    BitWriter bits;
    bits.field(1, 1); // last block
    bits.field(1, 2); // fixed codes
    qint64 left = count;
    // The first zero has to be a literal so the distance-1 copies have a byte to repeat. For count
    // 600: one literal, two 258-byte copies (516 bytes), then 83 literals.
    if (left > 0) {
        bits.code(0x30, 8); // literal 0
        --left;
    }
    for (; left >= 258; left -= 258) {
        bits.code(0xC5, 8); // length 258
        bits.code(0, 5);    // distance 1
    }
    for (; left > 0; --left)
        bits.code(0x30, 8);
    bits.code(0, 7); // end of block

    // For a zero byte the table index reduces to crc & 0xFF, so the CRC of count zeros is computed
    // without building the data.
    const auto &table = crcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (qint64 i = 0; i < count; ++i)
        crc = table[crc & 0xFF] ^ (crc >> 8);
    // headerSize is passed through untouched, so the headers may claim a size other than count.
    return {bits.finish(), crc ^ 0xFFFFFFFFu, headerSize};
}

QByteArray ZipWriter::unicodePath(const QByteArray &storedName, const QByteArray &path)
{
    QByteArray field;
    put16(field, 0x7075);
    // Data size is one version byte, the four-byte CRC and the path.
    put16(field, quint16(5 + path.size()));
    field += char(1); // version
    // The CRC covers storedName, the name the header actually carries, not the Unicode path.
    put32(field, crc32(storedName));
    field += path;
    return field;
}

ZipWriter &ZipWriter::file(const QByteArray &name, const QByteArray &data)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    return add(entry);
}

ZipWriter &ZipWriter::folder(const QByteArray &name)
{
    Entry entry;
    // The slash is added only when it is missing, so "a" and "a/" both give "a/". 040755 is a Unix
    // directory mode.
    entry.name = name.endsWith('/') ? name : name + '/';
    entry.mode = 040755;
    return add(entry);
}

ZipWriter &ZipWriter::link(const QByteArray &name, const QByteArray &target)
{
    Entry entry;
    entry.name = name;
    // The link target is stored as the entry's data, with 0120777 as a Unix symbolic-link mode.
    entry.data = target;
    entry.mode = 0120777;
    return add(entry);
}

ZipWriter &ZipWriter::add(const Entry &entry)
{
    entries.append(entry);
    return *this;
}

QByteArray ZipWriter::build() const
{
    QByteArray out;
    QByteArray central;
    for (const Entry &entry : entries) {
        // Offset of this entry's local header; its central record points back to it.
        const quint32 offset = quint32(out.size());
        // A deflated entry supplies its own stream, CRC and claimed size. Otherwise data is stored
        // as is, with its real CRC and length.
        const QByteArray &payload = entry.deflated ? entry.deflated->stream : entry.data;
        const quint16 method = entry.deflated ? 8 : 0;
        const quint32 crc = entry.deflated ? entry.deflated->crc : crc32(entry.data);
        const quint32 size = entry.deflated ? entry.deflated->headerSize : quint32(entry.data.size());
        // The local header may carry a different name; the central record always uses entry.name.
        const QByteArray localName = entry.localName.value_or(entry.name);
        put32(out, 0x04034b50);
        put16(out, 20);           // version needed
        put16(out, entry.flags);
        put16(out, method);
        put16(out, 0);            // time
        put16(out, 0x21);         // date 1980-01-01
        put32(out, crc);
        put32(out, quint32(payload.size()));
        put32(out, size);
        put16(out, quint32(localName.size()));
        put16(out, quint16(entry.localExtra.size()));
        out += localName;
        out += entry.localExtra;
        out += payload;

        put32(central, 0x02014b50);
        put16(central, entry.madeBy);
        put16(central, 20);
        put16(central, entry.flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(payload.size()));
        // declaredSize overrides only the central copy of the uncompressed size; the local header
        // keeps the derived one.
        put32(central, entry.declaredSize.value_or(size));
        put16(central, quint32(entry.name.size()));
        put16(central, quint16(entry.centralExtra.size()));
        put16(central, quint16(entry.centralComment.size()));
        put16(central, 0);        // disk
        put16(central, 0);        // internal attributes
        // Unless overridden, the Unix mode goes in the upper 16 bits, e.g. 0100644 << 16.
        put32(central, entry.externalAttributes.value_or(entry.mode << 16));
        put32(central, offset);
        central += entry.name;
        central += entry.centralExtra;
        central += entry.centralComment;
    }
    // The central directory starts right after the last payload.
    const quint32 directoryOffset = quint32(out.size());
    out += central;
    // declaredCount lets the end record disagree with the real number of entries. It is written as
    // both this disk's count and the total.
    const quint16 count = declaredCount.value_or(quint16(entries.size()));
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, quint32(central.size()));
    put32(out, directoryOffset);
    put16(out, declaredCommentLength.value_or(quint16(comment.size())));
    out += comment;
    return out;
}

QString ZipWriter::write(const QString &path) const
{
    QFile file(path);
    // If the file cannot be opened nothing is written, and the path is returned all the same.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(build());
    return path;
}
