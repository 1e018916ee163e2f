#include "platform/mpegreader.h"

#include "platform/metadataitems.h"

#include <algorithm>
#include <bitset>
#include <utility>
#include <cstring>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;
using lean::bigEndian32;
using mediaitems::artworkItem;
using mediaitems::isLeanFrame;
using mediaitems::textItem;

namespace mpeg {

namespace {

// The first two bytes of an MPEG frame header, as TagLib recognises them.
bool isMPEGSync(uchar first, uchar second)
{
    return first == 0xFF && second != 0xFF && (second & 0xE0) == 0xE0;
}

struct MPEGHeader {
    bool valid = false;
    int version = 0; // 0: MPEG 1, 1: MPEG 2, 2: MPEG 2.5
    int layer = 0;
    int bitrate = 0;
    int sampleRate = 0;
    int channelMode = 0;
    int samplesPerFrame = 0;
    int frameLength = 0;
};

// The frame header at `offset` read as TagLib reads it; with `checkNext` it
// is valid only when the header after the frame is read and agrees with it.
MPEGHeader mpegHeader(ByteSource &source, qint64 offset, bool checkNext)
{
    MPEGHeader h;
    uchar d[4];
    if (!source.copy(offset, reinterpret_cast<char *>(d), 4) || !isMPEGSync(d[0], d[1]))
        return h;
    const int versionBits = (d[1] >> 3) & 0x03;
    if (versionBits == 1)
        return h;
    h.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    const int layerBits = (d[1] >> 1) & 0x03;
    if (layerBits == 0)
        return h;
    h.layer = 4 - layerBits;
    static const int bitrates[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    const int versionIndex = h.version == 0 ? 0 : 1;
    const int layerIndex = h.layer - 1;
    h.bitrate = bitrates[versionIndex][layerIndex][(d[2] >> 4) & 0x0F];
    if (h.bitrate == 0)
        return h;
    static const int sampleRates[3][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};
    h.sampleRate = sampleRates[h.version][(d[2] >> 2) & 0x03];
    if (h.sampleRate == 0)
        return h;
    h.channelMode = (d[3] >> 6) & 0x03;
    static const int samplesPerFrame[3][2] = {{384, 384}, {1152, 1152}, {1152, 576}};
    h.samplesPerFrame = samplesPerFrame[layerIndex][versionIndex];
    static const int paddingSize[3] = {4, 1, 1};
    h.frameLength = h.samplesPerFrame * h.bitrate * 125 / h.sampleRate;
    if (d[2] & 0x02)
        h.frameLength += paddingSize[layerIndex];
    if (checkNext) {
        uchar n[4];
        if (!source.copy(offset + h.frameLength, reinterpret_cast<char *>(n), 4))
            return h;
        const quint32 mask = 0xFFFE0C00;
        if ((bigEndian32(d) & mask) != (bigEndian32(n) & mask))
            return h;
    }
    h.valid = true;
    return h;
}

// Whether a valid frame (the one after it checked too) starts at `at`, its
// header then in `header`; none when the bytes could not be read.
std::optional<bool> frameAt(ByteSource &source, qint64 at, MPEGHeader &header)
{
    uchar pair[2];
    if (!source.copy(at, reinterpret_cast<char *>(pair), 2))
        return std::nullopt;
    if (!isMPEGSync(pair[0], pair[1]))
        return false;
    header = mpegHeader(source, at, true);
    return header.valid;
}

// UTF-16 units in the byte order given; none when a half of a surrogate
// pair stands alone (TagLib keeps such halves apart).
std::optional<QString> utf16Text(QByteArrayView bytes, bool bigEndian)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar a = uchar(bytes[2 * i]);
        const uchar b = uchar(bytes[2 * i + 1]);
        const char16_t unit = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return std::nullopt;
        text[i] = QChar(unit);
    }
    return text;
}

bool startsWithByteOrderMark(QByteArrayView bytes)
{
    return bytes.size() >= 2
           && ((uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) || (uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF));
}

// Text as TagLib decodes one field of a frame; none when TagLib's own
// conversion might differ from Qt's. `bomlessBigEndian`: the byte order of
// UTF-16 text (encoding 1) that bears no byte order mark.
std::optional<QString> leanText(QByteArrayView bytes, int encoding, std::optional<bool> bomlessBigEndian = std::nullopt)
{
    std::optional<QString> decoded;
    if (encoding == 0) {
        decoded = QString::fromLatin1(bytes);
    } else if (encoding == 3) {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return std::nullopt;
        decoded = QString::fromUtf8(bytes);
    } else if (encoding == 1 && !startsWithByteOrderMark(bytes)) {
        if (!bomlessBigEndian)
            return std::nullopt;
        decoded = utf16Text(bytes, *bomlessBigEndian);
    } else {
        bool bigEndian = encoding == 2;
        if (encoding == 1) {
            bigEndian = uchar(bytes[0]) == 0xFE;
            bytes = bytes.sliced(2);
        }
        decoded = utf16Text(bytes, bigEndian);
    }
    if (!decoded)
        return std::nullopt;
    for (QChar c : std::as_const(*decoded))
        if (c.unicode() == 0xFFFD || c.unicode() == 0xFEFF || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            return std::nullopt;
    return decoded;
}

// Whether a text field's UTF-16 (encoding 1) begins without a byte order
// mark. The standard requires one, but some Windows taggers left it out, and
// TagLib then reads such a text as empty: a title or an artist was lost.
bool bomlessUtf16(QByteArrayView field)
{
    return field.size() >= 3 && uchar(field[0]) == 1 && !startsWithByteOrderMark(field.sliced(1));
}

// The byte order of UTF-16 text without a byte order mark. The high byte of
// each unit is the half that is zero more often (Latin letters, digits) or,
// where neither is (Cyrillic, Greek), the one that takes fewer values, as
// the letters of one script share it; little endian when nothing tells, as
// the Windows taggers that leave the mark out write it.
bool guessedBigEndian(QByteArrayView text)
{
    qsizetype zeros[2] = {0, 0};
    std::bitset<256> values[2];
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        for (int half = 0; half < 2; ++half) {
            const uchar byte = uchar(text[i + half]);
            zeros[half] += byte == 0 ? 1 : 0;
            values[half].set(byte);
        }
    }
    if (zeros[0] != zeros[1])
        return zeros[0] > zeros[1];
    return values[0].count() < values[1].count();
}

// The value appendID3v2() gives a text frame whose fields are `field`;
// `readBomless`: UTF-16 without a byte order mark is read (in a version 2.3
// or 2.4 tag, as storedTextFrames() gives it), not left to TagLib.
std::optional<QString> leanTextFrame(QByteArrayView field, bool readBomless)
{
    if (field.size() < 2)
        return QString();
    const int encoding = uchar(field[0]);
    if (encoding > 3)
        return std::nullopt;
    const qsizetype align = encoding == 0 || encoding == 3 ? 1 : 2;
    qsizetype length = field.size() - 1;
    while (length > 0 && field[length] == 0)
        --length;
    while (length % align != 0)
        ++length;
    const QByteArrayView text = field.sliced(1, std::min(length, field.size() - 1));
    // Each UTF-16 value must bear its own byte order mark: TagLib lends the
    // first one's to the others in its own way. Where the first bears none,
    // TagLib reads nothing, and each value without one takes the order the
    // bytes of them all show.
    std::optional<bool> bomlessBigEndian;
    if (readBomless && bomlessUtf16(field))
        bomlessBigEndian = guessedBigEndian(text);
    // The values joined by "/" into one text, the first (mostly the only
    // one) taken as it is converted.
    QString joined;
    bool any = false;
    qsizetype start = 0;
    auto piece = [&](qsizetype end) {
        if (end > start) {
            std::optional<QString> value = leanText(text.sliced(start, end - start), encoding, bomlessBigEndian);
            if (!value)
                return false;
            if (!std::exchange(any, true))
                joined = std::move(*value);
            else
                joined += u'/' + *value;
        }
        return true;
    };
    for (qsizetype at = 0; at + align <= text.size(); at += align) {
        if (text[at] != 0 || (align == 2 && text[at + 1] != 0))
            continue;
        if (!piece(at))
            return std::nullopt;
        start = at + align;
    }
    if (start < text.size() && !piece(text.size()))
        return std::nullopt;
    return joined;
}

struct LeanPicture {
    qint32 type = 0;
    QByteArrayView data; // within the tag's body
};

// A picture frame's type and data as TagLib takes them apart.
LeanPicture leanPicture(QByteArrayView field, bool threeCharFormat)
{
    LeanPicture picture;
    if (field.size() < 5)
        return picture;
    const int encoding = uchar(field[0]);
    qsizetype pos = 1;
    // A string ends at its delimiter; without one TagLib stays where it is.
    auto skipString = [&](qsizetype width) {
        for (qsizetype at = pos; at + width <= field.size(); at += width) {
            if (field[at] == 0 && (width == 1 || field[at + 1] == 0)) {
                pos = at + width;
                return;
            }
        }
    };
    if (threeCharFormat) {
        pos += 3;
    } else {
        skipString(1);
        if (pos + 1 >= field.size())
            return picture;
    }
    picture.type = qint32(static_cast<signed char>(field[pos++]));
    skipString(encoding == 1 || encoding == 2 || encoding == 4 ? 2 : 1);
    picture.data = field.sliced(std::min(pos, field.size()));
    return picture;
}

// The characters of a frame identifier: capitals and digits 0 to 9.
bool isFrameIDChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A frame identifier of four such characters, as TagLib checks the one after
// a frame whose size it doubts.
bool isLikelyFrameID(QByteArrayView bytes)
{
    return bytes.size() == 4 && std::all_of(bytes.begin(), bytes.end(), isFrameIDChar);
}

quint32 syncSafe(const uchar *p)
{
    return quint32(p[0]) << 21 | quint32(p[1]) << 14 | quint32(p[2]) << 7 | quint32(p[3]);
}

// The size a version 3 or 4 frame header at `h` gives, `rest` being the tag
// from that frame on; none where version 4's size is not sync-safe or TagLib
// would take it as a plain number (it looks at what follows either reading):
// such a tag is left to TagLib.
std::optional<qint64> frameSize(int version, const uchar *h, QByteArrayView rest)
{
    if (version == 3)
        return qint64(bigEndian32(h + 4));
    if ((h[4] | h[5] | h[6] | h[7]) & 0x80)
        return std::nullopt;
    const qint64 size = syncSafe(h + 4);
    auto idAt = [&](qint64 offset) {
        const qsizetype from = qsizetype(std::min<qint64>(offset, rest.size()));
        return rest.sliced(from).first(std::min<qsizetype>(4, rest.size() - from));
    };
    if (size > 127 && !isLikelyFrameID(idAt(size + 10)) && isLikelyFrameID(idAt(qint64(bigEndian32(h + 4)) + 10)))
        return std::nullopt;
    return size;
}

// The items of leanFrames() from the body of an ID3v2 tag of `version`, in
// TagLib's order; false when the tag is one left to TagLib.
bool leanID3v2Items(QByteArray body, int version, QList<MetadataItem> &items)
{
    struct Frame {
        QLatin1StringView id;
        QByteArrayView field;
    };
    std::vector<Frame> frames;
    bool hasDate = false;
    const qsizetype headerSize = version == 2 ? 6 : 10;
    const auto *data = reinterpret_cast<const uchar *>(body.constData());
    qsizetype pos = 0;
    while (pos < body.size() - headerSize) {
        if (data[pos] == 0)
            break; // padding
        const QByteArrayView rest = QByteArrayView(body).sliced(pos);
        const uchar *h = data + pos;
        const qsizetype idSize = version == 2 ? 3 : 4;
        QByteArrayView id = rest.first(idSize);
        qint64 size = 0;
        if (version == 2) {
            size = qint64(h[3]) << 16 | qint64(h[4]) << 8 | h[5];
        } else if (version == 3 && h[3] == 0) {
            return false; // a version 2.2 frame in a 2.3 tag
        } else {
            const std::optional<qint64> stored = frameSize(version, h, rest);
            if (!stored)
                return false;
            size = *stored;
        }
        if (size == 0 || size > rest.size())
            break; // TagLib stops reading frames here
        if (!std::all_of(id.begin(), id.end(), isFrameIDChar))
            break; // and here
        if (version > 2 && h[9] != 0)
            return false; // compressed, encrypted, grouped or unsynchronised
        if (headerSize + size > rest.size())
            return false; // TagLib reads a frame cut short
        const QByteArrayView field = rest.sliced(headerSize, qsizetype(size));
        QLatin1StringView name(id.data(), id.size());
        if (version == 2) {
            static const QLatin1StringView from[] = {"TT2"_L1, "TP1"_L1, "TAL"_L1, "TP2"_L1, "TRK"_L1,
                                                     "TPA"_L1, "TYE"_L1, "TRD"_L1, "PIC"_L1};
            static const QLatin1StringView to[] = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "TPE2"_L1, "TRCK"_L1,
                                                   "TPOS"_L1, "TDRC"_L1, "TDRC"_L1, "APIC"_L1};
            const auto *found = std::find(std::begin(from), std::end(from), name);
            name = found == std::end(from) ? QLatin1StringView() : to[found - std::begin(from)];
            if (id == "PIC")
                frames.push_back({"PIC"_L1, field});
            else if (!name.isEmpty())
                frames.push_back({name, field});
        } else {
            if (version == 3 && name == "TYER"_L1)
                name = "TDRC"_L1;
            else if (version == 4 && name == "TRDC"_L1)
                name = "TDRC"_L1;
            if (version == 3 && name == "TDAT"_L1)
                hasDate = true;
            if (isLeanFrame(name))
                frames.push_back({QLatin1StringView(name), field});
        }
        pos += headerSize + qsizetype(size);
    }
    if (hasDate)
        return false; // TagLib folds it into the year

    // The first front cover, else the first picture.
    qsizetype chosen = -1;
    std::vector<LeanPicture> pictures(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].id != "APIC"_L1 && frames[i].id != "PIC"_L1)
            continue;
        pictures[i] = leanPicture(frames[i].field, frames[i].id == "PIC"_L1);
        if (pictures[i].type == 3) {
            chosen = qsizetype(i);
            break;
        }
        if (chosen < 0)
            chosen = qsizetype(i);
    }
    // The artwork item takes the body's own buffer once the texts are read
    // from it, rather than a copy of the picture.
    qsizetype artwork = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].id == "APIC"_L1 || frames[i].id == "PIC"_L1) {
            if (qsizetype(i) == chosen) {
                artwork = items.size();
                items.append(artworkItem(QByteArray()));
            }
            continue;
        }
        std::optional<QString> value = leanTextFrame(frames[i].field, version > 2);
        if (!value)
            return false;
        items.append(textItem(frames[i].id, std::move(value)));
    }
    if (artwork >= 0) {
        const QByteArrayView data = pictures[size_t(chosen)].data;
        items[artwork].dataValue = data.isEmpty() ? QByteArray() : lean::pieceOf(std::move(body), data);
    }
    return true;
}

} // namespace

// What an ID3v1 tag holds that an ID3v2 tag may lack.
constexpr QLatin1StringView id3v1Frames[] = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "TDRC"_L1, "TRCK"_L1};

std::optional<LeanReading> read(ByteSource &source)
{
    const qint64 fileLength = source.size();
    uchar header[10];
    if (fileLength < minFileBytes || !source.copy(0, reinterpret_cast<char *>(header), 10))
        return std::nullopt;
    // A tag at the very start, of a version read here, without flags.
    if (std::memcmp(header, "ID3", 3) != 0 || header[3] < 2 || header[3] > 4 || header[5] != 0
        || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
        return std::nullopt;
    const int version = header[3];
    const qint64 tagSize = syncSafe(header + 6);
    const qint64 tagEnd = 10 + tagSize;
    if (tagSize < 10 || tagSize > maxTagBytes || tagEnd + 4 > fileLength)
        return std::nullopt;
    // A second tag right behind the first would be read as part of it.
    uchar next[3];
    if (!source.copy(tagEnd, reinterpret_cast<char *>(next), 3) || std::memcmp(next, "ID3", 3) == 0)
        return std::nullopt;

    // The tags at the end: an ID3v1 tag is measured; an APE tag is left to TagLib.
    qint64 streamEnd = fileLength;
    char tail[160];
    if (!source.copy(fileLength - 160, tail, 160))
        return std::nullopt;
    if (QByteArrayView(tail, 160).contains("APETAGEX"))
        return std::nullopt;
    if (std::memcmp(tail + 32, "TAG", 3) == 0)
        streamEnd = fileLength - 128 - 1;

    // The first frame: TagLib looks for it from the end of the tag on. Only
    // one within the first 1024 bytes is taken, where TagLib's look at the
    // content of a file finds it too.
    qint64 first = -1;
    MPEGHeader firstHeader;
    for (qint64 at = tagEnd; at + 1 < tagEnd + 1024 && first < 0; ++at) {
        const std::optional<bool> found = frameAt(source, at, firstHeader);
        if (!found)
            return std::nullopt;
        if (*found)
            first = at;
    }
    if (first < 0 || firstHeader.layer != 3)
        return std::nullopt;

    LeanReading facts;
    facts.formatID = audioformat::mp3;
    facts.sampleRate = firstHeader.sampleRate;
    facts.channels = firstHeader.channelMode == 3 ? 1 : 2;

    // A Xing, Info or VBRI header in the first frame counts the frames.
    const qint64 firstLength = std::min<qint64>(firstHeader.frameLength, fileLength - first);
    QByteArray frame(qsizetype(firstLength), Qt::Uninitialized);
    if (!source.copy(first, frame.data(), firstLength))
        return std::nullopt;
    quint32 frames = 0;
    quint32 bytes = 0;
    qsizetype at = frame.indexOf("Xing");
    if (at < 0)
        at = frame.indexOf("Info");
    const auto *f = reinterpret_cast<const uchar *>(frame.constData());
    if (at >= 0) {
        if (frame.size() >= at + 16 && (f[at + 7] & 0x03) == 0x03) {
            frames = bigEndian32(f + at + 8);
            bytes = bigEndian32(f + at + 12);
        }
    } else if ((at = frame.indexOf("VBRI")) >= 0 && frame.size() >= at + 32) {
        frames = bigEndian32(f + at + 14);
        bytes = bigEndian32(f + at + 10);
    }
    if (frames > 0 && bytes > 0) {
        const double timePerFrame = firstHeader.samplesPerFrame * 1000.0 / firstHeader.sampleRate;
        const double length = timePerFrame * frames;
        if (length + 0.5 >= double(std::numeric_limits<int>::max()))
            return std::nullopt;
        facts.lengthMs = static_cast<int>(length + 0.5);
    } else {
        // Constant bitrate: from the first frame to the end of the last whole
        // one, which TagLib finds looking back from the end.
        qint64 last = -1;
        MPEGHeader lastHeader;
        for (qint64 at = streamEnd - 2; at >= 0 && last < 0; --at) {
            if (streamEnd - at > 64 * 1024)
                return std::nullopt;
            const std::optional<bool> found = frameAt(source, at, lastHeader);
            if (!found)
                return std::nullopt;
            if (*found)
                last = at;
        }
        if (last < 0)
            return std::nullopt;
        last += lastHeader.frameLength;
        const MPEGHeader end = mpegHeader(source, last, false);
        const qint64 streamLength = last - first + (end.valid ? end.frameLength : 0);
        if (streamLength > 0)
            facts.lengthMs = static_cast<int>(double(streamLength) * 8.0 / firstHeader.bitrate + 0.5);
    }

    QByteArray body(qsizetype(tagSize), Qt::Uninitialized);
    if (!source.copy(10, body.data(), tagSize))
        return std::nullopt;
    if (!leanID3v2Items(std::move(body), version, facts.items))
        return std::nullopt;
    // An ID3v1 tag fills what the ID3v2 tag leaves without text; such a file
    // is left to TagLib, which reads both.
    if (streamEnd != fileLength) {
        for (QLatin1StringView frame : id3v1Frames) {
            const bool filled = std::any_of(facts.items.cbegin(), facts.items.cend(), [&](const MetadataItem &item) {
                return QStringView(item.identifier).sliced(4) == frame && !item.stringValue.value_or(QString()).isEmpty();
            });
            if (!filled)
                return std::nullopt;
        }
    }
    return facts;
}

bool id3v1Fills(QLatin1StringView frame)
{
    return std::find(std::begin(id3v1Frames), std::end(id3v1Frames), frame) != std::end(id3v1Frames);
}

std::vector<StoredTextFrame> storedTextFrames(ByteSource &source)
{
    std::vector<StoredTextFrame> frames;
    uchar header[10];
    if (!source.copy(0, reinterpret_cast<char *>(header), 10) || std::memcmp(header, "ID3", 3) != 0
        || header[3] < 3 || header[3] > 4 || header[5] != 0 || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
        return frames;
    const int version = header[3];
    const qint64 tagSize = syncSafe(header + 6);
    if (tagSize > maxTagBytes)
        return frames;
    QByteArray body(qsizetype(tagSize), Qt::Uninitialized);
    if (!source.copy(10, body.data(), tagSize))
        return frames;
    const auto *data = reinterpret_cast<const uchar *>(body.constData());
    qsizetype pos = 0;
    // The frames as TagLib walks them (see leanID3v2Items()).
    while (pos < body.size() - 10 && data[pos] != 0) {
        const QByteArrayView rest = QByteArrayView(body).sliced(pos);
        const uchar *h = data + pos;
        const std::optional<qint64> stored = frameSize(version, h, rest);
        if (!stored)
            return {};
        const qint64 size = *stored;
        const QByteArrayView id = rest.first(4);
        if (size == 0 || size > rest.size() || !std::all_of(id.begin(), id.end(), isFrameIDChar))
            break;
        if (10 + size > rest.size())
            return {};
        if (id[0] == 'T' && id != "TXXX") {
            StoredTextFrame frame;
            frame.id = (version == 3 && id == "TYER") || (version == 4 && id == "TRDC") ? "TDRC"_ba : id.toByteArray();
            const QByteArrayView field = rest.sliced(10, qsizetype(size));
            if (h[9] == 0 && bomlessUtf16(field))
                frame.bomlessValue = leanTextFrame(field, true);
            frames.push_back(std::move(frame));
        }
        pos += 10 + qsizetype(size);
    }
    return frames;
}

std::optional<LeanReading> parse(QByteArrayView bytes)
{
    return leanParse(read, bytes);
}

std::optional<LeanReading> readFile(const QString &path)
{
    return leanReadFile(read, path);
}

} // namespace mpeg
