#include "model/tavomodel.h"

#include "device/backup.h"
#include "localization/applocalizer.h"
#include "platform/appfolders.h"
#include "platform/defaults.h"
#include "platform/mountmonitor.h"
#include "platform/paths.h"
#include "platform/statefile.h"
#include "model/importscan.h"
#include "model/modeltasks.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// Whether every place the files of `paths` lie in is there: for each folder
// two above a file's own (the library's folder, when it holds artists'
// folders of albums), the first file under it. A disk not mounted, or a
// library folder gone, answers for all of its files at once. The paths come
// in order, so those under the place last found there follow it.
bool placesThere(const QStringList &paths)
{
    QStringView found;
    for (const QString &path : paths) {
        if (!found.isEmpty() && path.size() > found.size() && path.at(found.size()) == u'/'
            && QStringView(path).startsWith(found))
            continue;
        if (!paths::exists(path))
            return false;
        QStringView place = path;
        for (int up = 0; up < 3 && place.lastIndexOf(u'/') > 0; ++up)
            place.truncate(place.lastIndexOf(u'/'));
        found = place;
    }
    return true;
}

// Temporary files of saves that a killed process or a power loss left beside
// the library's records, its paths and the settings.
void removeSaveLeftovers()
{
    statefile::removeLeftovers(LibraryStore::defaultFile());
    Defaults::removeLeftovers();
    // A backup (its own or a theme installation's) cut short by the program
    // being killed leaves its hidden folder, copies of the device's themes
    // and fonts, where nothing would ever look again.
    try {
        Storage::removeStalePartialBackups(AppFolders::backups());
    } catch (const std::exception &) {
        // No data folder: no backups.
    }
}

// Neither the saved paths nor the records give the library: whichever of
// them is damaged is moved aside, so that it is neither read nor overwritten
// again. The paths they were moved to.
QStringList setAsideDamagedLibrary(bool recordsDamaged)
{
    QStringList aside;
    if (Defaults::libraryPathsDamaged()) {
        if (std::optional<QString> moved = Defaults::setAsideLibraryPaths())
            aside.append(*moved);
    }
    if (recordsDamaged) {
        if (std::optional<QString> moved = statefile::setAside(LibraryStore::defaultFile()))
            aside.append(*moved);
    }
    return aside;
}

std::atomic<bool> &followSystemMounts()
{
    static std::atomic<bool> follow{true};
    return follow;
}

} // namespace

TavoModel::TavoModel(DeviceDiscovery deviceDiscovery, bool restoreLibrary, QObject *parent)
    : QObject(parent)
    , m_playback(new Playback(this))
    , m_duplicateStatus(u"Duplikaty nie zostały jeszcze sprawdzone."_s)
    , m_status(u"Gotowy na Twoją muzykę"_s)
    , m_formatFilter(u"Wszystko"_s)
    , m_deviceDiscovery(std::move(deviceDiscovery))
    , m_contentGeneration(QUuid::createUuid())
{
    // Reading the stored records is the longest part of a start: it begins
    // at once, while this thread reads the settings and makes the window.
    QFuture<StoredRecords> storedRecords;
    if (restoreLibrary)
        storedRecords = loadStoredRecords();
    m_recordsWriter.setMaxThreadCount(1);
    m_playlistWriter.setMaxThreadCount(1);
    // Failed saves are told on the main thread; this object's end drops any still queued.
    m_saveListener = statefile::addListener([this](statefile::Kind kind, std::exception_ptr failure) {
        QMetaObject::invokeMethod(
            this, [this, kind, failure] { noteSaveResult(int(kind), failure); }, Qt::QueuedConnection);
    });
    // In the interface language; followLanguage() renames it while it is untouched.
    const QString defaultName = u"Moja playlista"_s;
    m_playlistName = AppLocalizer::language() == u"en"_s ? AppLocalizer::translateEnglish(defaultName, 0) : defaultName;

    m_viewMode = Defaults::string(u"viewMode"_s).value_or(u"Albumy"_s);
    m_sortMode = Defaults::string(u"sortMode"_s).value_or(u"Wykonawca"_s);
    const double storedTile = Defaults::number(u"tileSize"_s).value_or(0);
    m_tileSize = storedTile > 0 ? storedTile : 170;

    // Only a device file's absence calls for checking the connection: a file
    // is the device's when the device side lists its track or it lies on a
    // device; any other (the library's, or one forgotten from it while it was
    // queued) is this computer's. A test made on a failure only.
    m_playback->setLibraryTest([this](const Track &track) {
        if (std::any_of(m_deviceTracks.cbegin(), m_deviceTracks.cend(),
                        [&](const Track &t) { return t.id == track.id; }))
            return false;
        const auto holds = [&](const Device &device) {
            const QString root = device.root.endsWith(u'/') ? device.root : device.root + u'/';
            return !device.root.isEmpty() && track.url.startsWith(root);
        };
        return !(m_device && holds(*m_device)) && std::none_of(m_devices.cbegin(), m_devices.cend(), holds);
    });

    // The volume facts the device page shows are read once per device setting.
    connect(this, &TavoModel::deviceChanged, this, &TavoModel::readDeviceVolume);

    refresh();

    if (restoreLibrary)
        this->restoreLibrary(std::move(storedRecords));

    // Disks being mounted and unmounted start a refresh (tavomodel_devices.cpp).
    if (followSystemMounts().load())
        observeMounts(new MountMonitor(this));
}

void TavoModel::setFollowSystemMounts(bool follow)
{
    followSystemMounts().store(follow);
}

TavoModel::~TavoModel()
{
    statefile::removeListener(m_saveListener);
    // The scan posts progress to this object from its worker; it must end first.
    if (m_importScan.isValid())
        m_importScan.waitForFinished();
    // What a big library holds is let go on a worker: at tens of thousands of
    // tracks freeing the lists, the tracks and their records takes the main
    // thread about a millisecond per thousand.
    ModelTasks::release(std::exchange(m_derived, {}));
    ModelTasks::release(std::make_shared<std::pair<QList<Track>, QList<Track>>>(std::move(m_tracks),
                                                                               std::move(m_deviceTracks)));
    ModelTasks::release(std::make_shared<LibraryStore::Records>(std::move(m_records)));
}

const QSet<QString> &TavoModel::audioExtensions()
{
    return ::audioExtensions();
}

QFuture<TavoModel::StoredRecords> TavoModel::loadStoredRecords()
{
    // What the last save recorded; a damaged or foreign file gives none, and
    // every file is then read.
    return QtConcurrent::run(ModelTasks::filePool(), [] {
        StoredRecords stored;
        try {
            std::optional<LibraryStore::Records> loaded =
                LibraryStore::load(LibraryStore::defaultFile(), &stored.current);
            stored.damaged = !loaded && paths::exists(LibraryStore::defaultFile());
            stored.records = std::move(loaded).value_or(LibraryStore::Records());
        } catch (...) {
            stored.current = false;
        }
        removeSaveLeftovers();
        return stored;
    });
}

struct TavoModel::ShownLibrary {
    QList<Track> tracks;
    std::shared_ptr<PreparedLists> lists;
    LibraryStore::Records records;
};

void TavoModel::restoreLibrary(QFuture<StoredRecords> loading)
{
    // A first start (no saved paths, no records) has nothing to restore.
    if (!Defaults::mayContain(u"libraryPaths"_s) && !paths::exists(LibraryStore::defaultFile()))
        return;
    // The saved paths (tens of thousands) are read and checked on a worker,
    // while the window paints: reading them takes tens of milliseconds, and
    // checking them can hang on a network or USB mount that does not answer.
    // The model counts as busy meanwhile, so no other operation overlaps the
    // restore.
    setBusy(true);
    const QMap<QString, QString> overrides = Defaults::stringMap(u"artworkOverrides"_s).value_or(QMap<QString, QString>());
    const ListInputs inputs{m_formatFilter, m_hiResOnly, m_search, m_sortMode, m_viewMode != u"Albumy"_s};
    const QPointer<TavoModel> guard(this);
    ModelTasks::run(this, ModelTasks::filePool(), [loading, overrides, inputs, guard]() mutable {
        // Records of the earlier format have their covers' previews made
        // again, on threads this job waits for.
        const ModelTasks::FilePoolWait waiting;
        LibraryPaths split;
        bool recordsDamaged = false;
        bool recordsTaken = false;
        const auto takeRecords = [&] {
            if (std::exchange(recordsTaken, true))
                return;
            StoredRecords read = loading.takeResult();
            split.records = std::move(read.records);
            split.recordsCurrent = read.current;
            recordsDamaged = read.damaged;
        };
        // The saved paths are the records' own paths, in the same order: each
        // is held as the record's text rather than made again. The file is
        // read and its digest checked while the records are still loading;
        // only then does this wait for them.
        const std::optional<QStringList> saved = Defaults::libraryPaths([&](qsizetype place, QStringView path) {
            takeRecords();
            return split.records.key(path, place);
        });
        const QStringList stored = saved.value_or(QStringList());
        // Only absolute paths: an empty or relative one would name the working folder.
        const auto isAbsolute = [](const QString &path) { return path.startsWith(u'/'); };
        const auto absolute = std::find_if(stored.cbegin(), stored.cend(), isAbsolute);
        // No saved paths at all (their file lost or damaged) while records are
        // kept: the records name every file of the library, so it is restored
        // from them rather than left to be overwritten by the next import.
        const bool fromRecords = !saved && paths::exists(LibraryStore::defaultFile());
        if (!saved && !fromRecords && Defaults::libraryPathsDamaged()) {
            split.setAside = setAsideDamagedLibrary(false);
            return split;
        }
        if (absolute == stored.cend() && !fromRecords)
            return split; // nothing to restore: the model stays as it is
        QStringList candidates;
        bool asSaved = false; // the candidates are the saved paths, every one of them
        if (fromRecords) {
            takeRecords();
            if (recordsDamaged) {
                split.setAside = setAsideDamagedLibrary(true);
                return split;
            }
            candidates = split.records.keys();
            candidates.sort();
        } else if (absolute == stored.cbegin() && std::all_of(stored.cbegin(), stored.cend(), isAbsolute)) {
            candidates = stored; // shared, not copied
            asSaved = true;
        } else {
            candidates.reserve(stored.size());
            std::copy_if(stored.cbegin(), stored.cend(), std::back_inserter(candidates), isAbsolute);
        }
        // The library its records give is shown at once, and its files are
        // looked at after: that look costs a start more than anything else
        // does, and far more on a disk not read since the computer started.
        // Only when the records are of this version and would give every
        // file whole, and each place the files lie in is there (files on a
        // disk not mounted are not shown only to go again).
        bool shown = false;
        if (asSaved) {
            takeRecords();
            std::optional<QList<Track>> tracks;
            if (split.recordsCurrent && !recordsDamaged && placesThere(candidates))
                tracks = ImportScan::fromRecords(candidates, overrides, split.records);
            if (tracks) {
                auto library = std::make_shared<ShownLibrary>();
                library->lists = prepareLists(*tracks, inputs);
                library->tracks = std::move(*tracks);
                library->records = split.records;
                ModelTasks::post([guard, library] {
                    if (guard)
                        guard->showStoredLibrary(*library);
                });
                shown = true;
            }
        }
        // One lstat per path, on threads of their own (a library has tens of
        // thousands); the import takes each file's kind and stamp from it
        // rather than asking the disk again. Each answer goes straight to its
        // path's place, a stretch of paths at a time: a future's list of
        // results would make each one a block of its own.
        const qsizetype count = candidates.size();
        std::vector<std::optional<LibraryStore::Seen>> looks(static_cast<size_t>(count));
        std::vector<char> present(static_cast<size_t>(count));
        constexpr qsizetype stretch = 256;
        std::vector<qsizetype> starts;
        for (qsizetype start = 0; start < count; start += stretch)
            starts.push_back(start);
        QThreadPool checks;
        checks.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        QtConcurrent::blockingMap(&checks, starts, [&](qsizetype start) {
            for (qsizetype i = start, end = std::min(count, start + stretch); i < end; ++i) {
                const QString &path = candidates.at(i);
                looks[size_t(i)] = LibraryStore::look(path);
                // A link is there when its target is.
                present[size_t(i)] = looks[size_t(i)].has_value() || paths::exists(path);
            }
        });
        if (std::all_of(present.cbegin(), present.cend(), [](char there) { return there != 0; })) {
            split.present = candidates; // shared, not copied
        } else {
            std::vector<std::optional<LibraryStore::Seen>> presentLooks;
            presentLooks.reserve(size_t(count));
            for (qsizetype i = 0; i < count; ++i) {
                (present[size_t(i)] ? split.present : split.missing).append(candidates.at(i));
                if (present[size_t(i)])
                    presentLooks.push_back(looks[size_t(i)]);
            }
            looks = std::move(presentLooks);
        }
        split.seen = std::make_shared<const LibraryStore::SeenItems>(split.present, std::move(looks));
        // Not taken yet when the paths were read earlier, or none were new.
        takeRecords();
        split.shown = shown;
        split.holds = shown && split.missing.isEmpty()
                      && ImportScan::recordsHold(split.present, overrides, split.records, *split.seen);
        return split;
    }, [this](const ModelTasks::Outcome<LibraryPaths> &outcome) {
        LibraryPaths split = outcome.value.value_or(LibraryPaths());
        if (!split.setAside.isEmpty()) {
            setAlert(u"Zapisanej biblioteki nie dało się odczytać, więc zaczyna się od nowa. Jej uszkodzone pliki "
                     u"odłożono obok pod nazwami:\n"_s
                     + split.setAside.join(u'\n'));
        }
        // Paths missing now (a disk not mounted) stay saved until they come back.
        m_missingLibraryPaths = split.missing;
        m_records = split.records;
        m_recordsStored = split.recordsCurrent;
        if (split.holds) {
            // Every file is as recorded: the library shown is the library,
            // and nothing changed needs saving.
            setStatus(u"Odczytano utwory: "_s + QString::number(m_tracks.size()));
            setBusy(false);
            makeListExtras();
            return;
        }
        if (split.present.isEmpty()) {
            if (split.shown)
                setTracks({});
            setBusy(false);
            return;
        }
        // Files gone or changed since the records were written: they are read
        // (the rest taken from their records) and replace what was shown.
        startImport(split.present, false, false,
                    std::make_shared<const LibraryStore::Records>(std::move(split.records)),
                    std::move(split.seen), QString(), split.shown);
    });
}

void TavoModel::showStoredLibrary(ShownLibrary &shown)
{
    // As an import's finish would show them; the records are the model's
    // from now, should the look find no change. What the lists lack besides
    // is made once the look has ended, not beside it: the start is ready
    // when the look ends, and these are needed only by a search or another
    // order.
    offerPreparedLists(std::move(shown.lists), false);
    m_records = shown.records;
    m_recordsStored = true;
    setTracks(shown.tracks);
    setLibraryOnDevice(false);
    forgetDuplicates();
}

void TavoModel::saveLibraryPaths()
{
    writeLibraryPaths(libraryPathsOf(m_tracks, m_missingLibraryPaths));
}

QStringList TavoModel::libraryPathsOf(const QList<Track> &tracks, const QStringList &missing)
{
    QStringList libraryPaths;
    libraryPaths.reserve(tracks.size() + missing.size());
    QSet<QString> shown;
    for (const Track &track : tracks) {
        libraryPaths.append(track.url);
        if (!missing.isEmpty())
            shown.insert(track.url);
    }
    // Saved files that were missing at start-up (an external disk not
    // mounted) are carried over, so one start without the disk loses nothing.
    for (const QString &path : missing) {
        if (!shown.contains(path))
            libraryPaths.append(path);
    }
    return libraryPaths;
}

void TavoModel::writeLibraryPaths(const QStringList &libraryPaths)
{
    Defaults::setStringList(u"libraryPaths"_s, libraryPaths);
    m_recordsStored = true; // once the write below is done; a failure says otherwise

    // The records of exactly these files, written on a thread of their own:
    // one save after another, in order, never holding up the window.
    m_recordsWriter.start([records = m_records, files = libraryPaths]() mutable {
        try {
            LibraryStore::write(LibraryStore::defaultFile(), records, files);
            statefile::report(statefile::Kind::records, nullptr);
        } catch (...) {
            // The earlier records stay; the next start reads the files they miss.
            statefile::report(statefile::Kind::records, std::current_exception());
        }
        // Should these be the last holders of a big library's records, the
        // next save (or the model's end) need not wait for them to be freed.
        ModelTasks::release(std::make_shared<LibraryStore::Records>(std::exchange(records, {})));
        ModelTasks::release(std::make_shared<QStringList>(std::exchange(files, {})));
    });
}

void TavoModel::noteSaveResult(int kind, std::exception_ptr failure)
{
    if (!failure) {
        m_saveFailures.remove(kind);
        return;
    }
    // The records file no longer holds the records: the next save writes them.
    if (statefile::Kind(kind) == statefile::Kind::records)
        m_recordsStored = false;
    const QString text = statefile::failureText(statefile::Kind(kind), failure);
    if (m_saveFailures.value(kind) == text)
        return; // told already; the cause has not changed
    // The records and the paths of one library failing alike make one alert.
    bool told = false;
    for (auto it = m_saveFailures.cbegin(); it != m_saveFailures.cend(); ++it)
        told = told || it.value() == text;
    m_saveFailures.insert(kind, text);
    if (!told)
        setAlert(text);
}
