#include "model/coverfiles.h"

#include "model/modeltasks.h"
#include "platform/appfolders.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posixfile.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

namespace ImportScan {

namespace {

std::optional<QByteArray> readImageFile(const QString &path, std::optional<LibraryStore::Stamp> *stamp)
{
    constexpr qint64 limit = 10'000'000;
    try {
        // Never waits on a FIFO named like a cover, and never reads one.
        posixfile::File file = posixfile::openRegular(path);
        struct stat st;
        if (::fstat(file.fd(), &st) != 0 || st.st_size >= limit)
            return std::nullopt;
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        // A file that shrank while read keeps what was there.
        bytes.truncate(qsizetype(file.read(bytes.data(), bytes.size())));
        if (stamp)
            *stamp = LibraryStore::Stamp{qint64(st.st_size), paths::modifiedTime(st)};
        return bytes;
    } catch (const PosixError &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QByteArray> readImageFile(const QString &path)
{
    return readImageFile(path, nullptr);
}

// What one listing of a folder found; shared, never changed once made.
struct CoverFiles::Listing {
    std::optional<QSet<QString>> names; // none: the folder could not be listed
    // Its image files by their names in case-folded form, each to the name it
    // has on disk (of names differing only in case, the first in plain order).
    QHash<QString, QString> images;
    qint64 settledTime = 0;             // its time before the listing, when settled; else 0
};

struct CoverFiles::State {
    // Told apart from every other import's, for the threads' own caches.
    const quint64 id = [] {
        static std::atomic<quint64> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }();
    QMutex mutex;
    // Each picture is made once: the first thread to ask makes it outside the
    // lock, the others wait for it or, when they can, go on without it (the
    // tracks of one album are read at once, and a preview takes a while).
    QHash<QString, std::shared_future<std::optional<Cover>>> images; // by path
    QHash<QString, std::shared_future<bool>> imagesRead;             // whether the file was read
    QHash<QString, std::shared_ptr<const Listing>> folders;
    QHash<QByteArray, std::shared_future<std::optional<Cover>>> pictures; // embedded, by identity
    QHash<QString, LibraryStore::Stamp> readStamps;                  // of image files read, when settled
    // What the disk said of folders and files asked about again (a start
    // asks of every one, on every core): in parts of their own, each with
    // its own lock, so that the threads seldom wait for one another.
    template <typename Value>
    struct Answers {
        struct Part {
            QMutex mutex;
            QHash<QString, Value> of;
        };
        std::array<Part, 16> parts;
        Part &partOf(const QString &key) { return parts[qHash(key) % parts.size()]; }
    };
    Answers<qint64> folderTimes;                            // 0: not a folder now
    Answers<std::optional<LibraryStore::Stamp>> fileStamps;
    // Where the previews made go until the records are saved (none: they
    // stay in memory). Made when the first preview is.
    std::once_flag spillMade;
    std::shared_ptr<PreviewSpill> spill;

    // The new cover's preview, moved out of memory.
    void spillPreview(const std::optional<Cover> &cover)
    {
        if (!cover)
            return;
        std::call_once(spillMade, [this] {
            try {
                spill = PreviewSpill::in(AppFolders::applicationSupport());
            } catch (...) {
                // No folder for it: the previews stay in memory.
            }
        });
        if (spill)
            spill->take(*cover);
    }
};

namespace {

// A time of change far enough in the past that a change made after it, even
// on a disk that keeps times to two seconds, gives another time: a listing or
// a reading made before such a change is never taken for the current one.
bool settled(qint64 modified)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return modified > 0 && nowNs - modified >= qint64(3) * 1'000'000'000;
}

// The extensions of the image files a cover is looked for under.
bool isCoverExtension(QStringView extension)
{
    for (const char16_t *known : {u"jpeg", u"jpg", u"bmp", u"png"}) {
        if (extension.compare(QStringView(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A folder's listing: its names, and the time it had before they were read
// when that is settled.
std::shared_ptr<CoverFiles::Listing> listingOf(const QStringList &names, qint64 time)
{
    auto made = std::make_shared<CoverFiles::Listing>();
    made->names = QSet<QString>(names.cbegin(), names.cend());
    // Covers are looked for as the names are spelt on a disk that ignores
    // case (as music players' and other systems' disks do): "Folder.jpg" or
    // "COVER.JPG" is the folder's cover on this one too.
    for (const QString &name : names) {
        const QStringView extension = paths::extensionView(name);
        if (!isCoverExtension(extension))
            continue;
        QString &known = made->images[name.toCaseFolded()];
        if (known.isNull() || name < known)
            known = name;
    }
    if (settled(time))
        made->settledTime = time;
    return made;
}

qint64 folderTime(const QString &folder)
{
    struct stat st {};
    if (::stat(paths::encode(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    return paths::modifiedTime(st);
}

} // namespace

namespace {

// The folder and the cover file one thread met last, for one import. The
// tracks of a folder mostly come one after another on one thread: they find
// its listing and its cover here, instead of every thread queueing for the
// shared tables' lock several times a track.
struct ThreadCovers {
    // The cover of an image file and the stamp readStamp() gives for it.
    struct Image {
        std::optional<Cover> cover;
        std::optional<LibraryStore::Stamp> stamp;
    };
    quint64 owner = 0; // the import's CoverFiles
    // Each answer with the folder or file it is for.
    std::optional<std::pair<QString, std::shared_ptr<const CoverFiles::Listing>>> listing;
    std::optional<std::pair<QString, Image>> image;
    // The last answers of folderStill() and fileStill(): the path and what the disk said.
    std::optional<std::pair<QString, qint64>> folderTime;
    std::optional<std::pair<QString, std::optional<LibraryStore::Stamp>>> fileStamp;
    // The last embedded picture made or found: its identity and its cover.
    std::optional<std::pair<QByteArray, Cover>> picture;
    // Its bytes, when they are few enough to keep (see CoverFiles::shared).
    QByteArray pictureBytes;
};

ThreadCovers &threadCovers(quint64 owner)
{
    thread_local ThreadCovers covers;
    if (covers.owner != owner) {
        covers = ThreadCovers();
        covers.owner = owner;
    }
    return covers;
}

} // namespace

std::shared_ptr<const CoverFiles::Listing> CoverFiles::listing(const QString &folder, bool list) const
{
    ThreadCovers &mine = threadCovers(m_state->id);
    if (mine.listing && mine.listing->first == folder)
        return mine.listing->second;
    std::shared_ptr<const Listing> found;
    {
        QMutexLocker lock(&m_state->mutex);
        found = m_state->folders.value(folder);
    }
    if (!found && !list)
        return nullptr;
    if (!found) {
        // The time first: a change while listing then shows as a later time.
        const qint64 time = folderTime(folder);
        const std::optional<QStringList> entries = paths::list(folder);
        std::shared_ptr<Listing> made = entries ? listingOf(*entries, time) : std::make_shared<Listing>();
        QMutexLocker lock(&m_state->mutex);
        auto known = m_state->folders.find(folder);
        if (known == m_state->folders.end())
            known = m_state->folders.insert(folder, std::move(made));
        found = *known;
    }
    mine.listing.emplace(folder, found);
    return found;
}

void CoverFiles::takeListings(std::vector<paths::FolderListing> listings)
{
    QMutexLocker lock(&m_state->mutex);
    for (paths::FolderListing &listed : listings) {
        if (m_state->folders.contains(listed.folder))
            continue;
        m_state->folders.insert(listed.folder, listingOf(listed.names, listed.modified));
    }
}

qint64 CoverFiles::listedTime(const QString &folder) const
{
    const std::shared_ptr<const Listing> known = listing(folder, false);
    return known ? known->settledTime : 0;
}

std::optional<LibraryStore::Stamp> CoverFiles::readStamp(const QString &path) const
{
    const ThreadCovers &mine = threadCovers(m_state->id);
    if (mine.image && mine.image->first == path)
        return mine.image->second.stamp;
    QMutexLocker lock(&m_state->mutex);
    const auto known = m_state->readStamps.constFind(path);
    if (known == m_state->readStamps.cend())
        return std::nullopt;
    return *known;
}

namespace {

// What the disk says of `key`, asked once per import: the thread's last
// answer, else the shared table's, else the disk's (noted in both).
template <typename Answers, typename Value, typename Ask>
Value askedOnce(Answers &answers, const QString &key,
                std::optional<std::pair<QString, Value>> &last, Ask ask)
{
    if (last && last->first == key)
        return last->second;
    auto &part = answers.partOf(key);
    std::optional<Value> answer;
    {
        QMutexLocker lock(&part.mutex);
        const auto known = part.of.constFind(key);
        if (known != part.of.cend())
            answer = *known;
    }
    if (!answer) {
        answer = ask();
        QMutexLocker lock(&part.mutex);
        part.of.insert(key, *answer);
    }
    last.emplace(key, *answer);
    return *answer;
}

} // namespace

bool CoverFiles::folderStill(const QString &folder, qint64 time)
{
    return askedOnce(m_state->folderTimes, folder, threadCovers(m_state->id).folderTime,
                     [&] { return folderTime(folder); })
           == time;
}

bool CoverFiles::fileStill(const QString &path, const LibraryStore::Stamp &stamp)
{
    return askedOnce(m_state->fileStamps, path, threadCovers(m_state->id).fileStamp,
                     [&] { return LibraryStore::stamp(path); })
           == stamp;
}

CoverFiles::CoverFiles() : m_state(std::make_unique<State>()) {}
CoverFiles::~CoverFiles()
{
    // A big import's listings, paths and covers are freed on a worker: the
    // import's end need not wait for them.
    if (m_state && m_state->folders.size() > 64)
        ModelTasks::release(std::shared_ptr<State>(std::move(m_state)));
}

namespace {

using Pending = CoverFiles::Pending;

bool ready(const Pending &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The cover `make` gives for `key`, made by the first caller and shared. A
// later caller waits for it, or with `pending` gets none while it is being
// made and `pending` set to it.
template <typename Key, typename Make>
std::optional<Cover> once(QMutex &mutex, QHash<Key, Pending> &made, const Key &key, Pending *pending, Make make)
{
    // Only the first caller needs a promise (its shared state is an allocation).
    std::optional<std::promise<std::optional<Cover>>> promise;
    Pending future;
    {
        QMutexLocker lock(&mutex);
        const auto known = made.constFind(key);
        if (known != made.constEnd()) {
            future = *known;
        } else {
            promise.emplace();
            made.insert(key, promise->get_future().share());
        }
    }
    if (future.valid()) {
        if (pending && !ready(future)) {
            *pending = future;
            return std::nullopt;
        }
        return future.get();
    }
    try {
        std::optional<Cover> value = make();
        promise->set_value(value);
        return value;
    } catch (...) {
        promise->set_exception(std::current_exception());
        throw;
    }
}

} // namespace

std::optional<Cover> CoverFiles::image(const QString &path, Pending *pending)
{
    ThreadCovers &mine = threadCovers(m_state->id);
    if (mine.image && mine.image->first == path)
        return mine.image->second.cover;
    // The cover made (and the stamp of its reading), kept as the thread's last.
    const auto remember = [&](const std::optional<Cover> &made, std::optional<LibraryStore::Stamp> stamp) {
        mine.image.emplace(path, ThreadCovers::Image{made, stamp});
    };
    // Whether the file is there is known as soon as it is read; only then is
    // its preview made, which takes far longer. A caller that does not wait
    // for the preview waits for the reading alone, to know the cover is there.
    std::promise<std::optional<Cover>> coverPromise;
    std::promise<bool> readPromise;
    Pending cover;
    std::shared_future<bool> read;
    {
        QMutexLocker lock(&m_state->mutex);
        const auto known = m_state->images.constFind(path);
        if (known != m_state->images.constEnd()) {
            cover = *known;
            // A cover made is made with its stamp noted: both are taken now.
            if (ready(cover)) {
                const auto stamp = m_state->readStamps.constFind(path);
                remember(cover.get(), stamp == m_state->readStamps.cend()
                                          ? std::nullopt
                                          : std::optional<LibraryStore::Stamp>(*stamp));
                return mine.image->second.cover;
            }
            read = m_state->imagesRead.value(path);
        } else {
            m_state->images.insert(path, coverPromise.get_future().share());
            m_state->imagesRead.insert(path, readPromise.get_future().share());
        }
    }
    if (cover.valid()) {
        if (pending && !ready(cover)) {
            if (read.get())
                *pending = cover;
            return std::nullopt;
        }
        return cover.get();
    }
    bool told = false;
    try {
        std::optional<LibraryStore::Stamp> stamp;
        const std::optional<QByteArray> bytes = readImageFile(path, &stamp);
        if (!bytes || !stamp || !settled(stamp->modified))
            stamp.reset();
        if (stamp) {
            QMutexLocker lock(&m_state->mutex);
            m_state->readStamps.insert(path, *stamp);
        }
        told = true;
        readPromise.set_value(bytes.has_value());
        std::optional<Cover> made;
        if (bytes)
            made = Cover::read(*bytes, path, Cover::identityOf(*bytes));
        m_state->spillPreview(made);
        coverPromise.set_value(made);
        remember(made, stamp);
        return made;
    } catch (...) {
        if (!told)
            readPromise.set_exception(std::current_exception());
        coverPromise.set_exception(std::current_exception());
        throw;
    }
}

std::optional<Cover> CoverFiles::imageIn(const QString &folder, const QString &name, Pending *pending)
{
    const std::shared_ptr<const Listing> names = listing(folder, true);
    // A folder that could not be listed is asked file by file, as before.
    if (!names->names || names->names->contains(name))
        return image(paths::appending(folder, name), pending);
    // Else the name as a disk that ignores case would find it.
    if (names->images.isEmpty())
        return std::nullopt;
    const auto spelt = names->images.constFind(name.toCaseFolded());
    if (spelt == names->images.cend())
        return std::nullopt;
    return image(paths::appending(folder, *spelt), pending);
}

std::optional<Cover> CoverFiles::shared(const QByteArray &picture, Pending *pending)
{
    // The tracks of an album mostly carry one picture and come one after
    // another on a thread: the last picture it met is asked first, by its
    // bytes while the thread keeps them. Comparing them costs less than
    // working out the identity (two passes of a hash over them), and in a
    // library of albums of ten tracks nine pictures in ten are the last one.
    ThreadCovers &mine = threadCovers(m_state->id);
    std::optional<std::pair<QByteArray, Cover>> &last = mine.picture;
    if (last && !mine.pictureBytes.isNull() && mine.pictureBytes.size() == picture.size()
        && (mine.pictureBytes.isSharedWith(picture)
            || std::memcmp(mine.pictureBytes.constData(), picture.constData(), size_t(picture.size())) == 0))
        return last->second;
    const QByteArray identity = Cover::identityOf(picture);
    if (last && last->first == identity)
        return last->second;
    std::optional<Cover> cover = once(m_state->mutex, m_state->pictures, identity, pending,
                                      [&] {
                                          std::optional<Cover> made = Cover::read(picture, QString(), identity);
                                          m_state->spillPreview(made);
                                          return made;
                                      });
    if (cover) {
        last.emplace(identity, *cover);
        // Kept up to a size that each reading thread can hold for nothing
        // much: a picture is the reader's own buffer, shared, not copied.
        constexpr qsizetype keptBytes = 2 * 1024 * 1024;
        mine.pictureBytes = picture.size() <= keptBytes ? picture : QByteArray();
    }
    return cover;
}

Cover CoverFiles::shared(const QByteArray &picture)
{
    return *shared(picture, nullptr);
}

} // namespace ImportScan
