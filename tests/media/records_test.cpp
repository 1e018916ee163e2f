/*
 * Tests the plain records behind the media library: how an album's id is built, which track's
 * artwork stands for the album, how tracks are split into discs, how a stretch of a track list
 * reads, the sidebar sections' raw values, and which paths count as audio. Two helpers build the
 * inputs. `track` makes a track with a fresh id that uses its url as its title, and `jpeg` encodes
 * a solid-colour picture in memory. Each test builds its values directly and compares what the
 * library calls return.
 */
#include "media/albumgrouping.h"
#include "media/records.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The separator the album id puts between its parts. Being a QChar, it survives concatenation into
// a QString rather than ending the text.
const QChar nul(u'\0');

// Every call draws a new random id, so two tracks with the same url are still told apart by id.
Track track(const QString &url, const QString &artist = u"A"_s, const QString &album = u"Album"_s)
{
    Track t;
    t.id = QUuid::createUuid();
    t.url = url;
    t.title = url;
    t.artist = artist;
    t.album = album;
    return t;
}

// EXPECT_TRUE records a failed save but does not stop the helper, which then returns whatever
// bytes were written.
QByteArray jpeg(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    return bytes;
}

} // namespace

TEST(AlbumId, WithoutGroupIdJoinsArtistTitleAndFirstTrackFolder)
{
    // Only the first track's folder counts: "/music/x" from "/music/x/01.flac", while the second
    // track's "/music/y" never appears.
    Album album{u"Artist"_s, u"Title"_s, {track(u"/music/x/01.flac"_s), track(u"/music/y/02.flac"_s)}, std::nullopt};
    const QString id = album.id();
    EXPECT_EQ(id, u"Artist"_s + nul + u"Title"_s + nul + u"/music/x"_s);
    EXPECT_EQ(id.split(nul).size(), 3);
    EXPECT_FALSE(id.endsWith(nul));
}

TEST(AlbumId, WithoutTracksEndsWithTheSecondNul)
{
    Album album{u"Artist"_s, u"Title"_s, {}, std::nullopt};
    // With no tracks the folder part is empty, so the id is artist, nul, title, nul, with nothing
    // after the second nul.
    EXPECT_EQ(album.id(), u"Artist"_s + nul + u"Title"_s + nul);
}

TEST(AlbumId, FolderDistinguishesAlbumsOnlyWithoutGroupId)
{
    Album a{u"Artist"_s, u"Title"_s, {track(u"/music/x/01.flac"_s)}, std::nullopt};
    Album b{u"Artist"_s, u"Title"_s, {track(u"/music/y/01.flac"_s)}, std::nullopt};
    EXPECT_NE(a.id(), b.id());
    // The group id may itself contain nul. Once it is set, the id is that group id verbatim and
    // the differing folders no longer matter.
    a.groupID = u"album"_s + nul + u"key"_s;
    b.groupID = a.groupID;
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.id(), *a.groupID);
}

TEST(AlbumArtwork, FirstTrackWithBytesDecides)
{
    Track none = track(u"/m/a/1.flac"_s);
    Track red = track(u"/m/a/2.flac"_s);
    red.artwork = jpeg(8, 6, Qt::red);
    Track blue = track(u"/m/a/3.flac"_s);
    blue.artwork = jpeg(4, 4, Qt::blue);

    // The first track has no bytes, so the second (red, 8×6) decides, not the blue 4×4 that comes
    // later.
    Album album{u"A"_s, u"T"_s, {none, red, blue}, std::nullopt};
    const QImage image = album.artwork();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(8, 6));

    // Bytes that are not an image give nothing, even with a good image later.
    Track broken = track(u"/m/a/2.flac"_s);
    // The broken bytes belong to the second track, which is now the first track with bytes, so the
    // album has no picture.
    broken.artwork = QByteArrayLiteral("not an image");
    album.tracks = {none, broken, blue};
    EXPECT_TRUE(album.artwork().isNull());

    album.tracks = {none};
    EXPECT_TRUE(album.artwork().isNull());
}

TEST(AlbumDiscs, GroupsByDescribedDiscKeepingAlbumOrder)
{
    // Ordinary folder: the disc tag decides (0 and 1 are disc 1).
    Track first = track(u"/m/a/1.flac"_s);
    first.info.discNumber = 2;
    Track second = track(u"/m/a/2.flac"_s);
    second.info.discNumber = 0;
    Track third = track(u"/m/a/3.flac"_s);
    third.info.discNumber = 2;

    // Disc 1 comes first even though the album's first track is on disc 2. Within disc 2 the
    // album's order holds: first, then third.
    Album album{u"A"_s, u"T"_s, {first, second, third}, std::nullopt};
    const QList<AlbumDisc> discs = album.discs();
    ASSERT_EQ(discs.size(), 2);
    EXPECT_EQ(discs[0].number, 1);
    ASSERT_EQ(discs[0].tracks.size(), 1);
    EXPECT_EQ(discs[0].tracks[0].id, second.id);
    EXPECT_EQ(discs[1].number, 2);
    ASSERT_EQ(discs[1].tracks.size(), 2);
    EXPECT_EQ(discs[1].tracks[0].id, first.id);
    EXPECT_EQ(discs[1].tracks[1].id, third.id);
}

TEST(AlbumDiscs, DiscFoldersGiveTheNumberAndOneDiscGivesOneEntry)
{
    // The folders CD2 and CD10 name the discs. They are ordered by number, 2 before 10, where a
    // text sort would put CD10 first. Both CD2 tracks join one disc even though they are not next
    // to each other.
    Album album{u"A"_s, u"T"_s, {track(u"/m/R/CD2/1.flac"_s), track(u"/m/R/CD10/1.flac"_s), track(u"/m/R/CD2/2.flac"_s)},
                std::nullopt};
    const QList<AlbumDisc> discs = album.discs();
    ASSERT_EQ(discs.size(), 2);
    EXPECT_EQ(discs[0].number, 2);
    EXPECT_EQ(discs[0].tracks.size(), 2);
    EXPECT_EQ(discs[1].number, 10);

    Album single{u"A"_s, u"T"_s, {track(u"/m/a/1.flac"_s), track(u"/m/a/2.flac"_s)}, std::nullopt};
    ASSERT_EQ(single.discs().size(), 1);
    EXPECT_EQ(single.discs()[0].tracks.size(), 2);
    EXPECT_TRUE(Album{}.discs().isEmpty());
}

// An album's tracks may be a stretch of a longer list: they read as those
// tracks alone, and as a list of their own when one is asked for.
TEST(AlbumTracks, AStretchReadsAsTheTracksItHolds)
{
    QList<Track> list;
    for (int i = 0; i < 5; ++i) {
        Track track;
        track.url = u"/m/%1.flac"_s.arg(i);
        list.append(track);
    }
    // A generic lambda, so it can read both an AlbumTracks and the QList returned by toList.
    const auto urls = [](const auto &tracks) {
        QStringList seen;
        for (const Track &track : tracks)
            seen.append(track.url);
        return seen;
    };
    struct Case {
        qsizetype first, count;
        QStringList expected;
    };
    // The last case, start 5 with count 0, is an empty stretch at the very end of the five-track
    // list.
    const Case cases[] = {
        {0, 5, {u"/m/0.flac"_s, u"/m/1.flac"_s, u"/m/2.flac"_s, u"/m/3.flac"_s, u"/m/4.flac"_s}},
        {1, 3, {u"/m/1.flac"_s, u"/m/2.flac"_s, u"/m/3.flac"_s}},
        {4, 1, {u"/m/4.flac"_s}},
        {5, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        const AlbumTracks tracks(list, c.first, c.count);
        EXPECT_EQ(tracks.size(), c.count);
        EXPECT_EQ(tracks.isEmpty(), c.count == 0);
        EXPECT_EQ(urls(tracks), c.expected);
        EXPECT_EQ(urls(tracks.toList()), c.expected);
        // first, last and at are only asked of stretches that hold tracks.
        if (c.count > 0) {
            EXPECT_EQ(tracks.first().url, c.expected.first());
            EXPECT_EQ(tracks.last().url, c.expected.last());
            EXPECT_EQ(tracks.at(c.count - 1).url, c.expected.last());
        }
    }
    // A whole list is that list, not a copy of it.
    EXPECT_TRUE(AlbumTracks(list).toList().isSharedWith(list));
    // isSharedWith checks Qt's implicit sharing, so a stretch covering the whole list hands back
    // the original list's data.
    EXPECT_TRUE(AlbumTracks(list, 0, list.size()).toList().isSharedWith(list));
}

TEST(Sections, RawValuesInSidebarOrder)
{
    // The sidebar's Polish labels, in the order of sections::all. Each one must map to its section
    // and back.
    const QStringList expected{u"Twój iPod"_s, u"Muzyka"_s,   u"Playlisty"_s, u"Motywy"_s,
                               u"Kopie zapasowe"_s, u"Porządek"_s, u"Poradnik"_s};
    ASSERT_EQ(sections::all.size(), size_t(expected.size()));
    for (size_t i = 0; i < sections::all.size(); ++i) {
        EXPECT_EQ(sections::rawValue(sections::all[i]), expected[qsizetype(i)]);
        EXPECT_EQ(sections::fromRawValue(expected[qsizetype(i)]), sections::all[i]);
    }
    EXPECT_EQ(sections::all.front(), Section::device);
    EXPECT_EQ(sections::all.back(), Section::guide);
}

TEST(Sections, OnlyExactRawValuesBuildASection)
{
    // Differences in case, a trailing space, an empty string, an English name and a missing
    // diacritic are all refused.
    for (const QString &raw : {u"muzyka"_s, u"Muzyka "_s, u""_s, u"music"_s, u"Twoj iPod"_s})
        EXPECT_FALSE(sections::fromRawValue(raw).has_value()) << raw.toStdString();
    // A decomposed "ó" is the same text.
    EXPECT_EQ(sections::fromRawValue(u"Twój iPod"_s.normalized(QString::NormalizationForm_D)), Section::device);
}

TEST(AudioExtension, TheLastComponentsExtensionInAnyCaseDecides)
{
    const std::pair<QString, bool> cases[] = {
        {u"/m/a.mp3"_s, true},         {u"/m/a.MP3"_s, true},          {u"/m/b.Flac"_s, true},
        {u"/m/c.opus"_s, true},        {u"/m/d.wv"_s, true},           {u"/m/e.AIFF"_s, true},
        {u"a.ogg"_s, true},            {u"/m/a.mp3/"_s, true},         {u"/m/a.mp3//"_s, true},
        {u"/m/.mp3"_s, false},         {u"/m/a."_s, false},            {u"/m/a"_s, false},
        {u"/m/a.mp33"_s, false},       {u"/m/a.m"_s, false},           {u"/m/a.flacc"_s, false},
        {u"/m.mp3/a"_s, false},        {u"/m/a.mp3.txt"_s, false},     {u"/"_s, false},
        {u""_s, false},                {u"/m/a.ﬂac"_s, false},        {u"/m/a.AİFF"_s, false},
        {u"/m/a.\u212Aac"_s, false},   {u"/m/a.m\u0070\u0033"_s, true},
    };
    for (const auto &[path, audio] : cases) {
        // Both ways of deciding must agree for each case: the predicate and the lookup of the
        // lowered extension in audioExtensions.
        EXPECT_EQ(hasAudioExtension(path), audio) << path.toStdString();
        // As the extension lowered by Unicode's rules names it.
        EXPECT_EQ(audioExtensions().contains(paths::extension(path).toLower()), audio) << path.toStdString();
    }
}
