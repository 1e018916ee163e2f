#include "media/albumgrouping.h"

#include "platform/allocator.h"
#include "platform/listfilled.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/workerpool.h"

#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace AlbumGrouping {
namespace {

const QChar nul(u'\0');

// Compiled once per thread, so that no compiled pattern is shared between the
// threads that group (the model's main thread and background jobs).
const QRegularExpression &discFolderPattern()
{
    thread_local const QRegularExpression pattern =
        text::regex(u"^(?:cd|disc|disk|płyta)\\s*[-_. ]*([0-9]+)(?:\\b|[_-])"_s,
                    QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &discSuffixPattern()
{
    // (*ANY) lets "$" also match before a final line break of any kind (CR LF,
    // U+2028 …), as titles read from tags sometimes end with one.
    thread_local const QRegularExpression pattern = text::regex(
        u"(*ANY)\\s*(?:[-–:]\\s*)?[\\[(]?\\s*(?:cd|disc|disk)\\s*[0-9]+(?:\\s*(?:of|/)\\s*[0-9]+)?\\s*[\\])]?$"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The path without its last component, as paths::parent, without a copy.
QStringView folderOf(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const qsizetype slash = QStringView(path).left(end).lastIndexOf(u'/');
    if (slash < 0)
        return QStringView();
    return QStringView(path).left(slash == 0 ? 1 : slash);
}

// The last component, as paths::lastComponent, without a copy.
QStringView nameOf(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = QStringView(path).left(end);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString lowerKey(const QString &s)
{
    return text::nfc(text::lower(text::nfc(s)));
}

// What the grouping derives from a track's folder, from its album title and
// from its artist. Many tracks share each of them, so albums() works them out
// once per distinct value.
struct FolderFacts {
    QString folder;      // the track's folder path
    QString folderKey;   // its NFC form
    QString folderName;  // its last component
    QString release;     // the folder above it
    QString releaseKey;  // its NFC form
    QString releaseName; // its last component
    std::optional<qint64> disc; // when the folder is a disc folder
};

struct TitleFacts {
    QString stripped;    // album title without its disc suffix
    QString strippedKey; // lower-cased, NFC
    bool namesDisc = false; // the title itself reads as a disc folder name ("CD1")
};

FolderFacts folderFactsOf(const QString &folder)
{
    FolderFacts f;
    f.folder = folder;
    f.folderKey = text::nfc(folder);
    f.folderName = paths::lastComponent(folder);
    f.release = paths::parent(folder);
    f.releaseKey = text::nfc(f.release);
    f.releaseName = paths::lastComponent(f.release);
    f.disc = folderDisc(f.folderName);
    return f;
}

TitleFacts titleFactsOf(const QString &album)
{
    TitleFacts t;
    t.stripped = strippedTitle(album);
    t.strippedKey = lowerKey(t.stripped);
    t.namesDisc = folderDisc(album).has_value();
    return t;
}

// Per-call memo of the derivations above (describe() alone uses none). A
// node-based map, so references to its values stay valid as it grows. Tracks
// of one folder usually come one after another, so the last hit is checked
// before hashing a long path again.
template <typename Value, typename Make>
class MemoMap
{
public:
    MemoMap(Make make, qsizetype expected) : m_make(make) { m_values.reserve(size_t(expected)); }
    const Value &operator()(QStringView key)
    {
        if (m_last && m_lastKey == key)
            return *m_last;
        m_lastKey = key.toString();
        auto [it, inserted] = m_values.try_emplace(m_lastKey);
        if (inserted)
            it->second = m_make(m_lastKey);
        m_last = &it->second;
        return *m_last;
    }

private:
    Make m_make;
    std::unordered_map<QString, Value> m_values;
    QString m_lastKey;
    const Value *m_last = nullptr;
};

QString keyOf(const FolderFacts &f, const TitleFacts &t, const QString &artistKey)
{
    if (f.disc)
        return u"release"_s + nul + f.releaseKey;
    return u"album"_s + nul + f.folderKey + nul + artistKey + nul + t.strippedKey;
}

Description describeWith(const Track &track, const FolderFacts &f, const TitleFacts &t, QString key)
{
    Description d;
    d.key = std::move(key);
    d.artist = track.artist;
    if (f.disc) {
        d.disc = *f.disc;
        if (t.namesDisc || t.stripped.isEmpty() || text::equivalent(track.album, f.folderName))
            d.title = f.releaseName;
        else
            d.title = t.stripped;
    } else {
        d.title = t.stripped.isEmpty() ? f.folderName : t.stripped;
        d.disc = track.info.discNumber >= 2 ? track.info.discNumber : 1;
    }
    return d;
}

} // namespace

std::optional<qint64> folderDisc(const QString &name)
{
    const QRegularExpressionMatch match = discFolderPattern().match(text::nfc(name));
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    const QStringView digits = match.capturedView(1);
    if (digits.isEmpty())
        return std::nullopt;
    return text::parseDecimalInt64(digits);
}

QString strippedTitle(const QString &album)
{
    QString title = album;
    title.replace(discSuffixPattern(), QString());
    return text::trimmedBlanksAndNewlines(title);
}

Description describe(const Track &track)
{
    const FolderFacts f = folderFactsOf(paths::parent(track.url));
    const TitleFacts t = titleFactsOf(track.album);
    return describeWith(track, f, t, keyOf(f, t, lowerKey(track.artist)));
}

QString neighbourhood(const Track &track)
{
    // As folderFactsOf(folderOf(url)).releaseKey, without the disc pattern.
    return text::nfc(paths::parent(folderOf(track.url).toString()));
}

namespace {

// Whether a value came that differs from the first one: all the grouping asks
// of the folders, releases and discs a candidate's members span.
template <typename T>
struct OneOrMore {
    const T *first = nullptr; // lives as long as the tracks and their facts
    bool more = false;
    void add(const T &value)
    {
        if (!first)
            first = &value;
        else if (!more && value != *first)
            more = true;
    }
};

// Runs work(0) … work(parts - 1): the first on this thread, the others on
// threads of their own, and returns once all are done.
template <typename Work>
void inParts(qsizetype parts, const Work &work)
{
    if (parts == 1) {
        work(0);
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(int(parts - 1));
    for (qsizetype part = 1; part < parts; ++part)
        pool.start([&work, part] { work(part); });
    work(0);
    pool.waitForDone();
}

// A block of items each made by the stretch of work that fills it, on that
// stretch's thread: made at once beforehand, a big library's 50,000 of them
// had one thread fault in megabytes of fresh pages while the others waited.
// Each stretch makes its items in order; only what was made is let go.
template <typename T>
class MadeInStretches
{
public:
    MadeInStretches(size_t count, size_t stretches)
        : m_items(std::allocator<T>().allocate(count)), m_count(count), m_made(stretches)
    {
    }
    MadeInStretches(const MadeInStretches &) = delete;
    MadeInStretches &operator=(const MadeInStretches &) = delete;
    ~MadeInStretches()
    {
        for (const auto &[first, end] : m_made)
            std::destroy(m_items + first, m_items + end);
        std::allocator<T>().deallocate(m_items, m_count);
    }

    // Makes item `i`, the next one of `stretch`.
    void make(size_t stretch, size_t i, T &&value)
    {
        new (m_items + i) T(std::move(value));
        auto &[first, end] = m_made[stretch];
        if (first == end)
            first = i;
        end = i + 1;
    }
    T &operator[](size_t i) { return m_items[i]; }
    const T &operator[](size_t i) const { return m_items[i]; }
    const T *begin() const { return m_items; }
    const T *end() const { return m_items + m_count; }

private:
    T *m_items;
    size_t m_count;
    std::vector<std::pair<size_t, size_t>> m_made; // of each stretch, [first, end)
};

} // namespace

QList<Album> albums(const QList<Track> &tracks, std::vector<std::vector<qsizetype>> *trackIndices)
{
    const qsizetype n = tracks.size();
    struct Facts {
        const FolderFacts *folder = nullptr;
        const TitleFacts *title = nullptr;
        const QString *artistKey = nullptr;
        Description description;
        // The track's candidate for a merge (-1: none), then its group:
        // kept here, where the describing threads have made the pages already.
        qsizetype slot = -1;
    };
    struct Memos {
        explicit Memos(qsizetype expected)
            : folderFacts(&folderFactsOf, expected / 8), titleFacts(&titleFactsOf, expected / 8),
              artistKeys(&lowerKey, expected / 16)
        {
        }
        MemoMap<FolderFacts, FolderFacts (*)(const QString &)> folderFacts;
        MemoMap<TitleFacts, TitleFacts (*)(const QString &)> titleFacts;
        MemoMap<QString, QString (*)(const QString &)> artistKeys;
    };
    // The facts, the memos' texts and the table of groups, in many blocks.
    allocator::makeRoom(size_t(n) * 256);
    // Each stretch of tracks is described with memos of its own; a big
    // library's stretches are described on several threads (the folders and
    // titles, being read in path order, rarely span two stretches).
    constexpr qsizetype stretchSize = 2048;
    const qsizetype parts = std::clamp<qsizetype>(n / stretchSize, 1, std::max(1, QThread::idealThreadCount()));
    auto madeFacts = std::make_unique<MadeInStretches<Facts>>(size_t(n), size_t(parts));
    MadeInStretches<Facts> &facts = *madeFacts;
    std::vector<std::unique_ptr<Memos>> memos(static_cast<size_t>(parts));
    auto describeStretch = [&](qsizetype part) {
        const qsizetype begin = n * part / parts, end = n * (part + 1) / parts;
        allocator::makeRoom(size_t(end - begin) * 128);
        memos[size_t(part)] = std::make_unique<Memos>(end - begin);
        Memos &memo = *memos[size_t(part)];
        for (qsizetype i = begin; i < end; ++i) {
            const Track &track = tracks[i];
            const FolderFacts &f = memo.folderFacts(folderOf(track.url));
            const TitleFacts &t = memo.titleFacts(track.album);
            const QString &a = memo.artistKeys(track.artist);
            // Neighbours from one folder with the same artist and title share the
            // key string instead of building it again.
            const Facts *previous = i == begin ? nullptr : &facts[size_t(i - 1)];
            QString key = previous && previous->folder == &f && previous->title == &t && previous->artistKey == &a
                              ? previous->description.key
                              : keyOf(f, t, a);
            facts.make(size_t(part), size_t(i), {&f, &t, &a, describeWith(track, f, t, std::move(key))});
        }
    };
    inParts(parts, describeStretch);

    // Tracks spread over sibling folders that the tags say are discs of one
    // album ("Part A" disc 1, "Part B" disc 2) are merged.
    // Whether the members span several folders, releases or discs is all
    // that is asked: a set of each per album cost a new process more in
    // fresh pages than the rest of the grouping.
    struct Candidate {
        QString key; // release, artist and title, joined by NUL
        qsizetype count = 0;
        OneOrMore<QString> folders;
        OneOrMore<QString> releases;
        OneOrMore<qint64> discs;
    };
    std::vector<Candidate> candidates;
    QHash<QString, qsizetype> candidateIndex;
    // The members of every candidate, and then of every group, lie in one
    // block in track order: a list of each, grown track by track, cost one
    // thread thousands of fresh blocks. Written before it is read.
    const auto ordered = std::make_unique_for_overwrite<qsizetype[]>(size_t(n));
    // Tagged tracks mostly follow one of the same folder, title and artist,
    // and join its candidate without the key being made and looked up again.
    qsizetype last = -1;
    const Facts *lastFacts = nullptr;
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 &disc = tracks[i].info.discNumber;
        if (disc <= 0)
            continue;
        const Facts &f = facts[size_t(i)];
        if (last < 0 || f.folder != lastFacts->folder || f.title != lastFacts->title
            || f.artistKey != lastFacts->artistKey) {
            const QString key = f.folder->releaseKey + nul + *f.artistKey + nul + f.title->strippedKey;
            const auto found = candidateIndex.constFind(key);
            if (found == candidateIndex.constEnd()) {
                last = qsizetype(candidates.size());
                candidateIndex.insert(key, last);
                candidates.push_back({key, 0, {}, {}, {}});
            } else {
                last = *found;
            }
            candidates[size_t(last)].folders.add(f.folder->folderKey);
            candidates[size_t(last)].releases.add(f.folder->releaseKey);
        }
        lastFacts = &f;
        facts[size_t(i)].slot = last;
        ++candidates[size_t(last)].count;
        candidates[size_t(last)].discs.add(disc);
    }
    // Candidate c's members are ordered[firstMember[c]] up to firstMember[c + 1].
    std::vector<qsizetype> firstMember(candidates.size() + 1, 0);
    for (size_t c = 0; c < candidates.size(); ++c)
        firstMember[c + 1] = firstMember[c] + candidates[c].count;
    {
        std::vector<qsizetype> next(firstMember.cbegin(), firstMember.cend() - 1);
        for (qsizetype i = 0; i < n; ++i) {
            if (const qsizetype c = facts[size_t(i)].slot; c >= 0)
                ordered[size_t(next[size_t(c)]++)] = i;
        }
    }
    const auto membersOf = [&](size_t c) {
        return std::span<const qsizetype>(ordered.get() + firstMember[c], size_t(candidates[c].count));
    };
    // Disc folders of one release always stay one album: a merge that would take
    // only some of a release's tracks (one artist of a compilation without an
    // album-artist tag) would split the release in two. A merge that takes all
    // of them only renames their key.
    QHash<QString, qsizetype> releaseSizes;
    for (const Facts &f : facts) {
        if (f.folder->disc)
            ++releaseSizes[f.description.key];
    }
    auto splitsARelease = [&](size_t c) {
        QHash<QString, qsizetype> taken;
        for (qsizetype i : membersOf(c)) {
            const Facts &f = facts[size_t(i)];
            if (f.folder->disc)
                ++taken[f.description.key];
        }
        for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
            if (it.value() != releaseSizes.value(it.key()))
                return true;
        }
        return false;
    };
    for (size_t c = 0; c < candidates.size(); ++c) {
        const Candidate &candidate = candidates[c];
        if (candidate.folders.more && !candidate.releases.more && candidate.discs.more && !splitsARelease(c)) {
            const QString key = u"tagged"_s + nul + candidate.key;
            for (qsizetype i : membersOf(c))
                facts[size_t(i)].description.key = key;
        }
    }

    // Groups in order of first appearance, members in input order: each
    // track's group first, then each group's members, made beside the rest
    // of its album below. The table is not made room for beforehand: room
    // for every track spread the albums, ten times fewer, over a fresh
    // block for each part of it.
    QHash<QString, qsizetype> groupOf;
    std::vector<qsizetype> groupSizes;
    const QString *lastKey = nullptr;
    qsizetype lastGroup = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const QString &key = facts[size_t(i)].description.key;
        if (!lastKey || *lastKey != key) {
            auto it = groupOf.constFind(key);
            if (it == groupOf.constEnd()) {
                lastGroup = qsizetype(groupSizes.size());
                groupOf.insert(key, lastGroup);
                groupSizes.push_back(0);
            } else {
                lastGroup = *it;
            }
            lastKey = &key;
        }
        facts[size_t(i)].slot = lastGroup;
        ++groupSizes[size_t(lastGroup)];
    }
    // Group g's tracks are ordered[firstInGroup[g]] up to firstInGroup[g + 1].
    std::vector<qsizetype> firstInGroup(groupSizes.size() + 1, 0);
    for (size_t g = 0; g < groupSizes.size(); ++g)
        firstInGroup[g + 1] = firstInGroup[g] + groupSizes[g];
    {
        std::vector<qsizetype> next(firstInGroup.cbegin(), firstInGroup.cend() - 1);
        for (qsizetype i = 0; i < n; ++i)
            ordered[size_t(next[size_t(facts[size_t(i)].slot)]++)] = i;
    }
    std::vector<std::vector<qsizetype>> groups(groupSizes.size());

    // The albums are made side by side in stretches of groups, as the tracks
    // were described, each group's stretch of `ordered` sorted where it lies.
    // Each part copies its groups' tracks in that order into one list of its
    // own, from its thread's heap, the pages made resident together first,
    // and each of its albums holds a stretch of that list. A block of copies
    // for each album had a new process's first grouping of a big library
    // spend most of its time getting fresh pages for them, and its threads
    // wait for each other's heaps.
    QList<Album> result(qsizetype(groups.size()));
    Album *const made = result.data();
    auto makeAlbum = [&](size_t g, Track *copies) {
        qsizetype *const begin = ordered.get() + firstInGroup[g];
        qsizetype *const end = ordered.get() + firstInGroup[g + 1];
        // File names break ties of disc and track number, as views into the tracks' own paths.
        std::stable_sort(begin, end, [&](qsizetype a, qsizetype b) {
            const qint64 discA = facts[size_t(a)].description.disc, discB = facts[size_t(b)].description.disc;
            if (discA != discB)
                return discA < discB;
            const qint64 trackA = tracks[a].info.trackNumber, trackB = tracks[b].info.trackNumber;
            if (trackA != trackB)
                return trackA < trackB;
            return text::finderLess(nameOf(tracks[a].url), nameOf(tracks[b].url));
        });
        if (trackIndices)
            groups[g].assign(begin, end);

        const qsizetype first = *begin;
        const Description &head = facts[size_t(first)].description;
        Album album;
        bool oneArtist = true, oneTitle = true;
        for (const qsizetype *at = begin; at != end; ++at) {
            const qsizetype i = *at;
            new (copies + (at - begin)) Track(tracks[i]);
            // Distinct values: more than one exists exactly when one differs from the first.
            oneArtist = oneArtist && text::equivalent(tracks[i].artist, tracks[first].artist);
            oneTitle = oneTitle && text::equivalent(facts[size_t(i)].description.title, head.title);
        }
        album.artist = oneArtist ? tracks[first].artist : u"Różni wykonawcy"_s;
        album.title = oneTitle ? head.title : facts[size_t(first)].folder->releaseName;
        album.groupID = head.key;
        made[g] = std::move(album);
    };
    const size_t groupCount = groups.size();
    inParts(parts, [&](qsizetype part) {
        const size_t begin = groupCount * size_t(part) / size_t(parts);
        const size_t end = groupCount * size_t(part + 1) / size_t(parts);
        const qsizetype from = firstInGroup[begin], count = firstInGroup[end] - from;
        const QList<Track> inAlbumOrder = listFilledInPlace<Track>(count, [&](Track *copies) {
            allocator::makeResident(copies, size_t(count) * sizeof(Track));
            for (size_t g = begin; g < end; ++g)
                makeAlbum(g, copies + (firstInGroup[g] - from));
        });
        for (size_t g = begin; g < end; ++g) {
            const qsizetype size = firstInGroup[g + 1] - firstInGroup[g];
            made[g].tracks = AlbumTracks(inAlbumOrder, firstInGroup[g] - from, size);
        }
    });
    if (trackIndices)
        *trackIndices = std::move(groups);
    // What the tracks were described with is let go on a worker: for a big
    // library that takes this thread milliseconds, which the lists made
    // from the albums would wait for.
    if (n > stretchSize) {
        using Described = std::pair<std::unique_ptr<MadeInStretches<Facts>>, std::vector<std::unique_ptr<Memos>>>;
        auto described = std::make_shared<Described>(std::move(madeFacts), std::move(memos));
        workerPool()->start([described = std::move(described)]() mutable { described.reset(); });
    }
    return result;
}

} // namespace AlbumGrouping
