#include "model/librarystore.h"

#include "platform/allocator.h"
#include "platform/appfolders.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/statefile.h"
#include "platform/workerpool.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QStringEncoder>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <numeric>
#include <type_traits>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace LibraryStore {
namespace {

constexpr char magic[] = "VONTARO-LIBRARY\n";
// 6: as 5, with the records' texts in UTF-8 (a text that is not valid
// UTF-16 keeps its units): half the bytes for the texts of most libraries.
// 5: as 4, with each chunk's records in the compact layout (see readCompact).
// 4: as 3, and each record with its chosen cover and the folder's time.
// 3: each distinct picture once, as its identity, facts and preview.
// 2: each distinct picture's whole bytes (still read; their covers are made
// again from them).
constexpr quint32 version = 6;
constexpr quint32 unitsVersion = 5;
// In a text's count: the UTF-16 units follow rather than UTF-8 bytes.
constexpr quint32 unitsFlag = 0x80000000u;
constexpr quint32 coverChoiceVersion = 4;
constexpr quint32 previewsVersion = 3;
constexpr quint32 wholePicturesVersion = 2;
constexpr qsizetype chunkSize = 2048; // records per chunk
constexpr qsizetype digestSize = 32;
// Far above any real library with its pictures; a file beyond it is not ours.
constexpr qint64 largestFile = qint64(8) << 30;

// The threads that make the records files' pieces, kept from one write to
// the next: started and ended for each, a thread per processor cost an
// import of 1,000 tracks milliseconds. Only a write waits for its own pieces
// on them. A start's one read has threads of its own, ended once it is done:
// kept, they held more memory for the rest of the run.
QThreadPool &writerThreads()
{
    static QThreadPool pool; // a thread per processor, Qt's default
    return pool;
}

// Reads what QDataStream (version Qt_6_4, big-endian, doubles in double
// precision) wrote, straight from the bytes: the records are most of the
// file, and going through a stream and a device for every field costs more
// than the fields themselves. Anything cut short or malformed leaves it
// failed, after which every read gives nothing.
class FieldReader
{
public:
    explicit FieldReader(const QByteArray &bytes, qsizetype from = 0)
        : m_begin(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_at(m_begin + std::clamp<qsizetype>(from, 0, bytes.size()))
        , m_end(m_begin + bytes.size())
    {
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_end; }
    qsizetype position() const { return m_at - m_begin; }
    void skip(size_t size) { take(size); }

    template <typename Integer>
    Integer integer()
    {
        static_assert(std::is_integral_v<Integer>);
        if (!take(sizeof(Integer)))
            return 0;
        Integer value = qFromBigEndian<Integer>(m_at - sizeof(Integer));
        return value;
    }
    bool boolean() { return integer<qint8>() != 0; }
    double real()
    {
        const quint64 bits = integer<quint64>();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // As QDataStream reads a QString: the byte count (all ones for a null
    // string), then UTF-16 units; an empty one is empty, not null.
    QString text()
    {
        const quint32 bytes = integer<quint32>();
        if (!m_ok)
            return QString();
        if (bytes == 0xFFFFFFFFu)
            return QString();
        if (bytes == 0)
            return QString(QLatin1StringView(""));
        if ((bytes & 1) != 0 || !take(bytes)) {
            m_ok = false;
            return QString();
        }
        QString result(qsizetype(bytes / 2), Qt::Uninitialized);
        qFromBigEndian<char16_t>(m_at - bytes, qsizetype(bytes / 2), result.data());
        return result;
    }

    // As QDataStream reads a QByteArray: the byte count (all ones for a null
    // array), then the bytes.
    QByteArray bytes()
    {
        const quint32 size = integer<quint32>();
        if (!m_ok || size == 0xFFFFFFFFu || size == 0)
            return QByteArray();
        if (!take(size))
            return QByteArray();
        return QByteArray(reinterpret_cast<const char *>(m_at - size), qsizetype(size));
    }
    // The compact layout's fields: little-endian, texts (version 5) as their
    // count of UTF-16 units (all ones for a null text) then the units, copied
    // whole.
    template <typename Integer>
    Integer little()
    {
        static_assert(std::is_integral_v<Integer>);
        if (!take(sizeof(Integer)))
            return 0;
        return qFromLittleEndian<Integer>(m_at - sizeof(Integer));
    }
    double littleReal()
    {
        const quint64 bits = little<quint64>();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A text read last, and the bytes of the field it was read from.
    struct LastText {
        QByteArrayView field;
        QString text;
    };
    // As read() (text8() or units()), but `last`'s text again rather than a
    // copy of it when the field's bytes are those it was read from: the
    // artist, album, codec and year of an album's tracks, which the records
    // keep one after another. A field begins with its count, so bytes equal
    // as far as `last`'s field goes are that same field.
    template <typename Read>
    QString again(LastText &last, Read read)
    {
        const qsizetype size = last.field.size();
        if (m_ok && size > 0 && m_end - m_at >= size && std::memcmp(m_at, last.field.data(), size_t(size)) == 0) {
            m_at += size;
            return last.text;
        }
        const uchar *from = m_at;
        QString text = read();
        if (m_ok)
            last = {QByteArrayView(from, m_at - from), text};
        return text;
    }

    QString units()
    {
        const quint32 count = little<quint32>();
        if (!m_ok || count == 0xFFFFFFFFu)
            return QString();
        return unitsOf(count);
    }
    QString unitsOf(quint32 count)
    {
        if (count == 0)
            return QString(QLatin1StringView(""));
        // Checked before anything is made: a count is never trusted for more than the bytes left.
        if (quint64(m_end - m_at) / 2 < count) {
            m_ok = false;
            m_at = m_end;
            return QString();
        }
        QString result(qsizetype(count), Qt::Uninitialized);
        qFromLittleEndian<char16_t>(m_at, qsizetype(count), result.data());
        m_at += 2 * size_t(count);
        return result;
    }

    // A text as FieldWriter::text8 writes it: the count of its UTF-8 bytes
    // (all ones for a null text), or of its UTF-16 units with unitsFlag.
    QString text8()
    {
        const quint32 count = little<quint32>();
        if (!m_ok || count == 0xFFFFFFFFu)
            return QString();
        if ((count & unitsFlag) != 0)
            return unitsOf(count & ~unitsFlag);
        if (count == 0)
            return QString(QLatin1StringView(""));
        if (quint64(m_end - m_at) < count) {
            m_ok = false;
            m_at = m_end;
            return QString();
        }
        const QByteArrayView bytes(m_at, qsizetype(count));
        m_at += count;
        // fromUtf8 would drop a byte-order mark that begins the text.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless)
                .decode(bytes);
        return QString::fromUtf8(bytes);
    }

    // As bytes(), but a view into the bytes read rather than a copy.
    QByteArray bytesInPlace()
    {
        const quint32 size = integer<quint32>();
        if (!m_ok || size == 0xFFFFFFFFu)
            return QByteArray();
        if (size == 0)
            return QByteArray("");
        if (!take(size))
            return QByteArray();
        return QByteArray::fromRawData(reinterpret_cast<const char *>(m_at - size), qsizetype(size));
    }

    // Passes over a QByteArray or a QString as written above.
    void skipBlock()
    {
        const quint32 size = integer<quint32>();
        if (m_ok && size != 0xFFFFFFFFu)
            take(size);
    }

private:
    bool take(size_t size)
    {
        if (!m_ok || size_t(m_end - m_at) < size) {
            m_ok = false;
            m_at = m_end;
            return false;
        }
        m_at += size;
        return true;
    }

    const uchar *m_begin;
    const uchar *m_at;
    const uchar *m_end;
    bool m_ok = true;
};

// The few texts that recur across records (tag names, codecs, years): the
// records of one chunk hold one copy of each. A library's records are tens
// of thousands, and every text held on its own is one more block to allocate
// as they are read and to free at the end.
class SharedTexts
{
public:
    void share(QString &text)
    {
        if (text.isEmpty())
            return;
        // A handful of texts, mostly of different lengths: a look along them
        // costs less than hashing each text read.
        for (const QString &known : m_texts) {
            if (known.size() == text.size() && known == text) {
                text = known;
                return;
            }
        }
        if (m_texts.size() < limit)
            m_texts.push_back(text);
    }

    // The texts of the record read last that its album's next records
    // mostly repeat.
    struct {
        FieldReader::LastText artist, album, codec, year;
    } last;

private:
    static constexpr size_t limit = 128; // beyond it, texts are not recurring ones
    std::vector<QString> m_texts;
};

// Writes what FieldReader reads: the bytes QDataStream (version Qt_6_4,
// big-endian, doubles in double precision) writes for each field, straight
// into a buffer. A stream writes every field through its device, which costs
// more than the fields themselves; the records are most of the file. The
// buffer grows when a write would pass its end, but a caller that knows the
// size (bytesOf) reserves it whole first.
class FieldWriter
{
public:
    explicit FieldWriter(QByteArray &bytes, qsizetype expected = 0) : m_bytes(bytes)
    {
        m_used = m_bytes.size();
        const qsizetype size = m_used + std::max<qsizetype>(expected, 64);
        // Reserved first: a growing resize would round the size up. A buffer
        // written to again and again grows by doubling.
        if (m_bytes.capacity() < size)
            m_bytes.reserve(std::max(size, 2 * m_bytes.capacity()));
        m_bytes.resize(size);
        m_data = reinterpret_cast<uchar *>(m_bytes.data());
    }
    FieldWriter(const FieldWriter &) = delete;
    FieldWriter &operator=(const FieldWriter &) = delete;
    // What was written, and no more.
    ~FieldWriter() { m_bytes.resize(m_used); }
    // Where the next field goes in the bytes.
    qsizetype position() const { return m_used; }

    template <typename Integer>
    void integer(Integer value)
    {
        static_assert(std::is_integral_v<Integer>);
        qToBigEndian<Integer>(value, room(sizeof(Integer)));
    }
    void boolean(bool value) { integer<qint8>(value ? 1 : 0); }
    // The byte count (all ones for a null text, 0 for an empty one), then
    // the UTF-16 units.
    void text(const QString &text)
    {
        if (text.isNull()) {
            integer<quint32>(0xFFFFFFFFu);
            return;
        }
        integer<quint32>(quint32(text.size() * 2));
        qToBigEndian<char16_t>(text.utf16(), text.size(), room(size_t(text.size()) * 2));
    }
    // The byte count (all ones for a null array), then the bytes.
    void bytes(const QByteArray &bytes)
    {
        if (bytes.isNull()) {
            integer<quint32>(0xFFFFFFFFu);
            return;
        }
        integer<quint32>(quint32(bytes.size()));
        if (!bytes.isEmpty())
            std::memcpy(room(size_t(bytes.size())), bytes.constData(), size_t(bytes.size()));
    }
    // What FieldReader::little reads.
    template <typename Integer>
    void little(Integer value)
    {
        static_assert(std::is_integral_v<Integer>);
        qToLittleEndian<Integer>(value, room(sizeof(Integer)));
    }
    void littleReal(double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        little<quint64>(bits);
    }
    // What FieldReader::text8 reads: valid UTF-16 as UTF-8, anything else
    // (a lone surrogate) as its units, so that every text comes back as it was.
    void text8(const QString &text)
    {
        if (text.isNull()) {
            little<quint32>(0xFFFFFFFFu);
            return;
        }
        const qsizetype size = text.size();
        const bool tooLong = size > qsizetype(~unitsFlag / 3);
        const char16_t *const units = reinterpret_cast<const char16_t *>(text.utf16());
        // Most texts are ASCII, which is valid UTF-16 and its own UTF-8: each
        // unit is written as a byte while the units are looked at, in one
        // pass, and given back should one of them not be ASCII after all.
        if (!tooLong) {
            const qsizetype start = m_used;
            uchar *at = room(4 + size_t(size));
            char16_t seen = 0;
            for (qsizetype i = 0; i < size; ++i) {
                seen |= units[i];
                at[4 + i] = uchar(units[i]);
            }
            if (seen < 0x80) {
                qToLittleEndian<quint32>(quint32(size), at);
                return;
            }
            m_used = start;
        }
        if (tooLong || !QStringView(text).isValidUtf16()) {
            little<quint32>(quint32(size) | unitsFlag);
            qToLittleEndian<char16_t>(units, size, room(size_t(size) * 2));
            return;
        }
        // Room for the most it can take (three bytes a unit), then given back.
        const qsizetype at = m_used;
        room(4 + 3 * size_t(size));
        char *const begin = reinterpret_cast<char *>(m_data + at + 4);
        QStringEncoder encoder(QStringEncoder::Utf8);
        const qsizetype written = encoder.appendToBuffer(begin, text) - begin;
        qToLittleEndian<quint32>(quint32(written), m_data + at);
        m_used = at + 4 + written;
    }

    // The bytes these take, for a buffer reserved whole.
    static qsizetype bytesOf(const QString &text) { return 4 + (text.isNull() ? 0 : 2 * text.size()); }
    static qsizetype bytesOf(const QByteArray &bytes) { return 4 + (bytes.isNull() ? 0 : bytes.size()); }

private:
    uchar *room(size_t size)
    {
        if (size_t(m_bytes.size() - m_used) < size) {
            m_bytes.resize(std::max(m_used + qsizetype(size), 2 * m_bytes.size()));
            m_data = reinterpret_cast<uchar *>(m_bytes.data());
        }
        uchar *at = m_data + m_used;
        m_used += qsizetype(size);
        return at;
    }

    QByteArray &m_bytes;
    uchar *m_data = nullptr;
    qsizetype m_used = 0;
};

// A record in the compact layout: its numbers first, each in a field of its
// own size, then its texts, each copied whole (no byte of a text is looked at
// on its own). `embedded` and `cover` are the indices of its pictures.
constexpr qsizetype compactNumbers = 12 * 8 + 2 * 4 + 1;
constexpr qsizetype compactTexts = 7;
// The fewest bytes a record takes: what tells a count that cannot be true.
constexpr qsizetype smallestCompact = compactNumbers + compactTexts * 4;

// What a record of ASCII texts takes (others take more, and the buffer grows).
qsizetype compactBytesOf(const Record &record)
{
    const Track &t = record.track;
    const AudioInfo &i = t.info;
    qsizetype total = smallestCompact;
    for (const QString *text : {&t.url, &t.title, &t.artist, &t.album, &i.codec, &i.year, &i.tags.block()})
        total += text->size();
    return total;
}

void writeCompact(FieldWriter &out, const Record &record, qint64 folder, qint32 embedded, qint32 cover)
{
    const Track &t = record.track;
    const AudioInfo &i = t.info;
    out.little<qint64>(record.stamp.size);
    out.little<qint64>(record.stamp.modified);
    out.little<qint64>(t.bytes);
    out.little<qint64>(i.sampleRate);
    out.little<qint64>(i.bitDepth);
    out.littleReal(i.duration);
    out.little<qint64>(i.bitrate);
    out.little<qint64>(i.trackNumber);
    out.little<qint64>(i.discNumber);
    out.little<qint64>(folder);
    out.little<qint64>(record.coverFile.size);
    out.little<qint64>(record.coverFile.modified);
    out.little<qint32>(embedded);
    out.little<qint32>(cover);
    out.little<quint8>(t.hasEmbeddedArt ? 1 : 0);
    out.text8(t.url);
    out.text8(t.title);
    out.text8(t.artist);
    out.text8(t.album);
    out.text8(i.codec);
    out.text8(i.year);
    out.text8(i.tags.block());
}

// False when the record is cut short or its tags are not a block.
bool readCompact(FieldReader &in, quint32 storedVersion, Record &record, qint32 &embedded, qint32 &cover,
                 SharedTexts &shared)
{
    Track &t = record.track;
    AudioInfo &i = t.info;
    record.stamp.size = in.little<qint64>();
    record.stamp.modified = in.little<qint64>();
    t.bytes = in.little<qint64>();
    i.sampleRate = in.little<qint64>();
    i.bitDepth = in.little<qint64>();
    i.duration = in.littleReal();
    i.bitrate = in.little<qint64>();
    i.trackNumber = in.little<qint64>();
    i.discNumber = in.little<qint64>();
    record.folder = in.little<qint64>();
    record.coverFile.size = in.little<qint64>();
    record.coverFile.modified = in.little<qint64>();
    embedded = in.little<qint32>();
    cover = in.little<qint32>();
    const quint8 flags = in.little<quint8>();
    t.hasEmbeddedArt = flags != 0;
    // Version 5 stored every text as its UTF-16 units.
    const auto text = [&in, utf8 = storedVersion > unitsVersion] { return utf8 ? in.text8() : in.units(); };
    t.url = text();
    t.title = text();
    t.artist = in.again(shared.last.artist, text);
    t.album = in.again(shared.last.album, text);
    i.codec = in.again(shared.last.codec, text);
    i.year = in.again(shared.last.year, text);
    const QString tags = text();
    if (!in.ok() || flags > 1)
        return false;
    std::optional<Tags> block = Tags::fromBlock(tags);
    if (!block)
        return false;
    i.tags = std::move(*block);
    shared.share(i.codec);
    shared.share(i.year);
    return true;
}

// As QDataStream reads a QMap (a count, then each name and value): the
// records of earlier versions, whose tags are made into their block.
void readTags(FieldReader &in, Tags &tags)
{
    QMap<QString, QString> map;
    const quint32 count = in.integer<quint32>();
    for (quint32 n = 0; n < count && in.ok(); ++n) {
        QString name = in.text();
        QString value = in.text();
        if (!in.ok())
            break;
        map.insert(map.cend(), name, value);
    }
    tags = in.ok() ? Tags(map) : Tags();
}

void read(FieldReader &in, Track &t, SharedTexts &shared)
{
    t.url = in.text();
    t.title = in.text();
    t.artist = in.text();
    t.album = in.text();
    t.bytes = in.integer<qint64>();
    t.hasEmbeddedArt = in.boolean();
    AudioInfo &i = t.info;
    i.codec = in.text();
    i.sampleRate = in.integer<qint64>();
    i.bitDepth = in.integer<qint64>();
    i.duration = in.real();
    i.bitrate = in.integer<qint64>();
    i.trackNumber = in.integer<qint64>();
    i.discNumber = in.integer<qint64>();
    i.year = in.text();
    if (!in.ok())
        return;
    shared.share(i.codec);
    shared.share(i.year);
    readTags(in, i.tags);
}

} // namespace

// The records in their order, in one block. Unlike a std::vector's, its slots
// past the end can be made on several threads at once: a loaded file's runs
// of records are each read straight into the place where they stay, rather
// than into a list of their own and then moved over (one block of fresh
// memory, 20 MB at 50,000 tracks, and no second pass over it).
class Records::Items
{
public:
    Items() = default;
    Items(const Items &other)
    {
        reserve(other.m_size);
        std::uninitialized_copy_n(other.m_data, other.m_size, m_data);
        m_size = other.m_size;
    }
    Items &operator=(const Items &) = delete;
    ~Items()
    {
        std::destroy_n(m_data, m_size);
        allocator::releaseTable(m_data, m_capacity * sizeof(Item));
    }

    size_t size() const { return m_size; }
    Item *data() { return m_data; }
    const Item *data() const { return m_data; }
    Item &operator[](size_t i) { return m_data[i]; }
    const Item &operator[](size_t i) const { return m_data[i]; }
    Item &back() { return m_data[m_size - 1]; }

    void reserve(size_t count)
    {
        if (count <= m_capacity)
            return;
        static_assert(std::is_nothrow_move_constructible_v<Item>);
        // A library's table, its largest block, fills in fewer page faults.
        Item *fresh = static_cast<Item *>(allocator::allocateTable(count * sizeof(Item)));
        std::uninitialized_move_n(m_data, m_size, fresh);
        std::destroy_n(m_data, m_size);
        allocator::releaseTable(m_data, m_capacity * sizeof(Item));
        m_data = fresh;
        m_capacity = count;
    }
    void push_back(Item &&item)
    {
        if (m_size == m_capacity)
            reserve(std::max<size_t>(16, 2 * m_capacity));
        new (m_data + m_size) Item(std::move(item));
        ++m_size;
    }
    // The slots past the end, up to the capacity, may be made in place by
    // anyone (see RecordsMadeInPlace); the next `count` of them, made, become
    // items.
    void made(size_t count) { m_size += count; }
    // Takes out the items at `places` (ascending), keeping the order of the rest.
    void remove(const std::vector<size_t> &places)
    {
        size_t to = places.empty() ? m_size : places.front();
        size_t next = 0;
        for (size_t from = to; from < m_size; ++from) {
            if (next < places.size() && places[next] == from) {
                ++next;
                continue;
            }
            m_data[to++] = std::move(m_data[from]);
        }
        std::destroy(m_data + to, m_data + m_size);
        m_size = to;
    }

private:
    Item *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The records in order, and a table of open addressing over them: each
// entry holds a record's place plus one (0: free) and, above it, the high
// half of its path's hash, so that a look-up touches only the records whose
// hash it matches. It sits at the hash or after it; the table has at least
// twice as many entries as there are records.
struct Records::Data {
    Items items;
    std::vector<quint64> places;

    static quint64 tagOf(size_t hash) { return quint64(hash) >> 32 << 32; }
    size_t mask() const { return places.size() - 1; }
    void placeAt(size_t hash, qsizetype place)
    {
        size_t at = hash & mask();
        while (places[at] != 0)
            at = (at + 1) & mask();
        places[at] = tagOf(hash) | quint64(place + 1);
    }
    // The place of `path`'s record (its `hash`), or -1.
    qsizetype indexOf(QStringView path, size_t hash) const
    {
        if (places.empty())
            return -1;
        const quint64 tag = tagOf(hash);
        for (size_t at = hash & mask();; at = (at + 1) & mask()) {
            const quint64 entry = places[at];
            if (entry == 0)
                return -1;
            if ((entry & ~quint64(0xFFFFFFFFu)) != tag)
                continue;
            const size_t place = size_t(entry & 0xFFFFFFFFu) - 1;
            const Item &item = items[place];
            if (item.hash == hash && item.key == path)
                return qsizetype(place);
        }
    }
    // Room in the table for `count` records.
    void makeRoom(size_t count)
    {
        size_t wanted = 16;
        while (wanted < 2 * count)
            wanted *= 2;
        if (wanted <= places.size())
            return;
        places.assign(wanted, 0);
        for (size_t i = 0; i < items.size(); ++i)
            placeAt(items[i].hash, qsizetype(i));
    }
};

// A loaded file's records, made in place: each run of them on a thread of its
// own, in the slots that are its alone, then taken into the table one run
// after another, in order. Whatever ends the loading, the records made and
// not taken are undone.
class RecordsMadeInPlace
{
public:
    using Item = Records::Item;

    // Room for `runs` of records, of the sizes given, one after another.
    explicit RecordsMadeInPlace(const std::vector<size_t> &runs)
        : m_data(std::make_shared<Records::Data>())
    {
        size_t total = 0;
        for (size_t count : runs) {
            m_firsts.push_back(total);
            total += count;
        }
        m_firsts.push_back(total);
        m_made.assign(runs.size(), 0);
        m_data->items.reserve(total);
        m_data->makeRoom(total);
    }
    RecordsMadeInPlace(const RecordsMadeInPlace &) = delete;
    RecordsMadeInPlace &operator=(const RecordsMadeInPlace &) = delete;
    ~RecordsMadeInPlace()
    {
        // Every slot past the items' end belongs to one run or none.
        for (size_t run = 0; run < m_made.size(); ++run) {
            if (m_made[run] && run >= m_taken)
                std::destroy_n(slot(run, 0), count(run));
        }
    }

    size_t first(size_t run) const { return m_firsts[run]; }
    size_t count(size_t run) const { return m_firsts[run + 1] - m_firsts[run]; }
    // The block never moves once made, and every thread may use it.
    Item *slot(size_t run, size_t i) { return m_data->items.data() + m_firsts[run] + i; }

    // Makes run `run`'s slots as empty records, for the thread that fills
    // them; a run that throws meanwhile leaves none of its slots made.
    void make(size_t run)
    {
        std::uninitialized_value_construct_n(slot(run, 0), count(run));
        m_made[run] = 1;
    }

    // The record in slot `i` of a made run, for its thread to fill.
    Record &record(size_t run, size_t i) { return slot(run, i)->record; }
    // Gives each record of a filled run its key, its track's path, with the
    // path's hash (on the run's thread, beside the reading).
    void key(size_t run)
    {
        for (size_t i = 0; i < count(run); ++i) {
            Item &item = *slot(run, i);
            item.key = item.record.track.url;
            item.hash = Records::hashOf(item.key);
        }
    }

    // Takes the next run into the table, made and filled; `complete` is
    // given each record first, with its place among all. A path met before
    // keeps its first place and takes the later record, as an insert does.
    template <typename Complete>
    void take(Complete &&complete)
    {
        Records::Data &d = *m_data;
        const size_t run = m_taken;
        Item *first = slot(run, 0);
        const size_t n = count(run);
        for (size_t i = 0; i < n; ++i) {
            Item &item = first[i];
            complete(m_firsts[run] + i, item.record);
            const qsizetype earlier = d.indexOf(item.key, item.hash);
            if (earlier >= 0) {
                d.items[size_t(earlier)].record = std::move(item.record);
                m_repeated.push_back(d.items.size() + i);
            } else {
                d.placeAt(item.hash, qsizetype(d.items.size() + i));
            }
        }
        d.items.made(n);
        ++m_taken;
    }

    // The records, once every run is taken.
    Records records() &&
    {
        Q_ASSERT(m_taken == m_made.size());
        if (!m_repeated.empty()) {
            m_data->items.remove(m_repeated);
            m_data->places.clear();
            m_data->makeRoom(m_data->items.size());
        }
        Records records;
        records.m_d = std::move(m_data);
        return records;
    }

private:
    std::shared_ptr<Records::Data> m_data;
    std::vector<size_t> m_firsts; // each run's first record, then the total
    std::vector<char> m_made;     // whether a run's slots are made (a vector<bool> would share bytes between threads)
    size_t m_taken = 0;
    std::vector<size_t> m_repeated; // places of records whose path came before
};

namespace {

// The smallest a stored record of a version can be: a count of records is
// never trusted beyond what its bytes could hold before anything is made for it.
qsizetype smallestRecord(quint32 storedVersion)
{
    // The streamed format's record begins with its file's size and time.
    return storedVersion >= unitsVersion ? smallestCompact : qsizetype(2 * sizeof(qint64));
}

// Which of the file's pictures a record has (-1: none).
struct PictureRefs {
    qint32 embedded = -1;
    qint32 cover = -1;
};

// Reads the `count` records of one chunk into their run of slots, each with
// the places of its pictures in `refs`; false when the chunk is not what it
// says.
bool parseChunk(const QByteArray &chunk, quint32 count, qsizetype pictures, quint32 storedVersion,
                RecordsMadeInPlace &made, size_t run, PictureRefs *refs)
{
    if (qint64(count) > chunk.size() / smallestRecord(storedVersion))
        return false;
    // The chunk's texts come to about twice its bytes (UTF-8 made UTF-16),
    // in tens of thousands of blocks.
    allocator::makeRoom(size_t(chunk.size()) * 2);
    made.make(run);
    FieldReader in(chunk);
    SharedTexts shared;
    for (quint32 r = 0; r < count; ++r) {
        Record &record = made.record(run, r);
        PictureRefs &ref = refs[r];
        if (storedVersion >= unitsVersion) {
            if (!readCompact(in, storedVersion, record, ref.embedded, ref.cover, shared))
                return false;
        } else {
            record.stamp.size = in.integer<qint64>();
            record.stamp.modified = in.integer<qint64>();
            read(in, record.track, shared);
            ref.embedded = in.integer<qint32>();
            if (storedVersion >= coverChoiceVersion) {
                record.folder = in.integer<qint64>();
                ref.cover = in.integer<qint32>();
                record.coverFile.size = in.integer<qint64>();
                record.coverFile.modified = in.integer<qint64>();
            }
            if (!in.ok())
                return false;
        }
        if (ref.embedded < -1 || ref.embedded >= pictures || ref.cover < -1 || ref.cover >= pictures)
            return false;
    }
    if (!in.atEnd())
        return false;
    made.key(run);
    return true;
}

// Where the payload read lies in its file, for the previews left there.
struct PreviewPlace {
    std::shared_ptr<const PreviewFile> file;
    const char *payload = nullptr; // the payload's first byte in memory
    qint64 offset = 0;             // and in the file
};

// One picture as the current and the previous version store it: its
// identity, facts and preview. With `place`, the preview is left in the file
// and read from there when it is asked for.
Cover readPicture(FieldReader &in, const PreviewPlace *place)
{
    const QByteArray identity = in.bytes();
    CoverFacts facts;
    facts.readable = in.boolean();
    facts.format = in.bytes();
    facts.progressive = in.boolean();
    const qint32 width = in.integer<qint32>();
    const qint32 height = in.integer<qint32>();
    facts.size = QSize(width, height);
    facts.bytes = in.integer<qint64>();
    const QByteArray preview = place ? in.bytesInPlace() : in.bytes();
    const bool previewIsWhole = in.boolean();
    const QString file = in.text();
    if (!place || preview.isEmpty())
        return Cover::stored(identity, facts, preview, previewIsWhole, file);
    return Cover::stored(identity, facts,
                         StoredPreview::of(place->file, place->offset + (preview.constData() - place->payload), preview),
                         previewIsWhole, file);
}

void skipPicture(FieldReader &in)
{
    in.skipBlock();                                   // identity
    in.skip(1);                                       // readable
    in.skipBlock();                                   // format
    in.skip(1 + 2 * sizeof(qint32) + sizeof(qint64)); // progressive, size, bytes
    in.skipBlock();                                   // preview
    in.skip(1);                                       // whole
    in.skipBlock();                                   // file
}

// `readUpTo` is told, as the parse goes on, how much of the payload it is
// done with: no byte before that is read again. First where the pictures
// end, once they are read, then where each chunk of records ends, once it
// is read and its records taken.
std::optional<Records> parse(const QByteArray &payload, QThreadPool &pool, quint32 &storedVersion,
                             const PreviewPlace *place = nullptr,
                             const std::function<void(qsizetype)> &readUpTo = {})
{
    FieldReader in(payload);
    storedVersion = in.integer<quint32>();
    if (storedVersion != version && storedVersion != unitsVersion && storedVersion != coverChoiceVersion
        && storedVersion != previewsVersion
        && storedVersion != wholePicturesVersion)
        return std::nullopt;
    const quint32 pictureCount = in.integer<quint32>();
    if (!in.ok() || pictureCount > quint32(payload.size()))
        return std::nullopt;
    std::vector<std::optional<Cover>> pictures;
    // Where each run of pictures begins: a look at their counts alone, so
    // that the pictures (the previews are a good part of the file) are read
    // on several threads, beside the records.
    constexpr quint32 picturesPerRun = 64;
    std::vector<qsizetype> runStarts;
    if (storedVersion == wholePicturesVersion) {
        QList<QByteArray> whole;
        for (quint32 p = 0; p < pictureCount && in.ok(); ++p)
            whole.append(in.bytes());
        if (!in.ok())
            return std::nullopt;
        // The previews are made once, on every core; the bytes are let go.
        const QList<Cover> made = QtConcurrent::blockingMapped<QList<Cover>>(&pool, whole, [](const QByteArray &picture) {
            return Cover::read(picture, QString(), Cover::identityOf(picture));
        });
        pictures.assign(made.cbegin(), made.cend());
    } else {
        runStarts.reserve(pictureCount / picturesPerRun + 1);
        for (quint32 p = 0; p < pictureCount && in.ok(); ++p) {
            if (p % picturesPerRun == 0)
                runStarts.push_back(in.position());
            skipPicture(in);
        }
        // Made once the count proved true: each picture takes some bytes.
        if (in.ok())
            pictures.resize(pictureCount);
    }
    const qsizetype picturesEnd = in.position();
    const quint32 count = in.integer<quint32>();
    const quint32 chunkCount = in.integer<quint32>();
    if (!in.ok() || count > quint32(payload.size()) || chunkCount > count)
        return std::nullopt;
    struct Chunk {
        quint32 count = 0;
        QByteArray bytes;
        qsizetype end = 0; // in the payload
    };
    // Each chunk is a view into the payload, not a copy of it.
    QList<Chunk> chunks;
    quint64 total = 0;
    for (quint32 c = 0; c < chunkCount && in.ok(); ++c) {
        Chunk chunk;
        chunk.count = in.integer<quint32>();
        const quint32 size = in.integer<quint32>();
        const qsizetype at = in.position();
        if (!in.ok() || size == 0xFFFFFFFFu || qsizetype(size) > payload.size() - at
            || qint64(chunk.count) > qint64(size) / smallestRecord(storedVersion))
            return std::nullopt;
        chunk.bytes = QByteArray::fromRawData(payload.constData() + at, qsizetype(size));
        chunk.end = at + qsizetype(size);
        in.skip(size);
        total += chunk.count;
        chunks.append(std::move(chunk));
    }
    if (!in.ok() || !in.atEnd() || total != count)
        return std::nullopt;

    // The runs of pictures first, then each chunk of records, all on the
    // pool. This thread puts a chunk's records into their table as soon as
    // it is read (and the pictures are), while the later chunks still are.
    const qsizetype pictureTotal = qsizetype(pictureCount);
    std::vector<qsizetype> runs(runStarts.size());
    std::iota(runs.begin(), runs.end(), qsizetype(0));
    std::atomic<bool> picturesIntact{true};
    QFuture<void> picturesRead = QtConcurrent::map(&pool, runs, [&](qsizetype run) {
        FieldReader at(payload, runStarts[size_t(run)]);
        const qsizetype first = run * picturesPerRun;
        const qsizetype last = std::min(pictureTotal, first + picturesPerRun);
        for (qsizetype p = first; p < last; ++p)
            pictures[size_t(p)] = readPicture(at, place);
        if (!at.ok())
            picturesIntact = false;
    });
    // Each chunk's records are read into their own run of slots, where they stay.
    std::vector<size_t> chunkSizes(size_t(chunks.size()));
    for (qsizetype c = 0; c < chunks.size(); ++c)
        chunkSizes[size_t(c)] = chunks.at(c).count;
    RecordsMadeInPlace made(chunkSizes);
    std::vector<PictureRefs> refs(count);
    std::vector<QFuture<bool>> parsed;
    parsed.reserve(size_t(chunks.size()));
    for (qsizetype c = 0; c < chunks.size(); ++c) {
        const Chunk &chunk = chunks.at(c);
        PictureRefs *chunkRefs = refs.data() + made.first(size_t(c));
        parsed.push_back(QtConcurrent::run(&pool, [&chunk, &made, c, chunkRefs, pictureTotal, storedVersion] {
            return parseChunk(chunk.bytes, chunk.count, pictureTotal, storedVersion, made, size_t(c), chunkRefs);
        }));
    }
    // Every job ends before what it reads and fills is gone, whatever ends
    // this; those whose result was taken have ended.
    size_t taken = 0;
    const auto waitForJobs = qScopeGuard([&] {
        picturesRead.waitForFinished();
        for (size_t job = taken; job < parsed.size(); ++job)
            parsed[job].waitForFinished();
    });
    picturesRead.waitForFinished();
    if (!picturesIntact)
        return std::nullopt;
    if (readUpTo)
        readUpTo(picturesEnd);
    while (taken < parsed.size()) {
        if (!parsed[taken++].result())
            return std::nullopt;
        made.take([&](size_t i, Record &record) {
            const PictureRefs &ref = refs[i];
            if (ref.embedded >= 0)
                record.embedded = pictures[size_t(ref.embedded)];
            if (ref.cover >= 0)
                record.cover = pictures[size_t(ref.cover)];
        });
        if (readUpTo)
            readUpTo(chunks.at(qsizetype(taken) - 1).end);
    }
    return std::move(made).records();
}

} // namespace

std::optional<Records> fromPayload(const QByteArray &payload, bool *current)
{
    if (current)
        *current = false;
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    quint32 storedVersion = 0;
    std::optional<Records> records = parse(payload, pool, storedVersion);
    if (current)
        *current = records && storedVersion == version;
    return records;
}

std::optional<Stamp> stamp(const QString &path)
{
    struct stat st {};
    if (::stat(paths::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return paths::stampOf(st);
}

std::optional<Seen> look(const QString &path)
{
    struct stat st {};
    if (::lstat(paths::encode(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return std::nullopt;
    Seen item;
    if (S_ISDIR(st.st_mode)) {
        item.kind = Seen::Kind::folder;
    } else if (S_ISREG(st.st_mode)) {
        item.kind = Seen::Kind::regular;
        item.stamp = paths::stampOf(st);
    }
    return item;
}

SeenItems::SeenItems(QStringList paths, std::vector<std::optional<Seen>> items)
    : m_paths(std::move(paths)), m_items(std::move(items))
{
    Q_ASSERT(size_t(m_paths.size()) == m_items.size());
}

const Seen *SeenItems::find(const QString &path) const
{
    std::call_once(m_index->made, [this] {
        m_index->of.reserve(m_paths.size());
        for (qsizetype i = 0; i < m_paths.size(); ++i)
            if (!m_index->of.contains(m_paths.at(i)))
                m_index->of.insert(m_paths.at(i), i);
    });
    const auto found = m_index->of.constFind(path);
    if (found == m_index->of.cend() || !m_items[size_t(*found)])
        return nullptr;
    return &*m_items[size_t(*found)];
}

QString defaultFile()
{
    return AppFolders::applicationSupport() + u"/Library.records"_s;
}

size_t Records::hashOf(QStringView path)
{
    // The process's own seed: the paths come from a file that anyone could have written.
    return qHash(path, QHashSeed::globalSeed());
}

Records::Records() = default;
Records::Records(const Records &other) = default;
Records::Records(Records &&other) noexcept = default;
Records &Records::operator=(const Records &other) = default;
Records &Records::operator=(Records &&other) noexcept = default;
Records::~Records() = default;

qsizetype Records::size() const
{
    return m_d ? qsizetype(m_d->items.size()) : 0;
}

Records::const_iterator Records::cbegin() const
{
    return const_iterator(m_d ? m_d->items.data() : nullptr);
}

Records::const_iterator Records::cend() const
{
    return const_iterator(m_d ? m_d->items.data() + m_d->items.size() : nullptr);
}

qsizetype Records::indexOf(QStringView path, size_t hash) const
{
    return m_d ? m_d->indexOf(path, hash) : -1;
}

Records::const_iterator Records::constFind(QStringView path) const
{
    const qsizetype at = indexOf(path, hashOf(path));
    return at < 0 ? cend() : const_iterator(m_d->items.data() + at);
}

Records::const_iterator Records::constFind(QStringView path, qsizetype hint) const
{
    if (m_d && hint >= 0 && size_t(hint) < m_d->items.size() && m_d->items[size_t(hint)].key == path)
        return const_iterator(m_d->items.data() + hint);
    return constFind(path);
}

QString Records::key(QStringView path, qsizetype hint) const
{
    const auto found = constFind(path, hint);
    return found == cend() ? QString() : found.key();
}

Record Records::value(const QString &path) const
{
    const auto found = constFind(path);
    return found == cend() ? Record() : *found;
}

QStringList Records::keys() const
{
    QStringList keys;
    keys.reserve(size());
    for (auto it = cbegin(); it != cend(); ++it)
        keys.append(it.key());
    return keys;
}

Records::Data &Records::detached()
{
    if (!m_d)
        m_d = std::make_shared<Data>();
    else if (m_d.use_count() > 1)
        m_d = std::make_shared<Data>(*m_d);
    return *m_d;
}

void Records::reserve(qsizetype count)
{
    Data &d = detached();
    d.items.reserve(size_t(std::max<qsizetype>(count, 0)));
    d.makeRoom(size_t(std::max<qsizetype>(count, 0)));
}

template <typename Value>
Record &Records::slot(const QString &path, size_t hash, Value &&record)
{
    Data &d = detached();
    if (const qsizetype at = indexOf(path, hash); at >= 0)
        return d.items[size_t(at)].record = std::forward<Value>(record);
    d.makeRoom(d.items.size() + 1);
    d.items.push_back(Item{path, hash, std::forward<Value>(record)});
    d.placeAt(hash, qsizetype(d.items.size() - 1));
    return d.items.back().record;
}

void Records::insert(const QString &path, const Record &record)
{
    slot(path, hashOf(path), record);
}

void Records::emplace(const QString &path, Record &&record)
{
    slot(path, hashOf(path), std::move(record));
}

void Records::insert(const Records &other)
{
    if (other.isEmpty() || isSharedWith(other))
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    reserve(size() + other.size());
    for (auto it = other.cbegin(); it != other.cend(); ++it)
        slot(it.key(), it.m_at->hash, *it);
}

Record &Records::operator[](const QString &path)
{
    const size_t hash = hashOf(path);
    if (const qsizetype at = indexOf(path, hash); at >= 0)
        return detached().items[size_t(at)].record;
    return slot(path, hash, Record());
}

namespace {

// Whether two files' facts would be stored alike. A duration that is not a
// number (no reader gives one, but a stored record may hold it) is stored as
// it is, so it is alike to itself: compared as a number, a record holding it
// would differ from itself read back.
bool sameInfo(const AudioInfo &a, const AudioInfo &b)
{
    if (a == b)
        return true;
    if (!std::isnan(a.duration) || !std::isnan(b.duration))
        return false;
    AudioInfo x = a, y = b;
    x.duration = y.duration = 0;
    return x == y;
}

} // namespace

bool same(const Record &a, const Record &b)
{
    const Track &s = a.track;
    const Track &t = b.track;
    if (!(a.stamp == b.stamp && s.url == t.url && s.title == t.title && s.artist == t.artist && s.album == t.album
          && s.bytes == t.bytes && s.hasEmbeddedArt == t.hasEmbeddedArt && sameInfo(s.info, t.info)))
        return false;
    if (a.folder != b.folder || !(a.coverFile == b.coverFile))
        return false;
    auto samePicture = [](const std::optional<Cover> &x, const std::optional<Cover> &y) {
        if (x.has_value() != y.has_value())
            return false;
        return !x || x->address() == y->address()
               || (x->identity() == y->identity() && x->facts() == y->facts() && x->samePreview(*y)
                   && x->previewIsWhole() == y->previewIsWhole() && x->file() == y->file());
    };
    return samePicture(a.embedded, b.embedded) && samePicture(a.cover, b.cover);
}

bool same(const Records &a, const Records &b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || !same(*it, *other))
            return false;
    }
    return true;
}

std::optional<Records> load(const QString &file, bool *current)
{
    if (current)
        *current = false;
    // Never waits on a FIFO put in its place nor reads an endless device: a
    // regular file of a sane size, or nothing.
    qint64 size = 0;
    std::optional<posixfile::File> opened = statefile::openRegular(file, largestFile, &size);
    if (!opened)
        return std::nullopt;
    const qsizetype head = qsizetype(sizeof magic - 1);
    if (size < head + digestSize)
        return std::nullopt;
    // The file's bytes, given back to the system from the start on as the load is done with them.
    statefile::FileBytes read{*opened, size};
    if (!read.data())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromRawData(read.data(), qsizetype(size));
    // The magic text, the payload, then the SHA-256 of the payload: anything
    // cut short, changed or written by someone else fails here. The digest is
    // worked out while the records are read; none is used unless it matches.
    if (!bytes.startsWith(magic))
        return std::nullopt;
    const QByteArray payload = QByteArray::fromRawData(bytes.constData() + head, bytes.size() - head - digestSize);
    // The bytes are given back as soon as both the parse and the digest
    // are done with them, not when the whole file is: the pictures' part (at
    // tens of thousands of tracks, half the file) once the pictures are read,
    // as their previews are read again from the file, then each chunk of
    // records once its records are taken. The table of records grows
    // meanwhile, and the two together would otherwise make a start's peak.
    std::mutex releasing;
    qsizetype parsedTo = 0, hashedTo = 0; // in the payload, under `releasing`
    const auto release = [&](qsizetype *progress, qsizetype to) {
        const std::lock_guard lock(releasing);
        *progress = to;
        read.releaseBefore(head + std::min(parsedTo, hashedTo));
    };
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    QFuture<bool> intact = QtConcurrent::run(&pool, [&] {
        try {
            sha256::Running digest;
            constexpr qsizetype step = 1024 * 1024;
            for (qsizetype at = 0; at < payload.size(); at += step) {
                digest.add(payload.constData() + at, std::min(step, payload.size() - at));
                release(&hashedTo, std::min(at + step, payload.size()));
            }
            return digest.result() == bytes.right(digestSize);
        } catch (...) {
            return false; // no digest to check against: not trusted
        }
    });
    // The previews (a good part of the file) are not kept in memory: they
    // are read again from this open file when a view asks for one.
    const PreviewPlace place{std::make_shared<const PreviewFile>(std::move(*opened)), payload.constData(), head};
    std::optional<Records> records;
    quint32 storedVersion = 0;
    try {
        records = parse(payload, pool, storedVersion, &place, [&](qsizetype end) { release(&parsedTo, end); });
    } catch (...) {
        intact.waitForFinished();
        throw;
    }
    if (!intact.result())
        return std::nullopt;
    if (current)
        *current = records && storedVersion == version;
    return records;
}

namespace {

// The file's pieces written in order on a thread of their own, so that the
// digest of each piece is worked out while the one before it goes to disk.
// The first write that fails stops the rest; finish() throws it as it was
// thrown (a PosixError keeps its errno).
class OrderedWrites
{
public:
    explicit OrderedWrites(statefile::AtomicFile &target) : m_target(target) { m_thread.setMaxThreadCount(1); }
    OrderedWrites(const OrderedWrites &) = delete;
    OrderedWrites &operator=(const OrderedWrites &) = delete;
    // Left early (something else failed): what is still queued is not written.
    ~OrderedWrites()
    {
        m_abandoned = true;
        m_thread.waitForDone();
    }

    void write(const QByteArray &bytes)
    {
        m_thread.start([this, bytes] {
            if (m_failure || m_abandoned)
                return;
            try {
                m_target.write(bytes);
            } catch (...) {
                m_failure = std::current_exception();
            }
        });
    }
    // Once every piece is written; throws the failure, if any.
    void finish()
    {
        m_thread.waitForDone();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    statefile::AtomicFile &m_target;
    QThreadPool m_thread; // of one thread: the writes keep their order
    std::exception_ptr m_failure; // set on that thread, read once it is idle
    std::atomic<bool> m_abandoned = false;
};

// The file: the magic text, the payload, then the SHA-256 of the payload. The
// payload is written piece by piece as its chunks are ready, with the digest
// worked out along the way, rather than gathered into one buffer first.
void writeFile(const QString &file, const std::vector<const Record *> &ordered)
{
    const qsizetype count = qsizetype(ordered.size());
    // The records in chunks of their own, so that they can be read on
    // several threads; each chunk is also made on a thread of its own.
    //
    // Equal pictures (the tracks of one album) are stored once; only their
    // identities are gathered, never their bytes. A picture is told by its
    // bytes and where they lie: a cover file and an embedded picture of equal
    // bytes are two pictures. Copies of one cover share their data, so each
    // chunk first finds its records' covers by that address alone, on its
    // own thread (a look at every record, most of the gathering); the covers
    // of all chunks are then put in the order the records first name them,
    // as one pass over the records would, and told apart by identity and file.
    struct Pictures {
        qint32 embedded = -1;
        qint32 cover = -1;
    };
    std::vector<Pictures> pictureIndex(static_cast<size_t>(count)); // of the chunk's own covers
    struct ChunkCovers {
        qsizetype start = 0;
        QList<const Cover *> covers; // in the order its records name them
        std::vector<qint32> stored;  // the picture each is stored as
    };
    std::vector<ChunkCovers> chunkCovers;
    for (qsizetype start = 0; start < count; start += chunkSize)
        chunkCovers.push_back(ChunkCovers{start, {}, {}});
    // The tables keep an index plus one: a slot made by the lookup holds 0.
    QHash<const void *, qint32> byAddress;
    QHash<QByteArray, qint32> byKey;
    QList<const Cover *> pictures;
    auto pictureOf = [&](const Cover &cover) -> qint32 {
        qint32 &known = byAddress[cover.address()];
        if (known == 0) {
            qint32 &equal = byKey[cover.identity() + '\0' + cover.file().toUtf8()];
            if (equal == 0) {
                pictures.append(&cover);
                equal = qint32(pictures.size());
            }
            known = equal;
        }
        return known - 1;
    };
    QtConcurrent::blockingMap(&writerThreads(), chunkCovers, [&ordered, &pictureIndex, count](ChunkCovers &own) {
        QHash<const void *, qint32> local;
        auto localOf = [&](const Cover &cover) -> qint32 {
            qint32 &known = local[cover.address()];
            if (known == 0) {
                own.covers.append(&cover);
                known = qint32(own.covers.size());
            }
            return known - 1;
        };
        const qsizetype end = std::min(count, own.start + chunkSize);
        for (qsizetype r = own.start; r < end; ++r) {
            const Record &record = *ordered[size_t(r)];
            Pictures &of = pictureIndex[size_t(r)];
            if (record.embedded)
                of.embedded = localOf(*record.embedded);
            // A cover held in memory only (in no file, nor the track's own)
            // is not kept: the next start chooses again.
            if (record.cover && !record.cover->isHeld())
                of.cover = localOf(*record.cover);
        }
    });
    for (ChunkCovers &own : chunkCovers) {
        own.stored.reserve(size_t(own.covers.size()));
        for (const Cover *cover : std::as_const(own.covers))
            own.stored.push_back(pictureOf(*cover));
    }

    // Each chunk is made while the header and the pictures are written, and
    // is written as soon as it and those before it are ready.
    auto makeChunk = [&ordered, &pictureIndex, &chunkCovers, count](size_t c) {
        const ChunkCovers &own = chunkCovers[c];
        auto stored = [&own](qint32 local) { return local < 0 ? local : own.stored[size_t(local)]; };
        const qsizetype end = std::min(count, own.start + chunkSize);
        qsizetype size = 0;
        for (qsizetype r = own.start; r < end; ++r)
            size += compactBytesOf(*ordered[size_t(r)]);
        QByteArray chunk;
        {
            // Done with before the chunk is handed back: it cuts the buffer to what was written.
            FieldWriter out(chunk, size);
            for (qsizetype r = own.start; r < end; ++r) {
                const Record &record = *ordered[size_t(r)];
                const Pictures &of = pictureIndex[size_t(r)];
                const bool coverKept = !record.cover || !record.cover->isHeld();
                writeCompact(out, record, coverKept ? record.folder : qint64(0), stored(of.embedded),
                             stored(of.cover));
            }
        }
        // It may wait for those before it to be written: it holds no more
        // than its bytes meanwhile.
        chunk.squeeze();
        return chunk;
    };
    // A few chunks are made ahead of the one being written, never all of
    // them: the whole file's bytes (tens of megabytes) are not held at once.
    constexpr size_t ahead = 4;
    std::vector<QFuture<QByteArray>> chunks(chunkCovers.size());
    // Each chunk's job reads the records and their pictures' places: it
    // ends before they are gone, even when a write throws.
    const auto waitForChunks = qScopeGuard([&chunks] { waitForEvery(chunks); });
    auto makeAhead = [&](size_t c) {
        if (c < chunks.size())
            chunks[c] = QtConcurrent::run(&writerThreads(), makeChunk, c);
    };
    for (size_t c = 0; c < std::min(ahead, chunks.size()); ++c)
        makeAhead(c);

    QDir().mkpath(paths::parent(file));
    // Checked write by write: a full disk or a refused target throws, and the
    // earlier file stays as it was.
    statefile::AtomicFile target(file);
    OrderedWrites writes(target);
    sha256::Running digest;
    qint64 written = 0; // bytes handed to the writes, the magic text included
    auto put = [&](const QByteArray &bytes) {
        digest.add(bytes);
        writes.write(bytes);
        written += bytes.size();
    };
    // The small pieces (the header, each picture, each chunk's count and
    // size) are gathered into writes of a useful size, never into one buffer
    // of every picture.
    constexpr qsizetype pendingLimit = 1 << 20;
    QByteArray pending;
    auto flush = [&] {
        if (!pending.isEmpty()) {
            put(pending);
            pending = QByteArray(); // the one handed over may still be being written
        }
    };
    writes.write(QByteArray::fromRawData(magic, qsizetype(sizeof magic - 1)));
    written = qsizetype(sizeof magic - 1);
    // Where each picture's preview lands in the file, for the covers to read
    // it from there once the file is in place.
    std::vector<StoredPreview> previewPlaces(size_t(pictures.size()));
    {
        FieldWriter out(pending, 8);
        out.integer<quint32>(version);
        out.integer<quint32>(quint32(pictures.size()));
    }
    for (qsizetype p = 0; p < pictures.size(); ++p) {
        const Cover *cover = pictures.at(p);
        const CoverFacts &facts = cover->facts();
        const QByteArray preview = cover->preview(); // read once: it may lie in the file read before
        {
            FieldWriter out(pending, FieldWriter::bytesOf(cover->identity()) + 1 + FieldWriter::bytesOf(facts.format)
                                         + 1 + 2 * 4 + 8 + FieldWriter::bytesOf(preview) + 1
                                         + FieldWriter::bytesOf(cover->file()));
            out.bytes(cover->identity());
            out.boolean(facts.readable);
            out.bytes(facts.format);
            out.boolean(facts.progressive);
            // As QDataStream writes a QSize: its width and height.
            out.integer<qint32>(facts.size.width());
            out.integer<qint32>(facts.size.height());
            out.integer<qint64>(facts.bytes);
            if (!preview.isEmpty()) {
                // After the byte count.
                previewPlaces[size_t(p)] = StoredPreview::of(nullptr, written + out.position() + 4, preview);
            }
            out.bytes(preview);
            out.boolean(cover->previewIsWhole());
            out.text(cover->file());
        }
        if (pending.size() >= pendingLimit)
            flush();
    }
    {
        FieldWriter out(pending, 8);
        out.integer<quint32>(quint32(count));
        out.integer<quint32>(quint32(chunks.size()));
    }
    for (size_t c = 0; c < chunks.size(); ++c) {
        const QByteArray chunk = chunks[c].result();
        chunks[c] = QFuture<QByteArray>(); // its bytes are let go once written
        makeAhead(c + ahead);
        {
            // As QDataStream writes a byte array: its size, then its bytes.
            FieldWriter out(pending, 8);
            out.integer<quint32>(quint32(std::min(chunkSize, count - qsizetype(c) * chunkSize)));
            out.integer<quint32>(quint32(chunk.size()));
        }
        flush();
        put(chunk);
    }
    flush();
    writes.write(digest.result());
    writes.finish();
    target.commit();
    // The previews held in memory are now in the file: the covers read them
    // from there, as they would after the next start (at thousands of albums,
    // tens of megabytes). Those already left in an earlier file move to this
    // one, so that the earlier one is closed once nothing reads it.
    std::optional<posixfile::File> opened = statefile::openRegular(file, largestFile, nullptr);
    if (!opened)
        return;
    const auto previews = std::make_shared<const PreviewFile>(std::move(*opened));
    qint64 letGo = 0;
    for (const ChunkCovers &own : chunkCovers) {
        for (qsizetype i = 0; i < own.covers.size(); ++i) {
            StoredPreview place = previewPlaces[size_t(own.stored[size_t(i)])];
            if (place.size > 0) {
                place.file = previews;
                letGo += own.covers.at(i)->leaveIn(place);
            }
        }
    }
    // Freed in small blocks among the library's own, which the heaps would
    // keep for good.
    constexpr qint64 worthGivingBack = 16 * 1024 * 1024;
    if (letGo >= worthGivingBack)
        allocator::giveBackFreed();
}

bool saved(const std::function<void()> &write)
{
    try {
        write();
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<const Record *> inOrder(const Records &records, const QStringList &paths)
{
    std::vector<const Record *> ordered;
    ordered.reserve(size_t(paths.size()));
    QSet<const Record *> taken;
    taken.reserve(paths.size());
    for (const QString &path : paths) {
        const auto record = records.constFind(path);
        if (record == records.constEnd())
            continue;
        const Record *at = &record.value();
        if (!taken.contains(at)) {
            taken.insert(at);
            ordered.push_back(at);
        }
    }
    return ordered;
}

} // namespace

bool save(const QString &file, const Records &records)
{
    std::vector<const Record *> ordered;
    ordered.reserve(size_t(records.size()));
    for (const Record &record : records)
        ordered.push_back(&record);
    return saved([&] { writeFile(file, ordered); });
}

bool save(const QString &file, const Records &records, const QStringList &paths)
{
    return saved([&] { writeFile(file, inOrder(records, paths)); });
}

void write(const QString &file, const Records &records, const QStringList &paths)
{
    writeFile(file, inOrder(records, paths));
}

} // namespace LibraryStore
