#include "device/storage.h"

#include "device/device.h"
#include "device/themes.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/sha256.h"
#include "platform/text.h"

#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 chunkSize = 1 << 20;
constexpr qsizetype maxNameCharacters = 160;
// ext4 names hold 255 bytes (FAT long names 255 UTF-16 units).
constexpr qsizetype maxNameBytes = 255;

bool fitsFileSystems(QStringView name)
{
    return name.size() <= Storage::maxNameUnits && name.toUtf8().size() <= maxNameBytes;
}

// The longest prefix of `name` ending at a character boundary whose length,
// together with `suffix`, fits FAT and ext4 name limits.
QString fitting(const QString &name, const QString &suffix)
{
    if (fitsFileSystems(QString(name + suffix)))
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype best = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype at = finder.position();
        if (!fitsFileSystems(QString(QStringView(name).left(at) + suffix)))
            break;
        best = at;
    }
    if (best == 0) {
        // One character too long on its own (a huge combining sequence): cut by code point.
        qsizetype at = 0;
        while (at < name.size()) {
            const qsizetype next = at + (name.at(at).isHighSurrogate() && at + 1 < name.size() ? 2 : 1);
            if (!fitsFileSystems(QString(QStringView(name).left(next) + suffix)))
                break;
            at = next;
        }
        best = at;
    }
    return name.left(best);
}

QString withoutFatTail(const QString &name)
{
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == u'.' || text::isBlankOrNewline(name.at(end - 1).unicode())))
        --end;
    return name.left(end);
}

bool isPartialName(QStringView name)
{
    static constexpr qsizetype uuidLength = 36;
    const QLatin1StringView prefix(".vontaro-");
    const QLatin1StringView suffix(".partial");
    if (name.size() != prefix.size() + uuidLength + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QStringView uuid = name.mid(prefix.size(), uuidLength);
    for (qsizetype i = 0; i < uuidLength; ++i) {
        const char16_t c = uuid.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isSymbolicLink(const QString &path)
{
    return paths::isSymbolicLink(path);
}

QString safeName(const QString &text)
{
    QString replaced = text;
    for (QChar &c : replaced) {
        if (Storage::refusedInName(c.unicode()))
            c = u'-';
    }
    const QString trimmed = text::trimmedBlanksAndNewlines(replaced);
    // FAT refuses a name ending in a blank and silently drops trailing dots
    // (so a name of dots only is no name at all). Both are taken off after the
    // cut too, so the name recorded is the name the disk keeps.
    QString name = withoutFatTail(fitting(text::firstGraphemes(trimmed, maxNameCharacters), QString()));
    return name.isEmpty() ? u"Bez nazwy"_s : name;
}

QString visibleName(const QString &text)
{
    const QString name = safeName(text);
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == u'.' || text::isBlankOrNewline(name.at(start).unicode())))
        ++start;
    return start == 0 ? name : safeName(name.mid(start));
}

namespace Storage {

bool refusedInName(char16_t c)
{
    switch (c) {
    case u'/': case u'\\': case u':': case u'?': case u'*':
    case u'<': case u'>': case u'|': case u'"':
        return true;
    default:
        return c < 0x20; // line feed, carriage return, NUL and every other control character
    }
}

QString foldedName(QStringView name)
{
    // Qt folds each code point by its simple folding, as the disk compares.
    // A name in either Unicode normal form is the same name: a Mac writes
    // accents as combining marks ("e" + U+0301), Linux keeps them composed,
    // and the player shows both alike, so they must never stand side by side.
    return text::nfc(text::nfc(name.toString()).toCaseFolded());
}

FolderNames::FolderNames(const QString &folder)
{
    for (const QString &name : paths::list(folder).value_or(QStringList()))
        add(name);
}

std::optional<QString> FolderNames::find(const QString &name) const
{
    const auto it = m_byFolded.constFind(foldedName(name));
    if (it == m_byFolded.cend())
        return std::nullopt;
    // A disk that tells case apart may hold several; the one written alike first.
    return it->contains(name) ? name : it->constFirst();
}

void FolderNames::add(const QString &name)
{
    QStringList &spellings = m_byFolded[foldedName(name)];
    if (!spellings.contains(name))
        spellings.append(name);
}

QString onDiskSpelling(const QString &path)
{
    const QString name = paths::lastComponent(path);
    struct stat st;
    if (name.isEmpty())
        return path;
    if (::lstat(paths::encode(path).constData(), &st) == 0) {
        // Found as written: on a disk that tells case apart that is its
        // spelling. Linux's vfat finds a name whatever its ASCII case, so
        // there the entry may be spelled otherwise ("Żubr" finds "ŻUBR");
        // only the folder's listing tells, and it is read only when the name
        // with its ASCII case swapped is found as well.
        QString swapped = name;
        for (QChar &c : swapped) {
            if (c.unicode() < 0x80)
                c = c.isUpper() ? c.toLower() : c.toUpper();
        }
        if (swapped != name && ::lstat(paths::encode(paths::appending(paths::parent(path), swapped)).constData(), &st) != 0)
            return path;
    }
    const QString folder = paths::parent(path);
    const std::optional<QString> found = FolderNames(folder).find(name);
    return found ? paths::appending(folder, *found) : path;
}

QString partialName()
{
    return u".vontaro-"_s + text::newUuid() + u".partial"_s;
}

posixfile::File createPartial(const QString &path)
{
    posixfile::File file = posixfile::createExclusive(path);
    // Held until the file is closed: the lock tells a live partial file from
    // one left behind by a process that died or a device that went away.
    file.tryLock();
    return file;
}

void finishRename(posixfile::File &file, const QString &folder)
{
    // On FAT the rename writes a new directory entry holding neither size nor
    // first cluster; the file's own sync fills them in, the folder's makes the
    // new name last. Until both are on the disk a failing device leaves an
    // empty file under the final name.
    file.sync();
    file.close();
    posixfile::syncFolder(folder);
}

namespace {

// Removes one partial file left behind; the bytes freed, or none when it is
// not one (no regular file, or one still being written).
std::optional<qint64> removeIfStale(const QString &path)
{
    struct stat before;
    if (::lstat(paths::encode(path).constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return std::nullopt;
    try {
        // O_NOFOLLOW: never a link; the same inode as seen above: never
        // something swapped in meanwhile; the lock: never a live write.
        posixfile::File file = posixfile::openForReading(path);
        struct stat opened;
        if (::fstat(file.fd(), &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino
            || !S_ISREG(opened.st_mode) || !file.tryLock())
            return std::nullopt;
        if (::unlink(paths::encode(path).constData()) == 0)
            return qint64(opened.st_blocks) * 512;
    } catch (const PosixError &) {
    }
    return std::nullopt;
}

} // namespace

qint64 removeStalePartials(const QString &folder)
{
    const std::optional<QStringList> names = paths::list(folder);
    if (!names)
        return 0;
    qint64 freed = 0;
    for (const QString &name : *names) {
        if (isPartialName(name))
            freed += removeIfStale(paths::appending(folder, name)).value_or(0);
    }
    return freed;
}

StaleRemoval removeStalePartialsOnDevice(const DeviceCheck &device)
{
    const QString rockbox = paths::appending(device.root(), u".rockbox"_s);
    QStringList folders{paths::appending(device.root(), u"Music"_s), paths::appending(device.root(), u"Playlists"_s)};
    for (const QString &folder : themeFolders())
        folders.append(paths::appending(rockbox, folder));
    StaleRemoval removed;
    for (const QString &folder : std::as_const(folders)) {
        // Only real folders: a link in their place leads off the device.
        if (paths::isSymbolicLink(folder) || !paths::isDirectory(folder))
            continue;
        QStringList found;
        paths::walk(folder, false, [&](const paths::WalkEntry &entry) {
            if (entry.isRegular && isPartialName(paths::lastComponent(entry.path)))
                found.append(entry.path);
            return true;
        });
        for (const QString &path : std::as_const(found)) {
            device.check();
            if (const std::optional<qint64> freed = removeIfStale(path)) {
                ++removed.files;
                removed.bytes += *freed;
            }
        }
    }
    return removed;
}

void rejectLinks(const QString &path)
{
    const auto refuse = [] { throw TavoError(u"Paczka zawiera dowiązanie symboliczne."_s); };
    if (isSymbolicLink(path))
        refuse();
    paths::walk(path, false, [&](const paths::WalkEntry &entry) {
        if (entry.isLink)
            refuse();
        return true;
    });
}

namespace {

QString makeFolders(const QString &relativePath, const QString &root)
{
    QString current = root;
    const QStringList pieces = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece == u"."_s || piece == u".."_s)
            throw TavoError(u"Nieprawidłowa ścieżka."_s);
        // A folder whose name equals this one by case folding is this folder.
        current = onDiskSpelling(paths::appending(current, piece));
        struct stat st;
        if (::lstat(paths::encode(current).constData(), &st) != 0) {
            posixfile::makeDirectory(current);
        } else if (S_ISLNK(st.st_mode)) {
            throw TavoError(u"Ścieżka zawiera dowiązanie: "_s + paths::lastComponent(current));
        } else if (!S_ISDIR(st.st_mode)) {
            throw TavoError(u"Folder jest zajęty przez plik: "_s + paths::lastComponent(current));
        }
    }
    return current;
}

} // namespace

QString directory(const QString &relativePath, const QString &root)
{
    Device::inspect(root);
    return makeFolders(relativePath, root);
}

QString directory(const QString &relativePath, const DeviceCheck &device)
{
    device.check();
    return makeFolders(relativePath, device.root());
}

namespace {

// Writes data into a new partial file beside target and hands it to `finish`,
// which moves it into place; then the new name lasts. The partial file never
// outlives the call.
template<typename Finish>
void writeThroughPartial(const QByteArray &data, const QString &target, Finish finish)
{
    const QString folder = paths::parent(target);
    const QString partial = paths::appending(folder, partialName());
    try {
        posixfile::File file = createPartial(partial);
        file.writeAll(data.constData(), data.size());
        file.sync();
        finish(partial);
        finishRename(file, folder);
    } catch (...) {
        posixfile::unlinkQuietly(partial);
        throw;
    }
    posixfile::unlinkQuietly(partial);
}

} // namespace

void writeBytes(const QByteArray &data, const QString &target)
{
    writeThroughPartial(data, target, [&](const QString &partial) { posixfile::renameReplacing(partial, target); });
}

void createWithBytes(const QByteArray &data, const QString &target)
{
    writeThroughPartial(data, target, [&](const QString &partial) { posixfile::renameNoReplace(partial, target); });
}

void writeAtomically(const QByteArray &data, const QString &target)
{
    // QSaveFile writes through a link to wherever it points.
    if (isSymbolicLink(target))
        throw PosixError(ELOOP);
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throwFileError(file.errorString());
}

void copyAudioInto(posixfile::File &input, posixfile::File &output)
{
    // Writing back while copying keeps the closing sync short.
    posixfile::copyData(input, output, chunkSize,
                        [&](qint64 offset, qint64 length) { output.startWriteback(offset, length); });
    output.sync();
}

void refuseNotRegular(const QString &path)
{
    throw TavoError(u"To nie jest zwykły plik: "_s + paths::lastComponent(path));
}

posixfile::File openSource(const QString &path, paths::Stamp *stamp)
{
    try {
        return posixfile::openRegularNoFollow(path, stamp);
    } catch (const PosixError &error) {
        // The name was there a moment ago, so open(2) itself has no cause for
        // EINVAL: it is what the open answers for anything but a regular file.
        if (error.code() == EINVAL)
            refuseNotRegular(path);
        throw;
    }
}

void copyAudioBytes(const QString &source, const QString &destination)
{
    posixfile::File input = openSource(source);
    posixfile::File output = posixfile::createExclusive(destination);
    copyAudioInto(input, output);
    // The data are on disk; a failing close of the copy is still reported rather
    // than taken as success. The source's close result does not matter.
    output.close();
}

QByteArray digest(const QString &path)
{
    posixfile::File file = openSource(path);
    return sha256::ofRest(file);
}

} // namespace Storage
