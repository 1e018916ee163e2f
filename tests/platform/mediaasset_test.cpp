/*
 * Checks MediaAsset against fixture and corpus audio files, and against files the tests build byte
 * by byte. The technical tests compare the duration and the first audio stream's description. The
 * unreadable-path test expects no stream and no positive duration. The tag tests expect every
 * container's tags under "id3/" plus an ID3 frame name, in stored order, with one artwork item.
 * Three helpers build the test files: an ID3v2.3 tag writer, an ID3v1.1 tag writer and a RIFF/FORM
 * chunk appender. Each test builds a fresh MediaAsset per path and queries only that object.
 */
#include "platform/mediaasset.h"

#include "support/mediareadings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

using namespace Qt::StringLiterals;
using namespace mediareadings;

namespace {


// Drops the first four characters of each identifier, so "id3/TIT2" becomes "TIT2". Order and
// duplicates are kept, which the stored-order test relies on.
QStringList identifiers(const QList<MetadataItem> &items)
{
    QStringList out;
    for (const MetadataItem &item : items)
        out.append(item.identifier.mid(4));
    return out;
}

// Returns a pointer into `items` to the first exact match, or nullptr. The pointer is only good
// while that list lives unchanged, so callers hold the list in a named local.
const MetadataItem *find(const QList<MetadataItem> &items, const QString &identifier)
{
    for (const MetadataItem &item : items)
        if (item.identifier == identifier)
            return &item;
    return nullptr;
}

TEST(MediaAsset, TechnicalDataOfEveryFormat)
{
    // AudioStreamDescription is built from sampleRate, format, flags and bits in that order. The
    // ADTS duration is 45 AAC frames of 1024 samples at 44100 Hz: 46080 / 44100 ≈ 1.04490 s.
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
        // An ASSERT failure returns from the whole test, so the remaining cases are skipped rather
        // than dereferencing an empty optional.
        ASSERT_TRUE(duration) << qPrintable(c.path);
        // Durations may stray up to 1.5 ms from the table, e.g. 1.045 accepts anything from 1.0435
        // to 1.0465.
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
    // Four thousand bytes of plain text behind an audio extension, so the extension alone must not
    // make it readable.
    file.write(QByteArray(4000, 'x'));
    file.close();
    QFile empty(dir.filePath(u"empty.aac"_s));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A FIFO named like audio answers at once: nothing ever writes to it.
    const QString fifo = dir.filePath(u"pipe.mp3"_s);
    // mkfifo returns 0 on success; mode 0600 gives only the owner read and write access.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Covers non-audio content, a missing path, a directory, a zero-length file and the FIFO.
    for (const QString &path : {text, dir.filePath(u"absent.m4a"_s), dir.path(), empty.fileName(), fifo}) {
        MediaAsset asset(path);
        EXPECT_FALSE(asset.firstAudioStream()) << qPrintable(path);
        // value_or(0) > 0 accepts both an absent duration and a zero one.
        EXPECT_FALSE(asset.duration().value_or(0) > 0) << qPrintable(path);
    }
    // Of these paths, metadata() is required to be empty only for the missing file and the FIFO.
    EXPECT_FALSE(MediaAsset(dir.filePath(u"absent.m4a"_s)).metadata());
    EXPECT_FALSE(MediaAsset(fifo).metadata());
}

// The tags every tagged fixture carries, in whatever container.
TEST(MediaAsset, SameIdentifiersInEveryFormat)
{
    // `artwork` says whether that fixture must yield exactly one artwork item or none.
    const struct {
        const char *file;
        bool artwork;
    } cases[] = {
        {"tagged.mp3", true}, {"aac.m4a", true},     {"alac.m4a", false}, {"vorbis.ogg", false},
        {"opus.opus", false}, {"tagged.aiff", false}, {"adts.aac", true},  {"tagged.flac", true},
    };
    // Only title, artist, album and date carry a common key; album artist, track and disc map to
    // none.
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
            // Text frames carry only a string, never data bytes.
            EXPECT_FALSE(item->dataValue) << c.file;
        }
        qsizetype artworks = 0;
        for (const MetadataItem &item : *items) {
            if (item.commonKey != MetadataCommonKey::artwork)
                continue;
            ++artworks;
            // Artwork is the reverse: always under id3/APIC, with bytes and no string.
            EXPECT_EQ(item.identifier, u"id3/APIC");
            EXPECT_FALSE(item.stringValue);
            ASSERT_TRUE(item.dataValue);
            EXPECT_TRUE(item.dataValue->startsWith("\xff\xd8")) << c.file; // the JPEG cover
        }
        // A fixture with a cover must give exactly one artwork item, not one per stored picture.
        EXPECT_EQ(artworks, c.artwork ? 1 : 0) << c.file;
        // The asset answers again from what it read.
        EXPECT_EQ(asset.metadata(), items);
    }
}

TEST(MediaAsset, ItemsComeInStoredOrder)
{
    // The expected lists repeat an identifier where the file stores several frames of it, such as
    // the three COMM frames of partial.mp3.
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
        // An empty list on a failed read makes the comparison fail instead of crashing.
        EXPECT_EQ(identifiers(asset.metadata().value_or(QList<MetadataItem>{})), c.order) << qPrintable(c.path);
    }
}

TEST(MediaAsset, OlderID3VersionsUseTheNewFrameNames)
{
    // ID3v2.2 "TT2", "TYE", "TRK" become TIT2, TDRC, TRCK.
    MediaAsset asset(corpus("id3v22-test.mp3"));
    // value() throws std::bad_optional_access if metadata() is empty, which fails the test with an
    // exception.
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
    // Cover art stored in Vorbis comments, MP4 atoms and ID3 frames, including a picture of
    // unknown type, must all come out as id3/APIC.
    for (const char *name : {"image.ogg", "coverart.ogg", "image.m4a", "image.mp3", "image_unknown_type.mp3"}) {
        MediaAsset asset(corpus(name));
        const QList<MetadataItem> items = asset.metadata().value_or(QList<MetadataItem>{});
        const MetadataItem *artwork = find(items, u"id3/APIC"_s);
        ASSERT_TRUE(artwork) << name;
        EXPECT_EQ(artwork->commonKey, MetadataCommonKey::artwork);
        // A missing data value counts as size 0, which fails the more-than-100-bytes check.
        EXPECT_GT(artwork->dataValue.value_or(QByteArray()).size(), 100) << name;
    }
}

TEST(MediaAsset, OneArtworkItemPreferringTheFrontCover)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"covers.mp3"_s);
    // The edit works on a copy in a temporary directory, so the shared fixture is left untouched.
    ASSERT_TRUE(QFile::copy(fixture("tagged.mp3"), path));
    {
        // Pictures stored as: other, (existing front cover), back.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // Passing true creates an ID3v2 tag if the file has none.
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        // The frames are heap-allocated because TagLib's tag takes ownership of frames given to
        // addFrame.
        auto *other = new TagLib::ID3v2::AttachedPictureFrame;
        other->setType(TagLib::ID3v2::AttachedPictureFrame::Other);
        other->setPicture(TagLib::ByteVector("other", 5));
        auto *back = new TagLib::ID3v2::AttachedPictureFrame;
        back->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
        back->setPicture(TagLib::ByteVector("back", 4));
        // The frame list is copied before removal because removeFrame changes the tag's own list.
        // False keeps the frames alive so they can be added again.
        TagLib::ID3v2::FrameList frames = tag->frameList();
        for (TagLib::ID3v2::Frame *frame : frames)
            tag->removeFrame(frame, false);
        tag->addFrame(other);
        // Re-adding the original frames after `other` places the existing front cover between the
        // two new pictures.
        for (TagLib::ID3v2::Frame *frame : frames)
            tag->addFrame(frame);
        tag->addFrame(back);
        // Only the ID3v2 tag is written back.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    MediaAsset asset(path);
    const QList<MetadataItem> items = asset.metadata().value();
    QList<QByteArray> pictures;
    for (const MetadataItem &item : items)
        if (item.commonKey == MetadataCommonKey::artwork)
            pictures.append(item.dataValue.value_or("none"));
    // Three APIC frames go in and a single artwork item comes out, holding the JPEG rather than
    // "other" or "back".
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(pictures.first().startsWith("\xff\xd8"));
    EXPECT_EQ(identifiers(items).last(), u"APIC"); // where the front cover is stored
}

} // namespace

namespace {

// A version 2.3 tag of text frames (identifier, then the field's bytes).
QByteArray id3v23Tag(const QList<std::pair<QByteArray, QByteArray>> &frames)
{
    // Each frame is its four-byte ID, a plain big-endian 32-bit size (version 2.3 frame sizes are
    // not synchsafe), two zero flag bytes, then the field.
    QByteArray body;
    for (const auto &[id, field] : frames) {
        body += id;
        for (int shift : {24, 16, 8, 0})
            body += char((field.size() >> shift) & 0xFF);
        body += QByteArray(2, '\0') + field;
    }
    // Sixteen zero bytes of padding follow the last frame.
    body += QByteArray(16, '\0');
    // The header is "ID3", major version 3, revision 0, no flags.
    QByteArray tag = "ID3\x03\x00\x00"_ba;
    // The tag size is synchsafe, seven bits per byte, and excludes the ten-byte header. A 300-byte
    // body gives 0, 0, 2, 44, since 300 = 2·128 + 44.
    for (int shift : {21, 14, 7, 0})
        tag += char((body.size() >> shift) & 0x7F);
    return tag + body;
}

// The value of the last item of `identifier`, which decides as the import
// reads them; "(none)" without one.
QString lastValue(const QList<MetadataItem> &items, const QString &identifier)
{
    // A later match overwrites an earlier one. If the last match has no string value, the result
    // is "(none)" as well.
    std::optional<QString> value;
    for (const MetadataItem &item : items)
        if (item.identifier == identifier)
            value = item.stringValue;
    return value.value_or(u"(none)"_s);
}

QByteArray littleEndianUtf16(const QString &text)
{
    // Copies the string's UTF-16 code units as raw bytes, two per unit in host byte order, with no
    // byte order mark and no terminator.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// `file` (a RIFF or FORM file) with one chunk more at its end, its size
// fields in the file's byte order.
QByteArray withChunk(QByteArray file, const QByteArray &id, const QByteArray &payload, bool bigEndian)
{
    // Byte i holds bits 8i to 8i+7, mirrored for big-endian. For n = 0x0102, little-endian gives
    // 02 01 00 00 and big-endian gives 00 00 01 02.
    const auto size = [bigEndian](quint32 n) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[bigEndian ? 3 - i : i] = char((n >> (8 * i)) & 0xFF);
        return out;
    };
    file += id + size(quint32(payload.size())) + payload;
    // Chunks are padded to an even length; the pad byte is not counted in the chunk's own size.
    if (payload.size() % 2)
        file += '\0';
    // Bytes 4 to 7 hold the outer RIFF or FORM size: the whole file minus its 8-byte ID and size,
    // pad included.
    file.replace(4, 4, size(quint32(file.size() - 8)));
    return file;
}

} // namespace

// Some Windows taggers write UTF-16 text without its byte order mark; in an
// MP3 it is read, and so it is in the ID3 chunk of a WAV or AIFF file rather
// than coming out empty (an untitled track with no artist).
TEST(MediaAsset, UTF16WithoutAByteOrderMarkIsReadInWavAndAiffChunks)
{
    // Encoding byte 1 selects UTF-16. TIT2 and TALB have no byte order mark, while TPE1 starts
    // with FF FE, so both forms are checked in one tag.
    const QByteArray tag = id3v23Tag({{"TIT2"_ba, "\x01"_ba + littleEndianUtf16(u"Tytuł bez znacznika"_s)},
                                      {"TPE1"_ba, "\x01\xff\xfe"_ba + littleEndianUtf16(u"Wykonawca"_s)},
                                      {"TALB"_ba, "\x01"_ba + littleEndianUtf16(u"Płyta"_s)}});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // WAV names its ID3 chunk "id3 " with little-endian sizes; AIFF uses "ID3 " with big-endian
    // sizes.
    const struct {
        const char *fixtureName;
        const char *name;
        QByteArray chunk;
        bool bigEndian;
    } cases[] = {
        {"wav24.wav", "bez znacznika.wav", "id3 "_ba, false},
        {"tagged.aiff", "bez znacznika.aiff", "ID3 "_ba, true},
    };
    for (const auto &c : cases) {
        QByteArray file = readAll(fixture(c.fixtureName));
        ASSERT_FALSE(file.isEmpty()) << c.fixtureName;
        // The AIFF fixture's own tag is taken out: the new one is the file's only one.
        if (c.bigEndian) {
            const qsizetype own = file.indexOf("ID3 ");
            ASSERT_GT(own, 0);
            // Reads the chunk's big-endian 32-bit size after its four-byte ID. Bytes 00 00 01 2C
            // give 300.
            const qint64 size = qint64(uchar(file[own + 4])) << 24 | qint64(uchar(file[own + 5])) << 16
                                | qint64(uchar(file[own + 6])) << 8 | qint64(uchar(file[own + 7]));
            file.remove(own, 8 + size + (size % 2)); // the form's size is set as the new chunk is added
        }
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(withChunk(file, c.chunk, tag, c.bigEndian));
        out.close();

        MediaAsset asset(path);
        const QList<MetadataItem> items = asset.metadata().value_or(QList<MetadataItem>{});
        const MetadataItem *title = find(items, u"id3/TIT2"_s);
        const MetadataItem *artist = find(items, u"id3/TPE1"_s);
        const MetadataItem *album = find(items, u"id3/TALB"_s);
        // All three must be found before any is dereferenced.
        ASSERT_TRUE(title && artist && album) << c.name;
        EXPECT_EQ(title->stringValue, u"Tytuł bez znacznika"_s) << c.name;
        EXPECT_EQ(artist->stringValue, u"Wykonawca"_s) << c.name;
        EXPECT_EQ(album->stringValue, u"Płyta"_s) << c.name;
    }
}

namespace {

// The 128 bytes of an ID3v1.1 tag.
QByteArray id3v1Tag(const QByteArray &title, const QByteArray &artist, const QByteArray &album, const QByteArray &year,
                    int track)
{
    // Text is padded with zero bytes to the field size and cut if longer.
    const auto field = [](const QByteArray &text, qsizetype size) { return text.leftJustified(size, '\0', true); };
    // Layout: "TAG", title 30, artist 30, album 30, year 4, a 28-byte comment, a zero byte and the
    // track byte (the ID3v1.1 form), then the genre byte. 3 + 30 + 30 + 30 + 4 + 28 + 1 + 1 + 1 =
    // 128.
    return "TAG"_ba + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
           + QByteArray(28, '\0') + '\0' + char(track) + '\xff';
}

} // namespace

// An MP3 with both tags: where its ID3v2 tag has no text for the title,
// artist, album, year or track (a tag holding only a tool's own frames, or
// empty ones), the ID3v1 tag's value is read, as TagLib reads the two tags
// together; a value the ID3v2 tag has is never replaced.
TEST(MediaAsset, AnID3v1TagFillsWhatTheID3v2TagOfTheSameMP3Lacks)
{
    // The fixture must begin with an ID3v2 tag, since its size is read from the header below.
    const QByteArray tagged = readAll(fixture("tagged.mp3"));
    ASSERT_TRUE(tagged.startsWith("ID3"));
    // The end is the synchsafe size in bytes 6 to 9 plus the ten-byte header. Synchsafe bytes stay
    // below 0x80, so the signed char casts keep their values.
    const qsizetype tagEnd = 10 + (qsizetype(tagged[6]) << 21 | qsizetype(tagged[7]) << 14 | qsizetype(tagged[8]) << 7
                                   | qsizetype(tagged[9]));
    QByteArray stream = tagged.mid(tagEnd);
    // Any ID3v1 tag already at the end is dropped, so the one appended below is the file's only
    // one.
    if (stream.size() >= 128 && stream.sliced(stream.size() - 128).startsWith("TAG"))
        stream.chop(128);
    const QByteArray v1 = id3v1Tag("Tytul z v1", "Wykonawca z v1", "Album z v1", "1999", 7);
    const struct {
        const char *name;
        QByteArray v2;
        QString title, artist, album, year, track;
    } cases[] = {
        {"only a tool's frame",
         id3v23Tag({{"TXXX"_ba, "\x00replaygain_track_gain\x00-6.5 dB"_ba}}),
         u"Tytul z v1"_s, u"Wykonawca z v1"_s, u"Album z v1"_s, u"1999"_s, u"7"_s},
        {"empty title, own artist",
         id3v23Tag({{"TIT2"_ba, "\x00"_ba}, {"TPE1"_ba, "\x00Wykonawca z v2"_ba}}),
         u"Tytul z v1"_s, u"Wykonawca z v2"_s, u"Album z v1"_s, u"1999"_s, u"7"_s},
        {"every value its own",
         id3v23Tag({{"TIT2"_ba, "\x00T2"_ba}, {"TPE1"_ba, "\x00W2"_ba}, {"TALB"_ba, "\x00" "A2"_ba},
                    {"TYER"_ba, "\x00" "2020"_ba}, {"TRCK"_ba, "\x00" "3/9"_ba}}),
         u"T2"_s, u"W2"_s, u"A2"_s, u"2020"_s, u"3/9"_s},
    };
    // The five frames asked for by name, with the year under TDRC.
    const QList<QLatin1StringView> frames = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "TDRC"_L1, "TRCK"_L1};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name) + u".mp3"_s);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Each file is built as the case's ID3v2 tag, then the bare audio, then the ID3v1 tag.
        out.write(c.v2 + stream + v1);
        out.close();
        // The import's few frames and the whole list agree.
        for (bool few : {true, false}) {
            MediaAsset asset(path);
            const QList<MetadataItem> items =
                (few ? asset.metadata(frames) : asset.metadata()).value_or(QList<MetadataItem>{});
            EXPECT_EQ(lastValue(items, u"id3/TIT2"_s), c.title) << c.name << few;
            EXPECT_EQ(lastValue(items, u"id3/TPE1"_s), c.artist) << c.name << few;
            EXPECT_EQ(lastValue(items, u"id3/TALB"_s), c.album) << c.name << few;
            // In the last case the version 2.3 TYER frame must come out as TDRC.
            EXPECT_EQ(lastValue(items, u"id3/TDRC"_s), c.year) << c.name << few;
            EXPECT_EQ(lastValue(items, u"id3/TRCK"_s), c.track) << c.name << few;
        }
    }
}

// A WAV file with both an ID3 chunk and a RIFF INFO list: where the ID3 tag
// has no text for the title, artist, album, year or track, the INFO list's
// value is read, as TagLib reads the two together.
TEST(MediaAsset, AWavInfoListFillsWhatItsID3ChunkLacks)
{
    QByteArray file = readAll(fixture("wav24.wav")); // INFO: INAM Tytuł, IART Wykonawca
    ASSERT_FALSE(file.isEmpty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *name;
        QByteArray tag;
        QString title, artist;
    } cases[] = {
        {"only a tool's frame", id3v23Tag({{"TXXX"_ba, "\x00replaygain_track_gain\x00-6.5 dB"_ba}}),
         u"Tytuł"_s, u"Wykonawca"_s},
        {"own title", id3v23Tag({{"TIT2"_ba, "\x00Inny"_ba}, {"TPE1"_ba, "\x00"_ba}}), u"Inny"_s, u"Wykonawca"_s},
    };
    // Only title and artist are asked for, the two values the fixture's INFO list holds.
    const QList<QLatin1StringView> frames = {"TIT2"_L1, "TPE1"_L1};
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name) + u".wav"_s);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The new chunk is appended after the fixture's existing chunks, little-endian as RIFF
        // requires.
        out.write(withChunk(file, "id3 "_ba, c.tag, false));
        out.close();
        MediaAsset asset(path);
        const QList<MetadataItem> items = asset.metadata(frames).value_or(QList<MetadataItem>{});
        EXPECT_EQ(lastValue(items, u"id3/TIT2"_s), c.title) << c.name;
        EXPECT_EQ(lastValue(items, u"id3/TPE1"_s), c.artist) << c.name;
    }
}
