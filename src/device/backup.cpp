#include "device/backup.h"

#include "device/device.h"
#include "device/storage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/text.h"

#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString partialBackupPrefix = u".vontaro-backup-"_s;

bool inside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Paths below are the bytes the file system holds, never text: a name that is
// not UTF-8 (a disk mounted with a legacy code page, a file from another
// system) does not come back from its decoded text, and would fail the whole
// backup, and with it every theme installation, as a missing file.
int openOrThrow(const QByteArray &path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EINTR)
            throw PosixError(errno);
    }
}

// Names in a folder without "." and ".."; a folder that can't be read is an error here.
QList<QByteArray> listOrThrow(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        PosixError::throwErrno();
    QList<QByteArray> names;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))))
            names.append(QByteArray(n));
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0)
        throw PosixError(code);
    return names;
}

void copyFile(const QByteArray &source, const QByteArray &destination)
{
    constexpr qint64 chunk = 1 << 20;
    posixfile::File input(openOrThrow(source, O_RDONLY | O_NOFOLLOW));
    posixfile::File output(openOrThrow(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
    std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        const qint64 n = input.read(buffer.get(), chunk);
        if (n <= 0)
            break;
        output.writeAll(buffer.get(), n);
    }
    // A backup is made to be relied on once the device changes: its bytes
    // are on the disk before the copy counts as made.
    output.sync();
    output.close();
}

// Removes a tree by the bytes of its names, ignoring failures: a copy that
// failed halfway may hold names QDir could not give back.
void removeTreeQuietly(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        try {
            for (const QByteArray &name : listOrThrow(path))
                removeTreeQuietly(path + '/' + name);
        } catch (const PosixError &) {
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

void copyTreeBytes(const QByteArray &source, const QByteArray &destination)
{
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        PosixError::throwErrno();
    if (S_ISLNK(st.st_mode))
        throw TavoError(u"Paczka zawiera dowiązanie symboliczne."_s);
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(destination.constData(), 0777) != 0)
            PosixError::throwErrno();
        for (const QByteArray &name : listOrThrow(source))
            copyTreeBytes(source + '/' + name, destination + '/' + name);
        // The names of what was copied into it last as well.
        posixfile::File folder(openOrThrow(destination, O_RDONLY | O_DIRECTORY));
        posixfile::syncFolder(folder);
        folder.close();
    } else if (S_ISREG(st.st_mode)) {
        copyFile(source, destination);
    }
    // Sockets, FIFOs and device nodes hold no settings; opening a FIFO would block.
}

} // namespace

namespace Storage {

const QStringList &backupEntries()
{
    static const QStringList entries{u"config.cfg"_s, u"themes"_s, u"wps"_s, u"sbs"_s, u"fonts"_s,
                                     u"icons"_s, u"backdrops"_s, u"eqs"_s, u"fmpresets"_s};
    return entries;
}

void copyTree(const QString &source, const QString &destination)
{
    copyTreeBytes(paths::encode(source), paths::encode(destination));
}

QString backupReadme(const QString &deviceName, const QDateTime &when)
{
    const QString moment = QLocale::c().toString(when.toUTC(), u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
    return u"Kopia ustawień i motywów Rockbox — Vontaro\n"_s + moment + u'\n' + u"Urządzenie: "_s + deviceName
         + u"\nNie zawiera muzyki ani firmware.\n"_s;
}

void backup(const QString &root, const QString &destination)
{
    const Device device = Device::inspect(root);
    const QString rootPath = paths::standardized(root);
    const QString target = paths::standardized(destination);
    // Also with links resolved, so a link on the computer pointing into the device is no way in.
    if (inside(target, rootPath) || inside(paths::resolvingLinks(target), paths::resolvingLinks(rootPath)))
        throw TavoError(u"Zapisz kopię poza iPodem."_s);
    struct stat st;
    if (::lstat(paths::encode(target).constData(), &st) == 0)
        throw TavoError(u"Folder kopii już istnieje."_s);

    // The folder the backup is made in is shared-locked from before its
    // partial folder exists until the backup is renamed into place: a start's
    // removal of what killed runs left (removeStalePartialBackups) takes the
    // lock alone, so it never meets a backup being made.
    // (The folder is the one the person chose, and may be reached through a
    // link: it is opened as any folder is.)
    const int making = ::open(paths::encode(paths::parent(target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (making < 0)
        throw PosixError(errno);
    const std::unique_ptr<const int, void (*)(const int *)> closing(&making, [](const int *fd) { ::close(*fd); });
    while (::flock(making, LOCK_SH) != 0) {
        if (errno != EINTR)
            throw PosixError(errno);
    }
    const QString partial = paths::appending(paths::parent(target), partialBackupPrefix + text::newUuid() + u".partial"_s);
    posixfile::makeDirectory(partial);
    try {
        const QString marker = paths::appending(rootPath, u".rockbox"_s);
        for (const QString &entry : backupEntries()) {
            const QString item = paths::appending(marker, entry);
            if (::lstat(paths::encode(item).constData(), &st) != 0)
                continue;
            rejectLinks(item);
            copyTree(item, paths::appending(partial, entry));
        }
        writeAtomically(backupReadme(device.name, QDateTime::currentDateTimeUtc()).toUtf8(),
                        paths::appending(partial, u"README.txt"_s));
        posixfile::syncFolder(partial);
        posixfile::renameNoReplace(partial, target);
    } catch (...) {
        removeTreeQuietly(paths::encode(partial));
        throw;
    }
    // A theme installation replaces the device's files right after this: the
    // backup's own name must outlast a power loss too.
    posixfile::syncFolder(paths::parent(target));
}

int removeStalePartialBackups(const QString &folder)
{
    static const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(partialBackupPrefix)
        + u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.partial"_s));
    // Alone in the folder, or not now: a backup being made there holds it
    // shared, and what a killed run left waits for the next start.
    std::optional<posixfile::File> alone;
    try {
        alone = posixfile::openForReading(folder);
    } catch (const PosixError &) {
        return 0; // no such folder: nothing left in it
    }
    if (!alone->tryLock())
        return 0;
    int removed = 0;
    for (const QString &entry : paths::list(folder).value_or(QStringList())) {
        if (!name.match(entry).hasMatch())
            continue;
        const QString path = paths::appending(folder, entry);
        try {
            // O_NOFOLLOW: never through a link.
            posixfile::File held = posixfile::openForReading(path);
            struct stat st;
            if (::fstat(held.fd(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            removeTreeQuietly(paths::encode(path));
            if (!paths::exists(path))
                ++removed;
        } catch (const PosixError &) {
            // Gone meanwhile, or not ours to open: left as it is.
        }
    }
    return removed;
}

} // namespace Storage
