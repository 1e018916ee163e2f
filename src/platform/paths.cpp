#include "platform/paths.h"

#include "platform/workerpool.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QThreadPool>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace paths {

QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}

QStringView lastComponentView(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

QString lastComponent(const QString &path)
{
    const QStringView name = lastComponentView(path);
    return name.size() == path.size() ? path : name.toString();
}

QStringView extensionView(QStringView path)
{
    const QStringView name = lastComponentView(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return QStringView();
    return name.sliced(dot + 1);
}

QString extension(const QString &path)
{
    return extensionView(path).toString();
}

QStringView deletingExtensionView(QStringView path)
{
    const QStringView ext = extensionView(path);
    if (ext.isEmpty())
        return path;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.first(path.size() - ext.size() - 1);
}

QString deletingExtension(const QString &path)
{
    const QStringView stem = deletingExtensionView(path);
    return stem.size() == path.size() ? path : stem.toString();
}

QString parent(const QString &path)
{
    return parentView(path).toString();
}

QStringView parentView(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringView();
    return path.first(slash == 0 ? 1 : slash);
}

QString appending(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return component;
    if (path.endsWith(u'/'))
        return path + component;
    return path + u'/' + component;
}

QString standardized(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    // Above the root there is only the root: "/.." and "/../a" are "/" and "/a".
    while (clean.startsWith(u"/.."_s) && (clean.size() == 3 || clean[3] == u'/'))
        clean = clean.size() == 3 ? u"/"_s : clean.mid(3);
    return clean;
}

QString resolvingLinks(const QString &path)
{
    const QString clean = standardized(path);
    QString prefix = clean;
    QString rest;
    while (!prefix.isEmpty()) {
        const QString canonical = QFileInfo(prefix).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : appending(canonical, rest);
        const QString last = lastComponent(prefix);
        rest = rest.isEmpty() ? last : last + u'/' + rest;
        const QString up = parent(prefix);
        if (up == prefix)
            break;
        prefix = up;
    }
    return clean;
}

namespace {
bool lstatOk(const QString &path, struct stat &st)
{
    return ::lstat(encode(path).constData(), &st) == 0;
}
} // namespace

bool isSymbolicLink(const QString &path)
{
    struct stat st;
    return lstatOk(path, st) && S_ISLNK(st.st_mode);
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return lstatOk(path, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const QString &path)
{
    struct stat st;
    return lstatOk(path, st) && S_ISDIR(st.st_mode);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::stat(encode(path).constData(), &st) == 0;
}

qint64 modifiedTime(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec);
}

Stamp stampOf(const struct stat &st)
{
    return Stamp{qint64(st.st_size), modifiedTime(st)};
}

std::optional<qint64> fileSize(const QString &path)
{
    struct stat st;
    if (!lstatOk(path, st))
        return std::nullopt;
    return qint64(st.st_size);
}

namespace {
// A folder's entries without "." and ".." (and hidden ones when asked), each
// with the type its directory entry gives (DT_UNKNOWN where the file system
// gives none); none when the folder cannot be read.
struct Named {
    QString name;
    unsigned char type;
    QByteArray bytes; // the name as stored, kept only when `name` does not give it back
};
// With `listed`, every name list() gives is added to its names, and its time
// is the folder's modification time before the first entry was read.
std::optional<std::vector<Named>> entriesOf(const QString &folder, bool skipHidden,
                                            std::vector<Named> *unreadable = nullptr,
                                            FolderListing *listed = nullptr)
{
    DIR *dir = ::opendir(encode(folder).constData());
    if (!dir)
        return std::nullopt;
    if (listed) {
        struct stat st {};
        if (::fstat(::dirfd(dir), &st) == 0)
            listed->modified = modifiedTime(st);
    }
    std::vector<Named> entries;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0))
            continue;
        if (skipHidden && n[0] == '.') {
            if (listed)
                listed->names.append(QFile::decodeName(n));
            continue;
        }
        QString name = QFile::decodeName(n);
        if (listed)
            listed->names.append(name);
        // Bytes that are not UTF-8 decode to U+FFFD; such a name does not come back.
        if (unreadable && name.contains(QChar::ReplacementCharacter) && encode(name) != n) {
            unreadable->push_back({std::move(name), entry->d_type, QByteArray(n)});
            continue;
        }
        entries.push_back({std::move(name), entry->d_type, {}});
    }
    ::closedir(dir);
    return entries;
}
} // namespace

std::optional<QStringList> list(const QString &folder)
{
    const std::optional<std::vector<Named>> entries = entriesOf(folder, false);
    if (!entries)
        return std::nullopt;
    QStringList names;
    names.reserve(qsizetype(entries->size()));
    for (const Named &named : *entries)
        names.append(named.name);
    return names;
}

namespace {
// The kind of an entry from its directory type, else from lstat of `name`.
void classify(WalkEntry &entry, unsigned char type, const QByteArray &name)
{
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(name.constData(), &st) == 0) {
            entry.isLink = S_ISLNK(st.st_mode);
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isRegular = S_ISREG(st.st_mode);
        }
    } else {
        entry.isLink = type == DT_LNK;
        entry.isDirectory = type == DT_DIR;
        entry.isRegular = type == DT_REG;
    }
}

// A folder's entries as the walk gives them, with the unreadable ones (names
// that are not UTF-8) apart when asked; none when the folder cannot be read.
std::optional<std::vector<WalkEntry>> walkEntriesOf(const QString &folder, bool skipHidden,
                                                    std::vector<WalkEntry> *unreadable,
                                                    FolderListing *listed = nullptr)
{
    // The directory's own entry types spare a stat per entry (a library of
    // 50,000 files otherwise spends most of its walk in lstat); only a file
    // system that leaves them unknown is asked entry by entry.
    std::vector<Named> unnamed;
    const std::optional<std::vector<Named>> entries =
        entriesOf(folder, skipHidden, unreadable ? &unnamed : nullptr, listed);
    if (!entries)
        return std::nullopt;
    for (const Named &named : unnamed) {
        WalkEntry entry;
        entry.path = appending(folder, named.name);
        classify(entry, named.type, encode(folder) + '/' + named.bytes);
        unreadable->push_back(std::move(entry));
    }
    std::vector<WalkEntry> walked;
    walked.reserve(entries->size());
    for (const Named &named : *entries) {
        WalkEntry entry;
        entry.path = appending(folder, named.name);
        classify(entry, named.type, named.type == DT_UNKNOWN ? encode(entry.path) : QByteArray());
        walked.push_back(std::move(entry));
    }
    return walked;
}

// Returns false when the visitor asked to stop.
bool walkFolder(const QString &folder, bool skipHidden, const std::function<bool(const WalkEntry &)> &visit,
                std::vector<WalkEntry> *unreadable)
{
    const std::optional<std::vector<WalkEntry>> entries = walkEntriesOf(folder, skipHidden, unreadable);
    if (!entries)
        return true;
    for (const WalkEntry &entry : *entries) {
        if (!visit(entry))
            return false;
        if (entry.isDirectory && !walkFolder(entry.path, skipHidden, visit, unreadable))
            return false;
    }
    return true;
}

// One folder of a concurrent walk: what its listing kept, in listing order,
// each subfolder with the folder it became.
struct ListedFolder {
    struct Item {
        WalkEntry entry;
        bool kept = false;
        ListedFolder *folder = nullptr;
    };
    QString path;
    std::vector<Item> items;
    std::vector<WalkEntry> unreadable;
    std::optional<FolderListing> listed; // when the walk's listings are asked for
};

// The folders still to list, shared by the threads that list them. The
// calling thread lists too, so the walk ends even when no other thread ever runs.
class FolderQueue
{
public:
    // `addThread` starts another thread that calls work() (or none, when no
    // thread is free), at most `extra` times, each time `sharedFrom` folders
    // wait to be listed.
    FolderQueue(const QStringList &roots, bool skipHidden, bool withUnreadable, bool withListings,
                const std::function<bool(const WalkEntry &)> &keep, int extra, qsizetype sharedFrom,
                std::function<void()> addThread)
        : m_skipHidden(skipHidden), m_withUnreadable(withUnreadable), m_withListings(withListings), m_keep(keep),
          m_extra(extra), m_sharedFrom(sharedFrom), m_addThread(std::move(addThread))
    {
        for (const QString &root : roots)
            m_roots.push_back(&m_folders.emplace_back(ListedFolder{root, {}, {}, {}}));
        // Taken from the back: the first root is listed first.
        m_waiting.assign(m_roots.rbegin(), m_roots.rend());
    }

    // Taken once the walk is over, for putting its lists together.
    const std::vector<ListedFolder *> &roots() const { return m_roots; }
    std::deque<ListedFolder> &folders() { return m_folders; }

    // Lists folders until none is left to list nor being listed.
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_waiting.empty() || m_listing == 0; });
            if (m_waiting.empty())
                return;
            ListedFolder *folder = m_waiting.back();
            m_waiting.pop_back();
            ++m_listing;
            lock.unlock();
            list(*folder);
            lock.lock();
            --m_listing;
            qsizetype added = 0;
            for (ListedFolder::Item &item : folder->items) {
                if (!item.entry.isDirectory)
                    continue;
                item.folder = &m_folders.emplace_back(ListedFolder{item.entry.path, {}, {}, {}});
                m_waiting.push_back(item.folder);
                ++added;
            }
            if (m_listing == 0 || added > 1)
                m_changed.notify_all();
            else if (added == 1)
                m_changed.notify_one();
            // Threads are added while folders pile up, not all at once: a
            // tree of a few dozen folders needs no more than one or two.
            if (m_added < m_extra && qsizetype(m_waiting.size()) >= m_sharedFrom) {
                ++m_added;
                lock.unlock();
                m_addThread();
                lock.lock();
            }
        }
    }

private:
    void list(ListedFolder &folder)
    {
        FolderListing listed;
        std::optional<std::vector<WalkEntry>> entries = walkEntriesOf(
            folder.path, m_skipHidden, m_withUnreadable ? &folder.unreadable : nullptr, m_withListings ? &listed : nullptr);
        if (!entries)
            return;
        if (m_withListings) {
            listed.folder = folder.path;
            folder.listed = std::move(listed);
        }
        folder.items.reserve(entries->size());
        for (WalkEntry &entry : *entries) {
            const bool kept = m_keep(entry);
            // Entries neither kept nor searched have no further use.
            if (kept || entry.isDirectory)
                folder.items.push_back({std::move(entry), kept, nullptr});
        }
    }

    const bool m_skipHidden;
    const bool m_withUnreadable;
    const bool m_withListings;
    const std::function<bool(const WalkEntry &)> &m_keep;
    const int m_extra;
    const qsizetype m_sharedFrom;
    const std::function<void()> m_addThread;
    int m_added = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ListedFolder> m_folders; // never moves what it holds
    std::vector<ListedFolder *> m_roots;
    std::vector<ListedFolder *> m_waiting;
    int m_listing = 0;
};

// The threads walks add: as many as the processors, Qt's default.
QThreadPool *walkThreads()
{
    static QThreadPool pool;
    return &pool;
}

} // namespace

void walk(const QString &root, bool skipHidden, const std::function<bool(const WalkEntry &)> &visit,
          std::vector<WalkEntry> *unreadable)
{
    walkFolder(root, skipHidden, visit, unreadable);
}

std::vector<std::vector<WalkEntry>> walkConcurrently(const QStringList &roots, bool skipHidden, int threads,
                                                     const std::function<bool(const WalkEntry &)> &keep,
                                                     std::vector<WalkEntry> *unreadable,
                                                     std::vector<FolderListing> *listings)
{
    // Listing a folder of a dozen files takes some microseconds, starting a
    // thread some tens: a thread is added only while this many folders wait,
    // so an album or two is walked on the calling thread alone. The added
    // threads are the walks' own, kept from one walk to the next: started and
    // ended for each walk, a thread per processor cost a 1,000-track import
    // milliseconds. A thread is added only when one of them is free: none
    // waits for a thread another job holds, and the calling thread lists as
    // well, so the walk goes on whatever pool the caller itself runs on.
    constexpr qsizetype sharedFrom = 16;
    std::optional<FolderQueue> queue;
    // Each added thread is done with the queue before it goes, however the
    // walk ends.
    FreeHelpers helpers;
    const int extra = std::max(0, threads - 1);
    const auto addThread = [&] { helpers.tryStart(walkThreads(), [&queue] { queue->work(); }); };
    queue.emplace(roots, skipHidden, unreadable != nullptr, listings != nullptr, keep, extra, sharedFrom, addThread);
    queue->work();
    helpers.waitForAll();
    if (listings) {
        for (ListedFolder &folder : queue->folders()) {
            if (folder.listed)
                listings->push_back(std::move(*folder.listed));
        }
    }

    // Put together in the order of walk(): each root in turn, depth first, a
    // folder's unreadable entries where it is entered. A stack, not
    // recursion, so that a deep tree cannot overflow the thread's stack.
    std::vector<std::vector<WalkEntry>> result;
    result.reserve(queue->roots().size());
    struct Frame {
        ListedFolder *folder;
        size_t next;
    };
    std::vector<Frame> stack;
    for (ListedFolder *root : queue->roots()) {
        std::vector<WalkEntry> &walked = result.emplace_back();
        stack.push_back({root, 0});
        if (unreadable)
            unreadable->insert(unreadable->end(), root->unreadable.begin(), root->unreadable.end());
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.folder->items.size()) {
                stack.pop_back();
                continue;
            }
            ListedFolder::Item &item = frame.folder->items[frame.next++];
            if (item.kept)
                walked.push_back(std::move(item.entry));
            if (item.folder) {
                if (unreadable)
                    unreadable->insert(unreadable->end(), item.folder->unreadable.begin(),
                                       item.folder->unreadable.end());
                stack.push_back({item.folder, 0});
            }
        }
    }
    return result;
}

} // namespace paths
