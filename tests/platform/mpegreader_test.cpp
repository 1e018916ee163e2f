#include "platform/mpegreader.h"

#include "support/mediareadings.h"

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>

using namespace Qt::StringLiterals;
using namespace mediareadings;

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
QByteArray utf16LE(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QByteArray utf16BE(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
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
        // UTF-16 without byte order marks, in either order, alone and beside
        // a day and month TagLib folds into the year.
        files.push_back(id3v2Tag(3, {{"TIT2"_ba, "\x01"_ba + utf16LE(u"Zażółć"_s) + QByteArray(2, '\0')},
                                     {"TPE1"_ba, "\x01"_ba + utf16BE(u"Ёжик"_s)},
                                     {"TALB"_ba, "\x01"_ba + utf16LE(u"Jeden"_s) + QByteArray(2, '\0')
                                                     + utf16(u"Dwa"_s, true)}})
                        + frames);
        files.push_back(id3v2Tag(3, {{"TIT2"_ba, "\x01"_ba + utf16LE(u"Tytuł"_s)},
                                     {"TYER"_ba, "\x00" "2004"_ba}, {"TDAT"_ba, "\x00" "0503"_ba}})
                        + frames);
        QByteArray plain = id3v2Tag(4, {{"TIT2"_ba, "\x00"_ba + QByteArray(255, 't')}, {"TALB"_ba, "\x00" "Album"_ba}});
        plain.replace(14, 4, bigEndian(256, 4));
        files.push_back(plain + frames);
    }
    return files;
}

// The places in an MP3 file its reading depends on: the tag's header, the
// headers and text encodings of its first frames, the first MPEG frame's
// header and the frame count header in it, and the end of the file, where an
// ID3v1 tag and the last frame lie.
std::vector<qsizetype> mpegSpots(const QByteArray &bytes)
{
    std::vector<qsizetype> spots = spreadSpots(bytes.size(), 4);
    spots.insert(spots.end(), {3, 5, 6, 9, bytes.size() - 128, bytes.size() - 126, bytes.size() - 3, bytes.size() - 1});
    if (!bytes.startsWith("ID3") || bytes.size() < 10)
        return spots;
    const int version = uchar(bytes[3]);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    auto syncSafeAt = [&](qsizetype at) {
        return qsizetype(data[at]) << 21 | qsizetype(data[at + 1]) << 14 | qsizetype(data[at + 2]) << 7 | data[at + 3];
    };
    const qsizetype tagEnd = 10 + syncSafeAt(6);
    const qsizetype header = version == 2 ? 6 : 10;
    qsizetype pos = 10;
    for (int frame = 0; frame < 5 && pos + header <= std::min(tagEnd, bytes.size()) && data[pos] != 0; ++frame) {
        const qsizetype size = version == 2   ? qsizetype(data[pos + 3]) << 16 | data[pos + 4] << 8 | data[pos + 5]
                               : version == 4 ? syncSafeAt(pos + 4)
                                              : qsizetype(qFromBigEndian<quint32>(data + pos + 4));
        spots.insert(spots.end(), {pos, pos + header - (version == 2 ? 1 : 3), pos + header});
        if (frame == 0 && version > 2)
            spots.push_back(pos + 9);
        pos += header + size;
    }
    spots.insert(spots.end(), {tagEnd, tagEnd + 1, tagEnd + 2, tagEnd + 3});
    for (const char *name : {"Xing", "Info", "VBRI"}) {
        const qsizetype at = bytes.indexOf(name, tagEnd);
        if (at >= 0 && at < tagEnd + 64)
            spots.insert(spots.end(), {at, at + 7, at + 11});
    }
    return spots;
}

} // namespace

// An MP3 file's duration, stream and the items an import reads are those of
// TagLib's full reading: for real files and made ones, and for the same files
// cut short or with a damaged byte where the reading depends on it. The
// reader's own entry points give the same reading from bytes in memory as
// from the file.
TEST(MPEGReader, AnswersAreThoseOfTheFullReading)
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
    // A cover longer than the pieces a file is read in.
    QTemporaryDir dir;
    const QString large = withLargeCover(dir, "tagged.mp3", 300000);
    files.emplace_back(large, readAll(large));
    int n = 0;
    int compared = 0;
    int variantCount = 0;
    int leanFiles = 0;
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(bytes.isEmpty());
        const QString media = copyAs(dir, bytes, n, ".media");
        ASSERT_TRUE(takenForMPEG(media));
        const Answers direct = answersOf(copyAs(dir, bytes, n++, ".mp3"));
        ASSERT_TRUE(direct.duration && direct.stream && direct.items);
        EXPECT_EQ(direct, answersOf(media));
        if (const std::optional<LeanReading> reading = mpeg::parse(bytes)) {
            expectReadingGives(reading, direct);
            ++leanFiles;
        }

        for (const QByteArray &variant : cutAndDamagedAt(bytes, mpegSpots(bytes))) {
            SCOPED_TRACE(n);
            ++variantCount;
            const QString copy = copyAs(dir, variant, n, ".media");
            // Where TagLib does not take the copy for MPEG by its content, a
            // ".mp3" copy is read by TagLib all the same: the lean reading
            // claims only files whose first frame follows the tag.
            const QString mp3 = copyAs(dir, variant, n, ".mp3");
            EXPECT_EQ(mpeg::parse(variant), mpeg::readFile(mp3));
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
    // Most variants are compared, not skipped (the others are mostly damaged
    // tag headers), and most files are read by the reader rather than left to
    // TagLib.
    EXPECT_GT(compared, variantCount / 2);
    EXPECT_GT(leanFiles, int(files.size()) / 2);
}

// Some Windows taggers wrote UTF-16 text (encoding 1) without the byte order
// mark the standard asks for; TagLib reads such a text as empty, and the
// track lost its title. It is read in the order its bytes show, through our
// own reading and through TagLib's alike (a day and month beside the year
// leave a tag to TagLib).
TEST(MPEGReader, Utf16TextWithoutByteOrderMarkIsRead)
{
    const char header[5] = "\xff\xfb\x90\x64";
    QByteArray audio;
    for (int i = 0; i < 12; ++i)
        audio += mpegFrame(header, 417, char(i));
    struct Case {
        int version;
        QByteArray title; // the TIT2 field
        bool leftToTagLib;
        QString expected;
    };
    const Case cases[] = {
        {3, "\x01"_ba + utf16LE(u"Zażółć gęślą"_s) + QByteArray(2, '\0'), false, u"Zażółć gęślą"_s},
        {3, "\x01"_ba + utf16BE(u"Dwa"_s), false, u"Dwa"_s},
        {4, "\x01"_ba + utf16LE(u"Ёжик"_s), false, u"Ёжик"_s},
        {3, "\x01"_ba + utf16BE(u"Ёжик"_s), false, u"Ёжик"_s},
        {4, "\x01"_ba + utf16LE(u"夜"_s) + QByteArray(2, '\0') + utf16LE(u"Noc"_s), false, u"夜/Noc"_s},
        {3, "\x01"_ba + utf16LE(u"Tytuł"_s), true, u"Tytuł"_s},
        // With a mark the text is TagLib's, as before.
        {3, "\x01"_ba + utf16(u"Znak"_s, true), false, u"Znak"_s},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        QList<std::pair<QByteArray, QByteArray>> frames = {{"TIT2"_ba, c.title}, {"TYER"_ba, "\x00" "2004"_ba}};
        if (c.leftToTagLib)
            frames.append({"TDAT"_ba, "\x00" "0503"_ba});
        const QByteArray bytes = id3v2Tag(c.version, frames) + audio;
        EXPECT_EQ(mpeg::parse(bytes).has_value(), !c.leftToTagLib);
        for (const char *ending : {".mp3", ".media"}) {
            SCOPED_TRACE(ending);
            const Answers answers = answersOf(copyAs(dir, bytes, n++, ending));
            ASSERT_TRUE(answers.titleOnly);
            ASSERT_EQ(answers.titleOnly->size(), 1);
            EXPECT_EQ(answers.titleOnly->first().stringValue, c.expected);
        }
    }
}
