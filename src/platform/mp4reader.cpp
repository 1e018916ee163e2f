#include "platform/mp4reader.h"

#include "platform/metadataitems.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using lean::bigEndian16;
using lean::bigEndian32;
using mediaitems::artworkItem;
using mediaitems::textItem;

namespace mp4 {

namespace {

struct LeanAtom {
    qsizetype offset = 0; // within the moov bytes, at the size field
    qsizetype length = 0;
    char name[4] = {};
    qsizetype parent = -1;

    bool is(const char *n) const { return std::memcmp(name, n, 4) == 0; }
};

// The atoms TagLib descends into; its "meta" holds a version and flags
// before the children and "stsd" an entry count as well.
bool isContainer(const LeanAtom &atom)
{
    static const char *const names[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                        "minf", "moof", "traf", "trak", "stsd"};
    for (const char *name : names)
        if (atom.is(name))
            return true;
    return false;
}

class LeanTree
{
public:
    explicit LeanTree(QByteArray moov) : m_bytes(std::move(moov)) { m_atoms.reserve(64); }

    // False when the layout is one this reader leaves to TagLib.
    bool parse()
    {
        LeanAtom root;
        std::memcpy(root.name, "moov", 4);
        root.length = m_bytes.size();
        m_atoms.push_back(root);
        return children(0, 8);
    }

    const QByteArray &bytes() const { return m_bytes; }
    // The bytes' buffer, for the one who keeps a piece of it; views into the
    // bytes stay where they are.
    QByteArray takeBytes() { return std::move(m_bytes); }
    const LeanAtom &at(qsizetype index) const { return m_atoms[size_t(index)]; }
    qsizetype count() const { return qsizetype(m_atoms.size()); }

    // The first child of `parent` named `name`; -1 when there is none.
    qsizetype find(qsizetype parent, const char *name) const
    {
        if (parent < 0)
            return -1;
        for (size_t i = size_t(parent) + 1; i < m_atoms.size(); ++i)
            if (m_atoms[i].parent == parent && m_atoms[i].is(name))
                return qsizetype(i);
        return -1;
    }
    qsizetype find(qsizetype parent, std::initializer_list<const char *> path) const
    {
        for (const char *name : path)
            parent = find(parent, name);
        return parent;
    }
    QByteArrayView body(qsizetype index) const
    {
        const LeanAtom &atom = at(index);
        return QByteArrayView(m_bytes).sliced(atom.offset, atom.length);
    }

private:
    bool children(qsizetype parent, qsizetype skip)
    {
        const qsizetype begin = m_atoms[size_t(parent)].offset + skip;
        const qsizetype end = m_atoms[size_t(parent)].offset + m_atoms[size_t(parent)].length;
        if (begin > end)
            return false;
        qsizetype pos = begin;
        while (pos + 8 <= end) {
            const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData()) + pos;
            const qint64 length = bigEndian32(p);
            if (length < 8 || pos + length > end || m_atoms.size() > size_t(maxAtoms))
                return false;
            LeanAtom atom;
            atom.offset = pos;
            atom.length = qsizetype(length);
            std::memcpy(atom.name, p + 4, 4);
            atom.parent = parent;
            m_atoms.push_back(atom);
            const qsizetype index = qsizetype(m_atoms.size()) - 1;
            if (isContainer(atom)) {
                qsizetype childSkip = 8;
                if (atom.is("meta")) {
                    // Only the usual layout: version and flags, then a handler.
                    if (length < 20 || bigEndian32(p + 8) != 0 || std::memcmp(p + 16, "hdlr", 4) != 0)
                        return false;
                    childSkip = 12;
                } else if (atom.is("stsd")) {
                    childSkip = 16;
                }
                if (!children(index, childSkip))
                    return false;
            }
            pos += length;
        }
        // TagLib reads a child from any byte left over, past the parent's end.
        return pos == end;
    }

    QByteArray m_bytes;
    std::vector<LeanAtom> m_atoms;
};

// Each "data" atom of an item as TagLib takes them, up to the first that is
// not one: `visit(type, payload)` answers whether to go on. False on a shape
// this reader leaves to TagLib.
template <typename Visit>
bool eachData(QByteArrayView item, Visit visit)
{
    qsizetype pos = 8;
    while (pos < item.size()) {
        if (pos + 12 > item.size())
            return false;
        const auto *p = reinterpret_cast<const uchar *>(item.data()) + pos;
        const qint64 length = bigEndian32(p);
        if (length < 12)
            return true;
        if (std::memcmp(p + 4, "data", 4) != 0)
            return true;
        if (length < 16 || pos + length > item.size())
            return false;
        if (!visit(bigEndian32(p + 8), item.sliced(pos + 16, qsizetype(length) - 16)))
            return true;
        pos += qsizetype(length);
    }
    return true;
}

// The "data" atoms of an item; with `flags` >= 0 only those of that type.
using DataAtoms = QVarLengthArray<QByteArrayView, 4>;

bool dataOf(QByteArrayView item, int flags, DataAtoms &out)
{
    return eachData(item, [&](quint32 type, QByteArrayView payload) {
        if (flags < 0 || qint64(type) == flags)
            out.append(payload);
        return true;
    });
}

// With a cover, the artwork item is appended without its data, which `cover`
// then shows.
bool leanItem(const char *name, QByteArrayView item, QList<MetadataItem> &items, QByteArrayView &cover)
{
    struct Row {
        const char *atom;
        QLatin1StringView frame;
    };
    static const Row texts[] = {{"\xa9nam", "TIT2"_L1}, {"\xa9" "ART", "TPE1"_L1}, {"\xa9" "alb", "TALB"_L1},
                                {"aART", "TPE2"_L1},    {"\xa9" "day", "TDRC"_L1}};
    DataAtoms data; // an item mostly has one: no allocation for it
    if (std::memcmp(name, "trkn", 4) == 0 || std::memcmp(name, "disk", 4) == 0) {
        if (!dataOf(item, -1, data))
            return false;
        if (data.isEmpty())
            return true;
        if (data.front().size() < 6)
            return false;
        const int first = bigEndian16(data.front(), 2);
        const int second = bigEndian16(data.front(), 4);
        const QString value = second > 0 ? QString::number(first) + u'/' + QString::number(second)
                                         : QString::number(first);
        items.append(textItem(name[0] == 't' ? "TRCK"_L1 : "TPOS"_L1, value));
        return true;
    }
    if (std::memcmp(name, "covr", 4) == 0) {
        // The first picture of an image type.
        return eachData(item, [&](quint32 type, QByteArrayView payload) {
            if (type != 0 && type != 12 && type != 13 && type != 14 && type != 27)
                return true;
            cover = payload;
            items.append(artworkItem(QByteArray()));
            return false;
        });
    }
    for (const Row &row : texts) {
        if (std::memcmp(name, row.atom, 4) != 0)
            continue;
        if (!dataOf(item, 1, data))
            return false;
        if (data.isEmpty())
            return true;
        // The values joined by "/" into one text, one value (the usual case)
        // converted straight into it.
        QString joined;
        for (qsizetype i = 0; i < data.size(); ++i) {
            const QByteArrayView bytes = data[i];
            // TagLib's own conversion differs from Qt's only on text like this.
            if (bytes.contains('\0') || bytes.startsWith("\xEF\xBB\xBF"))
                return false;
            QString value = QString::fromUtf8(bytes);
            if (value.contains(QChar::ReplacementCharacter))
                return false;
            if (i == 0)
                joined = std::move(value);
            else
                joined += u'/' + value;
        }
        items.append(textItem(row.frame, std::move(joined)));
        return true;
    }
    return true; // an item the import does not read
}

} // namespace

std::optional<LeanReading> read(ByteSource &source)
{
    const qint64 fileLength = source.size();
    // The top level: every atom whole, and one "moov" among them.
    qint64 moovAt = -1;
    qint64 moovLength = 0;
    for (qint64 pos = 0; pos + 8 <= fileLength;) {
        uchar header[8];
        if (!source.copy(pos, reinterpret_cast<char *>(header), 8))
            return std::nullopt;
        const qint64 length = bigEndian32(header);
        if (length < 8 || pos + length > fileLength)
            return std::nullopt;
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            if (moovAt >= 0)
                return std::nullopt;
            moovAt = pos;
            moovLength = length;
        } else {
            LeanAtom atom;
            std::memcpy(atom.name, header + 4, 4);
            if (isContainer(atom))
                return std::nullopt; // TagLib would walk its children as well
        }
        pos += length;
    }
    if (moovAt < 0 || moovLength > maxMoovBytes)
        return std::nullopt;
    QByteArray moov(qsizetype(moovLength), Qt::Uninitialized);
    if (!source.copy(moovAt, moov.data(), moovLength))
        return std::nullopt;
    LeanTree tree(std::move(moov));
    if (!tree.parse())
        return std::nullopt;

    LeanReading facts;
    // The technical data, from the first sound track.
    qsizetype trak = -1;
    for (qsizetype i = 1; i < tree.count() && trak < 0; ++i) {
        if (tree.at(i).parent != 0 || !tree.at(i).is("trak"))
            continue;
        const qsizetype hdlr = tree.find(i, {"mdia", "hdlr"});
        if (hdlr < 0)
            break;
        const QByteArrayView data = tree.body(hdlr);
        if (data.size() >= 20 && data.sliced(16, 4) == "soun")
            trak = i;
    }
    const qsizetype mdhd = trak >= 0 ? tree.find(trak, {"mdia", "mdhd"}) : -1;
    if (mdhd >= 0) {
        const QByteArrayView data = tree.body(mdhd);
        const auto *p = reinterpret_cast<const uchar *>(data.data());
        bool read = false;
        long long unit = 0;
        long long length = 0;
        if (data.size() < 9)
            return std::nullopt;
        if (p[8] == 1) {
            if (data.size() >= 44) {
                unit = bigEndian32(p + 28);
                length = qint64(quint64(bigEndian32(p + 32)) << 32 | bigEndian32(p + 36));
                read = true;
            }
        } else if (data.size() >= 32) {
            unit = bigEndian32(p + 20);
            length = bigEndian32(p + 24);
            read = true;
        }
        if (read && unit > 0 && length > 0)
            facts.lengthMs = static_cast<int>(double(length) * 1000.0 / double(unit) + 0.5);
        const qsizetype stsd = read ? tree.find(trak, {"mdia", "minf", "stbl", "stsd"}) : -1;
        if (stsd >= 0) {
            const QByteArrayView s = tree.body(stsd);
            const auto *q = reinterpret_cast<const uchar *>(s.data());
            if (s.size() >= 24 && s.sliced(20, 4) == "mp4a") {
                if (s.size() < 50)
                    return std::nullopt;
                facts.formatID = audioformat::aac;
                facts.channels = bigEndian16(s, 40);
                facts.bitsPerSample = bigEndian16(s, 42);
                facts.sampleRate = int(bigEndian32(q + 46));
            } else if (s.size() >= 24 && s.sliced(20, 4) == "alac") {
                if (s.size() == 88 && s.sliced(56, 4) == "alac") {
                    facts.formatID = audioformat::alac;
                    facts.bitsPerSample = int(static_cast<signed char>(q[69]));
                    facts.channels = int(static_cast<signed char>(q[73]));
                    facts.sampleRate = int(bigEndian32(q + 84));
                }
            }
        }
    }

    // The items, in stored order; each at most once.
    const qsizetype ilst = tree.find(0, {"udta", "meta", "ilst"});
    if (ilst >= 0) {
        // TagLib keeps one item per name; which one is its business.
        static const QByteArrayView read[] = {"\xa9nam", "\xa9" "ART", "\xa9" "alb", "aART",
                                              "\xa9" "day", "trkn", "disk", "covr"};
        bool seen[std::size(read)] = {};
        QByteArrayView cover;
        qsizetype artwork = -1;
        for (qsizetype i = ilst + 1; i < tree.count(); ++i) {
            const LeanAtom &atom = tree.at(i);
            if (atom.parent != ilst)
                continue;
            const auto *known = std::find(std::begin(read), std::end(read), QByteArrayView(atom.name, 4));
            if (known == std::end(read))
                continue;
            if (std::exchange(seen[known - std::begin(read)], true))
                return std::nullopt;
            const qsizetype before = facts.items.size();
            if (!leanItem(atom.name, tree.body(i), facts.items, cover))
                return std::nullopt;
            if (!cover.isNull() && artwork < 0)
                artwork = before;
        }
        // The artwork item takes the atoms' own buffer rather than a copy of the picture.
        if (artwork >= 0 && !cover.isEmpty())
            facts.items[artwork].dataValue = lean::pieceOf(tree.takeBytes(), cover);
    }
    return facts;
}

std::optional<LeanReading> parse(QByteArrayView bytes)
{
    return leanParse(read, bytes);
}

std::optional<LeanReading> readFile(const QString &path)
{
    return leanReadFile(read, path);
}

} // namespace mp4
