/*
 * Tests for AlbumGrouping: how tracks are split into albums, which key, title and artist each
 * album gets, and the order of tracks inside it. Test tracks are built from short specs with a
 * default artist and album, each given a fresh id, and passed to AlbumGrouping::albums, describe,
 * folderDisc, strippedTitle and neighbourhood. One shared table of cases is checked directly. It
 * is checked again after being copied under many folders and interleaved, where grouping the whole
 * list must agree with grouping each neighbourhood alone. Expected keys are built in the same
 * NUL-joined layout the grouping returns, so a mismatch shows which field differs.
 */
#include "media/albumgrouping.h"
#include "support/qtprinters.h"

#include <QHash>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Artist expected for an album whose tracks do not all give the same artist string. MAXI and Maxi
// already count as different here, even though they share an album key. It is compared exactly, so
// it must match the grouping's label character for character.
const QString various = u"Różni wykonawcy"_s;

// Builds an expected group key by joining its fields with a NUL character, a separator none of the
// test strings contain. For example {"album", "/m/f", "a", "album"} becomes four fields with
// U+0000 between them.
QString key(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QChar(u'\0'));
}

// Decomposed (NFD) form. It checks that paths and tags differing only in Unicode normalisation
// land in the same album, and that keys use the composed form.
QString nfd(const QString &s)
{
    return s.normalized(QString::NormalizationForm_D);
}

// Spec of one test track; only the path is required. A disc or track number of 0 stands for no
// tag: the describe cases expect disc 1 for it, and the ordering case sorts untagged files by
// name.
struct T {
    QString path;
    QString artist = u"A"_s;
    QString album = u"Album"_s;
    qint64 disc = 0;
    qint64 number = 0;
};

// Each call gets a new random id, so tracks built from equal specs are still told apart by id. The
// path serves both as the url the grouping reads folders from and as the title.
Track make(const T &t)
{
    Track track;
    track.id = QUuid::createUuid();
    track.url = t.path;
    track.title = t.path;
    track.artist = t.artist;
    track.album = t.album;
    track.info.discNumber = t.disc;
    track.info.trackNumber = t.number;
    return track;
}

QList<Track> makeAll(const std::vector<T> &ts)
{
    QList<Track> tracks;
    for (const T &t : ts)
        tracks.append(make(t));
    return tracks;
}

// One album the grouping should produce: its group key, title and artist, and the track paths in
// the order the album must list them.
struct ExpectedAlbum {
    QString key;
    QString title;
    QString artist;
    QStringList paths; // in album order
};

// A named input list and the albums expected from it. The order of albums does not matter, because
// the check sorts both sides.
struct GroupingCase {
    const char *name;
    std::vector<T> tracks;
    std::vector<ExpectedAlbum> albums;
};

// Shared by the direct check and the neighbourhood check, so each case must give the same albums
// whether grouped alone or mixed into a large list.
std::vector<GroupingCase> groupingCases()
{
    // Keys come in three shapes here. ("release", release folder) is used when tracks sit in disc
    // folders such as CD1. ("tagged", release folder, artist, title) is used when sibling folders
    // merge on disc tags. ("album", track folder, artist, title) is used otherwise. Artist and
    // title are lower-cased, and the title is stripped of disc markers.
    return {
        {"disc folders with disc suffixes in the album tags",
         {{u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Release (Disc 2)"_s}, {u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Release (Disc 1)"_s}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s, {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD2/01.flac"_s}}}},
        {"album tags named like the disc folders",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"CD1"_s}, {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"CD2"_s}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s, {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD2/01.flac"_s}}}},
        {"disc folders with disc tags merge under the tagged key",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Release"_s, 1}, {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Release"_s, 2}},
         {{key({u"tagged"_s, u"/m/Release"_s, u"a"_s, u"release"_s}), u"Release"_s, u"A"_s,
           {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD2/01.flac"_s}}}},
        // One artist on both discs without an album-artist tag must not split
        // the release: the disc folders stay one album by various artists.
        {"compilation over disc folders stays one album",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Comp"_s, 1, 1},
          {u"/m/Release/CD1/02.flac"_s, u"B"_s, u"Comp"_s, 1, 2},
          {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Comp"_s, 2, 1},
          {u"/m/Release/CD2/02.flac"_s, u"C"_s, u"Comp"_s, 2, 2}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Comp"_s, various,
           {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD1/02.flac"_s, u"/m/Release/CD2/01.flac"_s,
            u"/m/Release/CD2/02.flac"_s}}}},
        // The same when the repeated artist's tracks come first or are the
        // only ones with disc tags: a merge never takes part of a release.
        {"compilation whose other artists have no disc tags",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Comp"_s, 1, 1},
          {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Comp"_s, 2, 1},
          {u"/m/Release/CD2/02.flac"_s, u"C"_s, u"Comp"_s, 0, 2}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Comp"_s, various,
           {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD2/01.flac"_s, u"/m/Release/CD2/02.flac"_s}}}},
        // A release whose tracks all merge keeps being one album, under the tagged key.
        {"one artist over both disc folders and a loose sibling",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Comp"_s, 1, 1},
          {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Comp"_s, 2, 1},
          {u"/m/Release/Extra/01.flac"_s, u"A"_s, u"Comp"_s, 3, 1}},
         {{key({u"tagged"_s, u"/m/Release"_s, u"a"_s, u"comp"_s}), u"Comp"_s, u"A"_s,
           {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD2/01.flac"_s, u"/m/Release/Extra/01.flac"_s}}}},
        {"Płyta folders are disc folders",
         {{u"/m/Release/Płyta 2/01.flac"_s, u"A"_s, u"Release"_s}, {u"/m/Release/PŁYTA 1/01.flac"_s, u"A"_s, u"Release"_s}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s,
           {u"/m/Release/PŁYTA 1/01.flac"_s, u"/m/Release/Płyta 2/01.flac"_s}}}},
        {"a disc folder keeps the release key whatever the album tag",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Other Name"_s}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Other Name"_s, u"A"_s, {u"/m/Release/CD1/01.flac"_s}}}},
        {"a decomposed release folder is the same release",
         {{nfd(u"/m/Café/CD1/01.flac"_s), u"A"_s, u"Café"_s}, {u"/m/Café/CD2/01.flac"_s, u"A"_s, nfd(u"Café"_s)}},
         {{key({u"release"_s, u"/m/Café"_s}), u"Café"_s, u"A"_s, {nfd(u"/m/Café/CD1/01.flac"_s), u"/m/Café/CD2/01.flac"_s}}}},
        {"artists differing in case share an album with various artists",
         {{u"/m/f/1.flac"_s, u"MAXI"_s, u"Album"_s, 0, 1}, {u"/m/f/2.flac"_s, u"Maxi"_s, u"Album"_s, 0, 2}},
         {{key({u"album"_s, u"/m/f"_s, u"maxi"_s, u"album"_s}), u"Album"_s, various, {u"/m/f/1.flac"_s, u"/m/f/2.flac"_s}}}},
        {"different artists in one folder are two albums",
         {{u"/m/f/1.flac"_s, u"A"_s}, {u"/m/f/2.flac"_s, u"B"_s}},
         {{key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/f/1.flac"_s}},
          {key({u"album"_s, u"/m/f"_s, u"b"_s, u"album"_s}), u"Album"_s, u"B"_s, {u"/m/f/2.flac"_s}}}},
        {"sibling folders with disc tags 1 and 2 merge",
         {{u"/m/Release/Part B/y.flac"_s, u"A"_s, u"Album"_s, 2}, {u"/m/Release/Part A/x.flac"_s, u"A"_s, u"Album"_s, 1}},
         {{key({u"tagged"_s, u"/m/Release"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s,
           {u"/m/Release/Part A/x.flac"_s, u"/m/Release/Part B/y.flac"_s}}}},
        {"sibling folders both tagged disc 1 stay apart",
         {{u"/m/Release/Part A/x.flac"_s, u"A"_s, u"Album"_s, 1}, {u"/m/Release/Part B/y.flac"_s, u"A"_s, u"Album"_s, 1}},
         {{key({u"album"_s, u"/m/Release/Part A"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/Release/Part A/x.flac"_s}},
          {key({u"album"_s, u"/m/Release/Part B"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/Release/Part B/y.flac"_s}}}},
        {"sibling folders without disc tags stay apart",
         {{u"/m/Release/Part A/x.flac"_s}, {u"/m/Release/Part B/y.flac"_s}},
         {{key({u"album"_s, u"/m/Release/Part A"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/Release/Part A/x.flac"_s}},
          {key({u"album"_s, u"/m/Release/Part B"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/Release/Part B/y.flac"_s}}}},
        {"folders with different parents do not merge",
         {{u"/m/One/Part A/x.flac"_s, u"A"_s, u"Album"_s, 1}, {u"/m/Two/Part B/y.flac"_s, u"A"_s, u"Album"_s, 2}},
         {{key({u"album"_s, u"/m/One/Part A"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/One/Part A/x.flac"_s}},
          {key({u"album"_s, u"/m/Two/Part B"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/Two/Part B/y.flac"_s}}}},
        {"track numbers by value, then file names in Finder order",
         {{u"/m/f/Track 10.flac"_s, u"A"_s, u"Album"_s, 0, 3},
          {u"/m/f/z.flac"_s, u"A"_s, u"Album"_s, 0, 10},
          {u"/m/f/Track 2.flac"_s, u"A"_s, u"Album"_s, 0, 3},
          {u"/m/f/y.flac"_s, u"A"_s, u"Album"_s, 0, 2},
          {u"/m/f/a10.flac"_s},
          {u"/m/f/B.flac"_s},
          {u"/m/f/a9.flac"_s}},
         {{key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s,
           {u"/m/f/a9.flac"_s, u"/m/f/a10.flac"_s, u"/m/f/B.flac"_s, u"/m/f/y.flac"_s, u"/m/f/Track 2.flac"_s,
            u"/m/f/Track 10.flac"_s, u"/m/f/z.flac"_s}}}},
        {"disc before track number",
         {{u"/m/f/1.flac"_s, u"A"_s, u"Album"_s, 2, 1}, {u"/m/f/2.flac"_s, u"A"_s, u"Album"_s, 1, 9}},
         {{key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, {u"/m/f/2.flac"_s, u"/m/f/1.flac"_s}}}},
        {"names equal but for case keep their input order",
         {{u"/m/f/01.FLAC"_s}, {u"/m/f/01.flac"_s}, {u"/m/f/00.flac"_s}},
         {{key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s,
           {u"/m/f/00.flac"_s, u"/m/f/01.FLAC"_s, u"/m/f/01.flac"_s}}}},
        {"different titles in disc folders: the release folder names the album",
         {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Album"_s}, {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Album Live"_s}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s, {u"/m/Release/CD1/01.flac"_s, u"/m/Release/CD2/01.flac"_s}}}},
        {"titles differing in case: the folder above names the album",
         {{u"/m/Artist/Album/1.flac"_s, u"A"_s, u"Album"_s, 0, 1}, {u"/m/Artist/Album/2.flac"_s, u"A"_s, u"ALBUM"_s, 0, 2}},
         {{key({u"album"_s, u"/m/Artist/Album"_s, u"a"_s, u"album"_s}), u"Artist"_s, u"A"_s,
           {u"/m/Artist/Album/1.flac"_s, u"/m/Artist/Album/2.flac"_s}}}},
        {"a title that strips to nothing: the folder names the album",
         {{u"/m/Some Folder/1.flac"_s, u"A"_s, u"CD1"_s}},
         {{key({u"album"_s, u"/m/Some Folder"_s, u"a"_s, u""_s}), u"Some Folder"_s, u"A"_s, {u"/m/Some Folder/1.flac"_s}}}},
        {"a title that strips to nothing in a disc folder: the release folder names the album",
         {{u"/m/Release/Disc 1/1.flac"_s, u"A"_s, u"(Disc 1)"_s}},
         {{key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s, {u"/m/Release/Disc 1/1.flac"_s}}}},
        {"an empty list gives no albums", {}, {}},
    };
}

} // namespace

// A folder name gives a disc only when a disc word (CD, Disc, Disk or Płyta, in any case) starts
// it. Digits follow, directly or after a space, dash, dot or underscore. Letters right after the
// digits reject it: CD1a fails while CD1_remaster and CD1-bonus pass. A number beyond the 64-bit
// range gives no disc, while the largest 64-bit value is still accepted.
TEST(AlbumGroupingFolderDisc, Table)
{
    const struct {
        QString name;
        std::optional<qint64> disc;
    } cases[] = {
        {u"CD1"_s, 1},           {u"cd 2"_s, 2},          {u"Disc-3"_s, 3},
        {u"disk_04 (bonus)"_s, 4}, {u"Płyta 2"_s, 2},     {u"PŁYTA 3"_s, 3},
        {u"płyta7"_s, 7},        {u"CD1_remaster"_s, 1},  {u"CD 1 of 2"_s, 1},
        {u"Disc.05"_s, 5},       {u"CD01"_s, 1},          {u"CD1-bonus"_s, 1},
        {u"CD"_s, std::nullopt}, {u"Bonus CD1"_s, std::nullopt}, {u"CD1a"_s, std::nullopt},
        {u"Discs 2"_s, std::nullopt}, {u"diskette 2"_s, std::nullopt}, {u""_s, std::nullopt},
        {u"CD 99999999999999999999"_s, std::nullopt}, {u"CD9223372036854775807"_s, 9223372036854775807LL},
        {u"Album"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AlbumGrouping::folderDisc(c.name), c.disc) << c.name.toStdString();
}

// strippedTitle drops one disc marker only at the very end of a title, together with its brackets
// and the separator before it (space, dash, en dash or colon). Forms such as CD 1/2 and Disc 2 of
// 3 are covered. Whitespace is then trimmed, including no-break space, CR/LF and the Unicode line
// separator. A marker followed by more words stays. Płyta is not a marker in titles, though it is
// one in folder names. A title that is only a marker strips to empty.
TEST(AlbumGroupingStrippedTitle, Table)
{
    const struct {
        QString title;
        QString stripped;
    } cases[] = {
        {u"Album (Disc 1)"_s, u"Album"_s},
        {u"Album - CD2"_s, u"Album"_s},
        {u"Album [CD 1/2]"_s, u"Album"_s},
        {u"Album: Disc 2 of 3"_s, u"Album"_s},
        {u"Album CD1"_s, u"Album"_s},
        {u"Album – cd1"_s, u"Album"_s},
        {u"Album (Deluxe)"_s, u"Album (Deluxe)"_s},
        {u"Best of Disco 2"_s, u"Best of Disco 2"_s},
        {u"CD1"_s, u""_s},
        {u"Album Płyta 2"_s, u"Album Płyta 2"_s},
        {u"  Album\u00A0(DISK 3)\n"_s, u"Album"_s},
        {u"Album CD1\r\n"_s, u"Album"_s},
        {u"Album CD1\u2028"_s, u"Album"_s},
        {u"Album (Disc 1) Remastered"_s, u"Album (Disc 1) Remastered"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AlbumGrouping::strippedTitle(c.title), c.stripped) << c.title.toStdString();
}

// A disc folder overrides the disc tag: CD2 with tag 5 gives disc 2, keyed by the release folder.
// Otherwise the disc comes from the tag, and 0 or a negative tag is read as disc 1. A title marker
// such as CD2 is stripped from both title and key but does not set the disc.
TEST(AlbumGroupingDescribe, Table)
{
    const struct {
        T track;
        AlbumGrouping::Description expected;
    } cases[] = {
        {{u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Release (Disc 2)"_s, 5},
         {key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s, 2}},
        {{u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Disc 1"_s}, {key({u"release"_s, u"/m/Release"_s}), u"Release"_s, u"A"_s, 1}},
        {{u"/m/f/1.flac"_s, u"Mixed Case"_s, u"Title CD2"_s, 0},
         {key({u"album"_s, u"/m/f"_s, u"mixed case"_s, u"title"_s}), u"Title"_s, u"Mixed Case"_s, 1}},
        {{u"/m/f/1.flac"_s, u"A"_s, u"Album"_s, 3}, {key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, 3}},
        {{u"/m/f/1.flac"_s, u"A"_s, u"Album"_s, 1}, {key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, 1}},
        {{u"/m/f/1.flac"_s, u"A"_s, u"Album"_s, -4}, {key({u"album"_s, u"/m/f"_s, u"a"_s, u"album"_s}), u"Album"_s, u"A"_s, 1}},
        // Full Unicode lower-casing, canonical form in the key, title and artist kept as given.
        {{u"/m/f/1.flac"_s, nfd(u"ŻUK"_s), u"STRASSE"_s},
         {key({u"album"_s, u"/m/f"_s, u"żuk"_s, u"strasse"_s}), u"STRASSE"_s, nfd(u"ŻUK"_s), 1}},
    };
    for (const auto &c : cases) {
        const AlbumGrouping::Description d = AlbumGrouping::describe(make(c.track));
        // Names the row's path, so a failing field shows which case broke.
        SCOPED_TRACE(c.track.path.toStdString());
        EXPECT_EQ(d.key, c.expected.key);
        EXPECT_EQ(d.title, c.expected.title);
        EXPECT_EQ(d.artist, c.expected.artist);
        EXPECT_EQ(d.disc, c.expected.disc);
    }
}

namespace {

// Each album's tracks are those of `tracks` at its indices, in its order.
void expectIndicesOf(const QList<Album> &albums, const std::vector<std::vector<qsizetype>> &indices,
                     const QList<Track> &tracks)
{
    // The index lists must pair one to one with the albums before positions are compared. ASSERT
    // stops early, so the loop never indexes past either list.
    ASSERT_EQ(indices.size(), size_t(albums.size()));
    for (qsizetype g = 0; g < albums.size(); ++g) {
        const QList<Track> &own = albums[g].tracks;
        ASSERT_EQ(indices[size_t(g)].size(), size_t(own.size()));
        // Ids are compared rather than urls: every make call gives a unique id, so a track
        // replaced by an equal-looking one still fails.
        for (qsizetype k = 0; k < own.size(); ++k)
            EXPECT_EQ(tracks.at(indices[size_t(g)][size_t(k)]).id, own[k].id) << g << " " << k;
    }
}

} // namespace

// Runs every table case on its own. The returned index lists are first checked against the albums'
// own tracks. Then albums and expectations are sorted and compared pairwise, which relies on id()
// ordering albums the same way their group keys order. Only the order of tracks inside an album is
// checked here, not the order of albums.
TEST(AlbumGroupingAlbums, EdgeCases)
{
    for (const GroupingCase &c : groupingCases()) {
        SCOPED_TRACE(c.name);
        const QList<Track> tracks = makeAll(c.tracks);
        std::vector<std::vector<qsizetype>> indices;
        QList<Album> albums = AlbumGrouping::albums(tracks, &indices);
        expectIndicesOf(albums, indices, tracks);
        std::vector<ExpectedAlbum> expected = c.albums;
        ASSERT_EQ(size_t(albums.size()), expected.size());
        std::sort(albums.begin(), albums.end(), [](const Album &a, const Album &b) { return a.id() < b.id(); });
        std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.key < b.key; });
        for (size_t i = 0; i < expected.size(); ++i) {
            const Album &album = albums[qsizetype(i)];
            // Every album these inputs produce must carry a group key.
            ASSERT_TRUE(album.groupID.has_value());
            EXPECT_EQ(*album.groupID, expected[i].key);
            EXPECT_EQ(album.title, expected[i].title);
            EXPECT_EQ(album.artist, expected[i].artist);
            QStringList paths;
            for (const Track &t : album.tracks)
                paths.append(t.url);
            EXPECT_EQ(paths, expected[i].paths);
        }
    }
}

// Part A and Part B contain no disc word, so the album's two discs must come from the disc tags 1
// and 2. The input is given in reverse, so disc 1 holding tracks[1] shows that discs are ordered
// by number, not by input.
TEST(AlbumGroupingAlbums, MergedSiblingFoldersTakeTheirDiscsFromTheTags)
{
    const QList<Track> tracks = makeAll({{u"/m/Release/Part B/y.flac"_s, u"A"_s, u"Album"_s, 2},
                                         {u"/m/Release/Part A/x.flac"_s, u"A"_s, u"Album"_s, 1}});
    const QList<Album> albums = AlbumGrouping::albums(tracks);
    ASSERT_EQ(albums.size(), 1);
    const QList<AlbumDisc> discs = albums[0].discs();
    ASSERT_EQ(discs.size(), 2);
    EXPECT_EQ(discs[0].number, 1);
    EXPECT_EQ(discs[0].tracks[0].id, tracks[1].id);
    EXPECT_EQ(discs[1].number, 2);
    EXPECT_EQ(discs[1].tracks[0].id, tracks[0].id);
}

// Four tracks by three artists in CD1 and CD2 folders, given out of order. They must form one
// album credited to various artists, with two discs of two tracks each. On disc 2, track number 1
// (tracks[2]) must come before track number 2 (tracks[0]).
TEST(AlbumGroupingAlbums, CompilationOverDiscFoldersHasBothDiscs)
{
    const QList<Track> tracks = makeAll({{u"/m/Release/CD2/02.flac"_s, u"C"_s, u"Comp"_s, 2, 2},
                                         {u"/m/Release/CD1/01.flac"_s, u"A"_s, u"Comp"_s, 1, 1},
                                         {u"/m/Release/CD2/01.flac"_s, u"A"_s, u"Comp"_s, 2, 1},
                                         {u"/m/Release/CD1/02.flac"_s, u"B"_s, u"Comp"_s, 1, 2}});
    const QList<Album> albums = AlbumGrouping::albums(tracks);
    ASSERT_EQ(albums.size(), 1);
    EXPECT_EQ(albums[0].artist, various);
    const QList<AlbumDisc> discs = albums[0].discs();
    ASSERT_EQ(discs.size(), 2);
    EXPECT_EQ(discs[0].number, 1);
    EXPECT_EQ(discs[0].tracks.size(), 2);
    EXPECT_EQ(discs[1].number, 2);
    ASSERT_EQ(discs[1].tracks.size(), 2);
    EXPECT_EQ(discs[1].tracks[0].id, tracks[2].id);
    EXPECT_EQ(discs[1].tracks[1].id, tracks[0].id);
}

TEST(AlbumGroupingAlbums, ABigLibrarysAlbumsGiveTheIndicesOfTheirTracks)
{
    // Enough tracks to be described on several threads; each folder's
    // tracks come in reverse, so every album orders them anew.
    std::vector<T> specs;
    for (int i = 0; i < 6000; ++i) {
        // For i = 0 to 11, folder is 0 and number runs 12 down to 1, so each folder's tracks
        // arrive in reverse. folder / 7 puts seven albums under each artist folder, and 6000 / 12
        // gives 500 folders.
        const int folder = i / 12, number = 12 - i % 12;
        specs.push_back({u"/m/Wykonawca %1/Album %2/%3.flac"_s.arg(folder / 7).arg(folder).arg(number),
                         u"Wykonawca %1"_s.arg(folder / 7), u"Album %1"_s.arg(folder), 1, number});
    }
    const QList<Track> tracks = makeAll(specs);
    std::vector<std::vector<qsizetype>> indices;
    const QList<Album> albums = AlbumGrouping::albums(tracks, &indices);
    // Each folder holds one artist and one album title, so no albums merge or split.
    ASSERT_EQ(albums.size(), 500);
    expectIndicesOf(albums, indices, tracks);
    // The first album is folder 0's. Its tracks are reordered by number, so they come from input
    // positions 11 down to 0.
    EXPECT_EQ(indices.front(), (std::vector<qsizetype>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // Their copies of the tracks lie in a list for each thread that made
    // them, each album's after the last's: not in a block of their own each.
    qsizetype lists = 1;
    // A new list is counted whenever an album's first track does not sit in memory directly after
    // the previous album's last track. The count may not exceed the thread count, or 1 where none
    // is reported.
    for (qsizetype a = 1; a < albums.size(); ++a)
        lists += &albums.at(a).tracks.first() == &albums.at(a - 1).tracks.last() + 1 ? 0 : 1;
    EXPECT_LE(lists, std::max(1, QThread::idealThreadCount()));
}

// Two tracks in different folders become two albums. The first carries artwork bytes, a size and
// the embedded-art flag, which must reach the album's copy unchanged. The total of 2 shows that no
// track is dropped or repeated.
TEST(AlbumGroupingAlbums, KeepsEveryTrackOnceWithItsData)
{
    Track t = make({u"/m/f/1.flac"_s});
    t.artwork = QByteArrayLiteral("bytes");
    t.bytes = 1234;
    t.hasEmbeddedArt = true;
    const QList<Album> albums = AlbumGrouping::albums({t, make({u"/m/g/1.flac"_s})});
    ASSERT_EQ(albums.size(), 2);
    qsizetype count = 0;
    for (const Album &album : albums) {
        for (const Track &track : album.tracks) {
            ++count;
            if (track.id == t.id) {
                EXPECT_EQ(track.artwork, t.artwork);
                EXPECT_EQ(track.bytes, 1234);
                EXPECT_TRUE(track.hasEmbeddedArt);
            }
        }
    }
    EXPECT_EQ(count, 2);
}

// How tracks group depends only on the tracks of their neighbourhood, so a
// change to a few tracks needs only their neighbourhoods grouped again. A
// library of thousands of tracks is described in stretches on several
// threads; with every album's tracks spread over the whole list, each album
// spans those stretches and must still come out as grouping it alone gives.
class AlbumGroupingNeighbourhoods : public ::testing::TestWithParam<int>
{
};

TEST_P(AlbumGroupingNeighbourhoods, EachNeighbourhoodGroupsOnItsOwn)
{
    // Every case's tracks under a folder of its own (one per copy of the
    // cases), taken in turn from each, so that albums of many neighbourhoods
    // interleave.
    const std::vector<GroupingCase> cases = groupingCases();
    // Either 1 or 200, from the instantiation below.
    const int copies = GetParam();
    QList<Track> tracks;
    // Round r takes the r-th track of every case in every copy, so each folder's tracks end up
    // spread across the list. The loop stops at the first round where no case has a track left.
    for (size_t round = 0;; ++round) {
        bool any = false;
        for (int copy = 0; copy < copies; ++copy) {
            for (size_t c = 0; c < cases.size(); ++c) {
                if (round >= cases[c].tracks.size())
                    continue;
                T t = cases[c].tracks[round];
                // The /copyN/caseM prefix puts every case and copy in a neighbourhood of its own,
                // so cases never group with each other.
                t.path = u"/copy"_s + QString::number(copy) + u"/case"_s + QString::number(c) + t.path;
                tracks.append(make(t));
                any = true;
            }
        }
        if (!any)
            break;
    }
    // Only the 200-copy run is checked for size. One copy is far too small to be described in
    // several stretches.
    if (copies > 1) {
        ASSERT_GT(tracks.size(), 4 * 2048) << "enough tracks for several stretches";
    }
    // Input position by id, so each album can be placed by its earliest track.
    QHash<QUuid, qsizetype> position;
    std::map<QString, QList<Track>> neighbourhoods;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        position.insert(tracks[i].id, i);
        // Splitting by neighbourhood() gives the inputs that must group correctly alone. std::map
        // holds them in name order, which does not matter because pieces are sorted later.
        neighbourhoods[AlbumGrouping::neighbourhood(tracks[i])].append(tracks[i]);
    }
    // The smallest input index among an album's tracks. tracks.size() starts above any real index.
    auto firstOf = [&](const Album &album) {
        qsizetype first = tracks.size();
        for (const Track &t : album.tracks)
            first = std::min(first, position.value(t.id));
        return first;
    };

    // Each neighbourhood grouped alone, its albums put in the order of their first track.
    std::vector<std::pair<qsizetype, Album>> pieces;
    for (const auto &[name, part] : neighbourhoods) {
        for (const Album &album : AlbumGrouping::albums(part)) {
            for (const Track &t : album.tracks)
                EXPECT_EQ(AlbumGrouping::neighbourhood(t), name) << t.url.toStdString();
            pieces.emplace_back(firstOf(album), album);
        }
    }
    // Sorting by first track gives the order the whole-list call must produce. First indices are
    // distinct, because a track belongs to only one album.
    std::sort(pieces.begin(), pieces.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    // The full interleaved list is grouped in one call and compared album by album with the
    // pieces: order, key, title, artist and track order.
    const QList<Album> whole = AlbumGrouping::albums(tracks);
    ASSERT_EQ(size_t(whole.size()), pieces.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const Album &album = whole[i], &piece = pieces[size_t(i)].second;
        SCOPED_TRACE(album.id().toStdString());
        EXPECT_EQ(firstOf(album), pieces[size_t(i)].first) << "albums come in the order of their first track";
        EXPECT_EQ(album.groupID, piece.groupID);
        EXPECT_EQ(album.title, piece.title);
        EXPECT_EQ(album.artist, piece.artist);
        QStringList paths, piecePaths;
        for (const Track &t : album.tracks)
            paths.append(t.url);
        for (const Track &t : piece.tracks)
            piecePaths.append(t.url);
        EXPECT_EQ(paths, piecePaths);
    }
}

// One copy of the cases, and enough copies for a list described on several threads.
INSTANTIATE_TEST_SUITE_P(Sizes, AlbumGroupingNeighbourhoods, ::testing::Values(1, 200));

// The neighbourhood is the folder two levels above the file, composed to NFC. A file directly
// under /m has the root as its neighbourhood.
TEST(AlbumGroupingNeighbourhood, IsTheFolderAboveTheTracksFolderInNFC)
{
    EXPECT_EQ(AlbumGrouping::neighbourhood(make({u"/m/Artist/Album/01.flac"_s})), u"/m/Artist"_s);
    EXPECT_EQ(AlbumGrouping::neighbourhood(make({nfd(u"/m/Café/CD1/01.flac"_s)})), u"/m/Café"_s);
    EXPECT_EQ(AlbumGrouping::neighbourhood(make({u"/m/01.flac"_s})), u"/"_s);
}
