#include "media/artwork.h"
#include "media/records.h"

#include "device/cleanup.h"
#include "device/device.h"
#include "device/storage.h"
#include "media/artworkfiles.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/text.h"

#include <QHash>
#include <QSet>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Artwork {
namespace {

// Whether a folder entry is another track, when deciding whether a folder
// holds other albums' music.
bool isAudioName(const QString &name)
{
    return !name.startsWith(u'.') && hasAudioExtension(name);
}

QString perTrackImage(const QString &track)
{
    return paths::deletingExtension(track) + u".jpeg"_s;
}

QByteArray readFile(const QString &path)
{
    posixfile::File file = posixfile::openForReading(path);
    QByteArray bytes = posixfile::readRest(file);
    file.close();
    return bytes;
}

// Whether the path still holds a regular file with these bytes, the ones
// backed up when it was chosen for removal. Something else at the name by
// now (a picture of the user's own written there, a link, a folder) has no
// copy on the computer; a name gone meanwhile holds nothing to remove. A file
// that can't be opened or read otherwise is an error.
bool stillHolds(const QString &path, const QByteArray &bytes)
{
    std::optional<posixfile::File> file = posixfile::openForReadingIfThere(path);
    if (!file)
        return false;
    struct stat st;
    if (::fstat(file->fd(), &st) != 0)
        throw PosixError(errno);
    return S_ISREG(st.st_mode) && st.st_size == bytes.size() && posixfile::readRest(*file) == bytes;
}

// An insertion-ordered set of paths.
struct PathSet {
    QStringList order;
    QSet<QString> members;
    void add(const QString &path)
    {
        if (!members.contains(path)) {
            members.insert(path);
            order.append(path);
        }
    }
    bool contains(const QString &path) const { return members.contains(path); }
};

[[noreturn]] void refuseLocation()
{
    throw TavoError(u"Okładka musi być zapisana w folderze muzyki na wybranym iPodzie."_s);
}

// The installation onto a device inspected or checked a moment ago.
void installOn(const QByteArray &image, const QStringList &tracks, const DeviceCheck &device,
               const QString &backupRoot)
{
    const QString &root = device.root();
    const QString rootPrefix = paths::resolvingLinks(root) + u'/';

    // Album folders, in order of first appearance, with their tracks in the given order.
    QStringList folders;
    QHash<QString, QStringList> tracksIn;
    for (const QString &track : tracks) {
        const QString clean = paths::standardized(track);
        const QString folder = paths::parent(clean);
        if (!tracksIn.contains(folder))
            folders.append(folder);
        tracksIn[folder].append(clean);
    }
    if (folders.isEmpty())
        throw TavoError(u"Album nie ma utworów."_s);

    PathSet targets;
    PathSet removals;
    for (const QString &folder : folders) {
        const QStringList &albumTracks = tracksIn[folder];
        const QSet<QString> albumPaths(albumTracks.cbegin(), albumTracks.cend());
        bool onlyThisAlbum = true;
        for (const QString &name : paths::list(folder).value_or(QStringList())) {
            if (isAudioName(name) && !albumPaths.contains(paths::appending(folder, name))) {
                onlyThisAlbum = false;
                break;
            }
        }
        if (onlyThisAlbum) {
            // An image whose name equals the one written by case folding is
            // that image (FAT takes the two names for one), replaced in place.
            const QString cover = Storage::onDiskSpelling(paths::appending(folder, u"cover.jpeg"_s));
            targets.add(cover);
            std::optional<QByteArray> current;
            try {
                current = readFile(cover);
            } catch (const std::exception &) {
            }
            for (const QString &track : albumTracks) {
                const QString own = Storage::onDiskSpelling(perTrackImage(track));
                if (own == cover || paths::isSymbolicLink(own))
                    continue;
                try {
                    const QByteArray bytes = readFile(own);
                    // Only images that merely repeat the old or the new cover go;
                    // a picture of its own stays where the user put it.
                    if ((current && bytes == *current) || bytes == image)
                        removals.add(own);
                } catch (const std::exception &) {
                }
            }
        } else {
            // Other albums share the folder: a folder cover would show on theirs too.
            for (const QString &track : albumTracks)
                targets.add(Storage::onDiskSpelling(perTrackImage(track)));
        }
    }

    PathSet changed = targets;
    for (const QString &path : removals.order) {
        if (!targets.contains(path))
            changed.add(path);
    }
    for (const QString &path : changed.order) {
        if (!paths::resolvingLinks(path).startsWith(rootPrefix) || paths::isSymbolicLink(path)
            || paths::isSymbolicLink(paths::parent(path)))
            refuseLocation();
    }

    // Every file about to be replaced by other bytes or deleted is copied to
    // the computer first. A call that replaces nothing (covers written where
    // there were none, or the same cover again) leaves no backup folder: empty
    // ones would only crowd the settings backups out of the list.
    QHash<QString, QByteArray> saved;
    QStringList replaced;
    for (const QString &path : changed.order) {
        if (!paths::exists(path))
            continue;
        const QByteArray bytes = readFile(path);
        saved.insert(path, bytes);
        if (!targets.contains(path) || bytes != image)
            replaced.append(path);
    }
    if (!replaced.isEmpty()) {
        const QString backupFolder = paths::appending(backupRoot, u"Covers-"_s + text::newUuid());
        // The folders about to be made, the deepest first.
        QStringList made;
        for (QString folder = backupFolder; !folder.isEmpty() && !paths::exists(folder); folder = paths::parent(folder))
            made.append(folder);
        files::makeFolders(backupFolder);
        QList<QPair<QString, QString>> manifest;
        for (const QString &path : replaced) {
            const QString name = text::newUuid() + u".jpg"_s;
            files::writePlain(paths::appending(backupFolder, name), saved.value(path));
            manifest.append({name, path});
        }
        files::writePlain(paths::appending(backupFolder, u"manifest.json"_s), Storage::encodeManifest(manifest));
        // The copies outlast a power loss before the device changes: their
        // names, and the name of each folder made for them.
        posixfile::syncFolder(backupFolder);
        for (const QString &folder : std::as_const(made)) {
            const QString above = paths::parent(folder);
            posixfile::syncFolder(above.isEmpty() ? u"."_s : above);
        }
    }

    QStringList touched;
    try {
        for (const QString &target : targets.order) {
            device.check();
            // Written over only as it was backed up: a picture put there
            // meanwhile would be replaced with no copy of it kept.
            const auto was = saved.constFind(target);
            if (paths::exists(target) && (was == saved.cend() || !stillHolds(target, *was)))
                throw TavoError(u"Obraz zmienił się podczas zapisu okładki: "_s + paths::lastComponent(target)
                                + u". Spróbuj ponownie."_s);
            // Listed before the write: the new file takes the target's name
            // before the syncs that follow, and one of those may still fail.
            // Undoing a target the write never reached puts back its own
            // bytes, or removes a name that was not there before.
            touched.append(target);
            Storage::writeBytes(image, target);
        }
        QStringList removedFrom;
        for (const QString &path : removals.order) {
            if (targets.contains(path))
                continue;
            device.check();
            if (!saved.contains(path) || !stillHolds(path, saved.value(path)))
                continue;
            posixfile::unlink(path);
            touched.append(path);
            if (!removedFrom.contains(paths::parent(path)))
                removedFrom.append(paths::parent(path));
        }
        // A removed repeat of the old cover is what the player would show
        // before the folder's cover: its removal reaches the disk, as each
        // write did, before the cover counts as installed.
        for (const QString &folder : std::as_const(removedFrom))
            posixfile::syncFolder(folder);
        Storage::cleanupMacMetadata(device, backupRoot, targets.order);
    } catch (...) {
        for (const QString &path : touched) {
            try {
                const auto it = saved.constFind(path);
                if (it != saved.cend())
                    Storage::writeBytes(*it, path);
                else
                    posixfile::unlinkQuietly(path);
            } catch (...) {
                // The device may be gone; the next entry is still worth a try.
            }
        }
        throw;
    }
}

} // namespace

void install(const QByteArray &image, const QStringList &tracks, const QString &root, const QString &backupRoot)
{
    installOn(image, tracks, DeviceCheck(root), backupRoot);
}

void install(const QByteArray &image, const QStringList &tracks, const DeviceCheck &device,
             const QString &backupRoot)
{
    device.check();
    installOn(image, tracks, device, backupRoot);
}

} // namespace Artwork
