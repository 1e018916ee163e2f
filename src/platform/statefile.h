#pragma once

// The application's own files on this computer (settings, the library's paths
// and records): read without ever waiting on something that is not a plain
// file, and replaced in one step through a temporary file whose every write
// is checked. A failed save leaves the earlier file as it was and is reported
// to whoever listens (the model shows it once per cause).

#include "platform/posixfile.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace statefile {

struct Contents {
    enum class State {
        absent,   // no such file (or its folder cannot be reached)
        read,     // `bytes` hold the whole file
        unusable, // a FIFO, device, folder, a file over the limit or one that failed to read
    };
    State state = State::absent;
    QByteArray bytes;
};

// Opens `path` with O_RDONLY|O_NONBLOCK|O_CLOEXEC (a link is followed), checks
// with fstat that it is a regular file of at most `limit` bytes and reads at
// most that much. Anything else is unusable and gets a line in the log; opening
// a FIFO or a device never waits and an endless one is never read.
Contents read(const QString &path, qint64 limit);

// The same checks, giving the open file instead of its bytes (to be mapped, say);
// none when absent or unusable (logged as above; `unusable` tells which).
std::optional<posixfile::File> openRegular(const QString &path, qint64 limit, qint64 *size = nullptr,
                                           bool *unusable = nullptr);

// The bytes of a file openRegular gave, in memory for as long as this lives
// and given back page by page as the reader is done with them. Mapped from the
// page cache where the file can be held unchanged meanwhile (a copy's fresh
// pages cost a start tens of milliseconds at tens of megabytes): under a read
// lease, whoever else opens the file to write or truncates it waits until this
// is let go, so no page goes away under a reader (which the system would
// answer with SIGBUS). Read into memory of their own otherwise: when the file
// system or the file refuses the lease, the file is open for writing
// somewhere, or its size is no longer `size`. data() is null for an empty file
// and when the file could not be read whole.
class FileBytes
{
public:
    FileBytes(const posixfile::File &file, qint64 size);
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes();

    const char *data() const { return m_data; }
    bool mapped() const { return m_fd >= 0; }
    // Gives back the whole pages before `offset` not given back yet; they
    // are not read again.
    void releaseBefore(qint64 offset);

private:
    void letGo();

    int m_fd = -1; // a descriptor of its own for the leased open file, while mapped
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_released = 0; // a page boundary
};

// A regular file written to a temporary name beside its target and renamed
// over it once complete and synced. The target must be absent, a regular file,
// or a link to a regular file in the same folder (the link's target is then
// replaced and the link kept); anything else is refused before a byte is
// written (TavoError). Every failure throws (PosixError with its errno, or
// TavoError); the temporary file is removed unless committed.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile();

    void write(const char *data, qint64 size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }
    // fsync, close, rename over the target, fsync of the folder.
    void commit();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// AtomicFile in one call.
void replace(const QString &path, const QByteArray &bytes);

// Removes the temporary files that saves of `target` through AtomicFile left
// beside it when the process was killed or the computer lost power: regular
// files of exactly that name pattern, none still being written (each save
// holds a lock on its own). Returns how many were removed.
int removeLeftovers(const QString &target);

// Moves a file that could not be read out of the way, beside it under a name
// saying it is damaged ("Library.records.damaged", then "….damaged-2"…), so
// that it is neither read again nor replaced by the next save. The new path;
// none when nothing is there or it could not be moved.
std::optional<QString> setAside(const QString &path);

// Which of the application's files a save was for.
enum class Kind { records, libraryPaths, settings };

// Saves report here, from any thread: a failure with its exception, or
// success (a null exception), which lets the next failure of that kind be
// reported again. Listeners are called on the saving thread, one at a time,
// and never after removeListener has returned.
using Listener = std::function<void(Kind, std::exception_ptr)>;
int addListener(Listener listener);
void removeListener(int id);
void report(Kind kind, std::exception_ptr failure);

// The Polish lines an alert shows for a failed save: what was not saved and why.
QString failureText(Kind kind, std::exception_ptr failure);
// The cause alone, so that equal causes are told apart from new ones.
QString failureCause(std::exception_ptr failure);

} // namespace statefile
