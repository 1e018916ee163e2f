// The lists the library pages, the transfer bar and the device page show, and
// the iPod model and finish drawn for the device.
//
// The library pages read these lists many times per frame, so each result is
// kept until one of its inputs changes. Inputs are recognised without any
// bookkeeping in the setters: the cache holds copies of the input lists and
// sets, which share their data with the model's fields, so "unchanged" is a
// pointer comparison, and any change of a field (a new list, or an in-place
// edit, which detaches a shared list) shows at the next read.
//
// The work is split so that typing a search or switching a filter costs one
// pass over the tracks: the grouping into albums and the sorted orders depend
// only on the tracks (and the sort mode), and a stable sort followed by a
// filter gives the same list as the filter followed by the stable sort.

#include "model/tavomodel.h"

#include "media/albumgrouping.h"
#include "model/listinplace.h"
#include "model/modeltasks.h"
#include "platform/allocator.h"
#include "platform/defaults.h"
#include "platform/text.h"
#include "platform/workerpool.h"

#include <QCollator>
#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Groupings made on the main thread, with their size: each one a step the
// window waits for, which a list prepared on a worker spares it. Debug
// messages, off unless the category's rules switch them on.
Q_LOGGING_CATEGORY(listsLog, "vontaro.lists", QtInfoMsg)

enum class SortKind { artist, album, year, size };
constexpr int sortKindCount = 4;

SortKind sortKind(const QString &sortMode)
{
    if (sortMode == u"Album"_s)
        return SortKind::album;
    if (sortMode == u"Rok"_s)
        return SortKind::year;
    if (sortMode == u"Rozmiar"_s)
        return SortKind::size;
    return SortKind::artist; // "Wykonawca" and every other value
}

bool passesFormat(const Track &track, const QString &formatFilter)
{
    if (formatFilter == u"Wszystko"_s)
        return true;
    if (formatFilter == u"Pozostałe"_s)
        return track.info.codec != u"MP3"_s && track.info.codec != u"FLAC"_s;
    return track.info.codec == formatFilter;
}

bool passesResolution(const Track &track, bool hiResOnly)
{
    return !hiResOnly || TavoModel::isHiRes(track.info);
}

// The text the search looks in: artist, album and title joined by one space.
QString searchText(const Track &track)
{
    return track.artist + u' ' + track.album + u' ' + track.title;
}

// The same folding as text::containsIgnoringCase, done once per track.
QString foldedForSearch(const QString &s)
{
    return text::nfc(s).toUpper();
}

// Runs work(begin, end) over stretches of [0, count): a big library's on
// this thread, helped by the shared pool's free threads.
template <typename Work>
void inStretches(qsizetype count, Work work)
{
    constexpr qsizetype stretch = 2048;
    if (count <= stretch) {
        work(qsizetype(0), count);
        return;
    }
    withFreeWorkers(ModelTasks::filePool(), (count + stretch - 1) / stretch, [&](qsizetype part) {
        const qsizetype start = part * stretch;
        work(start, std::min(count, start + stretch));
    });
}

// Stable order of `count` items by a "comes before" predicate over indices.
template <typename Before>
std::vector<qsizetype> sortedIndices(qsizetype count, Before before)
{
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// Collation keys made once per item instead of once per comparison.
std::vector<QCollatorSortKey> finderKeys(qsizetype count, const std::function<QString(qsizetype)> &textOf)
{
    std::vector<std::optional<QCollatorSortKey>> made(static_cast<size_t>(count));
    inStretches(count, [&](qsizetype begin, qsizetype end) {
        // A key is a few times longer than its text, and a block of its own.
        allocator::makeRoom(size_t(end - begin) * 256);
        for (qsizetype i = begin; i < end; ++i)
            made[size_t(i)] = text::finderSortKey(textOf(i));
    });
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(count));
    for (std::optional<QCollatorSortKey> &key : made)
        keys.push_back(std::move(*key));
    return keys;
}

std::vector<qsizetype> trackOrder(const QList<Track> &tracks, SortKind kind)
{
    const qsizetype n = tracks.size();
    switch (kind) {
    case SortKind::album:
    case SortKind::artist: {
        const auto keys = finderKeys(n, [&](qsizetype i) {
            const Track &t = tracks[i];
            return (kind == SortKind::album ? t.album : t.artist) + t.title;
        });
        return sortedIndices(n, [&](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    }
    case SortKind::year: {
        // Newest year first; within a year, by title in plain order.
        std::vector<QString> years(static_cast<size_t>(n)), titles(static_cast<size_t>(n));
        inStretches(n, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                years[size_t(i)] = text::nfc(tracks[i].info.year);
                titles[size_t(i)] = text::nfc(tracks[i].title);
            }
        });
        return sortedIndices(n, [&](qsizetype a, qsizetype b) {
            const int year = text::plainCompare(years[size_t(a)], years[size_t(b)]);
            if (year != 0)
                return year > 0;
            return text::plainLess(titles[size_t(a)], titles[size_t(b)]);
        });
    }
    case SortKind::size:
        return sortedIndices(n, [&](qsizetype a, qsizetype b) { return tracks[b].bytes < tracks[a].bytes; });
    }
    return {};
}

// What albums are sorted by in one order, one key per album. Kept with the
// orders, so that albums grouped again take new keys and the rest keep theirs.
struct AlbumKeys {
    std::vector<QCollatorSortKey> collation; // artist and album orders
    std::vector<QString> years;              // year order: the first track's year
    std::vector<qint64> sizes;               // size order: the album's bytes

    void append(const Album &album, SortKind kind)
    {
        switch (kind) {
        case SortKind::album:
        case SortKind::artist:
            collation.push_back(text::finderSortKey(kind == SortKind::album ? album.title : album.artist + album.title));
            break;
        case SortKind::year:
            years.push_back(album.tracks.isEmpty() ? QString() : text::nfc(album.tracks.first().info.year));
            break;
        case SortKind::size: {
            qint64 sum = 0;
            for (const Track &t : album.tracks)
                sum += t.bytes;
            sizes.push_back(sum);
            break;
        }
        }
    }

    // Takes the key of album `index` of another set of keys (only one of
    // whose lists is filled, that of the order it was made for).
    void appendFrom(const AlbumKeys &other, qsizetype index)
    {
        if (!other.collation.empty())
            collation.push_back(other.collation[size_t(index)]);
        if (!other.years.empty())
            years.push_back(other.years[size_t(index)]);
        if (!other.sizes.empty())
            sizes.push_back(other.sizes[size_t(index)]);
    }
};

AlbumKeys albumKeys(const QList<Album> &albums, SortKind kind)
{
    AlbumKeys keys;
    for (const Album &a : albums)
        keys.append(a, kind);
    return keys;
}

std::vector<qsizetype> albumOrder(const AlbumKeys &keys, qsizetype n, SortKind kind)
{
    switch (kind) {
    case SortKind::album:
    case SortKind::artist:
        return sortedIndices(n, [&](qsizetype a, qsizetype b) {
            return keys.collation[size_t(a)].compare(keys.collation[size_t(b)]) < 0;
        });
    case SortKind::year:
        // Newest first by the first track's year; albums of one year keep their order.
        return sortedIndices(n, [&](qsizetype a, qsizetype b) {
            return text::plainCompare(keys.years[size_t(a)], keys.years[size_t(b)]) > 0;
        });
    case SortKind::size:
        return sortedIndices(n, [&](qsizetype a, qsizetype b) { return keys.sizes[size_t(b)] < keys.sizes[size_t(a)]; });
    }
    return {};
}

// Copies of one track share their texts: those need no comparing.
bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Whether two tracks are alike in everything the lists look at: the
// grouping, the sort orders, the filters and the search.
bool sameForLists(const Track &a, const Track &b)
{
    return a.id == b.id && sameText(a.url, b.url) && sameText(a.title, b.title) && sameText(a.artist, b.artist)
           && sameText(a.album, b.album) && a.bytes == b.bytes && sameText(a.info.year, b.info.year)
           && sameText(a.info.codec, b.info.codec)
           && a.info.bitDepth == b.info.bitDepth && a.info.sampleRate == b.info.sampleRate
           && a.info.trackNumber == b.info.trackNumber && a.info.discNumber == b.info.discNumber;
}

// Everything computed from one list of active tracks.
struct ListCache {
    QList<Track> source; // shares its data with the field it was taken from
    bool hasSource = false;
    std::vector<QString> searchTexts; // folded; made on the first search
    std::array<std::optional<std::vector<qsizetype>>, sortKindCount> trackOrders;
    bool grouped = false;
    QList<Album> groups;
    std::vector<std::vector<qsizetype>> groupMembers; // per album: indices into source
    bool uniqueIds = false;                           // every track of source has an id of its own
    // Track id → the first album holding it, through a slot that stays the
    // album's own while albums around it are grouped again or removed; made
    // at its first use (albumsOfTracks), not with every grouping.
    QHash<QUuid, qsizetype> albumOfTrack;
    bool albumOfTrackMade = false;
    std::vector<qsizetype> slotAlbum; // slot → album index, -1 when the album is gone
    std::vector<qsizetype> albumSlot; // album index → slot
    std::vector<QString> neighbourhoods;              // per album (AlbumGrouping::neighbourhood)
    std::array<std::optional<AlbumKeys>, sortKindCount> albumSortKeys;
    std::array<std::optional<std::vector<qsizetype>>, sortKindCount> albumOrders;

    // What depends on the filters too.
    bool hasFilter = false;
    QString formatFilter;
    bool hiResOnly = false;
    QString search;
    std::vector<char> matched; // per index of source
    qsizetype matchedCount = 0;

    // The results, for the sort kind they were made for.
    std::optional<SortKind> filteredKind, albumsKind;
    QList<Track> filtered;
    QList<Album> albums;

    bool holds(const QList<Track> &active) const
    {
        return hasSource && source.isSharedWith(active) && source.size() == active.size();
    }

    void useFilters(const QString &format, bool hiRes, const QString &searchFor)
    {
        if (hasFilter && formatFilter == format && hiResOnly == hiRes && search == searchFor)
            return;
        hasFilter = true;
        formatFilter = format;
        hiResOnly = hiRes;
        search = searchFor;
        filteredKind.reset();
        albumsKind.reset();

        const qsizetype n = source.size();
        QString needle;
        if (!search.isEmpty()) {
            needle = foldedForSearch(search);
            makeSearchTexts();
        }
        matched.assign(size_t(n), 0);
        matchedCount = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const Track &t = source.at(i);
            matched[size_t(i)] = passesFormat(t, formatFilter) && passesResolution(t, hiResOnly)
                                 && (search.isEmpty() || searchTexts[size_t(i)].contains(needle));
            matchedCount += matched[size_t(i)];
        }
    }

    void makeSearchTexts()
    {
        if (!searchTexts.empty() || source.isEmpty())
            return;
        std::vector<QString> made(static_cast<size_t>(source.size()));
        inStretches(source.size(), [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                made[size_t(i)] = foldedForSearch(searchText(source.at(i)));
        });
        searchTexts = std::move(made);
    }

    // The filtered tracks in the order of `kind`.
    void makeFiltered(SortKind kind)
    {
        if (filteredKind == kind)
            return;
        std::vector<qsizetype> shown;
        shown.reserve(size_t(matchedCount));
        for (qsizetype i : orderOfTracks(kind)) {
            if (matched[size_t(i)])
                shown.push_back(i);
        }
        // Copied on several threads: at 50,000 tracks, one alone takes tens of milliseconds.
        filtered = listMadeInPlace<Track>(qsizetype(shown.size()), ModelTasks::filePool(),
                                          [&](qsizetype k) { return source.at(shown[size_t(k)]); });
        filteredKind = kind;
    }

    // The albums with a matching track, in the order of `kind`.
    void makeAlbums(SortKind kind)
    {
        if (albumsKind == kind)
            return;
        group();
        QList<Album> result;
        for (qsizetype g : orderOfAlbums(kind)) {
            const std::vector<qsizetype> &members = groupMembers[size_t(g)];
            // A kept album keeps every one of its tracks, matching or not.
            if (std::any_of(members.cbegin(), members.cend(), [&](qsizetype m) { return matched[size_t(m)] != 0; }))
                result.append(groups.at(g));
        }
        albums = std::move(result);
        albumsKind = kind;
    }

    // What the first reads of the lists take: the grouping, the albums'
    // orders, and the track order and lists for the filters and the order
    // given (the track list only when tracks are shown), those the model has
    // as this runs. The parts are independent
    // (each writes its own members and only reads the source), so they run
    // side by side. The other track orders and the search texts are left to
    // ListExtras, made once the list is shown; a search or an order asked for
    // before then is made at its read, as always.
    void prepare(const QString &format, bool hiRes, const QString &searchFor, SortKind kind, bool tracksShown)
    {
        // Threads of their own, so that no part waits behind another job,
        // kept from one list to the next: started and ended for each, a
        // thread per processor (Qt's default) cost an import of 1,000 tracks
        // milliseconds.
        static QThreadPool pool;
        QList<QFuture<void>> parts;
        QList<QFuture<void>> albumParts;
        // Every part reads and fills this cache: each ends before this
        // does, however this ends.
        const auto waitForParts = qScopeGuard([&parts, &albumParts] {
            waitForEvery(parts);
            waitForEvery(albumParts);
        });
        if (!searchFor.isEmpty())
            parts.append(QtConcurrent::run(&pool, [this] { makeSearchTexts(); }));
        // The track list in the order shown is made while the tracks are
        // grouped (it copies every track: tens of milliseconds at 50,000),
        // when the library shows tracks: the albums need neither it nor its
        // order, which are made when asked for (the order beside the first
        // paint, with the other orders).
        // A search needs the search texts first, so it waits for them below.
        if (tracksShown) {
            parts.append(QtConcurrent::run(&pool, [this, format, hiRes, searchFor, kind] {
                orderOfTracks(kind);
                if (searchFor.isEmpty()) {
                    useFilters(format, hiRes, searchFor);
                    makeFiltered(kind);
                }
            }));
        }
        group();
        // Each of these writes only its own members.
        for (int albumKind = 0; albumKind < sortKindCount; ++albumKind)
            albumParts.append(QtConcurrent::run(&pool, [this, albumKind] { orderOfAlbums(SortKind(albumKind)); }));
        makeNeighbourhoods();
        for (QFuture<void> &part : albumParts)
            part.waitForFinished();
        for (QFuture<void> &part : parts)
            part.waitForFinished();
        useFilters(format, hiRes, searchFor);
        if (tracksShown)
            makeFiltered(kind);
        makeAlbums(kind);
    }

    // What prepare() leaves to ListExtras: every track order not made yet,
    // and the search texts when they are not.
    struct Missing {
        std::array<bool, sortKindCount> orders{};
        bool searchTexts = false;
        bool any() const { return searchTexts || std::find(orders.cbegin(), orders.cend(), true) != orders.cend(); }
    };
    Missing missing() const
    {
        Missing m;
        for (int kind = 0; kind < sortKindCount; ++kind)
            m.orders[size_t(kind)] = !trackOrders[size_t(kind)];
        m.searchTexts = searchTexts.empty() && !source.isEmpty();
        return m;
    }

    // Takes `active` as the source when it holds the same tracks, in the same
    // order, alike in everything the lists look at (only a cover changed,
    // say): what was made stays valid, and the albums take the new copies of
    // their tracks. False when `active` differs more; nothing changes then.
    bool rebase(const QList<Track> &active)
    {
        if (!hasSource || source.size() != active.size() || (grouped && !uniqueIds))
            return false;
        for (qsizetype i = 0; i < active.size(); ++i) {
            if (!sameForLists(source.at(i), active.at(i)))
                return false;
        }
        source = active;
        if (grouped) {
            for (qsizetype g = 0; g < groups.size(); ++g) {
                const std::vector<qsizetype> &members = groupMembers[size_t(g)];
                QList<Track> tracks;
                tracks.reserve(qsizetype(members.size()));
                for (qsizetype i : members)
                    tracks.append(source.at(i));
                groups[g].tracks = std::move(tracks);
            }
        }
        // The results hold copies of the old tracks: they are made again.
        filteredKind.reset();
        albumsKind.reset();
        filtered.clear();
        albums.clear();
        return true;
    }

    const std::vector<qsizetype> &orderOfTracks(SortKind kind)
    {
        auto &slot = trackOrders[size_t(kind)];
        if (!slot)
            slot = trackOrder(source, kind);
        return *slot;
    }

    void group()
    {
        if (grouped)
            return;
        grouped = true;
        if (const QCoreApplication *app = QCoreApplication::instance();
            app && !source.isEmpty() && QThread::currentThread() == app->thread())
            qCDebug(listsLog, "%lld tracks grouped into albums on the main thread",
                    static_cast<long long>(source.size()));
        groups = AlbumGrouping::albums(source, &groupMembers);
        // Repeated ids are told by sorting the ids' bits (in any order: only
        // equal ones need to meet), cheaper than a table of 50,000 of them.
        std::vector<std::array<quint64, 2>> ids(size_t(source.size()));
        static_assert(sizeof(QUuid) == sizeof(ids[0]));
        for (qsizetype i = 0; i < source.size(); ++i)
            std::memcpy(ids[size_t(i)].data(), &source.at(i).id, sizeof(QUuid));
        std::sort(ids.begin(), ids.end());
        uniqueIds = std::adjacent_find(ids.cbegin(), ids.cend()) == ids.cend();
        slotAlbum.resize(size_t(groups.size()));
        std::iota(slotAlbum.begin(), slotAlbum.end(), qsizetype(0));
        albumSlot = slotAlbum;
        albumOfTrack.clear();
        albumOfTrackMade = false;
    }

    // albumOfTrack, made when first asked for (by a look-up of one track's
    // album, on the main thread: a pass over the albums).
    const QHash<QUuid, qsizetype> &albumsOfTracks()
    {
        group();
        if (albumOfTrackMade)
            return albumOfTrack;
        albumOfTrackMade = true;
        albumOfTrack.reserve(source.size());
        for (qsizetype g = 0; g < groups.size(); ++g) {
            for (qsizetype member : groupMembers[size_t(g)]) {
                const QUuid &id = source.at(member).id;
                if (!albumOfTrack.contains(id)) // a later album never replaces the first
                    albumOfTrack.insert(id, albumSlot[size_t(g)]);
            }
        }
        return albumOfTrack;
    }

    const std::vector<qsizetype> &orderOfAlbums(SortKind kind)
    {
        auto &slot = albumOrders[size_t(kind)];
        if (!slot) {
            auto &keys = albumSortKeys[size_t(kind)];
            if (!keys)
                keys = albumKeys(groups, kind);
            slot = albumOrder(*keys, groups.size(), kind);
        }
        return *slot;
    }

    // Tracks left out of the source: for each of the source's indices where
    // it went in the new list (-1 when it was removed), and the removed
    // tracks themselves with their old index, in order.
    struct Removal {
        std::vector<qsizetype> moved;
        std::vector<std::pair<qsizetype, Track>> removed;
    };

    // Whether removing tracks can be followed without making every list
    // again: lists of a source with repeated ids are made afresh.
    bool canFollowRemoval() const { return hasSource && !(grouped && !uniqueIds); }

    // Takes `active` as the source when it is the source with some tracks
    // left out, the rest in the same order and alike in everything the lists
    // look at (an album forgotten). False when `active` differs otherwise;
    // nothing changes then.
    bool rebaseRemoving(const QList<Track> &active)
    {
        const qsizetype oldCount = source.size(), newCount = active.size();
        // An empty list (the device's side as its reading starts) is made
        // afresh at no cost; taking every track out would walk the whole old
        // lists on the main thread.
        if (!canFollowRemoval() || newCount == 0 || newCount >= oldCount)
            return false;
        Removal removal;
        removal.moved.assign(size_t(oldCount), -1);
        qsizetype j = 0;
        for (qsizetype i = 0; i < newCount; ++i, ++j) {
            const QUuid &id = active.at(i).id;
            for (; j < oldCount && source.at(j).id != id; ++j)
                removal.removed.emplace_back(j, source.at(j));
            if (j == oldCount || !sameForLists(source.at(j), active.at(i)))
                return false;
            removal.moved[size_t(j)] = i;
        }
        for (; j < oldCount; ++j)
            removal.removed.emplace_back(j, source.at(j));
        followRemoval(active, removal);
        return true;
    }

    // Takes `active`, the source less the tracks `removal` names, as the
    // source. The sorted orders and search texts lose the removed entries,
    // and only the albums of the neighbourhoods that lost a track are
    // grouped again, so the first read after forgetting an album costs a few
    // passes over the tracks instead of grouping and sorting them all. The
    // old source need no longer be held: the removal carries what is asked
    // of it.
    void followRemoval(const QList<Track> &active, const Removal &removal)
    {
        const std::vector<qsizetype> &moved = removal.moved;
        const qsizetype oldCount = qsizetype(moved.size()), newCount = active.size();
        if (!searchTexts.empty()) {
            std::vector<QString> kept;
            kept.reserve(size_t(newCount));
            for (qsizetype k = 0; k < oldCount; ++k) {
                if (moved[size_t(k)] >= 0)
                    kept.push_back(std::move(searchTexts[size_t(k)]));
            }
            searchTexts = std::move(kept);
        }
        // A stable order without some of its items is the stable order of the rest.
        for (auto &order : trackOrders) {
            if (!order)
                continue;
            std::vector<qsizetype> kept;
            kept.reserve(size_t(newCount));
            for (qsizetype k : *order) {
                if (moved[size_t(k)] >= 0)
                    kept.push_back(moved[size_t(k)]);
            }
            order = std::move(kept);
        }
        if (grouped)
            regroupAfterRemoving(active, removal);

        // What was made from the old list is freed on a worker.
        letGo(source);
        source = active;
        hasSource = true;
        hasFilter = false;
        matched.clear();
        filteredKind.reset();
        albumsKind.reset();
        letGo(filtered);
        letGo(albums);
    }

    template <typename T>
    static void letGo(T &value)
    {
        ModelTasks::releaseLater(std::make_shared<T>(std::exchange(value, T())));
    }

    void makeNeighbourhoods()
    {
        if (neighbourhoods.size() == size_t(groups.size()))
            return;
        neighbourhoods.clear();
        neighbourhoods.reserve(size_t(groups.size()));
        for (const Album &album : std::as_const(groups))
            neighbourhoods.push_back(AlbumGrouping::neighbourhood(album.tracks.first()));
    }

    // Part of followRemoval.
    void regroupAfterRemoving(const QList<Track> &active, const Removal &removal)
    {
        const std::vector<qsizetype> &moved = removal.moved;
        const qsizetype oldGroups = groups.size();
        makeNeighbourhoods();
        QSet<QString> touched;
        for (const auto &[k, track] : removal.removed)
            touched.insert(AlbumGrouping::neighbourhood(track));

        // Albums of untouched neighbourhoods stay as they are; the remaining
        // tracks of the touched ones are grouped again, in library order.
        struct Entry {
            qsizetype first;     // the album's first track in the new source
            qsizetype old = -1;  // the album kept, or
            qsizetype fresh = -1; // the album grouped again
        };
        std::vector<Entry> entries;
        entries.reserve(size_t(oldGroups));
        std::vector<qsizetype> regrouping;
        for (qsizetype g = 0; g < oldGroups; ++g) {
            const std::vector<qsizetype> &members = groupMembers[size_t(g)];
            if (touched.contains(neighbourhoods[size_t(g)])) {
                for (qsizetype m : members) {
                    if (moved[size_t(m)] >= 0)
                        regrouping.push_back(moved[size_t(m)]);
                }
                continue;
            }
            qsizetype first = moved[size_t(members.front())];
            for (qsizetype m : members)
                first = std::min(first, moved[size_t(m)]);
            entries.push_back({first, g, -1});
        }
        std::sort(regrouping.begin(), regrouping.end());
        QList<Track> subset;
        subset.reserve(qsizetype(regrouping.size()));
        for (qsizetype i : regrouping)
            subset.append(active.at(i));
        std::vector<std::vector<qsizetype>> freshMembers;
        const QList<Album> regrouped = AlbumGrouping::albums(subset, &freshMembers);
        for (qsizetype r = 0; r < regrouped.size(); ++r) {
            std::vector<qsizetype> &members = freshMembers[size_t(r)];
            for (qsizetype &m : members)
                m = regrouping[size_t(m)]; // from the subset's index to the new source's
            entries.push_back({*std::min_element(members.begin(), members.end()), -1, r});
        }
        // Albums come in the order of their first track, as the grouping gives them.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.first < b.first; });

        QList<Album> newGroups;
        newGroups.reserve(qsizetype(entries.size()));
        std::vector<std::vector<qsizetype>> newMembers;
        newMembers.reserve(entries.size());
        std::vector<QString> newNeighbourhoods;
        newNeighbourhoods.reserve(entries.size());
        std::vector<qsizetype> newAlbumSlot;
        newAlbumSlot.reserve(entries.size());
        for (qsizetype g = 0; g < oldGroups; ++g)
            slotAlbum[size_t(albumSlot[size_t(g)])] = -1;
        std::array<std::optional<AlbumKeys>, sortKindCount> newKeys;
        for (int kind = 0; kind < sortKindCount; ++kind) {
            if (albumSortKeys[size_t(kind)])
                newKeys[size_t(kind)].emplace();
        }
        const bool ownGroups = groups.isDetached();
        for (const Entry &e : entries) {
            const qsizetype g = newGroups.size();
            if (e.old >= 0) {
                const qsizetype slot = albumSlot[size_t(e.old)];
                slotAlbum[size_t(slot)] = g;
                newAlbumSlot.push_back(slot);
                // The old albums are let go below: a kept one is moved, not
                // copied, unless another list still shares them.
                if (ownGroups)
                    newGroups.append(std::move(groups[e.old]));
                else
                    newGroups.append(groups.at(e.old));
                std::vector<qsizetype> members = std::move(groupMembers[size_t(e.old)]);
                for (qsizetype &m : members)
                    m = moved[size_t(m)];
                newMembers.push_back(std::move(members));
                newNeighbourhoods.push_back(std::move(neighbourhoods[size_t(e.old)]));
            } else {
                const Album &album = regrouped.at(e.fresh);
                const qsizetype slot = qsizetype(slotAlbum.size());
                slotAlbum.push_back(g);
                newAlbumSlot.push_back(slot);
                if (albumOfTrackMade) {
                    for (qsizetype m : freshMembers[size_t(e.fresh)])
                        albumOfTrack.insert(active.at(m).id, slot);
                }
                newGroups.append(album);
                newMembers.push_back(std::move(freshMembers[size_t(e.fresh)]));
                newNeighbourhoods.push_back(AlbumGrouping::neighbourhood(album.tracks.first()));
            }
            for (int kind = 0; kind < sortKindCount; ++kind) {
                if (!newKeys[size_t(kind)])
                    continue;
                if (e.old >= 0)
                    newKeys[size_t(kind)]->appendFrom(*albumSortKeys[size_t(kind)], e.old);
                else
                    newKeys[size_t(kind)]->append(newGroups.last(), SortKind(kind));
            }
        }

        // Each track is in exactly one album (the ids are unique): the kept
        // ones keep their album's slot, the regrouped ones took a new one.
        if (albumOfTrackMade) {
            for (const auto &[k, track] : removal.removed)
                albumOfTrack.remove(track.id);
        }

        letGo(groups);
        groups = std::move(newGroups);
        groupMembers = std::move(newMembers);
        albumSlot = std::move(newAlbumSlot);
        neighbourhoods = std::move(newNeighbourhoods);
        albumSortKeys = std::move(newKeys);
        for (auto &order : albumOrders)
            order.reset();
    }
};

// The transfer queue, from the library and the set of queued ids. Its size
// and bytes are counted without making the list, which copies every queued
// track (all 20,000 of them after a first import), until the list is asked for.
struct QueueCache {
    bool valid = false;
    QList<Track> library; // shares its data with the field it was taken from
    QSet<QUuid> ids;
    qsizetype count = 0;
    qint64 bytes = 0;
    std::optional<QList<Track>> queue;
};

} // namespace

struct TavoModel::PreparedLists {
    ListCache lists;
};

// The parts of a list cache that depend on its tracks alone and that the
// first reads do without, made on a worker once the list is shown: a start
// is ready without them, and they are in place before the first search or
// change of order has to make them on the main thread.
struct TavoModel::ListExtras {
    // A cache of the list they were made of, with nothing else made.
    ListCache made;

    ListExtras(const QList<Track> &tracks, const ListCache::Missing &missing)
    {
        made.source = tracks;
        made.hasSource = true;
        if (missing.searchTexts)
            made.makeSearchTexts();
        for (int kind = 0; kind < sortKindCount; ++kind) {
            if (missing.orders[size_t(kind)])
                made.orderOfTracks(SortKind(kind));
        }
    }

    // Fills what `lists` still lacks, when they are lists of the same tracks.
    void giveTo(ListCache &lists)
    {
        if (!lists.holds(made.source))
            return;
        for (int kind = 0; kind < sortKindCount; ++kind) {
            if (!lists.trackOrders[size_t(kind)] && made.trackOrders[size_t(kind)])
                lists.trackOrders[size_t(kind)] = std::move(made.trackOrders[size_t(kind)]);
        }
        if (lists.searchTexts.empty() && qsizetype(made.searchTexts.size()) == made.source.size())
            lists.searchTexts = std::move(made.searchTexts);
    }
};

struct TavoModel::DerivedCache {
    ListCache lists;
    QueueCache queue;
    // Lists worked out on a worker for a list about to be published.
    std::shared_ptr<PreparedLists> prepared;

    // The list cache brought up to date with the active tracks and the filters.
    ListCache &currentLists(const QList<Track> &active, const QString &format, bool hiRes, const QString &search)
    {
        // The lists given up are freed on a worker: at 50,000 tracks that
        // takes the main thread several milliseconds.
        if (!lists.holds(active)) {
            if (prepared && prepared->lists.holds(active)) {
                ModelTasks::release(std::make_shared<ListCache>(std::exchange(lists, std::move(prepared->lists))));
                ModelTasks::release(std::exchange(prepared, {}));
            } else if (!lists.rebase(active) && !lists.rebaseRemoving(active)) {
                ListCache fresh;
                fresh.source = active;
                fresh.hasSource = true;
                ModelTasks::release(std::make_shared<ListCache>(std::exchange(lists, std::move(fresh))));
            }
        }
        lists.useFilters(format, hiRes, search);
        return lists;
    }
};

std::shared_ptr<TavoModel::PreparedLists> TavoModel::prepareLists(const QList<Track> &tracks, const ListInputs &inputs)
{
    auto prepared = std::make_shared<PreparedLists>();
    ListCache &lists = prepared->lists;
    lists.source = tracks;
    lists.hasSource = true;
    lists.prepare(inputs.formatFilter, inputs.hiResOnly, inputs.search, sortKind(inputs.sortMode),
                  inputs.tracksShown);
    return prepared;
}

void TavoModel::offerPreparedLists(std::shared_ptr<PreparedLists> prepared, bool extrasNow)
{
    // A list offered earlier and never shown is given up for the new one.
    DerivedCache &cache = derived();
    cache.prepared = std::move(prepared);
    if (extrasNow)
        makeListExtras(cache.prepared.get());
}

void TavoModel::makeListExtras(const PreparedLists *offered)
{
    // An offered list is taken as it is, not through derived(): that lets go
    // of lists that neither side holds, as one offered and not published yet
    // is, and the first reads of the lists would then make on the main
    // thread what a worker has just made.
    const ListCache *chosen = offered ? &offered->lists : nullptr;
    if (!chosen) {
        DerivedCache &cache = derived();
        // The list offered and not shown yet, else the one shown.
        chosen = cache.prepared ? &cache.prepared->lists : &cache.lists;
    }
    const ListCache &lists = *chosen;
    if (!lists.hasSource)
        return;
    const QList<Track> tracks = lists.source;
    const ListCache::Missing missing = lists.missing();
    if (!missing.any())
        return;
    // The rest is made beside the first paint; whichever cache holds this
    // list when it is done takes it (none, should the list have changed).
    QPointer<TavoModel> guard(this);
    ModelTasks::filePool()->start([guard, tracks, missing] {
        auto extras = std::make_shared<ListExtras>(tracks, missing);
        ModelTasks::post([guard, extras] {
            if (guard) {
                DerivedCache &cache = guard->derived();
                extras->giveTo(cache.lists);
                if (cache.prepared)
                    extras->giveTo(cache.prepared->lists);
            }
            ModelTasks::release(extras);
        });
    });
}

QList<Track> TavoModel::takeOutOfLibrary(const UuidSet &ids)
{
    DerivedCache &cache = derived();
    ListCache &lists = cache.lists;
    const bool follow = lists.holds(m_tracks) && lists.canFollowRemoval();
    QList<Track> tracks = std::exchange(m_tracks, {});
    // The caches give up their share of the list, so that when nothing else
    // holds it the tracks are taken out where they lie: copying 20,000 tracks
    // to leave out ten takes the main thread tens of milliseconds, most of it
    // waiting for the memory of each track's texts.
    if (follow)
        lists.source = {};
    cache.queue = QueueCache();
    if (cache.prepared && cache.prepared->lists.holds(tracks))
        ModelTasks::release(std::exchange(cache.prepared, {}));

    const qsizetype count = tracks.size();
    ListCache::Removal removal;
    removal.moved.assign(size_t(count), -1);
    QList<Track> kept;
    if (tracks.isDetached()) {
        qsizetype next = 0;
        for (qsizetype i = 0; i < count; ++i) {
            Track &track = tracks[i];
            if (ids.contains(track.id)) {
                removal.removed.emplace_back(i, std::move(track));
            } else {
                if (next != i)
                    tracks[next] = std::move(track);
                removal.moved[size_t(i)] = next++;
            }
        }
        tracks.resize(next);
        kept = std::move(tracks);
    } else {
        kept.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const Track &track = tracks.at(i);
            if (ids.contains(track.id)) {
                removal.removed.emplace_back(i, track);
            } else {
                removal.moved[size_t(i)] = kept.size();
                kept.append(track);
            }
        }
        // Should this be the old list's last share, it is freed on a worker.
        ModelTasks::releaseLater(std::make_shared<QList<Track>>(std::move(tracks)));
    }

    if (follow) {
        if (removal.removed.empty()) {
            lists.source = kept; // nothing of the library's was there: the lists stand
        } else if (kept.isEmpty()) {
            ModelTasks::release(std::make_shared<ListCache>(std::exchange(lists, ListCache())));
            lists.source = kept;
            lists.hasSource = true;
        } else {
            lists.followRemoval(kept, removal);
        }
    }
    return kept;
}

TavoModel::DerivedCache &TavoModel::derived() const
{
    if (!m_derived)
        m_derived = std::make_shared<DerivedCache>();
    // Prepared lists of a list that is no longer (or never became) either
    // side's are let go rather than kept alive with their tracks.
    std::shared_ptr<PreparedLists> &prepared = m_derived->prepared;
    if (prepared && !prepared->lists.holds(m_tracks) && !prepared->lists.holds(m_deviceTracks))
        prepared.reset();
    return *m_derived;
}

const QList<Track> &TavoModel::activeTracks() const
{
    return m_libraryOnDevice ? m_deviceTracks : m_tracks;
}

bool TavoModel::matches(const Track &track) const
{
    return passesFormat(track, m_formatFilter) && passesResolution(track, m_hiResOnly)
           && (m_search.isEmpty() || text::containsIgnoringCase(searchText(track), m_search));
}

QList<Track> TavoModel::filteredTracks() const
{
    ListCache &cache = derived().currentLists(activeTracks(), m_formatFilter, m_hiResOnly, m_search);
    cache.makeFiltered(sortKind(m_sortMode));
    return cache.filtered;
}

qsizetype TavoModel::filteredCount() const
{
    return derived().currentLists(activeTracks(), m_formatFilter, m_hiResOnly, m_search).matchedCount;
}

QList<Album> TavoModel::albums() const
{
    ListCache &cache = derived().currentLists(activeTracks(), m_formatFilter, m_hiResOnly, m_search);
    cache.makeAlbums(sortKind(m_sortMode));
    return cache.albums;
}

TavoModel::OptionalAlbum TavoModel::albumContaining(const QUuid &trackId) const
{
    ListCache &cache = derived().currentLists(activeTracks(), m_formatFilter, m_hiResOnly, m_search);
    const QHash<QUuid, qsizetype> &albumOfTrack = cache.albumsOfTracks();
    const auto found = albumOfTrack.constFind(trackId);
    if (found == albumOfTrack.constEnd())
        return std::nullopt;
    return cache.groups.at(cache.slotAlbum[size_t(*found)]);
}

void TavoModel::openAlbumContaining(const Track &track)
{
    setOpenAlbum(albumContaining(track.id));
}

namespace {

// The queue's count and bytes brought up to date with the library and the queued ids.
QueueCache &currentQueue(QueueCache &cache, const QList<Track> &library, const QSet<QUuid> &queued)
{
    if (cache.valid && cache.library.isSharedWith(library) && cache.library.size() == library.size()
        && cache.ids == queued)
        return cache;
    cache.valid = true;
    cache.library = library;
    cache.ids = queued;
    cache.queue.reset();
    cache.count = 0;
    cache.bytes = 0;
    if (!queued.isEmpty()) {
        for (const Track &t : library) {
            if (queued.contains(t.id)) {
                ++cache.count;
                cache.bytes += t.bytes;
            }
        }
    }
    return cache;
}

} // namespace

QList<Track> TavoModel::queue() const
{
    QueueCache &cache = currentQueue(derived().queue, m_tracks, m_queued);
    if (!cache.queue) {
        QList<Track> made;
        made.reserve(cache.count);
        if (cache.count > 0) {
            for (const Track &t : m_tracks) {
                if (m_queued.contains(t.id))
                    made.append(t);
            }
        }
        cache.queue = std::move(made);
    }
    return *cache.queue;
}

qsizetype TavoModel::queueCount() const
{
    return currentQueue(derived().queue, m_tracks, m_queued).count;
}

qint64 TavoModel::queueBytes() const
{
    return currentQueue(derived().queue, m_tracks, m_queued).bytes;
}

TavoModel::OptionalTheme TavoModel::configuredTheme() const
{
    const auto wps = m_deviceConfig.constFind(u"wps"_s);
    if (wps == m_deviceConfig.constEnd())
        return std::nullopt;
    const auto sbs = m_deviceConfig.constFind(u"sbs"_s);
    const bool wantsSbs = sbs != m_deviceConfig.constEnd();

    // Prefer the theme whose status bar matches too; then any with the same screen.
    std::optional<Theme> sameWps;
    for (const Theme &theme : m_themes) {
        const auto settings = m_themeSettings.constFind(theme.url);
        if (settings == m_themeSettings.constEnd())
            continue;
        const auto ownWps = settings->constFind(u"wps"_s);
        if (ownWps == settings->constEnd() || *ownWps != *wps)
            continue;
        const auto ownSbs = settings->constFind(u"sbs"_s);
        if (!wantsSbs || (ownSbs != settings->constEnd() && *ownSbs == *sbs))
            return theme;
        if (!sameWps)
            sameWps = theme;
    }
    return sameWps;
}

IPodProfile TavoModel::deviceProfile() const
{
    if (!m_device)
        return IPodProfile::placeholder();
    if (const std::optional<QString> chosen = Defaults::string(u"appearance-"_s + m_device->root)) {
        for (const IPodProfile &profile : IPodProfile::all()) {
            if (profile.id == *chosen)
                return profile;
        }
    }
    const auto target = m_deviceInfo.constFind(u"Target"_s);
    return IPodProfile::automatic(target == m_deviceInfo.constEnd() ? std::nullopt : std::optional<QString>(*target));
}

QString TavoModel::deviceFinish() const
{
    if (!m_device)
        return u"white"_s;
    if (const std::optional<QString> chosen = Defaults::string(u"finish-"_s + m_device->root))
        return *chosen;
    return deviceProfile().finish;
}

void TavoModel::storeDeviceChoice(const QString &prefix, const QString &value)
{
    if (!m_device)
        return;
    const QString key = prefix + m_device->root;
    if (value == u"auto"_s)
        Defaults::remove(key);
    else
        Defaults::setString(key, value);
    // The choice lives in the settings, not in a published field: tell the views.
    emit objectWillChange();
}

void TavoModel::setAppearance(const QString &value)
{
    storeDeviceChoice(u"appearance-"_s, value);
}

void TavoModel::setFinish(const QString &value)
{
    storeDeviceChoice(u"finish-"_s, value);
}
