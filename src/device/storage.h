#pragma once

// The primitives every write onto a device rests on: link checks, folder
// creation one level at a time, safe names, whole-file replacement through a
// hidden partial file, bounded-memory copies and SHA-256 digests.

#include "platform/posixfile.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class DeviceCheck;

// True only when lstat says the item is a symbolic link; false when nothing is there.
bool isSymbolicLink(const QString &path);

// The one sanitiser for names of folders and files created on the device:
// path separators, ':' and the characters FAT refuses (? * < > | " and controls)
// become "-", blanks are trimmed, empty/"."/".." become "Bez nazwy"; at most 160
// characters, and short enough for 255 UTF-16 units and 255 UTF-8 bytes.
QString safeName(const QString &text);

// safeName for a name the player must list (the folders a transfer makes from
// tags, playlist files): leading dots and blanks go too, since Rockbox's file
// browser hides names starting with "." by default (".38 Special" would be
// copied and never seen). Nothing left becomes "Bez nazwy".
QString visibleName(const QString &text);

namespace Storage {

// The most UTF-16 units a FAT or exFAT long name holds.
inline constexpr qsizetype maxNameUnits = 255;
// Whether FAT and exFAT refuse the character in a name: a path separator,
// one of : ? * < > | " or a control character.
bool refusedInName(char16_t c);

// A name as FAT and exFAT compare long names: each code point by Unicode
// simple case folding ("ŁZA" and "łza", "STRASSE" and "straße" not, "ẞ" and
// "ß", "ΣΟΦΊΑ" and "σοφία"), in Unicode's composed normal form ("é" and
// "e" + U+0301 alike). Linux's vfat folds ASCII only, so it would put
// "łza.mp3" beside "ŁZA.mp3": two entries that the player and every other
// system take for one name.
QString foldedName(QStringView name);

// A folder's names by their folded form, listed once, for a caller that looks
// up many names in one folder. A folder that can't be listed has none.
class FolderNames
{
public:
    FolderNames() = default;
    explicit FolderNames(const QString &folder);
    // The spelling on the disk of the entry equal to `name` by case folding:
    // `name` itself when it is there as written; none when no entry is.
    std::optional<QString> find(const QString &name) const;
    // A name the caller has just made in the folder.
    void add(const QString &name);

private:
    QHash<QString, QStringList> m_byFolded;
};

// `path` with its last component spelled as the entry of its folder that
// equals it by case folding, when there is one; unchanged otherwise.
QString onDiskSpelling(const QString &path);

// ".vontaro-" + canonical upper-case UUID + ".partial".
QString partialName();

// Creates a partial file (exclusively, 0644) and keeps an advisory lock on it
// while it is open, so removeStalePartials passes it over.
posixfile::File createPartial(const QString &path);

// After a synchronised partial file was renamed to its final name in folder:
// synchronises the file again and the folder, so that the name, the size and
// the data all last; closes the file.
void finishRename(posixfile::File &file, const QString &folder);

// Removes partial files of this application (its exact partial-name pattern,
// regular files only, links never followed, none still being written) left in
// a folder by a killed process or a vanished device. Returns the bytes freed.
qint64 removeStalePartials(const QString &folder);

// What a removal of left-over partial files found and freed.
struct StaleRemoval {
    int files = 0;
    qint64 bytes = 0;
};

// Removes the partial files of this application (as removeStalePartials
// judges them) anywhere below the device's music, playlist and theme folders
// (covers lie in the music folders): what a transfer cut short by a vanished
// device or a killed process left, up to a whole track each. Links are never
// followed; the device is checked before each removal, and a refusal ends it.
StaleRemoval removeStalePartialsOnDevice(const DeviceCheck &device);

// Throws TavoError("Paczka zawiera dowiązanie symboliczne.") when the item or
// anything below it is a symbolic link.
void rejectLinks(const QString &path);

// Creates the folders of a relative path below root one level at a time (after
// inspecting the device) and returns the deepest one. Refuses "." and "..",
// links and files standing in the way; levels made before a refusal stay.
QString directory(const QString &relativePath, const QString &root);
// The same after the cheap check of a device inspected once.
QString directory(const QString &relativePath, const DeviceCheck &device);

// Replaces or creates target with data through a hidden partial file in the
// same folder (exclusive create 0644, fsync, rename). No partial file survives.
void writeBytes(const QByteArray &data, const QString &target);

// Creates target with data through a hidden partial file and a rename that
// never replaces: PosixError(EEXIST) when something is already there.
void createWithBytes(const QByteArray &data, const QString &target);

// Writes a small file with QSaveFile (for playlists and text files on the
// computer). Refuses a symbolic link at target with PosixError(ELOOP); throws
// TavoError with the platform's error text when the write fails.
void writeAtomically(const QByteArray &data, const QString &target);

// A file chosen by name a while ago, opened to be read. Another program (a
// sync tool, a script) may have put a named pipe or a device node at its name
// since: the open never waits and never follows a final link (a link fails
// with ELOOP), and anything but a regular file, as the open descriptor shows
// it, is refused with "To nie jest zwykły plik: {name}". `stamp`, when given,
// gets the file's size and time as the open found them.
posixfile::File openSource(const QString &path, paths::Stamp *stamp = nullptr);
// Throws that refusal for `path`.
[[noreturn]] void refuseNotRegular(const QString &path);

// Copies source's bytes into a new file at destination (exclusive create 0644,
// 1 MiB chunks, fsync). An existing destination fails with PosixError(EEXIST).
// A failure may leave a partial destination: the caller removes it.
void copyAudioBytes(const QString &source, const QString &destination);
// Copies the rest of an open source to the end of an open file (inside the
// kernel where possible) in 1 MiB steps and synchronises it.
void copyAudioInto(posixfile::File &input, posixfile::File &output);

// SHA-256 (32 raw bytes) of a file's contents, read in 1 MiB chunks; opened
// as openSource opens it.
QByteArray digest(const QString &path);

} // namespace Storage
