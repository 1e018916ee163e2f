#include "platform/oggreader.h"

#include <cstring>
#include <limits>

using lean::littleEndian32;
using lean::littleEndian64;

namespace ogg {

std::optional<QByteArray> secondPacket(ByteSource &source)
{
    QByteArray packet;
    int packetIndex = 0;
    quint32 serial = 0;
    bool continued = false; // the last page ended inside a packet
    for (qint64 pos = 0; pos + 27 <= source.size();) {
        uchar header[27];
        if (!source.copy(pos, reinterpret_cast<char *>(header), 27))
            return std::nullopt;
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
            return std::nullopt;
        const quint32 pageSerial = littleEndian32(header + 14);
        if (pos == 0)
            serial = pageSerial;
        else if (pageSerial != serial)
            return std::nullopt;
        // The first page begins the stream; each page says whether it continues a packet.
        if (bool(header[5] & 0x02) != (pos == 0) || bool(header[5] & 0x01) != continued)
            return std::nullopt;
        const int segments = header[26];
        uchar lacing[255];
        if (!source.copy(pos + 27, reinterpret_cast<char *>(lacing), segments))
            return std::nullopt;
        qint64 at = pos + 27 + segments;
        for (int i = 0; i < segments; ++i) {
            if (packetIndex == 1) {
                const qsizetype old = packet.size();
                packet.resize(old + lacing[i]);
                if (!source.copy(at, packet.data() + old, lacing[i]))
                    return std::nullopt;
            }
            at += lacing[i];
            continued = lacing[i] == 255;
            if (lacing[i] < 255) {
                if (packetIndex == 1)
                    return packet;
                ++packetIndex;
            }
        }
        if (at > source.size())
            return std::nullopt;
        pos = at;
    }
    return std::nullopt;
}

namespace {

// The first two packets of the stream, page by page from the file's start;
// false on any page this reader leaves to TagLib.
bool headerPackets(ByteSource &source, QByteArray &identification, QByteArray &comments)
{
    QByteArray *packets[] = {&identification, &comments};
    int index = 0;
    quint32 serial = 0;
    bool continued = false; // the last page ended inside a packet
    for (qint64 pos = 0; index < 2;) {
        uchar header[27];
        if (!source.copy(pos, reinterpret_cast<char *>(header), 27))
            return false;
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
            return false;
        const quint32 pageSerial = littleEndian32(header + 14);
        if (pos == 0)
            serial = pageSerial;
        else if (pageSerial != serial)
            return false;
        // Only the first page begins the stream, none of these ends it, and
        // each says whether it continues a packet.
        const uchar flags = header[5];
        if ((flags & ~0x07) != 0 || bool(flags & 0x02) != (pos == 0) || (flags & 0x04) != 0
            || bool(flags & 0x01) != continued)
            return false;
        const int segments = header[26];
        if (segments == 0) // a page TagLib takes for no page at all
            return false;
        uchar lacing[255];
        if (!source.copy(pos + 27, reinterpret_cast<char *>(lacing), segments))
            return false;
        qint64 at = pos + 27 + segments;
        for (int i = 0; i < segments && index < 2;) {
            // The page's segments of one packet lie side by side: one copy.
            qint64 run = 0;
            do
                run += lacing[i];
            while (lacing[i++] == 255 && i < segments);
            QByteArray &packet = *packets[index];
            const qsizetype old = packet.size();
            packet.resize(old + qsizetype(run));
            if (!source.copy(at, packet.data() + old, run))
                return false;
            at += run;
            continued = lacing[i - 1] == 255;
            if (!continued)
                ++index;
        }
        // The identification header fills the first page by itself.
        if (pos == 0 && (index != 1 || continued))
            return false;
        pos = at;
    }
    return true;
}

// Where TagLib takes the last page to be: the last "OggS" it finds reading
// back from the end in 1 KB windows laid edge to edge from four bytes past the
// end, which misses a capture pattern across two windows; -1 when none.
qint64 lastCapturePattern(ByteSource &source)
{
    constexpr qint64 window = 1024;
    const qint64 length = source.size();
    qint64 bufferLength = window;
    qint64 bufferOffset = length + 4;
    char buffer[window];
    while (true) {
        if (bufferOffset > bufferLength) {
            bufferOffset -= bufferLength;
        } else {
            bufferLength = bufferOffset;
            bufferOffset = 0;
        }
        const qint64 size = std::min(bufferLength, length - bufferOffset);
        if (size <= 0 || !source.copy(bufferOffset, buffer, size))
            return -1;
        for (qint64 i = size - 4; i >= 0; --i)
            if (std::memcmp(buffer + i, "OggS", 4) == 0)
                return bufferOffset + i;
    }
}

// What tells the two codecs apart: the identification header's signature and
// least size, the comment header's signature, and how a length is counted.
struct Codec {
    QByteArrayView identification;
    qsizetype identificationSize; // exactly, for Vorbis; at least, for Opus
    QByteArrayView comments;
    quint32 formatID;
};

const Codec vorbis{"\x01vorbis", 30, "\x03vorbis", audioformat::vorbis};
const Codec opus{"OpusHead", 19, "OpusTags", audioformat::opus};

std::optional<LeanReading> readCodec(ByteSource &source, const Codec &codec)
{
    QByteArray identification;
    LeanReading facts;
    facts.formatID = codec.formatID;
    if (!headerPackets(source, identification, facts.commentPacket))
        return std::nullopt;
    const bool isOpus = codec.formatID == audioformat::opus;
    if ((isOpus ? identification.size() < codec.identificationSize
                : identification.size() != codec.identificationSize)
        || !identification.startsWith(codec.identification) || !facts.commentPacket.startsWith(codec.comments))
        return std::nullopt;
    const auto *id = reinterpret_cast<const uchar *>(identification.constData());
    // Opus is decoded at 48 kHz whatever rate its source had; the granule
    // positions count at that rate, the first `preSkip` of them not heard.
    qint64 preSkip = 0;
    if (isOpus) {
        facts.sampleRate = 48000;
        facts.channels = id[9];
        preSkip = qint64(id[10]) | qint64(id[11]) << 8;
    } else {
        const quint32 sampleRate = littleEndian32(id + 12);
        if (sampleRate > quint32(std::numeric_limits<int>::max()))
            return std::nullopt;
        facts.sampleRate = int(sampleRate);
        facts.channels = id[11];
    }

    // The length runs from the first page's granule position to the last
    // page's; the last page needs a whole header and its lacing values.
    uchar first[27];
    if (!source.copy(0, reinterpret_cast<char *>(first), 27))
        return std::nullopt;
    const qint64 start = littleEndian64(first + 6);
    const qint64 lastAt = lastCapturePattern(source);
    uchar last[27];
    if (lastAt < 0 || !source.copy(lastAt, reinterpret_cast<char *>(last), 27) || last[26] == 0
        || lastAt + 27 + last[26] > source.size())
        return facts; // no last page: no length
    const qint64 end = littleEndian64(last + 6);
    if (start >= 0 && end >= 0 && facts.sampleRate > 0 && end - start - preSkip > 0) {
        const double length = double(end - start - preSkip) * 1000.0 / facts.sampleRate + 0.5;
        if (length >= double(std::numeric_limits<int>::max()))
            return std::nullopt; // beyond what TagLib's length holds
        facts.lengthMs = int(length);
    }
    return facts;
}

} // namespace

std::optional<LeanReading> readVorbis(ByteSource &source)
{
    return readCodec(source, vorbis);
}

std::optional<LeanReading> readOpus(ByteSource &source)
{
    return readCodec(source, opus);
}

std::optional<LeanReading> parseVorbis(QByteArrayView bytes)
{
    return leanParse(readVorbis, bytes);
}

std::optional<LeanReading> readVorbisFile(const QString &path)
{
    return leanReadFile(readVorbis, path);
}

std::optional<LeanReading> parseOpus(QByteArrayView bytes)
{
    return leanParse(readOpus, bytes);
}

std::optional<LeanReading> readOpusFile(const QString &path)
{
    return leanReadFile(readOpus, path);
}

} // namespace ogg
