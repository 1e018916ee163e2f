#pragma once

// File-system paths as plain absolute QString paths, with the semantics of
// URL path components: "/a/b.flac" → last "b.flac", extension "flac".

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct stat;

namespace paths {

QString lastComponent(const QString &path);
// Extension after the last dot of the last component; none for ".flac", "name." or no dot.
QString extension(const QString &path);
// The same as views into `path`, for callers that only look (no copies).
QStringView lastComponentView(QStringView path);
QStringView extensionView(QStringView path);
QString deletingExtension(const QString &path);
// The same as a view into `path`.
QStringView deletingExtensionView(QStringView path);
// The path without its last component ("/" stays "/").
QString parent(const QString &path);
// The same as a view into `path`.
QStringView parentView(QStringView path);
QString appending(const QString &path, const QString &component);
// Removes ".", "..", repeated and trailing slashes.
QString standardized(const QString &path);
// Resolves the links of the longest existing prefix; the rest is appended unchanged.
QString resolvingLinks(const QString &path);

// Lookups that never follow a final link (lstat), and "exists" that does (stat).
bool isSymbolicLink(const QString &path);
bool isRegularFile(const QString &path);
bool isDirectory(const QString &path);
bool exists(const QString &path);
std::optional<qint64> fileSize(const QString &path);
// When a stat says the file was last changed, in nanoseconds since the epoch:
// how the library's records and the covers' folders keep that time.
qint64 modifiedTime(const struct stat &st);
// How big a file is and when it was last changed, as one stat of it says.
struct Stamp {
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    bool operator==(const Stamp &) const = default;
};
Stamp stampOf(const struct stat &st);

// Names in a folder, without "." and ".."; none when it cannot be read.
std::optional<QStringList> list(const QString &folder);

// Every path below `root` (not `root` itself), depth first in directory order,
// never following links; hidden entries (leading ".") skipped when asked;
// unreadable folders are passed over.
struct WalkEntry {
    QString path;
    bool isLink = false;
    bool isDirectory = false;
    bool isRegular = false;
};
// The visitor returns false to stop the walk. An entry whose name is not
// valid UTF-8 has no QString path that names it (decoding would merge distinct
// names into one that does not exist), so it is never visited; with
// `unreadable` it is appended there instead, its path shown with U+FFFD in
// place of the bytes (for counting and telling, never for opening).
void walk(const QString &root, bool skipHidden, const std::function<bool(const WalkEntry &)> &visit,
          std::vector<WalkEntry> *unreadable = nullptr);

// One folder as walkConcurrently() listed it.
struct FolderListing {
    QString folder;
    QStringList names;
    qint64 modified = 0; // nanoseconds; 0 when not known
};

// For each root, the entries walk() visits that `keep` takes, in the same
// order, and the same unreadable ones (the roots' in turn), with folders
// listed on up to `threads` threads at once (`keep` is called on any of
// them). A small tree is listed on the calling thread alone.
// With `listings`, each folder listed is appended there too, with every name
// list() gives for it (hidden ones too) and the modification time it had
// just before it was listed, in no particular order.
std::vector<std::vector<WalkEntry>> walkConcurrently(const QStringList &roots, bool skipHidden, int threads,
                                                     const std::function<bool(const WalkEntry &)> &keep,
                                                     std::vector<WalkEntry> *unreadable = nullptr,
                                                     std::vector<FolderListing> *listings = nullptr);

QByteArray encode(const QString &path); // for POSIX calls

} // namespace paths

