#include "device/transfer.h"

#include "device/device.h"
#include "device/storage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"
#include "platform/text.h"

#include <QSet>
#include <atomic>
#include <mutex>
#include <vector>
#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Rockbox holds a file's path, from the disk's root ("/Music/…") with its
// ending NUL, in 260 bytes: a track whose path is longer is listed but can
// be neither opened nor played. Every name a track is given keeps its path
// within that, less a byte for the ".jpeg" that takes a three-letter
// extension's place in a track's own cover.
constexpr qsizetype pathBytes = 258;
// The album's folders take at most this much of it: they are named by the
// album alone, the same for each of its tracks, and each track's own name
// keeps room beside them.
constexpr qsizetype folderBytes = pathBytes - 80;

qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

// The name less its last character, as the disk would keep it.
QString cutShorter(const QString &name)
{
    return visibleName(text::firstGraphemes(name, text::graphemeCount(name) - 1));
}

// Where a job's file goes; every look at the device's folders for a job goes
// through here, so a file is looked for where it was put. Names too long for
// the player's paths lose characters from the end, the longest name first.
QString folderFor(const TransferFile &job)
{
    QList<QString> names{visibleName(job.artist), visibleName(job.album)};
    if (job.discFolder)
        names.append(visibleName(*job.discFolder));
    const auto total = [&names] {
        qsizetype bytes = qsizetype(sizeof "/Music") - 1;
        for (const QString &name : names)
            bytes += 1 + utf8Size(name);
        return bytes;
    };
    while (total() > folderBytes) {
        qsizetype longest = 0;
        for (qsizetype i = 1; i < names.size(); ++i) {
            if (utf8Size(names.at(i)) >= utf8Size(names.at(longest)))
                longest = i;
        }
        if (text::graphemeCount(names.at(longest)) <= 1)
            break;
        names[longest] = cutShorter(names.at(longest));
    }
    return u"Music/"_s + names.join(u'/');
}

// The bytes a file's name may take in the job's folder.
qsizetype nameRoom(const TransferFile &job)
{
    return pathBytes - (1 + utf8Size(folderFor(job)) + 1);
}

// `stem` + `suffix`, the stem losing characters from its end until the
// whole fits `room` bytes (it keeps one at least).
QString fittedName(QString stem, const QString &suffix, qsizetype room)
{
    while (utf8Size(stem + suffix) > room && text::graphemeCount(stem) > 1)
        stem = safeName(text::firstGraphemes(stem, text::graphemeCount(stem) - 1));
    return stem + suffix;
}

// The numbered name after a clash: "song (2).flac". The stem is shortened where
// needed so the whole name fits the path, and with it the device's name
// limits: the room a folder leaves is below 255 bytes.
QString numberedName(const TransferFile &job, int number)
{
    const QString sourceName = paths::lastComponent(job.source);
    const QString extension = paths::extension(sourceName);
    QString suffix = u" ("_s + QString::number(number) + u')';
    if (!extension.isEmpty())
        suffix += u'.' + extension;
    return fittedName(safeName(paths::deletingExtension(sourceName)), suffix, nameRoom(job));
}

bool fitsNameLimits(const QString &name)
{
    return name.size() <= 255 && name.toUtf8().size() <= 255;
}

// The first name tried for a source file. safeName keeps at most 160 characters
// (fewer where FAT or ext4 limits bite), which would cut the extension off a long
// name, and the player ignores files without a known extension: such a name is
// cut in its stem instead.
QString firstName(const QString &sourceName)
{
    const QString whole = safeName(sourceName);
    const QString extension = paths::extension(sourceName);
    const QString suffix = u'.' + extension;
    // With an extension that safeName leaves alone, a name that no longer ends
    // with it was cut.
    if (extension.isEmpty() || safeName(extension) != extension || whole.endsWith(suffix))
        return whole;
    const qsizetype room = 160 - text::graphemeCount(suffix);
    if (room <= 0)
        return whole;
    QString stem = text::firstGraphemes(safeName(paths::deletingExtension(sourceName)), room);
    while (!stem.isEmpty() && !fitsNameLimits(stem + suffix))
        stem = text::firstGraphemes(stem, text::graphemeCount(stem) - 1);
    return stem.isEmpty() ? whole : stem + suffix;
}

// The first name tried for a job's file, within the room its folder leaves:
// a name too long loses characters from the end of its stem, keeping its
// extension, which the player needs.
QString firstName(const TransferFile &job)
{
    const QString sourceName = paths::lastComponent(job.source);
    const QString name = firstName(sourceName);
    const qsizetype room = nameRoom(job);
    if (utf8Size(name) <= room)
        return name;
    const QString extension = paths::extension(sourceName);
    const QString suffix = u'.' + extension;
    if (extension.isEmpty() || !name.endsWith(suffix) || name.size() == suffix.size())
        return fittedName(name, QString(), room);
    return fittedName(name.chopped(suffix.size()), suffix, room);
}

// What one lstat of a source says, looked at once before anything is written.
struct SourceFacts {
    qint64 size = 0;
    bool link = false;
};

SourceFacts sourceFacts(const QString &source)
{
    struct stat st;
    if (::lstat(paths::encode(source).constData(), &st) != 0)
        PosixError::throwErrno();
    // A named pipe or a device node where a track was holds no track, and
    // opening a pipe would wait for ever for someone to write into it. (A
    // folder is refused when it is opened, as anything else but a file is.)
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))
        Storage::refuseNotRegular(source);
    return {qint64(st.st_size), S_ISLNK(st.st_mode)};
}

// Digests of the files one transfer compares, each read once: the room
// check and the copy loop look at the same pairs. A source is read long after
// it was first looked at, so it is opened as for its copy (Storage::digest
// opens it so): a pipe or a device node put in its place meanwhile is refused
// rather than waited on or read without end. (The file on the device it is
// compared with was just seen to be a regular file, and is opened alike.)
class Digests
{
public:
    QByteArray of(const QString &path)
    {
        auto it = m_known.constFind(path);
        if (it == m_known.cend())
            it = m_known.insert(path, Storage::digest(path));
        return *it;
    }

private:
    QHash<QString, QByteArray> m_known;
};

// The device's folders as the disk spells them, looked up once each: a
// folder whose name equals the job's by case folding ("ÖLGEMÄLDE" for
// "Ölgemälde") is the one the copy goes to, and FAT on Linux finds it by
// ASCII case only.
class DeviceFolders
{
public:
    explicit DeviceFolders(const QString &root) : m_root(root) {}

    // The folder below the root as spelled on the disk; none when a level is
    // missing or is no real folder.
    std::optional<QString> resolved(const QString &relative)
    {
        if (relative.isEmpty())
            return m_root;
        const auto known = m_resolved.constFind(relative);
        if (known != m_resolved.cend())
            return *known;
        std::optional<QString> found;
        if (const std::optional<QString> parent = resolved(parentOf(relative))) {
            const QString path = Storage::onDiskSpelling(paths::appending(*parent, paths::lastComponent(relative)));
            struct stat st;
            if (::lstat(paths::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                found = path;
        }
        m_resolved.insert(relative, found);
        return found;
    }

    // The file of the folder whose name equals `name` by case folding.
    std::optional<QString> file(const QString &folder, const QString &name)
    {
        auto names = m_names.find(folder);
        if (names == m_names.end())
            names = m_names.insert(folder, Storage::FolderNames(folder));
        const std::optional<QString> spelled = names->find(name);
        return spelled ? std::optional<QString>(paths::appending(folder, *spelled)) : std::nullopt;
    }

private:
    static QString parentOf(const QString &relative)
    {
        const qsizetype slash = relative.lastIndexOf(u'/');
        return slash < 0 ? QString() : relative.left(slash);
    }

    QString m_root;
    QHash<QString, std::optional<QString>> m_resolved;
    QHash<QString, Storage::FolderNames> m_names;
};

// The job's first candidate on the device when it is a regular file of the
// source's size: the transfer skips it when its bytes are the source's too,
// and then it needs no room. A file of the same size with other bytes (a
// track whose tags were edited in place keeps its size) is copied beside it
// and needs its room like any other.
std::optional<QString> namesakeOfSize(const TransferFile &job, qint64 size, DeviceFolders &folders)
{
    const std::optional<QString> folder = folders.resolved(folderFor(job));
    if (!folder)
        return std::nullopt;
    const std::optional<QString> candidate = folders.file(*folder, firstName(job));
    struct stat st;
    if (candidate && ::lstat(paths::encode(*candidate).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && qint64(st.st_size) == size)
        return candidate;
    return std::nullopt;
}

qint64 roundedUp(qint64 bytes, qint64 unit)
{
    return unit > 1 ? (bytes + unit - 1) / unit * unit : bytes;
}

// The bytes of the directory entries that hold one name on FAT: a short
// entry and one long-name entry for every 13 UTF-16 units.
qint64 entryBytes(const QString &name)
{
    return 32 * (1 + (name.size() + 12) / 13);
}

// What the copies take on the device: each file whole allocation units (a
// file of 1 byte takes a 32 KiB cluster on a large FAT32 iPod), and the
// folders their names: a new folder a unit of its own and an entry in its
// parent, and every folder written to the entries of its new names and of
// the hidden partial files that wait there before their rename. Folders
// that exist may have room left in their last unit; counting a whole one
// more for each keeps the estimate on the safe side by a unit per folder.
qint64 roomNeeded(const QList<TransferFile> &jobs, const std::vector<bool> &copied,
                  const std::vector<SourceFacts> &sources, DeviceFolders &existing, qint64 unit)
{
    qint64 needed = 0;
    QHash<QString, qint64> entries; // relative folder → bytes of new entries in it
    QStringList folders;            // in the order first written to
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (!copied[std::size_t(i)])
            continue;
        needed += roundedUp(sources[std::size_t(i)].size, unit);
        const QString folder = folderFor(jobs.at(i));
        if (!entries.contains(folder))
            folders.append(folder);
        entries[folder] +=
            entryBytes(firstName(jobs.at(i))) + entryBytes(Storage::partialName());
    }
    if (unit <= 1)
        return needed;
    QSet<QString> made;
    for (const QString &folder : std::as_const(folders)) {
        // Each level of the folder that is not there yet.
        QString relative;
        for (const QString &piece : folder.split(u'/', Qt::SkipEmptyParts)) {
            const QString parent = relative;
            relative = relative.isEmpty() ? piece : relative + u'/' + piece;
            if (made.contains(relative) || existing.resolved(relative))
                continue;
            made.insert(relative);
            entries[parent] += entryBytes(piece); // the root's own entries under ""
            entries[relative] += 64;              // its "." and ".."
        }
    }
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        needed += roundedUp(it.value(), unit);
    return needed;
}

// The job folders that already exist as real folders (no level a link), once each.
QStringList existingFolders(const QList<TransferFile> &jobs, const QString &root)
{
    QStringList found;
    QSet<QString> seen;
    for (const TransferFile &job : jobs) {
        const QString relative = folderFor(job);
        if (seen.contains(relative))
            continue;
        seen.insert(relative);
        QString current = root;
        bool real = true;
        for (const QString &piece : relative.split(u'/', Qt::SkipEmptyParts)) {
            current = paths::appending(current, piece);
            struct stat st;
            if (piece == u"."_s || piece == u".."_s || ::lstat(paths::encode(current).constData(), &st) != 0
                || !S_ISDIR(st.st_mode)) {
                real = false;
                break;
            }
        }
        if (real)
            found.append(current);
    }
    return found;
}

// A file the device's file system cannot hold (4 GiB or more on FAT32) would
// be copied for minutes and then fail at its limit: every such file is named
// before anything is written.
void refuseTooLarge(const QList<TransferFile> &jobs, const std::vector<SourceFacts> &sources, const Device &device)
{
    const std::optional<qint64> largest = device.largestFile();
    if (!largest)
        return;
    QStringList names;
    QSet<QString> named;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const SourceFacts &facts = sources[std::size_t(i)];
        const QString &source = jobs.at(i).source;
        if (!facts.link && facts.size > *largest && !named.contains(source)) {
            named.insert(source);
            names.append(paths::lastComponent(source));
        }
    }
    if (!names.isEmpty())
        throw TavoError(u"System plików FAT32 iPoda nie przyjmuje plików o rozmiarze 4 GiB (4 294 967 296 bajtów) "
                        u"lub większym. Za duże pliki:\n"_s
                        + names.join(u'\n'));
}

std::mutex copyObserverMutex;
std::function<void(const QString &)> copyObserver;

std::function<void(const QString &)> currentCopyObserver()
{
    std::lock_guard lock(copyObserverMutex);
    return copyObserver;
}

// What fstat says of an open source.
struct stat statOf(const posixfile::File &file)
{
    struct stat st;
    if (::fstat(file.fd(), &st) != 0)
        PosixError::throwErrno();
    return st;
}

// A source written to while it was read (a tag editor saving in place, a
// download still going on) gives a copy of neither its old bytes nor its new
// ones: such a copy is never given its name. `before` is the source's size
// and time as its open found them.
void refuseChangedSource(const posixfile::File &input, const paths::Stamp &before, qint64 copied, const QString &source)
{
    if (copied != before.size || paths::stampOf(statOf(input)) != before)
        throw TavoError(u"Plik zmienił się podczas kopiowania: "_s + paths::lastComponent(source));
}

std::atomic<int> batchFiles{128};
constexpr qint64 batchBytes = 64 * 1024 * 1024;

// Jobs done since the last commit: copies lie in partial files whose data
// are written but not yet durable, skipped jobs wait only for their progress.
// A commit makes the data durable with one flush of the device's file system
// (through FUSE, a sync of every copy), moves every copy to its name
// (checking the device before each), makes the names durable with a second
// flush, and only then reports the jobs, in order. Two flushes per batch
// instead of three per file keep small files near the speed of a plain copy,
// and nothing is reported before it would survive the device failing.
class Batch
{
public:
    Batch(const DeviceCheck &device, TransferResult &result, int total, const std::function<void(int, int)> &progress)
        : m_device(device), m_result(result), m_total(total), m_progress(progress)
    {
    }
    ~Batch() { discard(); }

    bool full() const { return m_copies >= batchFiles.load() || m_bytes >= batchBytes; }
    bool isEmpty() const { return m_jobs.empty(); }

    // True when a copy waiting in this batch takes this name in this folder,
    // compared as the folder's names are looked up (by case folding, in
    // either normal form). The folder is spelled alike for every job in it.
    bool holds(const QString &candidate) const
    {
        const QString folded = Storage::foldedName(candidate);
        for (const Job &job : m_jobs) {
            if (job.copy && job.folded == folded)
                return true;
        }
        return false;
    }

    void addSkipped() { m_jobs.push_back(Job{}); }
    void addCopy(posixfile::File file, const QString &partial, const QString &candidate, bool replace, qint64 size)
    {
        m_jobs.push_back(Job{true, std::move(file), partial, candidate, Storage::foldedName(candidate), replace});
        ++m_copies;
        m_bytes += size;
    }

    void commit()
    {
        if (m_jobs.empty())
            return;
        posixfile::File *any = nullptr;
        for (Job &job : m_jobs)
            if (job.copy)
                any = &job.file;
        if (any)
            makeDurable(*any, false);
        std::size_t moved = 0;
        try {
            for (; moved < m_jobs.size(); ++moved) {
                Job &job = m_jobs[moved];
                if (!job.copy)
                    continue;
                m_device.check();
                if (job.replace)
                    posixfile::renameReplacing(job.partial, job.candidate);
                else
                    posixfile::renameNoReplace(job.partial, job.candidate);
                job.partial.clear();
            }
            if (any)
                makeDurable(*any, true);
        } catch (...) {
            // What was moved is reported if it can still be made durable.
            try {
                if (any)
                    makeDurable(*any, true);
                report(moved);
            } catch (...) {
            }
            discard();
            throw;
        }
        report(m_jobs.size());
    }

private:
    struct Job {
        bool copy = false;    // false for a skipped job
        posixfile::File file; // open until the job is reported
        QString partial;      // empty once moved to its name
        QString candidate;
        QString folded; // the candidate as holds() compares it, folded once
        bool replace = false;
    };

    // One flush of the device's file system, with `any` of the batch's files:
    // first for the copies' data, then (`moved`) for the names they were
    // given. Through FUSE (exFAT or NTFS by a driver in user space) that
    // flush never reaches the driver, which writes back only what a file's
    // own fsync asks for: there each copy is synced (after the renames, each
    // one moved), and then the folders holding their new names.
    void makeDurable(posixfile::File &any, bool moved)
    {
        any.syncFileSystem();
        if (!m_throughFuse)
            return;
        QStringList folders;
        for (Job &job : m_jobs) {
            if (!job.copy || (moved && !job.partial.isEmpty()))
                continue;
            job.file.sync();
            const QString folder = paths::parent(job.candidate);
            if (moved && !folders.contains(folder))
                folders.append(folder);
        }
        for (const QString &folder : std::as_const(folders))
            posixfile::syncFolder(folder);
    }

    // Reports the first `count` jobs and forgets the whole batch. Their
    // copies are closed together first: the data and names are already on the
    // disk, and on a FAT file system mounted with "flush" each close waits.
    void report(std::size_t count)
    {
        std::vector<posixfile::File *> files;
        for (std::size_t i = 0; i < count; ++i)
            files.push_back(&m_jobs[i].file);
        posixfile::closeTogether(files, &m_closesWait);
        for (std::size_t i = 0; i < count; ++i) {
            if (m_jobs[i].copy) {
                ++m_result.copied;
            } else {
                ++m_result.skipped;
            }
            ++m_reported;
            if (m_progress)
                m_progress(m_reported, m_total);
        }
        discard();
    }

    void discard() noexcept
    {
        for (Job &job : m_jobs)
            if (!job.partial.isEmpty())
                posixfile::unlinkQuietly(job.partial);
        std::vector<posixfile::File *> files;
        for (Job &job : m_jobs)
            files.push_back(&job.file);
        try {
            posixfile::closeTogether(files, &m_closesWait);
        } catch (...) {
            // What is discarded has nothing left to report.
        }
        m_jobs.clear();
        m_copies = 0;
        m_bytes = 0;
    }

    const DeviceCheck &m_device;
    // The device's file system, as statfs named it when it was inspected.
    const bool m_throughFuse = m_device.device().fileSystem == u"fuseblk"_s;
    TransferResult &m_result;
    const int m_total;
    const std::function<void(int, int)> &m_progress;
    std::vector<Job> m_jobs;
    int m_copies = 0;
    qint64 m_bytes = 0;
    int m_reported = 0;
    bool m_closesWait = false; // a close waited: the next batches close together at once
};

} // namespace

namespace Storage {

void setTransferBatchForTesting(int files)
{
    batchFiles.store(files > 0 ? files : 128);
}

void setCopyObserverForTesting(std::function<void(const QString &source)> observer)
{
    std::lock_guard lock(copyObserverMutex);
    copyObserver = std::move(observer);
}

namespace {

// The transfer onto a device inspected or checked a moment ago.
TransferResult transferTo(const QList<TransferFile> &jobs, const DeviceCheck &device,
                          const std::function<void(int, int)> &progress)
{
    const QString &root = device.root();

    std::vector<SourceFacts> sources;
    sources.reserve(std::size_t(jobs.size()));
    for (const TransferFile &job : jobs)
        sources.push_back(sourceFacts(job.source));
    refuseTooLarge(jobs, sources, device.device());

    // Partial files of an earlier transfer that never finished hold space the
    // new one may need.
    for (const QString &folder : existingFolders(jobs, root)) {
        device.check();
        removeStalePartials(folder);
    }

    Digests digests;
    {
        DeviceFolders existing(root);
        std::vector<std::optional<QString>> namesakes;
        namesakes.reserve(std::size_t(jobs.size()));
        for (qsizetype i = 0; i < jobs.size(); ++i)
            namesakes.push_back(namesakeOfSize(jobs.at(i), sources[std::size_t(i)].size, existing));
        device.check();
        const VolumeCapacity capacity = DeviceCapacity::of(root);
        // Every file is counted as a copy first. Reading both files of each
        // namesake to tell whether the copy will skip it is worth it only
        // when the room does not do without: the copy compares them anyway,
        // its progress shown, and each pair is read once.
        std::vector<bool> copied(std::size_t(jobs.size()), true);
        const auto fits = [&] {
            return roomNeeded(jobs, copied, sources, existing, capacity.allocationUnit) < capacity.available;
        };
        if (!fits()) {
            for (qsizetype i = 0; i < jobs.size(); ++i) {
                const std::optional<QString> &namesake = namesakes[std::size_t(i)];
                if (namesake && digests.of(jobs.at(i).source) == digests.of(*namesake))
                    copied[std::size_t(i)] = false;
            }
            if (!fits())
                throw TavoError(u"Za mało wolnego miejsca na cały transfer."_s);
        }
    }

    TransferResult result;
    const int total = int(jobs.size());
    Batch batch(device, result, total, progress);
    // The names of each folder written to, listed once when first needed.
    QHash<QString, FolderNames> folderNames;
    for (int position = 0; position < total; ++position) {
        const TransferFile &job = jobs.at(position);
        try {
            if (sources[std::size_t(position)].link)
                throw TavoError(u"Import dowiązań nie jest obsługiwany."_s);

            // The device is checked here, before its folders are made.
            const QString folder = directory(folderFor(job), device);
            const qint64 size = sources[std::size_t(position)].size;
            QString candidate = paths::appending(folder, firstName(job));
            int number = 2;
            bool skipped = false;
            bool replaceEmpty = false;
            for (;;) {
                // A name a waiting copy will take is decided once that copy
                // has it: the batch is committed and the name looked at again.
                if (batch.holds(candidate))
                    batch.commit();
                struct stat st;
                if (::lstat(paths::encode(candidate).constData(), &st) != 0) {
                    if (errno != ENOENT)
                        PosixError::throwErrno();
                    // A name equal to an existing one by case folding is
                    // that name, spelled as the disk has it.
                    auto names = folderNames.find(folder);
                    if (names == folderNames.end())
                        names = folderNames.insert(folder, FolderNames(folder));
                    const std::optional<QString> spelled = names->find(paths::lastComponent(candidate));
                    if (!spelled)
                        break;
                    const QString existing = paths::appending(folder, *spelled);
                    if (::lstat(paths::encode(existing).constData(), &st) != 0) {
                        if (errno != ENOENT)
                            PosixError::throwErrno();
                        break;
                    }
                    candidate = existing;
                }
                if (S_ISLNK(st.st_mode))
                    throw TavoError(u"Plik docelowy jest dowiązaniem symbolicznym."_s);
                // An empty file where a track should be is what a device that failed
                // right after an earlier copy leaves behind on FAT: it holds nothing
                // to keep, and the retry puts the track under its own name.
                if (S_ISREG(st.st_mode) && st.st_size == 0 && size > 0) {
                    replaceEmpty = true;
                    break;
                }
                // Only a regular file of the same size can hold the same bytes; anything
                // else (another size, a folder of that name) just takes the next number.
                if (S_ISREG(st.st_mode) && qint64(st.st_size) == size
                    && digests.of(job.source) == digests.of(candidate)) {
                    skipped = true;
                    break;
                }
                candidate = paths::appending(folder, numberedName(job, number));
                ++number;
            }

            if (skipped) {
                batch.addSkipped();
            } else {
                const QString partial = paths::appending(folder, partialName());
                try {
                    paths::Stamp before;
                    posixfile::File input = Storage::openSource(job.source, &before);
                    posixfile::File file = createPartial(partial);
                    const std::function<void(const QString &)> observer = currentCopyObserver();
                    // A large file is written back while it is copied, so the
                    // batch's flush has little left to wait for; small ones are
                    // left to that flush, which writes them together.
                    const qint64 copied = posixfile::copyData(input, file, 1 << 20, [&](qint64 offset, qint64 length) {
                        if (size > (1 << 20))
                            file.startWriteback(offset, length);
                        if (observer)
                            observer(job.source);
                    });
                    refuseChangedSource(input, before, copied, job.source);
                    batch.addCopy(std::move(file), partial, candidate, replaceEmpty, size);
                    if (auto names = folderNames.find(folder); names != folderNames.end())
                        names->add(paths::lastComponent(candidate));
                } catch (...) {
                    posixfile::unlinkQuietly(partial);
                    throw;
                }
            }
            result.destinations.append(candidate);
            if (batch.full())
                batch.commit();
        } catch (...) {
            // The jobs before this one still land, as far as the device allows.
            try {
                batch.commit();
            } catch (...) {
            }
            throw;
        }
    }
    batch.commit();
    return result;
}

} // namespace

TransferResult transfer(const QList<TransferFile> &jobs, const QString &root,
                        const std::function<void(int, int)> &progress)
{
    // The full inspection runs once; every later step checks cheaply that the
    // same device is still there.
    return transferTo(jobs, DeviceCheck(root), progress);
}

TransferResult transfer(const QList<TransferFile> &jobs, const DeviceCheck &device,
                        const std::function<void(int, int)> &progress)
{
    device.check();
    return transferTo(jobs, device, progress);
}

} // namespace Storage
