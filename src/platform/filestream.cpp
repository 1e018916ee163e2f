#include "platform/filestream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads `count` bytes at `at`, retrying interrupted and short reads; gives how
// many were read (fewer at the end of the file or when a read fails).
qint64 readAt(int fd, char *out, qint64 count, qint64 at)
{
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, out + got, size_t(count - got), off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

CachedFileStream::CachedFileStream(const QByteArray &name) : m_name(name)
{
    // Never waits on a name that became a FIFO or device after it was listed.
    do
        m_fd = ::open(m_name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (m_fd < 0 && errno == EINTR);
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        m_length = qint64(st.st_size);
        m_stamp = paths::stampOf(st);
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CachedFileStream::~CachedFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CachedFileStream::seek(long offset, Position from)
{
    const qint64 base = from == Beginning ? 0 : from == Current ? m_position : m_length;
    m_position = std::max<qint64>(0, base + offset);
}

TagLib::ByteVector CachedFileStream::readBlock(unsigned long wanted)
{
    if (m_fd < 0 || m_position >= m_length || wanted == 0)
        return TagLib::ByteVector();
    // Compared unsigned: TagLib's readers may ask for a length worked out
    // from damaged fields, such as 2^64 - 3 (which as a signed number is -3
    // and made a buffer of 4 GB); no more than the file holds is read.
    const qint64 left = m_length - m_position;
    const qint64 size = wanted > static_cast<unsigned long>(left) ? left : qint64(wanted);
    TagLib::ByteVector out(uint(size), '\0');
    const qint64 done = copyCached(m_position, out.data(), size);
    out.resize(uint(done));
    m_position += done;
    return out;
}

bool CachedFileStream::copy(qint64 at, char *out, qint64 count)
{
    if (m_fd < 0 || at < 0 || count < 0 || at + count > m_length)
        return false;
    // A long piece (a picture, a whole tag) is read straight to where it
    // goes: through the blocks it would be copied twice, and is seldom read again.
    if (count >= 2 * blockSize)
        return readAt(m_fd, out, count, at) == count;
    return copyCached(at, out, count) == count;
}

qint64 CachedFileStream::copyCached(qint64 at, char *out, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const QByteArray *block = blockAt((at + done) / blockSize);
        if (!block)
            break;
        const qint64 offset = (at + done) % blockSize;
        const qint64 n = std::min<qint64>(count - done, qint64(block->size()) - offset);
        if (n <= 0)
            break;
        std::memcpy(out + done, block->constData() + offset, size_t(n));
        done += n;
    }
    return done;
}

const QByteArray *CachedFileStream::blockAt(qint64 index)
{
    const auto known = m_blocks.find(index);
    if (known != m_blocks.end())
        return &known->second;
    if (m_blocks.size() >= mostBlocks)
        m_blocks.clear();
    // A short file, or a file's last block, takes only what it holds.
    const qint64 wanted = std::clamp<qint64>(m_length - index * blockSize, 1, blockSize);
    QByteArray bytes(wanted, Qt::Uninitialized);
    const qint64 got = readAt(m_fd, bytes.data(), wanted, index * blockSize);
    if (got == 0)
        return nullptr;
    bytes.truncate(qsizetype(got));
    return &m_blocks.emplace(index, std::move(bytes)).first->second;
}
