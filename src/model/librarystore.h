#pragma once

// What the last import read of each library file, kept on disk so that the
// next start shows the library without reading every file again. A record is
// used only while its file still has the size and modification time it had
// when it was read; the file is written atomically, and one that is damaged,
// of another version or of another program is ignored (a full read runs).

#include "media/records.h"
#include "platform/paths.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace LibraryStore {

// When a file was last changed and how big it is, as stat() (following links)
// says, or the stat of the file as opened.
using Stamp = paths::Stamp;
std::optional<Stamp> stamp(const QString &path);

// What one lstat of a saved item said, when the caller has looked at it
// already (a start checks every saved file once, and the import then takes
// each one's kind and stamp from here instead of asking the disk again).
struct Seen {
    enum class Kind : char { other, folder, regular };
    Kind kind = Kind::other;
    Stamp stamp; // of a regular file
};
// What one look at each of a list of saved paths said, each answer at its
// path's place (none: the look failed or met a link). A start looks at every
// saved file and its import takes the answers by place; a look-up by path
// makes a table of them, once, when first asked.
class SeenItems
{
public:
    SeenItems() = default;
    SeenItems(QStringList paths, std::vector<std::optional<Seen>> items);
    const QStringList &paths() const { return m_paths; }
    // The answer for paths().at(i).
    const std::optional<Seen> &at(qsizetype i) const { return m_items[size_t(i)]; }
    // The answer for the first of paths() spelled as `path`; none when there
    // is none or its look failed. Safe on several threads at once.
    const Seen *find(const QString &path) const;

private:
    struct Index {
        std::once_flag made;
        QHash<QString, qsizetype> of;
    };
    QStringList m_paths;
    std::vector<std::optional<Seen>> m_items;
    std::unique_ptr<Index> m_index = std::make_unique<Index>();
};
// One lstat of `path`; none when it fails or names a link (whose target
// only stat can tell).
std::optional<Seen> look(const QString &path);

struct Record {
    Stamp stamp;
    Track track; // everything the file gave; id and artwork are not kept
    // The file's embedded picture, kept only when it is the track's cover:
    // its facts and preview, shared by the records of equal pictures.
    std::optional<Cover> embedded;
    // The cover chosen for the track (none: it had none) while its folder
    // had the modification time `folder` (nanoseconds; 0: not known, and the
    // cover is chosen again from the folder as it is). A cover from an image
    // file holds while that file keeps `coverFile`.
    qint64 folder = 0;
    std::optional<Cover> cover;
    Stamp coverFile;
};

class RecordsMadeInPlace;

// The records of a library by their track's path, kept in the order they
// came (a loaded file's order) beside a table of where each path is. A
// library's tens of thousands of records are then one block, not a node each
// to move into a hash table as they are read. Shared as Qt's containers are: a
// copy costs nothing until one of the two changes. Safe to read on several
// threads at once; a change, as for QHash, invalidates the iterators.
class Records
{
    struct Item {
        QString key;
        size_t hash = 0;
        Record record;
    };
    class Items;
    struct Data;
    // A loaded file's records are made where they stay, on several threads.
    friend class RecordsMadeInPlace;

public:
    class const_iterator
    {
    public:
        const QString &key() const { return m_at->key; }
        const Record &value() const { return m_at->record; }
        const Record &operator*() const { return m_at->record; }
        const Record *operator->() const { return &m_at->record; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        friend class Records;
        explicit const_iterator(const Item *at) : m_at(at) {}
        const Item *m_at = nullptr;
    };

    Records();
    Records(const Records &other);
    Records(Records &&other) noexcept;
    Records &operator=(const Records &other);
    Records &operator=(Records &&other) noexcept;
    ~Records();

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    const_iterator cbegin() const;
    const_iterator cend() const;
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator constEnd() const { return cend(); }
    const_iterator constFind(QStringView path) const;
    // The same, looking first at the record in place `hint` (the records of
    // a library's files are kept in the order of its paths).
    const_iterator constFind(QStringView path, qsizetype hint) const;
    bool contains(const QString &path) const { return constFind(path) != cend(); }
    // The key spelled as `path`, sharing its text (so that a list of the
    // same paths need not hold a copy of each), looking first at place
    // `hint`; a null text when there is none.
    QString key(QStringView path, qsizetype hint) const;
    // The record of `path`, or an empty one.
    Record value(const QString &path) const;
    QStringList keys() const;
    bool isSharedWith(const Records &other) const { return m_d == other.m_d; }

    void reserve(qsizetype count);
    // Adds the record of `path`, or replaces the one it has.
    void insert(const QString &path, const Record &record);
    // The same, the record moved in rather than copied.
    void emplace(const QString &path, Record &&record);
    static size_t hashOf(QStringView path);
    // Every record of `other`, each replacing the one of its path here.
    void insert(const Records &other);
    // The record of `path`, added empty when it has none.
    Record &operator[](const QString &path);

private:
    // The place of `path`'s record (its `hash`), or -1.
    qsizetype indexOf(QStringView path, size_t hash) const;
    Data &detached();
    // Gives `path` the record, in a detached copy; the one it holds now.
    template <typename Value>
    Record &slot(const QString &path, size_t hash, Value &&record);

    std::shared_ptr<Data> m_d;
};

// Whether two records would be stored alike (the track's id and cover, which
// are not stored, play no part).
bool same(const Record &a, const Record &b);
// Whether two sets of records would be stored alike.
bool same(const Records &a, const Records &b);

// applicationSupport() + "/Library.records"
QString defaultFile();

// The records in `file`; none when it is missing, damaged or not ours.
// `current`, when given, tells whether the file is of this version (an
// earlier one is read, and is worth writing again in this one).
std::optional<Records> load(const QString &file, bool *current = nullptr);
// The records that a file's payload (what lies between its magic text and
// its digest) holds; none when it is not what it says. `current` as for
// load(). The bytes are not trusted: every count and size is checked against
// the bytes left before anything is made for it.
std::optional<Records> fromPayload(const QByteArray &payload, bool *current = nullptr);
// Writes the records to `file` through a temporary file renamed over it.
// False when that failed (the earlier file then stays as it was).
bool save(const QString &file, const Records &records);
// The same for the records of `paths` alone (each once, in that order);
// paths without a record are passed over.
bool save(const QString &file, const Records &records, const QStringList &paths);
// The same, throwing what failed (PosixError with its errno, TavoError when the
// file's place holds a link or special file, which is never replaced).
void write(const QString &file, const Records &records, const QStringList &paths);

} // namespace LibraryStore
