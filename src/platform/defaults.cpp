#include "platform/defaults.h"

#include "platform/allocator.h"
#include "platform/appfolders.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/statefile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <cerrno>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(settingsLog, "vontaro.settings")

namespace Defaults {
namespace {

// The library's paths (tens of thousands) are kept in a file of their own, so
// that a change of any small setting rewrites a few kilobytes rather than the
// whole library, and a damaged settings file cannot shorten the library.
const QString libraryPathsKey = u"libraryPaths"_s;
// The compact form: the count of paths, then each path's count of UTF-16
// units and its units, all little-endian, copied whole. The earlier form (a
// QDataStream of the list, under its own magic text) is still read, once.
constexpr char pathsMagic[] = "VONTARO-PATHS-2\n";
constexpr char streamedPathsMagic[] = "VONTARO-PATHS\n";
constexpr qsizetype digestSize = 32;
constexpr qint64 largestSettings = 64 << 20;
constexpr qint64 largestPaths = qint64(1) << 30;

QString folder()
{
    return AppFolders::configHome() + u"/Vontaro"_s;
}

// Where QSettings keeps the native user settings of "Vontaro"/"Vontaro".
QString settingsFile()
{
    return folder() + u"/Vontaro.conf"_s;
}

QString pathsFile()
{
    return folder() + u"/Library.paths"_s;
}

// QSettings treats "/" as a group separator and "\" specially: keep every key flat.
QString storedKey(const QString &key)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(key, QByteArray(), "/\\"));
}

QString callerKey(const QString &stored)
{
    return QUrl::fromPercentEncoding(stored.toLatin1());
}

// QSettings reads and writes its files itself, waiting on a FIFO and following
// links; it is only ever given a private copy. The real file is read with the
// checks of statefile::read and replaced through statefile::AtomicFile.
//
// The copy lies in a folder of its own made for this one read or write and
// removed with it: a folder kept for the process's life stays behind in the
// temporary folder whenever the process is killed.
//
// None when the copy could not be made (the temporary folder full or not
// there): the settings are then not known, which is not the same as none.
std::optional<QMap<QString, QVariant>> parseSettings(const QByteArray &bytes)
{
    QMap<QString, QVariant> values;
    const QTemporaryDir folder;
    if (!folder.isValid())
        return std::nullopt;
    const QString scratch = folder.filePath(u"read.conf"_s);
    {
        QFile copy(scratch);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(bytes) != bytes.size()
            || !copy.flush())
            return std::nullopt;
    }
    {
        QSettings file(scratch, QSettings::IniFormat);
        for (const QString &key : file.allKeys())
            values.insert(callerKey(key), file.value(key));
    }
    QFile::remove(scratch);
    return values;
}

QByteArray formatSettings(const QMap<QString, QVariant> &values)
{
    const QTemporaryDir folder;
    if (!folder.isValid())
        throw TavoError(u"Brak miejsca na pliki tymczasowe."_s);
    const QString scratch = folder.filePath(u"write.conf"_s);
    QSettings::Status status;
    {
        QSettings file(scratch, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            file.setValue(storedKey(it.key()), it.value());
        file.sync();
        status = file.status();
    }
    const statefile::Contents written = statefile::read(scratch, largestSettings);
    QFile::remove(scratch);
    if (status != QSettings::NoError || written.state == statefile::Contents::State::unusable)
        throw TavoError(u"Nie udało się przygotować pliku ustawień."_s);
    return written.bytes;
}

// Writes the paths file: the magic text, the payload (the count, then each
// path's count of UTF-16 units and its units, little-endian), then the
// SHA-256 of the payload. Written a piece at a time, with the digest worked
// out along the way: a library's paths are megabytes, and the whole file
// made at once (then copied behind its magic text) held them twice more.
void writePaths(const QString &file, const QStringList &paths)
{
    statefile::AtomicFile target(file);
    target.write(pathsMagic, qint64(sizeof pathsMagic - 1));
    sha256::Running digest;
    constexpr qsizetype piece = 256 * 1024;
    QByteArray buffer;
    buffer.reserve(piece);
    const auto flush = [&] {
        digest.add(buffer);
        target.write(buffer);
        buffer.resize(0);
    };
    const auto count = [&](qsizetype n) {
        uchar bytes[4];
        qToLittleEndian<quint32>(quint32(n), bytes);
        buffer.append(reinterpret_cast<const char *>(bytes), 4);
    };
    count(paths.size());
    for (const QString &path : paths) {
        count(path.size());
        const qsizetype at = buffer.size();
        buffer.resize(at + 2 * path.size());
        qToLittleEndian<char16_t>(path.utf16(), path.size(), buffer.data() + at);
        if (buffer.size() >= piece)
            flush();
    }
    flush();
    target.write(digest.result());
    target.commit();
}

// The earlier form's payload: the list as QDataStream (version Qt_6_4) wrote it.
std::optional<QStringList> parseStreamedPaths(const QByteArray &payload)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    // Read as QDataStream reads a QStringList (a count, then each text), but
    // a count the payload cannot hold is refused first: QDataStream would
    // make room for all of them at once, and a count of billions in a file
    // whose digest matches asked for tens of gigabytes. Each text takes at
    // least its four-byte length.
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count > quint64(payload.size()) / 4)
        return std::nullopt;
    QStringList paths;
    paths.reserve(qsizetype(count));
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString path;
        in >> path;
        paths.append(std::move(path));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return paths;
}

// The stored paths; none when the file is cut short, changed or not ours.
// `streamed` tells whether it was of the earlier form.
std::optional<QStringList> parsePaths(const QByteArray &bytes, bool *streamed = nullptr,
                                      const KnownText &known = {})
{
    const bool compact = bytes.startsWith(pathsMagic);
    const qsizetype head = qsizetype(compact ? sizeof pathsMagic - 1 : sizeof streamedPathsMagic - 1);
    if (streamed)
        *streamed = !compact;
    if (bytes.size() < head + digestSize || !(compact || bytes.startsWith(streamedPathsMagic)))
        return std::nullopt;
    // A view into the bytes read, not a copy of megabytes of paths.
    const QByteArray payload = QByteArray::fromRawData(bytes.constData() + head, bytes.size() - head - digestSize);
    if (sha256::of(payload) != bytes.right(digestSize))
        return std::nullopt;
    return compact ? libraryPathsFromPayload(payload, known) : parseStreamedPaths(payload);
}

struct Store {
    std::mutex mutex;
    bool loaded = false; // the settings file was read
    // The paths are read only when first asked for: tens of thousands of
    // them take a start tens of milliseconds, which the window's first
    // settings (its language) need not wait for. Read without the lock, so
    // that other settings can be read meanwhile; `generation` tells a read
    // made before a reload or a clear.
    bool pathsLoaded = false;
    bool pathsLoading = false;
    quint64 generation = 0;
    QMap<QString, QVariant> values; // keyed by the caller's key
    // The paths are in their own file (read from it, or written there since);
    // until then a value read from the settings file stays there too.
    bool pathsInOwnFile = false;
    // The settings file was there but could not be read (not a regular file,
    // no permission, far too large).
    bool settingsUnreadable = false;
    // The paths file was there but could not be used.
    bool pathsDamaged = false;

    // What the writer thread has still to write.
    std::condition_variable idle;
    bool settingsDirty = false;
    bool pathsDirty = false;
    bool writing = false;
    bool writerDone = false; // the thread has ended its loop (it may still be joined)
    bool postRoutineAdded = false;
    std::vector<QVariant> discarded; // values replaced, for the writer to free
    std::thread thread;

    ~Store();
};

Store &store()
{
    static Store s;
    return s;
}

void writeSnapshot(Store &s, std::unique_lock<std::mutex> &lock)
{
    const bool paths = std::exchange(s.pathsDirty, false);
    const bool settings = std::exchange(s.settingsDirty, false);
    const QMap<QString, QVariant> values = s.values; // shared, not copied
    const bool pathsInOwnFile = s.pathsInOwnFile;
    const bool settingsUnreadable = s.settingsUnreadable;
    s.writing = true;
    lock.unlock();

    bool pathsWritten = false;
    if (paths) {
        try {
            const auto list = values.constFind(libraryPathsKey);
            QDir().mkpath(folder());
            if (list == values.constEnd()) {
                // Nothing stored: no file, rather than an empty list that hides an old value.
                if (::unlink(paths::encode(pathsFile()).constData()) != 0 && errno != ENOENT)
                    PosixError::throwErrno();
            } else {
                writePaths(pathsFile(), list->toStringList());
            }
            pathsWritten = true;
            statefile::report(statefile::Kind::libraryPaths, nullptr);
        } catch (...) {
            statefile::report(statefile::Kind::libraryPaths, std::current_exception());
        }
    }
    // A value taken over from the settings file leaves it only once it is safe in its own.
    const bool dropOldPaths = pathsWritten && !pathsInOwnFile;
    if (settings || dropOldPaths) {
        try {
            QMap<QString, QVariant> small = values;
            if (pathsInOwnFile || pathsWritten)
                small.remove(libraryPathsKey);
            QDir().mkpath(folder());
            statefile::AtomicFile file(settingsFile());
            // A settings file that could not be read is never replaced by
            // what little is known without it.
            if (settingsUnreadable)
                throw TavoError(u"Pliku ustawień nie dało się odczytać, więc nie został zastąpiony."_s);
            file.write(formatSettings(small));
            file.commit();
            statefile::report(statefile::Kind::settings, nullptr);
        } catch (...) {
            statefile::report(statefile::Kind::settings, std::current_exception());
        }
    }

    lock.lock();
    if (pathsWritten)
        s.pathsInOwnFile = true;
    s.writing = false;
    s.idle.notify_all();
}

// Runs while there is something to write, then ends: a thread kept for the
// life of the process would end only in the static teardown, after the
// libraries it used (OpenSSL's per-thread state) have been torn down.
void writerLoop(Store &s)
{
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.discarded.empty()) {
            std::vector<QVariant> gone = std::exchange(s.discarded, {});
            lock.unlock();
            gone.clear();
            lock.lock();
        } else if (s.settingsDirty || s.pathsDirty) {
            writeSnapshot(s, lock);
        } else {
            break;
        }
    }
    s.writerDone = true;
}

Store::~Store()
{
    if (thread.joinable())
        thread.join();
}

// Writes reach the files on a thread of their own, in order and coalesced:
// the in-memory copy is the truth for readers; the files catch up.
void markDirtyLocked(Store &s, const QString &key)
{
    if (key == libraryPathsKey)
        s.pathsDirty = true;
    else
        s.settingsDirty = true;
    if (s.thread.joinable() && !s.writerDone)
        return; // the running writer takes this up before it ends
    // An ended writer no longer needs the lock; joining it under the lock is safe.
    if (s.thread.joinable())
        s.thread.join();
    s.writerDone = false;
    s.thread = std::thread([&s] { writerLoop(s); });
    if (!s.postRoutineAdded && QCoreApplication::instance()) {
        // Everything assigned reaches the file before the application's
        // objects go away, not in the static teardown after them.
        qAddPostRoutine(&Defaults::flush);
        s.postRoutineAdded = true;
    }
}

// What the paths' own file held.
struct StoredPaths {
    // The paths; none when there is no file, or when it is damaged.
    std::optional<QStringList> list;
    // Whether there was a file at all.
    bool present = false;
    // Whether it was of the earlier form, worth writing again.
    bool streamed = false;
};

StoredPaths readPaths(const KnownText &known = {})
{
    StoredPaths stored;
    bool unusable = false;
    qint64 size = 0;
    std::optional<posixfile::File> opened = statefile::openRegular(pathsFile(), largestPaths, &size, &unusable);
    stored.present = opened || unusable;
    if (!opened)
        return stored;
    // Mapped where it can be held unchanged meanwhile: megabytes of paths,
    // each then copied once, into its own text, or not at all when known.
    const statefile::FileBytes read(*opened, size);
    if (read.data() || size == 0)
        stored.list = parsePaths(QByteArray::fromRawData(read.data(), qsizetype(size)), &stored.streamed, known);
    if (!stored.list)
        qCWarning(settingsLog, "%s is damaged and not used", qUtf8Printable(pathsFile()));
    return stored;
}

void takePathsLocked(Store &s, StoredPaths stored)
{
    auto &[list, present, streamed] = stored;
    s.pathsLoaded = true;
    s.pathsDamaged = present && !list;
    if (present) {
        // Once the paths have a file of their own, a list an earlier version
        // kept among the settings never counts again: a process killed between
        // writing that file and the settings without it leaves the old list
        // behind, and were the file damaged later, that stale list would stand
        // in for the records. It leaves the settings file now.
        const bool stale = s.values.remove(libraryPathsKey) > 0;
        if (list)
            s.values.insert(libraryPathsKey, *list);
        s.pathsInOwnFile = true;
        if (stale)
            markDirtyLocked(s, QString());
        // Of the earlier form: written once in the compact one.
        if (list && streamed)
            markDirtyLocked(s, libraryPathsKey);
        return;
    }
    // Kept by an earlier version in the settings file: moved to a file of its own.
    if (s.values.contains(libraryPathsKey))
        markDirtyLocked(s, libraryPathsKey);
}

void loadLocked(Store &s)
{
    if (s.loaded)
        return;
    s.loaded = true;
    s.pathsLoaded = false;
    s.pathsDamaged = false;
    ++s.generation;
    s.values.clear();
    s.pathsInOwnFile = false;
    const statefile::Contents settings = statefile::read(settingsFile(), largestSettings);
    s.settingsUnreadable = settings.state == statefile::Contents::State::unusable;
    if (settings.state == statefile::Contents::State::read) {
        // Settings read but not understood (no room to give QSettings its
        // copy) count as unreadable: were they taken as none, the next save
        // would replace every one of them with the defaults.
        if (std::optional<QMap<QString, QVariant>> parsed = parseSettings(settings.bytes)) {
            s.values = std::move(*parsed);
        } else {
            s.settingsUnreadable = true;
            qCWarning(settingsLog, "%s is not read: no temporary copy of it could be made",
                      qUtf8Printable(settingsFile()));
        }
    }
    // Paths an earlier version kept among the settings are settled at once:
    // their own file, when there is one, holds them instead.
    if (s.values.contains(libraryPathsKey))
        takePathsLocked(s, readPaths());
    else
        s.pathsInOwnFile = true; // the settings file holds none to move
}

// Settings and paths both read.
void loadPathsLocked(Store &s, std::unique_lock<std::mutex> &lock, const KnownText &known = {})
{
    loadLocked(s);
    while (!s.pathsLoaded) {
        if (s.pathsLoading) {
            s.idle.wait(lock, [&s] { return !s.pathsLoading; });
            continue;
        }
        s.pathsLoading = true;
        const quint64 generation = s.generation;
        lock.unlock();
        StoredPaths stored;
        try {
            stored = readPaths(known);
        } catch (...) {
            lock.lock();
            s.pathsLoading = false;
            s.idle.notify_all();
            throw;
        }
        lock.lock();
        s.pathsLoading = false;
        s.idle.notify_all();
        // Read again when the store was reloaded or cleared meanwhile; an
        // assignment meanwhile stands.
        if (generation == s.generation && !s.pathsLoaded)
            takePathsLocked(s, std::move(stored));
        else
            loadLocked(s);
    }
}

// Reads the settings, and the paths too when `key` is theirs.
void loadForLocked(Store &s, std::unique_lock<std::mutex> &lock, const QString &key, const KnownText &known)
{
    if (key == libraryPathsKey)
        loadPathsLocked(s, lock, known);
    else
        loadLocked(s);
}

// `known` as for libraryPaths().
std::optional<QVariant> get(const QString &key, const KnownText &known = {})
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    loadForLocked(s, lock, key, known);
    auto it = s.values.constFind(key);
    if (it == s.values.constEnd())
        return std::nullopt;
    return *it;
}

void put(const QString &key, const QVariant &value)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    loadLocked(s);
    if (key == libraryPathsKey) {
        // The value given replaces whatever the file holds: no need to read it.
        s.pathsLoaded = true;
        s.pathsDamaged = false;
    }
    // The value given up (the library's list of 20,000 paths, say) is freed
    // by the writer, which the change starts anyway, not by the caller.
    if (auto it = s.values.find(key); it != s.values.end())
        s.discarded.push_back(std::exchange(*it, value));
    else
        s.values.insert(key, value);
    markDirtyLocked(s, key);
}

std::optional<QStringList> stringListOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList)
        return v.toStringList();
    // QSettings gives a one-element list back as a plain string.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    return std::nullopt;
}

} // namespace

std::optional<QStringList> libraryPathsFromPayload(const QByteArray &payload, const KnownText &known)
{
    const uchar *at = reinterpret_cast<const uchar *>(payload.constData());
    const uchar *const end = at + payload.size();
    if (end - at < 4)
        return std::nullopt;
    const quint32 count = qFromLittleEndian<quint32>(at);
    at += 4;
    // Each path takes at least its count: a count beyond that is not believed.
    if (count > quint64(end - at) / 4)
        return std::nullopt;
    QStringList paths;
    paths.reserve(qsizetype(count));
    // Tens of thousands of texts, as many bytes as the payload, and a header
    // each, unless the caller holds them already.
    if (!known)
        allocator::makeRoom(size_t(end - at) + size_t(count) * 24);
    std::u16string spelled; // a known path's text, taken out of the file's byte order
    for (quint32 p = 0; p < count; ++p) {
        if (end - at < 4)
            return std::nullopt;
        const quint32 units = qFromLittleEndian<quint32>(at);
        at += 4;
        if (units > quint64(end - at) / 2)
            return std::nullopt;
        if (known) {
            spelled.resize(units);
            qFromLittleEndian<char16_t>(at, qsizetype(units), spelled.data());
            const QStringView text(spelled.data(), qsizetype(units));
            QString held = known(qsizetype(p), text);
            paths.append(!held.isNull() && held == text ? std::move(held) : text.toString());
        } else {
            QString path(qsizetype(units), Qt::Uninitialized);
            qFromLittleEndian<char16_t>(at, qsizetype(units), path.data());
            paths.append(std::move(path));
        }
        at += 2 * size_t(units);
    }
    if (at != end)
        return std::nullopt;
    return paths;
}

std::optional<QString> string(const QString &key)
{
    auto v = get(key);
    if (!v || !v->canConvert<QString>() || v->typeId() == QMetaType::QStringList)
        return std::nullopt;
    return v->toString();
}

std::optional<qint64> integer(const QString &key)
{
    auto v = get(key);
    if (!v)
        return std::nullopt;
    bool ok = false;
    const qint64 n = v->toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> number(const QString &key)
{
    auto v = get(key);
    if (!v)
        return std::nullopt;
    bool ok = false;
    const double n = v->toDouble(&ok);
    return ok ? std::optional<double>(n) : std::nullopt;
}

std::optional<bool> boolean(const QString &key)
{
    auto v = get(key);
    if (!v)
        return std::nullopt;
    const QString t = v->toString();
    if (t == u"true"_s || t == u"1"_s)
        return true;
    if (t == u"false"_s || t == u"0"_s)
        return false;
    return std::nullopt;
}

std::optional<QStringList> libraryPaths(const KnownText &known)
{
    const auto v = get(libraryPathsKey, known);
    return v ? stringListOf(*v) : std::nullopt;
}

std::optional<QStringList> stringList(const QString &key)
{
    const auto v = get(key);
    return v ? stringListOf(*v) : std::nullopt;
}

std::optional<QMap<QString, QString>> stringMap(const QString &key)
{
    auto v = string(key);
    if (!v)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(v->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One damaged entry costs only itself: treating the whole map as absent
        // would let the next save overwrite every good entry with nothing.
        if (it.value().isString())
            map.insert(it.key(), it.value().toString());
    }
    return map;
}

void setString(const QString &key, const QString &value) { put(key, value); }
void setInteger(const QString &key, qint64 value) { put(key, value); }
void setNumber(const QString &key, double value) { put(key, value); }
void setBoolean(const QString &key, bool value) { put(key, value); }
void setStringList(const QString &key, const QStringList &value) { put(key, value); }

void shareStringList(const QString &key, const QStringList &before, const QStringList &value)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    const auto held = s.values.find(key);
    if (held == s.values.end() || held->typeId() != QMetaType::QStringList
        || !static_cast<const QStringList *>(held->constData())->isSharedWith(before))
        return;
    // `before` still holds the list given up: it is not freed under the lock.
    *held = QVariant(value);
}

void setStringMap(const QString &key, const QMap<QString, QString> &value)
{
    QJsonObject object;
    for (auto it = value.begin(); it != value.end(); ++it)
        object.insert(it.key(), it.value());
    put(key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void remove(const QString &key)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    loadLocked(s);
    if (key == libraryPathsKey) {
        s.pathsLoaded = true;
        s.pathsDamaged = false;
    }
    s.values.remove(key);
    markDirtyLocked(s, key);
}

bool contains(const QString &key)
{
    return get(key).has_value();
}

bool mayContain(const QString &key)
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    loadLocked(s);
    if (key == libraryPathsKey && !s.pathsLoaded)
        return s.pathsLoading || paths::exists(pathsFile());
    return s.values.contains(key);
}

bool libraryPathsDamaged()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    loadPathsLocked(s, lock);
    return s.pathsDamaged;
}

std::optional<QString> setAsideLibraryPaths()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    // Not while a save of the paths may be replacing it.
    s.idle.wait(lock, [&s] { return !s.pathsDirty && !s.writing; });
    if (!s.pathsDamaged)
        return std::nullopt;
    std::optional<QString> aside = statefile::setAside(pathsFile());
    if (aside)
        s.pathsDamaged = false;
    return aside;
}

void removeLeftovers()
{
    statefile::removeLeftovers(settingsFile());
    statefile::removeLeftovers(pathsFile());
}

void flush()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&s] { return !s.settingsDirty && !s.pathsDirty && !s.writing; });
}

void reload()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    s.idle.wait(lock, [&s] { return !s.settingsDirty && !s.pathsDirty && !s.writing; });
    s.values.clear();
    s.loaded = false;
    s.pathsLoaded = false;
    ++s.generation;
}

void clear()
{
    Store &s = store();
    std::unique_lock lock(s.mutex);
    s.values.clear();
    s.loaded = true;
    s.pathsLoaded = true;
    ++s.generation;
    s.pathsInOwnFile = true;
    s.settingsUnreadable = false;
    s.pathsDamaged = false;
    markDirtyLocked(s, QString());
    markDirtyLocked(s, libraryPathsKey);
    s.idle.wait(lock, [&s] { return !s.settingsDirty && !s.pathsDirty && !s.writing; });
}

} // namespace Defaults
