#include "device/backup.h"

#include "device/device.h"
#include "device/storage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/text.h"

#include <QDir>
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

// Names in a folder without "." and ".."; a folder that can't be read is an error here.
QStringList listOrThrow(const QString &folder)
{
    DIR *dir = ::opendir(paths::encode(folder).constData());
    if (!dir)
        PosixError::throwErrno();
    QStringList names;
    errno = 0;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))))
            names.append(QFile::decodeName(n));
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0)
        throw PosixError(code);
    return names;
}

void copyFile(const QString &source, const QString &destination)
{
    constexpr qint64 chunk = 1 << 20;
    posixfile::File input = posixfile::openForReading(source);
    posixfile::File output = posixfile::createExclusive(destination);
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
    struct stat st;
    if (::lstat(paths::encode(source).constData(), &st) != 0)
        PosixError::throwErrno();
    if (S_ISLNK(st.st_mode))
        throw TavoError(u"Paczka zawiera dowiązanie symboliczne."_s);
    if (S_ISDIR(st.st_mode)) {
        posixfile::makeDirectory(destination);
        for (const QString &name : listOrThrow(source))
            copyTree(paths::appending(source, name), paths::appending(destination, name));
        // The names of what was copied into it last as well.
        posixfile::syncFolder(destination);
    } else if (S_ISREG(st.st_mode)) {
        copyFile(source, destination);
    }
    // Sockets, FIFOs and device nodes hold no settings; opening a FIFO would block.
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
        QDir(partial).removeRecursively();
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
            if (QDir(path).removeRecursively())
                ++removed;
        } catch (const PosixError &) {
            // Gone meanwhile, or not ours to open: left as it is.
        }
    }
    return removed;
}

} // namespace Storage
