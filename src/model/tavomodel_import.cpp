#include "model/tavomodel.h"

#include "localization/applocalizer.h"
#include "model/devicecontent.h"
#include "model/importscan.h"
#include "model/modeltasks.h"
#include "platform/allocator.h"
#include "platform/defaults.h"
#include "platform/paths.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// Tracks from which a scan's freed memory is worth handing back at once.
constexpr qsizetype bigScan = 4096;

// Gives each found track the id of the shown track of the same file.
void keepShownIds(QList<Track> &found, const QList<Track> &shown)
{
    if (found.isEmpty() || shown.isEmpty())
        return;
    QHash<QString, QUuid> ids;
    ids.reserve(shown.size());
    for (const Track &track : shown)
        ids.insert(track.url, track.id);
    for (Track &track : found) {
        const auto id = ids.constFind(track.url);
        if (id != ids.cend())
            track.id = *id;
    }
}

} // namespace

void TavoModel::importMusic()
{
    if (!m_filesChooser)
        return;
    m_filesChooser(AppLocalizer::display(u"Dodaj muzykę"_s),
                   [self = QPointer<TavoModel>(this)](const std::optional<QStringList> &chosen) {
                       if (self && chosen)
                           self->importURLs(*chosen, false, true);
                   });
}

// Files that are back are shown again (or, no longer audio, dropped like any
// file that is gone); the rest stay saved.
QStringList TavoModel::stillMissingOf(const QStringList &missing, const QStringList &returned)
{
    if (returned.isEmpty())
        return missing;
    const QSet<QString> back(returned.cbegin(), returned.cend());
    QStringList still;
    for (const QString &path : missing) {
        if (!back.contains(path))
            still.append(path);
    }
    return still;
}

// What an import hands to the main thread. Besides what was read, the joined
// list with its albums and, for the library, what is saved are worked out on
// the worker (they take tens of milliseconds at 20,000 tracks), from the
// model's state as it was when the import started.
struct TavoModel::ImportOutcome {
    QList<Track> found;
    QStringList returned;        // saved missing files that are back
    // The found tracks the import queues (none of the files that are back):
    // a set of 20,000 takes the main thread over ten milliseconds to make.
    UuidSet toQueue;
    LibraryStore::Records read;  // what was read anew of each library file
    // The records the scan took files from: a file taken whole from its record
    // has none in `read`, its record being this one still.
    std::shared_ptr<const LibraryStore::Records> stored;
    QList<Track> before;         // the model's list when the import started
    QList<Track> base;           // the list the found tracks are appended to
    bool replacing = false;      // the found tracks replace `before` (base is empty)
    // The track playing as a device read starts: read again (the device's
    // music is read anew after a transfer), its file keeps the id, so that its
    // row is still the one playing.
    QList<Track> playing;
    QList<Track> combined;       // base + found
    std::shared_ptr<PreparedLists> lists;
    // Library imports: the model's records and missing files at the start,
    // and what they become.
    LibraryStore::Records recordsBefore;
    QStringList missingBefore;
    QStringList libraryPathsBefore; // as saved
    bool storedBefore = false;      // the records file held recordsBefore
    LibraryStore::Records records;
    QStringList stillMissing;
    QStringList libraryPaths;
    // Something to save: a start that finds every file as recorded writes nothing.
    bool changed = true;
    // The records, the missing files and the paths above became the model's
    // (and were written when changed) before the finish.
    bool savedEarly = false;
    // Audio files and folders left out because their names are not UTF-8 (no
    // path here can name them, so they could be neither opened nor kept).
    qsizetype unreadableNames = 0;

    void prepareSave()
    {
        records = recordsBefore;
        bool sameRecords = true;
        for (auto it = read.cbegin(); sameRecords && it != read.cend(); ++it) {
            const auto before = recordsBefore.constFind(it.key());
            sameRecords = before != recordsBefore.cend() && LibraryStore::same(*before, *it);
        }
        if (!sameRecords)
            records.insert(read);
        if (!holdsStored(recordsBefore) && addStoredRecords(records))
            sameRecords = false;
        stillMissing = stillMissingOf(missingBefore, returned);
        libraryPaths = libraryPathsOf(combined, stillMissing);
        const bool samePaths = libraryPaths == libraryPathsBefore;
        changed = !storedBefore || !sameRecords || !samePaths;
        // The saved paths as read from their file are then let go: the
        // settings keep the same paths, as the tracks hold them.
        if (samePaths)
            Defaults::shareStringList(u"libraryPaths"_s, std::exchange(libraryPathsBefore, {}), libraryPaths);
    }

    // Whether `current` is still the list the import started from.
    bool startedFrom(const QList<Track> &current) const
    {
        return current.isSharedWith(before) && current.size() == before.size();
    }

    // Whether `records` are the stored records the scan took files from (as
    // the model's are at a start), which hold those files' records already.
    bool holdsStored(const LibraryStore::Records &records) const
    {
        return !stored || records.isSharedWith(*stored);
    }

    // Adds the stored records of the tracks taken whole from them to
    // `records`. Whether any was added.
    bool addStoredRecords(LibraryStore::Records &records) const
    {
        bool added = false;
        for (const Track &track : found) {
            if (read.contains(track.url))
                continue;
            const auto record = stored->constFind(track.url);
            if (record != stored->cend()) {
                records.insert(track.url, *record);
                added = true;
            }
        }
        return added;
    }
};

void TavoModel::importURLs(const QStringList &urls, bool fromDevice, bool enqueue)
{
    if (m_busy)
        return;
    setBusy(true);
    startImport(urls, fromDevice, enqueue);
}

void TavoModel::startImport(const QStringList &urls, bool fromDevice, bool enqueue,
                            std::shared_ptr<const LibraryStore::Records> stored,
                            std::shared_ptr<const LibraryStore::SeenItems> seen, const QString &deviceRoot,
                            bool replacing)
{
    setStatus(u"Odczytuję albumy…"_s);
    setProgress(0);
    // Device tracks belong to the device read; see deviceImportIsCurrent().
    if (fromDevice)
        m_deviceImportRoot = m_device ? m_device->root : QString();

    // The scan works on its own copies of what it needs from the model.
    // The side's list as it is now, and the list the found tracks will be
    // appended to: that one, or none when they replace it.
    const QList<Track> before = fromDevice ? m_deviceTracks : m_tracks;
    const QList<Track> base = replacing ? QList<Track>() : before;
    const QMap<QString, QString> overrides = Defaults::stringMap(u"artworkOverrides"_s).value_or(QMap<QString, QString>());

    // Progress is posted and never awaited; every step is queued before the
    // finishing continuation, and the main thread runs them in that order.
    // A step of a device read whose device has gone meanwhile is dropped like
    // its result, so it can't leave a stale count in the status line.
    ImportScan::ProgressPost post = [this, fromDevice](qsizetype position, qsizetype total) {
        QMetaObject::invokeMethod(
            this,
            [this, fromDevice, position, total] {
                if (!fromDevice || deviceImportIsCurrent())
                    showImportProgress(position, total);
            },
            Qt::QueuedConnection);
    };
    // Saved library files that were missing are looked for again (on the
    // worker: a disk that does not answer must not hold up the window); those
    // back now are read with the rest, but never queued.
    // A start has just looked for every saved file: those it missed are not looked for twice.
    const QStringList missing = fromDevice || seen ? QStringList() : m_missingLibraryPaths;
    // The joined list and its albums are worked out on the worker too, for the
    // list as it was at the start; the finish uses them when the list is still
    // that one.
    auto outcome = std::make_shared<ImportOutcome>();
    outcome->before = before;
    outcome->base = base;
    outcome->replacing = replacing;
    outcome->stored = stored;
    if (fromDevice && m_playback->current())
        outcome->playing = {*m_playback->current()};
    if (!fromDevice) {
        outcome->recordsBefore = m_records;
        outcome->missingBefore = m_missingLibraryPaths;
        outcome->storedBefore = m_recordsStored;
        outcome->libraryPathsBefore = Defaults::stringList(u"libraryPaths"_s).value_or(QStringList());
    }
    QPointer<TavoModel> guard(this);
    const ListInputs inputs{m_formatFilter, m_hiResOnly, m_search, m_sortMode, m_viewMode != u"Albumy"_s};
    // The job hands its outcome over itself, posting the finish to the main
    // thread behind every progress step already queued. No continuation is
    // attached to the future: in this Qt one bound to the model asserts when
    // the model goes first, one attached as the job ends can run ahead of the
    // queued steps, and attaching one races with the job's own end.
    m_importScan = QtConcurrent::run(ModelTasks::filePool(),
                                     [urls = QStringList(urls), missing, stored, seen, fromDevice, base, overrides,
                                      post, guard, enqueue, outcome, inputs, deviceRoot]() mutable {
        // The paths the side holds, worked out here: tens of thousands of them.
        QSet<QString> knownPaths;
        knownPaths.reserve(base.size());
        for (const Track &track : base)
            knownPaths.insert(paths::standardized(track.url));
        QStringList chosen = urls;
        if (!deviceRoot.isEmpty())
            chosen += DeviceContentReader::musicFolders(deviceRoot);
        for (const QString &path : missing) {
            if (paths::exists(path)) {
                outcome->returned.append(path);
                chosen.append(path);
            }
        }
        // The scan reports no errors; should it ever throw, the import still ends
        // (with what it has: nothing) rather than leaving the model busy for good.
        try {
            outcome->found = ImportScan::run(chosen, knownPaths, overrides, post, stored.get(),
                                             fromDevice ? nullptr : &outcome->read, &outcome->unreadableNames,
                                             seen.get());
        } catch (...) {
        }
        // A start replaces the library it showed from the records with what
        // the files say: each file shown keeps its track's id, so that what
        // refers to it meanwhile (the track playing and its queue, an open
        // album or cover search) still finds it.
        if (outcome->replacing)
            keepShownIds(outcome->found, outcome->before);
        keepShownIds(outcome->found, outcome->playing);
        if (enqueue && !fromDevice) {
            const QSet<QString> back(outcome->returned.cbegin(), outcome->returned.cend());
            outcome->toQueue.reserve(outcome->found.size());
            for (const Track &track : std::as_const(outcome->found)) {
                if (!back.contains(track.url))
                    outcome->toQueue.insert(track.id);
            }
        }
        // The paths are the found tracks' now: the chosen ones (at a start,
        // the tens of thousands saved) and what was seen of them go.
        chosen = urls = QStringList();
        seen.reset();
        // The readers' buffers and the records' temporaries are free now, but
        // spread over the heaps of every thread that read; what follows (the
        // albums, the lists, the save) runs on others.
        if (outcome->found.size() >= bigScan)
            allocator::giveBackFreed();
        // A first import's list is the found one itself, not a copy of it.
        outcome->combined = outcome->base.isEmpty() ? outcome->found : outcome->base + outcome->found;
        // What is saved is worked out beside the lists: neither reads what
        // the other makes, and a start waits for both.
        QFuture<void> saving;
        if (!fromDevice)
            saving = QtConcurrent::run(ModelTasks::filePool(), [outcome] { outcome->prepareSave(); });
        outcome->lists = prepareLists(outcome->combined, inputs);
        saving.waitForFinished();
        // And again for the temporaries of the albums, the lists and the
        // save, before the window takes what they made.
        if (outcome->found.size() >= bigScan)
            allocator::giveBackFreed();
        // The records are written (on the writer's thread, tens of
        // milliseconds at tens of thousands of tracks) once the lists are
        // made, not while they are: the chunks of the file and the copies the
        // albums take would otherwise be held at once, the highest an import
        // of 50,000 files ever holds (7 MB more). The window does not wait for
        // the write either way.
        if (!fromDevice) {
            ModelTasks::post([guard, outcome] {
                if (guard)
                    guard->saveImportEarly(*outcome);
            });
        }
        ModelTasks::post([guard, fromDevice, enqueue, outcome]() mutable {
            if (guard)
                guard->finishImport(fromDevice, enqueue, *outcome);
            // What the finish kept shares its data; the rest (the read
            // records, the records and lists as they were) is freed on a worker.
            ModelTasks::release(std::move(outcome));
        });
    });
}

void TavoModel::saveImportEarly(ImportOutcome &outcome)
{
    // Only for the library, records and missing files the import started
    // from; anything else is joined and saved by the finish as it is then.
    const bool unchanged = outcome.startedFrom(m_tracks);
    if (!unchanged || !m_records.isSharedWith(outcome.recordsBefore)
        || !m_missingLibraryPaths.isSharedWith(outcome.missingBefore))
        return;
    m_missingLibraryPaths = outcome.stillMissing;
    m_records = outcome.records;
    if (outcome.changed)
        writeLibraryPaths(outcome.libraryPaths);
    outcome.savedEarly = true;
}

void TavoModel::showImportProgress(qsizetype position, qsizetype total)
{
    const qsizetype done = position + 1;
    setProgress(double(done) / double(std::max<qsizetype>(total, 1)));
    setStatus(u"Odczytuję utwory: "_s + QString::number(done) + u" / "_s + QString::number(total));
}

void TavoModel::finishImport(bool fromDevice, bool enqueue, ImportOutcome &outcome)
{
    const QList<Track> &found = outcome.found;
    const QStringList &returned = outcome.returned;
    // The list and its albums made on the worker, while the list is still the
    // one the import started from; otherwise joined here as it is now.
    const QList<Track> &current = fromDevice ? m_deviceTracks : m_tracks;
    const bool unchanged = outcome.startedFrom(current);
    const QList<Track> joined = unchanged || outcome.replacing ? outcome.combined : current + found;
    if (fromDevice && !deviceImportIsCurrent()) {
        // Read for a device that is no longer current: the tracks belong to no list,
        // and the status keeps what the device change said.
        setBusy(false);
        return;
    }
    if (unchanged)
        offerPreparedLists(std::move(outcome.lists));
    if (fromDevice) {
        setDeviceTracks(joined);
    } else {
        setTracks(joined);
        if (enqueue) {
            // The smaller set goes into the larger; the one the worker made
            // is this import's alone, and grows where it lies.
            UuidSet mine = std::move(outcome.toQueue);
            UuidSet queued;
            if (mine.size() >= m_queued.size()) {
                queued = std::move(mine);
                queued.unite(m_queued);
            } else {
                queued = m_queued;
                queued.unite(mine);
            }
            setQueued(queued);
        }
        // What is saved, worked out on the worker while the records and the
        // missing files were still those the import started from.
        if (unchanged && outcome.savedEarly && m_records.isSharedWith(outcome.records)
            && m_missingLibraryPaths.isSharedWith(outcome.stillMissing)) {
            // Taken over and written already.
        } else if (unchanged && m_records.isSharedWith(outcome.recordsBefore)
                   && m_missingLibraryPaths.isSharedWith(outcome.missingBefore)) {
            m_missingLibraryPaths = outcome.stillMissing;
            m_records = outcome.records;
            if (outcome.changed)
                writeLibraryPaths(outcome.libraryPaths);
        } else {
            m_missingLibraryPaths = stillMissingOf(m_missingLibraryPaths, returned);
            const bool heldStored = outcome.holdsStored(m_records);
            m_records.insert(outcome.read);
            if (!heldStored)
                outcome.addStoredRecords(m_records);
            saveLibraryPaths();
        }
        setLibraryOnDevice(false);
    }
    forgetDuplicates();
    setBusy(false);
    QString summary = found.isEmpty() ? u"Nie znaleziono nowych plików audio"_s
                                      : u"Odczytano utwory: "_s + QString::number(found.size());
    if (outcome.unreadableNames > 0)
        summary += u". Pominięto pliki i foldery o nieczytelnych nazwach: "_s
                   + QString::number(outcome.unreadableNames);
    setStatus(summary);
}
