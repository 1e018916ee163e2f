#pragma once

// The library's value records: one audio file, an album, one disc of an album,
// and the sidebar sections.

#include "media/audioinfo.h"
#include "media/coverpicture.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QSet>
#include <QUuid>
#include <array>
#include <initializer_list>
#include <optional>

// One audio file of the library or of the device. Two tracks are the same
// track only when their ids are equal.
struct Track {
    QUuid id;
    QString url; // absolute file path
    QString title;
    QString artist;
    QString album;
    std::optional<Cover> artwork; // its facts and preview; the whole bytes stay on disk
    qint64 bytes = 0;
    AudioInfo info;
    bool hasEmbeddedArt = false;
};
// Moved by copying its bytes: none of its members points into itself. Lists of
// tens of thousands of tracks, and the tables of records holding them, then
// grow and shift with one memmove rather than a move and a destruction each.
Q_DECLARE_TYPEINFO(Track, Q_RELOCATABLE_TYPE);

// A cover with the track whose file it is read from again when a step needs
// the whole picture (an embedded one lies in that track's file).
struct CoverSource {
    std::optional<Cover> cover;
    QString track;

    CoverSource() = default;
    CoverSource(const QByteArray &bytes) : cover(Cover(bytes)) {} // NOLINT: bytes at hand
    static CoverSource of(const Track &track) { return CoverSource(track.artwork, track.url); }
    // An image file not read yet.
    static CoverSource file(const QString &path) { return CoverSource(Cover::inFile(path), QString()); }

    // Cover::bytes and Cover::bytesFor for the track; none or empty without a
    // cover. They read the disk: never on the main thread.
    std::optional<QByteArray> bytes() const;
    QByteArray bytesFor(int pixels) const;

private:
    CoverSource(const std::optional<Cover> &c, const QString &t) : cover(c), track(t) {}
};

// The tracks of an album, in its order: a list of their own, or a stretch of
// a list that albums grouped together share. A library's grouping then makes
// its tens of thousands of copies of the tracks in a block for each thread
// that makes them rather than a block for each album. Read-only, as Qt's
// containers are shared: a copy costs nothing, and the list it lies in is
// kept as long as any copy lives.
class AlbumTracks
{
public:
    using const_iterator = QList<Track>::const_iterator;
    using iterator = const_iterator;
    using value_type = Track;
    using size_type = qsizetype;

    AlbumTracks() = default;
    // NOLINTNEXTLINE: a list of tracks is an album's tracks
    AlbumTracks(QList<Track> tracks) : m_tracks(std::move(tracks)), m_count(m_tracks.size()) {}
    AlbumTracks(std::initializer_list<Track> tracks) : AlbumTracks(QList<Track>(tracks)) {}
    // The `count` tracks of `list` from place `first` on.
    AlbumTracks(QList<Track> list, qsizetype first, qsizetype count)
        : m_tracks(std::move(list)), m_first(first), m_count(count)
    {
        Q_ASSERT(first >= 0 && count >= 0 && first + count <= m_tracks.size());
    }

    qsizetype size() const { return m_count; }
    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const Track &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_count);
        return m_tracks.at(m_first + i);
    }
    const Track &operator[](qsizetype i) const { return at(i); }
    const Track &first() const { return at(0); }
    const Track &constFirst() const { return at(0); }
    const Track &last() const { return at(m_count - 1); }
    const Track &constLast() const { return at(m_count - 1); }
    const_iterator begin() const { return m_tracks.cbegin() + m_first; }
    const_iterator end() const { return begin() + m_count; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    // The tracks as a list of their own (shared, when they are one already).
    QList<Track> toList() const
    {
        return m_first == 0 && m_count == m_tracks.size() ? m_tracks : m_tracks.sliced(m_first, m_count);
    }
    operator QList<Track>() const { return toList(); } // NOLINT: read as the list it is

private:
    QList<Track> m_tracks;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
};
Q_DECLARE_TYPEINFO(AlbumTracks, Q_RELOCATABLE_TYPE);

struct AlbumDisc {
    qint64 number = 0;
    QList<Track> tracks;
};
Q_DECLARE_TYPEINFO(AlbumDisc, Q_RELOCATABLE_TYPE);

struct Album {
    QString artist;
    QString title;
    AlbumTracks tracks;
    std::optional<QString> groupID;

    // groupID, or artist NUL title NUL folder of the first track.
    QString id() const;
    // The image of the first track that has a cover, read whole (from the disk
    // unless held); null when those bytes don't decode. Blocks.
    QImage artwork() const;
    // The cover of the first track that has one, with that track.
    CoverSource coverSource() const;
    // Tracks split by the disc number of their grouping description, ascending.
    QList<AlbumDisc> discs() const;
};
Q_DECLARE_TYPEINFO(Album, Q_RELOCATABLE_TYPE);

// The lower-case file extensions the library treats as audio (13 of them).
const QSet<QString> &audioExtensions();
// True when the path's extension, lower-cased, is one of them.
bool hasAudioExtension(const QString &path);

enum class Section { device, music, playlists, themes, backups, quality, guide };

namespace sections {
inline constexpr std::array<Section, 7> all = {Section::device, Section::music, Section::playlists, Section::themes,
                                               Section::backups, Section::quality, Section::guide};
QString rawValue(Section section); // the Polish page title
std::optional<Section> fromRawValue(const QString &raw);
} // namespace sections
