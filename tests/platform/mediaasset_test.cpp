#include "platform/adts.h"
#include "platform/mediaasset.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <utility>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace Qt::StringLiterals;

namespace {

QString fixture(const char *name)
{
    return QString::fromUtf8(VONTARO_TEST_DATA_DIR "/audio/") + QString::fromUtf8(name);
}

QString corpus(const char *name)
{
    return QString::fromUtf8(VONTARO_TEST_DATA_DIR "/corpus/audio/") + QString::fromUtf8(name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList identifiers(const QList<MetadataItem> &items)
{
    QStringList out;
    for (const MetadataItem &item : items)
        out.append(item.identifier.mid(4));
    return out;
}

const MetadataItem *find(const QList<MetadataItem> &items, const QString &identifier)
{
    for (const MetadataItem &item : items)
        if (item.identifier == identifier)
            return &item;
    return nullptr;
}

TEST(MediaAsset, TechnicalDataOfEveryFormat)
{
    const struct {
        QString path;
        double duration;
        double sampleRate;
        quint32 format;
        quint32 flags;
        quint32 bits;
    } cases[] = {
        {fixture("tagged.mp3"), 1.045, 44100, audioformat::mp3, 0, 0},
        {fixture("aac.m4a"), 1.023, 44100, audioformat::aac, 0, 0},
        {fixture("alac.m4a"), 0.05, 48000, audioformat::alac, 3, 24},
        {fixture("vorbis.ogg"), 1.0, 22050, audioformat::vorbis, 0, 0},
        {fixture("opus.opus"), 1.0, 48000, audioformat::opus, 0, 0},
        {fixture("wav24.wav"), 0.02, 96000, audioformat::linearPCM, 0, 24},
        {fixture("adts.aac"), 45 * 1024 / 44100.0, 44100, audioformat::aac, 0, 0},
        {fixture("tagged.aiff"), 0.05, 44100, audioformat::linearPCM, 0, 16},
        {fixture("tagged.flac"), 0.1, 44100, audioformat::flac, 0, 16},
        {corpus("alac.m4a"), 3.685, 44100, audioformat::alac, 1, 16},
        {corpus("silence-2s-PCM-16000-08-ID3v23.wav"), 2.0, 16000, audioformat::linearPCM, 0, 8},
        {corpus("with-id3.aif"), 1.0, 8000, audioformat::linearPCM, 0, 16},
    };
    for (const auto &c : cases) {
        MediaAsset asset(c.path);
        const std::optional<double> duration = asset.duration();
        ASSERT_TRUE(duration) << qPrintable(c.path);
        EXPECT_NEAR(*duration, c.duration, 0.0015) << qPrintable(c.path);
        const std::optional<AudioStreamDescription> stream = asset.firstAudioStream();
        ASSERT_TRUE(stream) << qPrintable(c.path);
        EXPECT_EQ(*stream, (AudioStreamDescription{c.sampleRate, c.format, c.flags, c.bits})) << qPrintable(c.path);
    }
}

TEST(MediaAsset, UnreadableFilesAnswerNone)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(u"notes.mp3"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4000, 'x'));
    file.close();
    QFile empty(dir.filePath(u"empty.aac"_s));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A FIFO named like audio answers at once: nothing ever writes to it.
    const QString fifo = dir.filePath(u"pipe.mp3"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {text, dir.filePath(u"absent.m4a"_s), dir.path(), empty.fileName(), fifo}) {
        MediaAsset asset(path);
        EXPECT_FALSE(asset.firstAudioStream()) << qPrintable(path);
        EXPECT_FALSE(asset.duration().value_or(0) > 0) << qPrintable(path);
    }
    EXPECT_FALSE(MediaAsset(dir.filePath(u"absent.m4a"_s)).metadata());
    EXPECT_FALSE(MediaAsset(fifo).metadata());
}

// The tags every tagged fixture carries, in whatever container.
TEST(MediaAsset, SameIdentifiersInEveryFormat)
{
    const struct {
        const char *file;
        bool artwork;
    } cases[] = {
        {"tagged.mp3", true}, {"aac.m4a", true},     {"alac.m4a", false}, {"vorbis.ogg", false},
        {"opus.opus", false}, {"tagged.aiff", false}, {"adts.aac", true},  {"tagged.flac", true},
    };
    const struct {
        QString identifier;
        MetadataCommonKey key;
        QString value;
    } expected[] = {
        {u"id3/TIT2"_s, MetadataCommonKey::title, u"Tytuł"_s},
        {u"id3/TPE1"_s, MetadataCommonKey::artist, u"Wykonawca"_s},
        {u"id3/TALB"_s, MetadataCommonKey::albumName, u"Album"_s},
        {u"id3/TPE2"_s, MetadataCommonKey::none, u"Album Artist"_s},
        {u"id3/TRCK"_s, MetadataCommonKey::none, u"4/10"_s},
        {u"id3/TPOS"_s, MetadataCommonKey::none, u"2/2"_s},
        {u"id3/TDRC"_s, MetadataCommonKey::creationDate, u"2011-03-04"_s},
    };
    for (const auto &c : cases) {
        MediaAsset asset(fixture(c.file));
        const std::optional<QList<MetadataItem>> items = asset.metadata();
        ASSERT_TRUE(items) << c.file;
        for (const auto &e : expected) {
            const MetadataItem *item = find(*items, e.identifier);
            ASSERT_TRUE(item) << c.file << " " << qPrintable(e.identifier);
            EXPECT_EQ(item->commonKey, e.key) << c.file << " " << qPrintable(e.identifier);
            EXPECT_EQ(item->stringValue, e.value) << c.file << " " << qPrintable(e.identifier);
            EXPECT_FALSE(item->dataValue) << c.file;
        }
        qsizetype artworks = 0;
        for (const MetadataItem &item : *items) {
            if (item.commonKey != MetadataCommonKey::artwork)
                continue;
            ++artworks;
            EXPECT_EQ(item.identifier, u"id3/APIC");
            EXPECT_FALSE(item.stringValue);
            ASSERT_TRUE(item.dataValue);
            EXPECT_TRUE(item.dataValue->startsWith("\xff\xd8")) << c.file; // the JPEG cover
        }
        EXPECT_EQ(artworks, c.artwork ? 1 : 0) << c.file;
        // The asset answers again from what it read.
        EXPECT_EQ(asset.metadata(), items);
    }
}

TEST(MediaAsset, ItemsComeInStoredOrder)
{
    const struct {
        QString path;
        QStringList order;
    } cases[] = {
        {fixture("tagged.mp3"),
         {u"TIT2"_s, u"TPE1"_s, u"TALB"_s, u"TPE2"_s, u"TRCK"_s, u"TPOS"_s, u"TDRC"_s, u"TSSE"_s, u"APIC"_s}},
        // TagLib sorts MP4 items and Vorbis comments by name; the file's order is kept.
        {fixture("aac.m4a"),
         {u"TIT2"_s, u"TPE1"_s, u"TPE2"_s, u"TALB"_s, u"TDRC"_s, u"TSSE"_s, u"APIC"_s, u"TRCK"_s, u"TPOS"_s}},
        {fixture("vorbis.ogg"),
         {u"TSSE"_s, u"TIT2"_s, u"TPE1"_s, u"TALB"_s, u"TPE2"_s, u"TRCK"_s, u"TPOS"_s, u"TDRC"_s}},
        {corpus("partial.mp3"),
         {u"COMM"_s, u"TENC"_s, u"COMM"_s, u"COMM"_s, u"TPE1"_s, u"TALB"_s, u"TRCK"_s, u"TPOS"_s, u"TIT2"_s}},
    };
    for (const auto &c : cases) {
        MediaAsset asset(c.path);
        EXPECT_EQ(identifiers(asset.metadata().value_or(QList<MetadataItem>{})), c.order) << qPrintable(c.path);
    }
}

TEST(MediaAsset, OlderID3VersionsUseTheNewFrameNames)
{
    // ID3v2.2 "TT2", "TYE", "TRK" become TIT2, TDRC, TRCK.
    MediaAsset asset(corpus("id3v22-test.mp3"));
    const QList<MetadataItem> items = asset.metadata().value();
    ASSERT_TRUE(find(items, u"id3/TDRC"_s));
    EXPECT_EQ(find(items, u"id3/TDRC"_s)->stringValue, u"2004");
    EXPECT_EQ(find(items, u"id3/TDRC"_s)->commonKey, MetadataCommonKey::creationDate);
    EXPECT_EQ(find(items, u"id3/TRCK"_s)->stringValue, u"3/11");
    EXPECT_EQ(find(items, u"id3/TIT2"_s)->stringValue, u"cosmic american");
}

TEST(MediaAsset, OtherContainersMapToTheSameNames)
{
    const struct {
        QString path;
        QString identifier;
        QString value;
    } cases[] = {
        {fixture("wav24.wav"), u"id3/TIT2"_s, u"Tytuł"_s}, // RIFF INFO
        {fixture("wav24.wav"), u"id3/TPE1"_s, u"Wykonawca"_s},
        {corpus("discc.ogg"), u"id3/TPOS"_s, u"4"_s},
        {corpus("year.ogg"), u"id3/TDRC"_s, u"2000"_s}, // YEAR
        {corpus("full.alac.m4a"), u"id3/TRCK"_s, u"2/3"_s},
        {corpus("full.alac.m4a"), u"id3/TPE2"_s, u"the album artist"_s},
        {corpus("full.opus"), u"id3/TCON"_s, u"the genre"_s},
        {corpus("silence-2s-PCM-16000-08-ID3v23.wav"), u"id3/TRCK"_s, u"02/10"_s}, // ID3 in WAV
        {corpus("with-id3.aif"), u"id3/TIT2"_s, u"AIFF title"_s},
    };
    for (const auto &c : cases) {
        MediaAsset asset(c.path);
        const QList<MetadataItem> items = asset.metadata().value_or(QList<MetadataItem>{});
        const MetadataItem *item = find(items, c.identifier);
        ASSERT_TRUE(item) << qPrintable(c.path) << " " << qPrintable(c.identifier);
        EXPECT_EQ(item->stringValue, c.value) << qPrintable(c.path);
    }
    for (const char *name : {"image.ogg", "coverart.ogg", "image.m4a", "image.mp3", "image_unknown_type.mp3"}) {
        MediaAsset asset(corpus(name));
        const QList<MetadataItem> items = asset.metadata().value_or(QList<MetadataItem>{});
        const MetadataItem *artwork = find(items, u"id3/APIC"_s);
        ASSERT_TRUE(artwork) << name;
        EXPECT_EQ(artwork->commonKey, MetadataCommonKey::artwork);
        EXPECT_GT(artwork->dataValue.value_or(QByteArray()).size(), 100) << name;
    }
}

TEST(MediaAsset, OneArtworkItemPreferringTheFrontCover)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"covers.mp3"_s);
    ASSERT_TRUE(QFile::copy(fixture("tagged.mp3"), path));
    {
        // Pictures stored as: other, (existing front cover), back.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        auto *other = new TagLib::ID3v2::AttachedPictureFrame;
        other->setType(TagLib::ID3v2::AttachedPictureFrame::Other);
        other->setPicture(TagLib::ByteVector("other", 5));
        auto *back = new TagLib::ID3v2::AttachedPictureFrame;
        back->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
        back->setPicture(TagLib::ByteVector("back", 4));
        TagLib::ID3v2::FrameList frames = tag->frameList();
        for (TagLib::ID3v2::Frame *frame : frames)
            tag->removeFrame(frame, false);
        tag->addFrame(other);
        for (TagLib::ID3v2::Frame *frame : frames)
            tag->addFrame(frame);
        tag->addFrame(back);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    MediaAsset asset(path);
    const QList<MetadataItem> items = asset.metadata().value();
    QList<QByteArray> pictures;
    for (const MetadataItem &item : items)
        if (item.commonKey == MetadataCommonKey::artwork)
            pictures.append(item.dataValue.value_or("none"));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(pictures.first().startsWith("\xff\xd8"));
    EXPECT_EQ(identifiers(items).last(), u"APIC"); // where the front cover is stored
}

TEST(Adts, WalksEveryFrameAfterLeadingTags)
{
    const QByteArray bytes = readAll(fixture("adts.aac"));
    ASSERT_FALSE(bytes.isEmpty());
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const std::optional<adts::StreamInfo> info = adts::parse(data, bytes.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 44100);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->frames, 45);
    EXPECT_DOUBLE_EQ(info->duration, 45 * 1024 / 44100.0);
    // A truncated last frame is not counted.
    EXPECT_EQ(adts::parse(data, bytes.size() - 1)->frames, 44);
    // Without a frame after the tag, or with garbage first: no stream.
    const qsizetype tag = bytes.indexOf("\xff\xf1");
    EXPECT_FALSE(adts::parse(data, tag + 3));
    const QByteArray garbage = "RIFF" + bytes.mid(tag);
    EXPECT_FALSE(adts::parse(reinterpret_cast<const uchar *>(garbage.constData()), garbage.size()));
    EXPECT_FALSE(adts::parse(data, 0));
    EXPECT_FALSE(adts::read(fixture("missing.aac")));
}

} // namespace

namespace {

// The frames an import asks an asset for.
const QList<QLatin1StringView> importFrames = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "APIC"_L1, "TDRC"_L1,
                                                "TYER"_L1, "TPOS"_L1, "TRCK"_L1, "TPE2"_L1};

struct Answers {
    std::optional<double> duration;
    std::optional<AudioStreamDescription> stream;
    std::optional<QList<MetadataItem>> items;
    std::optional<QList<MetadataItem>> titleOnly;
    bool operator==(const Answers &) const = default;
};

void PrintTo(const Answers &a, std::ostream *out)
{
    *out << "duration " << (a.duration ? std::to_string(*a.duration) : "none");
    if (a.stream)
        *out << ", stream " << a.stream->sampleRate << " Hz " << a.stream->formatID << " " << a.stream->bitsPerChannel
             << " bits";
    else
        *out << ", no stream";
    for (const auto *items : {&a.items, &a.titleOnly}) {
        *out << "; items:";
        if (!*items) {
            *out << " none";
            continue;
        }
        for (const MetadataItem &item : **items)
            *out << " " << item.identifier.toStdString() << "="
                 << (item.stringValue ? item.stringValue->toStdString()
                                      : std::to_string(item.dataValue ? item.dataValue->size() : -1) + " bytes");
    }
}

Answers answersOf(const QString &path)
{
    MediaAsset asset(path);
    Answers a;
    a.duration = asset.duration();
    a.stream = asset.firstAudioStream();
    a.items = asset.metadata(importFrames);
    a.titleOnly = asset.metadata(QList<QLatin1StringView>{"TIT2"_L1});
    return a;
}

// The bytes cut short every `cutStep` bytes, and with one byte changed every
// `byteStep` bytes: what a reader must take apart without reading astray.
std::vector<QByteArray> cutAndDamaged(const QByteArray &bytes, qsizetype cutStep, qsizetype byteStep)
{
    std::vector<QByteArray> variants;
    for (qsizetype cut = 7; cut < bytes.size(); cut += cutStep)
        variants.push_back(bytes.left(cut));
    for (qsizetype at = 0; at < bytes.size(); at += byteStep) {
        QByteArray damaged = bytes;
        damaged[at] = char(uchar(damaged[at]) ^ (at % 2 ? 0xFF : 0x01));
        variants.push_back(damaged);
    }
    return variants;
}

// A copy of the bytes under the given ending: ".m4a" for the lean reading,
// ".media", a name TagLib does not take for MP4, so that it finds the format
// from the content and reads the file all by itself.
QString copyAs(const QTemporaryDir &dir, const QByteArray &bytes, int n, const char *ending)
{
    const QString path = dir.filePath(QString::asprintf("copy%d%s", n, ending));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

// An MP4 file's duration, stream and the items an import reads are the same
// whichever way the asset reads it: for real files of several encoders, and
// for the same files cut short or with a damaged byte, which must come out as
// TagLib would have them (usually unreadable) rather than half-read.
TEST(MediaAsset, MP4AnswersAreThoseOfTheFullReading)
{
    const QString files[] = {fixture("aac.m4a"),         fixture("alac.m4a"),     corpus("alac.m4a"),
                             corpus("empty.alac.m4a"),   corpus("empty.m4a"),     corpus("full.alac.m4a"),
                             corpus("full.m4a"),         corpus("image.m4a"),     corpus("min.m4a"),
                             corpus("partial.m4a")};
    QTemporaryDir dir;
    int n = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty());
        const Answers direct = answersOf(path);
        ASSERT_TRUE(direct.duration && direct.stream && direct.items);
        EXPECT_EQ(direct, answersOf(copyAs(dir, bytes, n++, ".media")));

        // Cut short at many places, and one byte changed at many places.
        const std::vector<QByteArray> variants = cutAndDamaged(bytes, 61, 53);
        for (const QByteArray &variant : variants) {
            SCOPED_TRACE(n);
            EXPECT_EQ(answersOf(copyAs(dir, variant, n, ".m4a")), answersOf(copyAs(dir, variant, n, ".media")));
            ++n;
        }
    }
}

// The items an import asks an Ogg file for are those of the whole list, in its
// order: for real Vorbis and Opus files, and for the same files cut short or
// with a damaged byte.
TEST(MediaAsset, OggItemsForAFewFramesAreThoseOfTheWholeList)
{
    const QString files[] = {fixture("vorbis.ogg"),  fixture("opus.opus"),          corpus("coverart.ogg"),
                             corpus("date_with_slashes.ogg"), corpus("discc.ogg"), corpus("empty.ogg"),
                             corpus("empty.opus"),   corpus("full.ogg"),            corpus("full.opus"),
                             corpus("image.ogg"),    corpus("year.ogg")};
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
        const std::vector<QByteArray> variants = cutAndDamaged(bytes, 67, 59);
        for (const QByteArray &variant : variants) {
            SCOPED_TRACE(n);
            const QString copy = dir.filePath(QString::asprintf("copy%d.%s", n++, path.endsWith(u".opus") ? "opus" : "ogg"));
            QFile file(copy);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(variant);
            file.close();
            EXPECT_EQ(MediaAsset(copy).metadata(importFrames), filtered(copy));
        }
    }
}

namespace {

// Whether TagLib, finding the format from the content, reads the file as MPEG:
// then it reads a ".media" copy exactly as it reads one named ".mp3".
bool takenForMPEG(const QString &path)
{
    const TagLib::FileRef ref(QFile::encodeName(path).constData());
    return !ref.isNull() && dynamic_cast<TagLib::MPEG::File *>(ref.file());
}

QByteArray bigEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray syncSafe(quint32 value)
{
    QByteArray out;
    for (int shift : {21, 14, 7, 0})
        out.append(char((value >> shift) & 0x7F));
    return out;
}

// An ID3v2 tag of `version` holding `frames` (identifier, body), with some padding.
QByteArray id3v2Tag(int version, const QList<std::pair<QByteArray, QByteArray>> &frames)
{
    QByteArray body;
    for (const auto &[id, field] : frames) {
        body += id;
        body += version == 4 ? syncSafe(quint32(field.size())) : bigEndian(quint32(field.size()), 4);
        body += QByteArray(2, '\0');
        body += field;
    }
    body += QByteArray(64, '\0');
    return "ID3"_ba + char(version) + QByteArray(2, '\0') + syncSafe(quint32(body.size())) + body;
}

// An MPEG frame of `length` bytes behind the four header bytes.
QByteArray mpegFrame(const char (&header)[5], int length, char fill)
{
    return QByteArray(header, 4) + QByteArray(length - 4, fill);
}

QByteArray utf16(const QString &text, bool bom)
{
    QByteArray out = bom ? "\xff\xfe"_ba : QByteArray();
    for (QChar c : text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        out.append(bom ? low : high).append(bom ? high : low);
    }
    return out;
}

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

// A long Vorbis stream made of a real file: its header packets, the comment
// packet with `extra` more bytes of comment, and its audio pages `copies`
// times over with their granule positions running on.
QByteArray longVorbis(const QByteArray &bytes, qsizetype extra, int copies)
{
    const QList<qsizetype> pages = oggPages(bytes);
    QList<QByteArray> packets;
    QByteArray packet;
    qsizetype audio = -1;
    for (qsizetype page : pages) {
        if (packets.size() == 3) {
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
        // One more comment before the framing bit.
        QByteArray &comments = packets[1];
        const qsizetype vendor = qsizetype(qFromLittleEndian<quint32>(comments.constData() + 7));
        const quint32 count = qFromLittleEndian<quint32>(comments.constData() + 11 + vendor);
        comments.replace(11 + vendor, 4, littleEndian32(count + 1));
        const QByteArray field = "COMMENT=" + QByteArray(extra, 'c');
        comments.insert(comments.size() - 1, littleEndian32(quint32(field.size())) + field);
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

// Files of the shapes the corpus lacks: a constant bitrate stream behind a
// version 2.4 tag and before an ID3v1 tag; a variable one counted by a Xing
// header behind a version 2.3 tag with two pictures; one counted by a VBRI
// header in MPEG 2.
std::vector<QByteArray> madeMP3Files()
{
    std::vector<QByteArray> files;
    const QByteArray jpeg = "\xff\xd8\xff\xe0 picture data \xff\xd9"_ba;
    {
        QByteArray file = id3v2Tag(4, {{"TIT2"_ba, "\x01"_ba + utf16(u"Tytuł"_s, true)},
                                       {"TPE1"_ba, "\x03Wykonawca\0Drugi\0"_ba},
                                       {"TALB"_ba, "\x02"_ba + utf16(u"Album ąę"_s, false)},
                                       {"TDRC"_ba, "\x00" "2011-03-04"_ba},
                                       {"TRCK"_ba, "\x00" "4/10"_ba},
                                       {"TYER"_ba, "\x00" "1999"_ba},
                                       {"TPOS"_ba, "\x00"_ba},
                                       {"APIC"_ba, "\x00image/jpeg\0\x04\0"_ba + jpeg}});
        const char header[5] = "\xff\xfb\x90\x64"; // MPEG 1 layer III, 128 kbit/s, 44.1 kHz
        for (int i = 0; i < 40; ++i)
            file += mpegFrame(header, 417, char(i));
        file += "TAG"_ba + QByteArray(125, 'x');
        files.push_back(file);
    }
    {
        QByteArray file = id3v2Tag(3, {{"TIT2"_ba, "\x00Title"_ba},
                                       {"APIC"_ba, "\x00image/png\0\x05\0"_ba + jpeg},
                                       {"TYER"_ba, "\x00" "2004"_ba},
                                       {"TDRC"_ba, "\x00" "2005"_ba},
                                       {"APIC"_ba, "\x01image/jpeg\0\x03\xff\xfe\x41\0\0\0"_ba + jpeg},
                                       {"TPE2"_ba, "\x00" "Album Artist"_ba}});
        const char first[5] = "\xff\xfb\x90\xc4"; // mono
        QByteArray xing = mpegFrame(first, 417, '\0');
        xing.replace(4 + 17, 16,
                     QByteArray("Xing"_ba + bigEndian(0x0F, 4) + bigEndian(1234, 4) + bigEndian(987654, 4)));
        file += xing;
        const char loud[5] = "\xff\xfb\xb0\xc4"; // 192 kbit/s
        const char quiet[5] = "\xff\xfb\x90\xc4";
        for (int i = 0; i < 30; ++i)
            file += i % 3 ? mpegFrame(quiet, 417, char(i)) : mpegFrame(loud, 626, char(i));
        files.push_back(file);
    }
    {
        QByteArray file = id3v2Tag(4, {{"TIT2"_ba, "\x03Tytuł VBRI"_ba}, {"TRDC"_ba, "\x00" "2020"_ba}});
        const char header[5] = "\xff\xf3\x80\x44"; // MPEG 2 layer III, 64 kbit/s, 22.05 kHz
        QByteArray vbri = mpegFrame(header, 208, '\0');
        vbri.replace(36, 18, QByteArray("VBRI"_ba + bigEndian(1, 2) + bigEndian(0, 2) + bigEndian(0, 2)
                                        + bigEndian(54321, 4) + bigEndian(777, 4)));
        file += vbri;
        for (int i = 0; i < 40; ++i)
            file += mpegFrame(header, 208, char(i + 1));
        files.push_back(file);
    }
    {
        // What TagLib reads in its own way: a day and month beside the year
        // of a version 2.3 tag, values in UTF-16 each with its byte order
        // mark, a version 2.4 frame size written as a plain number.
        const char header[5] = "\xff\xfb\x90\x64";
        QByteArray frames;
        for (int i = 0; i < 12; ++i)
            frames += mpegFrame(header, 417, char(i));
        files.push_back(id3v2Tag(3, {{"TYER"_ba, "\x00" "2004"_ba}, {"TDAT"_ba, "\x00" "0503"_ba}}) + frames);
        files.push_back(id3v2Tag(3, {{"TPE1"_ba, "\x01"_ba + utf16(u"Jeden"_s, true) + QByteArray(2, '\0')
                                                      + utf16(u"Dwa"_s, true)}})
                        + frames);
        QByteArray plain = id3v2Tag(4, {{"TIT2"_ba, "\x00"_ba + QByteArray(255, 't')}, {"TALB"_ba, "\x00" "Album"_ba}});
        plain.replace(14, 4, bigEndian(256, 4));
        files.push_back(plain + frames);
    }
    return files;
}

// Variants of a Vorbis file around what its length is read from: the first
// and last page's granule positions, the last page's header, the header
// packets, and bytes after the last page.
std::vector<QByteArray> vorbisVariants(const QByteArray &bytes)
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
    // Every byte of the last page's header and lacing values changed three
    // ways; every byte of the identification header's page, of the next
    // page's header and of the start of its data changed once.
    const qsizetype lastHeader = 27 + uchar(bytes[last + 26]);
    for (qsizetype at = 0; at < lastHeader; ++at) {
        for (uchar mask : {uchar(0x01), uchar(0x80), uchar(0xFF)}) {
            QByteArray damaged = bytes;
            damaged[last + at] = char(uchar(damaged[last + at]) ^ mask);
            variants.push_back(damaged);
        }
    }
    const qsizetype secondHeader = pages[1] + 27 + uchar(bytes[pages[1] + 26]);
    for (qsizetype at = 0; at < std::min<qsizetype>(bytes.size(), secondHeader + 64); ++at) {
        if (at == pages[0] + 27 + uchar(bytes[26]) + 30)
            at = pages[1]; // the first page is the identification header alone
        QByteArray damaged = bytes;
        damaged[at] = char(uchar(damaged[at]) ^ 0x04);
        variants.push_back(damaged);
    }
    // The last page cut inside its header, its lacing values and its data.
    for (qsizetype cut = last + 1; cut < bytes.size(); cut += std::max<qsizetype>(1, (bytes.size() - last) / 40))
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
    const QByteArray longer = longVorbis(bytes, 0, 40);
    EXPECT_GE(oggPages(longer).size(), 40);
    variants.push_back(longer);
    variants.push_back(longer + QByteArray(150000, '\x5a'));
    const QByteArray bigComment = longVorbis(bytes, 300000, 3);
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

// A copy TagLib reads as an Ogg Vorbis file while the asset leaves it all to
// TagLib: a file named ".ogg" has no extension for this application, but
// TagLib takes what follows the last dot. (A name TagLib does not know would
// have it find the format from the content, which it does not take for Vorbis
// without an intact identification header, whereas ".ogg" makes it read the
// file as Vorbis whatever its first packet holds.)
QString copyAsFullReading(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString folder = dir.filePath(u"full"_s);
    QDir().mkpath(folder);
    QFile file(folder + u"/.ogg"_s);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

} // namespace

// An MP3 file's duration, stream and the items an import reads are those of
// TagLib's full reading: for real files and made ones, and for the same files
// cut short or with a damaged byte.
TEST(MediaAsset, MP3AnswersAreThoseOfTheFullReading)
{
    std::vector<std::pair<QString, QByteArray>> files;
    for (const QString &path :
         {fixture("tagged.mp3"), corpus("date.mp3"), corpus("empty.mp3"), corpus("full.mp3"),
          corpus("id3v22-test.mp3"), corpus("image-jpeg.mp3"), corpus("image.mp3"), corpus("image_unknown_type.mp3"),
          corpus("min.mp3"), corpus("partial.mp3"), corpus("space_time.mp3"), corpus("unparseable.mp3")})
        files.emplace_back(path, readAll(path));
    int made = 0;
    for (QByteArray &bytes : madeMP3Files())
        files.emplace_back(u"made%1"_s.arg(made++), std::move(bytes));

    QTemporaryDir dir;
    int n = 0;
    int compared = 0;
    int variantCount = 0;
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(bytes.isEmpty());
        const QString media = copyAs(dir, bytes, n, ".media");
        ASSERT_TRUE(takenForMPEG(media));
        const Answers direct = answersOf(copyAs(dir, bytes, n++, ".mp3"));
        ASSERT_TRUE(direct.duration && direct.stream && direct.items);
        EXPECT_EQ(direct, answersOf(media));

        for (const QByteArray &variant : cutAndDamaged(bytes, 41, 29)) {
            SCOPED_TRACE(n);
            ++variantCount;
            const QString copy = copyAs(dir, variant, n, ".media");
            // Where TagLib does not take the copy for MPEG by its content, a
            // ".mp3" copy is read by TagLib all the same: the lean reading
            // claims only files whose first frame follows the tag.
            const QString mp3 = copyAs(dir, variant, n, ".mp3");
            if (takenForMPEG(copy)) {
                EXPECT_EQ(answersOf(mp3), answersOf(copy));
                ++compared;
            } else {
                // TagLib's MPEG reading itself, as a ".mp3" name gets it:
                // the same duration and rate, whoever read the copy.
                const Answers lean = answersOf(mp3);
                TagLib::MPEG::File full(QFile::encodeName(mp3).constData(), true,
                                        TagLib::AudioProperties::Accurate);
                const TagLib::AudioProperties *audio = full.isValid() ? full.audioProperties() : nullptr;
                EXPECT_EQ(lean.duration, audio ? std::optional<double>(audio->lengthInMilliseconds() / 1000.0)
                                               : std::nullopt);
                if (lean.stream && audio) {
                    EXPECT_EQ(lean.stream->sampleRate, audio->sampleRate());
                }
            }
            ++n;
        }
    }
    // Most variants are compared, not skipped.
    EXPECT_GT(compared, variantCount * 3 / 4);
}

// An Ogg Vorbis file's duration, stream and the items an import reads are the
// same whichever way the asset reads it: for real files, for the same files cut
// short or with a damaged byte anywhere, and for changes where the length comes
// from (granule positions, the last page's header, bytes after the last page).
TEST(MediaAsset, VorbisAnswersAreThoseOfTheFullReading)
{
    const QString files[] = {fixture("vorbis.ogg"), corpus("coverart.ogg"), corpus("date_with_slashes.ogg"),
                             corpus("discc.ogg"),   corpus("empty.ogg"),    corpus("full.ogg"),
                             corpus("image.ogg"),   corpus("year.ogg")};
    QTemporaryDir dir;
    int n = 0;
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty());
        const Answers direct = answersOf(path);
        ASSERT_TRUE(direct.duration && direct.stream && direct.items);
        EXPECT_GT(*direct.duration, 0);
        EXPECT_EQ(direct.stream->formatID, audioformat::vorbis);
        EXPECT_EQ(direct, answersOf(copyAs(dir, bytes, n++, ".media")));

        std::vector<QByteArray> variants = cutAndDamaged(bytes, 61, 53);
        for (QByteArray &variant : vorbisVariants(bytes))
            variants.push_back(std::move(variant));
        for (const QByteArray &variant : variants) {
            SCOPED_TRACE(n);
            const Answers lean = answersOf(copyAs(dir, variant, n, ".ogg"));
            EXPECT_EQ(lean, answersOf(copyAsFullReading(dir, variant)));
            ++n;
        }
    }
}
