#pragma once

// The background half of importing music: collecting the audio files under the
// chosen files and folders, and reading each new one into a Track (technical
// data, tags, names from the folders, cover, size). Touches no model state;
// safe to run on a worker thread.

#include "media/records.h"
#include "model/coverfiles.h"
#include "model/librarystore.h"
#include "platform/mediaasset.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// The audio files under the given files and folders, unsorted: the chosen items
// in their order, a folder's contents in directory order at its place. Links and
// hidden items are skipped, links are never followed, and only regular files
// whose lower-cased extension is an audio one are taken (a folder named like an
// audio file is searched, not taken). Entries whose names are not UTF-8 are
// left out and counted in `unreadableNames` when given, and so is a chosen
// item that is missing under a path holding U+FFFD (such a name as the file
// dialog or a drop gives it). Never fails.
QStringList scanAudio(const QStringList &urls, qsizetype *unreadableNames = nullptr);

namespace ImportScan {

using SeenItem = LibraryStore::Seen;
using SeenItems = LibraryStore::SeenItems;

// Receives the 0-based position of a file read and the number of files collected.
using ProgressPost = std::function<void(qsizetype position, qsizetype total)>;

// Reads every audio file under `chosen` whose standardised path is not yet in
// `knownPaths` (files reached twice count once), in natural order of their paths,
// calling `post` for each file read at a position that is a multiple of 20.
// Files are read on several threads; the tracks and the progress steps come
// out in the same order as a reading one by one would give them (`post` is
// called on those threads, one call at a time).
// With `stored`, a file whose size and modification time are those of its
// record is taken from the record instead of being read, with the cover
// the record keeps while its folder and cover file are unchanged (else
// chosen again, as the folder is now); `read`, when given, receives the record of
// every track found except those taken whole from `stored`, whose records are
// the stored ones still (a start takes nearly every file so, and copying
// tens of thousands of records to say nothing new is most of its reading);
// `unreadableNames` the count scanAudio gives. A chosen item in `seen` is
// taken as it says, without looking at the disk again.
QList<Track> run(const QStringList &chosen, QSet<QString> knownPaths, const QMap<QString, QString> &overrides,
                 const ProgressPost &post, const LibraryStore::Records *stored = nullptr,
                 LibraryStore::Records *read = nullptr, qsizetype *unreadableNames = nullptr,
                 const SeenItems *seen = nullptr);


// The tracks run() would take whole from `stored` for `chosen` (each file's
// own record, in the order run() gives), made without asking the disk
// whether the files and their covers are still as recorded; none when any
// file could not be taken so. A start shows these while it looks.
std::optional<QList<Track>> fromRecords(const QStringList &chosen, const QMap<QString, QString> &overrides,
                                        const LibraryStore::Records &stored);
// Once fromRecords() gave the tracks of the same `chosen` and `stored`:
// whether run() would take every file whole from its record, with `seen`
// saying what each file is now (its stamp the record's) and its folder and
// cover file unchanged.
bool recordsHold(const QStringList &chosen, const QMap<QString, QString> &overrides,
                 const LibraryStore::Records &stored, const SeenItems &seen);

// The frames of a file's metadata items that the import reads (tags of FLAC
// files come from the FLAC reader instead); the others are never converted.
const QList<QLatin1StringView> &tagFrames();

// What a file's metadata items give its track: the numbers, the year and the
// album artist in `info`, and the last title, artist, album and artwork item.
struct TagValues {
    AudioInfo info;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QByteArray> artwork;
    bool operator==(const TagValues &) const = default;
};
TagValues tagValues(const QList<MetadataItem> &items);

// One file into a Track; `overrides` maps artist NUL album NUL folder to a cover file.
Track readFile(const QString &path, const QMap<QString, QString> &overrides);
Track readFile(const QString &path, const QMap<QString, QString> &overrides, CoverFiles &covers);

// The run of numeric characters at the start of a file name read as a decimal
// integer ("07 Intro.mp3" → 7); 0 when there is none or it cannot be read.
qint64 leadingNumber(QStringView fileName);

} // namespace ImportScan
