#include "platform/oggreader.h"

#include "support/mediareadings.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;
using namespace mediareadings;

namespace {

// Offsets of the pages of an Ogg file, walked by their headers.
QList<qsizetype> oggPages(const QByteArray &bytes)
{
    QList<qsizetype> pages;
    for (qsizetype pos = 0; pos + 27 <= bytes.size() && bytes.mid(pos, 4) == "OggS";) {
        pages.append(pos);
        const int segments = uchar(bytes[pos + 26]);
        qsizetype size = 27 + segments;
        for (int i = 0; i < segments && pos + 27 + i < bytes.size(); ++i)
            size += uchar(bytes[pos + 27 + i]);
        pos += size;
    }
    return pages;
}

QByteArray withGranule(QByteArray bytes, qsizetype page, qint64 granule)
{
    for (int i = 0; i < 8; ++i)
        bytes[page + 6 + i] = char(quint64(granule) >> (8 * i) & 0xFF);
    return bytes;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (8 * i) & 0xFF);
    return out;
}

// Pages of the stream `serial` for the header packets: the first alone on the
// stream's first page, the others laced over as many pages as they need.
QByteArray headerPages(const QList<QByteArray> &packets, quint32 serial)
{
    QByteArray out;
    quint32 sequence = 0;
    auto page = [&](uchar flags, const QByteArray &lacing, const QByteArray &data) {
        out += "OggS" + QByteArray(1, '\0') + QByteArray(1, char(flags)) + QByteArray(8, '\0')
               + littleEndian32(serial) + littleEndian32(sequence++) + QByteArray(4, '\0')
               + QByteArray(1, char(lacing.size())) + lacing + data;
    };
    page(0x02, QByteArray(1, char(packets[0].size())), packets[0]);
    QByteArray lacing;
    QByteArray data;
    bool continued = false;
    for (qsizetype p = 1; p < packets.size(); ++p) {
        qsizetype left = packets[p].size();
        qsizetype at = 0;
        while (true) {
            const int value = int(std::min<qsizetype>(left, 255));
            lacing += char(value);
            data += packets[p].mid(at, value);
            at += value;
            left -= value;
            if (lacing.size() == 255) {
                page(continued ? 0x01 : 0x00, lacing, data);
                continued = value == 255;
                lacing.clear();
                data.clear();
            }
            if (value < 255)
                break;
        }
    }
    if (!lacing.isEmpty())
        page(continued ? 0x01 : 0x00, lacing, data);
    return out;
}

// A long stream made of a real file: its header packets, the comment
// packet with `extra` more bytes of comment, and its audio pages `copies`
// times over with their granule positions running on.
QByteArray longStream(const QByteArray &bytes, qsizetype extra, int copies)
{
    const QList<qsizetype> pages = oggPages(bytes);
    // Opus has two header packets, no setup header, and no framing bit.
    const bool opus = bytes.mid(27 + uchar(bytes[26]), 8) == "OpusHead";
    QList<QByteArray> packets;
    QByteArray packet;
    qsizetype audio = -1;
    for (qsizetype page : pages) {
        if (packets.size() == (opus ? 2 : 3)) {
            audio = page;
            break;
        }
        const int segments = uchar(bytes[page + 26]);
        qsizetype at = page + 27 + segments;
        for (int i = 0; i < segments; ++i) {
            const int value = uchar(bytes[page + 27 + i]);
            packet += bytes.mid(at, value);
            at += value;
            if (value < 255)
                packets.append(std::exchange(packet, QByteArray()));
        }
    }
    if (audio < 0 || !packet.isEmpty())
        return QByteArray();
    if (extra > 0) {
        // One more comment at the end, before Vorbis's framing bit.
        QByteArray &comments = packets[1];
        const qsizetype prefix = opus ? 8 : 7;
        const qsizetype vendor = qsizetype(qFromLittleEndian<quint32>(comments.constData() + prefix));
        const quint32 count = qFromLittleEndian<quint32>(comments.constData() + prefix + 4 + vendor);
        comments.replace(prefix + 4 + vendor, 4, littleEndian32(count + 1));
        const QByteArray field = "COMMENT=" + QByteArray(extra, 'c');
        comments.insert(comments.size() - (opus ? 0 : 1), littleEndian32(quint32(field.size())) + field);
    }
    const quint32 serial = qFromLittleEndian<quint32>(bytes.constData() + 14);
    QByteArray out = headerPages(packets, serial);
    const QByteArray audioPages = bytes.mid(audio);
    const qint64 granule = qFromLittleEndian<qint64>(bytes.constData() + pages.last() + 6);
    for (int copy = 0; copy < copies; ++copy) {
        QByteArray pagesCopy = audioPages;
        for (qsizetype page : pages) {
            if (page < audio)
                continue;
            const qsizetype at = page - audio;
            const qint64 own = qFromLittleEndian<qint64>(pagesCopy.constData() + at + 6);
            if (own >= 0)
                pagesCopy = withGranule(pagesCopy, at, own + granule * copy);
            if (copy + 1 < copies)
                pagesCopy[at + 5] = char(uchar(pagesCopy[at + 5]) & ~0x04);
        }
        out += pagesCopy;
    }
    return out;
}


// Variants of an Ogg file around what its length is read from: the first
// and last page's granule positions, the last page's header, the header
// packets, and bytes after the last page.
std::vector<QByteArray> lengthVariants(const QByteArray &bytes)
{
    std::vector<QByteArray> variants;
    const QList<qsizetype> pages = oggPages(bytes);
    if (pages.size() < 2)
        return variants;
    const qsizetype last = pages.last();
    for (qint64 granule : {qint64(-1), qint64(0), qint64(1), qint64(44100), std::numeric_limits<qint64>::max(),
                           std::numeric_limits<qint64>::min(), qint64(1) << 40}) {
        variants.push_back(withGranule(bytes, last, granule));
        variants.push_back(withGranule(bytes, 0, granule));
    }
    // Every byte of the last page's header and lacing values changed, one of
    // three ways in turn; every other byte of the identification header's
    // page, of the next page's header and of the start of its data changed.
    const qsizetype lastHeader = 27 + uchar(bytes[last + 26]);
    const uchar masks[] = {0x01, 0x80, 0xFF};
    for (qsizetype at = 0; at < lastHeader; ++at) {
        QByteArray damaged = bytes;
        damaged[last + at] = char(uchar(damaged[last + at]) ^ masks[at % 3]);
        variants.push_back(damaged);
    }
    const qsizetype secondHeader = pages[1] + 27 + uchar(bytes[pages[1] + 26]);
    for (qsizetype at = 0; at < std::min<qsizetype>(bytes.size(), secondHeader + 64); at += 2) {
        if (at >= pages[0] + 27 + uchar(bytes[26]) + 30 && at < pages[1])
            at = pages[1]; // the first page is the identification header alone
        QByteArray damaged = bytes;
        damaged[at] = char(uchar(damaged[at]) ^ 0x04);
        variants.push_back(damaged);
    }
    // The last page cut inside its header, its lacing values and its data.
    for (qsizetype cut = last + 1; cut < bytes.size(); cut += std::max<qsizetype>(1, (bytes.size() - last) / 12))
        variants.push_back(bytes.left(cut));
    // Bytes after the last page: garbage, a capture pattern with too short a
    // header, one whose header is whole, the last page again, and a capture
    // pattern across two of the windows TagLib reads the end in.
    const QByteArray garbage(3000, '\x5a');
    variants.push_back(bytes + garbage);
    variants.push_back(bytes + "OggS" + QByteArray(10, '\0'));
    variants.push_back(bytes + "OggS" + QByteArray(23, '\0'));
    variants.push_back(bytes + withGranule(bytes.mid(last), 0, 999999).left(27) + QByteArray(1, '\x10'));
    variants.push_back(bytes + bytes.mid(last));
    for (qsizetype before = 1016; before <= 1024; ++before)
        variants.push_back(bytes + "OggS" + withGranule(bytes.mid(last, 27), 0, 123456).mid(4)
                           + QByteArray(before - 27, '\x5a'));
    // Two streams one after the other, and the header pages alone.
    variants.push_back(bytes + bytes);
    variants.push_back(bytes.left(pages[std::min<qsizetype>(3, pages.size() - 1)]));
    // Longer than the blocks files are read in: a long stream, its end far
    // past garbage, and a comment packet over many pages, whole, cut short,
    // and with a page that does not say it continues the packet.
    const QByteArray longer = longStream(bytes, 0, 40);
    EXPECT_GE(oggPages(longer).size(), 40);
    variants.push_back(longer);
    variants.push_back(longer + QByteArray(150000, '\x5a'));
    const QByteArray bigComment = longStream(bytes, 300000, 3);
    variants.push_back(bigComment);
    const QList<qsizetype> bigPages = oggPages(bigComment);
    EXPECT_GT(bigPages.size(), 6);
    for (qsizetype i = 1; i < std::min<qsizetype>(bigPages.size(), 6); ++i) {
        variants.push_back(bigComment.left(bigPages[i] + 100));
        QByteArray damaged = bigComment;
        damaged[bigPages[i] + 5] = char(uchar(damaged[bigPages[i] + 5]) ^ 0x01);
        variants.push_back(damaged);
    }
    return variants;
}

// The places in an Ogg file its reading depends on: the flags, granule
// position, serial number, segment count and first lacing value of the first
// pages and of the last, and a few places between.
std::vector<qsizetype> pageSpots(const QByteArray &bytes)
{
    std::vector<qsizetype> spots = spreadSpots(bytes.size(), 6);
    QList<qsizetype> pages = oggPages(bytes);
    if (pages.size() > 4)
        pages.remove(3, pages.size() - 4);
    for (qsizetype page : pages)
        for (qsizetype at : {5, 6, 13, 14, 26, 27})
            spots.push_back(page + at);
    return spots;
}

// A copy TagLib reads as an Ogg Vorbis file while the asset leaves it all to
// TagLib: a file named ".ogg" has no extension for this application, but
// TagLib takes what follows the last dot. (A name TagLib does not know would
// have it find the format from the content, which it does not take for Vorbis
// without an intact identification header, whereas ".ogg" makes it read the
// file as Vorbis whatever its first packet holds.)
// Real Vorbis and Opus files, the first of each codec our own fixtures.
QStringList realFiles()
{
    return {fixture("vorbis.ogg"),  fixture("opus.opus"), corpus("coverart.ogg"), corpus("date_with_slashes.ogg"),
            corpus("discc.ogg"),    corpus("empty.ogg"),  corpus("empty.opus"),   corpus("full.ogg"),
            corpus("full.opus"),    corpus("image.ogg"),  corpus("year.ogg")};
}

QString copyAsFullReading(const QTemporaryDir &dir, const QByteArray &bytes, const QString &ending)
{
    const QString folder = dir.filePath(u"full"_s);
    QDir().mkpath(folder);
    QFile file(folder + u"/."_s + ending);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

} // namespace

// The items an import asks an Ogg file for are those of the whole list, in its
// order: for real Vorbis and Opus files, and for the same files cut short or
// with a damaged byte where their pages are laid out.
TEST(OggReader, ItemsForAFewFramesAreThoseOfTheWholeList)
{
    const QStringList files = realFiles();
    auto filtered = [](const QString &path) -> std::optional<QList<MetadataItem>> {
        MediaAsset asset(path);
        const std::optional<QList<MetadataItem>> all = asset.metadata();
        if (!all)
            return std::nullopt;
        QList<MetadataItem> kept;
        for (const MetadataItem &item : *all)
            if (importFrames.contains(QStringView(item.identifier).sliced(4)))
                kept.append(item);
        return kept;
    };
    QTemporaryDir dir;
    int n = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty());
        const std::optional<QList<MetadataItem>> items = MediaAsset(path).metadata(importFrames);
        ASSERT_TRUE(items);
        EXPECT_EQ(items, filtered(path));
        for (const QByteArray &variant : cutAndDamagedAt(bytes, pageSpots(bytes))) {
            SCOPED_TRACE(n);
            const QString copy = copyAs(dir, variant, n++, path.endsWith(u".opus") ? ".opus" : ".ogg");
            EXPECT_EQ(MediaAsset(copy).metadata(importFrames), filtered(copy));
        }
    }
}

// An Ogg Vorbis or Opus file's duration, stream and the items an import reads are the
// same whichever way the asset reads it: for real files, for the same files cut
// short or with a damaged byte where their pages are laid out, and, for the
// first file of each codec, for changes where the length comes from (granule positions,
// the last page's header, bytes after the last page). The reader's own entry
// points give the same reading from bytes in memory as from the file.
TEST(OggReader, AnswersAreThoseOfTheFullReading)
{
    const QStringList files = realFiles();
    QTemporaryDir dir;
    int n = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty());
        const bool isOpus = path.endsWith(u".opus"_s);
        const QString ending = isOpus ? u"opus"_s : u"ogg"_s;
        const Answers direct = answersOf(path);
        ASSERT_TRUE(direct.duration && direct.stream && direct.items);
        EXPECT_GT(*direct.duration, 0);
        EXPECT_EQ(direct.stream->formatID, isOpus ? audioformat::opus : audioformat::vorbis);
        EXPECT_EQ(direct, answersOf(copyAs(dir, bytes, n++, ".media")));
        const auto parse = isOpus ? ogg::parseOpus : ogg::parseVorbis;
        expectReadingGives(parse(bytes), direct);

        // The changes where the length comes from for the first file of each codec.
        std::vector<QByteArray> variants = cutAndDamagedAt(bytes, pageSpots(bytes));
        if (&path - files.constData() < 2)
            for (QByteArray &variant : lengthVariants(bytes))
                variants.push_back(std::move(variant));
        for (const QByteArray &variant : variants) {
            SCOPED_TRACE(n);
            const QString copy = copyAs(dir, variant, n, isOpus ? ".opus" : ".ogg");
            EXPECT_EQ(answersOf(copy), answersOf(copyAsFullReading(dir, variant, ending)));
            EXPECT_EQ(parse(variant), (isOpus ? ogg::readOpusFile : ogg::readVorbisFile)(copy));
            ++n;
        }
    }
}
