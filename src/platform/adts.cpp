#include "platform/adts.h"

#include "platform/bytesource.h"
#include "platform/filestream.h"

#include <QFile>

#include <iterator>

namespace adts {
namespace {

constexpr qint64 sampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
constexpr qint64 headerSize = 7;

struct Header {
    int rateIndex = 0;
    int channels = 0;
    qint64 length = 0; // whole frame, header included
    int blocks = 0;    // raw data blocks in the frame
};

std::optional<Header> header(const uchar *p, qint64 available)
{
    if (available < headerSize)
        return std::nullopt;
    // 12-bit sync word, then layer (always 0 in ADTS).
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0 || (p[1] & 0x06) != 0)
        return std::nullopt;
    Header h;
    h.rateIndex = (p[2] >> 2) & 0x0F;
    if (h.rateIndex >= int(std::size(sampleRates)))
        return std::nullopt;
    h.channels = ((p[2] & 0x01) << 2) | (p[3] >> 6);
    h.length = (qint64(p[3] & 0x03) << 11) | (qint64(p[4]) << 3) | (p[5] >> 5);
    h.blocks = (p[6] & 0x03) + 1;
    if (h.length < headerSize)
        return std::nullopt;
    return h;
}

// Length of the ID3v2 tags at the start (several may follow each other).
qint64 leadingTags(ByteSource &bytes)
{
    qint64 offset = 0;
    uchar h[10];
    while (bytes.copy(offset, reinterpret_cast<char *>(h), 10)) {
        if (h[0] != 'I' || h[1] != 'D' || h[2] != '3')
            break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
            break; // not a syncsafe size: not a tag
        const qint64 body = (qint64(h[6]) << 21) | (qint64(h[7]) << 14) | (qint64(h[8]) << 7) | qint64(h[9]);
        const bool footer = h[5] & 0x10;
        offset += 10 + body + (footer ? 10 : 0);
    }
    return offset;
}

// The header at `offset`, as far as the bytes there can be had.
std::optional<Header> headerAt(ByteSource &bytes, qint64 offset)
{
    const qint64 available = bytes.size() - offset;
    uchar p[headerSize];
    if (available < headerSize || !bytes.copy(offset, reinterpret_cast<char *>(p), headerSize))
        return std::nullopt;
    return header(p, available);
}

std::optional<StreamInfo> walk(ByteSource &bytes)
{
    const qint64 size = bytes.size();
    qint64 offset = leadingTags(bytes);
    if (offset >= size)
        return std::nullopt;
    const std::optional<Header> first = headerAt(bytes, offset);
    if (!first)
        return std::nullopt;
    StreamInfo info;
    info.sampleRate = sampleRates[first->rateIndex];
    info.channels = first->channels;
    while (offset < size) {
        const std::optional<Header> h = headerAt(bytes, offset);
        if (!h || h->rateIndex != first->rateIndex || h->length > size - offset)
            break;
        info.frames += h->blocks;
        offset += h->length;
    }
    if (info.frames == 0)
        return std::nullopt;
    info.duration = double(info.frames) * 1024.0 / double(info.sampleRate);
    return info;
}

} // namespace

std::optional<StreamInfo> parse(const uchar *data, qint64 size)
{
    MemorySource bytes(QByteArrayView(data, size));
    return walk(bytes);
}

std::optional<StreamInfo> read(const QString &path)
{
    // Only a regular file is read, opened without waiting: a FIFO named like
    // a track never holds up the reader. Its bytes are read, not mapped: a
    // page the disk cannot give (a read error, a file cut short meanwhile)
    // then ends the walk where a mapping would end the process.
    CachedFileStream stream(QFile::encodeName(path));
    if (!stream.isOpen())
        return std::nullopt;
    return walk(stream);
}

} // namespace adts
