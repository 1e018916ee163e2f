#include "model/importscan.h"

#include "media/albumgrouping.h"
#include "media/audioinfo.h"
#include "model/listinplace.h"
#include "model/modeltasks.h"
#include "model/tavomodel.h"
#include "platform/mediaasset.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <vector>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A new track's id: a random (version 4) UUID, as QUuid::createUuid makes,
// drawn from a generator of the thread's own, seeded once from the system's
// source. An import makes one per file, tens of thousands at a start, and
// asking the system's source (the processor's random instruction) for each
// costs more than the rest of taking a stored record. Ids are never stored.
QUuid newTrackId()
{
    thread_local QRandomGenerator64 generator = QRandomGenerator64::securelySeeded();
    const quint64 high = generator.generate64();
    const quint64 low = generator.generate64();
    QUuid id;
    id.data1 = uint(high >> 32);
    id.data2 = ushort(high >> 16);
    id.data3 = ushort((high & 0x0FFF) | 0x4000); // version 4
    id.data4[0] = uchar(((low >> 56) & 0x3F) | 0x80); // the RFC 4122 variant
    for (int b = 1; b < 8; ++b)
        id.data4[b] = uchar(low >> (8 * (7 - b)));
    return id;
}

// What one chosen item is, from one lstat (links are never followed, so for
// anything that is not a link it says what stat would). `unreadableName`: an
// item that is not there under a name with U+FFFD in it, as a file or folder
// whose name is not UTF-8 is given (by the file dialog or a drop): no path
// here can name it.
enum class ItemKind : char { skipped, folder, audioFile, unreadableName };

ItemKind itemKind(const QString &url, const ImportScan::SeenItems *seen = nullptr)
{
    if (paths::lastComponent(url).startsWith(u'.'))
        return ItemKind::skipped;
    if (seen) {
        if (const ImportScan::SeenItem *item = seen->find(url)) {
            using Kind = ImportScan::SeenItem::Kind;
            if (item->kind == Kind::folder)
                return ItemKind::folder;
            return item->kind == Kind::regular && hasAudioExtension(url) ? ItemKind::audioFile : ItemKind::skipped;
        }
    }
    struct stat st;
    if (::lstat(paths::encode(url).constData(), &st) != 0)
        return errno == ENOENT && url.contains(QChar::ReplacementCharacter) ? ItemKind::unreadableName
                                                                             : ItemKind::skipped;
    if (S_ISLNK(st.st_mode))
        return ItemKind::skipped;
    if (S_ISDIR(st.st_mode))
        return ItemKind::folder;
    return S_ISREG(st.st_mode) && hasAudioExtension(url) ? ItemKind::audioFile : ItemKind::skipped;
}

// The threads an import reads on, kept between imports: starting them for
// every import and joining them at its end costs a few milliseconds each time.
QThreadPool &scanPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

// Runs `work(part)` for every part below `parts`, each on a thread of its own
// where there are threads to spare.
template <typename Work>
void inParts(qsizetype parts, Work work)
{
    if (parts == 1) {
        work(qsizetype(0));
        return;
    }
    std::vector<qsizetype> indices(static_cast<size_t>(parts));
    std::iota(indices.begin(), indices.end(), qsizetype(0));
    const ModelTasks::FilePoolWait waiting;
    QtConcurrent::blockingMap(&scanPool(), indices, [&](qsizetype part) { work(part); });
}

// Runs `work(i)` for every i below `count`, on several threads when there is
// enough of it.
template <typename Work>
void forEachIndex(qsizetype count, Work work)
{
    constexpr qsizetype threshold = 256;
    if (count < threshold) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    inParts(count, work);
}

} // namespace

namespace {

QStringList scanAudio(const QStringList &urls, qsizetype *unreadableNames, const ImportScan::SeenItems *seen,
                      std::vector<paths::FolderListing> *listings = nullptr)
{
    // The items are told apart on several threads (a saved library passes
    // every one of its files); the chosen folders are then walked together,
    // their folders listed on every core once there are enough of them.
    std::vector<ItemKind> kinds(size_t(urls.size()));
    forEachIndex(urls.size(), [&](qsizetype i) { kinds[size_t(i)] = itemKind(urls.at(i), seen); });
    QStringList folders;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (kinds[size_t(i)] == ItemKind::folder)
            folders.append(urls.at(i));
    }
    std::vector<paths::WalkEntry> unreadable;
    // The walker never descends into a link; a folder named like an audio
    // file is searched but is no track, and neither is a FIFO.
    const std::vector<std::vector<paths::WalkEntry>> walked = paths::walkConcurrently(
        folders, true, std::max(1, QThread::idealThreadCount()),
        [](const paths::WalkEntry &entry) { return entry.isRegular && hasAudioExtension(entry.path); },
        unreadableNames ? &unreadable : nullptr, listings);
    // Each item in its place: a folder's files where the folder was chosen.
    QStringList found;
    auto folder = walked.cbegin();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (kinds[size_t(i)] == ItemKind::folder) {
            for (const paths::WalkEntry &entry : *folder++)
                found.append(entry.path);
        } else if (kinds[size_t(i)] == ItemKind::audioFile) {
            found.append(urls.at(i));
        }
    }
    // What would have been taken, had its name been readable: an audio file,
    // or a folder that may hold some (and any chosen item whose name was lost).
    if (unreadableNames) {
        *unreadableNames += std::count(kinds.cbegin(), kinds.cend(), ItemKind::unreadableName);
        for (const paths::WalkEntry &entry : unreadable) {
            if (entry.isDirectory || (entry.isRegular && hasAudioExtension(entry.path)))
                ++*unreadableNames;
        }
    }
    return found;
}

} // namespace

QStringList scanAudio(const QStringList &urls, qsizetype *unreadableNames)
{
    return scanAudio(urls, unreadableNames, nullptr);
}

namespace ImportScan {


qint64 leadingNumber(QStringView fileName)
{
    qsizetype end = 0; // of the run of numeric characters the name begins with
    while (end < fileName.size()) {
        char32_t c = fileName.at(end).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && end + 1 < fileName.size() && fileName.at(end + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(fileName.at(end).unicode(), fileName.at(end + 1).unicode());
            width = 2;
        }
        if (!QChar::isNumber(c))
            break;
        end += width;
    }
    // Numeric characters that are not ASCII digits ("½", "①") do not read as a number.
    return text::parseDecimalInt64(fileName.first(end)).value_or(0);
}


namespace {

// What the metadata items of a non-FLAC file leave for one file. Each value is
// absent until an item of its kind appears; an item that yields nothing makes
// it absent again, so the last such item decides.
struct ItemValues {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QByteArray> artwork;
};

ItemValues applyMetadataItems(const QList<MetadataItem> &items, AudioInfo &info);

} // namespace

const QList<QLatin1StringView> &tagFrames()
{
    // Every frame applyMetadataItems() looks at: the common keys' frames, the
    // numbers, the dates and the album artist.
    static const QList<QLatin1StringView> frames = {"TIT2"_L1, "TPE1"_L1, "TALB"_L1, "APIC"_L1, "TDRC"_L1,
                                                    "TYER"_L1, "TPOS"_L1, "TRCK"_L1, "TPE2"_L1};
    return frames;
}

TagValues tagValues(const QList<MetadataItem> &items)
{
    TagValues result;
    const ItemValues values = applyMetadataItems(items, result.info);
    result.title = values.title;
    result.artist = values.artist;
    result.album = values.album;
    result.artwork = values.artwork;
    return result;
}

namespace {

ItemValues applyMetadataItems(const QList<MetadataItem> &items, AudioInfo &info)
{
    ItemValues values;
    std::optional<QString> albumArtist; // the last album artist's frame
    for (const MetadataItem &item : items) {
        const MetadataCommonKey key = item.commonKey;
        if (key == MetadataCommonKey::title)
            values.title = item.stringValue;
        else if (key == MetadataCommonKey::artist)
            values.artist = item.stringValue;
        else if (key == MetadataCommonKey::albumName)
            values.album = item.stringValue;
        else if (key == MetadataCommonKey::artwork)
            values.artwork = item.dataValue;

        const QString &id = item.identifier;
        if (id.contains(u"TPOS"_s) && item.stringValue)
            info.discNumber = firstPieceNumber(*item.stringValue).value_or(0);
        if ((id.contains(u"TRCK"_s) || id.contains(u"trackNumber"_s)) && item.stringValue) {
            if (const auto number = firstPieceNumber(*item.stringValue))
                info.trackNumber = *number;
        }
        if ((id.contains(u"TDRC"_s) || id.contains(u"TYER"_s) || key == MetadataCommonKey::creationDate)
            && item.stringValue)
            info.year = item.stringValue->left(4);
        if (id.contains(u"TPE2"_s) && item.stringValue)
            albumArtist = item.stringValue;
    }
    // In the tags' order, so that each is added where the block ends, into
    // a block made once, at its size.
    std::array<std::pair<QString, const QString *>, 4> tags;
    size_t count = 0;
    qsizetype units = 0;
    const auto add = [&](const QString &name, const std::optional<QString> &value, bool evenEmpty) {
        if (value && (evenEmpty || !value->isEmpty())) {
            tags[count++] = {name, &*value};
            units += Tags::unitsFor(name, *value);
        }
    };
    add(u"ALBUM"_s, values.album, false);
    add(u"ALBUMARTIST"_s, albumArtist, true);
    add(u"ARTIST"_s, values.artist, false);
    add(u"TITLE"_s, values.title, false);
    info.tags.reserve(units);
    for (size_t i = 0; i < count; ++i)
        info.tags.insert(tags[i].first, *tags[i].second);
    info.tags.squeeze();
    return values;
}

std::optional<QString> tag(const AudioInfo &info, const QString &name)
{
    const auto it = info.tags.constFind(name);
    if (it == info.tags.constEnd())
        return std::nullopt;
    return *it;
}

const QStringList &folderCoverNames()
{
    static const QStringList names = {u"cover.jpeg"_s, u"cover.jpg"_s, u"cover.bmp"_s,
                                      u"folder.jpg"_s, u"cover.png"_s, u"folder.png"_s};
    return names;
}

} // namespace

namespace {

// Everything of a track but its cover, and the file's embedded picture.
// `knownSize`: the file's size as the caller's stat of it gave, when it has one.
// `opened` gets the file's size and time as it was opened for the reading
// (none when it could not be).
Track readTags(const QString &path, std::optional<QByteArray> &embedded,
               std::optional<qint64> knownSize = std::nullopt, std::optional<paths::Stamp> *opened = nullptr)
{
    MediaAsset asset(path);
    std::optional<paths::Stamp> stamp;
    AudioInfo info = AudioInfo::read(path, asset, &stamp);
    if (opened)
        *opened = stamp;

    // FLAC tags come from our own reader only; the other files are asked for
    // the few frames used here, not for every item they hold.
    ItemValues values;
    if (paths::extensionView(path).compare(u"flac", Qt::CaseInsensitive) != 0)
        values = applyMetadataItems(asset.metadata(tagFrames()).value_or(QList<MetadataItem>()), info);

    // The names of the file and its folders are looked at in place, and made
    // texts of only where the tags leave them to name the track.
    const QStringView folder = paths::parentView(path);
    // The tracks of a folder mostly come one after another on one thread:
    // its name is matched against the disc pattern once for them.
    thread_local QString lastFolder;
    thread_local bool lastFolderIsDisc = false;
    if (lastFolder != folder) {
        lastFolder = folder.toString();
        lastFolderIsDisc = AlbumGrouping::folderDisc(paths::lastComponent(lastFolder)).has_value();
    }
    const bool discFolder = lastFolderIsDisc;

    // A present but empty tag or item counts as present.
    std::optional<QString> title = tag(info, u"TITLE"_s);
    if (!title)
        title = values.title;
    std::optional<QString> artist = tag(info, u"ALBUMARTIST"_s);
    if (!artist)
        artist = tag(info, u"ARTIST"_s);
    if (!artist)
        artist = values.artist;
    std::optional<QString> album = tag(info, u"ALBUM"_s);
    if (!album)
        album = values.album;

    const QStringView fileName = paths::lastComponentView(path);
    if (info.trackNumber == 0)
        info.trackNumber = leadingNumber(fileName);

    Track track;
    track.id = newTrackId();
    track.url = path;
    track.title = title ? std::move(*title) : paths::deletingExtensionView(fileName).toString();
    if (artist) {
        track.artist = std::move(*artist);
    } else {
        const QStringView albumFolder = discFolder ? paths::parentView(folder) : folder;
        track.artist = paths::lastComponentView(paths::parentView(albumFolder)).toString();
    }
    track.album = album ? std::move(*album) : paths::lastComponentView(folder).toString();
    // The size the open file gave, else the one the caller's stat of it gave.
    track.bytes = stamp ? stamp->size : knownSize ? *knownSize : paths::fileSize(path).value_or(0);

    embedded = info.picture ? info.picture : values.artwork;
    track.hasEmbeddedArt = embedded.has_value();
    info.picture.reset();
    track.info = info;
    return track;
}

enum class CoverChoice { other, embedded, needsEmbedded };

// Cover: the user's choice, an image named like the track, the embedded
// picture, then the usual cover files of the folder. The embedded picture is
// `embedded` when known (a stored record's), else made from `embeddedBytes`
// when the choice falls to it; `embeddedKnown` false: the track has an
// embedded picture that is not at hand, and the choice then stops where it
// would need it. With `pending`, a cover another thread is still making is
// left to come: the choice stops at it with no artwork and `pending` set.
CoverChoice chooseCover(Track &track, std::optional<Cover> &embedded, const std::optional<QByteArray> &embeddedBytes,
                        bool embeddedKnown, const QMap<QString, QString> &overrides, CoverFiles &covers,
                        CoverFiles::Pending *pending = nullptr)
{
    const auto waits = [pending] { return pending && pending->valid(); };
    const QString folder = paths::parent(track.url);
    track.artwork.reset();
    if (!overrides.isEmpty()) {
        const auto chosen = overrides.constFind(track.artist + QChar(u'\0') + track.album + QChar(u'\0') + folder);
        if (chosen != overrides.constEnd())
            track.artwork = covers.image(*chosen, pending);
    }
    if (!track.artwork && !waits()) {
        // The names are asked of the folder's listing: one text of the
        // thread's, made again in place, serves every track.
        const QStringView stem = paths::deletingExtensionView(paths::lastComponentView(track.url));
        thread_local QString name;
        name.resize(0);
        name.append(stem).append(u".jpeg");
        track.artwork = covers.imageIn(folder, name, pending);
        if (!track.artwork && !waits()) {
            name.resize(stem.size());
            name.append(u".jpg");
            track.artwork = covers.imageIn(folder, name, pending);
        }
    }
    if (track.artwork || waits())
        return CoverChoice::other;
    if (!embedded && embeddedBytes) {
        embedded = covers.shared(*embeddedBytes, pending);
        if (waits())
            return CoverChoice::embedded;
    }
    if (track.hasEmbeddedArt && !embeddedKnown && !embedded)
        return CoverChoice::needsEmbedded;
    if (embedded) {
        track.artwork = embedded;
        return CoverChoice::embedded;
    }
    for (qsizetype i = 0; !track.artwork && !waits() && i < folderCoverNames().size(); ++i)
        track.artwork = covers.imageIn(folder, folderCoverNames().at(i), pending);
    return CoverChoice::other;
}

} // namespace

Track readFile(const QString &path, const QMap<QString, QString> &overrides, CoverFiles &covers)
{
    std::optional<QByteArray> bytes;
    Track track = readTags(path, bytes);
    std::optional<Cover> embedded;
    chooseCover(track, embedded, bytes, true, overrides, covers);
    return track;
}


Track readFile(const QString &path, const QMap<QString, QString> &overrides)
{
    CoverFiles covers;
    return readFile(path, overrides, covers);
}


namespace {

bool overridden(const Track &track, const QMap<QString, QString> &overrides)
{
    return !overrides.isEmpty()
           && overrides.contains(track.artist + QChar(u'\0') + track.album + QChar(u'\0') + paths::parent(track.url));
}

// Whether the cover a record keeps may be the one the choice would make now,
// as far as can be told without the disk: the folder's time was recorded, the
// cover is not one held in memory alone, and no cover of the user's own applies.
bool storedCoverKept(const LibraryStore::Record &record, const QMap<QString, QString> &overrides)
{
    return record.folder != 0 && !overridden(record.track, overrides) && !(record.cover && record.cover->isHeld());
}

// Whether the disk agrees with a kept cover: the folder's entries are those
// it was chosen among (its time is the same) and the cover file is unchanged.
bool storedCoverUnchanged(const LibraryStore::Record &record, CoverFiles &covers)
{
    if (!covers.folderStill(paths::parent(record.track.url), record.folder))
        return false;
    return !record.cover || record.cover->isEmbedded() || covers.fileStill(record.cover->file(), record.coverFile);
}

// What a record keeps of the choice just made: the time of the folder listed
// for it and the stamp of the cover file read; a time of 0 when the choice
// cannot be kept (a cover of the user's own, a folder or file too freshly
// changed to be sure of).
std::pair<qint64, LibraryStore::Stamp> chosenCoverFacts(const Track &track, const QMap<QString, QString> &overrides,
                                                        CoverFiles &covers)
{
    if (overridden(track, overrides) || (track.artwork && track.artwork->isHeld()))
        return {0, {}};
    const qint64 time = covers.listedTime(paths::parent(track.url));
    if (time == 0 || !track.artwork || track.artwork->isEmbedded())
        return {time, {}};
    const std::optional<LibraryStore::Stamp> stamp = covers.readStamp(track.artwork->file());
    return stamp ? std::pair(time, *stamp) : std::pair(qint64(0), LibraryStore::Stamp{});
}

// Whether paths::standardized() would give `path` back as it is: absolute,
// with no empty, "." or ".." component and no slash at its end.
bool isStandardized(const QString &path)
{
    const qsizetype n = path.size();
    if (n == 0 || path.at(0) != u'/')
        return false;
    if (n == 1)
        return true;
    if (path.at(n - 1) == u'/')
        return false;
    qsizetype start = 1; // of the component being looked at
    for (qsizetype i = 1; i <= n; ++i) {
        if (i < n && path.at(i) != u'/')
            continue;
        const qsizetype length = i - start;
        if (length == 0 || (length == 1 && path.at(start) == u'.')
            || (length == 2 && path.at(start) == u'.' && path.at(start + 1) == u'.'))
            return false;
        start = i + 1;
    }
    return true;
}

// Whether path `i` of `chosen` may be taken from `record` as far as the
// record and the path tell: an audio file's name, not hidden, in the order an
// import gives, its cover kept.
bool recordTakeable(const QStringList &chosen, qsizetype i, const LibraryStore::Record &record,
                    const QMap<QString, QString> &overrides)
{
    const QString &path = chosen.at(i);
    return !paths::lastComponentView(path).startsWith(u'.') && hasAudioExtension(path) && isStandardized(path)
           && (i == 0 || text::finderCompare(path, chosen.at(i - 1)) > 0) && storedCoverKept(record, overrides);
}

// The record of path `i` of `chosen`, when `seen` says its file is as
// recorded and it may be taken whole; else null. `takeable`: the record and
// the path were found takeable already.
const LibraryStore::Record *recordHolding(const QStringList &chosen, qsizetype i,
                                          const QMap<QString, QString> &overrides,
                                          const LibraryStore::Records &stored, const ImportScan::SeenItems *seen,
                                          CoverFiles &covers, bool takeable = false)
{
    const QString &path = chosen.at(i);
    // A start passes the very list it looked at: each answer is at its place.
    const bool byPlace = seen && chosen.isSharedWith(seen->paths()) && chosen.size() == seen->paths().size();
    const ImportScan::SeenItem *item = nullptr;
    if (seen)
        item = byPlace ? (seen->at(i) ? &*seen->at(i) : nullptr) : seen->find(path);
    const auto record = stored.constFind(path, i);
    if (record == stored.cend() || (seen && !(item && item->kind == ImportScan::SeenItem::Kind::regular
                                              && record->stamp == item->stamp)))
        return nullptr;
    if (!takeable && !recordTakeable(chosen, i, *record, overrides))
        return nullptr;
    if (seen && !storedCoverUnchanged(*record, covers))
        return nullptr;
    return &*record;
}

// A start's usual case, taken without the scan's steps: every chosen item is
// a regular audio file just looked at (in `seen`), unchanged since its record
// was made, with the cover its record keeps still the one the choice would
// make; the items are already in natural order, each after the one before it,
// and already standardized, so that sorting them and telling repeated ones
// apart would change nothing. Each is then its record's track, as the scan
// would give it. None as soon as one item is otherwise: the scan reads them.
// Without `seen`, the same is asked of the records and the paths alone, and
// the disk not at all.
std::optional<QList<Track>> takenWholeFromRecords(const QStringList &chosen, const QMap<QString, QString> &overrides,
                                                  const LibraryStore::Records &stored,
                                                  const ImportScan::SeenItems *seen, CoverFiles &covers)
{
    if (chosen.isEmpty())
        return std::nullopt;
    std::atomic<bool> whole{true};
    auto take = [&](qsizetype i) -> Track {
        if (!whole.load(std::memory_order_relaxed))
            return Track();
        const LibraryStore::Record *record = recordHolding(chosen, i, overrides, stored, seen, covers);
        if (!record) {
            whole.store(false, std::memory_order_relaxed);
            return Track();
        }
        Track track = record->track;
        track.id = newTrackId();
        track.artwork = record->cover;
        return track;
    };
    const ModelTasks::FilePoolWait waiting;
    QList<Track> tracks = listMadeInPlace<Track>(chosen.size(), &scanPool(), take);
    if (!whole.load())
        return std::nullopt;
    return tracks;
}

} // namespace

std::optional<QList<Track>> fromRecords(const QStringList &chosen, const QMap<QString, QString> &overrides,
                                        const LibraryStore::Records &stored)
{
    CoverFiles covers;
    return takenWholeFromRecords(chosen, overrides, stored, nullptr, covers);
}

bool recordsHold(const QStringList &chosen, const QMap<QString, QString> &overrides,
                 const LibraryStore::Records &stored, const SeenItems &seen)
{
    CoverFiles covers;
    std::atomic<bool> hold{true};
    // A stretch of paths to a task: one task per path costs more than the
    // few lookups most paths need, the disk having been asked already.
    constexpr qsizetype stretch = 256;
    const qsizetype count = chosen.size();
    inParts((count + stretch - 1) / stretch, [&](qsizetype part) {
        for (qsizetype i = part * stretch, end = std::min(count, i + stretch); i < end; ++i) {
            if (!hold.load(std::memory_order_relaxed))
                return;
            if (!recordHolding(chosen, i, overrides, stored, &seen, covers, true))
                hold.store(false, std::memory_order_relaxed);
        }
    });
    return !chosen.isEmpty() && hold.load();
}

QList<Track> run(const QStringList &chosen, QSet<QString> knownPaths, const QMap<QString, QString> &overrides,
                 const ProgressPost &post, const LibraryStore::Records *stored, LibraryStore::Records *read,
                 qsizetype *unreadableNames, const SeenItems *seen)
{
    // What the disk says of folders and cover files is asked once per
    // import, whichever way the files are taken.
    CoverFiles covers;
    if (stored && seen && knownPaths.isEmpty()) {
        if (std::optional<QList<Track>> taken = takenWholeFromRecords(chosen, overrides, *stored, seen, covers))
            return std::move(*taken);
    }
    // The folders the walk lists are not listed again for their covers.
    std::vector<paths::FolderListing> listings;
    QStringList files = scanAudio(chosen, unreadableNames, seen, &listings);
    covers.takeListings(std::move(listings));
    // Natural order, from keys made once per path (comparing the paths
    // themselves again and again costs far more on a big library). Paths
    // already in that order (a start reads the saved library, kept in the
    // order its one import made) are told by one pass over neighbours, and
    // no keys are made for them: the sort, being stable, would keep them so.
    const auto inOrder = [&files] {
        std::atomic<bool> ordered{true};
        forEachIndex(std::max<qsizetype>(files.size() - 1, 0), [&](qsizetype i) {
            if (ordered.load(std::memory_order_relaxed) && text::finderCompare(files.at(i + 1), files.at(i)) < 0)
                ordered.store(false, std::memory_order_relaxed);
        });
        return ordered.load();
    };
    if (!inOrder()) {
        std::vector<std::optional<QCollatorSortKey>> made(size_t(files.size()));
        forEachIndex(files.size(), [&](qsizetype i) { made[size_t(i)] = text::finderSortKey(files.at(i)); });
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(files.size()));
        for (std::optional<QCollatorSortKey> &key : made)
            keys.push_back(std::move(*key));
        std::vector<qsizetype> order(size_t(files.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        QStringList sorted;
        sorted.reserve(files.size());
        for (qsizetype i : order)
            sorted.append(files.at(i));
        files = std::move(sorted);
    }
    const qsizetype total = files.size();
    // The positions to read: each file once, none the caller already has.
    // One chosen item into an empty list needs no looking: a walk, never
    // following a link, meets each path once.
    std::vector<qsizetype> positions;
    if (knownPaths.isEmpty() && chosen.size() <= 1) {
        positions.resize(size_t(total));
        std::iota(positions.begin(), positions.end(), qsizetype(0));
    } else {
        std::vector<QString> keys(static_cast<size_t>(total));
        std::vector<size_t> hashes(static_cast<size_t>(total));
        forEachIndex(total, [&](qsizetype i) {
            keys[size_t(i)] = paths::standardized(files.at(i));
            hashes[size_t(i)] = qHash(keys[size_t(i)]);
        });
        // A start passes every file of a saved library: the paths are told
        // apart by several threads, each taking those of one share of the
        // hashes in order, so the first of equal paths is the one kept.
        const qsizetype shares = total < 4096 ? 1 : std::max(1, QThread::idealThreadCount());
        std::vector<char> repeated(static_cast<size_t>(total), 0);
        inParts(shares, [&](qsizetype share) {
            QSet<QString> mine;
            mine.reserve(total / shares + 1);
            for (qsizetype i = 0; i < total; ++i) {
                if (qsizetype(hashes[size_t(i)] % size_t(shares)) != share)
                    continue;
                const QString &key = keys[size_t(i)];
                if (knownPaths.contains(key) || mine.contains(key))
                    repeated[size_t(i)] = 1;
                else
                    mine.insert(key);
            }
        });
        positions.reserve(size_t(total));
        for (qsizetype i = 0; i < total; ++i) {
            if (!repeated[size_t(i)])
                positions.push_back(i);
        }
    }

    // Files are read on every core in one pass, with no thread ever waiting
    // for the others to end a batch (on a busy machine one slow thread would
    // hold up all of them). A file's progress step is posted once it and every
    // file before it are read, in order, so the steps and the tracks come out
    // exactly as a reading one by one would give them.
    // Filled in place: the list handed back is this one. Its empty tracks are
    // made on every core, which spreads the cost of its fresh pages.
    QList<Track> found = listMadeInPlace<Track>(qsizetype(positions.size()), &scanPool(), [](qsizetype) { return Track(); });
    Track *const tracks = found.data();
    // The records of files read anew, in the files' order until they are
    // gathered. A file taken whole from its stored record has none: at a start
    // that is nearly every file, and its record is the stored one already.
    std::vector<std::unique_ptr<LibraryStore::Record>> records(read ? positions.size() : 0);
    // What a file read keeps for its record.
    auto keep = [&](size_t k, Track track, const std::optional<Cover> &embedded, CoverChoice choice,
                    const std::optional<LibraryStore::Stamp> &stamp) {
        if (read && stamp) {
            auto kept = std::make_unique<LibraryStore::Record>();
            LibraryStore::Record &record = *kept;
            record.stamp = *stamp;
            record.track = track;
            record.track.artwork.reset();
            if (choice == CoverChoice::embedded)
                record.embedded = embedded;
            const std::pair<qint64, LibraryStore::Stamp> coverFacts = chosenCoverFacts(track, overrides, covers);
            if (coverFacts.first != 0) {
                record.folder = coverFacts.first;
                record.coverFile = coverFacts.second;
                record.cover = track.artwork;
            }
            records[k] = std::move(kept);
        }
        tracks[k] = std::move(track);
    };
    // A file whose cover another thread was still making: the thread reading
    // it goes on to other files rather than wait (the tracks of one album come
    // together, and a large picture's preview takes long), and the track gets
    // the cover once it is made.
    struct Waiting {
        size_t k;
        CoverFiles::Pending cover;
        CoverChoice choice;
        std::optional<LibraryStore::Stamp> stamp;
    };
    auto completeWaiting = [&](Waiting &file) {
        Track track = std::move(tracks[file.k]);
        track.artwork = file.cover.get();
        std::optional<Cover> embedded;
        if (file.choice == CoverChoice::embedded)
            embedded = track.artwork;
        keep(file.k, std::move(track), embedded, file.choice, file.stamp);
    };
    // One file: from its stored record while the file is unchanged, else read.
    // A file that waits for its cover is returned, not yet kept.
    auto readOne = [&](size_t k) -> std::optional<Waiting> {
        const QString &path = files.at(positions[k]);
        std::optional<LibraryStore::Stamp> stamp;
        // The file's stored record, when it has one to compare with.
        const LibraryStore::Record *record = nullptr;
        if (stored) {
            const auto found = stored->constFind(path);
            if (found != stored->constEnd())
                record = &*found;
        }
        // A file with no stored record to compare with takes its stamp from
        // the stat of its own open descriptor when it is read: a stat of the
        // path first would ask the disk the same twice.
        bool stampWhenRead = false;
        if (stored || read) {
            // A file the caller looked at already is not asked again.
            const SeenItem *item = seen ? seen->find(path) : nullptr;
            if (item && item->kind == SeenItem::Kind::regular)
                stamp = item->stamp;
            else if (record)
                stamp = LibraryStore::stamp(path);
            else
                stampWhenRead = true;
        }
        Track track;
        std::optional<Cover> embedded;
        CoverChoice choice = CoverChoice::needsEmbedded;
        CoverFiles::Pending pending;
        if (record && stamp && record->stamp == *stamp) {
            track = record->track;
            track.id = newTrackId();
            if (storedCoverKept(*record, overrides) && storedCoverUnchanged(*record, covers)) {
                // The folder has the entries it had: the cover chosen
                // then still is, and the stored record stays as it is.
                track.artwork = record->cover;
                tracks[k] = std::move(track);
                return std::nullopt;
            }
            // A cover that now falls to an embedded picture the record
            // does not hold needs the file read after all.
            embedded = record->embedded;
            choice = chooseCover(track, embedded, std::nullopt, embedded.has_value() || !track.hasEmbeddedArt,
                                 overrides, covers, &pending);
        }
        if (choice == CoverChoice::needsEmbedded) {
            embedded.reset();
            std::optional<QByteArray> bytes;
            track = readTags(path, bytes, stamp ? std::optional<qint64>(stamp->size) : std::nullopt,
                             stampWhenRead ? &stamp : nullptr);
            // One it could not open (".aac", which its own reader opens, or
            // a file gone) is asked by its path.
            if (stampWhenRead && !stamp)
                stamp = LibraryStore::stamp(path);
            pending = CoverFiles::Pending();
            choice = chooseCover(track, embedded, bytes, true, overrides, covers, &pending);
        }
        if (pending.valid()) {
            tracks[k] = std::move(track);
            return Waiting{k, std::move(pending), choice, stamp};
        }
        keep(k, std::move(track), embedded, choice, stamp);
        return std::nullopt;
    };
    if (read && !stored)
        read->reserve(read->size() + qsizetype(records.size()));
    QMutex progressMutex;
    // Set once a file is kept (with release, so that whoever sees it set sees
    // its track and record too); read under progressMutex.
    const std::unique_ptr<std::atomic<char>[]> done(new std::atomic<char>[positions.size()]());
    std::vector<Waiting> waitingFiles; // under progressMutex
    size_t posted = 0; // the files whose steps are out: all before this one
    // Under progressMutex: the files waiting for a cover now made are kept,
    // and the steps of the files read in order are posted.
    auto completeAndPost = [&] {
        for (auto it = waitingFiles.begin(); it != waitingFiles.end();) {
            if (it->cover.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                ++it;
                continue;
            }
            completeWaiting(*it);
            done[it->k].store(1, std::memory_order_release);
            it = waitingFiles.erase(it);
        }
        for (; posted < positions.size() && done[posted].load(std::memory_order_acquire); ++posted) {
            // The records are gathered as the files are read, not all at the end.
            if (read && records[posted]) {
                const QString url = records[posted]->track.url;
                read->emplace(url, std::move(*records[posted]));
                records[posted].reset();
            }
            if (positions[posted] % 20 == 0 && post)
                post(positions[posted], total);
        }
    };
    auto readAndPost = [&](size_t k) {
        std::optional<Waiting> waits = readOne(k);
        if (waits) {
            QMutexLocker lock(&progressMutex);
            // Kept by whoever holds the lock once its cover is made, or by the
            // end below, which waits for every cover.
            waitingFiles.push_back(std::move(*waits));
            completeAndPost();
            return;
        }
        done[k].store(1, std::memory_order_release);
        // Whoever holds the lock posts this file's step too, or a later
        // thread does, or the end below: a file read from its record takes
        // far less time than the posting, and every thread queueing for the
        // lock would have them take turns rather than read.
        if (progressMutex.tryLock()) {
            completeAndPost();
            progressMutex.unlock();
        }
    };
    // A thread takes a run of neighbouring files at a time. The files of a
    // folder come one after another, and a thread that reads them in a row
    // finds the folder's facts, its listing and its cover among its own last
    // answers; taken one by one, neighbours went to different threads, and
    // nearly every file asked the shared tables (and their locks) again. The
    // runs are short enough that every thread has many to take.
    const size_t count = positions.size();
    const size_t runLength =
        std::clamp<size_t>(count / (size_t(std::max(1, scanPool().maxThreadCount())) * 16), 1, 16);
    std::vector<size_t> runStarts;
    runStarts.reserve(count / runLength + 1);
    for (size_t start = 0; start < count; start += runLength)
        runStarts.push_back(start);
    {
        // The covers' previews are scaled on the file pool.
        const ModelTasks::FilePoolWait waiting;
        QtConcurrent::blockingMap(&scanPool(), runStarts, [&](size_t start) {
            for (size_t k = start; k < std::min(count, start + runLength); ++k)
                readAndPost(k);
        });
    }
    {
        // Every cover is made by now.
        QMutexLocker lock(&progressMutex);
        for (const Waiting &file : waitingFiles)
            file.cover.wait();
        completeAndPost();
    }

    return found;
}

} // namespace ImportScan
