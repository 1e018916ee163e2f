#include "platform/posixfile.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace posixfile {
namespace {

std::atomic<bool> noReplaceUnsupported{false};
std::atomic<qint64> sendfileLimit{-1};
std::mutex syncObserverMutex;
SyncObserver syncObserver;

// Runs the tests' observer, if any, for a sync of the open file or folder `fd`.
void observeSync(int fd)
{
    SyncObserver current;
    {
        std::lock_guard lock(syncObserverMutex);
        current = syncObserver;
    }
    if (!current)
        return;
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    current(length > 0 ? QFile::decodeName(QByteArray(target, qsizetype(length))) : QString());
}

[[noreturn]] void fail()
{
    PosixError::throwErrno();
}

enum class Direction { reading, writing };

// Moves `size` bytes with `step(done)` (a read or a write of what is left
// after `done` bytes), retrying EINTR and short counts; returns how many
// moved. A read that gives nothing is the end of the file; a write that
// takes nothing would loop forever, and fails with EIO.
template <typename Step>
qint64 moveFully(Direction direction, qint64 size, Step step)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        if (n == 0) {
            if (direction == Direction::writing)
                throw PosixError(EIO);
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

File &File::operator=(File &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

File::~File()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 File::read(char *buffer, qint64 size)
{
    return moveFully(Direction::reading, size, [&](qint64 done) { return ::read(m_fd, buffer + done, size_t(size - done)); });
}

qint64 File::readAt(char *buffer, qint64 size, qint64 offset) const
{
    return moveFully(Direction::reading, size,
                     [&](qint64 done) { return ::pread(m_fd, buffer + done, size_t(size - done), off_t(offset + done)); });
}

void File::writeAll(const char *data, qint64 size)
{
    moveFully(Direction::writing, size, [&](qint64 done) { return ::write(m_fd, data + done, size_t(size - done)); });
}

void File::writeAllAt(const char *data, qint64 size, qint64 offset) const
{
    moveFully(Direction::writing, size,
              [&](qint64 done) { return ::pwrite(m_fd, data + done, size_t(size - done), off_t(offset + done)); });
}

void File::sync()
{
    observeSync(m_fd);
    while (::fsync(m_fd) != 0) {
        if (errno != EINTR)
            fail();
    }
}

void File::syncFileSystem()
{
    while (::syncfs(m_fd) != 0) {
        if (errno != EINTR)
            fail();
    }
    constexpr unsigned long fat = 0x4d44;       // MSDOS_SUPER_MAGIC
    constexpr unsigned long exfat = 0x2011BAB0; // EXFAT_SUPER_MAGIC
    struct statfs st;
    if (::fstatfs(m_fd, &st) == 0 && (static_cast<unsigned long>(st.f_type) == fat
                                      || static_cast<unsigned long>(st.f_type) == exfat))
        sync();
}

bool File::tryLock() noexcept
{
    int result;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void File::startWriteback(qint64 offset, qint64 length) noexcept
{
    ::sync_file_range(m_fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

void File::close()
{
    const int fd = m_fd;
    m_fd = -1;
    // On Linux the descriptor is gone even when close fails (also on EINTR), so it is never retried.
    if (fd >= 0 && ::close(fd) != 0)
        fail();
}

void closeTogether(const std::vector<File *> &files, bool *waits)
{
    // Enough threads for a whole transfer batch at once; each only waits.
    constexpr std::size_t most = 128;
    // A close that takes this long is sleeping (FAT's wait is 100 ms), not
    // merely slowed down by a busy machine.
    constexpr auto slowClose = std::chrono::milliseconds(80);
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto closeOne = [&](std::size_t i) {
        try {
            files[i]->close();
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    const auto closeSome = [&] {
        for (std::size_t i; (i = next++) < files.size();)
            closeOne(i);
    };
    if (!waits || !*waits) {
        // One after another while closing costs nothing.
        for (std::size_t i; (i = next++) < files.size();) {
            if (!files[i]->isOpen())
                continue;
            const auto start = std::chrono::steady_clock::now();
            closeOne(i);
            if (std::chrono::steady_clock::now() - start >= slowClose) {
                if (waits)
                    *waits = true;
                break;
            }
        }
    }
    std::size_t open = 0;
    for (std::size_t i = next.load(); i < files.size(); ++i)
        open += files[i]->isOpen() ? 1 : 0;
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(open, most);
    for (std::size_t k = 1; k < wanted; ++k) {
        try {
            helpers.emplace_back(closeSome);
        } catch (const std::system_error &) {
            break; // no thread to be had: fewer do the same work
        }
    }
    closeSome();
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

File createExclusive(const QString &path)
{
    const QByteArray name = paths::encode(path);
    for (;;) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
            return File(fd);
        if (errno != EINTR)
            fail();
    }
}

File openForReading(const QString &path)
{
    const QByteArray name = paths::encode(path);
    for (;;) {
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return File(fd);
        if (errno != EINTR)
            fail();
    }
}

std::optional<File> openForReadingIfThere(const QString &path)
{
    try {
        return openForReading(path);
    } catch (const PosixError &error) {
        if (error.code() == ENOENT || error.code() == ELOOP)
            return std::nullopt;
        throw;
    }
}

namespace {
// What is left of an open file, or none as soon as it comes to more than `limit` bytes.
std::optional<QByteArray> readRestUpTo(File &file, qint64 limit)
{
    QByteArray bytes;
    constexpr qint64 chunk = 64 * 1024;
    for (;;) {
        const qsizetype at = bytes.size();
        bytes.resize(at + chunk);
        const qint64 n = file.read(bytes.data() + at, chunk);
        bytes.resize(at + n);
        if (bytes.size() > limit)
            return std::nullopt;
        if (n == 0)
            break;
    }
    return bytes;
}
} // namespace

QByteArray readRest(File &file)
{
    return *readRestUpTo(file, std::numeric_limits<qint64>::max());
}

namespace {
// open(O_RDONLY|O_NONBLOCK|O_CLOEXEC|extra), then fstat of what was opened.
// O_NONBLOCK makes a FIFO with no writer or a device open at once rather
// than wait; a regular file then loses the flag again, so reading it is
// plain blocking I/O on every file system.
File openRegularWith(const QString &path, int extra, paths::Stamp *stamp)
{
    int fd;
    do
        fd = ::open(paths::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail();
    File file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        fail();
    if (!S_ISREG(st.st_mode))
        throw PosixError(EINVAL);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail();
    if (stamp)
        *stamp = paths::stampOf(st);
    return file;
}
} // namespace

File openRegular(const QString &path, paths::Stamp *stamp)
{
    return openRegularWith(path, 0, stamp);
}

File openRegularNoFollow(const QString &path, paths::Stamp *stamp)
{
    return openRegularWith(path, O_NOFOLLOW, stamp);
}

std::optional<QByteArray> readRegular(const QString &path, qint64 limit)
{
    std::optional<File> opened;
    try {
        opened = openRegular(path);
    } catch (const PosixError &) {
        return std::nullopt;
    }
    try {
        return readRestUpTo(*opened, limit);
    } catch (const PosixError &) {
        return std::nullopt;
    }
}

qint64 copyData(File &input, File &output, qint64 chunk, const std::function<void(qint64, qint64)> &written)
{
    qint64 done = 0;
    // sendfile moves the pages inside the kernel; where the pair of file
    // systems refuses it, nothing has been copied yet and a buffer takes over.
    for (;;) {
        const qint64 limit = sendfileLimit.load();
        const qint64 step = limit >= 0 ? std::min(chunk, limit - done) : chunk;
        ssize_t n = step <= 0 ? (errno = EOVERFLOW, -1) : ::sendfile(output.fd(), input.fd(), nullptr, size_t(step));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                break;
            // sendfile never goes past the largest file either file system
            // holds (FAT32's 4 GiB - 1 byte), and once there it answers
            // EOVERFLOW even when the source has ended: a file of exactly that
            // size is complete. Both files stand where sendfile stopped; the
            // buffer goes on from there and tells the end of the source from
            // a write the destination refuses (EFBIG).
            if (errno == EOVERFLOW)
                break;
            fail();
        }
        if (n == 0)
            return done;
        if (written)
            written(done, n);
        done += n;
    }
    std::unique_ptr<char[]> buffer(new char[size_t(chunk)]);
    for (;;) {
        const qint64 n = input.read(buffer.get(), chunk);
        if (n <= 0)
            return done;
        output.writeAll(buffer.get(), n);
        if (written)
            written(done, n);
        done += n;
    }
}

void syncFolder(const QString &folder)
{
    int fd;
    do
        fd = ::open(paths::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        fail();
    File directory(fd);
    syncFolder(directory);
    directory.close();
}

void syncFolder(File &folder)
{
    observeSync(folder.fd());
    while (::fsync(folder.fd()) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL)
            break;
        fail();
    }
}

void renameReplacing(const QString &from, const QString &to)
{
    if (::rename(paths::encode(from).constData(), paths::encode(to).constData()) != 0)
        fail();
}

void renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = paths::encode(from);
    const QByteArray target = paths::encode(to);
    if (!noReplaceUnsupported.load()) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return;
        if (errno != EINVAL)
            fail();
    }
    // Some file systems (older vfat, network ones) refuse the flag: check, then rename.
    // A racing writer could slip in between, which is the best those systems allow.
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        throw PosixError(EEXIST);
    if (errno != ENOENT)
        fail();
    if (::rename(source.constData(), target.constData()) != 0)
        fail();
}

void unlink(const QString &path)
{
    if (::unlink(paths::encode(path).constData()) != 0)
        fail();
}

void unlinkQuietly(const QString &path) noexcept
{
    ::unlink(paths::encode(path).constData());
}

void makeDirectory(const QString &path)
{
    if (::mkdir(paths::encode(path).constData(), 0777) != 0)
        fail();
}

void setSendfileLimitForTesting(qint64 bytes)
{
    sendfileLimit.store(bytes);
}

void setNoReplaceUnsupportedForTesting(bool unsupported)
{
    noReplaceUnsupported.store(unsupported);
}

void setSyncObserverForTesting(SyncObserver observer)
{
    std::lock_guard lock(syncObserverMutex);
    syncObserver = std::move(observer);
}

} // namespace posixfile
