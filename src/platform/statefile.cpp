#include "platform/statefile.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"

#include <QFile>
#include <algorithm>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(stateFiles, "vontaro.files")

namespace statefile {
namespace {

void logUnusable(const QString &path, const char *why)
{
    qCWarning(stateFiles, "%s is not read: %s", qUtf8Printable(path), why);
}

std::mutex listenerMutex;
// Never destroyed: the settings writer may still report from the static teardown.
std::map<int, Listener> &listeners()
{
    static auto *l = new std::map<int, Listener>;
    return *l;
}

// The real path of an existing file or folder; none when it cannot be resolved.
std::optional<QByteArray> realPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QByteArray result(resolved);
    ::free(resolved);
    return result;
}

[[noreturn]] void refuse(const QString &path)
{
    qCWarning(stateFiles, "%s is not replaced: it is neither a regular file nor a link to one beside it",
              qUtf8Printable(path));
    throw TavoError(u"W miejscu pliku jest łącze lub plik specjalny, więc nie został zastąpiony."_s);
}

// The file a save replaces: `path` itself when absent or a regular file, the
// target of a link to a regular file in the same folder; anything else is refused.
QString replacedFile(const QString &path, mode_t *mode)
{
    const QByteArray name = paths::encode(path);
    struct stat st;
    *mode = 0;
    if (::lstat(name.constData(), &st) != 0) {
        if (errno == ENOENT)
            return path;
        PosixError::throwErrno();
    }
    if (S_ISREG(st.st_mode)) {
        *mode = st.st_mode & 07777;
        return path;
    }
    if (!S_ISLNK(st.st_mode))
        refuse(path);
    // A link: acceptable only to a regular file in this same folder, which is
    // then replaced while the link stays.
    const std::optional<QByteArray> target = realPath(name);
    const std::optional<QByteArray> folder = realPath(paths::encode(paths::parent(path)));
    if (!target || !folder || ::stat(target->constData(), &st) != 0 || !S_ISREG(st.st_mode))
        refuse(path);
    const qsizetype slash = target->lastIndexOf('/');
    if (slash < 0 || target->left(slash == 0 ? 1 : slash) != *folder)
        refuse(path);
    *mode = st.st_mode & 07777;
    return QFile::decodeName(*target);
}

} // namespace

namespace {

std::optional<posixfile::File> openChecked(const QString &path, qint64 limit, qint64 *size, bool *unusable)
{
    *unusable = false;
    int fd;
    do
        fd = ::open(paths::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            logUnusable(path, "it cannot be opened");
            *unusable = true;
        }
        return std::nullopt;
    }
    posixfile::File file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        logUnusable(path, "it is not a regular file");
        *unusable = true;
        return std::nullopt;
    }
    if (st.st_size > limit) {
        logUnusable(path, "it is larger than such a file can be");
        *unusable = true;
        return std::nullopt;
    }
    if (size)
        *size = qint64(st.st_size);
    return file;
}

} // namespace

std::optional<posixfile::File> openRegular(const QString &path, qint64 limit, qint64 *size, bool *unusable)
{
    bool refused = false;
    return openChecked(path, limit, size, unusable ? unusable : &refused);
}

namespace {

// Whether every page of a mapped file can be brought in. A page the disk
// cannot give (a read error, a full tmpfs that cannot make one) would end
// the process with SIGBUS the moment it is read; brought in here first, such
// a page is told as an error instead, and the file is then read, not mapped,
// where the failure is one of read(). The pages are let go again a stretch
// at a time, so that the mapping does not hold the whole file at once: they
// stay in the page cache, and are read from there. A system that cannot
// bring pages in this way (before Linux 5.14) maps the file as before.
bool everyPageCanBeHad(char *at, size_t size)
{
#ifdef MADV_POPULATE_READ
    const auto page = size_t(::sysconf(_SC_PAGESIZE));
    constexpr size_t stretch = 2 * 1024 * 1024;
    for (size_t done = 0; done < size; done += stretch) {
        const size_t length = (std::min(stretch, size - done) + page - 1) / page * page;
        if (::madvise(at + done, length, MADV_POPULATE_READ) != 0) {
            if (errno == EINVAL)
                return true;
            return false;
        }
        ::madvise(at + done, length, MADV_DONTNEED);
    }
#else
    (void)at;
    (void)size;
#endif
    return true;
}

// The file mapped under a read lease through `fd`, a descriptor of its own;
// null when refused.
char *leasedMapping(int fd, qint64 size)
{
    // A lease about to be broken is told by a signal: SIGIO, the default,
    // would end the process; SIGURG is ignored unless someone handles it.
    // Whoever breaks the lease simply waits for the mapping to be let go.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return nullptr;
    // Under the lease the size holds; it is checked once more for a change
    // made between the opening and the lease.
    struct stat st;
    void *at = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size == size)
        at = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED && everyPageCanBeHad(static_cast<char *>(at), size_t(size)))
        return static_cast<char *>(at);
    if (at != MAP_FAILED)
        ::munmap(at, size_t(size));
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return nullptr;
}

} // namespace

FileBytes::FileBytes(const posixfile::File &file, qint64 size)
{
    if (!file.isOpen() || size <= 0)
        return;
    m_size = size_t(size);
    m_fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (m_fd >= 0) {
        m_data = leasedMapping(m_fd, size);
        if (m_data)
            return;
        ::close(m_fd);
        m_fd = -1;
    }
    void *at = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return;
    m_data = static_cast<char *>(at);
    if (file.readAt(m_data, size, 0) != size)
        letGo(); // cut short while it was read: not trusted
}

FileBytes::~FileBytes()
{
    letGo();
}

void FileBytes::releaseBefore(qint64 offset)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t end = std::min(size_t(std::max<qint64>(offset, 0)), m_size) / page * page;
    if (m_data && m_released < end)
        ::madvise(m_data + m_released, end - m_released, MADV_DONTNEED);
    m_released = std::max(m_released, end);
}

void FileBytes::letGo()
{
    // Unmapped before the lease ends: no page is read once a writer may go on.
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    if (m_fd >= 0) {
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        ::close(m_fd);
    }
    m_fd = -1;
}

Contents read(const QString &path, qint64 limit)
{
    Contents contents;
    bool unusable = false;
    qint64 size = 0;
    std::optional<posixfile::File> opened = openChecked(path, limit, &size, &unusable);
    if (!opened) {
        if (unusable)
            contents.state = Contents::State::unusable;
        return contents;
    }
    posixfile::File &file = *opened;
    // The size may change while reading: read one byte more than allowed to
    // tell a file that grew past the limit from one that fits.
    try {
        QByteArray bytes(qsizetype(size) + 1, Qt::Uninitialized);
        qint64 done = file.read(bytes.data(), bytes.size());
        while (done == bytes.size() && done <= limit) {
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, bytes.size() * 2)));
            done += file.read(bytes.data() + done, bytes.size() - done);
        }
        if (done > limit) {
            logUnusable(path, "it is larger than such a file can be");
            contents.state = Contents::State::unusable;
            return contents;
        }
        bytes.truncate(qsizetype(done));
        contents.bytes = std::move(bytes);
        contents.state = Contents::State::read;
    } catch (const PosixError &) {
        logUnusable(path, "reading it failed");
        contents.state = Contents::State::unusable;
    }
    return contents;
}

struct AtomicFile::Private {
    QString target;
    QString temporary;
    posixfile::File file;
    bool committed = false;
};

AtomicFile::AtomicFile(const QString &path) : d(std::make_unique<Private>())
{
    mode_t mode = 0;
    d->target = replacedFile(path, &mode);
    const QString folder = paths::parent(d->target);
    const QString name = paths::lastComponent(d->target);
    for (int attempt = 0;; ++attempt) {
        d->temporary = folder + u"/."_s + name + u"."_s
                       + QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull, 36)
                       + u".tmp"_s;
        try {
            d->file = posixfile::createExclusive(d->temporary);
            // Held until the file has its name: a start's removal of what
            // killed saves left passes a file being written over.
            d->file.tryLock();
            break;
        } catch (const PosixError &error) {
            if (error.code() != EEXIST || attempt > 8)
                throw;
        }
    }
    // An existing file keeps its permissions (a settings file the user made private stays so).
    if (mode != 0)
        ::fchmod(d->file.fd(), mode);
}

AtomicFile::~AtomicFile()
{
    if (!d->committed && !d->temporary.isEmpty()) {
        d->file = posixfile::File();
        posixfile::unlinkQuietly(d->temporary);
    }
}

void AtomicFile::write(const char *data, qint64 size)
{
    d->file.writeAll(data, size);
}

void AtomicFile::commit()
{
    d->file.sync();
    // Renamed while still open, so that its lock lasts as long as its temporary name.
    posixfile::renameReplacing(d->temporary, d->target);
    d->committed = true;
    d->file.close();
    posixfile::syncFolder(paths::parent(d->target));
}

void replace(const QString &path, const QByteArray &bytes)
{
    AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

namespace {

// "." + the target's name + "." + 1 to 10 base-36 digits + ".tmp", as AtomicFile names them.
bool isLeftoverOf(QStringView candidate, const QString &name)
{
    const QString prefix = u'.' + name + u'.';
    const QLatin1StringView suffix(".tmp");
    if (!candidate.startsWith(prefix) || !candidate.endsWith(suffix))
        return false;
    const QStringView digits = candidate.mid(prefix.size(), candidate.size() - prefix.size() - suffix.size());
    if (digits.isEmpty() || digits.size() > 10)
        return false;
    return std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
    });
}

} // namespace

int removeLeftovers(const QString &target)
{
    const QString folder = paths::parent(target);
    const QString name = paths::lastComponent(target);
    int removed = 0;
    for (const QString &entry : paths::list(folder).value_or(QStringList())) {
        if (!isLeftoverOf(entry, name))
            continue;
        const QString path = paths::appending(folder, entry);
        try {
            // O_NOFOLLOW: never a link; the lock: never a save under way.
            posixfile::File file = posixfile::openForReading(path);
            struct stat st;
            if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || !file.tryLock())
                continue;
            if (::unlink(paths::encode(path).constData()) == 0)
                ++removed;
        } catch (const PosixError &) {
        }
    }
    return removed;
}

std::optional<QString> setAside(const QString &path)
{
    struct stat st;
    if (::lstat(paths::encode(path).constData(), &st) != 0)
        return std::nullopt;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside = path + u".damaged"_s + (attempt > 1 ? u'-' + QString::number(attempt) : QString());
        try {
            posixfile::renameNoReplace(path, aside);
            return aside;
        } catch (const PosixError &error) {
            if (error.code() != EEXIST)
                return std::nullopt;
        }
    }
    return std::nullopt;
}

int addListener(Listener l)
{
    std::lock_guard lock(listenerMutex);
    static int next = 0;
    listeners().insert({++next, std::move(l)});
    return next;
}

void removeListener(int id)
{
    std::lock_guard lock(listenerMutex);
    listeners().erase(id);
}

void report(Kind kind, std::exception_ptr failure)
{
    // Called under the lock, so that a listener is never called once removed.
    std::lock_guard lock(listenerMutex);
    for (const auto &[id, l] : listeners())
        l(kind, failure);
}

QString failureCause(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const PosixError &error) {
        switch (error.code()) {
        case ENOSPC:
        case EDQUOT:
            return u"Na dysku zabrakło miejsca."_s;
        case EACCES:
        case EPERM:
            return u"Brak uprawnień do zapisu w folderze programu."_s;
        case EROFS:
            return u"Dysk jest tylko do odczytu."_s;
        default:
            return u"Błąd zapisu: "_s + error.message();
        }
    } catch (const TavoError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return u"Błąd zapisu: "_s + describe(error);
    } catch (...) {
    }
    return u"Błąd zapisu."_s;
}

QString failureText(Kind kind, std::exception_ptr failure)
{
    const QString what = kind != Kind::settings
                             ? u"Nie udało się zapisać biblioteki na komputerze. Zostaje poprzedni zapis."_s
                             : u"Nie udało się zapisać ustawień. Zostaje poprzedni zapis."_s;
    return what + u"\n"_s + failureCause(failure);
}

} // namespace statefile
