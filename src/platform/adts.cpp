#include "platform/adts.h"

#include "platform/errors.h"
#include "platform/posixfile.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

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

// The bytes of a whole file already in memory.
class MemoryBytes
{
public:
    MemoryBytes(const uchar *data, qint64 size) : m_data(data), m_size(size) {}
    qint64 size() const { return m_size; }
    // `count` bytes at `at`; null where they lie past the end.
    const uchar *at(qint64 at, qint64 count) { return at >= 0 && count <= m_size - at ? m_data + at : nullptr; }

private:
    const uchar *m_data;
    qint64 m_size;
};

// The bytes of an open file, read piece by piece as the walk reaches them. A
// mapping of the file would bring the program down (SIGBUS) where the disk
// cannot give a page: a read error, a file cut short by another program while
// it is walked; a read only ends the walk there.
class FileBytes
{
public:
    FileBytes(int fd, qint64 size) : m_fd(fd), m_size(size) {}
    qint64 size() const { return m_size; }
    // `count` bytes at `at`; null where they lie past the end or cannot be read.
    const uchar *at(qint64 at, qint64 count)
    {
        if (at < 0 || count > m_size - at)
            return nullptr;
        if (at < m_start || at + count > m_start + m_buffer.size()) {
            const qint64 wanted = std::min<qint64>(std::max<qint64>(count, chunk), m_size - at);
            m_buffer.resize(qsizetype(wanted));
            qint64 got = 0;
            while (got < wanted) {
                const ssize_t n = ::pread(m_fd, m_buffer.data() + got, size_t(wanted - got), off_t(at + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            m_buffer.resize(qsizetype(got));
            m_start = at;
            if (got < count)
                return nullptr;
        }
        return reinterpret_cast<const uchar *>(m_buffer.constData()) + (at - m_start);
    }

private:
    static constexpr qint64 chunk = 256 * 1024;
    int m_fd;
    qint64 m_size;
    QByteArray m_buffer;
    qint64 m_start = 0;
};

// Length of the ID3v2 tags at the start (several may follow each other).
template <typename Bytes>
qint64 leadingTags(Bytes &bytes)
{
    qint64 offset = 0;
    while (const uchar *h = bytes.at(offset, 10)) {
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
template <typename Bytes>
std::optional<Header> headerAt(Bytes &bytes, qint64 offset)
{
    const qint64 available = bytes.size() - offset;
    const uchar *p = bytes.at(offset, std::min(available, headerSize));
    return p ? header(p, available) : std::nullopt;
}

template <typename Bytes>
std::optional<StreamInfo> walk(Bytes &bytes)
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
    MemoryBytes bytes(data, size);
    return walk(bytes);
}

std::optional<StreamInfo> read(const QString &path)
{
    // Opened without waiting and checked to be a plain file: a FIFO named
    // like a track never holds up the reader.
    paths::Stamp stamp;
    std::optional<posixfile::File> opened;
    try {
        opened = posixfile::openRegular(path, &stamp);
    } catch (const PosixError &) {
        return std::nullopt;
    }
    if (stamp.size < headerSize)
        return std::nullopt;
    FileBytes bytes(opened->fd(), stamp.size);
    return walk(bytes);
}

} // namespace adts
