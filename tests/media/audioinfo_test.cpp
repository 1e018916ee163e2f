/*
 * Tests how AudioInfo is built from audio files, how it is labelled, written to and read from
 * JSON, and how its Tags container behaves. A FLAC file goes through AudioInfo::readFLAC, and any
 * other file, or a FLAC that reader refuses, goes through a MediaAsset's duration and first audio
 * stream. FakeAsset returns fixed answers to that media layer, so the rules for codec, bit depth,
 * sample rate, duration and bit rate can be checked without real files. The JSON tests pin key
 * order, integer precision and the exact key and type each decode requires.
 */
#include "media/audioinfo.h"
#include "platform/errors.h"
#include "platform/mediaasset.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Quiet NaN and infinity, used to feed non-finite rates and durations into the reader and the
// duration label.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds a path under the audio folder of the test data directory given at build time; the file
// itself is not checked here.
QString fixture(const char *name)
{
    return QString::fromUtf8(VONTARO_TEST_DATA_DIR "/audio/") + QString::fromUtf8(name);
}

// Same as fixture, but under the corpus folder, which holds a second set of sample files.
QString corpus(const char *name)
{
    return QString::fromUtf8(VONTARO_TEST_DATA_DIR "/corpus/audio/") + QString::fromUtf8(name);
}

// Reads through the public entry point with a fresh MediaAsset for each call, so no state is
// shared from one file to the next.
AudioInfo readFile(const QString &path)
{
    MediaAsset asset(path);
    return AudioInfo::read(path, asset);
}

// Answers fixed values, as a media layer would for any file.
class FakeAsset : public MediaAsset
{
public:
    // Stores the values that duration() and firstAudioStream() hand back, so a test can choose the
    // case for each field, including a missing value.
    FakeAsset(const QString &path, std::optional<double> duration, std::optional<AudioStreamDescription> stream)
        : MediaAsset(path), m_duration(duration), m_stream(stream)
    {
    }
    std::optional<double> duration() override { return m_duration; }
    std::optional<AudioStreamDescription> firstAudioStream() override { return m_stream; }
    // Always reports no metadata.
    std::optional<QList<MetadataItem>> metadata() override { return std::nullopt; }

private:
    std::optional<double> m_duration;
    std::optional<AudioStreamDescription> m_stream;
};

// The result of read on a FLAC must equal readFLAC's own result, with bitrate 0 and the bit-depth
// label, and the tags read from the file.
TEST(AudioInfoRead, FlacGoesThroughTheOwnReader)
{
    const AudioInfo info = readFile(fixture("tagged.flac"));
    EXPECT_EQ(info, AudioInfo::readFLAC(fixture("tagged.flac")));
    EXPECT_EQ(info.bitrate, 0);
    EXPECT_EQ(info.parameters(), u"16-bit / 44.1 kHz");
    EXPECT_EQ(info.tags.value(u"ARTIST"_s), u"Wykonawca");
}

// An MP3 copied under an upper-case .FLAC name is refused by the FLAC reader and falls back to the
// media layer. The codec still comes from the extension, while rate, duration and bit rate come
// from the MP3 stream, and no tags, picture, track number or year are filled.
TEST(AudioInfoRead, RefusedFlacIsReadLikeAnyOtherFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"not really.FLAC"_s);
    ASSERT_TRUE(QFile::copy(fixture("tagged.mp3"), path));
    const AudioInfo info = readFile(path);
    EXPECT_EQ(info.codec, u"FLAC");
    EXPECT_TRUE(info.tags.isEmpty());
    EXPECT_FALSE(info.picture);
    EXPECT_EQ(info.trackNumber, 0);
    EXPECT_TRUE(info.year.isEmpty());
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.bitDepth, 0);
    EXPECT_NEAR(info.duration, 1.045, 0.002);
    EXPECT_GT(info.bitrate, 0);
}

// Each case lists the codec name, rate and depth expected from the media layer. Lossy formats have
// depth 0 and get the bit-rate label.
TEST(AudioInfoRead, EveryFormatThroughTheMediaLayer)
{
    const struct {
        QString path;
        QString codec;
        qint64 rate;
        qint64 depth;
        QString parameters; // empty: the approximate bit-rate form, checked below
    } cases[] = {
        {fixture("wav24.wav"), u"WAV"_s, 96000, 24, u"24-bit / 96 kHz"_s},
        {fixture("tagged.mp3"), u"MP3"_s, 44100, 0, {}},
        {fixture("aac.m4a"), u"AAC"_s, 44100, 0, {}},
        {fixture("alac.m4a"), u"ALAC"_s, 48000, 24, u"24-bit / 48 kHz"_s},
        {corpus("alac.m4a"), u"ALAC"_s, 44100, 16, u"16-bit / 44.1 kHz"_s},
        {fixture("adts.aac"), u"AAC"_s, 44100, 0, {}},
        {fixture("vorbis.ogg"), u"OGG"_s, 22050, 0, {}},
        {fixture("opus.opus"), u"OPUS"_s, 48000, 0, {}},
        {fixture("tagged.aiff"), u"AIFF"_s, 44100, 16, u"16-bit / 44.1 kHz"_s},
        {corpus("with-id3.aif"), u"AIF"_s, 8000, 16, u"16-bit / 8 kHz"_s},
    };
    // For each file the bit rate is size × 8 / duration / 1000, cut to an integer. For example,
    // 5,000,000 bytes over 200 s gives 200 kb/s. The rate in the label is rate / 1000 in the
    // shortest form, e.g. 44100 → "44.1".
    for (const auto &c : cases) {
        const AudioInfo info = readFile(c.path);
        EXPECT_EQ(info.codec, c.codec) << qPrintable(c.path);
        EXPECT_EQ(info.sampleRate, c.rate) << qPrintable(c.path);
        EXPECT_EQ(info.bitDepth, c.depth) << qPrintable(c.path);
        EXPECT_GT(info.duration, 0) << qPrintable(c.path);
        // The average over the whole file, container and pictures included.
        const qint64 expected = qint64(double(QFileInfo(c.path).size()) * 8 / info.duration / 1000);
        EXPECT_EQ(info.bitrate, expected) << qPrintable(c.path);
        // Builds the same kHz text the label is expected to use, so the approximate form can be
        // compared exactly.
        const QString rate = QString::number(double(c.rate) / 1000.0);
        EXPECT_EQ(info.parameters(),
                  c.parameters.isEmpty() ? u"≈ "_s + QString::number(expected) + u" kb/s · "_s + rate + u" kHz"_s
                                         : c.parameters)
            << qPrintable(c.path);
        // No tags come from this road.
        EXPECT_TRUE(info.tags.isEmpty());
        // The media layer does not fill trackNumber or picture either, so they stay at their
        // defaults.
        EXPECT_EQ(info.trackNumber, 0);
        EXPECT_FALSE(info.picture);
    }
}

// A file with no readable audio, or a file that does not exist, yields a default AudioInfo except
// for the codec. The codec is the upper-cased extension, or empty when there is none.
TEST(AudioInfoRead, UnreadableFileSetsOnlyTheCodec)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(u"notes.mp3"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 5000 bytes of the letter x under an .mp3 name, so the extension suggests audio but the
    // content does not.
    file.write(QByteArray(5000, 'x'));
    file.close();
    const struct {
        QString path;
        QString codec;
    } cases[] = {
        {text, u"MP3"_s},
        {dir.filePath(u"absent.m4a"_s), u"M4A"_s},
        {dir.filePath(u"absent.flac"_s), u"FLAC"_s},
        {dir.filePath(u"no-extension"_s), QString()},
    };
    for (const auto &c : cases) {
        // Compared with a default-constructed value, so every field other than codec must keep its
        // default.
        AudioInfo expected;
        expected.codec = c.codec;
        EXPECT_EQ(readFile(c.path), expected) << qPrintable(c.path);
    }
}

// After read, the same asset still answers metadata(), and the first item is the title frame of
// the MP3's ID3 tag.
TEST(AudioInfoRead, TheSameAssetServesTheMetadataAfterwards)
{
    MediaAsset asset(fixture("tagged.mp3"));
    const AudioInfo info = AudioInfo::read(asset.path(), asset);
    EXPECT_EQ(info.codec, u"MP3");
    const std::optional<QList<MetadataItem>> items = asset.metadata();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->first().identifier, u"id3/TIT2");
}

// A 5,000,000-byte file gives every case the same size, so a 200 s duration yields a 200 kb/s bit
// rate. For ALAC, flags 1, 2, 3 and 4 map to 16, 20, 24 and 32 bits and take precedence over the
// stream's bits, and flags 0 keep them. A rate is cut toward zero, and a rate that is NaN,
// infinite or outside the 64-bit range becomes 0. A missing stream keeps the extension as codec. A
// NaN, infinite or missing duration becomes 0 with no bit rate, and a negative one is kept but
// gives bit rate 0.
TEST(AudioInfoRead, StreamDescriptionRules)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"track.m4a"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the size matters here; the content is never read because FakeAsset answers every
    // question.
    file.resize(5'000'000);
    file.close();
    using D = AudioStreamDescription;
    const struct {
        const char *name;
        std::optional<double> duration;
        std::optional<D> stream;
        QString codec;
        qint64 rate;
        qint64 depth;
        double seconds;
        qint64 bitrate;
    } cases[] = {
        {"AAC of 5 MB and 200 s", 200.0, D{44100, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, 200, 200},
        {"ALAC flags 3 win over the bits", 200.0, D{44100, audioformat::alac, 3, 16}, u"ALAC"_s, 44100, 24, 200, 200},
        {"ALAC flags 1", 200.0, D{44100, audioformat::alac, 1, 0}, u"ALAC"_s, 44100, 16, 200, 200},
        {"ALAC flags 2", 200.0, D{44100, audioformat::alac, 2, 0}, u"ALAC"_s, 44100, 20, 200, 200},
        {"ALAC flags 4", 200.0, D{44100, audioformat::alac, 4, 0}, u"ALAC"_s, 44100, 32, 200, 200},
        {"ALAC flags 0 keep the bits", 200.0, D{44100, audioformat::alac, 0, 20}, u"ALAC"_s, 44100, 20, 200, 200},
        {"other format keeps the extension", 200.0, D{48000, audioformat::mp3, 0, 0}, u"M4A"_s, 48000, 0, 200, 200},
        {"rate truncated", 200.0, D{44100.9, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, 200, 200},
        {"NaN rate", 200.0, D{nan, audioformat::aac, 0, 0}, u"AAC"_s, 0, 0, 200, 200},
        {"infinite rate", 200.0, D{inf, audioformat::aac, 0, 0}, u"AAC"_s, 0, 0, 200, 200},
        {"rate beyond 64 bits", 200.0, D{1e30, audioformat::aac, 0, 0}, u"AAC"_s, 0, 0, 200, 200},
        {"negative rate beyond 64 bits", 200.0, D{-1e30, audioformat::aac, 0, 0}, u"AAC"_s, 0, 0, 200, 200},
        {"no stream", 200.0, std::nullopt, u"M4A"_s, 0, 0, 200, 200},
        {"indefinite duration", nan, D{44100, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, 0, 0},
        {"infinite duration", inf, D{44100, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, 0, 0},
        {"failed duration", std::nullopt, D{44100, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, 0, 0},
        {"negative duration kept", -5.0, D{44100, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, -5, 0},
        {"bit rate beyond 64 bits", 1e-300, D{44100, audioformat::aac, 0, 0}, u"AAC"_s, 44100, 0, 1e-300, 0},
    };
    // Each case reads the same path through its own FakeAsset. Duration is compared exactly, so
    // the value is passed through as is, not rounded.
    for (const auto &c : cases) {
        FakeAsset asset(path, c.duration, c.stream);
        const AudioInfo info = AudioInfo::read(path, asset);
        EXPECT_EQ(info.codec, c.codec) << c.name;
        EXPECT_EQ(info.sampleRate, c.rate) << c.name;
        EXPECT_EQ(info.bitDepth, c.depth) << c.name;
        EXPECT_EQ(info.duration, c.seconds) << c.name;
        EXPECT_EQ(info.bitrate, c.bitrate) << c.name;
    }
    // A file whose size cannot be read has no bit rate.
    FakeAsset missing(dir.filePath(u"gone.m4a"_s), 200.0, D{44100, audioformat::aac, 0, 0});
    // The size of a path that does not exist cannot be read, so the bit rate stays 0 even with a
    // valid 200 s duration.
    EXPECT_EQ(AudioInfo::read(missing.path(), missing).bitrate, 0);
}

// A positive bit depth gives "N-bit / rate", even when a bit rate is set. Otherwise a positive bit
// rate gives "≈ N kb/s · rate". The rate is rate / 1000 with six significant digits: 123456789 →
// 123456.789 → "123457", and 1234567890 → "1.23457e+06". A rate of 0 or less, like a negative
// depth or bit rate, counts as unknown.
TEST(AudioInfoLabels, Parameters)
{
    const struct {
        qint64 depth;
        qint64 bitrate;
        qint64 rate;
        QString text;
    } cases[] = {
        {16, 0, 44100, u"16-bit / 44.1 kHz"_s},
        {24, 900, 44100, u"24-bit / 44.1 kHz"_s},
        {0, 256, 44100, u"≈ 256 kb/s · 44.1 kHz"_s},
        {0, 200, 44100, u"≈ 200 kb/s · 44.1 kHz"_s},
        {0, 0, 48000, u"48 kHz"_s},
        {0, 0, 22050, u"22.05 kHz"_s},
        {0, 0, 88200, u"88.2 kHz"_s},
        {0, 0, 8000, u"8 kHz"_s},
        {0, 0, 1, u"0.001 kHz"_s},
        {0, 0, 123456789, u"123457 kHz"_s},
        {0, 0, 1234567890, u"1.23457e+06 kHz"_s},
        {0, 0, 0, u"Parametry nieznane"_s},
        {24, 0, 0, u"24-bit / Parametry nieznane"_s},
        {0, 128, 0, u"≈ 128 kb/s · Parametry nieznane"_s},
        {-1, -1, -1, u"Parametry nieznane"_s},
    };
    // Only the three fields the label reads are set; the rest keep their defaults.
    for (const auto &c : cases) {
        AudioInfo info;
        info.bitDepth = c.depth;
        info.bitrate = c.bitrate;
        info.sampleRate = c.rate;
        EXPECT_EQ(info.parameters(), c.text);
    }
}

// The label cuts seconds toward zero, so 61.9 → 1:01 and 59.99 → 0:59. Hours appear only from 3600
// s and have no upper limit. Any negative value except -0.0, any non-finite value and any value
// from 2^63 up give the dash. The largest double below 2^63 still gets a full label.
TEST(AudioInfoLabels, DurationLabel)
{
    const struct {
        double seconds;
        QString text;
    } cases[] = {
        {0, u"0:00"_s},
        {-0.0, u"0:00"_s},
        {59.99, u"0:59"_s},
        {61.9, u"1:01"_s},
        {3599.5, u"59:59"_s},
        {3600, u"1:00:00"_s},
        {45296, u"12:34:56"_s},
        {360000, u"100:00:00"_s},
        {-1, u"—"_s},
        {-0.5, u"—"_s},
        {nan, u"—"_s},
        {inf, u"—"_s},
        {-inf, u"—"_s},
        {9223372036854775808.0, u"—"_s}, // 2^63
        {1e300, u"—"_s},
        {9223372036854774784.0, u"2562047788015215:13:04"_s}, // the largest double below 2^63
    };
    // Streams the seconds with a failure, so a failing case can be found by its input.
    for (const auto &c : cases)
        EXPECT_EQ(durationLabel(c.seconds), c.text) << c.seconds;
}

// Fills every field with values that stress encoding: a negative track number, a disc number that
// a double cannot hold exactly, non-ASCII text and an empty tag value, and a picture with zero and
// 0xFF bytes.
AudioInfo sample()
{
    AudioInfo info;
    info.codec = u"FLAC"_s;
    info.sampleRate = 96000;
    info.bitDepth = 24;
    info.duration = 123.456789;
    info.bitrate = 0;
    info.trackNumber = -1;
    // 2^53 + 1, the first integer a double cannot represent.
    info.discNumber = 9'007'199'254'740'993; // beyond a double's exact integers
    info.year = u"2011"_s;
    info.tags = {{u"TITLE"_s, u"Zażółć = gęślą"_s}, {u"ALBUMARTIST"_s, QString()}};
    // The length 10 is given explicitly so the embedded zero byte stays part of the data.
    info.picture = QByteArray("\xff\xd8\x00binary\xff", 10);
    return info;
}

// Both the byte form (encode/decode) and the object form (toJson/fromJson) must give back an equal
// value, for a full sample and for one with only a codec.
TEST(AudioInfoJson, RoundTrip)
{
    const AudioInfo info = sample();
    EXPECT_EQ(AudioInfo::decode(info.encode()), info);
    EXPECT_EQ(AudioInfo::fromJson(info.toJson()), info);
    AudioInfo plain;
    plain.codec = u"MP3"_s;
    EXPECT_EQ(AudioInfo::decode(plain.encode()), plain);
}

// Each key must appear after the previous one in the encoded text, so the order follows the field
// order. The disc number must be written as its exact digits.
TEST(AudioInfoJson, KeysInFieldOrderAndPictureOnlyWhenPresent)
{
    AudioInfo info = sample();
    const QByteArray text = info.encode();
    qsizetype last = -1;
    for (const char *key : {"\"codec\"", "\"sampleRate\"", "\"bitDepth\"", "\"duration\"", "\"bitrate\"",
                            "\"trackNumber\"", "\"discNumber\"", "\"year\"", "\"tags\"", "\"picture\""}) {
        // indexOf returns -1 for a missing key, so a missing key also fails the order check.
        const qsizetype at = text.indexOf(key);
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_TRUE(text.contains("\"discNumber\":9007199254740993"));
    // With no picture, the key is left out, not written as null.
    info.picture.reset();
    EXPECT_FALSE(info.encode().contains("picture"));
}

// Starting from a full valid object, each case removes one key or gives it a wrong type or value.
// Every failure must throw TavoError with the fixed message followed by the name of that key.
TEST(AudioInfoJson, DecodingRules)
{
    // A complete, valid object that each case below copies and changes one key at a time.
    const QJsonObject full = sample().toJson();
    // Without "picture" (or with null) there is no picture.
    QJsonObject object = full;
    // A missing picture and a null picture both decode as no picture, unlike every other key.
    object.remove(u"picture"_s);
    EXPECT_FALSE(AudioInfo::fromJson(object).picture);
    object.insert(u"picture"_s, QJsonValue::Null);
    EXPECT_FALSE(AudioInfo::fromJson(object).picture);

    // Every other key is required, with its exact type.
    const struct {
        QString key;
        QJsonValue value; // Undefined: the key is removed
    } failures[] = {
        {u"codec"_s, QJsonValue::Undefined},    {u"sampleRate"_s, QJsonValue::Undefined},
        {u"bitDepth"_s, QJsonValue::Undefined}, {u"duration"_s, QJsonValue::Undefined},
        {u"bitrate"_s, QJsonValue::Undefined},  {u"trackNumber"_s, QJsonValue::Undefined},
        {u"discNumber"_s, QJsonValue::Undefined}, {u"year"_s, QJsonValue::Undefined},
        {u"tags"_s, QJsonValue::Undefined},     {u"year"_s, QJsonValue::Null},
        {u"year"_s, 2011},                      {u"codec"_s, QJsonArray{}},
        {u"sampleRate"_s, 44100.5},             {u"sampleRate"_s, u"44100"_s},
        {u"sampleRate"_s, 1e300},               {u"bitDepth"_s, true},
        {u"duration"_s, u"3"_s},                {u"tags"_s, QJsonArray{}},
        {u"tags"_s, QJsonObject{{u"TITLE"_s, 1}}}, {u"picture"_s, 5},
        {u"picture"_s, u"not base64!"_s},
    };
    // Works on a fresh copy each time, so only one key is ever wrong.
    for (const auto &f : failures) {
        QJsonObject broken = full;
        if (f.value.isUndefined())
            broken.remove(f.key);
        else
            broken.insert(f.key, f.value);
        // fromJson must throw; reaching the next line means it accepted the broken object.
        try {
            AudioInfo::fromJson(broken);
            ADD_FAILURE() << "decoded without a valid " << qPrintable(f.key);
        } catch (const TavoError &error) {
            EXPECT_EQ(error.message(), u"Nieprawidłowe dane techniczne utworu: "_s + f.key);
        }
    }
    // A JSON array and cut-off text both fail before any key is looked at.
    EXPECT_THROW(AudioInfo::decode("[1,2]"), TavoError);
    EXPECT_THROW(AudioInfo::decode("{\"codec\":"), TavoError);
    // Whole numbers written with a fraction part are still integers.
    object = full;
    // 44100.0 is accepted as an integer, while 44100.5 and 1e300 in the failures above are
    // refused.
    object.insert(u"sampleRate"_s, 44100.0);
    EXPECT_EQ(AudioInfo::fromJson(object).sampleRate, 44100);
}

} // namespace

// Tags must act like a map sorted by name, whatever the insertion order, and its block must
// survive names outside the 16-bit range (the emoji takes a surrogate pair) and a value of 70,000
// units.
TEST(AudioInfoTags, BehaveAsAMapOfNamesToValues)
{
    // Names beyond the 16-bit range, an empty value, a value longer than 65,535 units.
    const QString longValue(70'000, u'x');
    // The expected contents; Tags(map) and toMap() are compared against it.
    const QMap<QString, QString> map = {
        {u"ALBUM"_s, u"Płyta"_s}, {u"COMMENT"_s, QString()}, {u"TITLE"_s, longValue}, {u"😀 NAZWA"_s, u"🎶"_s}};
    Tags tags;
    // Inserted out of order, one name twice: the last value stays.
    tags.insert(u"TITLE"_s, u"first"_s);
    // TITLE is inserted a second time here, so the earlier "first" must be replaced by the long
    // value.
    for (const QString &name : {u"😀 NAZWA"_s, u"ALBUM"_s, u"TITLE"_s, u"COMMENT"_s})
        tags.insert(name, map.value(name));
    // The last name again replaces its value, as any other does.
    tags.insert(u"😀 NAZWA"_s, u"🎵"_s);
    // Inserting 🎵 and then 🎶 under the emoji name checks that replacing also works for the last
    // name in sort order.
    tags.insert(u"😀 NAZWA"_s, map.value(u"😀 NAZWA"_s));
    EXPECT_EQ(tags, Tags(map));
    EXPECT_EQ(tags.toMap(), map);
    EXPECT_EQ(tags.keys(), map.keys());
    EXPECT_EQ(tags.size(), 4);
    // The first key in sort order is ALBUM, not the first one inserted.
    EXPECT_EQ(tags.firstKey(), u"ALBUM"_s);
    EXPECT_EQ(tags.value(u"TITLE"_s), longValue);
    EXPECT_TRUE(tags.contains(u"COMMENT"_s));
    // An empty value is still present, so value() returns it rather than the default.
    EXPECT_TRUE(tags.value(u"COMMENT"_s, u"none"_s).isEmpty());
    EXPECT_EQ(tags.value(u"ARTIST"_s, u"none"_s), u"none"_s);
    EXPECT_EQ(tags.constFind(u"ARTIST"_s), tags.constEnd());
    EXPECT_EQ(*tags.constFind(u"😀 NAZWA"_s), u"🎶"_s);
    // Squeezed, the block holds only its tags, and the same ones.
    tags.squeeze();
    // After squeeze, capacity equals size, and the contents are unchanged.
    EXPECT_EQ(tags.block().capacity(), tags.block().size());
    EXPECT_EQ(tags, Tags(map));
    tags.remove(u"ALBUM"_s);
    // Removing a name that is not present leaves the rest unchanged.
    tags.remove(u"ARTIST"_s);
    EXPECT_EQ(tags.keys(), (QStringList{u"COMMENT"_s, u"TITLE"_s, u"😀 NAZWA"_s}));
    tags.clear();
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_EQ(tags, Tags());
}

// fromBlock takes back a block built by Tags and treats an empty string as no tags. It refuses
// names out of order, a repeated name, a block cut short by one unit or left with only one unit,
// and a length that runs past the end of the block.
TEST(AudioInfoTags, OnlyAWellFormedBlockIsTaken)
{
    const QString block = Tags{{u"ALBUM"_s, u"a"_s}, {u"TITLE"_s, u"t"_s}}.block();
    ASSERT_TRUE(Tags::fromBlock(block).has_value());
    EXPECT_EQ(Tags::fromBlock(block)->value(u"TITLE"_s), u"t"_s);
    EXPECT_TRUE(Tags::fromBlock(QString()).has_value());
    const QString title = Tags{{u"TITLE"_s, u"t"_s}}.block();
    const QString album = Tags{{u"ALBUM"_s, u"a"_s}}.block();
    // A copy of a valid block with one unit changed, so only the length is wrong.
    QString huge = block;
    huge[1] = QChar(char16_t(0x7FFF)); // the first name claims two billion units
    for (const QString &bad : QStringList{title + album, album + album, block.left(block.size() - 1), block.left(1), huge})
        EXPECT_FALSE(Tags::fromBlock(bad).has_value()) << bad.size();
}
