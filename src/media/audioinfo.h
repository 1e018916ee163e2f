#pragma once

#include "platform/paths.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>

class MediaAsset;
class QDataStream;

// A file's tags: upper-case names, each with one value, in the names' order.
// Held as one block of text (each name and value after its length) rather
// than a map of strings: a library holds tens of thousands of these, and the
// stored records give each one as that block, ready to take whole.
class Tags
{
public:
    // One tag; key() and value() read it from the block.
    class const_iterator
    {
    public:
        QString key() const;
        QString value() const;
        // The value where it lies in the block, for a caller that only looks.
        QStringView valueView() const;
        QString operator*() const { return value(); }
        const_iterator &operator++();
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }

    private:
        friend class Tags;
        explicit const_iterator(const char16_t *at) : m_at(at) {}
        const char16_t *m_at = nullptr;
    };
    using iterator = const_iterator;

    Tags() = default;
    Tags(std::initializer_list<std::pair<QString, QString>> tags);
    Tags(const QMap<QString, QString> &tags); // NOLINT: a map is a set of tags
    // Tags from a block as block() gives it; none when it is not one (cut
    // short, names out of order or repeated).
    static std::optional<Tags> fromBlock(const QString &block);
    const QString &block() const { return m_block; }

    void insert(const QString &name, const QString &value);
    void remove(const QString &name);
    void clear() { m_block.clear(); }
    // Gives back the room the block grew by as tags were inserted one by
    // one: a library holds tens of thousands of these blocks.
    void squeeze() { m_block.squeeze(); }
    // Room for `units` more of the block, as unitsFor() gives them for each
    // tag: inserting those tags in order (after every name held) then makes
    // the block once, at its size.
    void reserve(qsizetype units) { m_block.reserve(m_block.size() + units); }
    static qsizetype unitsFor(QStringView name, QStringView value);
    QString value(const QString &name, const QString &otherwise = QString()) const;
    bool contains(const QString &name) const { return constFind(name) != constEnd(); }
    bool isEmpty() const { return m_block.isEmpty(); }
    qsizetype size() const;
    QStringList keys() const;
    QString firstKey() const { return isEmpty() ? QString() : cbegin().key(); }
    QMap<QString, QString> toMap() const;

    const_iterator constFind(const QString &name) const;
    const_iterator cbegin() const;
    const_iterator cend() const;
    const_iterator constEnd() const { return cend(); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }

    bool operator==(const Tags &other) const { return m_block == other.m_block; }

private:
    // Whether `units` hold a well-formed block (the check fromBlock makes).
    static bool isBlock(const char16_t *units, qsizetype size);

    QString m_block;
};

// As a QMap<QString, QString> is streamed.
QDataStream &operator<<(QDataStream &out, const Tags &tags);
QDataStream &operator>>(QDataStream &in, Tags &tags);

// Technical data and tags of one audio file.
struct AudioInfo {
    QString codec;              // "FLAC", "ALAC", "AAC" or the extension in upper case
    qint64 sampleRate = 0;      // Hz
    qint64 bitDepth = 0;        // bits per sample of the source; 0 for lossy codecs
    double duration = 0;        // seconds
    qint64 bitrate = 0;         // kb/s averaged over the whole file
    qint64 trackNumber = 0;
    qint64 discNumber = 0;
    QString year;               // at most four characters of the date tag
    Tags tags;
    std::optional<QByteArray> picture;

    bool operator==(const AudioInfo &) const = default;

    // Reads one file; never fails. A ".flac" file goes through our own FLAC
    // reader (technical data, tags and picture); every other file, and a FLAC
    // file that reader refuses, gets only its technical data from `asset`
    // (made for the same path), with empty tags. The same asset can then be
    // asked for the file's metadata items. With `opened`, the size and time of
    // the file as it was opened for this reading (none when it was not).
    static AudioInfo read(const QString &path, MediaAsset &asset, std::optional<paths::Stamp> *opened = nullptr);

    // Our own reader of the metadata blocks at the head of a FLAC file. Throws
    // TavoError "Nieprawidłowy nagłówek FLAC." or "Nieprawidłowe metadane FLAC.",
    // or PosixError when the file cannot be opened or read. With `opened`, the
    // file's size and time as it was opened.
    static AudioInfo readFLAC(const QString &path, paths::Stamp *opened = nullptr);

    // The quality line: "16-bit / 44.1 kHz", "≈ 256 kb/s · 44.1 kHz", "48 kHz"
    // or "Parametry nieznane".
    QString parameters() const;

    // JSON form with the field names as keys ("picture" as Base64, written only
    // when present). Decoding requires every other key with its exact type and
    // throws TavoError otherwise.
    QJsonObject toJson() const;
    static AudioInfo fromJson(const QJsonObject &object);
    // The same as text, keys in field order.
    QByteArray encode() const;
    static AudioInfo decode(const QByteArray &json);
};

// "m:ss" below an hour, "h:mm:ss" from an hour on; "—" for a negative or
// non-finite value and for values too large to count in whole seconds.
QString durationLabel(double seconds);

// The number a track or disc tag spells: the first non-empty "/"-separated
// piece as a strict decimal integer ("3/12" → 3, "/12" → 12, "3 of 12" → none).
std::optional<qint64> firstPieceNumber(QStringView text);
