#pragma once

// The user's settings: typed values under fixed keys, kept in an in-memory copy
// (read for every displayed text) and written through to QSettings at once.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace Defaults {

std::optional<QString> string(const QString &key);
std::optional<qint64> integer(const QString &key);
std::optional<double> number(const QString &key);
std::optional<bool> boolean(const QString &key);
std::optional<QStringList> stringList(const QString &key);
// Dictionaries are stored as one JSON text value (their keys may hold NUL and "/").
std::optional<QMap<QString, QString>> stringMap(const QString &key);

void setString(const QString &key, const QString &value);
void setInteger(const QString &key, qint64 value);
void setNumber(const QString &key, double value);
void setBoolean(const QString &key, bool value);
void setStringList(const QString &key, const QStringList &value);
void setStringMap(const QString &key, const QMap<QString, QString> &value);
// Holds `value` for `key` in place of `before`, a list read from here that
// the caller found equal to it, so that the two share their texts (a
// library's tens of thousands of paths are then kept once, not twice).
// Nothing is written: the files hold that list already. No change when
// `key` holds another value by now.
void shareStringList(const QString &key, const QStringList &before, const QStringList &value);
void remove(const QString &key);
bool contains(const QString &key);
// Whether `key` may have a value: contains(), except that the library's
// paths, while not yet read, are not read for it (their file is looked for).
bool mayContain(const QString &key);

// A text the caller holds already, spelled as `text`, for the path at
// `place` of the library's paths; a null text when it holds none.
using KnownText = std::function<QString(qsizetype place, QStringView text)>;

// stringList(u"libraryPaths"), except that when their file is read now, a
// path `known` gives is held as that text, shared, not made again: a start
// finds the same tens of thousands of paths among the library's records.
// `known` is asked on this thread, outside the store's lock, once the file's
// digest has been checked, and may wait for what it looks in; a text it
// gives that is not spelled as the path is not taken.
std::optional<QStringList> libraryPaths(const KnownText &known);

// The library's paths that the payload of their file (what lies between its
// magic text and its digest) holds in the compact form; none when it is not
// one. The bytes are not trusted: a count is checked against the bytes left
// before anything is made for it. `known` as for libraryPaths().
std::optional<QStringList> libraryPathsFromPayload(const QByteArray &payload, const KnownText &known = {});
// Whether the library's paths, once read, were found in their file but
// damaged (so that stringList gives none for them).
bool libraryPathsDamaged();
// Moves a damaged paths file aside (statefile::setAside); the new path.
std::optional<QString> setAsideLibraryPaths();
// Removes what killed saves of the settings and paths files left beside them.
void removeLeftovers();

// Waits until every assignment so far is in the settings file (they are
// written in order on a thread of their own).
void flush();

// Tests: forget the in-memory copy and read the store again (after pointing
// XDG_CONFIG_HOME or QSettings::setPath elsewhere), or wipe everything.
void reload();
void clear();

} // namespace Defaults
