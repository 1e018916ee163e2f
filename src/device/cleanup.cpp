#include "device/cleanup.h"

#include "device/backup.h"
#include "device/device.h"
#include "device/storage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/sha256.h"
#include "platform/text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cerrno>
#include <optional>
#include <utility>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

bool lstatOk(const QString &path, struct stat &st)
{
    return ::lstat(paths::encode(path).constData(), &st) == 0;
}

// The first four bytes of an AppleDouble file.
constexpr QByteArrayView appleDoubleMagic("\x00\x05\x16\x07", 4);

bool hasAppleDoubleMagic(const QString &path)
{
    try {
        posixfile::File file = posixfile::openForReading(path);
        char magic[4];
        const qint64 n = file.read(magic, 4);
        return n == 4 && QByteArrayView(magic, 4) == appleDoubleMagic;
    } catch (const PosixError &) {
        return false;
    }
}

QStringList listOrThrow(const QString &folder)
{
    errno = 0;
    const auto names = paths::list(folder);
    if (!names)
        throw PosixError(errno);
    return *names;
}

// A companion as it was read for its backup copy.
struct ReadCompanion {
    QString path;
    QByteArray digest;
};

// Opens a companion without following a link and reads it whole; none when
// what stands at the path is no longer an AppleDouble file (it was replaced
// since the search, by a folder or by a real file of the same name). A file
// that can't be opened or read is an error.
std::optional<std::pair<QByteArray, ReadCompanion>> readCompanion(const QString &path)
{
    posixfile::File file = posixfile::openForReading(path);
    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        throw PosixError(errno);
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray bytes = posixfile::readRest(file);
    file.close();
    if (!bytes.startsWith(appleDoubleMagic))
        return std::nullopt;
    ReadCompanion read{path, sha256::of(bytes)};
    return std::pair{std::move(bytes), std::move(read)};
}

// Whether the path still holds a file with the bytes backed up: only that is
// removed. Another file put there meanwhile (written over in place, or
// renamed in) has no copy on the computer. (The bytes decide, not the inode:
// FAT gives a file a new inode number each time it is read in again.) A file
// that can't be opened or read is an error.
bool stillTheSame(const ReadCompanion &companion)
{
    // Gone meanwhile (removed by another program, or met twice under two
    // names of one file), or a link put in its place: nothing of ours to remove.
    std::optional<posixfile::File> file = posixfile::openForReadingIfThere(companion.path);
    if (!file)
        return false;
    struct stat st;
    if (::fstat(file->fd(), &st) != 0)
        throw PosixError(errno);
    return S_ISREG(st.st_mode) && sha256::of(posixfile::readRest(*file)) == companion.digest;
}

// mkdir -p, keeping errno of the level that failed. Each folder made has its
// name synced into the folder above it: the backup made in it is relied on
// once the device's files are removed, so it must outlast a power loss.
void makePath(const QString &path)
{
    struct stat st;
    if (::stat(paths::encode(path).constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw PosixError(ENOTDIR);
        return;
    }
    const QString up = paths::parent(path);
    if (!up.isEmpty() && up != path)
        makePath(up);
    try {
        posixfile::makeDirectory(path);
    } catch (const PosixError &error) {
        if (error.code() != EEXIST)
            throw;
        return;
    }
    posixfile::syncFolder(up.isEmpty() ? u"."_s : up);
}

// AppleDouble companions in the music folders, in walk order; the folders
// holding partial files of this application are gathered on the way.
QStringList scanMusicFolders(const QString &root, QStringList *partialFolders)
{
    QStringList found;
    for (const QString &name : listOrThrow(root)) {
        if (!name.toLower().startsWith(u"music"_s))
            continue;
        const QString top = paths::appending(root, name);
        if (isSymbolicLink(top))
            continue;
        paths::walk(top, false, [&](const paths::WalkEntry &entry) {
            if (!entry.isRegular)
                return true;
            const QString fileName = paths::lastComponent(entry.path);
            if (partialFolders && fileName.startsWith(u".vontaro-"_s) && fileName.endsWith(u".partial"_s)) {
                const QString folder = paths::parent(entry.path);
                if (!partialFolders->contains(folder))
                    partialFolders->append(folder);
                return true;
            }
            // "._" alone has no counterpart: its folder is not the file it would describe.
            if (!fileName.startsWith(u"._"_s) || fileName.size() == 2)
                return true;
            struct stat st;
            const QString counterpart = paths::appending(paths::parent(entry.path), fileName.mid(2));
            if (!lstatOk(counterpart, st) || S_ISLNK(st.st_mode))
                return true;
            if (hasAppleDoubleMagic(entry.path))
                found.append(entry.path);
            return true;
        });
    }
    return found;
}

} // namespace

namespace Storage {

QStringList macMetadataFiles(const QString &root)
{
    Device::inspect(root);
    return scanMusicFolders(root, nullptr);
}

QStringList macMetadataCompanions(const QStringList &files, const QString &root)
{
    QString prefix = paths::resolvingLinks(root);
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    QStringList found;
    for (const QString &file : files) {
        if (!paths::resolvingLinks(file).startsWith(prefix))
            continue;
        const QString companion = paths::appending(paths::parent(file), u"._"_s + paths::lastComponent(file));
        struct stat st;
        if (!lstatOk(companion, st) || !S_ISREG(st.st_mode))
            continue;
        if (hasAppleDoubleMagic(companion))
            found.append(companion);
    }
    return found;
}

bool isAppleDouble(const QString &path)
{
    const QString name = paths::lastComponent(path);
    struct stat st;
    // lstat first: a FIFO by that name is never opened, which would wait.
    return name.size() > 2 && name.startsWith(u"._"_s) && lstatOk(path, st) && S_ISREG(st.st_mode)
           && hasAppleDoubleMagic(path);
}

QByteArray encodeManifest(const QList<QPair<QString, QString>> &entries)
{
    QJsonObject object;
    for (const auto &[name, path] : entries)
        object.insert(name, path);
    // Keys and values are the only text in the document, so every "/" is inside a string.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

namespace {

// The clean-up of a device inspected or checked a moment ago.
int cleanupOn(const DeviceCheck &device, const QString &backupRoot, const std::optional<QStringList> &candidates)
{
    const QString &root = device.root();
    QStringList partialFolders;
    QStringList companions;
    if (candidates) {
        companions = macMetadataCompanions(*candidates, root);
        for (const QString &file : *candidates) {
            const QString folder = paths::parent(file);
            if (!partialFolders.contains(folder) && !isSymbolicLink(folder) && paths::isDirectory(folder))
                partialFolders.append(folder);
        }
    } else {
        companions = scanMusicFolders(root, &partialFolders);
    }
    // Partial files left by an interrupted write are removed with the rest of
    // the clutter; only folders inside the device are looked at.
    QString prefix = paths::resolvingLinks(root);
    if (!prefix.endsWith(u'/'))
        prefix += u'/';
    for (const QString &folder : std::as_const(partialFolders)) {
        if (!paths::resolvingLinks(folder).startsWith(prefix))
            continue;
        device.check();
        removeStalePartials(folder);
    }
    // A file given twice has one companion, removed once.
    companions.removeDuplicates();
    if (companions.isEmpty())
        return 0;

    const QString folder = paths::appending(backupRoot, u"MacMetadata-"_s + text::newUuid());
    QList<QPair<QString, QString>> manifest;
    QList<ReadCompanion> backedUp;
    for (const QString &companion : std::as_const(companions)) {
        auto read = readCompanion(companion);
        if (!read)
            continue;
        // Made with the first copy: nothing left to remove makes no folder.
        if (backedUp.isEmpty())
            makePath(folder);
        const QString copyName = text::newUuid() + u".appledouble"_s;
        writeBytes(read->first, paths::appending(folder, copyName));
        manifest.append({copyName, companion});
        backedUp.append(std::move(read->second));
    }
    if (backedUp.isEmpty())
        return 0;
    writeBytes(encodeManifest(manifest), paths::appending(folder, u"manifest.json"_s));

    int removed = 0;
    try {
        for (const ReadCompanion &companion : std::as_const(backedUp)) {
            device.check();
            if (!stillTheSame(companion))
                continue;
            posixfile::unlink(companion.path);
            ++removed;
        }
    } catch (const std::exception &error) {
        if (removed == 0)
            throw;
        // Some files are gone by now: the user reads which share, and that
        // the copies of all of them were kept, beside the cause.
        throw TavoError(describe(error) + u"\n\n"_s
                        + u"Usunięto "_s + QString::number(removed) + u" z "_s + QString::number(backedUp.size())
                        + u" plików metadanych macOS; pozostałe zostały na iPodzie. Kopia każdego z nich jest na komputerze."_s);
    }
    return removed;
}

} // namespace

int cleanupMacMetadata(const QString &root, const QString &backupRoot, const std::optional<QStringList> &candidates)
{
    return cleanupOn(DeviceCheck(root), backupRoot, candidates);
}

int cleanupMacMetadata(const DeviceCheck &device, const QString &backupRoot, const std::optional<QStringList> &candidates)
{
    device.check();
    return cleanupOn(device, backupRoot, candidates);
}

} // namespace Storage
